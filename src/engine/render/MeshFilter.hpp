#pragma once
#include <memory>
#include <utility>

#include "engine/core/Component.hpp"
#include "engine/math/Bounds.hpp"
#include "engine/render/Mesh.hpp"

namespace pagepop::engine {

// The mesh component: holds the mesh that the object's MeshRenderer draws and its
// MeshCollider hits. Meshes are immutable once shared; several objects may hold the same
// one (the marker plane takes the page's mesh). To change a mesh, set a new one.
class MeshFilter : public Component {
public:
    MeshFilter() = default;
    explicit MeshFilter(std::shared_ptr<const Mesh> mesh) : mesh_(std::move(mesh)) {}

    // Null when none was set.
    [[nodiscard]] const std::shared_ptr<const Mesh>& mesh() const { return mesh_; }
    void setMesh(std::shared_ptr<const Mesh> mesh) { mesh_ = std::move(mesh); }

    // The mesh's bounds in local space; a zero box when there is no mesh.
    [[nodiscard]] Bounds bounds() const { return mesh_ ? mesh_->bounds : Bounds{}; }

private:
    std::shared_ptr<const Mesh> mesh_;
};

}  // namespace pagepop::engine
