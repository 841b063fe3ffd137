#pragma once
#include <memory>
#include <string>
#include <utility>

#include "engine/render/Color.hpp"
#include "engine/render/Texture.hpp"

namespace pagepop::engine {

// What a renderer draws a mesh with: its main texture, else its colour (unlit).
//
// Ownership: a material keeps its main texture alive through a shared_ptr, so app code can
// make a new texture per capture, hand it over and drop its own reference at any time.
// Renderers hold materials through shared_ptr as well; a material given to several
// renderers is copied the first time it is written through one of them (see
// MeshRenderer::material()). Copying a material shares its texture, it does not copy pixels.
class Material {
public:
    Material() = default;
    explicit Material(std::shared_ptr<Texture> mainTexture, Color color = Color::white(), std::string name = {})
        : name_(std::move(name)), mainTexture_(std::move(mainTexture)), color_(color) {}

    [[nodiscard]] const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // None draws the colour instead.
    [[nodiscard]] const std::shared_ptr<Texture>& mainTexture() const { return mainTexture_; }
    void setMainTexture(std::shared_ptr<Texture> texture) { mainTexture_ = std::move(texture); }

    // Drawn where there is no main texture; white unless set.
    [[nodiscard]] Color color() const { return color_; }
    void setColor(Color color) { color_ = color; }

    // Lit: faces turned away from the light (a fixed one above and behind the camera) are
    // drawn darker, by the mesh's normals; meshes without normals stay as they are. Off
    // unless set: the AR picture's own light is on everything else.
    [[nodiscard]] bool lit() const { return lit_; }
    void setLit(bool on) { lit_ = on; }

private:
    std::string name_;
    std::shared_ptr<Texture> mainTexture_;
    Color color_ = Color::white();
    bool lit_ = false;
};

}  // namespace pagepop::engine
