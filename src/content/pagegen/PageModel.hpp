#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace pagepop::platform {

// A page's model before it is written as glTF: glTF's space (right-handed, metres, y up,
// +z toward the viewer, which is the page's bottom edge) and glTF's UVs (origin at the
// print master's top-left, v down).
struct PageModel {
    struct Material {
        std::string name;
        cv::Vec4f baseColour{1, 1, 1, 1};
        std::string textureUri;  // the base colour texture's image, relative to the model file; empty: none
    };
    // A node that only groups and places its children.
    struct Group {
        std::string name;
        std::string parent;  // empty: a child of the root
        cv::Vec3f translation{0, 0, 0};
    };
    // A node with one triangle mesh, vertices in the node's own space.
    struct Part {
        std::string name;
        std::string parent;  // a group's name; empty: a child of the root
        int material = 0;
        std::vector<cv::Vec3f> positions;
        std::vector<cv::Vec3f> normals;
        std::vector<cv::Vec2f> uvs;
        std::vector<std::uint16_t> indices;  // triangles, counter-clockwise seen from outside
    };

    std::string rootName;
    std::vector<Material> materials;
    std::vector<Group> groups;  // a group is listed after its parent
    std::vector<Part> parts;

    // Where a node of this model (group or part) sits in the model's space.
    [[nodiscard]] cv::Vec3f offsetOf(const std::string& parent) const;
};

}  // namespace pagepop::platform
