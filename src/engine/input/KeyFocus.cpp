/*
 * Keeps one program-wide focus as a pair: an owner handle and a raw pointer that current() returns
 * only while the handle resolves.
 */
#include "engine/input/KeyFocus.hpp"

#include "engine/core/Component.hpp"

namespace pagepop::engine {

KeyFocus* KeyFocus::current() { return owner_.get() ? focus_ : nullptr; }

void KeyFocus::set(Component& owner, KeyFocus& focus) {
    owner_ = &owner;
    focus_ = &focus;
}

void KeyFocus::release(const KeyFocus& focus) {
    if (focus_ != &focus) return;
    owner_.reset();
    focus_ = nullptr;
}

}  // namespace pagepop::engine
