/*
 * Draws an engine's scene and UI into an offscreen framebuffer, which can then be read back into a
 * texture or shown in a window. render() follows the screen size, frees GL objects whose owners
 * have gone, extracts a draw list and paints background, opaque meshes, see-through meshes and UI,
 * in that order. Textures and meshes are uploaded on first use and again when their version
 * changes. install() hooks render() into the engine's render step, and uninstall() puts the
 * previous step back. GL calls need the context current, so the methods that issue them make it so
 * first.
 */
#include "engine/gl/GlRenderer.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "engine/core/Log.hpp"
#include "engine/gl/GlContext.hpp"
#include "engine/render/Mesh.hpp"
#include "engine/render/Screen.hpp"

namespace pagepop::engine {
namespace {

// Set by install() and cleared when that same renderer is uninstalled, which its destructor also
// does. It owns nothing.
GlRenderer* activeRenderer = nullptr;

// The attribute locations match the pointers set up in meshFor(). The normal keeps whatever scale
// the model-view matrix gives it; the fragment shader divides by its length.
constexpr const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec3 aNormal;
uniform mat4 uMvp;
uniform mat4 uModelView;
out vec2 vUv;
out vec3 vNormal;
void main() {
    vUv = aUv;
    vNormal = mat3(uModelView) * aNormal;
    gl_Position = uMvp * vec4(aPosition, 1.0);
}
)";

// Shading runs from 0.58 for a surface facing away from the light to 1.0 for one facing it: at 60
// degrees it is 0.58 + 0.42 * 0.5 = 0.79. A normal no longer than 0.5 counts as none, which leaves
// meshes uploaded with zero normals unshaded. Alpha is not touched, and uColor has no effect on a
// textured mesh.
constexpr const char* kMeshFragment = R"(#version 330 core
in vec2 vUv;
in vec3 vNormal;
uniform sampler2D uTexture;
uniform int uUseTexture;
uniform vec4 uColor;
uniform int uLit;
out vec4 oColor;
// In view space (x right, y up, z forward): from above, a little left, behind the camera.
const vec3 kToLight = normalize(vec3(-0.35, 0.75, -0.55));
void main() {
    oColor = uUseTexture != 0 ? texture(uTexture, vUv) : uColor;
    float n = length(vNormal);
    if (uLit != 0 && n > 0.5) {
        float shade = 0.58 + 0.42 * max(dot(vNormal / n, kToLight), 0.0);
        oColor.rgb *= shade;
    }
}
)";

// Quads in frame pixels from the bottom-left: the background picture and the UI.
constexpr const char* kFlatVertex = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uFrameSize;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = vec4(aPosition / uFrameSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The vertex colour tints the texture, so white shows a picture in its own colours.
constexpr const char* kFlatFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform int uUseTexture;
out vec4 oColor;
void main() {
    oColor = uUseTexture != 0 ? vColor * texture(uTexture, vUv) : vColor;
}
)";

GLuint compile(GLenum type, const char* source) {
    // The caller owns the returned shader; on failure it is deleted here before the throw.
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Filled with zeros so that the message is a valid string even if the driver writes
        // nothing.
        char info[1024] = {};
        glGetShaderInfoLog(shader, sizeof info, nullptr, info);
        glDeleteShader(shader);
        throw std::runtime_error(std::string("shader did not compile: ") + info);
    }
    return shader;
}

// Builds a program from two sources. Whichever step fails, the shaders and the program made so far
// are deleted before the exception leaves.
GLuint link(const char* vertex, const char* fragment) {
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    GLuint fs = 0;
    try {
        fs = compile(GL_FRAGMENT_SHADER, fragment);
    } catch (...) {
        glDeleteShader(vs);
        throw;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // A shader attached to a program is only marked for deletion here and goes when the program
    // does, so this can come before the link check.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char info[1024] = {};
        glGetProgramInfoLog(program, sizeof info, nullptr, info);
        glDeleteProgram(program);
        throw std::runtime_error(std::string("shader program did not link: ") + info);
    }
    return program;
}

// GL names of textures whose Texture went away, to delete on the GL thread. Shared with
// every texture's release function, so it may outlive the renderer.
struct DeleteQueue {
    // Guards both fields below: a texture may be released on a thread other than the GL one.
    std::mutex mutex;
    std::vector<GLuint> names;
    // Once false, pushed names are dropped, because the renderer deletes its remaining textures
    // itself as it shuts down.
    bool open = true;

