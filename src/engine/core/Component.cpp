/*
 * Connects a component to its engine: it holds the component's flags, its handle and its tables of
 * named callbacks, while the engine keeps the update list, the routines, the delayed calls and the
 * queue of destroys. A change made here sets a flag first and then lets the engine act on it, at
 * once through reconcile or later in the frame. Members that may run user code straight away open
 * an Engine::CallScope, so that a component destroyed by that code is not freed while its own
 * member is still running.
 */
#include "engine/core/Component.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <typeinfo>

#include "engine/core/Engine.hpp"
#include "engine/core/Log.hpp"

namespace pagepop::engine {

namespace {
// Falls back to the raw type name when demangling fails. Names with template arguments stay whole,
// because the last "::" may sit inside the brackets: "a::Box<b::C>" would be cut down to "C>".
std::string typeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // The class name alone reads best in log lines ("SwitchTexture on 'Page 1'").
    if (out.find('<') == std::string::npos)
        if (const auto colons = out.rfind("::"); colons != std::string::npos) out.erase(0, colons + 2);
    return out;
}
}  // namespace

// std::less<> lets both maps be searched with a string_view without building a string. Map nodes
// do not move, so a pointer to a key stays good while other names are added.
struct Component::Named {
    std::map<std::string, std::function<Routine()>, std::less<>> routines;
    std::map<std::string, std::function<void()>, std::less<>> operations;
};

Component::Named& Component::named() {
    if (!named_) named_ = std::make_unique<Named>();
    return *named_;
}

// The pointer leads into the map, so callers copy the function before running it.
const std::function<void()>* Component::findOperation(std::string_view name) const {
    if (!named_) return nullptr;
    const auto it = named_->operations.find(name);
    return it == named_->operations.end() ? nullptr : &it->second;
}

Component::Component() : object_(SceneObject::constructingOwner()), id_(HandleRegistry::acquire(this)) {}

Component::~Component() { HandleRegistry::release(id_); }

Transform& Component::transform() const { return object_->transform(); }
Engine& Component::engine() const { return object_->engine(); }
const std::string& Component::name() const { return object_->name(); }

std::string Component::describe() const {
    return typeName(typeid(*this)) + " on '" + (object_ ? object_->name() : std::string("?")) + "'";
}

// On an inactive object only the flag changes; Engine::refreshActivity reconciles the component
// when the object becomes active.
void Component::setEnabled(bool on) {
    if (serial_ == 0) {  // still being constructed: only the flag
        enabled_ = on;
        return;
    }
    if (!engine().checkMainThread("setEnabled")) return;
    if (enabled_ == on) return;
    enabled_ = on;
    if (dying_ || !object_->activeInHierarchy()) return;
    Engine::CallScope scope(engine());
    engine().reconcile(*this);
}

bool Component::isActiveAndEnabled() const { return enabled_ && !dying_ && object_->activeInHierarchy(); }

// The list is not sorted here, since a loop may be walking it. The new place counts from the next
// mergeUpdateList.
void Component::setFramePhase(FramePhase phase) {
    if (framePhase_ == phase) return;
    framePhase_ = phase;
    if (object_) engine().updateListDirty_ = true;
}

void Component::setExecutionOrder(int order) {
    if (executionOrder_ == order) return;
    executionOrder_ = order;
    if (object_) engine().updateListDirty_ = true;
}

// Queues the handle, not a pointer: if destroyImmediate gets there first, the handle no longer
// resolves and the queued entry is skipped. destroyPending_ keeps a second call from queueing it
// again.
void Component::destroy() {
    if (!engine().checkMainThread("destroy")) return;
    if (destroying()) return;
    destroyPending_ = true;
    engine().queueDestroy(id_, false);
}

void Component::destroyImmediate() {
    if (!engine().checkMainThread("destroyImmediate")) return;
    Engine::CallScope scope(engine());
    engine().destroyComponentNow(*this);
}

RoutineHandle Component::startRoutine(Routine routine) {
    Engine& e = engine();
    if (!e.checkMainThread("startRoutine")) return {};
    if (!routine.valid()) return {};
    if (!object_->activeInHierarchy() || object_->dying_ || dying_) {
        Log::error("startRoutine: " + describe() + " is on an inactive object; no routine was started");
        return {};
    }
    Engine::CallScope scope(e);
    return e.routines_.start(*this, routine.release(), nullptr);
}

