/*
 * Builds a small glTF model in memory, loads it and checks both the converted result and the
 * refusal of broken input. Sample holds the JSON document, the binary data and the image apart; a
 * test may damage any of them before asGltf or asGlb packs them into one of the two file forms.
 * The loader is expected to mirror z, which also flips the triangle winding, and to share one
 * texture between materials that use the same image. Faults in structure or ranges must fail with
 * a message, while an image that cannot be decoded or lies outside the model's folder only costs
 * the texture.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "engine/math/Mat4.hpp"
#include "engine/render/GltfLoader.hpp"

using nlohmann::json;
using pagepop::engine::Color32;
using pagepop::engine::GltfLoader;
using pagepop::engine::GltfModel;
using pagepop::engine::Mat4;
using pagepop::engine::Quat;
using pagepop::engine::Vec2;
using pagepop::engine::Vec3;

namespace {

// Packs three bytes into 24 bits and writes them as four 6-bit characters. Missing bytes count as
// 0 and their characters become '=': the single byte 0x4D gives "TQ==".
std::string base64(const std::vector<std::uint8_t>& in) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const std::uint32_t n = (in[i] << 16) | ((i + 1 < in.size() ? in[i + 1] : 0) << 8) | (i + 2 < in.size() ? in[i + 2] : 0);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < in.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? table[n & 63] : '=';
    }
    return out;
}

// Copies the values as they lie in memory, so the bytes match glTF's little-endian layout only on
// a little-endian machine. T is named at each call because it sets the width: append<float> stores
// a literal 1 as four bytes.
template <typename T>
void append(std::vector<std::uint8_t>& buf, std::initializer_list<T> values) {
    for (T v : values) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        buf.insert(buf.end(), p, p + sizeof(T));
    }
}

// A 2x2 PNG: top row red, bottom row blue, as an image file has them.
std::vector<std::uint8_t> redOverBluePng() {
    cv::Mat img(2, 2, CV_8UC3);
    // OpenCV orders channels blue, green, red, so this is red.
    img.row(0).setTo(cv::Scalar(0, 0, 255));
    img.row(1).setTo(cv::Scalar(255, 0, 0));
    std::vector<std::uint8_t> png;
    cv::imencode(".png", img, png);
    return png;
}

// Root (at z = 3, turned 90 degrees about y) holds Page (at x = 1) with a two-primitive mesh:
// an indexed textured quad at z = 0.5 and a loose triangle; both materials share one image.
struct Sample {
    // Has no "buffers" or "images" yet; asGltf and asGlb add them, since those entries differ
    // between the two forms.
    json doc;
    std::vector<std::uint8_t> bin;
    std::vector<std::uint8_t> png = redOverBluePng();
    // When set, the image lies in a buffer view with this offset and length, in both forms.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> imageView;

    Sample() {
        // The byte offsets noted here must agree with the bufferViews below. The pad belongs to no
        // view: the indices end at 92 and the triangle starts at 96.
        append<float>(bin, {-1, -1, 0.5f, 1, -1, 0.5f, 1, 1, 0.5f, -1, 1, 0.5f});  // 0: positions, 48 bytes
        append<float>(bin, {0, 1, 1, 1, 1, 0, 0, 0});                              // 48: uvs, 32 bytes
        append<std::uint16_t>(bin, {0, 1, 2, 0, 2, 3});                            // 80: indices, 12 bytes
        append<std::uint16_t>(bin, {0, 0});                                        // pad to 96
        append<float>(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0});                           // 96: triangle, 36 bytes
        // nlohmann reads a list of pairs that begin with strings as an object and other lists as
        // arrays, hence the extra braces around one-element arrays. Accessor i uses view i, and
        // the tests edit both by index. The rotation is x, y, z, w: sin 45 and cos 45 degrees, a
        // turn of 90 about y.
        doc = {
            {"asset", {{"version", "2.0"}}},
            {"scene", 0},
            {"scenes", {{{"nodes", {0}}}}},
            {"nodes",
             {{{"name", "Root"}, {"translation", {0, 0, 3}}, {"rotation", {0, std::sqrt(0.5), 0, std::sqrt(0.5)}}, {"children", {1}}},
              {{"name", "Page"}, {"translation", {1, 0, 0}}, {"mesh", 0}}}},
            {"meshes",
             {{{"name", "Quad"},
               {"primitives",
                {{{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}}, {"indices", 2}, {"material", 0}},
                 {{"attributes", {{"POSITION", 3}}}, {"material", 1}}}}}}},
            {"materials",
             {{{"pbrMetallicRoughness", {{"baseColorFactor", {1, 0.5, 0.25, 1}}, {"baseColorTexture", {{"index", 0}}}}}},
              {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}}},
            {"textures", {{{"source", 0}}}},
            {"accessors",
             {{{"bufferView", 0}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}},
              {{"bufferView", 1}, {"componentType", 5126}, {"count", 4}, {"type", "VEC2"}},
              {{"bufferView", 2}, {"componentType", 5123}, {"count", 6}, {"type", "SCALAR"}},
              {{"bufferView", 3}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}}}},
            {"bufferViews",
             {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 48}},
              {{"buffer", 0}, {"byteOffset", 48}, {"byteLength", 32}},
              {{"buffer", 0}, {"byteOffset", 80}, {"byteLength", 12}},
              {{"buffer", 0}, {"byteOffset", 96}, {"byteLength", 36}}}},
        };
    }

    // Works on a copy of doc, so one sample can be packed more than once. Buffer and image become
    // data URIs, which leaves the file needing no other.
    std::vector<std::uint8_t> asGltf() const {
        json d = doc;
        d["buffers"] = {{{"byteLength", bin.size()}, {"uri", "data:application/octet-stream;base64," + base64(bin)}}};
        d["images"] = {{{"uri", "data:image/png;base64," + base64(png)}}};
        if (imageView) {
            // The new view goes last, so its index is size() - 1 and the earlier indices stay
            // valid. Here the buffer holds bin alone, without the image.
            d["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", imageView->first}, {"byteLength", imageView->second}});
            d["images"] = {{{"bufferView", d["bufferViews"].size() - 1}, {"mimeType", "image/png"}}};
        }
        const std::string text = d.dump();
        return {text.begin(), text.end()};
    }

    std::vector<std::uint8_t> asGlb() const {
        json d = doc;
        std::vector<std::uint8_t> data = bin;
        // The image follows the geometry in the same buffer. Its offset is taken before the
        // insert, and its view uses png.size(), which leaves out the padding added after it.
        const std::size_t imageOffset = data.size();
        data.insert(data.end(), png.begin(), png.end());
        while (data.size() % 4) data.push_back(0);
        d["bufferViews"].push_back({{"buffer", 0},
                                    {"byteOffset", imageView ? imageView->first : imageOffset},
                                    {"byteLength", imageView ? imageView->second : png.size()}});
        d["images"] = {{{"bufferView", d["bufferViews"].size() - 1}, {"mimeType", "image/png"}}};
        // A buffer without a URI refers to the binary chunk of the GLB file.
        d["buffers"] = {{{"byteLength", data.size()}}};
        // GLB chunks have lengths in multiples of 4. JSON is filled up with spaces, which a parser
        // skips, and this has to happen before the lengths are written below.
        std::string text = d.dump();
        while (text.size() % 4) text += ' ';
        std::vector<std::uint8_t> out;
        // The total counts the 12-byte file header and, for each of the two chunks, 8 bytes of
        // chunk header plus its padded content.
        append<std::uint32_t>(out, {0x46546C67u, 2u, static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + data.size())});
        append<std::uint32_t>(out, {static_cast<std::uint32_t>(text.size()), 0x4E4F534Au});
        out.insert(out.end(), text.begin(), text.end());
        append<std::uint32_t>(out, {static_cast<std::uint32_t>(data.size()), 0x004E4942u});
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

Mat4 local(const GltfModel::Node& n) { return Mat4::trs(n.position, n.rotation, n.scale); }

// Reads the nearest pixel. A coordinate of 1 would fall just outside, so it is clamped: on a
// texture 2 wide, 1 * 2 = 2 becomes column 1.
Color32 sample(const pagepop::engine::Texture& t, Vec2 uv) {
    const int x = std::min(t.width() - 1, static_cast<int>(uv.x * t.width()));
    const int y = std::min(t.height() - 1, static_cast<int>(uv.y * t.height()));
    return t.getPixel(x, y);
}

void checkSample(const GltfModel& m) {
    ASSERT_EQ(m.nodes.size(), 2u);
    EXPECT_EQ(m.roots, std::vector<int>{0});
    EXPECT_EQ(m.nodes[0].name, "Root");
    EXPECT_EQ(m.nodes[0].children, std::vector<int>{1});
    EXPECT_EQ(m.nodes[0].mesh, -1);
    EXPECT_EQ(m.nodes[1].mesh, 0);
    // The file has z = 3; mirroring z turns it into -3.
    EXPECT_EQ(m.nodes[0].position, (Vec3{0, 0, -3}));

    ASSERT_EQ(m.meshes.size(), 1u);
    ASSERT_EQ(m.meshes[0].primitives.size(), 2u);
    const auto& quad = m.meshes[0].primitives[0];
    const auto& tri = m.meshes[0].primitives[1];
    ASSERT_TRUE(quad.baseColorTexture);
    // Compares the pointers, so two equal copies of the image would not pass.
    EXPECT_EQ(quad.baseColorTexture, tri.baseColorTexture);  // one image, one texture
    EXPECT_EQ(quad.baseColorFactor, (pagepop::engine::Color{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(tri.baseColorFactor, pagepop::engine::Color::white());

    // glTF world position of quad corner (1, 1, 0.5): Page moves it to (2, 1, 0.5), Root's
    // turn about y to (0.5, 1, -2), Root's move to (0.5, 1, 1); mirrored that is (0.5, 1, -1).
    const Mat4 world = local(m.nodes[0]) * local(m.nodes[1]);
    const Vec3 corner = world.transformPoint(quad.mesh.positions[2]);
    EXPECT_NEAR(corner.x, 0.5f, 1e-5f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-5f);
    EXPECT_NEAR(corner.z, -1.0f, 1e-5f);

    EXPECT_EQ(quad.mesh.bounds.center, (Vec3{0, 0, -0.5f}));
    EXPECT_EQ(quad.mesh.bounds.size, (Vec3{2, 2, 0}));
    // Mirroring turns a triangle inside out, so the last two corners are swapped to keep its
    // front: 0, 1, 2 becomes 0, 2, 1. The triangle without indices is numbered 0, 1, 2 first and
    // then swapped likewise.
    EXPECT_EQ(quad.mesh.triangles, (std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(tri.mesh.triangles, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_TRUE(tri.mesh.uvs.empty());

    // The glTF front (+z) mirrors to -z; our front is where cross(b - a, c - a) points.
    for (std::size_t i = 0; i < quad.mesh.triangles.size(); i += 3) {
        const auto& p = quad.mesh.positions;
        const auto& t = quad.mesh.triangles;
        const Vec3 n = Vec3::cross(p[t[i + 1]] - p[t[i]], p[t[i + 2]] - p[t[i]]);
        EXPECT_LT(n.z, 0.0f);
    }

    // The texture shows upright on the quad: top corners sample red, bottom ones blue.
    ASSERT_EQ(quad.mesh.uvs.size(), 4u);
    // Tests uvs and pixel rows together: flipping just one of them would swap the colours. PNG is
    // lossless, so the colours can be compared exactly.
    const Color32 red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(sample(*quad.baseColorTexture, quad.mesh.uvs[i]), quad.mesh.positions[i].y > 0 ? red : blue) << "corner " << i;
}

}  // namespace

TEST(GltfLoader, TextModelWithEmbeddedBuffersInEngineConventions) {
    std::string error;
    const auto m = GltfLoader::loadFromMemory(Sample().asGltf(), {}, &error);
    ASSERT_TRUE(m) << error;
    checkSample(*m);
}

TEST(GltfLoader, BinaryModelFromFile) {
    // The process id keeps test runs at the same time from using one file.
    const auto path = std::filesystem::temp_directory_path() / ("pagepop_model_" + std::to_string(::getpid()) + ".glb");
    const auto glb = Sample().asGlb();
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
    std::string error;
    const auto m = GltfLoader::load(path, &error);
    // Removed before the checks, so a failed load leaves nothing behind; the load of the missing
    // file further down relies on it too.
    std::filesystem::remove(path);
    ASSERT_TRUE(m) << error;
    checkSample(*m);

    EXPECT_FALSE(GltfLoader::load(path, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(GltfLoader, NodeMatrixAndTriangleStrip) {
    Sample s;
    // Column-major: 90 degrees about z, then a move to (1, 2, 3).
    s.doc["nodes"][1].erase("translation");
    // The first column sends x to y, the second sends y to -x, and the last holds the move. The
    // translation is erased first because glTF does not allow a node to have both.
    s.doc["nodes"][1]["matrix"] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    // The quad as a strip: bottom-left, bottom-right, top-left, top-right.
    const std::uint16_t strip[] = {0, 1, 3, 2};
    // Overwrites the first 8 of the 12 index bytes; the count of 4 set below keeps the old rest
    // from being read.
    std::memcpy(s.bin.data() + 80, strip, sizeof strip);
    s.doc["accessors"][2]["count"] = 4;
    s.doc["meshes"][0]["primitives"][0]["mode"] = 5;
    std::string error;
    const auto m = GltfLoader::loadFromMemory(s.asGltf(), {}, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->nodes[1].position, (Vec3{1, 2, -3}));
    EXPECT_EQ(m->nodes[1].scale, Vec3::one());
    // A turn about z is left as it is by mirroring z.
    EXPECT_TRUE(m->nodes[1].rotation == Quat::angleAxis(90, {0, 0, 1}));
    // Four strip indices make two triangles, (0, 1, 3) and (1, 3, 2). In a strip each second
    // triangle runs the other way round, so the loader has to turn it for both to face alike.
    const auto& t = m->meshes[0].primitives[0].mesh.triangles;
    ASSERT_EQ(t.size(), 6u);
    const auto& p = m->meshes[0].primitives[0].mesh.positions;
    for (std::size_t i = 0; i < t.size(); i += 3)  // both strip triangles face the same way
        EXPECT_LT(Vec3::cross(p[t[i + 1]] - p[t[i]], p[t[i + 2]] - p[t[i]]).z, 0.0f) << "triangle " << i / 3;
}

TEST(GltfLoader, RefusesBrokenModelsWithAMessage) {
    struct Case {
        const char* what;
        std::function<void(Sample&)> breakIt;
        const char* message;
    };
    // The index 9 exceeds the 4 vertices; 5 positions need 60 bytes of a 48-byte view; node 1
    // becomes its own child besides being a child of the root; mesh 4 does not exist. An empty
    // message accepts whatever error text is given, since an empty string is found in any text.
    const Case cases[] = {
        {"index past the vertices", [](Sample& s) { s.bin[80] = 9; }, "index past"},
        {"accessor longer than its view", [](Sample& s) { s.doc["accessors"][0]["count"] = 5; }, ""},
        {"child with two parents", [](Sample& s) { s.doc["nodes"][1]["children"] = {1}; }, "more than one parent"},
        {"missing mesh", [](Sample& s) { s.doc["nodes"][1]["mesh"] = 4; }, ""},
        {"missing positions", [](Sample& s) { s.doc["meshes"][0]["primitives"][1]["attributes"].erase("POSITION"); }, "positions"},
        {"uv count unlike positions", [](Sample& s) { s.doc["accessors"][1]["count"] = 3; }, "UV count"},
    };
    for (const auto& c : cases) {
        Sample s;
        c.breakIt(s);
        std::string error;
        EXPECT_FALSE(GltfLoader::loadFromMemory(s.asGltf(), {}, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    const std::string junk = "{ not json";
    EXPECT_FALSE(GltfLoader::loadFromMemory(std::vector<std::uint8_t>(junk.begin(), junk.end()), {}, &error));
    EXPECT_FALSE(error.empty());
}

TEST(GltfLoader, UndecodableImageLeavesThePrimitiveUntexturedWithAWarning) {
    Sample s;
    // Lies within its buffer but is no image. That costs the primitive its texture, not the model
    // its load.
    s.png = {1, 2, 3, 4, 5};
    std::string error;
    const auto m = GltfLoader::loadFromMemory(s.asGltf(), {}, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_FALSE(m->meshes[0].primitives[0].baseColorTexture);
    EXPECT_FALSE(m->warnings.empty());
}

TEST(GltfLoader, AccessorsThatReachPastTheirDataAreRefused) {
    // Counts and offsets chosen so that unchecked arithmetic wraps to a small number.
    const std::uint64_t wrapsTimesThree = 6148914691236517206ull;  // * 3 wraps to 2
    struct Case {
        const char* what;
        std::function<void(Sample&)> breakIt;
        const char* message;
    };
    // The positions fill 48 bytes. The offset 2^64 - 8 plus 48 would wrap to 40 and seem to fit
    // the view, so the check must not rely on that sum.
    const Case cases[] = {
        {"count whose element product wraps", [&](Sample& s) { s.doc["accessors"][0]["count"] = wrapsTimesThree; }, "reaches past"},
        {"byte offset near 2^64", [](Sample& s) { s.doc["accessors"][0]["byteOffset"] = 18446744073709551608ull; }, "reaches past"},
        {"count of 2^60", [](Sample& s) { s.doc["accessors"][2]["count"] = 1ull << 60; }, "reaches past"},
        {"count of 2^40 without data", [](Sample& s) {
             // Without a view there is no data length to hold the count against, so a limit on the
             // count itself has to refuse it before memory is reserved.
             s.doc["accessors"][3].erase("bufferView");
             s.doc["accessors"][3]["count"] = 1ull << 40;
         }, "too many elements"},
        {"view past its buffer", [](Sample& s) { s.doc["bufferViews"][3]["byteOffset"] = 1ull << 62; }, ""},
    };
    for (const auto& c : cases) {
        Sample s;
        c.breakIt(s);
        // Both forms keep the same view numbers, since asGlb puts the image's view last, so a
        // single edit breaks either of them in the same place.
        for (const auto& bytes : {s.asGltf(), s.asGlb()}) {
            std::string error;
            EXPECT_FALSE(GltfLoader::loadFromMemory(bytes, {}, &error)) << c.what;
            EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST(GltfLoader, ImageBufferViewsPastTheirBufferAreRefused) {
    // The last offset is 2^64 - 5; adding the length 8 would wrap to 3 and look valid. Unlike
    // bytes that do not decode, a view outside its buffer refuses the whole model.
    const struct {
        const char* what;
        std::uint64_t offset, length;
    } cases[] = {{"offset past the end", 1u << 20, 8}, {"length past the end", 0, 1u << 20}, {"offset near 2^64", ~0ull - 4, 8}};
    for (const auto& c : cases) {
        Sample s;
        s.imageView = {c.offset, c.length};
        for (const auto& bytes : {s.asGltf(), s.asGlb()}) {
            std::string error;
            EXPECT_FALSE(GltfLoader::loadFromMemory(bytes, {}, &error)) << c.what;
            EXPECT_NE(error.find("reaches past the end of its buffer"), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST(GltfLoader, DeepHierarchiesAreRefusedWithoutRecursion) {
    // A chain of 200 stays within the limit of 256 and must load whole. At 60000 a function
    // calling itself for each level could exhaust the stack before it reported anything. The JSON
    // stays flat, as the nodes refer to each other by index.
    for (const int depth : {200, 60000}) {
        Sample s;
        json nodes = json::array();
        for (int i = 0; i < depth; ++i) {
            json n = {{"name", "n" + std::to_string(i)}};
            if (i + 1 < depth) n["children"] = {i + 1};
            nodes.push_back(n);
        }
        nodes[depth - 1]["mesh"] = 0;
        s.doc["nodes"] = nodes;
        std::string error;
        const auto m = GltfLoader::loadFromMemory(s.asGltf(), {}, &error);
        if (depth == 200) {
            ASSERT_TRUE(m) << error;
            EXPECT_EQ(m->nodes.size(), 200u);
        } else {
            EXPECT_FALSE(m);
            EXPECT_NE(error.find("nested deeper than 256"), std::string::npos) << error;
        }
    }
}

TEST(GltfLoader, ExternalFilesAreReadOnlyFromTheModelsFolder) {
    const auto root = std::filesystem::temp_directory_path() / ("pagepop_gltf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "page");
    Sample s;
    auto write = [](const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    write(root / "outside.png", s.png);
    write(root / "page" / "inside.png", s.png);
    // The outside image exists and is valid, so a missing texture shows that it was not read. It
    // is tried by a parent path, by the same path with its dots percent-encoded, and by an
    // absolute path. The model must load in all the cases; only the texture differs.
    for (const std::string& uri : std::vector<std::string>{"inside.png", "../outside.png", "%2E%2E/outside.png", (root / "outside.png").string()}) {
        json d = s.doc;
        d["buffers"] = {{{"byteLength", s.bin.size()}, {"uri", "data:application/octet-stream;base64," + base64(s.bin)}}};
        d["images"] = {{{"uri", uri}}};
        const std::string text = d.dump();
        write(root / "page" / "model.gltf", std::vector<std::uint8_t>(text.begin(), text.end()));
        std::string error;
        const auto m = GltfLoader::load(root / "page" / "model.gltf", &error);
        ASSERT_TRUE(m) << uri << ": " << error;
        EXPECT_EQ(m->meshes[0].primitives[0].baseColorTexture != nullptr, uri == "inside.png") << uri;
    }
    std::filesystem::remove_all(root);
}

// Normals come through the same z mirror as positions: on the bundled model every face's
// normals point to the side its winding calls front.
TEST(GltfLoader, NormalsAreMirroredWithThePositions) {
    std::string error;
    const auto m = GltfLoader::load(std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets/pages/house/house.gltf", &error);
    ASSERT_TRUE(m) << error;
    int faces = 0;
    for (const auto& mesh : m->meshes)
        for (const auto& prim : mesh.primitives) {
            const auto& p = prim.mesh.positions;
            const auto& n = prim.mesh.normals;
            // Has to stop here on a mismatch: the loop below reads normals with the position
            // indices.
            ASSERT_EQ(n.size(), p.size()) << prim.mesh.name;
            const auto& t = prim.mesh.triangles;
            for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
                const Vec3 front = Vec3::cross(p[t[i + 1]] - p[t[i]], p[t[i + 2]] - p[t[i]]);
                // A triangle with almost no area has no usable front to compare a normal with.
                if (front.length() < 1e-12f) continue;
                EXPECT_GT(Vec3::dot(front, n[t[i]]), 0.0f) << prim.mesh.name << " triangle " << i / 3;
                EXPECT_NEAR(n[t[i]].length(), 1.0f, 1e-3f);
                ++faces;
            }
        }
    // Keeps the test from passing without having checked a fair number of faces, as it would on an
    // empty model.
    EXPECT_GT(faces, 50);
}