    void push(std::uint32_t name) {
        std::lock_guard lock(mutex);
        if (open) names.push_back(name);
    }
    std::vector<GLuint> take() {
        // Swapped out under the lock, so the GL deletions that follow do not hold up a thread that
        // is pushing.
        std::lock_guard lock(mutex);
        return std::exchange(names, {});
    }
    void close() {
        std::lock_guard lock(mutex);
        open = false;
        names.clear();
    }
};

// The release function a renderer puts on the textures it uploads; its queue tells whose
// GL name a texture holds.
struct GpuRelease {
    std::shared_ptr<DeleteQueue> queue;
    void operator()(std::uint32_t name) const { queue->push(name); }
};

// The constructor's attribute pointers depend on this order: position at float 0, UV at 2, colour
// at 4.
struct FlatVertex {
    float x, y, u, v, r, g, b, a;
};

}  // namespace

// The renderer's GL names and upload caches. A name of 0 means not made yet. Methods that call GL
// expect the context to be current already.
struct GlRenderer::Gl {
    GLuint framebuffer = 0;
    GLuint colorBuffer = 0;
    GLuint depthBuffer = 0;
    GLuint meshProgram = 0;
    // GL ignores a value set at location -1, so a uniform that the shader compiler removed needs
    // no special case.
    GLint meshMvp = -1, meshUseTexture = -1, meshColor = -1, meshTexture = -1, meshModelView = -1, meshLit = -1;
    GLuint flatProgram = 0;
    GLint flatFrameSize = -1, flatUseTexture = -1, flatTexture = -1;
    GLuint flatVao = 0, flatVbo = 0;
    std::vector<FlatVertex> flatVertices;

    struct TextureInfo {
        int width = 0, height = 0;
        TextureFormat format = TextureFormat::RGB24;
    };
    std::shared_ptr<DeleteQueue> deletes = std::make_shared<DeleteQueue>();
    // What was last uploaded under each GL name. upload() uses it to choose between updating in
    // place and allocating anew, and the destructor uses it as the list of textures to delete.
    std::unordered_map<GLuint, TextureInfo> textures;

    struct MeshEntry {
        // Weak, so that the cache does not keep a mesh alive; once it has expired, drainDeletes()
        // frees the buffers.
        std::weak_ptr<const Mesh> mesh;
        std::uint64_t version = 0;
        GLuint vao = 0, vbo = 0, ebo = 0;
        GLsizei indexCount = 0;
        bool drawable = false;
    };
    // Keyed by address, which a new mesh can take over from one that has gone; meshFor() uses the
    // weak pointer to tell them apart.
    std::unordered_map<const Mesh*, MeshEntry> meshes;

    void deleteMesh(MeshEntry& e) {
        if (e.vao) glDeleteVertexArrays(1, &e.vao);
        if (e.vbo) glDeleteBuffers(1, &e.vbo);
        if (e.ebo) glDeleteBuffers(1, &e.ebo);
        // Zeroed so that a second call deletes nothing and an entry that cannot be drawn keeps no
        // stale names.
        e.vao = e.vbo = e.ebo = 0;
    }