RoutineHandle Component::startRoutine(std::string_view name) {
    Engine& e = engine();
    if (!e.checkMainThread("startRoutine")) return {};
    const std::string* key = nullptr;  // the map's own key outlives the routine's use of it
    std::function<Routine()> factory;
    if (named_)
        if (const auto it = named_->routines.find(name); it != named_->routines.end()) {
            key = &it->first;
            factory = it->second;
        }
    if (!key) {
        Log::error("startRoutine: " + describe() + " has no routine named '" + std::string(name) + "'");
        return {};
    }
    if (!object_->activeInHierarchy() || object_->dying_ || dying_) {
        Log::error("startRoutine: " + describe() + " is on an inactive object; routine '" + *key +
                   "' was not started");
        return {};
    }
    Engine::CallScope scope(e);
    Routine routine;
    // When the factory throws, `routine` stays invalid and the caller gets an empty handle.
    e.guarded(("making routine '" + *key + "'").c_str(), *this, [&] { routine = factory(); });
    if (!routine.valid()) return {};
    return e.routines_.start(*this, routine.release(), key);
}

// Registering a name again replaces the factory but keeps the map's key, which running routines
// may still point to.
void Component::registerRoutine(std::string name, std::function<Routine()> factory) {
    named().routines[std::move(name)] = std::move(factory);
}

void Component::stopRoutine(RoutineHandle handle) {
    if (!engine().checkMainThread("stopRoutine")) return;
    // Handles of routines that belong to other components are ignored.
    if (!isRunning(handle)) return;
    Engine::CallScope scope(engine());
    engine().routines_.stop(handle);
}

void Component::stopRoutine(std::string_view name) {
    if (!engine().checkMainThread("stopRoutine")) return;
    Engine::CallScope scope(engine());
    engine().routines_.stopNamed(*this, std::string(name));
}

void Component::stopAllRoutines() {
    if (!engine().checkMainThread("stopAllRoutines")) return;
    Engine::CallScope scope(engine());
    engine().routines_.stopAll(*this);
}

// The scheduler knows the routines of all components, so the slot must also be found among this
// component's own.
bool Component::isRunning(RoutineHandle handle) const {
    if (!engine().routines_.running(handle)) return false;
    for (std::uint32_t slot : routineSlots_)
        if (slot == handle.slot) return true;
    return false;
}

void Component::registerOperation(std::string name, std::function<void()> operation) {
    named().operations[std::move(name)] = std::move(operation);
}

bool Component::hasOperation(std::string_view name) const { return findOperation(name) != nullptr; }

// True means that the operation was found and run, even when it threw.
bool Component::callOperation(std::string_view name) {
    if (!engine().checkMainThread("callOperation")) return false;
    const auto* found = findOperation(name);
    if (!found) {
        Log::error("callOperation: " + describe() + " has no operation named '" + std::string(name) + "'");
        return false;
    }
    Engine::CallScope scope(engine());
    const auto operation = *found;  // a copy: the operation may re-register itself
    engine().guarded(("operation '" + std::string(name) + "'").c_str(), *this, operation);
    return true;
}

void Component::invoke(std::string_view name, float seconds) {
    Engine& e = engine();
    if (!e.checkMainThread("invoke")) return;
    if (!hasOperation(name)) {
        Log::error("invoke: " + describe() + " has no operation named '" + std::string(name) + "'");
        return;
    }
    if (dying_) return;
    // Negative and NaN delays become 0. With the clock at 10 and a delay of 2.5 the call is due at
    // 12.5. Only the name is stored, so the operation registered at that moment is the one that
    // runs.
    const double delay = seconds > 0.0f ? seconds : 0.0;
    e.delayed_.push_back({id_, std::string(name), e.clock_.time + delay, ++e.delayedSequence_, false});
    // Counts the entries in delayed_ that are not done; whoever marks one done must lower it too.
    ++pendingInvokes_;
}

void Component::cancelInvoke(std::string_view name) {
    if (!engine().checkMainThread("cancelInvoke")) return;
    engine().cancelInvokes(*this, &name);
}

void Component::cancelInvoke() {
    if (!engine().checkMainThread("cancelInvoke")) return;
    engine().cancelInvokes(*this, nullptr);
}

bool Component::isInvoking(std::string_view name) const {
    if (pendingInvokes_ == 0) return false;
    for (const auto& d : engine().delayed_)
        if (!d.done && d.component == id_ && d.name == name) return true;
    return false;
}

}  // namespace pagepop::engine
