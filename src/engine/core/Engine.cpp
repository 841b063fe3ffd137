/*
 * Drives the frame and owns the lifecycle of scenes, objects and components. runFrame advances the
 * clock and runs its steps in a fixed order, ending with the queued destroys and a requested scene
 * load. Callbacks may destroy, disable or create nearly anything, so loops over user code go by
 * handle or by index and look again before each call. Destroyed things are unlinked at once but
 * parked in the graveyard lists, which flushGraveyard empties only when callDepth_ is back to
 * zero. Flags are set before the callback they belong to, so a nested call sees the new state.
 */
#include "engine/core/Engine.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "engine/core/Log.hpp"

namespace pagepop::engine {

namespace {

std::atomic<Engine*>& currentEngine() {
    static std::atomic<Engine*> e{nullptr};
    return e;
}

// Delayed calls treat times this close to due as due (float frame times add up unevenly).
constexpr double kDueSlack = 1e-5;
// Fixed steps: the same for the accumulated scaled time.
constexpr double kFixedSlack = 1e-6;
// Bounds on work that callbacks can keep re-creating (objects made while tearing down).
constexpr int kMaxPasses = 16;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The cast is unchecked: the id must have been acquired for a component, which is why
// pendingDestroys_ stores a flag beside each id.
Component* componentOf(HandleId id) { return static_cast<Component*>(HandleRegistry::resolve(id)); }
SceneObject* objectOf(HandleId id) { return static_cast<SceneObject*>(HandleRegistry::resolve(id)); }

}  // namespace

// Lists parents before their children. A child that is already dying is left out with its subtree,
// since the destroy call that marked it is still taking care of it.
void Engine::collectTree(SceneObject& o, std::vector<SceneObject*>& out) {
    out.push_back(&o);
    for (const auto& c : o.children_)
        if (!c->dying_) collectTree(*c, out);
}

Engine::Engine() : mainThread_(std::this_thread::get_id()) {
    kept_.reset(new Scene(*this, "kept across loads"));
    active_.reset(new Scene(*this, "untitled"));
    // Engines form a chain, the newest being current; the destructor gives the place back to the
    // one before.
    previous_ = currentEngine().exchange(this);
}

Engine::~Engine() {
    // Set first, so that teardown callbacks can no longer start a scene load.
    shuttingDown_ = true;
    {
        CallScope scope(*this);
        // onDestroy may create new objects, hence the repeated passes. Handles are collected
        // before anything is destroyed, because destroying one root may take others with it.
        for (int pass = 0; pass < kMaxPasses && (active_->rootCount() || kept_->rootCount()); ++pass) {
            std::vector<HandleId> roots;
            for (Scene* s : {active_.get(), kept_.get()})
                for (SceneObject* r : s->rootObjects()) roots.push_back(r->handleId());
            for (HandleId id : roots)
                if (SceneObject* o = objectOf(id)) destroyObjectNow(*o);
        }
    }
    flushGraveyard();
    // Whatever teardown callbacks kept re-creating goes without calls; forget it first.
    updateList_.clear();
    added_.clear();
    // Unlink from the chain of current engines, wherever this one sits in it.
    Engine* top = currentEngine().load();
    if (top == this) {
        currentEngine().store(previous_);
    } else {
        // With engines A, B and C made in that order, destroying B finds C, whose previous_ is B,
        // and points it at A.
        for (Engine* e = top; e; e = e->previous_)
            if (e->previous_ == this) {
                e->previous_ = previous_;
                break;
            }
    }
}

Engine& Engine::current() {
    Engine* e = currentEngine().load();
    if (!e) throw std::logic_error("there is no engine");
    return *e;
}

Engine* Engine::currentOrNull() { return currentEngine().load(); }

bool Engine::checkMainThread(const char* call) const {
    if (isMainThread()) return true;
    Log::error(std::string(call) +
               " was called off the main thread and was refused; hand such work to the main thread with Engine::post");
    return false;
}

// Both setters hand back the step they replace, so a caller can restore it later.
Engine::Step Engine::setInputStep(Step step) { return std::exchange(inputStep_, std::move(step)); }
Engine::Step Engine::setRenderStep(Step step) { return std::exchange(renderStep_, std::move(step)); }

// ---------------------------------------------------------------- frame

void Engine::runFrame(float dt) {
    if (!checkMainThread("runFrame")) return;
    if (inFrame_) {
        Log::error("runFrame was called during a frame and was refused");
        return;
    }
    CallScope scope(*this);
    inFrame_ = true;
    // Clears inFrame_ on every way out. Declared after `scope`, it is destroyed first, so the
    // frame already counts as over when the scope closes.
    struct FrameEnd {
        bool& flag;
        ~FrameEnd() { flag = false; }
    } frameEnd{inFrame_};

    // 1. time and queued work
    if (!(dt > 0.0f)) dt = 0.0f;
    ++clock_.frameCount;
    clock_.unscaledDeltaTime = dt;
    clock_.deltaTime = dt * clock_.timeScale;
    clock_.time += clock_.deltaTime;
    clock_.unscaledTime += dt;
    routines_.setClock(clock_.frameCount, clock_.time);
    for (auto& work : queue_->takeAll()) {
        // Caught per item, so one failing piece of work does not cost the others their turn.
        try {
            work();
        } catch (...) {
            Log::exception("work posted to the main thread", std::current_exception());
        }
    }
    // 2. fixed steps
    runFixedSteps();
    // 3. input
    runStep("input step", inputStep_);
    // 4. before-first-frame calls
    runStarts();
    // 5. per-frame calls
    runUpdates();
    // 6. routines waiting for the next frame or for seconds, then delayed calls
    routines_.resumeDue(clock_.timeScale);
    runDelayedCalls();
    // 7. rendering
    runStep("render step", renderStep_);
    // 8. end-of-frame routines
    routines_.resumeEndOfFrame();
    // 9. deferred destroys, then a scene load asked for during the frame
    runDeferredDestroys();
    // A scene builder may itself ask for a load or queue destroys, so both are repeated. A request
    // still open after the last pass stays pending.
    for (int pass = 0; loadPending_ && pass < kMaxPasses; ++pass) {
        loadPending_ = false;
        performLoad(pendingLoad_);
        runDeferredDestroys();
    }
}

void Engine::runStep(const char* what, Step& step) {
    if (!step) return;
    try {
        step();
    } catch (...) {
        Log::exception(what, std::current_exception());
    }
}

// Runs as many whole steps as the scaled time covers and carries the rest over. With a step of
// 0.02 and 0.05 accumulated, two steps run and 0.01 remains. The slack can let a step run slightly
// early, leaving a tiny negative rest, which the last line sets to 0.
void Engine::runFixedSteps() {
    clock_.fixedAccumulator += clock_.deltaTime;
    const double fixed = clock_.fixedDeltaTime;
    while (clock_.fixedAccumulator + kFixedSlack >= fixed) {
        clock_.fixedAccumulator -= fixed;
        mergeUpdateList();
        clock_.inFixedStep = true;
        for (std::size_t i = 0; i < updateList_.size(); ++i) {
            Component* c = updateList_[i];
            // started_ is set only in runStarts, which comes later in the frame, so a new
            // component gets its first onFixedUpdate in a later frame than its onStart.
            if (c && c->started_ && c->live_) guarded("onFixedUpdate", *c, [c] { c->onFixedUpdate(); });
        }
        clock_.inFixedStep = false;
    }
    if (clock_.fixedAccumulator < 0.0) clock_.fixedAccumulator = 0.0;
}

void Engine::runStarts() {
    // Components enabled by an onStart start in the same round.
    for (std::size_t i = 0; i < pendingStarts_.size(); ++i) {
        Component* c = componentOf(pendingStarts_[i]);
        if (!c) continue;
        // Cleared before the check below; otherwise a component disabled before its start could
        // never be queued again.
        c->startQueued_ = false;
        if (c->started_ || !c->live_) continue;  // queued again when next enabled
        // Set before the call, so an onStart that throws is not repeated.
        c->started_ = true;
        guarded("onStart", *c, [c] { c->onStart(); });
    }
    pendingStarts_.clear();
}

void Engine::runUpdates() {
    mergeUpdateList();
    // The list keeps its size during the loop: destroyed components leave a null behind, and new
    // ones wait in added_ for the next merge.
    for (std::size_t i = 0; i < updateList_.size(); ++i) {
        Component* c = updateList_[i];
        if (c && c->started_ && c->live_) guarded("onUpdate", *c, [c] { c->onUpdate(); });
    }
}

// Brings updateList_ up to date between loops. Nulls must go before the sort, since the comparison
// dereferences its arguments. Serials are unique, so the order is total and std::sort needs no
// stability.
void Engine::mergeUpdateList() {
    if (added_.empty() && !updateListDirty_) return;
    std::erase(updateList_, nullptr);
    for (Component* c : added_)
        if (c) {
            c->inAdded_ = false;
            updateList_.push_back(c);
        }
    added_.clear();
    auto before = [](const Component* a, const Component* b) {
        if (a->framePhase_ != b->framePhase_) return a->framePhase_ < b->framePhase_;
        return a->executionOrder_ != b->executionOrder_ ? a->executionOrder_ < b->executionOrder_
                                                        : a->serial_ < b->serial_;
    };
    if (!std::is_sorted(updateList_.begin(), updateList_.end(), before))
        std::sort(updateList_.begin(), updateList_.end(), before);
    // forgetComponent clears slots by this index, so it has to be rewritten after each change of
    // order.
    for (std::size_t i = 0; i < updateList_.size(); ++i) updateList_[i]->updateIndex_ = i;
    updateListDirty_ = false;
}

void Engine::runDelayedCalls() {
    if (delayed_.empty()) return;
    // At time scale 0 nothing is due, not even calls with no delay. Cancelled entries are still
    // removed below.
    if (clock_.timeScale > 0.0f) {
        // Due calls in order of due time, then of asking; calls added meanwhile wait a frame.
        std::vector<std::size_t> due;
        // Collects indices because an operation may call invoke, which can reallocate delayed_.
        // They stay right since entries are only marked done until the erase at the end. If
        // entries 0, 1 and 2 are due at 2.0, 1.5 and 2.0, they run in the order 1, 0, 2.
        for (std::size_t i = 0; i < delayed_.size(); ++i)
            if (!delayed_[i].done && clock_.time + kDueSlack >= delayed_[i].due) due.push_back(i);
        std::stable_sort(due.begin(), due.end(),
                         [this](std::size_t a, std::size_t b) { return delayed_[a].due < delayed_[b].due; });
        for (std::size_t index : due) {
            if (delayed_[index].done) continue;  // cancelled by an earlier call
            // Marked before the operation runs, so a cancelInvoke inside it does not lower
            // pendingInvokes_ a second time for this entry.
            delayed_[index].done = true;
            const HandleId id = delayed_[index].component;
            const std::string name = delayed_[index].name;
            Component* c = componentOf(id);
            if (!c) continue;
            --c->pendingInvokes_;
            const auto* found = c->findOperation(name);
            if (!found) {
                Log::error("delayed call: " + c->describe() + " has no operation named '" + name + "'");
                continue;
            }
            // Copied because the operation may register itself anew and so replace the function
            // being run.
            const auto operation = *found;
            guarded(("delayed call '" + name + "'").c_str(), *c, operation);
        }
    }
    std::erase_if(delayed_, [](const DelayedCall& d) { return d.done; });
}

// A null name cancels all pending calls of the component. Entries are only marked, because
// runDelayedCalls may be holding indices into the list.
void Engine::cancelInvokes(Component& c, const std::string_view* name) {
    if (c.pendingInvokes_ == 0) return;
    for (DelayedCall& d : delayed_)
        if (!d.done && d.component == c.id_ && (!name || d.name == *name)) {
            d.done = true;
            --c.pendingInvokes_;
        }
}

void Engine::queueDestroy(HandleId id, bool isObject) { pendingDestroys_.emplace_back(id, isObject); }

void Engine::runDeferredDestroys() {
    for (std::size_t i = 0; i < pendingDestroys_.size(); ++i) {  // onDestroy may ask for more
        // Copies the entry, since a destroy callback may append and move the vector's storage.
        const auto [id, isObject] = pendingDestroys_[i];
        if (isObject) {
            if (SceneObject* o = objectOf(id)) destroyObjectNow(*o);
        } else if (Component* c = componentOf(id)) {
            destroyComponentNow(*c);
        }
    }
    pendingDestroys_.clear();
}

// ---------------------------------------------------------------- lifecycle

void Engine::registerComponent(Component& c) {
    // Serials start at 1; until then a serial of 0 tells Component::setEnabled that construction
    // is still going on.
    c.serial_ = ++componentSerial_;
    c.inAdded_ = true;
    c.updateIndex_ = added_.size();
    added_.push_back(&c);
    ++componentCount_;
}

// Leaves a null in place of the entry, so that a running loop and the other stored indices stay
// valid. kNone makes a repeated call do nothing, so the count drops once per component.
void Engine::forgetComponent(Component& c) {
    if (c.updateIndex_ != kNone) {
        if (c.inAdded_)
            added_[c.updateIndex_] = nullptr;
        else
            updateList_[c.updateIndex_] = nullptr;
        c.updateIndex_ = kNone;
        --componentCount_;
    }
}

// Compares what the flags ask for with what has been called so far, and makes the missing calls.
// It can be entered again from its own callbacks.
void Engine::reconcile(Component& c) {
    SceneObject& o = *c.object_;
    if (c.dying_ || o.dying_) return;
    if (o.activeInHierarchy_ && !c.created_) {
        c.created_ = true;
        guarded("onCreate", c, [&c] { c.onCreate(); });
        if (c.dying_ || o.dying_) return;
    }
    // Worked out only after onCreate, which may change the flags: if it calls setEnabled(false),
    // shouldLive is false here and onEnable is not called.
    const bool shouldLive = c.created_ && c.enabled_ && o.activeInHierarchy_;
    if (shouldLive && !c.live_) {
        c.live_ = true;
        // Switching a component off and on before its start must not queue it twice.
        if (!c.started_ && !c.startQueued_) {
            c.startQueued_ = true;
            pendingStarts_.push_back(c.id_);
        }
        guarded("onEnable", c, [&c] { c.onEnable(); });
    } else if (!shouldLive && c.live_) {
        c.live_ = false;
        guarded("onDisable", c, [&c] { c.onDisable(); });
    }
    // Routines end when the object goes inactive; clearing only the component's own flag leaves
    // them running.
    if (!o.activeInHierarchy_ && !c.dying_) routines_.stopAll(c);
}

void Engine::refreshActivity(SceneObject& top) {
    // First settle every flag without running any user code...
    std::vector<HandleId> changed;
    struct Walk {
        static void run(SceneObject& o, bool parentActive, std::vector<HandleId>& out) {
            const bool now = parentActive && o.activeSelf_;
            // A child's state depends only on its parent's state and its own flag, so an unchanged
            // object ends the walk for its whole subtree.
            if (now == o.activeInHierarchy_) return;  // nothing below changes either
            o.activeInHierarchy_ = now;
            out.push_back(o.id_);
            for (auto& child : o.children_) run(*child, now, out);
        }
    };
    Walk::run(top, !top.parent_ || top.parent_->activeInHierarchy_, changed);
    // ...then let the components follow, parents before children.
    std::vector<HandleId> components;
    for (HandleId oid : changed) {
        // Earlier callbacks may have destroyed the object or changed its activity again. The
        // handle covers the first case; reconcile covers the second by reading the current flags.
        SceneObject* o = objectOf(oid);
        if (!o || o->dying_) continue;
        components.clear();
        for (const auto& c : o->components_) components.push_back(c->id_);
        for (HandleId cid : components)
            if (Component* c = componentOf(cid); c && c->object_ == o) reconcile(*c);
    }
}

// Works through the whole tree in stages: mark, disable, destroy, release the handles, unlink.
// Each onDisable thus runs before the first onDestroy, and handles within the tree still resolve
// during both.
void Engine::destroyObjectNow(SceneObject& top) {
    if (top.dying_) return;
    CallScope scope(*this);
    std::vector<SceneObject*> tree;
    collectTree(top, tree);
    // Marked up front so that callbacks cannot destroy part of this tree a second time, reconcile
    // its components or start routines on them.
    for (SceneObject* o : tree) o->dying_ = true;

    for (SceneObject* o : tree)
        for (const auto& cu : o->components_) {
            Component* c = cu.get();
            if (c->live_) {
                c->live_ = false;
                guarded("onDisable", *c, [c] { c->onDisable(); });
            }
            routines_.stopAll(*c);
        }
    for (SceneObject* o : tree)
        for (const auto& cu : o->components_) {
            Component* c = cu.get();
            c->dying_ = true;
            routines_.stopAll(*c);
            if (c->created_) guarded("onDestroy", *c, [c] { c->onDestroy(); });
            routines_.stopAll(*c);
            // Must come before the handles are cleared, since entries are matched by id_. It also
            // catches calls queued from onDisable, when the component's dying_ was still off.
            cancelInvokes(*c, nullptr);
            forgetComponent(*c);
        }
    for (SceneObject* o : tree) {
        for (const auto& cu : o->components_) {
            HandleRegistry::release(cu->id_);
            cu->id_ = {};
        }
        HandleRegistry::release(o->id_);
        o->id_ = {};
    }

    std::unique_ptr<SceneObject> owned;
    if (SceneObject* parent = top.parent_) {
        auto& siblings = parent->children_;
        auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == &top; });
        if (it != siblings.end()) {
            owned = std::move(*it);
            siblings.erase(it);
        }
    } else {
        owned = top.scene_->detachRoot(top);
    }
    // The object may be the one whose callback asked for this, so it is kept until no engine call
    // is running.
    if (owned) graveObjects_.push_back(std::move(owned));
}