    // Textures arrive through the queue, as their release may happen on any thread. Meshes are
    // found by walking the cache for expired pointers, so the work grows with the number of cached
    // meshes.
    void drainDeletes() {
        for (GLuint name : deletes->take()) {
            textures.erase(name);
            glDeleteTextures(1, &name);
        }
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (it->second.mesh.expired()) {
                deleteMesh(it->second);
                // erase() invalidates the current iterator and returns the next one, hence no
                // increment in this branch.
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The GL texture for `t`, uploaded if it is new to this renderer or changed since.
    GLuint textureFor(Texture& t) {
        Texture::GpuSlot& slot = t.gpu();
        // GL names are small numbers that repeat between contexts, so the handle alone cannot tell
        // who owns it. The comparison of queues does; target() gives null when the release
        // function is of another type.
        const auto* release = slot.release ? slot.release.target<GpuRelease>() : nullptr;
        const bool ours = slot.handle != 0 && release && release->queue == deletes;
        if (!ours) {
            // A name from another renderer (another context) means nothing here: hand it
            // back to its owner and upload afresh.
            if (slot.handle && slot.release) slot.release(slot.handle);
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            // A mipmap filter on a texture without its smaller levels makes it incomplete, and it
            // would sample as black. The filter therefore follows the same flag that makes
            // upload() build the levels.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.mipmaps() ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            slot.handle = name;
            slot.release = GpuRelease{deletes};
            // A new name has no storage yet, so the fresh flag rules out an update in place.
            upload(t, name, true);
            return name;
        }
        // Bound even when nothing has changed: the drawing code relies on the binding and ignores
        // the returned name.
        glBindTexture(GL_TEXTURE_2D, slot.handle);
        if (slot.uploadedVersion != t.version()) upload(t, slot.handle, false);
        return slot.handle;
    }

    // Expects `name` to be bound to GL_TEXTURE_2D. With unchanged size and format the existing
    // storage is overwritten; otherwise it is allocated again.
    void upload(Texture& t, GLuint name, bool fresh) {
        const GLenum format = t.format() == TextureFormat::RGB24 ? GL_RGB : GL_RGBA;
        // The rows are packed without padding. At GL's default alignment of 4, an RGB picture 3
        // pixels wide would be read with rows of 12 bytes instead of 9.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        TextureInfo& info = textures[name];
        if (!fresh && info.width == t.width() && info.height == t.height() && info.format == t.format()) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width(), t.height(), format, GL_UNSIGNED_BYTE, t.pixels().data());
        } else {
            const GLint internal = t.format() == TextureFormat::RGB24 ? GL_RGB8 : GL_RGBA8;
            glTexImage2D(GL_TEXTURE_2D, 0, internal, t.width(), t.height(), 0, format, GL_UNSIGNED_BYTE,
                         t.pixels().data());
            info = {t.width(), t.height(), t.format()};
        }
        // The smaller levels are made from the full picture, so they have to be rebuilt after each
        // upload.
        if (t.mipmaps()) glGenerateMipmap(GL_TEXTURE_2D);
        t.gpu().uploadedVersion = t.version();
    }

