/*
 * Checks the glTF writer from both sides: what it writes must survive an independent reader, and
 * inconsistent models must be refused. The tests start from a small triangle strip under a
 * translated group, with one textured material. The round trip goes through a temporary file and
 * compares the geometry, names and material links with the model in memory. The other tests change
 * one thing in a fresh strip and look at the JSON or at the exception thrown.
 */
#include <atomic>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

#include "GltfReadback.hpp"
#include "content/pagegen/GltfWriter.hpp"

namespace fs = std::filesystem;
using pagepop::platform::GltfWriter;
using pagepop::platform::PageModel;
using pagepop::testing::GltfReadback;

namespace {

// A strip of `triangles` triangles in the x-y plane, facing +z.
PageModel strip(int triangles) {
    PageModel m;
    m.rootName = "Root";
    m.materials.push_back({"Page", {1, 1, 1, 1}, "page.png"});
    // The offsets are exact in binary floating point, so the round trip can compare placed
    // positions with plain equality.
    m.groups.push_back({"Group", "", {0.5F, 0, -0.25F}});
    PageModel::Part part;
    part.name = "Strip";
    part.parent = "Group";
    // A strip of n triangles needs n + 2 vertices. They zigzag between y = 0 and y = 1, two to
    // each x: vertex 2 is (1, 0) and vertex 3 is (1, 1).
    for (int i = 0; i < triangles + 2; ++i) {
        const float x = static_cast<float>(i / 2), y = static_cast<float>(i % 2);
        part.positions.emplace_back(x, y, 0.0F);
        part.normals.emplace_back(0.0F, 0.0F, 1.0F);
        part.uvs.emplace_back(x / 10, 1 - y);
    }
    for (int t = 0; t < triangles; ++t) {
        const auto a = static_cast<std::uint16_t>(t);
        // Neighbouring triangles in a strip run opposite ways, so every other one swaps its last
        // two indices. Triangle 0 becomes 0, 2, 1 and triangle 1 becomes 1, 2, 3, both
        // counter-clockwise seen from +z, in agreement with the normals.
        if (t % 2 == 0) {
            part.indices.insert(part.indices.end(), {a, static_cast<std::uint16_t>(a + 2), static_cast<std::uint16_t>(a + 1)});
        } else {
            part.indices.insert(part.indices.end(), {a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 2)});
        }
    }
    m.parts.push_back(part);
    return m;
}

fs::path tempFile(const char* name) {
    // The process id keeps test processes running in parallel apart, and the counter keeps calls
    // within one process apart.
    static std::atomic<int> counter{0};
    return fs::temp_directory_path() / ("pagepop-gltf-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + name);
}

}  // namespace

TEST(GltfWriter, WhatItWritesALoaderReadsBack) {
    // 1, 2 and 3 triangles leave the buffer's length at each remainder modulo 3, so every
    // base64 ending is read back.
    for (int triangles : {1, 2, 3}) {
        SCOPED_TRACE(triangles);
        const auto model = strip(triangles);
        const auto file = tempFile(".gltf");
        GltfWriter::write(model, file);
        const auto read = GltfReadback::read(file);
        // The readback holds its data in memory, so the file can go before the checks; a failed
        // ASSERT then leaves nothing behind.
        fs::remove(file);

        const auto& part = model.parts[0];
        const auto& prim = read.primitive("Strip");
        ASSERT_EQ(prim.positions.size(), part.positions.size());
        for (std::size_t i = 0; i < part.positions.size(); ++i) {
            EXPECT_EQ(prim.local[i], cv::Vec3d(part.positions[i][0], part.positions[i][1], part.positions[i][2]));
            // Placed by the group's translation.
            EXPECT_EQ(prim.positions[i], prim.local[i] + cv::Vec3d(0.5, 0, -0.25));
            EXPECT_EQ(prim.uvs[i], cv::Vec2d(part.uvs[i][0], part.uvs[i][1]));
            EXPECT_EQ(prim.normals[i], cv::Vec3d(0, 0, 1));
        }
        EXPECT_EQ(prim.indices, std::vector<std::uint32_t>(part.indices.begin(), part.indices.end()));
        EXPECT_EQ(prim.material, 0);
        EXPECT_EQ(read.doc["images"][0]["uri"], "page.png");
        EXPECT_EQ(read.doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
        // Pins the node order too: the root, then the group, then the part.
        EXPECT_EQ(read.nodeNames, (std::vector<std::string>{"Root", "Group", "Strip"}));
    }
}

TEST(GltfWriter, AMaterialWithoutTextureHasNone) {
    auto model = strip(1);
    // An empty URI means no texture. The top-level keys must then be absent altogether, since glTF
    // doesn't allow empty arrays there.
    model.materials[0].textureUri.clear();
    const auto doc = GltfWriter::toJson(model);
    EXPECT_FALSE(doc.contains("images"));
    EXPECT_FALSE(doc.contains("textures"));
    EXPECT_FALSE(doc["materials"][0]["pbrMetallicRoughness"].contains("baseColorTexture"));
}

TEST(GltfWriter, RefusesInconsistentParts) {
    // Each entry breaks one rule of a strip with 4 vertices, 6 indices, one material and one
    // group. Index 99 lies past vertex 3, for instance, and dropping one index leaves 5, which is
    // no multiple of 3.
    const std::vector<std::pair<const char*, std::function<void(PageModel&)>>> cases{
        {"an index past the vertices", [](PageModel& m) { m.parts[0].indices[1] = 99; }},
        {"a missing normal", [](PageModel& m) { m.parts[0].normals.pop_back(); }},
        {"a missing uv", [](PageModel& m) { m.parts[0].uvs.pop_back(); }},
        {"half a triangle", [](PageModel& m) { m.parts[0].indices.pop_back(); }},
        {"no vertices", [](PageModel& m) { m.parts[0] = PageModel::Part{"Empty", "", 0, {}, {}, {}, {}}; }},
        {"an unknown material", [](PageModel& m) { m.parts[0].material = 3; }},
        {"an unknown group", [](PageModel& m) { m.parts[0].parent = "Nowhere"; }},
        {"a group before its parent", [](PageModel& m) { m.groups.insert(m.groups.begin(), {"Child", "Group", {}}); }},
    };
    for (const auto& [what, spoil] : cases) {
        // A fresh model for each case, so that one case's damage can't cause the next one's
        // exception.
        auto model = strip(2);
        spoil(model);
        EXPECT_THROW((void)GltfWriter::toJson(model), std::invalid_argument) << what;
    }
}