// Follows the order used for whole objects, for one component. Its object lives on, so the
// component is also taken out of the object's list.
void Engine::destroyComponentNow(Component& c) {
    if (c.dying_ || c.object_->dying_) return;
    CallScope scope(*this);
    c.dying_ = true;
    if (c.live_) {
        c.live_ = false;
        guarded("onDisable", c, [&c] { c.onDisable(); });
    }
    routines_.stopAll(c);
    if (c.created_) guarded("onDestroy", c, [&c] { c.onDestroy(); });
    routines_.stopAll(c);
    cancelInvokes(c, nullptr);
    forgetComponent(c);
    HandleRegistry::release(c.id_);
    c.id_ = {};
    auto& list = c.object_->components_;
    // Searched only now, because the callbacks above may have changed the list.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; });
    if (it == list.end()) return;  // its object went meanwhile and holds it
    std::unique_ptr<Component> owned = std::move(*it);
    list.erase(it);
    graveComponents_.push_back(std::move(owned));
}

// Performs a load that was requested outside a frame, then frees what was destroyed. The raised
// depth holds back all freeing until the load passes are done.
void Engine::settle() {
    if (!inFrame_ && loadPending_ && !shuttingDown_) {
        ++callDepth_;
        for (int pass = 0; loadPending_ && pass < kMaxPasses; ++pass) {
            loadPending_ = false;
            performLoad(pendingLoad_);
        }
        --callDepth_;
    }
    flushGraveyard();
}

