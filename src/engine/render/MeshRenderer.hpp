#pragma once
#include <memory>

#include "engine/core/Component.hpp"
#include "engine/math/Bounds.hpp"
#include "engine/render/Material.hpp"

namespace pagepop::engine {

class MeshFilter;

// Draws the mesh of the object's MeshFilter with a material through the main camera, while
// the component is enabled and its object is active in the scene. Without a material it
// draws white.
class MeshRenderer : public Component {
public:
    MeshRenderer() = default;
    explicit MeshRenderer(std::shared_ptr<Material> material) : material_(std::move(material)) {}

    // The material as given, possibly shared with other renderers; reading or drawing
    // through it never copies. After material() it is this renderer's own copy.
    [[nodiscard]] const std::shared_ptr<Material>& sharedMaterial() const { return material_; }
    // Uses `material` as given (shared); the next material() call copies it.
    void setSharedMaterial(std::shared_ptr<Material> material);
    void setMaterial(std::shared_ptr<Material> material) { setSharedMaterial(std::move(material)); }

    // This renderer's own material, to write through: the first call after a material was
    // set copies it (a new white material when there was none), so other renderers that
    // were given the same material keep theirs unchanged.
    [[nodiscard]] Material& material();
    // True once material() made the current material this renderer's own.
    [[nodiscard]] bool ownsMaterial() const { return owned_; }

    // The object's MeshFilter, or null.
    [[nodiscard]] MeshFilter* meshFilter() const;
    // World-space box around the mesh's local bounds under the object's transform; a zero
    // box at the object's position when there is no mesh.
    [[nodiscard]] Bounds bounds() const;

private:
    std::shared_ptr<Material> material_;
    bool owned_ = false;
};

}  // namespace pagepop::engine
