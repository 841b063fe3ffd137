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
    AnimationTest() { engine::Screen::setSize(1080, 1920); }
    ~AnimationTest() override { engine::Screen::setSize(1280, 720); }

    // An inactive element with a RectTransform at `position` of `size`; add components,
    // then activate() it, so that they are created in the order they were added.
    engine::SceneObject& element(const std::string& name, engine::Vec2 position = {}, engine::Vec2 size = {200.0f, 100.0f}) {
        engine::SceneObject& o = engine.createObject(name);
        o.setActive(false);
        engine::RectTransform& rect = engine::RectTransform::of(o);
        rect.setAnchoredPosition(position);
        rect.setSizeDelta(size);
        return o;
    }
    static void activate(engine::SceneObject& o) { o.setActive(true); }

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

    static engine::Vec2 position(const engine::SceneObject& o) { return o.getComponent<engine::RectTransform>()->anchoredPosition(); }
    static void setPosition(engine::SceneObject& o, engine::Vec2 p) { o.getComponent<engine::RectTransform>()->setAnchoredPosition(p); }
    static float alpha(const engine::SceneObject& o) { return o.getComponent<engine::UiGroup>()->alpha(); }
    static engine::Vec3 scale(const engine::SceneObject& o) { return o.transform().localScale(); }
    // Degrees between the element's local rotation and the Euler angles `e`.
    static float degreesFrom(const engine::SceneObject& o, engine::Vec3 e) { return engine::Quat::angle(o.transform().localRotation(), engine::Quat::fromEuler(e)); }

    engine::Engine engine;
};

}  // namespace pagepop::app::test

#define EXPECT_VEC2_NEAR(actual, ex, ey, tol)    \
    do {                                          \
        const ::pagepop::engine::Vec2 v_ = (actual);      \
        EXPECT_NEAR(v_.x, (ex), (tol)) << "x";    \
        EXPECT_NEAR(v_.y, (ey), (tol)) << "y";    \
    } while (0)
