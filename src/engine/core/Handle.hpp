#pragma once
#include <type_traits>

#include "engine/core/HandleRegistry.hpp"

namespace pagepop::engine {

class SceneObject;
class Component;

// A reference to a scene object or component that reads as gone once the target is
// destroyed. get() returns the target or nullptr; never keep the raw pointer past the call.
// Handles are main-thread only.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(T* target) : id_(target ? idOf(*target) : HandleId{}) {}  // NOLINT: implicit by design
    Handle(T& target) : id_(idOf(target)) {}                           // NOLINT

    // A handle to a base class of T.
    template <class U>
        requires std::is_base_of_v<T, U>
    Handle(const Handle<U>& other) : id_(other.id()) {}  // NOLINT

    // A handle from a raw id; it must have been taken from a T.
    [[nodiscard]] static Handle fromId(HandleId id) {
        Handle h;
        h.id_ = id;
        return h;
    }

    [[nodiscard]] T* get() const {
        void* p = HandleRegistry::resolve(id_);
        if (!p) return nullptr;
        if constexpr (std::is_base_of_v<Component, T>)
            return static_cast<T*>(static_cast<Component*>(p));
        else
            return static_cast<T*>(p);
    }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    [[nodiscard]] HandleId id() const { return id_; }
    void reset() { id_ = {}; }

    template <class U>
    bool operator==(const Handle<U>& o) const { return id_ == o.id(); }
    bool operator==(const T* p) const { return get() == p; }

private:
    static HandleId idOf(const T& t) { return t.handleId(); }
    HandleId id_;
};

using ObjectHandle = Handle<SceneObject>;
template <class T>
using ComponentHandle = Handle<T>;

}  // namespace pagepop::engine
