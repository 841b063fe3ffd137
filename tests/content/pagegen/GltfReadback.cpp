/*
 * Loads a glTF 2.0 model with embedded buffers into plain lists of triangles that tests can
 * inspect. GltfReadback::read decodes the base64 buffers, hands them to Accessors, then walks the
 * scene's node tree, combining transforms on the way down, and stores each mesh primitive with its
 * vertices in both node and world coordinates. It is deliberately strict: malformed data and glTF
 * features it does not handle raise std::runtime_error or a JSON or range exception, so a test
 * does not go on with a half-understood model.
 */
#include "GltfReadback.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace pagepop::testing {

namespace {

using nlohmann::json;

// Each character adds 6 bits at the low end of buffer, and a byte is taken off the top as soon as
// 8 are waiting. For "QQ==", Q is 16: two of them make 1040 with 12 bits, and 1040 >> 4 is 65, one
// byte. The 4 bits left over are dropped at the padding. Older bits shifted out of the unsigned
// buffer have already been used. Line breaks count as bad characters.
std::vector<unsigned char> unbase64(const std::string& text) {
    std::vector<unsigned char> out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') break;
        else throw std::runtime_error("bad base64 character");
        buffer = (buffer << 6U) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((buffer >> static_cast<unsigned>(bits)) & 0xFFU));
        }
    }
    return out;
}

// Rotation is kept a second time without scale, so that normals can be turned without changing
// their length.
struct Transform {
    cv::Matx33d rs = cv::Matx33d::eye();  // rotation and scale
    cv::Matx33d r = cv::Matx33d::eye();   // rotation only, for normals
    cv::Vec3d t{0, 0, 0};

    // Combines so that the child's transform acts first and this one second. With a parent that
    // scales by 2 and shifts x by 1, a child shifted by 3 puts its origin at 2 * 3 + 1 = 7.
    [[nodiscard]] Transform then(const Transform& child) const {
        return {rs * child.rs, r * child.r, rs * child.t + t};
    }
};

Transform local(const json& node) {
    // Refused rather than skipped, as ignoring a matrix would leave the geometry in the wrong
    // place without any error.
    if (node.contains("matrix")) {
        throw std::runtime_error("node matrices are not expected in page models");
    }
    Transform tr;
    if (node.contains("translation")) {
        tr.t = {node["translation"][0], node["translation"][1], node["translation"][2]};
    }
    if (node.contains("rotation")) {
        // glTF stores quaternions as x, y, z, w and requires unit length, which this formula
        // relies on. With z and w both about 0.707 the first column becomes (0, 1, 0): a quarter
        // turn that takes the x axis to y.
        const double x = node["rotation"][0], y = node["rotation"][1], z = node["rotation"][2], w = node["rotation"][3];
        tr.r = cv::Matx33d(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
                           2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                           2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y));
    }
    cv::Matx33d s = cv::Matx33d::eye();
    if (node.contains("scale")) {
        s = cv::Matx33d(node["scale"][0], 0, 0, 0, node["scale"][1], 0, 0, 0, node["scale"][2]);
    }
    // Scale is applied first, along the node's own axes, and rotation after it, the order glTF
    // prescribes.
    tr.rs = tr.r * s;
    return tr;
}

// Turns typed, possibly interleaved buffer data into flat lists of doubles. It owns the buffers
// but only refers to the document, which must outlive it.
class Accessors {
public:
    Accessors(const json& doc, std::vector<std::vector<unsigned char>> buffers) : doc_(doc), buffers_(std::move(buffers)) {}

    // The accessor's elements as doubles, `components` per element, bounds checked.
    [[nodiscard]] std::vector<double> read(int index, const char* type, int components) const {
        const auto& a = doc_.at("accessors").at(static_cast<std::size_t>(index));
        if (a.at("type") != type) {
            throw std::runtime_error("accessor " + std::to_string(index) + " is not " + type);
        }
        const int componentType = a.at("componentType");
        // Floats and 32-bit integers take 4 bytes, 16-bit integers 2. Any other type gets size 1
        // here, and the switch below rejects all of those but unsigned bytes once it reads an
        // element.
        const std::size_t size = componentType == 5126 || componentType == 5125 ? 4 : componentType == 5123 ? 2 : 1;
        const auto& view = doc_.at("bufferViews").at(a.at("bufferView").get<std::size_t>());
        const auto& buffer = buffers_.at(view.at("buffer").get<std::size_t>());
        const std::size_t viewOffset = view.value("byteOffset", std::size_t{0});
        const std::size_t viewLength = view.at("byteLength");
        const std::size_t offset = a.value("byteOffset", std::size_t{0});
        // Without byteStride the elements are tightly packed, so the step is one element's size.
        const std::size_t stride = view.value("byteStride", size * static_cast<std::size_t>(components));
        const std::size_t count = a.at("count");
        if (viewOffset + viewLength > buffer.size()) {
            throw std::runtime_error("buffer view runs past its buffer");
        }
        if (viewOffset % size != 0 || offset % size != 0) {
            throw std::runtime_error("accessor is not aligned to its component size");
        }
        // The last element needs only its own bytes, not a full stride: 3 elements of 12 bytes
        // with stride 16 need 2 * 16 + 12 = 44. Testing count first keeps count - 1 from wrapping
        // round at zero.
        if (count > 0 && offset + (count - 1) * stride + size * static_cast<std::size_t>(components) > viewLength) {
            throw std::runtime_error("accessor runs past its buffer view");
        }
        std::vector<double> out;
        for (std::size_t i = 0; i < count; ++i) {
            for (int k = 0; k < components; ++k) {
                const unsigned char* p = buffer.data() + viewOffset + offset + i * stride + static_cast<std::size_t>(k) * size;
                switch (componentType) {
                    // memcpy avoids reading a number through a pointer into raw bytes. glTF data
                    // is little-endian and is copied as it is, so the host must be little-endian
                    // too.
                    case 5126: { float f; std::memcpy(&f, p, 4); out.push_back(f); break; }
                    case 5125: { std::uint32_t u; std::memcpy(&u, p, 4); out.push_back(u); break; }
                    case 5123: { std::uint16_t u; std::memcpy(&u, p, 2); out.push_back(u); break; }
                    case 5121: out.push_back(*p); break;
                    default: throw std::runtime_error("unexpected component type");
                }
            }
        }
        return out;
    }

private:
    const json& doc_;
    std::vector<std::vector<unsigned char>> buffers_;
};

}  // namespace

