/*
 * Reads a glTF 2.0 model, text or binary, and turns it into the engine's own meshes, nodes and
 * textures. tinygltf does the parsing and calls back into this code for images and external files.
 * Converter then handles meshes, nodes, roots and a depth check, in that order, because later
 * steps use what earlier ones stored. Geometry and poses are mirrored in z on the way, from glTF's
 * right-handed space to the left-handed one here. Broken references end the load with an error,
 * while undecodable pictures and non-triangle primitives leave a warning.
 */
#include "engine/render/GltfLoader.hpp"

#include <climits>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <fstream>
#include <map>

#include "engine/math/Mat4.hpp"

// Images go through Texture::loadImage (OpenCV), so tinygltf needs no stb_image of its own.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <tiny_gltf.h>

namespace pagepop::engine {
namespace {

// Deeper hierarchies are refused: every walk over a model's nodes (here, when it is placed in
// a scene, when its transforms are read) may then use the call stack.
constexpr int kMaxNodeDepth = 256;
// Elements an accessor without data may ask for; each reads as zero.
constexpr std::size_t kMaxZeroElements = std::size_t{1} << 24;
// External buffers and images a model may name, each.
constexpr std::uintmax_t kMaxExternalFileBytes = std::uintmax_t{256} << 20;

// Carries state through tinygltf's untyped user pointer into decodeImage(), then on to Converter.
// textures is keyed by glTF image index and has no entry for an image that was empty or could not
// be decoded, so a lookup must allow for gaps.
struct ImageCache {
    std::map<int, std::shared_ptr<Texture>> textures;
    std::vector<std::string> warnings;
    const tinygltf::Model* model = nullptr;  // the one being read, for the image's buffer view
};

// tinygltf calls this for images while it parses. Returning false reports an error to the parser,
// so that is kept for a view outside its buffer; an empty or undecodable image returns true and
// leaves a warning.
bool decodeImage(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                 const unsigned char* bytes, int size, void* user) {
    auto* cache = static_cast<ImageCache*>(user);
    // The reader hands over an image's buffer view without checking that it lies inside its
    // buffer, so that is checked here before the bytes are touched.
    if (image->bufferView >= 0 && cache->model) {
        const auto& views = cache->model->bufferViews;
        const auto& buffers = cache->model->buffers;
        const auto viewIndex = static_cast<std::size_t>(image->bufferView);
        const bool inside = viewIndex < views.size() && views[viewIndex].buffer >= 0 &&
                            static_cast<std::size_t>(views[viewIndex].buffer) < buffers.size() && [&] {
                                const auto& view = views[viewIndex];
                                const std::size_t have = buffers[static_cast<std::size_t>(view.buffer)].data.size();
                                // The offset is compared first so that the subtraction cannot
                                // wrap. With 100 bytes in the buffer, offset 90 and length 20, 90
                                // <= 100 holds but 20 <= 10 does not. The INT_MAX limit is there
                                // because the callback's size is an int.
                                return view.byteOffset <= have && view.byteLength <= have - view.byteOffset &&
                                       view.byteLength <= static_cast<std::size_t>(INT_MAX);
                            }();
        if (!inside) {
            if (err) *err += "image " + std::to_string(index) + " reaches past the end of its buffer\n";
            return false;
        }
    }
    if (size <= 0) {
        cache->warnings.push_back("image " + std::to_string(index) + " (" + image->name + ") is empty");
        return true;
    }
    auto texture = Texture::loadImage(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(size)));
    if (!texture) {
        cache->warnings.push_back("image " + std::to_string(index) + " (" + image->name + ") could not be decoded");
        return true;  // the model still loads, untextured
    }
    image->width = texture->width();
    image->height = texture->height();
    cache->textures[index] = std::make_shared<Texture>(std::move(*texture));
    return true;
}

// External files (buffers, images) are read only from inside the model's folder and only up
// to a size, so a model cannot reach other files with "../" or an absolute path.
struct ModelFolder {
    std::filesystem::path root;

