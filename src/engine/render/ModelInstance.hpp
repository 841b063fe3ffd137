#pragma once
#include <string>

#include "engine/render/GltfModel.hpp"

namespace pagepop::engine {

class Engine;
class SceneObject;

struct ModelInstanceOptions {
    // Adds a MeshCollider next to every MeshRenderer, so the model can be picked and dragged.
    bool addColliders = false;
};

// Builds a loaded model as scene objects: a root named `name` holding one object per node
// (node name, local pose, the node tree as children in file order). A node with a mesh of
// one primitive gets a MeshFilter and a MeshRenderer; with several primitives, one child
// object per primitive, named "<node name>#<index>", gets them. Every
// renderer gets a material of its own: the primitive's base-colour texture (shared with the
// model, not copied) and its base-colour factor as the colour. Meshes are copied out of the
// model, so the model may be dropped afterwards.
SceneObject& instantiateModel(const GltfModel& model, Engine& engine, std::string name,
                              const ModelInstanceOptions& options = {});
// The same, with the root made a child of `parent` (local pose identity).
SceneObject& instantiateModel(const GltfModel& model, SceneObject& parent, std::string name,
                              const ModelInstanceOptions& options = {});

}  // namespace pagepop::engine
