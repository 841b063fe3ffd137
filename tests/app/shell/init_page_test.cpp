#include <gtest/gtest.h>

#include "app/shell/InitPage.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/Time.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

// The start page "Start" hands over to "Next"; each load of either counts.
struct StartPage {
    StartPage() {
        engine.registerScene("Start", [this](Scene& scene) {
            ++startLoads;
            scene.createObject("StartPage").addComponent<InitPage>().nextScene = "Next";
        });
        engine.registerScene("Next", [this](Scene&) { ++nextLoads; });
        engine.loadScene("Start");
    }
    // Runs frames of `dt` until "Next" is loaded (at most `limit`); returns the scaled time
    // from the start of the start page's first frame to the end of the frame that loaded
    // the next scene, or -1.
    double secondsUntilNext(float dt, int limit = 100000) {
        double total = 0;
        for (int i = 0; i < limit; ++i) {
            engine.runFrame(dt);
            total += Time::deltaTime();
            if (engine.activeSceneName() == "Next") return total;
        }
        return -1;
    }
    Engine engine;
    int startLoads = 0;
    int nextLoads = 0;
};

TEST(InitPage, HandsOverAfterTwoAndAHalfSecondsWhateverTheFrameRate) {
    for (const float dt : {1 / 120.0f, 1 / 60.0f, 1 / 30.0f, 0.1f, 0.3f, 0.7f, 2.0f}) {
        SCOPED_TRACE(dt);
        StartPage s;
        const double seconds = s.secondsUntilNext(dt);
        // The wait begins in the first frame and ends in the first frame by whose end
        // 2.5 s more have passed: never earlier, at most one frame later.
        EXPECT_GE(seconds, 2.5 + dt - 1e-4);
        EXPECT_LT(seconds, 2.5 + 2 * dt - 1e-4);
        EXPECT_EQ(s.nextLoads, 1);
    }
}

TEST(InitPage, StaysWhileTimeStandsStill) {
    StartPage s;
    Time::setTimeScale(0.0f);
    EXPECT_EQ(s.secondsUntilNext(0.1f, 600), -1) << "a minute of frames";
    EXPECT_EQ(s.engine.activeSceneName(), "Start");
    Time::setTimeScale(1.0f);
    EXPECT_GT(s.secondsUntilNext(0.1f), 2.5);
}

TEST(InitPage, EveryLoadOfTheStartPageHandsOverAgain) {
    StartPage s;
    ASSERT_GT(s.secondsUntilNext(0.25f), 0);
    s.engine.loadScene("Start");
    EXPECT_GT(s.secondsUntilNext(0.25f), 2.5);
    EXPECT_EQ(s.startLoads, 2);
    EXPECT_EQ(s.nextLoads, 2);
}

}  // namespace
}  // namespace pagepop::app