    // The GL buffers for `mesh`, uploaded when new or changed; null when it cannot be drawn.
    const MeshEntry* meshFor(const std::shared_ptr<const Mesh>& mesh) {
        MeshEntry& e = meshes[mesh.get()];
        // False for an entry just added, whose weak pointer is empty, and for one left by an
        // earlier mesh at the same address. Both go on to a full upload.
        const bool same = !e.mesh.expired() && e.mesh.lock() == mesh;
        if (same && e.version == mesh->version) return e.drawable ? &e : nullptr;
        deleteMesh(e);
        e.mesh = mesh;
        e.version = mesh->version;
        e.drawable = mesh->valid() && !mesh->triangles.empty();
        // The entry stays cached with its version, so the warning comes once per version and not
        // on each frame. A mesh without triangles is passed over silently.
        if (!e.drawable) {
            if (!mesh->triangles.empty())
                Log::warning("mesh '" + mesh->name + "' has indices out of range or stray UVs; not drawn");
            return nullptr;
        }
        std::vector<float> vertices;
        // Eight floats per vertex: three of position, two of UV, three of normal. The stride and
        // offsets below depend on this.
        vertices.reserve(mesh->positions.size() * 8);
        const bool hasUv = !mesh->uvs.empty();
        // Normals are used when there is one for each position; a list of another length is
        // ignored as a whole.
        const bool hasNormals = mesh->normals.size() == mesh->positions.size();
        for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
            const Vec3 p = mesh->positions[i];
            const Vec2 uv = hasUv ? mesh->uvs[i] : Vec2{};
            const Vec3 n = hasNormals ? mesh->normals[i] : Vec3{};  // none: drawn unlit
            vertices.insert(vertices.end(), {p.x, p.y, p.z, uv.x, uv.y, n.x, n.y, n.z});
        }
        glGenVertexArrays(1, &e.vao);
        glBindVertexArray(e.vao);
        glGenBuffers(1, &e.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, e.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_STATIC_DRAW);
        glGenBuffers(1, &e.ebo);
        // The vertex array records the element buffer binding, so this has to happen while e.vao
        // is bound. It also lets the draw call bind the array alone.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e.ebo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->triangles.size() * sizeof(std::uint32_t)),
                     mesh->triangles.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float),
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float),
                              reinterpret_cast<const void*>(5 * sizeof(float)));
        // Unbound so that later buffer bindings cannot change this mesh's array.
        glBindVertexArray(0);
        e.indexCount = static_cast<GLsizei>(mesh->triangles.size());
        return &e;
    }

    // Used for the first frame and for each resize: the objects are made once, and their storage
    // is allocated again at the new size. It leaves the framebuffer bound and cleared to opaque
    // black, and throws when the driver does not accept the combination.
    void makeFrame(int width, int height) {
        if (!framebuffer) glGenFramebuffers(1, &framebuffer);
        if (!colorBuffer) glGenRenderbuffers(1, &colorBuffer);
        if (!depthBuffer) glGenRenderbuffers(1, &depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("offscreen frame of " + std::to_string(width) + " x " + std::to_string(height) +
                                     " is incomplete (status " + std::to_string(status) + ")");
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Adds the two triangles of a quad given bottom-left, bottom-right, top-right, top-left.
    void addQuad(const Vec2 (&p)[4], const Vec2 (&uv)[4], Color c) {
        // Both triangles share the diagonal from corner 0 to corner 2. drawFlat() counts on six
        // vertices per quad.
        static constexpr int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i : order) flatVertices.push_back({p[i].x, p[i].y, uv[i].x, uv[i].y, c.r, c.g, c.b, c.a});
    }

    // Draws flatVertices in runs that share one texture (null: plain colour).
    void drawFlat(const std::vector<Texture*>& quadTextures, int width, int height) {
        // Expects one entry in quadTextures for each quad in flatVertices, in the same order.
        if (flatVertices.empty()) return;
        glUseProgram(flatProgram);
        glUniform2f(flatFrameSize, static_cast<float>(width), static_cast<float>(height));
        glUniform1i(flatTexture, 0);
        glBindVertexArray(flatVao);
        glBindBuffer(GL_ARRAY_BUFFER, flatVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(flatVertices.size() * sizeof(FlatVertex)),
                     flatVertices.data(), GL_STREAM_DRAW);
        glActiveTexture(GL_TEXTURE0);
        // Quads are not sorted by texture, since later ones must cover earlier ones. Textures A,
        // A, B, A make three draws: 12 vertices from 0, 6 from 12 and 6 from 18.
        std::size_t start = 0;
        while (start < quadTextures.size()) {
            std::size_t end = start + 1;
            while (end < quadTextures.size() && quadTextures[end] == quadTextures[start]) ++end;
            if (Texture* t = quadTextures[start]) {
                textureFor(*t);
                glUniform1i(flatUseTexture, 1);
            } else {
                glUniform1i(flatUseTexture, 0);
            }
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(start * 6), static_cast<GLsizei>((end - start) * 6));
            start = end;
        }
        glBindVertexArray(0);
        // Emptied for the next batch; the vector keeps its memory, so later frames seldom
        // allocate.
        flatVertices.clear();
    }
};

GlRenderer::GlRenderer(GlContext& context, int width, int height)
    : context_(context), gl_(std::make_unique<Gl>()), width_(width), height_(height) {
    // Refused before the first GL call, when there is nothing to undo yet.
    if (width < 1 || height < 1)
        throw std::invalid_argument("frame size must be at least 1 x 1, got " + std::to_string(width) + " x " +
                                    std::to_string(height));
    context_.makeCurrent();
    try {
        gl_->meshProgram = link(kMeshVertex, kMeshFragment);
        gl_->meshMvp = glGetUniformLocation(gl_->meshProgram, "uMvp");
        gl_->meshUseTexture = glGetUniformLocation(gl_->meshProgram, "uUseTexture");
        gl_->meshColor = glGetUniformLocation(gl_->meshProgram, "uColor");
        gl_->meshModelView = glGetUniformLocation(gl_->meshProgram, "uModelView");
        gl_->meshLit = glGetUniformLocation(gl_->meshProgram, "uLit");
        gl_->meshTexture = glGetUniformLocation(gl_->meshProgram, "uTexture");
        gl_->flatProgram = link(kFlatVertex, kFlatFragment);
        gl_->flatFrameSize = glGetUniformLocation(gl_->flatProgram, "uFrameSize");
        gl_->flatUseTexture = glGetUniformLocation(gl_->flatProgram, "uUseTexture");
        gl_->flatTexture = glGetUniformLocation(gl_->flatProgram, "uTexture");

        glGenVertexArrays(1, &gl_->flatVao);
        glBindVertexArray(gl_->flatVao);
        glGenBuffers(1, &gl_->flatVbo);
        glBindBuffer(GL_ARRAY_BUFFER, gl_->flatVbo);
        const auto stride = static_cast<GLsizei>(sizeof(FlatVertex));
        // Each attribute pointer remembers the buffer bound at the time of the call, here flatVbo.
        // drawFlat() can then refill that buffer without describing the layout again.
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(2 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(4 * sizeof(float)));
        glBindVertexArray(0);

        gl_->makeFrame(width, height);
    } catch (...) {
        if (gl_->meshProgram) glDeleteProgram(gl_->meshProgram);
        if (gl_->flatProgram) glDeleteProgram(gl_->flatProgram);
        throw;
    }
    // Comes last, so a constructor that throws leaves the screen size as it was.
    Screen::setSize(width, height);
}

