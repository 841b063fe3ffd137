/*
 * Answers time queries from the current engine's frame clock, which is looked up afresh on each
 * call, so nothing is cached here. Without an engine the reads return fixed values: 0 for times
 * and counts, 0.02 for the fixed step and 1 for the time scale. The setters write to that same
 * clock after a main-thread check and a range check.
 */
#include "engine/core/Time.hpp"

#include <cmath>
#include <string>

#include "engine/core/Engine.hpp"
#include "engine/core/Log.hpp"

namespace pagepop::engine {

namespace {
const FrameClock* clock() {
    const Engine* e = Engine::currentOrNull();
    return e ? &e->clock() : nullptr;
}
}  // namespace

float Time::deltaTime() {
    const FrameClock* c = clock();
    if (!c) return 0.0f;
    return c->inFixedStep ? c->fixedDeltaTime : c->deltaTime;
}
float Time::unscaledDeltaTime() { return clock() ? clock()->unscaledDeltaTime : 0.0f; }
float Time::fixedDeltaTime() { return clock() ? clock()->fixedDeltaTime : 0.02f; }
float Time::timeScale() { return clock() ? clock()->timeScale : 1.0f; }
// Narrowed from the double, so fine steps get lost as the run grows long; timeAsDouble() keeps
// them.
float Time::time() { return static_cast<float>(timeAsDouble()); }
double Time::timeAsDouble() { return clock() ? clock()->time : 0.0; }
float Time::unscaledTime() { return clock() ? static_cast<float>(clock()->unscaledTime) : 0.0f; }
std::int64_t Time::frameCount() { return clock() ? clock()->frameCount : 0; }
bool Time::inFixedStep() { return clock() && clock()->inFixedStep; }

void Time::setTimeScale(float scale) {
    Engine* e = Engine::currentOrNull();
    if (!e || !e->checkMainThread("Time::setTimeScale")) return;
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too. Infinity passes the comparison and needs its own test.
    if (!(scale >= 0.0f) || std::isinf(scale)) {
        Log::error("Time::setTimeScale refused " + std::to_string(scale) + ": the time scale must be 0 or more");
        return;
    }
    e->clock().timeScale = scale;
}

void Time::setFixedDeltaTime(float seconds) {
    Engine* e = Engine::currentOrNull();
    if (!e || !e->checkMainThread("Time::setFixedDeltaTime")) return;
    // Unlike the time scale, 0 is refused here as well.
    if (!(seconds > 0.0f) || std::isinf(seconds)) {
        Log::error("Time::setFixedDeltaTime refused " + std::to_string(seconds) + ": it must be more than 0");
        return;
    }
    e->clock().fixedDeltaTime = seconds;
}

}  // namespace pagepop::engine
