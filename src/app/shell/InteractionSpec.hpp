#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/interaction/ArahPutar.hpp"
#include "app/interaction/Rotate.hpp"
#include "engine/core/JsonFields.hpp"

namespace pagepop::engine {
class Scene;
class SceneObject;
}  // namespace pagepop::engine

namespace pagepop::app {

// How the models of a colouring scene react to the user, from the scene file's
// "interaction" object:
//   "autoRotate": {"speed": 0.3, "axis": "HORIZONTAL", "reversed": false,
//                  "stopWhenTouched": true, "tapToDoubleSpeed": false}   (AutoRotateObject)
//   "drag": {"pivot": "ROTATE_Y"}                                        (Rotate)
//   "pinchZoom": true                                                    (PinchZoom)
// Every key is optional; a missing one means that control is not made.
struct InteractionSpec {
    struct AutoRotate {
        float speed = 0.3f;
        ArahPutar axis = ArahPutar::HORIZONTAL;
        bool reversed = false;
        bool stopWhenTouched = false;
        bool tapToDoubleSpeed = false;
    };
    std::optional<AutoRotate> autoRotate;
    std::optional<RotatePivot> drag;
    bool pinchZoom = false;

    [[nodiscard]] bool empty() const { return !autoRotate && !drag && !pinchZoom; }

    // Throws std::runtime_error naming the field.
    [[nodiscard]] static InteractionSpec fromJson(const engine::JsonFields& r, const nlohmann::json& value, const std::string& field);

    // On a model's root: the turning and dragging components and a box collider around the
    // model's meshes (so touches on it arrive). Nothing when neither is asked for.
    void applyToModel(engine::SceneObject& modelRoot) const;
    // The scene-wide part: the pinch zoom's object.
    void applyToScene(engine::Scene& scene) const;
};

}  // namespace pagepop::app