void Engine::flushGraveyard() {
    if (callDepth_ > 0) return;
    ++callDepth_;  // destructors run user code; what they destroy waits for the next round
    for (int pass = 0; pass < kMaxPasses && (!graveObjects_.empty() || !graveComponents_.empty() ||
                                             !graveScenes_.empty());
         ++pass) {
        // Moved out first, so that destructors which destroy more things append to the emptied
        // members and not to the lists being cleared. Scenes go last, after the objects and
        // components.
        auto objects = std::move(graveObjects_);
        auto components = std::move(graveComponents_);
        auto scenes = std::move(graveScenes_);
        components.clear();
        objects.clear();
        scenes.clear();
    }
    --callDepth_;
}

// ---------------------------------------------------------------- scenes

void Engine::registerScene(std::string name, Scene::Builder builder) {
    if (!checkMainThread("registerScene")) return;
    builders_[std::move(name)] = std::move(builder);
}

bool Engine::hasScene(std::string_view name) const { return builders_.find(name) != builders_.end(); }

bool Engine::loadScene(std::string_view name) {
    if (!checkMainThread("loadScene")) return false;
    if (!hasScene(name)) {
        Log::error("loadScene: there is no scene named '" + std::string(name) + "'");
        return false;
    }
    if (shuttingDown_) return false;
    // A later request replaces an earlier one: asking for "A" and then "B" in one frame loads only
    // "B". True means the request was accepted; during a frame the load itself happens at its end.
    pendingLoad_ = std::string(name);
    loadPending_ = true;
    if (!inFrame_ && callDepth_ == 0) {
        CallScope scope(*this);  // performs it on leaving
    }
    return true;
}

