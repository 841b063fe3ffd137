/*
 * Waits out the show time in a coroutine started from onStart, then has the engine load the next
 * scene.
 */
#include "app/shell/InitPage.hpp"

#include "engine/core/Engine.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

void InitPage::onStart() { startRoutine(showThenLoad()); }

Routine InitPage::showThenLoad() {
    co_await waitSeconds(kShowSeconds);
    engine().loadScene(nextScene);
}

}  // namespace pagepop::app