GlRenderer::~GlRenderer() {
    // First of all, so that the engine no longer holds a render step that points at this object.
    uninstall();
    Gl& g = *gl_;
    // Textures may outlive the renderer and still release their names; from here on those are
    // dropped. Names queued but not yet drained are still in g.textures, so the loop below deletes
    // them too.
    g.deletes->close();
    try {
        context_.makeCurrent();
    } catch (const std::exception& e) {
        // The GL objects go with the context; nothing else to free.
        Log::warning(std::string("renderer shut down without its context: ") + e.what());
        return;
    }
    for (auto& [name, info] : g.textures) glDeleteTextures(1, &name);
    for (auto& [mesh, entry] : g.meshes) g.deleteMesh(entry);
    glDeleteVertexArrays(1, &g.flatVao);
    glDeleteBuffers(1, &g.flatVbo);
    glDeleteProgram(g.meshProgram);
    glDeleteProgram(g.flatProgram);
    glDeleteRenderbuffers(1, &g.colorBuffer);
    glDeleteRenderbuffers(1, &g.depthBuffer);
    glDeleteFramebuffers(1, &g.framebuffer);
}

void GlRenderer::install(Engine& engine) {
    // Without this, a second install() on the same engine would save this renderer's own step as
    // the previous one.
    uninstall();
    engine_ = &engine;
    // The step captures this object, so the renderer must stay at its address until it is
    // uninstalled, and the engine must live that long too.
    previousStep_ = engine.setRenderStep([this] { render(*engine_); });
    activeRenderer = this;
}

void GlRenderer::uninstall() {
    // Another renderer may have been installed since; its entry is left alone.
    if (activeRenderer == this) activeRenderer = nullptr;
    if (!engine_) return;
    // Puts back the step found at install(). Renderers stacked on one engine therefore have to
    // come off in reverse order.
    engine_->setRenderStep(std::move(previousStep_));
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    previousStep_ = nullptr;
    engine_ = nullptr;
}

GlRenderer* GlRenderer::active() { return activeRenderer; }

void GlRenderer::resize(int width, int height) {
    if (width < 1 || height < 1)
        throw std::invalid_argument("frame size must be at least 1 x 1, got " + std::to_string(width) + " x " +
                                    std::to_string(height));
    context_.makeCurrent();
    // If this throws, width_, height_ and the Screen size are not touched.
    gl_->makeFrame(width, height);
    width_ = width;
    height_ = height;
    Screen::setSize(width, height);
}