const std::string& Engine::activeSceneName() const { return active_->name(); }

std::vector<Scene*> Engine::loadedScenes() const { return {active_.get(), kept_.get()}; }

SceneObject& Engine::createObject(std::string name) { return active_->createObject(std::move(name)); }

void Engine::performLoad(const std::string& name) {
    const auto it = builders_.find(name);
    if (it == builders_.end()) return;
    CallScope scope(*this);
    // The new scene is active before the old one is torn down, so objects that teardown callbacks
    // make through Engine::createObject land in the new scene. kept_ is not touched.
    std::unique_ptr<Scene> old = std::exchange(active_, std::unique_ptr<Scene>(new Scene(*this, name)));
    for (int pass = 0; pass < kMaxPasses && old->rootCount(); ++pass) {
        std::vector<HandleId> roots;
        for (SceneObject* r : old->rootObjects()) roots.push_back(r->handleId());
        for (HandleId id : roots)
            if (SceneObject* o = objectOf(id)) destroyObjectNow(*o);
    }
    if (old->rootCount()) {
        // Callbacks kept making objects in the old scene; keep them rather than drop them uncalled.
        Log::error("objects kept being made while scene '" + old->name() + "' was unloaded; they stay loaded");
        for (SceneObject* r : old->rootObjects()) {
            active_->adoptRoot(old->detachRoot(*r));
            r->moveTreeToScene(*active_);
        }
    }
    graveScenes_.push_back(std::move(old));
    // Copied, since the builder may register a scene under the same name while it runs.
    const Scene::Builder builder = it->second;
    try {
        builder(*active_);
    } catch (...) {
        // A builder that throws leaves the new scene active with whatever it had made by then.
        Log::exception("building scene '" + name + "'", std::current_exception());
    }
}