    // Both paths have links and ".." resolved as far as they exist, so the relative form shows
    // whether the file lies below root. For root /m/a, /m/a/t/x.png gives t/x.png and passes,
    // while /m/b/x.bin gives ../b/x.bin and is refused. An empty result, meaning no relative path
    // could be formed, is refused as well.
    [[nodiscard]] bool contains(const std::string& file) const {
        std::error_code ec;
        const auto full = std::filesystem::weakly_canonical(file, ec);
        if (ec) return false;
        const auto rel = full.lexically_relative(root);
        return !rel.empty() && *rel.begin() != ".." && rel.is_relative();
    }
};

bool fileExists(const std::string& file, void* user) {
    std::error_code ec;
    return static_cast<ModelFolder*>(user)->contains(file) && std::filesystem::is_regular_file(file, ec);
}

// The hook exists so that things like ~ can be expanded. Here the path stays unchanged, so no
// shell-style expansion takes place.
std::string expandPath(const std::string& file, void*) { return file; }

bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& file, void* user) {
    if (!static_cast<ModelFolder*>(user)->contains(file)) {
        if (err) *err += "file outside the model's folder: " + file + "\n";
        return false;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxExternalFileBytes) {
        // On failure file_size() returns the largest value of its type, so ec decides the message;
        // without it an unreadable file would be reported as too large.
        if (err) *err += (ec ? "cannot read " : "file too large: ") + file + "\n";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    out->resize(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(out->size()))) {
        if (err) *err += "cannot read " + file + "\n";
        return false;
    }
    return true;
}

bool writeWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "models are read only\n";
    return false;
}

// Builds a GltfModel from one parsed model. Both references must outlive it, and run() is good for
// a single call because it moves out_ away. Indices in the result are the glTF indices, so
// node.mesh, children and roots need no translation; that holds because meshes and nodes are
// pushed in their original order with none left out.
class Converter {
public:
    Converter(const tinygltf::Model& m, ImageCache& cache) : m_(m), cache_(cache) {}

    std::optional<GltfModel> run(std::string& error) {
        try {
            convertMeshes();
            convertNodes();
            pickRoots();
            checkDepth();
        } catch (const std::runtime_error& e) {
            error = e.what();
            return std::nullopt;
        } catch (const std::bad_alloc&) {
            error = "model too large for memory";
            return std::nullopt;
        }
        // Image warnings arose during parsing, before those of the conversion, so they go to the
        // front.
        out_.warnings.insert(out_.warnings.begin(), cache_.warnings.begin(), cache_.warnings.end());
        return std::move(out_);
    }

private:
    [[noreturn]] static void fail(const std::string& what) { throw std::runtime_error(what); }

