#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

namespace pagepop::testing {

// Reads a glTF 2.0 file the way a loader would, straight from the format's rules and
// independent of the code that wrote it: one triangle primitive per mesh node, vertices
// placed in the scene by their nodes' transforms.
struct GltfReadback {
    struct Primitive {
        std::string node;
        int material = -1;
        std::vector<cv::Vec3d> positions;  // scene space
        std::vector<cv::Vec3d> local;      // as stored, in the node's space
        std::vector<cv::Vec3d> normals;    // scene space
        std::vector<cv::Vec2d> uvs;
        std::vector<std::uint32_t> indices;
    };

    nlohmann::json doc;
    std::vector<Primitive> primitives;
    std::vector<std::string> nodeNames;

    // Throws std::runtime_error on anything a loader would refuse.
    [[nodiscard]] static GltfReadback read(const std::filesystem::path& file);
    [[nodiscard]] const Primitive& primitive(const std::string& node) const;  // throws when absent
};

}  // namespace pagepop::testing
