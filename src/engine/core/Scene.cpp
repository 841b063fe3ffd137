/*
 * Owns a scene's root objects in a vector, and creates, finds, detaches and adopts them. Each root
 * stores its own index, so detachRoot needs no search; it leaves a null hole that lookups skip
 * until compact closes the gaps and renumbers the rest.
 */
#include "engine/core/Scene.hpp"


#include "engine/core/Engine.hpp"

namespace pagepop::engine {

Scene::Scene(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}

Scene::~Scene() = default;

SceneObject& Scene::createObject(std::string name) {
    if (!engine_->checkMainThread("createObject")) throw std::logic_error("createObject was called off the main thread");
    std::unique_ptr<SceneObject> made(new SceneObject(*engine_, *this, std::move(name)));
    SceneObject& ref = *made;
    adoptRoot(std::move(made));
    return ref;
}

std::vector<SceneObject*> Scene::rootObjects() const {
    std::vector<SceneObject*> out;
    out.reserve(roots_.size());
    for (const auto& r : roots_)
        if (r) out.push_back(r.get());
    return out;
}

SceneObject* Scene::find(std::string_view path) const {
    const std::size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (const auto& r : roots_)
        if (r && r->name() == first) {
            if (slash == std::string_view::npos) return r.get();
            // For "a/b/c" this asks root "a" for "b/c". If it has no such descendant, later roots
            // also named "a" are tried.
            if (SceneObject* below = r->findChild(path.substr(slash + 1))) return below;
        }
    return nullptr;
}

std::unique_ptr<SceneObject> Scene::detachRoot(SceneObject& root) {
    const std::size_t i = root.rootIndex_;
    if (i >= roots_.size() || roots_[i].get() != &root) return nullptr;
    std::unique_ptr<SceneObject> out = std::move(roots_[i]);
    ++holes_;
    // With 40 entries, 20 holes are kept and the 21st triggers compaction. The minimum of 17
    // spares small scenes frequent renumbering.
    if (holes_ > 16 && holes_ * 2 > roots_.size()) compact();
    return out;
}

void Scene::adoptRoot(std::unique_ptr<SceneObject> root) {
    if (!root) return;
    root->scene_ = this;
    root->rootIndex_ = roots_.size();
    roots_.push_back(std::move(root));
}

void Scene::compact() {
    std::erase(roots_, nullptr);
    holes_ = 0;
    // Erasing shifted the roots, and detachRoot refuses a root whose stored index does not match
    // its place.
    for (std::size_t i = 0; i < roots_.size(); ++i) roots_[i]->rootIndex_ = i;
}

}  // namespace pagepop::engine