    // Reads `count` elements of `components` values each as floats, applying the
    // normalisation glTF allows for integer texture coordinates.
    std::vector<float> readFloats(int accessorIndex, int components, const char* what) const {
        if (accessorIndex < 0 || static_cast<std::size_t>(accessorIndex) >= m_.accessors.size())
            fail(std::string(what) + ": accessor " + std::to_string(accessorIndex) + " does not exist");
        const auto& a = m_.accessors[static_cast<std::size_t>(accessorIndex)];
        if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)) != components)
            fail(std::string(what) + ": accessor " + std::to_string(accessorIndex) + " has the wrong element type");
        const auto span = locate(a, accessorIndex, what);
        std::vector<float> out(a.count * static_cast<std::size_t>(components), 0.0f);
        if (!span.first) return out;  // no buffer view: all zeros
        for (std::size_t i = 0; i < a.count; ++i) {
            const unsigned char* e = span.first + i * span.second;
            for (int c = 0; c < components; ++c) {
                float v = 0.0f;
                switch (a.componentType) {
                    // memcpy is used because the data may not be aligned for a float or a 16-bit
                    // integer. Integers are divided by the largest value of their type: byte 51
                    // reads as 0.2 and short 65535 as 1.
                    case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v, e + c * 4, 4); break;
                    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = e[c] / 255.0f; break;
                    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                        std::uint16_t s;
                        std::memcpy(&s, e + c * 2, 2);
                        v = s / 65535.0f;
                        break;
                    }
                    default: fail(std::string(what) + ": unsupported component type " + std::to_string(a.componentType));
                }
                out[i * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)] = v;
            }
        }
        return out;
    }

    // Widens 8- and 16-bit indices to 32 bits. Values are not compared with the vertex count here,
    // as this method does not know it; convertMeshes() relies on Mesh::valid() for that once the
    // triangles are built.
    std::vector<std::uint32_t> readIndices(int accessorIndex) const {
        if (accessorIndex < 0 || static_cast<std::size_t>(accessorIndex) >= m_.accessors.size())
            fail("indices: accessor " + std::to_string(accessorIndex) + " does not exist");
        const auto& a = m_.accessors[static_cast<std::size_t>(accessorIndex)];
        if (a.type != TINYGLTF_TYPE_SCALAR) fail("indices: accessor " + std::to_string(accessorIndex) + " is not scalar");
        const auto span = locate(a, accessorIndex, "indices");
        std::vector<std::uint32_t> out(a.count, 0);
        if (!span.first) return out;
        for (std::size_t i = 0; i < a.count; ++i) {
            const unsigned char* e = span.first + i * span.second;
            switch (a.componentType) {
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: out[i] = e[0]; break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    std::uint16_t s;
                    std::memcpy(&s, e, 2);
                    out[i] = s;
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: std::memcpy(&out[i], e, 4); break;
                default: fail("indices: unsupported component type " + std::to_string(a.componentType));
            }
        }
        return out;
    }

    // First element and stride, bounds-checked against the view and the buffer; the count is
    // thereby bounded by the data, so callers may allocate for it afterwards.
    std::pair<const unsigned char*, std::size_t> locate(const tinygltf::Accessor& a, int index, const char* what) const {
        const std::string where = std::string(what) + ": accessor " + std::to_string(index);
        if (a.sparse.isSparse) fail(where + " is sparse, which is not supported");
        // An accessor without a buffer view stands for zeros in glTF. No data limits its count, so
        // a fixed cap does. The null pointer tells the readers to return their zero-filled vector.
        if (a.bufferView < 0) {
            if (a.count > kMaxZeroElements) fail(where + " has too many elements");
            return {nullptr, 0};
        }
        if (static_cast<std::size_t>(a.bufferView) >= m_.bufferViews.size()) fail(where + " names a missing buffer view");
        const auto& view = m_.bufferViews[static_cast<std::size_t>(a.bufferView)];
        if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= m_.buffers.size())
            fail(where + " names a missing buffer");
        const auto& buffer = m_.buffers[static_cast<std::size_t>(view.buffer)].data;
        const int componentSize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
        const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
        if (componentSize <= 0 || components <= 0) fail(where + " has an unknown type");
        const std::size_t element = static_cast<std::size_t>(componentSize) * static_cast<std::size_t>(components);
        const std::size_t stride = view.byteStride != 0 ? view.byteStride : element;
        // Must come before the size computation, where count - 1 would wrap for an empty accessor.
        if (a.count == 0) return {nullptr, 0};
        // offset + stride * (count - 1) + element, each step checked for wrapping.
        std::size_t needed = 0;
        // The last element needs just its own size, not a whole stride. Stride 16, element 12,
        // count 3 and byteOffset 4 need 16 * 2 + 12 + 4 = 48 bytes, so a 48-byte view is enough.
        const bool wraps = __builtin_mul_overflow(stride, a.count - 1, &needed) ||
                           __builtin_add_overflow(needed, element, &needed) ||
                           __builtin_add_overflow(needed, a.byteOffset, &needed);
        // view.byteOffset is tested against the buffer's size before being subtracted from it, so
        // the unsigned difference cannot wrap. A stride below the element size would make elements
        // overlap and is refused.
        if (stride < element || wraps || needed > view.byteLength || view.byteOffset > buffer.size() ||
            view.byteLength > buffer.size() - view.byteOffset)
            fail(where + " reaches past the end of its data");
        return {buffer.data() + view.byteOffset + a.byteOffset, stride};
    }

    // Follows the glTF chain from texture to image to decoded picture. A negative index means the
    // material has no texture. A texture index out of range fails the load, while an image missing
    // from the cache costs just the texture and adds a warning.
    std::shared_ptr<Texture> baseColorTexture(int textureIndex) {
        if (textureIndex < 0) return nullptr;
        if (static_cast<std::size_t>(textureIndex) >= m_.textures.size())
            fail("material names missing texture " + std::to_string(textureIndex));
        const int source = m_.textures[static_cast<std::size_t>(textureIndex)].source;
        const auto found = cache_.textures.find(source);
        if (found == cache_.textures.end()) {
            out_.warnings.push_back("texture " + std::to_string(textureIndex) + " has no decoded image");
            return nullptr;
        }
        return found->second;
    }

    // Expands strips and fans so that later code handles one layout. A strip 0 1 2 3 gives (0, 1,
    // 2) and (1, 3, 2): odd triangles swap two corners so that the facing stays the same along the
    // strip. A fan 0 1 2 3 gives (1, 2, 0) and (2, 3, 0). In a plain list an incomplete last
    // triangle is cut off, so 7 indices become 6.
    static std::vector<std::uint32_t> toTriangleList(int mode, std::vector<std::uint32_t> idx) {
        std::vector<std::uint32_t> list;
        if (mode == TINYGLTF_MODE_TRIANGLES) {
            idx.resize(idx.size() - idx.size() % 3);
            return idx;
        }
        for (std::size_t i = 0; i + 2 < idx.size(); ++i) {
            if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
                const bool odd = i % 2 == 1;
                list.insert(list.end(), {idx[i], idx[odd ? i + 2 : i + 1], idx[odd ? i + 1 : i + 2]});
            } else {  // fan
                list.insert(list.end(), {idx[i + 1], idx[i + 2], idx[0]});
            }
        }
        return list;
    }

    void convertMeshes() {
        for (std::size_t mi = 0; mi < m_.meshes.size(); ++mi) {
            const auto& src = m_.meshes[mi];
            GltfModel::MeshData mesh{src.name, {}};
            for (std::size_t pi = 0; pi < src.primitives.size(); ++pi) {
                const auto& p = src.primitives[pi];
                const std::string label = "mesh " + std::to_string(mi) + " primitive " + std::to_string(pi);
                if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
                    p.mode != TINYGLTF_MODE_TRIANGLE_FAN) {
                    out_.warnings.push_back(label + " is not made of triangles and was skipped");
                    continue;
                }
                const auto pos = p.attributes.find("POSITION");
                if (pos == p.attributes.end()) fail(label + " has no positions");

                GltfModel::Primitive prim;
                int texCoord = 0;
                if (p.material >= 0) {
                    if (static_cast<std::size_t>(p.material) >= m_.materials.size())
                        fail(label + " names missing material " + std::to_string(p.material));
                    const auto& pbr = m_.materials[static_cast<std::size_t>(p.material)].pbrMetallicRoughness;
                    if (pbr.baseColorFactor.size() == 4)
                        prim.baseColorFactor = {static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
                                                static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3])};
                    prim.baseColorTexture = baseColorTexture(pbr.baseColorTexture.index);
                    // The material names which UV set its texture uses; a value of 1 makes the
                    // lookup below read TEXCOORD_1. Without that attribute uvs stays empty.
                    texCoord = pbr.baseColorTexture.texCoord;
                }

                Mesh& out = prim.mesh;
                out.name = src.primitives.size() == 1 ? src.name : src.name + "." + std::to_string(pi);
                const auto xyz = readFloats(pos->second, 3, "positions");
                out.positions.reserve(xyz.size() / 3);
                // The mirror turns (1, 2, 3) into (1, 2, -3). Normals, winding and node poses are
                // adapted to the same mirror, so a change to one must be made to all of them.
                for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) out.positions.push_back({xyz[i], xyz[i + 1], -xyz[i + 2]});

                if (const auto nor = p.attributes.find("NORMAL"); nor != p.attributes.end()) {
                    const auto n = readFloats(nor->second, 3, "normals");
                    if (n.size() / 3 != out.positions.size()) fail(label + " has a normal count unlike its position count");
                    out.normals.reserve(n.size() / 3);
                    for (std::size_t i = 0; i + 2 < n.size(); i += 3) out.normals.push_back({n[i], n[i + 1], -n[i + 2]});
                }

                const auto uv = p.attributes.find("TEXCOORD_" + std::to_string(texCoord));
                if (uv != p.attributes.end()) {
                    const auto st = readFloats(uv->second, 2, "texture coordinates");
                    if (st.size() / 2 != out.positions.size()) fail(label + " has a UV count unlike its position count");
                    out.uvs.reserve(st.size() / 2);
                    // glTF has v = 0 at the top of the image; flipping puts it at the bottom, so
                    // 0.1 becomes 0.9.
                    for (std::size_t i = 0; i + 1 < st.size(); i += 2) out.uvs.push_back({st[i], 1.0f - st[i + 1]});
                }

                std::vector<std::uint32_t> idx;
                if (p.indices >= 0) {
                    idx = readIndices(p.indices);
                } else {
                    // A primitive without indices uses its vertices in order. Writing out 0, 1, 2
                    // and so on lets it take the same path as an indexed one.
                    idx.resize(out.positions.size());
                    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint32_t>(i);
                }
                // Expanding comes before the swap below, which relies on each group of three being
                // one triangle. The strip triangles (0, 1, 2) and (1, 3, 2) end up as (0, 2, 1)
                // and (1, 2, 3).
                out.triangles = toTriangleList(p.mode, std::move(idx));
                // Mirroring z keeps the glTF front faces counter-clockwise; ours are clockwise.
                for (std::size_t i = 0; i + 2 < out.triangles.size(); i += 3) std::swap(out.triangles[i + 1], out.triangles[i + 2]);
                if (!out.valid()) fail(label + " has an index past its vertices");
                out.recalculateBounds();
                mesh.primitives.push_back(std::move(prim));
            }
            // Pushed even when its primitives were all skipped, since nodes refer to meshes by
            // position.
            out_.meshes.push_back(std::move(mesh));
        }
    }

    // Copies names, links and poses, and records each node's parent on the way. A second parent is
    // refused, which also catches a child listed twice. Self-reference needs its own test, because
    // parents still holds -1 when a node first names itself.
    void convertNodes() {
        std::vector<int> parents(m_.nodes.size(), -1);
        for (std::size_t ni = 0; ni < m_.nodes.size(); ++ni) {
            const auto& src = m_.nodes[ni];
            GltfModel::Node node;
            node.name = src.name;
            if (src.mesh >= 0 && static_cast<std::size_t>(src.mesh) >= m_.meshes.size())
                fail("node " + std::to_string(ni) + " names missing mesh " + std::to_string(src.mesh));
            node.mesh = src.mesh;
            for (int c : src.children) {
                if (c < 0 || static_cast<std::size_t>(c) >= m_.nodes.size())
                    fail("node " + std::to_string(ni) + " names missing child " + std::to_string(c));
                if (parents[static_cast<std::size_t>(c)] != -1 || static_cast<std::size_t>(c) == ni)
                    fail("node " + std::to_string(c) + " has more than one parent");
                parents[static_cast<std::size_t>(c)] = static_cast<int>(ni);
                node.children.push_back(c);
            }

            Vec3 t, s{1, 1, 1};
            Quat r;
            // A matrix takes the place of separate translation, rotation and scale. It is split
            // into those parts first, so that the one mirror step below serves both forms.
            if (src.matrix.size() == 16) {
                Mat4 m;
                for (int i = 0; i < 16; ++i) m.m[static_cast<std::size_t>(i)] = static_cast<float>(src.matrix[static_cast<std::size_t>(i)]);
                m.decompose(t, r, s);
            } else {
                if (src.translation.size() == 3)
                    t = {static_cast<float>(src.translation[0]), static_cast<float>(src.translation[1]), static_cast<float>(src.translation[2])};
                if (src.rotation.size() == 4)
                    r = Quat{static_cast<float>(src.rotation[0]), static_cast<float>(src.rotation[1]),
                             static_cast<float>(src.rotation[2]), static_cast<float>(src.rotation[3])}.normalized();
                if (src.scale.size() == 3)
                    s = {static_cast<float>(src.scale[0]), static_cast<float>(src.scale[1]), static_cast<float>(src.scale[2])};
            }
            // The z mirror: positions flip z, rotations keep their z part and flip x and y.
            node.position = {t.x, t.y, -t.z};
            // A quarter turn about x, (0.707, 0, 0, 0.707), becomes (-0.707, 0, 0, 0.707), while a
            // turn about z stays as it was. Scale needs no change, since mirroring an axis does
            // not alter lengths along it.
            node.rotation = Quat{-r.x, -r.y, r.z, r.w};
            node.scale = s;
            out_.nodes.push_back(std::move(node));
        }
        parents_ = std::move(parents);
    }

    // Without scenes, each node that has no parent becomes a root. Otherwise roots come from the
    // default scene, or from scene 0 when none is named. A listed node that has a parent is
    // refused, as it would appear both on its own and under that parent.
    void pickRoots() {
        if (m_.scenes.empty()) {
            for (std::size_t i = 0; i < parents_.size(); ++i)
                if (parents_[i] == -1) out_.roots.push_back(static_cast<int>(i));
            return;
        }
        const std::size_t scene = m_.defaultScene >= 0 ? static_cast<std::size_t>(m_.defaultScene) : 0;
        if (scene >= m_.scenes.size()) fail("default scene " + std::to_string(scene) + " does not exist");
        for (int n : m_.scenes[scene].nodes) {
            if (n < 0 || static_cast<std::size_t>(n) >= m_.nodes.size()) fail("scene names missing node " + std::to_string(n));
            if (parents_[static_cast<std::size_t>(n)] != -1) fail("scene root node " + std::to_string(n) + " has a parent");
            out_.roots.push_back(n);
        }
    }

    // Without recursion, so the check itself cannot run out of stack.
    void checkDepth() const {
        std::vector<std::pair<int, int>> open;  // node, depth
        for (int r : out_.roots) open.emplace_back(r, 1);
        while (!open.empty()) {
            const auto [node, depth] = open.back();
            open.pop_back();
            if (depth > kMaxNodeDepth)
                fail("nodes nested deeper than " + std::to_string(kMaxNodeDepth) + " levels");
            for (int c : out_.nodes[static_cast<std::size_t>(node)].children) open.emplace_back(c, depth + 1);
        }
    }

    const tinygltf::Model& m_;
    ImageCache& cache_;
    GltfModel out_;
    std::vector<int> parents_;
};

}  // namespace