// ---------------------------------------------------------------- events

void Engine::sendPointer(SceneObject& target, PointerPhase phase, const PointerEvent& event) {
    if (!checkMainThread("sendPointer")) return;
    if (target.dying_ || !target.activeInHierarchy_) return;
    CallScope scope(*this);
    std::vector<HandleId> ids;
    for (const auto& c : target.components_) ids.push_back(c->id_);
    for (HandleId id : ids) {
        Component* c = componentOf(id);
        if (!c || !c->live_) continue;
        switch (phase) {
            case PointerPhase::Down: guarded("onPointerDown", *c, [&] { c->onPointerDown(event); }); break;
            case PointerPhase::Drag: guarded("onDrag", *c, [&] { c->onDrag(event); }); break;
            case PointerPhase::Up: guarded("onPointerUp", *c, [&] { c->onPointerUp(event); }); break;
        }
    }
}

void Engine::setPaused(bool paused) {
    if (!checkMainThread("setPaused")) return;
    if (paused_ == paused) return;
    paused_ = paused;
    CallScope scope(*this);
    std::vector<HandleId> ids;
    for (Scene* s : loadedScenes())
        for (SceneObject* r : s->rootObjects()) {
            std::vector<SceneObject*> tree;
            collectTree(*r, tree);
            for (SceneObject* o : tree)
                for (const auto& c : o->components_) ids.push_back(c->id_);
        }
    // Components were gathered whatever their state; whether one is live is decided just before
    // its call, after the earlier callbacks have had their effect.
    for (HandleId id : ids)
        if (Component* c = componentOf(id); c && c->live_) guarded("onPause", *c, [&] { c->onPause(paused); });
}

}  // namespace pagepop::engine
