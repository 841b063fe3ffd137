#pragma once
#include <gtest/gtest.h>

#include <string>

#include "app/animation/CanvasAnimation.hpp"
#include "engine/core/Engine.hpp"
#include "engine/math/Quat.hpp"
#include "engine/render/Screen.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiGroup.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::app::test {

// An engine, a 1080 x 1920 screen and helpers to build UI elements and drive frames.
// Operations called between frames take their first step with the delta time of the
// frame before, so tests run a frame of the delta they want first (warmUp).
class AnimationTest : public ::testing::Test {
protected:
    AnimationTest() { Screen::setSize(1080, 1920); }
    ~AnimationTest() override { Screen::setSize(1280, 720); }

    // An inactive element with a RectTransform at `position` of `size`; add components,
    // then activate() it, so that they are created in the order they were added.
    SceneObject& element(const std::string& name, Vec2 position = {}, Vec2 size = {200.0f, 100.0f}) {
        SceneObject& o = engine.createObject(name);
        o.setActive(false);
        RectTransform& rect = RectTransform::of(o);
        rect.setAnchoredPosition(position);
        rect.setSizeDelta(size);
        return o;
    }
    static void activate(SceneObject& o) { o.setActive(true); }

    void warmUp(float dt) { engine.runFrame(dt); }
    void frames(int n, float dt) {
        for (int i = 0; i < n; ++i) engine.runFrame(dt);
    }
    // Runs frames until `done()` holds (at most `limit`); the number run.
    template <class Done>
    int framesUntil(Done done, float dt, int limit = 10000) {
        int n = 0;
        while (!done() && n < limit) {
            engine.runFrame(dt);
            ++n;
        }
        return n;
    }

    static Vec2 position(const SceneObject& o) { return o.getComponent<RectTransform>()->anchoredPosition(); }
    static void setPosition(SceneObject& o, Vec2 p) { o.getComponent<RectTransform>()->setAnchoredPosition(p); }
    static float alpha(const SceneObject& o) { return o.getComponent<UiGroup>()->alpha(); }
    static Vec3 scale(const SceneObject& o) { return o.transform().localScale(); }
    // Degrees between the element's local rotation and the Euler angles `e`.
    static float degreesFrom(const SceneObject& o, Vec3 e) { return Quat::angle(o.transform().localRotation(), Quat::fromEuler(e)); }

    Engine engine;
};

}  // namespace pagepop::app::test

#define EXPECT_VEC2_NEAR(actual, ex, ey, tol)    \
    do {                                          \
        const ::pagepop::Vec2 v_ = (actual);      \
        EXPECT_NEAR(v_.x, (ex), (tol)) << "x";    \
        EXPECT_NEAR(v_.y, (ey), (tol)) << "y";    \
    } while (0)