std::optional<GltfModel> GltfLoader::load(const std::filesystem::path& file, std::string* error) {
    std::error_code ec;
    const auto size = std::filesystem::is_regular_file(file, ec) ? std::filesystem::file_size(file, ec) : 0;
    std::ifstream in(file, std::ios::binary);
    if (!in || ec || !std::filesystem::is_regular_file(file, ec)) {
        if (error) *error = "cannot open " + file.string();
        return std::nullopt;
    }
    // Tested before the allocation, with the same limit as for external files: 256 << 20 =
    // 268435456 bytes.
    if (size > kMaxExternalFileBytes) {
        if (error) *error = "model too large: " + file.string();
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        if (error) *error = "cannot read " + file.string();
        return std::nullopt;
    }
    return loadFromMemory(bytes, file.parent_path(), error);
}

std::optional<GltfModel> GltfLoader::loadFromMemory(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& baseDir, std::string* error) {
    std::string err, warn;
    // The reader takes its length as an unsigned int, and a larger size would be cut short by the
    // cast below.
    if (bytes.size() > 0xffffffffu) {
        if (error) *error = "model too large";
        return std::nullopt;
    }
    tinygltf::Model model;
    ImageCache cache;
    // decodeImage() checks buffer views through this pointer while the reader is still filling the
    // model.
    cache.model = &model;
    std::error_code ec;
    // Made canonical here because contains() compares resolved paths. An empty baseDir means the
    // current directory.
    ModelFolder folder{std::filesystem::weakly_canonical(baseDir.empty() ? std::filesystem::current_path(ec) : baseDir, ec)};
    tinygltf::TinyGLTF reader;
    reader.SetImageLoader(&decodeImage, &cache);
    reader.SetFsCallbacks(tinygltf::FsCallbacks{&fileExists, &expandPath, &readWholeFile, &writeWholeFile, &folder});
    // Binary files start with the four bytes glTF; anything else is tried as JSON text.
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    const auto length = static_cast<unsigned int>(bytes.size());
    bool ok = false;
    try {
        ok = binary ? reader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), length, folder.root.string())
                    : reader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()), length,
                                                 folder.root.string());
    } catch (const std::exception&) {
        ok = false;
        err = "not a readable glTF 2.0 model";
    }
    if (!ok) {
        if (error) *error = err.empty() ? "not a glTF 2.0 model" : err;
        return std::nullopt;
    }
    std::string convertError;
    auto out = Converter(model, cache).run(convertError);
    if (!out) {
        if (error) *error = convertError;
        return std::nullopt;
    }
    // The reader's warnings arrive as one string and go last, after the image and conversion
    // warnings.
    if (!warn.empty()) out->warnings.push_back(warn);
    return out;
}

}  // namespace pagepop::engine
