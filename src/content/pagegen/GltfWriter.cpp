/*
 * Turns a PageModel into one glTF document: groups and parts become a node tree under node 0, and
 * vertex and index data is gathered in one byte buffer that is embedded as base64. glTF links
 * nodes, accessors, meshes and textures by array position, so the order in which the arrays are
 * filled decides the indices stored. A part is checked before its data is added, and the whole
 * text exists before the file is touched, so an inconsistent model leaves the old file alone.
 */
#include "content/pagegen/GltfWriter.hpp"

#include "engine/core/AtomicFile.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pagepop::platform {
namespace {

// Buffers are copied as they lie in memory; glTF buffers are little-endian.
static_assert(std::endian::native == std::endian::little);

using json = nlohmann::ordered_json;

// Codes fixed by the glTF specification. BufferBuilder::add() takes them as given, so a caller
// must pass the one that matches its element type.
constexpr int kFloat = 5126;
constexpr int kUnsignedShort = 5123;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;

// Three bytes become four characters of 6 bits each, and a shorter tail is padded with '='. The
// single byte 0xFF gives the values 63 and 48, so the result is "/w==".
std::string base64(const std::vector<unsigned char>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for an unsigned size below 2.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (bytes[i] << 16U) | (bytes[i + 1] << 8U) | bytes[i + 2];
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += kAlphabet[(v >> 6U) & 63U];
        out += kAlphabet[v & 63U];
    }
    if (i < bytes.size()) {
        unsigned v = bytes[i] << 16U;
        if (i + 1 < bytes.size()) {
            v |= bytes[i + 1] << 8U;
        }
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6U) & 63U] : '=';
        out += '=';
    }
    return out;
}

// Views and accessors grow in step, one of each per add(), so the returned accessor index is also
// the index of its view.
class BufferBuilder {
public:
    // Appends `data` as a new buffer view (4-byte aligned) and an accessor over it.
    template <typename T>
    int add(const std::vector<T>& data, int componentType, const char* type, int target, json minMax = {}) {
        // glTF wants float data on 4-byte boundaries. Three 16-bit indices take 6 bytes, so two
        // zeros go in before the next array; the offset is read afterwards, which keeps the
        // padding outside every view.
        while (bytes_.size() % 4 != 0) {
            bytes_.push_back(0);
        }
        const std::size_t offset = bytes_.size();
        const std::size_t length = data.size() * sizeof(T);
        bytes_.resize(offset + length);
        // An empty vector may hand out a null pointer, which memcpy must not get even for zero
        // bytes.
        if (length > 0) {
            std::memcpy(bytes_.data() + offset, data.data(), length);
        }
        views_.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}, {"target", target}});
        json accessor = {{"bufferView", views_.size() - 1},
                         {"componentType", componentType},
                         {"count", data.size()},
                         {"type", type}};
        // A default argument leaves minMax null, and the accessor then has no bounds. glTF demands
        // them for positions only.
        if (!minMax.is_null()) {
            accessor["min"] = minMax["min"];
            accessor["max"] = minMax["max"];
        }
        accessors_.push_back(std::move(accessor));
        return static_cast<int>(accessors_.size() - 1);
    }

    [[nodiscard]] const std::vector<unsigned char>& bytes() const { return bytes_; }
    [[nodiscard]] json views() const { return views_; }
    [[nodiscard]] json accessors() const { return accessors_; }

private:
    std::vector<unsigned char> bytes_;
    json views_ = json::array();
    json accessors_ = json::array();
};

json bounds(const std::vector<cv::Vec3f>& positions) {
    std::array<float, 3> lo{}, hi{};
    lo.fill(std::numeric_limits<float>::max());
    // lowest() and not min(), which for floats is the smallest positive value and would give a
    // wrong maximum when all coordinates are negative.
    hi.fill(std::numeric_limits<float>::lowest());
    for (const auto& p : positions) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    return {{"min", lo}, {"max", hi}};
}

void check(const PageModel& model, const PageModel::Part& part, const std::map<std::string, int>& groupIndex) {
    const auto n = part.positions.size();
    auto fail = [&](const std::string& what) { throw std::invalid_argument("model part " + part.name + ": " + what); };
    if (n == 0 || part.indices.empty() || part.indices.size() % 3 != 0) {
        fail("needs vertices and whole triangles");
    }
    if (part.normals.size() != n || part.uvs.size() != n) {
        fail("attribute counts differ");
    }
    if (n > std::numeric_limits<std::uint16_t>::max() + std::size_t{1}) {
        fail("too many vertices for 16-bit indices");
    }
    if (std::any_of(part.indices.begin(), part.indices.end(), [n](std::uint16_t i) { return i >= n; })) {
        fail("index out of range");
    }
    // The sign is tested first, since a negative number cast to size_t would turn into a huge one.
    if (part.material < 0 || static_cast<std::size_t>(part.material) >= model.materials.size()) {
        fail("unknown material");
    }
    if (!part.parent.empty() && groupIndex.count(part.parent) == 0) {
        fail("unknown group " + part.parent);
    }
}

}  // namespace

