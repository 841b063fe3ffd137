#pragma once
#include <memory>
#include <optional>
#include <utility>

#include "engine/core/Component.hpp"
#include "engine/math/Mat4.hpp"
#include "engine/math/Ray.hpp"
#include "engine/math/Vec2.hpp"
#include "engine/math/Vec3.hpp"
#include "engine/render/Color.hpp"
#include "engine/render/Projection.hpp"
#include "engine/render/Texture.hpp"

namespace pagepop::engine {

class Engine;

// A perspective camera looking along its object's forward axis (+z), with y up. It projects
// onto the whole screen (Screen::width() x Screen::height()). The projection comes from a
// vertical field of view, or from pinhole intrinsics when those are set, so that 3D content
// lines up with a real camera's picture. The main camera also carries the background
// picture (the AR video) that the renderer draws behind everything.
class Camera : public Component {
public:
    // The first enabled camera on an active object of the current engine's loaded scenes
    // (active scene first, hierarchy order), or null.
    [[nodiscard]] static Camera* main();
    [[nodiscard]] static Camera* main(Engine& engine);

    // Vertical field of view in degrees, in (0, 180); 60 unless set. Throws
    // std::invalid_argument outside that range.
    [[nodiscard]] float fieldOfView() const { return fieldOfView_; }
    void setFieldOfView(float degrees);
    // Clip planes; throws std::invalid_argument unless 0 < near < far. 0.01 and 1000 unless set.
    [[nodiscard]] float nearClip() const { return near_; }
    [[nodiscard]] float farClip() const { return far_; }
    void setClipPlanes(float near, float far);

    // Pinhole intrinsics of the picture (see Projection::Intrinsics); they replace the
    // field of view while set. Throws std::invalid_argument for non-positive focal lengths
    // or picture size.
    [[nodiscard]] const std::optional<Projection::Intrinsics>& intrinsics() const { return intrinsics_; }
    void setIntrinsics(const Projection::Intrinsics& k);
    void clearIntrinsics() { intrinsics_.reset(); }

    // Mirrors the projection left-right and/or up-down on the screen.
    [[nodiscard]] bool mirrorHorizontal() const { return mirrorH_; }
    [[nodiscard]] bool mirrorVertical() const { return mirrorV_; }
    void setProjectionMirror(bool horizontal, bool vertical);

    // A turn of the whole shown view (background and projection together) about the screen's
    // centre, on top of the mirrors; the identity unless set. Eases a change of mirrors.
    [[nodiscard]] const Projection::ViewTurn& viewTurn() const { return turn_; }
    void setViewTurn(const Projection::ViewTurn& turn) { turn_ = turn; }

    // Fills the screen before the background picture; black unless set.
    [[nodiscard]] Color clearColor() const { return clearColor_; }
    void setClearColor(Color c) { clearColor_ = c; }

    // The picture drawn over the whole screen behind all 3D content (none: just the clear
    // colour), mirrored as asked. The camera shares the texture with whoever sets it; the
    // renderer uploads it again whenever its version changes (Texture::apply()).
    [[nodiscard]] const std::shared_ptr<Texture>& background() const { return background_; }
    void setBackground(std::shared_ptr<Texture> picture) { background_ = std::move(picture); }
    [[nodiscard]] bool backgroundMirrorHorizontal() const { return bgMirrorH_; }
    [[nodiscard]] bool backgroundMirrorVertical() const { return bgMirrorV_; }
    void setBackgroundMirror(bool horizontal, bool vertical);
    // Mirrors the background picture and the projection together, so 3D content stays
    // where the mirrored picture shows it.
    void setMirror(bool horizontal, bool vertical);

    // Projection for the current screen size, or for `screenSize` in pixels.
    [[nodiscard]] Mat4 projectionMatrix() const;
    [[nodiscard]] Mat4 projectionMatrix(Vec2 screenSize) const;
    // World to camera space (x right, y up, z forward), from the object's world pose.
    [[nodiscard]] Mat4 viewMatrix() const;

    // (x, y) in pixels from the screen's bottom-left corner, y up; z the distance in front
    // of the camera along its forward axis (negative behind it).
    [[nodiscard]] Vec3 worldToScreenPoint(Vec3 world) const;
    // The ray from the camera through a screen point (pixels from the bottom-left),
    // starting on the near plane, unit direction.
    [[nodiscard]] Ray screenPointToRay(Vec2 screenPoint) const;

private:
    float fieldOfView_ = 60.0f;
    float near_ = 0.01f;
    float far_ = 1000.0f;
    std::optional<Projection::Intrinsics> intrinsics_;
    bool mirrorH_ = false;
    bool mirrorV_ = false;
    Color clearColor_ = Color::black();
    std::shared_ptr<Texture> background_;
    bool bgMirrorH_ = false;
    bool bgMirrorV_ = false;
    Projection::ViewTurn turn_;
};

}  // namespace pagepop::engine
