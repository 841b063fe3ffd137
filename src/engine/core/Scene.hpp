#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/SceneObject.hpp"

namespace pagepop::engine {

class Engine;

// A loaded scene: its root objects, in creation order. The engine owns the scenes.
class Scene {
public:
    using Builder = std::function<void(Scene&)>;

    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] Engine& engine() const { return *engine_; }

    // A new active root object.
    SceneObject& createObject(std::string name);
    [[nodiscard]] std::vector<SceneObject*> rootObjects() const;
    [[nodiscard]] std::size_t rootCount() const { return roots_.size() - holes_; }
    // The first root with this name; "a/b" walks down to a descendant.
    [[nodiscard]] SceneObject* find(std::string_view nameOrPath) const;

    // Components of type T on objects of this scene, depth first from the roots. Objects
    // that are inactive or about to be destroyed are skipped unless `includeInactive`.
    template <class T> [[nodiscard]] T* findObjectOfType(bool includeInactive = false) const;
    template <class T> [[nodiscard]] std::vector<T*> findObjectsOfType(bool includeInactive = false) const;

private:
    friend class Engine;
    friend class SceneObject;

    Scene(Engine& engine, std::string name);
    // O(1): a detached root leaves a hole that a later compaction closes, so unloading a
    // scene of many roots stays linear.
    std::unique_ptr<SceneObject> detachRoot(SceneObject& root);
    void adoptRoot(std::unique_ptr<SceneObject> root);
    void compact();

    template <class T, class Visit>
    bool visit(bool includeInactive, Visit& visit) const;

    Engine* engine_;
    std::string name_;
    std::vector<std::unique_ptr<SceneObject>> roots_;  // null where a root left
    std::size_t holes_ = 0;
};

template <class T, class Visit>
bool Scene::visit(bool includeInactive, Visit& v) const {
    auto filtered = [&](T* t) {
        if (!includeInactive && (t->destroying() || t->object().destroying())) return true;
        return v(t);
    };
    for (const auto& root : roots_)
        if (root && !root->visitComponents<T>(includeInactive, filtered)) return false;
    return true;
}

template <class T>
T* Scene::findObjectOfType(bool includeInactive) const {
    T* found = nullptr;
    auto v = [&](T* t) {
        found = t;
        return false;
    };
    visit<T>(includeInactive, v);
    return found;
}

template <class T>
std::vector<T*> Scene::findObjectsOfType(bool includeInactive) const {
    std::vector<T*> out;
    auto v = [&](T* t) {
        out.push_back(t);
        return true;
    };
    visit<T>(includeInactive, v);
    return out;
}

}  // namespace pagepop::engine