json GltfWriter::toJson(const PageModel& model) {
    // Node 0 is the root; groups follow, then parts.
    std::map<std::string, int> groupIndex;
    // Requiring parents to come first also rejects a group that names itself, because its own name
    // is entered only after the test.
    for (std::size_t i = 0; i < model.groups.size(); ++i) {
        const auto& g = model.groups[i];
        if (!g.parent.empty() && groupIndex.count(g.parent) == 0) {
            throw std::invalid_argument("model group " + g.name + ": parent " + g.parent + " is not listed before it");
        }
        // Must match the push order below: the root takes 0, so the third group is node 3.
        groupIndex[g.name] = static_cast<int>(1 + i);
    }

    json nodes = json::array();
    nodes.push_back({{"name", model.rootName}, {"children", json::array()}});
    for (const auto& g : model.groups) {
        json node = {{"name", g.name}, {"children", json::array()}};
        if (g.translation != cv::Vec3f(0, 0, 0)) {
            node["translation"] = {g.translation[0], g.translation[1], g.translation[2]};
        }
        nodes.push_back(std::move(node));
        const int parent = g.parent.empty() ? 0 : groupIndex.at(g.parent);
        // The parent is looked up by index after the push, as growing the array may move its
        // elements.
        nodes[parent]["children"].push_back(nodes.size() - 1);
    }

    BufferBuilder buffer;
    json meshes = json::array();
    for (const auto& part : model.parts) {
        // Runs before anything of this part is stored; it also guarantees that the groupIndex.at()
        // below finds the parent.
        check(model, part, groupIndex);
        const int position = buffer.add(part.positions, kFloat, "VEC3", kArrayBuffer, bounds(part.positions));
        const int normal = buffer.add(part.normals, kFloat, "VEC3", kArrayBuffer);
        const int uv = buffer.add(part.uvs, kFloat, "VEC2", kArrayBuffer);
        const int index = buffer.add(part.indices, kUnsignedShort, "SCALAR", kElementArrayBuffer);
        meshes.push_back({{"name", part.name},
                          {"primitives",
                           json::array({{{"attributes", {{"POSITION", position}, {"NORMAL", normal}, {"TEXCOORD_0", uv}}},
                                         {"indices", index},
                                         {"material", part.material},
                                         {"mode", 4}}})}});
        nodes.push_back({{"name", part.name}, {"mesh", meshes.size() - 1}});
        const int parent = part.parent.empty() ? 0 : groupIndex.at(part.parent);
        nodes[parent]["children"].push_back(nodes.size() - 1);
    }
    // glTF does not allow an empty children array, so the ones created for leaf groups or a bare
    // root are removed. Part nodes never had one.
    for (auto& node : nodes) {
        if (node.contains("children") && node["children"].empty()) {
            node.erase("children");
        }
    }

    json materials = json::array();
    json textures = json::array();
    json images = json::array();
    // Materials keep the model's order, so part.material is valid as it stands. Textures are
    // numbered separately: if only the third material has one, its texture index is 0.
    for (const auto& m : model.materials) {
        // Without these factors glTF assumes a full metal; 0 and 1 give a matte, non-metallic
        // surface.
        json pbr = {{"baseColorFactor", {m.baseColour[0], m.baseColour[1], m.baseColour[2], m.baseColour[3]}},
                    {"metallicFactor", 0.0},
                    {"roughnessFactor", 1.0}};
        if (!m.textureUri.empty()) {
            images.push_back({{"uri", m.textureUri}});
            textures.push_back({{"sampler", 0}, {"source", images.size() - 1}});
            pbr["baseColorTexture"] = {{"index", textures.size() - 1}};
        }
        materials.push_back({{"name", m.name}, {"pbrMetallicRoughness", std::move(pbr)}});
    }

    // Assembled after the last add(), when the buffer is complete. Its byteLength counts the raw
    // bytes, not the base64 text: 10 bytes are declared as 10 though they take 16 characters.
    json doc = {{"asset", {{"version", "2.0"}, {"generator", "pagepop-pagegen"}}},
                {"scene", 0},
                {"scenes", json::array({{{"nodes", json::array({0})}}})},
                {"nodes", std::move(nodes)},
                {"meshes", std::move(meshes)},
                {"materials", std::move(materials)},
                {"accessors", buffer.accessors()},
                {"bufferViews", buffer.views()},
                {"buffers", json::array({{{"byteLength", buffer.bytes().size()},
                                          {"uri", "data:application/octet-stream;base64," + base64(buffer.bytes())}}})}};
    // Left out entirely without textures, as glTF forbids empty arrays. The one sampler here is
    // the sampler 0 that each texture refers to.
    if (!textures.empty()) {
        // Linear filtering with mipmaps, clamped: a UV on a panel's edge must not wrap to the far side of the page.
        doc["samplers"] = json::array({{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 33071}, {"wrapT", 33071}}});
        doc["textures"] = std::move(textures);
        doc["images"] = std::move(images);
    }
    return doc;
}

void GltfWriter::write(const PageModel& model, const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    // In one step, so an interrupted run leaves the old model rather than half a new one.
    try {
        // The std::invalid_argument from toJson() is no std::system_error, so it passes the
        // handler below unchanged.
        engine::AtomicFile::write(file, toJson(model).dump(1) + "\n",
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    } catch (const std::system_error& e) {
        throw std::runtime_error(file.string() + ": cannot be written (" + e.code().message() + ")");
    }
}

}  // namespace pagepop::platform
