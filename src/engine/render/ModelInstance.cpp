/*
 * Copies a loaded model into the scene by walking its node tree depth first. The two
 * instantiateModel overloads differ only in where the root object is created; buildRoots then runs
 * buildNode from each model root. buildNode creates one object, gives it its drawables through
 * addDrawable and recurses into the children. One visited list serves the whole walk, so a node is
 * built at most once per call.
 */
#include "engine/render/ModelInstance.hpp"

#include <memory>
#include <vector>

#include "engine/core/Engine.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/render/MeshCollider.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/render/MeshRenderer.hpp"

namespace pagepop::engine {
namespace {

void addDrawable(SceneObject& object, const GltfModel::Primitive& primitive, const ModelInstanceOptions& options) {
    // The filter and the optional collider are given this one copy of the mesh, so neither points
    // into the model.
    auto mesh = std::make_shared<const Mesh>(primitive.mesh);
    object.addComponent<MeshFilter>(mesh);
    auto material = std::make_shared<Material>(primitive.baseColorTexture, primitive.baseColorFactor, mesh->name);
    object.addComponent<MeshRenderer>(std::move(material));
    if (options.addColliders) object.addComponent<MeshCollider>(mesh);
}

void buildNode(const GltfModel& model, int index, SceneObject& parent, const ModelInstanceOptions& options,
               std::vector<bool>& visited) {
    // The range tests must come first, since visited can only be indexed by a valid node number.
    // The visited test also ends the recursion when the node graph contains a cycle.
    if (index < 0 || static_cast<std::size_t>(index) >= model.nodes.size() || visited[static_cast<std::size_t>(index)]) {
        Log::warning("model node " + std::to_string(index) + " is missing or used twice; skipped");
        return;
    }
    visited[static_cast<std::size_t>(index)] = true;
    const GltfModel::Node& node = model.nodes[static_cast<std::size_t>(index)];
    SceneObject& object = parent.createChild(node.name);
    object.transform().setLocalPosition(node.position);
    object.transform().setLocalRotation(node.rotation);
    object.transform().setLocalScale(node.scale);

    // A node without a valid mesh index still keeps its object, whose pose its children need.
    if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < model.meshes.size()) {
        const auto& primitives = model.meshes[static_cast<std::size_t>(node.mesh)].primitives;
        if (primitives.size() == 1) {
            addDrawable(object, primitives.front(), options);
        } else {
            for (std::size_t i = 0; i < primitives.size(); ++i)
                addDrawable(object.createChild(node.name + "#" + std::to_string(i)), primitives[i], options);
        }
    }
    for (int child : node.children) buildNode(model, child, object, options, visited);
}

void buildRoots(const GltfModel& model, SceneObject& root, const ModelInstanceOptions& options) {
    // Shared by all roots: a node reachable from two of them is built under the first only.
    std::vector<bool> visited(model.nodes.size(), false);
    for (int index : model.roots) buildNode(model, index, root, options, visited);
}

}  // namespace

SceneObject& instantiateModel(const GltfModel& model, Engine& engine, std::string name,
                              const ModelInstanceOptions& options) {
    SceneObject& root = engine.createObject(std::move(name));
    buildRoots(model, root, options);
    return root;
}

SceneObject& instantiateModel(const GltfModel& model, SceneObject& parent, std::string name,
                              const ModelInstanceOptions& options) {
    SceneObject& root = parent.createChild(std::move(name));
    buildRoots(model, root, options);
    return root;
}

}  // namespace pagepop::engine