GltfReadback GltfReadback::read(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error(file.string() + ": cannot be read");
    }
    GltfReadback out;
    out.doc = json::parse(in);
    const auto& doc = out.doc;
    if (doc.at("asset").at("version") != "2.0") {
        throw std::runtime_error("not glTF 2.0");
    }
    std::vector<std::vector<unsigned char>> buffers;
    for (const auto& b : doc.at("buffers")) {
        const std::string uri = b.at("uri");
        const std::string prefix = "data:application/octet-stream;base64,";
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether uri begins with the prefix.
        if (uri.rfind(prefix, 0) != 0) {
            throw std::runtime_error("buffer is not embedded");
        }
        buffers.push_back(unbase64(uri.substr(prefix.size())));
        if (buffers.back().size() != b.at("byteLength").get<std::size_t>()) {
            throw std::runtime_error("buffer length differs from byteLength");
        }
    }
    const Accessors accessors(doc, std::move(buffers));
    // Lists every node in document order, reachable from the scene or not, so a position in
    // nodeNames is the node's glTF index.
    for (const auto& n : doc.at("nodes")) {
        out.nodeNames.push_back(n.value("name", ""));
    }

    // Nodes still to visit, each with the world transform of its parent. An explicit stack
    // replaces recursion; the last child pushed is visited first, so primitives need not come out
    // in document order.
    std::vector<std::pair<std::size_t, Transform>> stack;
    for (const auto& root : doc.at("scenes").at(doc.value("scene", 0)).at("nodes")) {
        stack.emplace_back(root.get<std::size_t>(), Transform{});
    }
    std::size_t visited = 0;
    while (!stack.empty()) {
        // Copied out, not referenced, because pop_back destroys the entry.
        auto [index, parent] = stack.back();
        stack.pop_back();
        // In a tree each node is reached at most once, so more visits than nodes means a cycle or
        // a shared child. Without this limit a cycle would keep the loop running for ever.
        if (++visited > doc.at("nodes").size()) {
            throw std::runtime_error("node graph is not a tree");
        }
        const auto& node = doc.at("nodes").at(index);
        const Transform world = parent.then(local(node));
        for (const auto& c : node.value("children", json::array())) {
            stack.emplace_back(c.get<std::size_t>(), world);
        }
        // Children were pushed before this point, so a node that only groups others still passes
        // its transform on.
        if (!node.contains("mesh")) {
            continue;
        }
        for (const auto& prim : doc.at("meshes").at(node["mesh"].get<std::size_t>()).at("primitives")) {
            if (prim.value("mode", 4) != 4) {
                throw std::runtime_error("primitive is not a triangle list");
            }
            Primitive p;
            p.node = node.value("name", "");
            p.material = prim.value("material", -1);
            const auto& attr = prim.at("attributes");
            const auto pos = accessors.read(attr.at("POSITION"), "VEC3", 3);
            const auto nrm = accessors.read(attr.at("NORMAL"), "VEC3", 3);
            const auto uv = accessors.read(attr.at("TEXCOORD_0"), "VEC2", 2);
            for (std::size_t i = 0; i < pos.size(); i += 3) {
                p.local.emplace_back(pos[i], pos[i + 1], pos[i + 2]);
                p.positions.push_back(world.rs * p.local.back() + world.t);
                // Directions have no position, so the translation is left out as well as the
                // scale.
                p.normals.push_back(world.r * cv::Vec3d(nrm[i], nrm[i + 1], nrm[i + 2]));
            }
            for (std::size_t i = 0; i < uv.size(); i += 2) {
                p.uvs.emplace_back(uv[i], uv[i + 1]);
            }
            // A double holds any 32-bit integer exactly, so indices survive the detour through
            // read.
            for (double i : accessors.read(prim.at("indices"), "SCALAR", 1)) {
                p.indices.push_back(static_cast<std::uint32_t>(i));
            }
            if (p.normals.size() != p.positions.size() || p.uvs.size() != p.positions.size() || p.indices.size() % 3 != 0) {
                throw std::runtime_error(p.node + ": attribute counts do not match");
            }
            // Checked once here, so callers can use any stored index on positions, normals and uvs
            // without testing it again.
            for (auto i : p.indices) {
                if (i >= p.positions.size()) {
                    throw std::runtime_error(p.node + ": index out of range");
                }
            }
            out.primitives.push_back(std::move(p));
        }
    }
    return out;
}

// Returns the first match, so for a mesh of several primitives, or several nodes with one name,
// the others are found only by going through primitives. The reference stays valid as long as this
// object lives and its list is not changed.
const GltfReadback::Primitive& GltfReadback::primitive(const std::string& node) const {
    for (const auto& p : primitives) {
        if (p.node == node) {
            return p;
        }
    }
    throw std::runtime_error("model has no mesh node " + node);
}

}  // namespace pagepop::testing
