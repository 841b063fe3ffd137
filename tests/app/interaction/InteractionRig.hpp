#pragma once
#include "support/UiTestKit.hpp"
#include "engine/input/InputSystem.hpp"
#include "engine/input/ScriptedInput.hpp"
#include "engine/render/BoxCollider.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/Picking.hpp"
#include "engine/ui/UiRaycast.hpp"

namespace pagepop::test {

// An 800 x 600 screen, scripted input, the main camera at the origin looking along +z and
// a model 5 m ahead with a 2 m box collider: it covers about 270 x 270 pixels around the
// centre (400, 300); (700, 300) is beside it.
struct InteractionRig : UiTestKit {
    InteractionRig() {
        input.install(engine);
        input.setUiPicker([this](engine::Vec2 p) { return engine::UiRaycast::targetAt(engine, p); });
        input.setSource(&script);
        input.setWorldPicker([this](engine::Vec2 p) { return engine::pickCollider(engine, p); });
        engine.createObject("camera").addComponent<engine::Camera>();
        model.transform().setLocalPosition({0, 0, 5});
        model.addComponent<engine::BoxCollider>(engine::Bounds{engine::Vec3::zero(), {2, 2, 2}});
    }
    void frame(float dt = 1.0f / 60.0f) { engine.runFrame(dt); }
    void frames(int n, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < n; ++i) frame(dt);
    }

    static constexpr engine::Vec2 kOnModel{400, 300};
    static constexpr engine::Vec2 kBesideModel{700, 300};

    engine::ScriptedInput script;
    engine::InputSystem input;
    engine::SceneObject& model = engine.createObject("model");
};

}  // namespace pagepop::test
