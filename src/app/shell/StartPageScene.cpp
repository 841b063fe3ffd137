/*
 * Fills a scene with a camera, a full-size screen object holding title, picture and subtitle, and
 * a separate object that carries InitPage. The texts, picture, colour and next scene come from the
 * description, while sizes and positions are fixed here. Picture and subtitle are optional, and
 * the page is built without them.
 */
#include "app/shell/StartPageScene.hpp"

#include "app/shell/InitPage.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/render/Camera.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiImage.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

// Puts both anchors on one point, unlike the screen object in build, whose anchors span opposite
// corners with a zero size delta.
RectTransform& place(SceneObject& o, Vec2 anchor, Vec2 size) {
    RectTransform& rt = RectTransform::of(o);
    rt.setAnchors(anchor, anchor);
    rt.setSizeDelta(size);
    return rt;
}

TextLabel& addLabel(SceneObject& parent, const char* name, const std::string& text, float size, Vec2 anchor,
                    Vec2 box, Color colour) {
    SceneObject& o = parent.createChild(name);
    place(o, anchor, box);
    TextLabel& label = o.addComponent<TextLabel>();
    label.setText(text);
    label.setFontSize(size);
    label.setAlignment(TextAnchor::MiddleCenter);
    label.setColor(colour);
    return label;
}

}  // namespace

void StartPageScene::build(Scene& scene, const SceneDescription& d, const std::filesystem::path& assets) {
    // Channels are scaled from 0..255 to 0..1, so 51 becomes 0.2. Alpha is fixed at 1.
    const Color background{d.background[0] / 255.0f, d.background[1] / 255.0f, d.background[2] / 255.0f, 1.0f};
    scene.createObject("Camera").addComponent<Camera>().setClearColor(background);

    SceneObject& screen = scene.createObject("StartScreen");
    RectTransform& whole = RectTransform::of(screen);
    whole.setAnchors({0, 0}, {1, 1});
    whole.setSizeDelta({0, 0});

    const Color ink{0.16f, 0.12f, 0.30f, 1.0f};
    addLabel(screen, "Title", d.title, 112, {0.5f, 0.84f}, {1000, 140}, ink);
    if (!d.picture.empty()) {
        // An absolute picture path replaces `assets` when the two are joined.
        if (auto picture = Texture::loadImage(assets / d.picture, 1024)) {
            SceneObject& o = screen.createChild("Picture");
            place(o, {0.5f, 0.47f}, {360, 360});
            UiImage& image = o.addComponent<UiImage>();
            image.setSprite(Sprite::whole(std::make_shared<Texture>(std::move(*picture))));
            image.setPreserveAspect(true);
        } else {
            Log::warning("start page '" + d.name + "': picture " + (assets / d.picture).string() + " cannot be read");
        }
    }
    if (!d.subtitle.empty()) addLabel(screen, "Subtitle", d.subtitle, 36, {0.5f, 0.1f}, {1100, 60}, ink);

    // nextScene is assigned after addComponent returns, so InitPage cannot rely on it while being
    // constructed.
    scene.createObject("StartPage").addComponent<InitPage>().nextScene = d.nextScene;
}

}  // namespace pagepop::app
