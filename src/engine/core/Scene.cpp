#include "engine/core/Scene.hpp"

#include <algorithm>

#include "engine/core/Engine.hpp"

namespace pagepop {

Scene::Scene(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}

Scene::~Scene() = default;

SceneObject& Scene::createObject(std::string name) {
    if (!engine_->checkMainThread("createObject")) throw std::logic_error("createObject was called off the main thread");
    roots_.push_back(std::unique_ptr<SceneObject>(new SceneObject(*engine_, *this, std::move(name))));
    return *roots_.back();
}

std::vector<SceneObject*> Scene::rootObjects() const {
    std::vector<SceneObject*> out;
    out.reserve(roots_.size());
    for (const auto& r : roots_) out.push_back(r.get());
    return out;
}

SceneObject* Scene::find(std::string_view path) const {
    const std::size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (const auto& r : roots_)
        if (r->name() == first) {
            if (slash == std::string_view::npos) return r.get();
            if (SceneObject* below = r->findChild(path.substr(slash + 1))) return below;
        }
    return nullptr;
}

std::unique_ptr<SceneObject> Scene::detachRoot(SceneObject& root) {
    auto it = std::find_if(roots_.begin(), roots_.end(), [&](const auto& p) { return p.get() == &root; });
    if (it == roots_.end()) return nullptr;
    std::unique_ptr<SceneObject> out = std::move(*it);
    roots_.erase(it);
    return out;
}

void Scene::adoptRoot(std::unique_ptr<SceneObject> root) {
    if (!root) return;
    root->scene_ = this;
    roots_.push_back(std::move(root));
}

}  // namespace pagepop
