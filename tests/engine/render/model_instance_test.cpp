/*
 * Checks that a loaded glTF model becomes a tree of scene objects with the right names,
 * transforms, meshes, materials and optional colliders. The first tests build a small model by
 * hand and pass it to instantiateModel, then walk the result by path. The last one writes a
 * complete glTF document in memory, loads it, instantiates it and compares rendered pixels, which
 * covers the path from file bytes to screen.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "engine/render/GltfLoader.hpp"
#include "engine/render/MeshCollider.hpp"
#include "engine/render/ModelInstance.hpp"
#include "support/HeadlessRender.hpp"

namespace {

using namespace pagepop::engine;

// The mesh is copied out of the shared quad, so naming it here affects this primitive alone. A
// null texture leaves only the colour factor.
GltfModel::Primitive primitive(std::shared_ptr<Texture> texture, Color factor, const char* name) {
    GltfModel::Primitive p;
    p.mesh = *pagepop::test::quadMesh();
    p.mesh.name = name;
    p.baseColorTexture = std::move(texture);
    p.baseColorFactor = factor;
    return p;
}

// Root (at z = 3) holds Page (one textured primitive) and Parts (two primitives sharing
// Page's texture, the second one untextured and green).
struct SampleModel {
    // Initialised before the constructor body runs, which hands this same pointer to two
    // primitives. Tests compare against it to prove that textures are shared.
    std::shared_ptr<Texture> texture = pagepop::test::solidTexture({10, 20, 30});
    GltfModel model;

    SampleModel() {
        model.nodes.resize(3);
        model.nodes[0].name = "Root";
        model.nodes[0].position = {0, 0, 3};
        // Children, meshes and roots are indices into the model's own arrays, so nodes 1 and 2
        // hang below node 0.
        model.nodes[0].children = {1, 2};
        model.nodes[1].name = "Page";
        model.nodes[1].position = {1, 0, 0};
        model.nodes[1].rotation = Quat::fromEuler(0, 90, 0);
        model.nodes[1].scale = {2, 2, 2};
        model.nodes[1].mesh = 0;
        model.nodes[2].name = "Parts";
        model.nodes[2].mesh = 1;
        model.roots = {0};
        model.meshes.resize(2);
        model.meshes[0].primitives.push_back(primitive(texture, Color::white(), "page"));
        model.meshes[1].primitives.push_back(primitive(texture, Color::red(), "part a"));
        model.meshes[1].primitives.push_back(primitive(nullptr, Color::green(), "part b"));
    }
};

TEST(ModelInstance, BuildsTheNodeTreeWithRenderersAndMaterialsOfTheirOwn) {
    SampleModel sample;
    Engine engine;
    // The returned object is an extra one carrying the given name. The model's own root sits below
    // it, which is why the paths start with Root.
    SceneObject& root = instantiateModel(sample.model, engine, "Model");
    EXPECT_EQ(root.name(), "Model");
    SceneObject* page = root.findChild("Root/Page");
    // A node whose mesh has several primitives gets one child for each, named after the node with
    // # and the index. A single primitive, as on Page, sits on the node itself.
    SceneObject* partA = root.findChild("Root/Parts/Parts#0");
    SceneObject* partB = root.findChild("Root/Parts/Parts#1");
    ASSERT_TRUE(page && partA && partB);
    // With its primitives moved to children, the node between them must not draw anything itself.
    EXPECT_EQ(root.findChild("Root/Parts")->getComponent<MeshRenderer>(), nullptr);

    EXPECT_EQ(page->transform().localPosition(), (Vec3{1, 0, 0}));
    EXPECT_EQ(page->transform().localRotation(), Quat::fromEuler(0, 90, 0));
    EXPECT_EQ(page->transform().localScale(), (Vec3{2, 2, 2}));
    // Root's offset (0, 0, 3) plus Page's local (1, 0, 0) gives (1, 0, 3).
    EXPECT_EQ(page->transform().position(), (Vec3{1, 0, 3}));

    auto* pageRenderer = page->getComponent<MeshRenderer>();
    auto* aRenderer = partA->getComponent<MeshRenderer>();
    auto* bRenderer = partB->getComponent<MeshRenderer>();
    ASSERT_TRUE(pageRenderer && aRenderer && bRenderer);
    EXPECT_EQ(pageRenderer->sharedMaterial()->mainTexture(), sample.texture) << "textures are shared, not copied";
    EXPECT_EQ(aRenderer->sharedMaterial()->mainTexture(), sample.texture);
    // The texture is common to both but the materials are not, so recolouring one part leaves the
    // other alone.
    EXPECT_NE(pageRenderer->sharedMaterial(), aRenderer->sharedMaterial());
    EXPECT_EQ(aRenderer->sharedMaterial()->color(), Color::red());
    EXPECT_EQ(bRenderer->sharedMaterial()->mainTexture(), nullptr);
    EXPECT_EQ(bRenderer->sharedMaterial()->color(), Color::green());

    const auto* filter = partB->getComponent<MeshFilter>();
    ASSERT_TRUE(filter && filter->mesh());
    EXPECT_EQ(filter->mesh()->name, "part b");
    EXPECT_EQ(filter->mesh()->positions, sample.model.meshes[1].primitives[1].mesh.positions);
    // Colliders are left out unless the options ask for them.
    EXPECT_EQ(page->getComponent<MeshCollider>(), nullptr);

    // Renderers of the whole model, as a colouring collects them.
    EXPECT_EQ(root.getComponentsInChildren<MeshRenderer>().size(), 3u);
}

TEST(ModelInstance, CollidersOnRequestAndUnderAParent) {
    SampleModel sample;
    Engine engine;
    SceneObject& target = engine.createObject("Target");
    target.transform().setPosition({0, 5, 0});
    ModelInstanceOptions options;
    options.addColliders = true;
    SceneObject& root = instantiateModel(sample.model, target, "Model", options);
    EXPECT_EQ(root.parent(), &target);
    EXPECT_EQ(root.getComponentsInChildren<MeshCollider>().size(), 3u);
    // Being placed under a parent carries its transform along: the target at y = 5 and Root at z =
    // 3 combine to (0, 5, 3).
    EXPECT_EQ(root.findChild("Root")->transform().position(), (Vec3{0, 5, 3}));
    // The ray starts at the target and runs along +z in world space. Parts adds no offset to Root,
    // so the quad lies 3 units ahead.
    const auto hit = root.findChild("Root/Parts/Parts#1")->getComponent<MeshCollider>()->raycast({{0, 5, 0}, {0, 0, 1}});
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 3.0f, 1e-5f);
}

TEST(ModelInstance, BrokenNodeReferencesAreSkipped) {
    SampleModel sample;
    // With three nodes, 7 is out of range and the second 1 repeats a child already placed. The two
    // good entries must survive in their order.
    sample.model.nodes[0].children = {1, 7, 1, 2};
    Engine engine;
    SceneObject& root = instantiateModel(sample.model, engine, "Model");
    SceneObject* r = root.findChild("Root");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->childCount(), 2u);
    EXPECT_EQ(r->child(0).name(), "Page");
    EXPECT_EQ(r->child(1).name(), "Parts");
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits. The single byte 0x4D gives
// n = 0x4D0000, digits 19 and 16, and so "TQ==". Empty input gives an empty string.
std::string base64(const std::vector<std::uint8_t>& in) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        // Bytes past the end count as zero here; the digits that would hold nothing but such bytes
        // are replaced by = below.
        const std::uint32_t n = (in[i] << 16) | ((i + 1 < in.size() ? in[i + 1] : 0) << 8) |
                                (i + 2 < in.size() ? in[i + 2] : 0);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < in.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? table[n & 63] : '=';
    }
    return out;
}

// A glTF file with one 2 x 2 quad facing its viewer (+z in glTF), textured with an image
// whose top-left quarter is red, top-right green, bottom-left blue, bottom-right yellow.
std::vector<std::uint8_t> quadGltf() {
    std::vector<std::uint8_t> buffer;
    // Appends the values as they lie in memory. glTF buffers are little-endian, so this relies on
    // a little-endian host.
    auto put = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        buffer.insert(buffer.end(), b, b + n);
    };
    const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const float uvs[] = {0, 1, 1, 1, 1, 0, 0, 0};  // glTF UV origin: the image's top-left
    const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3, 0};  // counter-clockwise, padded
    // The order fixes the byte offsets in the buffer views below: 4 x 3 floats take 48 bytes, 4 x
    // 2 floats take 32, so the indices start at 80.
    put(positions, sizeof positions);
    put(uvs, sizeof uvs);
    put(indices, sizeof indices);

    cv::Mat image(8, 8, CV_8UC3);
    image(cv::Rect(0, 0, 4, 4)).setTo(cv::Scalar(0, 0, 255));      // top-left red (BGR)
    image(cv::Rect(4, 0, 4, 4)).setTo(cv::Scalar(0, 255, 0));      // top-right green
    image(cv::Rect(0, 4, 4, 4)).setTo(cv::Scalar(255, 0, 0));      // bottom-left blue
    image(cv::Rect(4, 4, 4, 4)).setTo(cv::Scalar(0, 255, 255));    // bottom-right yellow
    std::vector<std::uint8_t> png;
    cv::imencode(".png", image, png);

    using nlohmann::json;
    // Picture and geometry are embedded as data URIs, so loading needs no other file. json::array
    // is spelled out where a list is meant, because nlohmann turns a braced list of string-keyed
    // pairs into an object. The index view is 12 bytes long, six 16-bit values, and leaves the
    // padding index out.
    json doc = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", json::array({{{"nodes", {0}}}})},
        {"nodes", json::array({{{"name", "Card"}, {"mesh", 0}}})},
        {"meshes", json::array({{{"primitives", json::array({{{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}},
                                                              {"indices", 2},
                                                              {"material", 0}}})}}})},
        {"materials", json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}})},
        {"textures", json::array({{{"source", 0}}})},
        {"images", json::array({{{"uri", "data:image/png;base64," + base64(png)}}})},
        {"buffers", json::array({{{"byteLength", buffer.size()},
                                  {"uri", "data:application/octet-stream;base64," + base64(buffer)}}})},
        {"bufferViews", json::array({{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 48}},
                                     {{"buffer", 0}, {"byteOffset", 48}, {"byteLength", 32}},
                                     {{"buffer", 0}, {"byteOffset", 80}, {"byteLength", 12}}})},
        {"accessors", json::array({{{"bufferView", 0}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"},
                                    {"min", {-1, -1, 0}}, {"max", {1, 1, 0}}},
                                   {{"bufferView", 1}, {"componentType", 5126}, {"count", 4}, {"type", "VEC2"}},
                                   {{"bufferView", 2}, {"componentType", 5123}, {"count", 6}, {"type", "SCALAR"}}})},
    };
    const std::string text = doc.dump();
    return {text.begin(), text.end()};
}

// The model faces a camera in front of it and shows its picture upright, not mirrored.
TEST(ModelInstance, LoadedModelRendersItsTextureUpright) {
    std::string error;
    const auto bytes = quadGltf();
    const auto model = GltfLoader::loadFromMemory(bytes, ".", &error);
    ASSERT_TRUE(model) << error;
    pagepop::test::HeadlessRender r(100, 100);
    r.addCamera({0, 0, -4});
    instantiateModel(*model, r.engine, "Card");
    // Pixel rows count from the bottom here, so the top half of the picture is found at y = 60 and
    // the bottom half at y = 40.
    const Texture frame = r.frame();
    const Color32 red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, yellow{255, 255, 0};
    // The 2 x 2 quad at distance 4 under a 60 degree view covers about 43 pixels around the centre.
    EXPECT_EQ(frame.getPixel(40, 60), red);
    EXPECT_EQ(frame.getPixel(60, 60), green);
    EXPECT_EQ(frame.getPixel(40, 40), blue);
    EXPECT_EQ(frame.getPixel(60, 40), yellow);
    // The quad spans roughly pixels 28 to 72 on both axes, so the corner shows only the
    // background.
    EXPECT_EQ(frame.getPixel(5, 5), (Color32{0, 0, 0}));
}

}  // namespace