void GlRenderer::render(Engine& engine) {
    // Someone else set the screen size (a test, a layout): the frame follows, so that the
    // projection, the UI layout and the frame agree.
    if ((Screen::width() != width_ || Screen::height() != height_) && Screen::width() > 0 && Screen::height() > 0)
        resize(Screen::width(), Screen::height());
    context_.makeCurrent();
    Gl& g = *gl_;
    // Needs the context current, hence after makeCurrent(). Done before the draw list is
    // extracted, so names released since the last frame are gone before new uploads.
    g.drainDeletes();
    glBindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
    glViewport(0, 0, width_, height_);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    // glClear() obeys the depth mask: with it off, the depth buffer would keep the last frame's
    // values.
    glDepthMask(GL_TRUE);

    const SceneDrawList list = SceneDrawList::extract(engine, static_cast<float>(width_), static_cast<float>(height_));
    glClearColor(list.clear.r, list.clear.g, list.clear.b, list.clear.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawBackground(list);
    drawMeshes(list);
    // The UI is layered by list order alone and must not be hidden by meshes that are near the
    // camera.
    glDisable(GL_DEPTH_TEST);
    if (uiSource_) drawUi(uiSource_(engine));
}

// The background picture over the whole frame (turned with the view), behind everything.
// Turned, the whole frame is still drawn, each corner with the picture point the turn brings
// there: where the turned picture does not reach, its edge stretches out (the texture clamps
// to its edge) rather than leaving the clear colour.
void GlRenderer::drawBackground(const SceneDrawList& list) {
    // With the test off no depth is written either, so the picture leaves the cleared depth for
    // the meshes. drawMeshes() turns the test on again.
    glDisable(GL_DEPTH_TEST);
    if (!list.background) return;
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    const Vec2 corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    // Drawn through the inverse turn; a fold at its narrowest has none, so it is held just short.
    Projection::ViewTurn t = list.viewTurn;
    // Moves a value near zero out to 0.001 while keeping its sign, so the picture does not flip
    // over: -0.0002 becomes -0.001.
    const auto away = [](float x) { return std::abs(x) < 1e-3f ? std::copysign(1e-3f, x) : x; };
    // With xx = 0, yy = 1 and no cross terms the determinant is 0; raising xx to 0.001 makes it
    // 0.001, which can be divided by.
    if (std::abs(t.xx * t.yy - t.xy * t.yx) < 1e-6f) {
        t.xx = away(t.xx);
        t.yy = away(t.yy);
    }
    // Some turns still have no inverse, for instance with all four entries 1, where 1 * 1 - 1 * 1
    // = 0. They are replaced by the default turn.
    if (std::abs(t.xx * t.yy - t.xy * t.yx) < 1e-6f) t = {};
    const float det = t.xx * t.yy - t.xy * t.yx;
    const Vec2 centre{w / 2, h / 2};
    Vec2 uvs[4];
    for (int i = 0; i < 4; ++i) {
        const Vec2 d = corners[i] - centre;
        // The inverse matrix applied about the frame's centre. For a 200 x 100 frame with xx = yy
        // = 0, xy = -1 and yx = 1, the corner (0, 0) has d = (-100, -50) and gives p = (50, 150),
        // so u = 0.25 and v = 1.5. Being above 1, that v samples the picture's edge.
        const Vec2 p = centre + Vec2{(t.yy * d.x - t.xy * d.y) / det, (-t.yx * d.x + t.xx * d.y) / det};
        const float u = p.x / w, v = p.y / h;
        uvs[i] = {list.mirrorHorizontal ? 1.0f - u : u, list.mirrorVertical ? 1.0f - v : v};
    }
    gl_->addQuad(corners, uvs, Color::white());
    gl_->drawFlat({list.background}, width_, height_);
}

// Opaque meshes depth-tested; then the see-through ones blended over them, without writing depth.
void GlRenderer::drawMeshes(const SceneDrawList& list) {
    // Without a camera there is no view to draw meshes from; the background and the UI still
    // appear.
    if (!list.hasCamera) return;
    Gl& g = *gl_;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glUseProgram(g.meshProgram);
    glUniform1i(g.meshTexture, 0);
    glActiveTexture(GL_TEXTURE0);
    auto draw = [&](const SceneDrawList::MeshDraw& d) {
        // May upload, which ends with no vertex array bound, so the entry's own array is bound
        // further down, just before the draw.
        const auto* entry = g.meshFor(d.mesh);
        if (!entry) return;
        if (d.texture) {
            g.textureFor(*d.texture);
            glUniform1i(g.meshUseTexture, 1);
        } else {
            glUniform1i(g.meshUseTexture, 0);
            glUniform4f(g.meshColor, d.color.r, d.color.g, d.color.b, d.color.a);
        }
        // Passed untransposed, so the matrix data has to be in column order, as GL expects.
        glUniformMatrix4fv(g.meshMvp, 1, GL_FALSE, d.modelViewProjection.data());
        glUniformMatrix4fv(g.meshModelView, 1, GL_FALSE, d.modelView.data());
        glUniform1i(g.meshLit, d.lit ? 1 : 0);
        glBindVertexArray(entry->vao);
        glDrawElements(GL_TRIANGLES, entry->indexCount, GL_UNSIGNED_INT, nullptr);
    };
    for (const auto& d : list.opaque) draw(d);
    if (!list.seeThrough.empty()) {
        glEnable(GL_BLEND);
        // Colour is mixed by the source's alpha, while the frame's own alpha is kept: white at
        // alpha 0.5 over black gives 0.5 grey and leaves the alpha as it was.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        // The depth test stays on, so opaque meshes in front still hide these, but one see-through
        // mesh cannot block another that is drawn after it.
        glDepthMask(GL_FALSE);
        for (const auto& d : list.seeThrough) draw(d);
        // Restored here because the depth clear and opaque drawing need depth writes.
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    glBindVertexArray(0);
}

// The UI on top, blended in list order; the frame's alpha stays opaque.
void GlRenderer::drawUi(const std::vector<UiQuad>& quads) {
    if (quads.empty()) return;
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    // Runs in step with the quads added below; a null entry stands for a quad of plain colour.
    std::vector<Texture*> quadTextures;
    quadTextures.reserve(quads.size());
    for (const UiQuad& q : quads) {
        gl_->addQuad(q.corners, q.uv, q.color);
        // The GPU slot is the renderer's cache on the texture, not its content.
        quadTextures.push_back(const_cast<Texture*>(q.texture));
    }
    gl_->drawFlat(quadTextures, width_, height_);
    glDisable(GL_BLEND);
}

// Copies a rectangle of the frame, measured from the bottom-left, into dest at (destX, destY). If
// the rectangle does not fit the frame or the texture, it logs an error and returns false before
// touching dest.
bool GlRenderer::readPixels(Texture& dest, int x, int y, int w, int h, int destX, int destY) {
    if (w < 1 || h < 1 || x < 0 || y < 0 || x + w > width_ || y + h > height_) {
        Log::error("reading the screen: rectangle (" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                   std::to_string(w) + " x " + std::to_string(h) + ") is outside the " + std::to_string(width_) + " x " +
                   std::to_string(height_) + " screen");
        return false;
    }
    if (destX < 0 || destY < 0 || destX + w > dest.width() || destY + h > dest.height()) {
        Log::error("reading the screen: " + std::to_string(w) + " x " + std::to_string(h) + " at (" +
                   std::to_string(destX) + ", " + std::to_string(destY) + ") does not fit into a " +
                   std::to_string(dest.width()) + " x " + std::to_string(dest.height()) + " texture");
        return false;
    }
    context_.makeCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->framebuffer);
    // Makes GL write rows without padding, which the byte counts below assume.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const GLenum format = dest.format() == TextureFormat::RGB24 ? GL_RGB : GL_RGBA;
    const auto channels = static_cast<std::size_t>(dest.channels());
    std::span<std::uint8_t> out = dest.mutablePixels();
    // When the rectangle fills the whole texture, the layouts are the same and GL can write
    // straight into it.
    if (destX == 0 && destY == 0 && w == dest.width() && h == dest.height()) {
        glReadPixels(x, y, w, h, format, GL_UNSIGNED_BYTE, out.data());
        return true;
    }
    // A partial copy goes through a packed buffer, because the rows of the rectangle are shorter
    // than those of the texture or start at an offset.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * channels);
    glReadPixels(x, y, w, h, format, GL_UNSIGNED_BYTE, rows.data());
    const std::size_t rowBytes = static_cast<std::size_t>(w) * channels;
    const std::size_t destStride = static_cast<std::size_t>(dest.width()) * channels;
    // Reading 2 x 2 pixels to (1, 1) of an RGB24 texture 4 wide: rowBytes is 6 and destStride 12,
    // so the rows land at bytes 12 + 3 = 15 and 24 + 3 = 27.
    for (int row = 0; row < h; ++row)
        std::memcpy(out.data() + static_cast<std::size_t>(destY + row) * destStride +
                        static_cast<std::size_t>(destX) * channels,
                    rows.data() + static_cast<std::size_t>(row) * rowBytes, rowBytes);
    return true;
}

Texture GlRenderer::readFrame(TextureFormat format) {
    Texture frame(width_, height_, format);
    // The result needs no check: the rectangle is the whole frame, and the texture was made to its
    // size.
    readPixels(frame, 0, 0, width_, height_);
    return frame;
}

void GlRenderer::present() {
    if (!context_.hasWindow()) return;
    blitToWindow();
    context_.swapBuffers();
}

void GlRenderer::blitToWindow() {
    if (!context_.hasWindow()) return;
    context_.makeCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->framebuffer);
    // Framebuffer 0 is the window's own.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The frame is stretched to the window's drawable size, so differing proportions distort it.
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, context_.framebufferWidth(), context_.framebufferHeight(),
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // GL_FRAMEBUFFER sets both the read and the draw target, undoing the split made above.
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->framebuffer);
}

}  // namespace pagepop::engine
