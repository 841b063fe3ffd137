#pragma once
#include <memory>
#include <utility>

#include "engine/render/Collider.hpp"
#include "engine/render/Mesh.hpp"

namespace pagepop::engine {

// The triangles of a mesh in the object's local space, hit from either side. Without a
// mesh of its own it uses the mesh of the object's MeshFilter at the time of the ray.
class MeshCollider : public Collider {
public:
    MeshCollider() = default;
    explicit MeshCollider(std::shared_ptr<const Mesh> mesh) : mesh_(std::move(mesh)) {}

    // Its own mesh; null means "the MeshFilter's".
    [[nodiscard]] const std::shared_ptr<const Mesh>& mesh() const { return mesh_; }
    void setMesh(std::shared_ptr<const Mesh> mesh) { mesh_ = std::move(mesh); }

protected:
    [[nodiscard]] std::optional<LocalHit> raycastLocal(const Ray& localRay, float maxT) const override;

private:
    std::shared_ptr<const Mesh> mesh_;
};

}  // namespace pagepop::engine
