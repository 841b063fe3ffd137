#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/math/Quat.hpp"
#include "engine/math/Vec3.hpp"
#include "engine/render/Color.hpp"
#include "engine/render/Mesh.hpp"
#include "engine/render/Texture.hpp"

namespace pagepop::engine {

// A loaded glTF model as plain data, already in engine conventions (left-handed, z forward,
// clockwise triangles, UV origin bottom-left). See docs/render-data.md.
struct GltfModel {
    struct Node {
        std::string name;
        // Local pose relative to the parent node.
        Vec3 position;
        Quat rotation;
        Vec3 scale = Vec3::one();
        // Index into meshes, or -1.
        int mesh = -1;
        // Indices into nodes, in file order.
        std::vector<int> children;
    };

    // One part of a mesh with its own material.
    struct Primitive {
        Mesh mesh;
        // Shared between primitives that use the same image; null when there is none.
        std::shared_ptr<Texture> baseColorTexture;
        Color baseColorFactor = Color::white();
    };

    struct MeshData {
        std::string name;
        std::vector<Primitive> primitives;
    };

    std::vector<Node> nodes;
    // Top-level nodes of the scene shown by default, in file order.
    std::vector<int> roots;
    std::vector<MeshData> meshes;
    // Things skipped while loading (lines or points, undecodable images), for the log.
    std::vector<std::string> warnings;
};

}  // namespace pagepop::engine
