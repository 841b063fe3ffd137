#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/FrameClock.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/PointerEvent.hpp"
#include "engine/core/RoutineScheduler.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/core/WorkQueue.hpp"

namespace pagepop::engine {

// The frame driver: owns the scenes and runs frames. The thread that makes it is its main
// thread. The newest living engine is the current one (Time and Engine::current() use it);
// destroying it makes the previous one current again. runFrame(dt) does, in order:
//   1 time, queued work from other threads   2 fixed steps   3 input step
//   4 pending onStart calls   5 onUpdate calls   6 due routine waits, then due delayed calls
//   7 render step   8 end-of-frame routines   9 deferred destroys, then a requested scene load
class Engine {
public:
    using Step = std::function<void()>;

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Throws std::logic_error when there is no engine.
    [[nodiscard]] static Engine& current();
    [[nodiscard]] static Engine* currentOrNull();

    // One frame of `unscaledDeltaSeconds` (negative counts as 0).
    void runFrame(float unscaledDeltaSeconds);
    [[nodiscard]] bool inFrame() const { return inFrame_; }
    [[nodiscard]] const FrameClock& clock() const { return clock_; }
    FrameClock& clock() { return clock_; }

    // The input (3) and render (7) steps; each setter returns the step it replaces so that
    // a layer can chain to it.
    Step setInputStep(Step step);
    Step setRenderStep(Step step);

    // Threads. post() is safe from any thread.
    [[nodiscard]] bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }
    // True on the main thread; elsewhere logs an error line naming `call` and returns false.
    bool checkMainThread(const char* call) const;
    void post(std::function<void()> work) { queue_->post(std::move(work)); }
    [[nodiscard]] std::shared_ptr<WorkQueue> workQueue() const { return queue_; }

    // Scenes. A load asked for during a frame happens at the end of that frame (after the
    // deferred destroys); one asked for between frames happens at once.
    void registerScene(std::string name, Scene::Builder builder);
    [[nodiscard]] bool hasScene(std::string_view name) const;
    // False (and an error line) for an unknown name.
    bool loadScene(std::string_view name);
    [[nodiscard]] Scene& activeScene() { return *active_; }
    [[nodiscard]] const std::string& activeSceneName() const;
    // The scene that holds the objects kept across loads.
    [[nodiscard]] Scene& keptScene() { return *kept_; }
    // The loaded scenes: the active one first, then the kept one.
    [[nodiscard]] std::vector<Scene*> loadedScenes() const;
    // A new root object in the active scene.
    SceneObject& createObject(std::string name);
    // Searches the active scene, then the kept one (see Scene::findObjectOfType).
    template <class T> [[nodiscard]] T* findObjectOfType(bool includeInactive = false) const;
    template <class T> [[nodiscard]] std::vector<T*> findObjectsOfType(bool includeInactive = false) const;
    // A T found in the loaded scenes, else a new object `objectName` with a T, kept across loads.
    template <class T> T& findOrCreate(std::string objectName);

    // Pointer events on an object, delivered to its enabled components.
    void sendPointer(SceneObject& target, PointerPhase phase, const PointerEvent& event);
    // App pause / resume: onPause on every enabled component, when the state changes.
    void setPaused(bool paused);
    [[nodiscard]] bool paused() const { return paused_; }

    [[nodiscard]] RoutineScheduler& routines() { return routines_; }
    [[nodiscard]] std::size_t componentCount() const { return componentCount_; }

    // Runs `call` on behalf of `component`; an escaping exception becomes an exception line
    // "<what> of <component>: <text>" and the call ends there.
    template <class F>
    void guarded(const char* what, const Component& component, F&& call);

private:
    friend class SceneObject;
    friend class Component;
    friend class RoutineScheduler;
    friend class Scene;

