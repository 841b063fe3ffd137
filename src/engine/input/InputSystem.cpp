/*
 * Collects raw pointer, key and text events in a locked queue and turns them into per-frame
 * touches and calls to scene objects. The engine runs step() as its input step once install() has
 * hooked it in. Each step takes the queue, applies it to the list of pointers, builds the touches
 * from that list, then delivers pointer events followed by keys. Events that must wait for a later
 * frame go back to the front of the queue, which keeps their order.
 */
#include "engine/input/InputSystem.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "engine/core/Log.hpp"
#include "engine/input/KeyFocus.hpp"

namespace pagepop::engine {

namespace {

// Installed input systems, newest last.
std::vector<InputSystem*>& installedSystems() {
    // A function-local static is created on first use, so it does not depend on the initialisation
    // order of other files.
    static std::vector<InputSystem*> systems;
    return systems;
}

}  // namespace

InputSystem::~InputSystem() { uninstall(); }

// Chains onto the engine's input step: the step that was there before is kept and runs first. The
// lambda holds a bare this, so the object must uninstall before it goes away, which the destructor
// does.
void InputSystem::install(Engine& engine) {
    if (engine_) uninstall();
    engine_ = &engine;
    replaced_ = engine.setInputStep([this] {
        if (replaced_) replaced_();
        step();
    });
    installedSystems().push_back(this);
}

// Gives the engine its former step back. Does nothing when not installed, so repeated calls are
// harmless.
void InputSystem::uninstall() {
    if (!engine_) return;
    engine_->setInputStep(std::move(replaced_));
    replaced_ = nullptr;
    engine_ = nullptr;
    auto& all = installedSystems();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// The newest installed system wins; uninstalling it makes the one before it current again.
InputSystem* InputSystem::current() {
    const auto& all = installedSystems();
    return all.empty() ? nullptr : all.back();
}

void InputSystem::push(Raw raw) {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(raw);
}

void InputSystem::pointerDown(int id, Vec2 p) { push({Raw::Kind::Down, id, p}); }
void InputSystem::pointerMove(int id, Vec2 p) { push({Raw::Kind::Move, id, p}); }
void InputSystem::pointerUp(int id, Vec2 p) { push({Raw::Kind::Up, id, p}); }
void InputSystem::key(Key k) { push({Raw::Kind::KeyPress, 0, {}, k}); }
void InputSystem::text(char32_t cp) { push({Raw::Kind::Text, 0, {}, Key::Unknown, cp}); }

void InputSystem::pinchBy(float spread) { push({Raw::Kind::Pinch, 0, {}, Key::Unknown, 0, spread}); }

// Only vertical scrolling counts, and scrolling away from the user spreads the fingers.
void InputSystem::scrolled(Vec2 offset, Vec2) {
    if (offset.y != 0.0f) pinchBy(offset.y * kScrollPinchPixels);
}

// Maps the window system's touch id to a small pointer id, giving a new touch the lowest free one
// from 1 up, as 0 is the mouse. Touches 57 and 58 become 1 and 2; once 57 lifts, the next new
// touch gets 1 again. Returns -1 for an unknown touch that is not beginning, so stray moves and
// ends are ignored.
int InputSystem::touchPointer(std::uint64_t touchId, bool begin) {
    std::lock_guard lock(queueMutex_);
    if (const auto it = touchIds_.find(touchId); it != touchIds_.end()) return it->second;
    if (!begin) return -1;
    std::unordered_set<int> used;
    for (const auto& entry : touchIds_) used.insert(entry.second);
    int id = 1;
    while (used.contains(id)) ++id;
    touchIds_[touchId] = id;
    return id;
}

void InputSystem::touchBegan(std::uint64_t touchId, Vec2 position) { pointerDown(touchPointer(touchId, true), position); }

void InputSystem::touchMoved(std::uint64_t touchId, Vec2 position) {
    if (const int id = touchPointer(touchId, false); id >= 0) pointerMove(id, position);
}

void InputSystem::touchEnded(std::uint64_t touchId, Vec2 position) {
    const int id = touchPointer(touchId, false);
    if (id < 0) return;
    {
        // The lock covers only the erase, because pointerUp() takes the same mutex in push().
        std::lock_guard lock(queueMutex_);
        touchIds_.erase(touchId);
    }
    pointerUp(id, position);
}

bool InputSystem::keyDown(Key k) const { return std::find(keysDown_.begin(), keysDown_.end(), k) != keysDown_.end(); }

void InputSystem::mouseButton(int button, bool pressed, Vec2 position) {
    if (button != 0) return;  // only the primary button acts as a finger
    if (pressed)
        pointerDown(0, position);
    else
        pointerUp(0, position);
}

// Moves are queued even with no button down; they then update the last position without making a
// touch.
void InputSystem::cursorMoved(Vec2 position) { pointerMove(0, position); }

void InputSystem::key(Key k, bool pressed, bool, std::uint32_t) {
    if (pressed && k != Key::Unknown) key(k);  // auto-repeat counts, so a held backspace keeps deleting
}

const Touch& InputSystem::touch(int index) const {
    if (index < 0 || index >= touchCount()) throw std::out_of_range("touch index " + std::to_string(index));
    return touches_[static_cast<std::size_t>(index)];
}

InputSystem::Pointer* InputSystem::find(int id) {
    for (Pointer& p : pointers_)
        if (p.id == id) return &p;
    return nullptr;
}

// Null for an unknown or lifted pointer, for a press that hit nothing, and once the target is
// gone.
SceneObject* InputSystem::pressTarget(int pointerId) const {
    for (const Pointer& p : pointers_)
        if (p.id == pointerId && !p.ended) return p.target.get();
    return nullptr;
}

// The interface is asked before the world, so it covers whatever lies behind it. Either picker may
// be unset.
SceneObject* InputSystem::resolve(Vec2 position) const {
    if (uiPicker_)
        if (SceneObject* ui = uiPicker_(position)) return ui;
    return worldPicker_ ? worldPicker_(position) : nullptr;
}

void InputSystem::step() {
    if (!engine_) return;
    // Polled before the queue is taken, so the source's events count in this same step.
    if (source_) source_->poll(*this);
    std::vector<Raw> events;
    {
        std::lock_guard lock(queueMutex_);
        // Swapping keeps the lock short and leaves an empty queue for events pushed while this
        // step runs.
        events.swap(queue_);
    }
    // A lifted pointer stays through the step that lifted it, so its last touch can be seen, and
    // is dropped here at the start of the next.
    std::erase_if(pointers_, [](const Pointer& p) { return p.ended; });
    for (Pointer& p : pointers_) {
        p.framePrevious = p.position;
        p.began = false;
    }
    const std::vector<Raw> keys = apply(events);
    makeTouches();
    // Deliver. Handlers may add or lift pointers through the feed; those wait for the next step.
    std::vector<int> ids;
    // Delivery goes by id and looks each pointer up again, so it does not rely on references into
    // the list staying valid across handlers.
    for (const Pointer& p : pointers_) ids.push_back(p.id);
    for (int id : ids)
        if (Pointer* p = find(id)) dispatch(*p);
    for (const Raw& k : keys) {
        // Asked again for each key, since handling one may move the focus. Keys come after
        // pointers, so a press that changes the focus takes effect before text of the same step.
        KeyFocus* focus = KeyFocus::current();
        if (!focus) continue;
        if (k.kind == Raw::Kind::KeyPress)
            focus->focusKey(k.key);
        else
            focus->focusText(k.codepoint);
    }
}

// Applies the events in order and returns the key and text events. A pointer that began this
// frame keeps its lift (and everything after it) for the next frame, so that its down is seen
// on its own.
std::vector<InputSystem::Raw> InputSystem::apply(const std::vector<Raw>& events) {
    std::vector<Raw> later;
    // Pointers with an event put off in this pass. Their later events must wait as well, or they
    // would overtake it. For Down, Up, Down of one pointer in a batch, the first step applies the
    // Down, the second the Up, and the third the new Down, once the lifted pointer has been
    // removed.
    std::unordered_set<int> held;
    std::vector<Raw> keys;
    pinchDelta_ = 0.0f;
    keysDown_.clear();
    for (const Raw& e : events) {
        if (e.kind == Raw::Kind::Pinch) {
            pinchDelta_ += e.spread;
            continue;
        }
        if (e.kind == Raw::Kind::KeyPress) keysDown_.push_back(e.key);
        if (e.kind == Raw::Kind::KeyPress || e.kind == Raw::Kind::Text) {
            keys.push_back(e);
            continue;
        }
        if (held.contains(e.id)) {
            later.push_back(e);
            continue;
        }
        lastPosition_ = e.position;
        if (!applyPointer(e)) {
            held.insert(e.id);
            later.push_back(e);
        }
    }
    if (!later.empty()) {
        std::lock_guard lock(queueMutex_);
        // Put in front of whatever was pushed meanwhile, as these events are older.
        queue_.insert(queue_.begin(), later.begin(), later.end());
    }
    return keys;
}

// False when the event has to wait for the next frame.
bool InputSystem::applyPointer(const Raw& e) {
    Pointer* p = find(e.id);
    switch (e.kind) {
        case Raw::Kind::Down:
            // The id still belongs to a pointer lifted in this step, so the new press waits until
            // that one is removed.
            if (p && p->ended) return false;
            if (p) {
                p->position = e.position;  // a repeated down reads as a move
            } else {
                Pointer n;
                n.id = e.id;
                n.position = n.framePrevious = n.lastSent = e.position;
                n.began = true;
                pointers_.push_back(n);
            }
            break;
        case Raw::Kind::Move:
            // Several moves in one step collapse into the last position.
            if (p && !p->ended) p->position = e.position;
            break;
        case Raw::Kind::Up:
            if (!p || p->ended) break;
            if (p->began) return false;
            p->position = e.position;
            p->ended = true;
            break;
        default: break;
    }
    return true;
}

// Makes one touch per pointer, in the same order. The delta spans the whole frame, and a touch
// that ends reports Ended even if it also moved.
void InputSystem::makeTouches() {
    touches_.clear();
    for (const Pointer& p : pointers_) {
        Touch t;
        t.fingerId = p.id;
        t.position = p.position;
        if (p.began) {
            t.phase = TouchPhase::Began;
        } else {
            t.deltaPosition = p.position - p.framePrevious;
            const bool moved = t.deltaPosition.x != 0.0f || t.deltaPosition.y != 0.0f;
            t.phase = p.ended ? TouchPhase::Ended : (moved ? TouchPhase::Moved : TouchPhase::Stationary);
        }
        touches_.push_back(t);
    }
}

// Sends a pointer's events to the object it pressed, which keeps receiving them wherever the
// pointer goes. A press that hit nothing stays silent until it lifts.
void InputSystem::dispatch(Pointer& p) {
    const int id = p.id;
    if (p.began) {
        SceneObject* target = resolve(p.position);
        p.target = target;
        // Told even when nothing was hit, with a null target.
        if (KeyFocus* focus = KeyFocus::current()) focus->focusPressed(target);
        if (target) engine_->sendPointer(*target, PointerPhase::Down, {p.position, {}, id});
        return;
    }
    const ObjectHandle target = p.target;
    if (!target) return;
    const Vec2 at = p.position;
    // Measured from the last position sent, so the drag deltas add up to the full movement since
    // the press.
    const Vec2 delta = at - p.lastSent;
    p.lastSent = at;
    const bool moved = delta.x != 0.0f || delta.y != 0.0f;
    // A held pointer gets a Drag every step, even with a zero delta. One that lifts gets it only
    // if it moved: from (10, 10) to (14, 10) sends a Drag of (4, 0) and then the Up.
    if (!p.ended || moved)
        if (SceneObject* o = target.get()) engine_->sendPointer(*o, PointerPhase::Drag, {at, delta, id});
    // The handle is resolved again because the Drag handler may have destroyed the object.
    if (p.ended)
        if (SceneObject* o = target.get()) engine_->sendPointer(*o, PointerPhase::Up, {at, {}, id});
}

}  // namespace pagepop::engine
