#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Handle.hpp"
#include "engine/core/Transform.hpp"

namespace pagepop::engine {

class Engine;
class Scene;

// A named node of a scene: own active flag, a parent, ordered children, a transform and
// components. Its scene (through the root) owns it, it owns its children and components;
// refer to it from elsewhere through an ObjectHandle. Main thread only.
class SceneObject {
public:
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    [[nodiscard]] const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    [[nodiscard]] bool activeSelf() const { return activeSelf_; }
    // Active in the scene: it and all its ancestors are active.
    [[nodiscard]] bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool active);

    [[nodiscard]] SceneObject* parent() const { return parent_; }
    [[nodiscard]] std::size_t childCount() const { return children_.size(); }
    [[nodiscard]] SceneObject& child(std::size_t index) const { return *children_.at(index); }
    [[nodiscard]] std::vector<SceneObject*> children() const;
    // The first direct child with this name; "a/b" walks down a path of names.
    [[nodiscard]] SceneObject* findChild(std::string_view nameOrPath) const;
    [[nodiscard]] SceneObject& root();
    // True for this object and every descendant of `ancestor`.
    [[nodiscard]] bool isWithin(const SceneObject& ancestor) const;
    // Moves under `parent` (nullptr: a root of its scene), as the last child. Keeping the
    // world pose adjusts the local values; otherwise the local values stay. Refused (error
    // line) for a parent inside this object's own subtree.
    void setParent(SceneObject* parent, bool keepWorldPose = true);
    SceneObject& createChild(std::string name);

    [[nodiscard]] Transform& transform() { return transform_; }
    [[nodiscard]] const Transform& transform() const { return transform_; }

    template <class T, class... Args>
    T& addComponent(Args&&... args);
    template <class T> [[nodiscard]] T* getComponent() const;
    template <class T> [[nodiscard]] std::vector<T*> getComponents() const;
    // This object first, then its descendants depth first in child order.
    template <class T> [[nodiscard]] T* getComponentInChildren(bool includeInactive = false) const;
    template <class T> [[nodiscard]] std::vector<T*> getComponentsInChildren(bool includeInactive = false) const;
    // This object first, then its ancestors.
    template <class T> [[nodiscard]] T* getComponentInParent(bool includeInactive = false) const;
    [[nodiscard]] std::size_t componentCount() const { return components_.size(); }
    [[nodiscard]] Component& component(std::size_t index) const { return *components_.at(index); }

    // Destroyed with its children and components at the end of the frame.
    void destroy();
    // Destroyed now; every handle to it, its children or their components reads as gone.
    void destroyImmediate();
    [[nodiscard]] bool destroying() const { return destroyPending_ || dying_; }

    // Survives scene loads (applies to the whole tree from its root).
    void keepAcrossLoads();
    [[nodiscard]] bool keptAcrossLoads() const;

    [[nodiscard]] Scene& scene() const { return *scene_; }
    [[nodiscard]] Engine& engine() const { return *engine_; }
    [[nodiscard]] HandleId handleId() const { return id_; }
    [[nodiscard]] ObjectHandle handle() const { return ObjectHandle::fromId(id_); }

private:
    friend class Engine;
    friend class Scene;
    friend class Component;

    SceneObject(Engine& engine, Scene& scene, std::string name);
    void attachComponent(std::unique_ptr<Component> component);
    void moveTreeToScene(Scene& scene);
    void requireUsable(const char* call) const;  // throws after an error line when refused
    static SceneObject*& constructingOwner();     // the object a component under construction joins

    // Calls visit(T*) depth first until it returns false; false when stopped.
    template <class T, class Visit>
    bool visitComponents(bool includeInactive, Visit& visit) const;

    Engine* engine_;
    Scene* scene_;
    SceneObject* parent_ = nullptr;
    std::string name_;
    HandleId id_;
    Transform transform_;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    std::size_t rootIndex_ = 0;  // place in the scene's roots while a root
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyPending_ = false;
    bool dying_ = false;
};

// ---- templates ----

template <class T, class... Args>
T& SceneObject::addComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "addComponent needs a Component type");
    requireUsable("addComponent");
    SceneObject* previous = std::exchange(constructingOwner(), this);
    std::unique_ptr<T> made;
    try {
        made = std::make_unique<T>(std::forward<Args>(args)...);
    } catch (...) {
        constructingOwner() = previous;
        throw;
    }
    constructingOwner() = previous;
    T& ref = *made;
    attachComponent(std::move(made));
    return ref;
}

template <class T>
T* SceneObject::getComponent() const {
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::getComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

template <class T, class Visit>
bool SceneObject::visitComponents(bool includeInactive, Visit& visit) const {
    if (!includeInactive && !activeInHierarchy_) return true;
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()))
            if (!visit(t)) return false;
    for (const auto& child : children_)
        if (!child->visitComponents<T>(includeInactive, visit)) return false;
    return true;
}

template <class T>
T* SceneObject::getComponentInChildren(bool includeInactive) const {
    T* found = nullptr;
    auto visit = [&](T* t) {
        found = t;
        return false;
    };
    visitComponents<T>(includeInactive, visit);
    return found;
}

template <class T>
std::vector<T*> SceneObject::getComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    auto visit = [&](T* t) {
        out.push_back(t);
        return true;
    };
    visitComponents<T>(includeInactive, visit);
    return out;
}

template <class T>
T* SceneObject::getComponentInParent(bool includeInactive) const {
    for (const SceneObject* o = this; o; o = o->parent_) {
        if (!includeInactive && !o->activeInHierarchy_) continue;
        if (T* t = o->getComponent<T>()) return t;
    }
    return nullptr;
}

}  // namespace pagepop::engine