    // Holds off freeing destroyed objects until the outermost engine call returns, so that
    // engine code and user code higher up the stack never touch freed memory.
    class CallScope {
    public:
        explicit CallScope(Engine& e) : e_(e) { ++e_.callDepth_; }
        ~CallScope() {
            if (--e_.callDepth_ == 0) e_.settle();
        }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        Engine& e_;
    };

    struct DelayedCall {
        HandleId component;
        std::string name;
        double due;
        std::uint64_t sequence;
        bool done;
    };

    // component bookkeeping
    void registerComponent(Component& c);
    void reconcile(Component& c);
    // After an object's own flag or parent changed: updates "active in the scene" below it,
    // then brings each affected component's lifecycle in line.
    void refreshActivity(SceneObject& top);
    void destroyObjectNow(SceneObject& o);
    // The object and its descendants, parents first, leaving out subtrees already being destroyed.
    static void collectTree(SceneObject& o, std::vector<SceneObject*>& out);
    void destroyComponentNow(Component& c);
    void forgetComponent(Component& c);
    void bury(std::unique_ptr<SceneObject> o);
    void bury(std::unique_ptr<Component> c);
    void flushGraveyard();
    // At the end of the outermost engine call: a scene load asked for outside a frame, then
    // freeing what was destroyed.
    void settle();
    void queueDestroy(HandleId id, bool isObject);
    void cancelInvokes(Component& c, const std::string_view* name);

    // frame steps
    void runFixedSteps();
    void runStarts();
    void runUpdates();
    void runDelayedCalls();
    void runDeferredDestroys();
    void performLoad(const std::string& name);
    void mergeUpdateList();
    void runStep(const char* what, Step& step);

    std::thread::id mainThread_;
    Engine* previous_ = nullptr;
    FrameClock clock_;
    RoutineScheduler routines_;
    std::shared_ptr<WorkQueue> queue_ = std::make_shared<WorkQueue>();
    Step inputStep_;
    Step renderStep_;

    std::map<std::string, Scene::Builder, std::less<>> builders_;
    std::unique_ptr<Scene> kept_;
    std::unique_ptr<Scene> active_;
    std::string pendingLoad_;
    bool loadPending_ = false;

    std::vector<Component*> updateList_;  // sorted; null where a component left
    std::vector<Component*> added_;       // joins updateList_ at the next merge
    std::vector<std::unique_ptr<Scene>> graveScenes_;
    bool updateListDirty_ = false;
    std::vector<HandleId> pendingStarts_;
    std::vector<std::pair<HandleId, bool>> pendingDestroys_;  // (id, is object)
    std::vector<DelayedCall> delayed_;
    std::uint64_t delayedSequence_ = 0;
    std::uint64_t componentSerial_ = 0;
    std::size_t componentCount_ = 0;

    std::vector<std::unique_ptr<SceneObject>> graveObjects_;
    std::vector<std::unique_ptr<Component>> graveComponents_;
    int callDepth_ = 0;
    bool inFrame_ = false;
    bool paused_ = false;
    bool shuttingDown_ = false;
};

// ---- templates ----

template <class T>
T* Engine::findObjectOfType(bool includeInactive) const {
    if (T* t = active_->findObjectOfType<T>(includeInactive)) return t;
    return kept_->findObjectOfType<T>(includeInactive);
}

template <class T>
std::vector<T*> Engine::findObjectsOfType(bool includeInactive) const {
    auto out = active_->findObjectsOfType<T>(includeInactive);
    auto more = kept_->findObjectsOfType<T>(includeInactive);
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

template <class T>
T& Engine::findOrCreate(std::string objectName) {
    if (T* t = findObjectOfType<T>()) return *t;
    SceneObject& o = createObject(std::move(objectName));
    o.keepAcrossLoads();
    return o.addComponent<T>();
}

template <class F>
void Engine::guarded(const char* what, const Component& component, F&& call) {
    try {
        call();
    } catch (...) {
        Log::exception(std::string(what) + " of " + component.describe(), std::current_exception());
    }
}

}  // namespace pagepop::engine
