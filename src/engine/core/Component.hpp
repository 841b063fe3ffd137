#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/FramePhase.hpp"
#include "engine/core/Handle.hpp"
#include "engine/core/PointerEvent.hpp"
#include "engine/core/Routine.hpp"
#include "engine/core/RoutineHandle.hpp"
#include "engine/core/Time.hpp"

namespace pagepop::engine {

class Engine;
class SceneObject;
class Transform;

// Behaviour on a scene object. Add one with SceneObject::addComponent<T>(args...); the
// object owns it. The engine calls the lifecycle members below (see docs/engine.md for
// the exact order); an exception escaping one of them is logged and ends that call only.
// object() is valid from the constructor on. Main thread only.
class Component {
public:
    Component();
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    [[nodiscard]] SceneObject& object() const { return *object_; }
    [[nodiscard]] Transform& transform() const;
    [[nodiscard]] Engine& engine() const;
    // The object's name.
    [[nodiscard]] const std::string& name() const;
    // "TypeName on 'object name'", for log lines.
    [[nodiscard]] std::string describe() const;

    // The own flag; the component is enabled when this is on and its object is active in the scene.
    [[nodiscard]] bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    [[nodiscard]] bool isActiveAndEnabled() const;

    // Per-frame calls run by frame phase, then execution order (lower first), then creation order.
    [[nodiscard]] FramePhase framePhase() const { return framePhase_; }
    void setFramePhase(FramePhase phase);
    [[nodiscard]] int executionOrder() const { return executionOrder_; }
    void setExecutionOrder(int order);

    [[nodiscard]] HandleId handleId() const { return id_; }
    [[nodiscard]] Handle<Component> handle() const { return Handle<Component>::fromId(id_); }

    // Components of the own object, of it and its descendants, or of it and its ancestors.
    // Inactive objects are searched only when asked.
    template <class T> [[nodiscard]] T* getComponent() const;
    template <class T> [[nodiscard]] std::vector<T*> getComponents() const;
    template <class T> [[nodiscard]] T* getComponentInChildren(bool includeInactive = false) const;
    template <class T> [[nodiscard]] std::vector<T*> getComponentsInChildren(bool includeInactive = false) const;
    template <class T> [[nodiscard]] T* getComponentInParent(bool includeInactive = false) const;

    // Destroyed at the end of the frame (after the end-of-frame routines).
    void destroy();
    // Destroyed now: disabled, destroyed, and every handle to it reads as gone.
    void destroyImmediate();
    // True once destroy() was asked for, or while being destroyed.
    [[nodiscard]] bool destroying() const { return destroyPending_ || dying_; }

    // Frame routines owned by this component.
    RoutineHandle startRoutine(Routine routine);
    // Starts the routine registered under `name` (logs an error when there is none).
    RoutineHandle startRoutine(std::string_view name);
    void registerRoutine(std::string name, std::function<Routine()> factory);
    void stopRoutine(RoutineHandle handle);
    // Stops every routine of this component that was started by `name`.
    void stopRoutine(std::string_view name);
    void stopAllRoutines();
    [[nodiscard]] bool isRunning(RoutineHandle handle) const;
    [[nodiscard]] std::size_t routineCount() const { return routineSlots_.size(); }

    // Operations callable by name: by delayed calls and by controls bound to them.
    void registerOperation(std::string name, std::function<void()> operation);
    [[nodiscard]] bool hasOperation(std::string_view name) const;
    // Runs a registered operation now; false (and an error line) when there is none.
    bool callOperation(std::string_view name);
    // Runs the operation `name` once after `seconds` of scaled time (in the frame's routine step).
    void invoke(std::string_view name, float seconds);
    // Removes every pending call of `name` on this component, and nothing else.
    void cancelInvoke(std::string_view name);
    void cancelInvoke();
    [[nodiscard]] bool isInvoking(std::string_view name) const;
    [[nodiscard]] bool isInvoking() const { return pendingInvokes_ > 0; }

protected:
    // On creation: when added to an active object, else when the object first becomes active.
    virtual void onCreate() {}
    // On every enabling (right after onCreate when enabled).
    virtual void onEnable() {}
    // Once, before the first per-frame call, while enabled.
    virtual void onStart() {}
    virtual void onUpdate() {}
    virtual void onFixedUpdate() {}
    // Own flag off, object or ancestor deactivated, or before destruction (when it was enabled).
    virtual void onDisable() {}
    // Before the component goes (only when onCreate ran).
    virtual void onDestroy() {}
    virtual void onPointerDown(const PointerEvent&) {}
    virtual void onDrag(const PointerEvent&) {}
    virtual void onPointerUp(const PointerEvent&) {}
    // App paused (true) or resumed (false).
    virtual void onPause(bool /*paused*/) {}

private:
    friend class Engine;
    friend class SceneObject;
    friend class RoutineScheduler;

    SceneObject* object_ = nullptr;
    HandleId id_;
    std::uint64_t serial_ = 0;  // creation order
    int executionOrder_ = 0;
    FramePhase framePhase_ = FramePhase::Default;
    std::size_t updateIndex_ = static_cast<std::size_t>(-1);  // in updateList_, or in added_ when inAdded_
    bool inAdded_ = false;
    int pendingInvokes_ = 0;
    bool enabled_ = true;
    bool created_ = false;  // onCreate ran
    bool live_ = false;     // onEnable ran and onDisable has not since
    bool started_ = false;
    bool startQueued_ = false;
    bool destroyPending_ = false;
    bool dying_ = false;  // being destroyed; handles are released at the end
    std::vector<std::uint32_t> routineSlots_;
    // Named routines and operations, made on first registration (most components have none).
    struct Named;
    std::unique_ptr<Named> named_;
    Named& named();
    [[nodiscard]] const std::function<void()>* findOperation(std::string_view name) const;
};

namespace detail {
// SceneObject, named through T so that the queries below need it complete only where they
// are used: include "engine/core/SceneObject.hpp" there.
template <class T>
struct ObjectOf {
    using type = SceneObject;
};
}  // namespace detail

template <class T>
T* Component::getComponent() const {
    const typename detail::ObjectOf<T>::type* o = object_;
    return o->template getComponent<T>();
}
template <class T>
std::vector<T*> Component::getComponents() const {
    const typename detail::ObjectOf<T>::type* o = object_;
    return o->template getComponents<T>();
}
template <class T>
T* Component::getComponentInChildren(bool includeInactive) const {
    const typename detail::ObjectOf<T>::type* o = object_;
    return o->template getComponentInChildren<T>(includeInactive);
}
template <class T>
std::vector<T*> Component::getComponentsInChildren(bool includeInactive) const {
    const typename detail::ObjectOf<T>::type* o = object_;
    return o->template getComponentsInChildren<T>(includeInactive);
}
template <class T>
T* Component::getComponentInParent(bool includeInactive) const {
    const typename detail::ObjectOf<T>::type* o = object_;
    return o->template getComponentInParent<T>(includeInactive);
}

}  // namespace pagepop::engine
