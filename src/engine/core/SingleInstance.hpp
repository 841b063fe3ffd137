#pragma once
#include <string>

#include "engine/core/Engine.hpp"
#include "engine/core/Handle.hpp"

namespace pagepop::engine {

// The one instance of a component that must exist once per run: remembered once found,
// searched for in the loaded scenes on first use, else made on a new object that is kept
// across scene loads. A second instance learns from claim() that it should go.
template <class T>
class SingleInstance {
public:
    static T& get(std::string objectName) {
        if (T* t = instance_.get()) return *t;
        T& t = Engine::current().findOrCreate<T>(std::move(objectName));
        if (!instance_.get()) instance_ = &t;
        return *instance_.get();
    }
    [[nodiscard]] static T* existing() { return instance_.get(); }

    // For T::onCreate: true when `self` is (now) the instance, which is then kept across
    // loads; false when another live instance exists and `self` should destroy its object.
    static bool claim(T& self) {
        T* current = instance_.get();
        if (current && current != &self) return false;
        instance_ = &self;
        self.object().keepAcrossLoads();
        return true;
    }
    static void forget() { instance_.reset(); }

private:
    static inline Handle<T> instance_;
};

}  // namespace pagepop::engine
