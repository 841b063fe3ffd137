/*
 * Renders small scenes without a window and checks single pixels of the frame read back. A
 * HeadlessRender bundles an engine with a renderer; a test fills the scene, calls frame() and
 * samples points chosen well inside or outside the expected shapes. The tests go from camera and
 * meshes through backgrounds, mirroring and uploads to UI quads drawn on top. Pixel (0, 0) is the
 * bottom-left corner, which matches worldToScreenPoint, so projected points can be used directly
 * as sample positions. Many cases build a new HeadlessRender so that nothing carries over from the
 * one before.
 */
#include <cstdlib>
#include <ostream>
#include <random>

#include <gtest/gtest.h>

#include "support/HeadlessRender.hpp"
#include "engine/render/Screen.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiImage.hpp"

namespace pagepop::engine {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// Color32. The casts make the channels print as numbers rather than as characters.
inline void PrintTo(const Color32& c, std::ostream* os) {
    *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
}  // namespace pagepop::engine

namespace {

using namespace pagepop::engine;
using pagepop::test::HeadlessRender;

constexpr Color32 kRed{255, 0, 0};
constexpr Color32 kGreen{0, 255, 0};
constexpr Color32 kBlue{0, 0, 255};
constexpr Color32 kYellow{255, 255, 0};
constexpr Color32 kWhite{255, 255, 255};
constexpr Color32 kBlack{0, 0, 0};

// Drops the fraction, which gives the pixel that contains a projected point with non-negative
// coordinates.
Color32 at(const Texture& t, float x, float y) { return t.getPixel(static_cast<int>(x), static_cast<int>(y)); }

bool near(Color32 a, Color32 b, int tolerance = 1) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST(RenderFrame, RendererSetsTheScreenSizeAndClearsToTheCameraColour) {
    HeadlessRender r(96, 64);
    EXPECT_EQ(Screen::width(), 96);
    EXPECT_EQ(Screen::height(), 64);
    r.addCamera().setClearColor({0, 0, 1, 1});
    const Texture frame = r.frame();
    ASSERT_EQ(frame.width(), 96);
    ASSERT_EQ(frame.height(), 64);
    EXPECT_EQ(frame.getPixel(0, 0), kBlue);
    // The last pixel in both directions, so the clear has to reach the whole frame.
    EXPECT_EQ(frame.getPixel(95, 63), kBlue);
}

// The quad's four texels must land in the four quarters of the rectangle that the camera
// projects the quad's corners onto: this pins position, size, orientation and UVs at once.
TEST(RenderFrame, TexturedQuadAppearsWhereTheCameraProjectsIt) {
    HeadlessRender r(200, 150);
    Camera& camera = r.addCamera({0.3f, -0.2f, 0}, {0, 10, 0});
    auto material = std::make_shared<Material>(pagepop::test::quadrantTexture(kRed, kGreen, kBlue, kYellow));
    SceneObject& quad = pagepop::test::addQuad(r.engine, {0.5f, 0, 6}, material, 2.0f);
    // Camera and quad share a yaw of 10 degrees, so the quad is parallel to the image plane and
    // projects to an upright rectangle. Two opposite corners then describe it completely.
    quad.transform().setEulerAngles({0, 10, 0});  // square to the camera

    const Texture frame = r.frame();
    const Vec3 bl = camera.worldToScreenPoint(quad.transform().transformPoint({-1, -1, 0}));
    const Vec3 tr = camera.worldToScreenPoint(quad.transform().transformPoint({1, 1, 0}));
    ASSERT_LT(bl.x, tr.x);
    ASSERT_LT(bl.y, tr.y);
    // Leaves room at the left and top edges, so that the samples taken 3 pixels outside the quad
    // still fall within the frame.
    ASSERT_GT(bl.x, 5);
    ASSERT_LT(tr.y, 145);
    // A quarter of the size in from each edge is the middle of one of the four colour patches, as
    // far as possible from the borders between them.
    const float qx = (tr.x - bl.x) / 4, qy = (tr.y - bl.y) / 4;
    EXPECT_EQ(at(frame, bl.x + qx, bl.y + qy), kRed);
    EXPECT_EQ(at(frame, tr.x - qx, bl.y + qy), kGreen);
    EXPECT_EQ(at(frame, bl.x + qx, tr.y - qy), kBlue);
    EXPECT_EQ(at(frame, tr.x - qx, tr.y - qy), kYellow);
    // Just outside each edge: background.
    EXPECT_EQ(at(frame, bl.x - 3, (bl.y + tr.y) / 2), kBlack);
    EXPECT_EQ(at(frame, tr.x + 3, (bl.y + tr.y) / 2), kBlack);
    EXPECT_EQ(at(frame, (bl.x + tr.x) / 2, bl.y - 3), kBlack);
    EXPECT_EQ(at(frame, (bl.x + tr.x) / 2, tr.y + 3), kBlack);
}

TEST(RenderFrame, WithoutTextureTheMaterialColourElseWhite) {
    struct Case {
        const char* name;
        std::shared_ptr<Material> material;
        Color32 expected;
    };
    // The cases run from nothing at all to both texture and colour; in the last, a blue texture
    // with a red material colour must come out blue, not red or a mixture.
    const Case cases[] = {
        {"no material", nullptr, kWhite},
        {"default material", std::make_shared<Material>(), kWhite},
        {"coloured material", std::make_shared<Material>(nullptr, Color{0, 1, 0, 1}), kGreen},
        {"texture wins over colour", std::make_shared<Material>(pagepop::test::solidTexture(kBlue), Color::red()), kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessRender r(64, 64);
        r.addCamera();
        pagepop::test::addQuad(r.engine, {0, 0, 3}, c.material);
        EXPECT_EQ(r.frame().getPixel(32, 32), c.expected);
    }
}

TEST(RenderFrame, OnlyEnabledRenderersOnActiveObjectsDraw) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas capture; each gets the
        // quad and its parent and changes just one thing.
        void (*change)(SceneObject& quad, SceneObject& parent);
    };
    const Case cases[] = {
        {"renderer disabled", [](SceneObject& q, SceneObject&) { q.getComponent<MeshRenderer>()->setEnabled(false); }},
        {"object inactive", [](SceneObject& q, SceneObject&) { q.setActive(false); }},
        {"parent inactive", [](SceneObject&, SceneObject& p) { p.setActive(false); }},
        {"no mesh", [](SceneObject& q, SceneObject&) { q.getComponent<MeshFilter>()->setMesh(nullptr); }},
        {"object destroyed", [](SceneObject& q, SceneObject&) { q.destroyImmediate(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessRender r(64, 64);
        r.addCamera();
        SceneObject& parent = r.engine.createObject("Parent");
        SceneObject& quad = pagepop::test::addQuad(r.engine, {0, 0, 3}, nullptr);
        quad.setParent(&parent);
        ASSERT_EQ(r.frame().getPixel(32, 32), kWhite);  // drawn before the change
        // The same renderer draws the scene before and after the change, so anything it remembers
        // from the first frame must not keep the quad visible.
        c.change(quad, parent);
        EXPECT_EQ(r.frame().getPixel(32, 32), kBlack);
    }
}

TEST(RenderFrame, NearerMeshHidesFartherOneWhateverTheOrder) {
    // Runs the same scene with both orders of creation. If draw order decided instead of depth,
    // one of the two runs would show green in the middle.
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst ? "near drawn first" : "far drawn first");
        HeadlessRender r(64, 64);
        r.addCamera();
        auto red = std::make_shared<Material>(nullptr, Color::red());
        auto green = std::make_shared<Material>(nullptr, Color::green());
        if (nearFirst) {
            pagepop::test::addQuad(r.engine, {0, 0, 3}, red);
            pagepop::test::addQuad(r.engine, {0, 0, 5}, green, 8.0f);
        } else {
            pagepop::test::addQuad(r.engine, {0, 0, 5}, green, 8.0f);
            pagepop::test::addQuad(r.engine, {0, 0, 3}, red);
        }
        const Texture frame = r.frame();
        EXPECT_EQ(frame.getPixel(32, 32), kRed);
        EXPECT_EQ(frame.getPixel(4, 32), kGreen);  // only the far, larger quad reaches here
    }
}

TEST(RenderFrame, NothingIsDrawnThroughAMissingOrDisabledCamera) {
    HeadlessRender r(64, 64);
    pagepop::test::addQuad(r.engine, {0, 0, 3}, nullptr);
    // A frame is still produced without a camera; it is just black. The same must hold when the
    // camera exists but is disabled.
    EXPECT_EQ(r.frame().getPixel(32, 32), kBlack);
    Camera& camera = r.addCamera();
    EXPECT_EQ(r.frame().getPixel(32, 32), kWhite);
    camera.setEnabled(false);
    EXPECT_EQ(r.frame().getPixel(32, 32), kBlack);
}

// Background quadrants: bottom-left red, bottom-right green, top-left blue, top-right yellow.
TEST(RenderFrame, BackgroundFillsTheScreenMirroredAsAsked) {
    struct Case {
        bool horizontal, vertical;
        Color32 bottomLeft, bottomRight, topLeft, topRight;
    };
    // A horizontal mirror swaps left and right, a vertical one swaps bottom and top, and both
    // together swap the diagonals: red at the bottom left then moves to the top right.
    const Case cases[] = {
        {false, false, kRed, kGreen, kBlue, kYellow},
        {true, false, kGreen, kRed, kYellow, kBlue},
        {false, true, kBlue, kYellow, kRed, kGreen},
        {true, true, kYellow, kBlue, kGreen, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "horizontal " << c.horizontal << ", vertical " << c.vertical);
        HeadlessRender r(80, 60);
        Camera& camera = r.addCamera();
        camera.setBackground(pagepop::test::quadrantTexture(kRed, kGreen, kBlue, kYellow));
        camera.setBackgroundMirror(c.horizontal, c.vertical);
        const Texture frame = r.frame();
        // The four samples lie at one and three quarters of the 80 by 60 screen, the middle of
        // each quadrant.
        EXPECT_EQ(frame.getPixel(20, 15), c.bottomLeft);
        EXPECT_EQ(frame.getPixel(60, 15), c.bottomRight);
        EXPECT_EQ(frame.getPixel(20, 45), c.topLeft);
        EXPECT_EQ(frame.getPixel(60, 45), c.topRight);
        // Corners of the screen are covered too (stretched over the whole frame).
        EXPECT_EQ(frame.getPixel(0, 0), c.bottomLeft);
        EXPECT_EQ(frame.getPixel(79, 59), c.topRight);
    }
}

TEST(RenderFrame, MeshesDrawOverTheBackground) {
    HeadlessRender r(64, 64);
    Camera& camera = r.addCamera();
    camera.setBackground(pagepop::test::solidTexture(kBlue));
    pagepop::test::addQuad(r.engine, {0, 0, 3}, std::make_shared<Material>(nullptr, Color::red()));
    const Texture frame = r.frame();
    // The quad covers the centre only, so the corner sample still shows the background.
    EXPECT_EQ(frame.getPixel(32, 32), kRed);
    EXPECT_EQ(frame.getPixel(2, 2), kBlue);
}

// A mirrored projection moves content to the mirrored place on the screen, and
// worldToScreenPoint says the same.
TEST(RenderFrame, MirroredProjectionMovesContentWithItsProjectedPoint) {
    for (bool horizontal : {false, true}) {
        SCOPED_TRACE(horizontal ? "mirrored" : "plain");
        HeadlessRender r(120, 80);
        Camera& camera = r.addCamera();
        camera.setProjectionMirror(horizontal, false);
        pagepop::test::addQuad(r.engine, {-1.0f, 0.5f, 5}, std::make_shared<Material>(nullptr, Color::red()), 0.5f);
        const Texture frame = r.frame();
        const Vec3 p = camera.worldToScreenPoint({-1.0f, 0.5f, 5});
        // 60 is the middle of the 120 pixel width. The object at x = -1 lies left of it normally
        // and right of it when mirrored, which keeps the test from passing if projection and
        // drawing both ignored the mirror.
        EXPECT_EQ(horizontal, p.x > 60);
        EXPECT_EQ(at(frame, p.x, p.y), kRed);
        // The opposite place must be empty, so the content has moved and was not drawn twice.
        EXPECT_EQ(at(frame, 120 - p.x, p.y), kBlack);
    }
}

TEST(RenderFrame, TextureChangesShowAfterApplyOnly) {
    HeadlessRender r(32, 32);
    Camera& camera = r.addCamera();
    auto picture = pagepop::test::solidTexture(kRed);
    camera.setBackground(picture);
    EXPECT_EQ(r.frame().getPixel(16, 16), kRed);

    // setPixel changes the texture's own pixels only; the next frame still shows the picture
    // uploaded earlier, until apply() is called.
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) picture->setPixel(x, y, kGreen);
    EXPECT_EQ(r.frame().getPixel(16, 16), kRed) << "not applied yet";
    picture->apply();
    EXPECT_EQ(r.frame().getPixel(16, 16), kGreen);

    // A new size (scaled in place) uploads afresh.
    scaleNearest(*picture, 7, 3);
    // Every pixel is rewritten after the resize, so blue on screen can only come from the new 7 by
    // 3 content.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) picture->setPixel(x, y, kBlue);
    picture->apply();
    EXPECT_EQ(r.frame().getPixel(16, 16), kBlue);
}

TEST(RenderFrame, EditedMeshIsUploadedAgainWhenItsVersionChanges) {
    HeadlessRender r(64, 64);
    r.addCamera();
    // The test keeps its own pointer to the mesh, so that it can edit the vertices while the
    // MeshFilter holds the same object.
    auto mesh = pagepop::test::quadMesh(0.5f, 0.5f);
    SceneObject& o = r.engine.createObject("Quad");
    o.transform().setPosition({0, 0, 3});
    o.addComponent<MeshFilter>(mesh);
    o.addComponent<MeshRenderer>();
    Texture frame = r.frame();
    EXPECT_EQ(frame.getPixel(32, 32), kWhite);
    EXPECT_EQ(frame.getPixel(5, 32), kBlack);

    for (Vec3& p : mesh->positions) p.x -= 1.0f;  // to the left half
    // The filter still points to the same mesh after the edit, so the raised number is what tells
    // old vertex data from new. Code that edits positions in place has to raise it too.
    ++mesh->version;
    frame = r.frame();
    EXPECT_EQ(frame.getPixel(32, 32), kBlack);
    EXPECT_EQ(frame.getPixel(12, 32), kWhite);
}

TEST(RenderFrame, TextureSharedByTwoRenderersSurvivesTheirDestruction) {
    HeadlessRender r(64, 64);
    r.addCamera();
    auto texture = pagepop::test::solidTexture(kGreen);
    // Two materials share one texture here. Destroying the left object must not release the
    // uploaded picture that the right one still draws with.
    SceneObject& a = pagepop::test::addQuad(r.engine, {-0.6f, 0, 3}, std::make_shared<Material>(texture), 0.5f);
    pagepop::test::addQuad(r.engine, {0.6f, 0, 3}, std::make_shared<Material>(texture), 0.5f);
    EXPECT_EQ(r.frame().getPixel(44, 32), kGreen);
    a.destroyImmediate();
    texture.reset();  // the remaining material keeps it
    const Texture frame = r.frame();
    EXPECT_EQ(frame.getPixel(44, 32), kGreen);
    // Pixel 19 mirrors pixel 44 about the centre (19 + 44 = 63), so this is where the destroyed
    // quad was.
    EXPECT_EQ(frame.getPixel(19, 32), kBlack);
}

struct UiCase {
    const char* name;
    Color tint;
    Color32 expected;
};

TEST(RenderFrame, UiQuadsBlendOverTheSceneByTheirAlpha) {
    // Each tint is mixed with the blue behind it by its alpha. At 0.5 both red and blue come to
    // 127.5, hence the expected 128 and the tolerant comparison.
    const UiCase cases[] = {
        {"opaque", {1, 0, 0, 1}, kRed},
        {"transparent", {1, 0, 0, 0}, kBlue},
        {"half", {1, 0, 0, 0.5f}, {128, 0, 128}},
    };
    for (const UiCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessRender r(64, 64);
        r.addCamera().setBackground(pagepop::test::solidTexture(kBlue));
        // Replaces the renderer's source of UI quads with this function, which gets its own copy
        // of the tint. The corners run counter-clockwise from the bottom left, in screen pixels.
        r.renderer.setUiSource([tint = c.tint](Engine&) {
            UiQuad q;
            q.corners[0] = {10, 10};
            q.corners[1] = {30, 10};
            q.corners[2] = {30, 30};
            q.corners[3] = {10, 30};
            q.color = tint;
            return std::vector<UiQuad>{q};
        });
        const Texture frame = r.frame();
        EXPECT_TRUE(near(frame.getPixel(20, 20), c.expected)) << testing::PrintToString(frame.getPixel(20, 20));
        EXPECT_EQ(frame.getPixel(40, 40), kBlue);
        EXPECT_EQ(frame.getPixel(20, 20).a, 255) << "the frame stays opaque";
    }
}

TEST(RenderFrame, UiQuadsDrawInListOrderWithTintedTextures) {
    HeadlessRender r(64, 64);
    auto white = pagepop::test::solidTexture(kWhite, 2, 2, TextureFormat::RGBA32);
    // Corners and UVs use the same order, so the texture sits upright. The texture is a plain
    // pointer that owns nothing, so it has to stay alive until the frame is drawn, as `white` does
    // here.
    auto quad = [](float x0, float y0, float x1, float y1, const Texture* t, Color c) {
        UiQuad q;
        q.corners[0] = {x0, y0};
        q.corners[1] = {x1, y0};
        q.corners[2] = {x1, y1};
        q.corners[3] = {x0, y1};
        q.uv[0] = {0, 0};
        q.uv[1] = {1, 0};
        q.uv[2] = {1, 1};
        q.uv[3] = {0, 1};
        q.texture = t;
        q.color = c;
        return q;
    };
    // No camera is added in this test, yet the quads must show: UI drawing does not depend on one.
    r.renderer.setUiSource([&](Engine&) {
        return std::vector<UiQuad>{quad(0, 0, 40, 40, white.get(), Color::green()),
                                   quad(20, 20, 64, 64, nullptr, Color::red()),
                                   quad(30, 30, 50, 50, white.get(), Color{0, 0, 1, 1})};
    });
    const Texture frame = r.frame();
    // Later quads cover earlier ones: (10, 10) lies in the first only, (25, 25) in the first two,
    // (40, 40) in the red and the blue one, and (60, 60) in the red one alone.
    EXPECT_EQ(frame.getPixel(10, 10), kGreen);
    EXPECT_EQ(frame.getPixel(25, 25), kRed);
    EXPECT_EQ(frame.getPixel(40, 40), kBlue);
    EXPECT_EQ(frame.getPixel(60, 60), kRed);
}

// The engine's own UI elements, through the default UI source: a red image inside a UI
// group covers the background at group alpha 1 and leaves it alone at alpha 0.
TEST(RenderFrame, EngineUiIsDrawnWithItsGroupAlpha) {
    for (float alpha : {1.0f, 0.0f}) {
        SCOPED_TRACE(alpha);
        HeadlessRender r(64, 64);
        r.addCamera().setBackground(pagepop::test::solidTexture(kBlue));
        SceneObject& panel = r.engine.createObject("Panel");
        UiGroup& group = panel.addComponent<UiGroup>();
        SceneObject& image = panel.createChild("Image");
        RectTransform& rt = RectTransform::of(image);
        // With anchors and pivot at the bottom left, position 8 and size 16 give a square from 8
        // to 24 both ways. (16, 16) is its centre, and (40, 40) lies outside.
        rt.setAnchors({0, 0}, {0, 0});
        rt.setPivot({0, 0});
        rt.setAnchoredPosition({8, 8});
        rt.setSizeDelta({16, 16});
        image.addComponent<UiImage>().setColor(Color::red());
        // Only the group's alpha changes; the image keeps its opaque red, so a vanished image
        // shows that the group's value reaches its child.
        group.setAlpha(alpha);
        const Texture frame = r.frame();
        EXPECT_EQ(frame.getPixel(16, 16), alpha > 0 ? kRed : kBlue);
        EXPECT_EQ(frame.getPixel(40, 40), kBlue);
    }
}

// GL names belong to one context: a texture drawn by a renderer that has gone is uploaded
// afresh by the next one, even when that one already uses the same GL name for another.
TEST(RenderFrame, TextureOutlivingItsRendererIsUploadedAgainByTheNext) {
    auto red = pagepop::test::solidTexture(kRed);
    {
        // The inner scope ends this renderer before the next one starts, while `red` lives on
        // outside with whatever it recorded about its first upload.
        HeadlessRender first(32, 32);
        first.addCamera().setBackground(red);
        ASSERT_EQ(first.frame().getPixel(16, 16), kRed);
    }
    HeadlessRender second(32, 32);
    Camera& camera = second.addCamera();
    // Drawing green first gives the new context a texture of its own. If a GL name left over from
    // the first renderer were reused for `red`, the last check could show green.
    camera.setBackground(pagepop::test::solidTexture(kGreen));
    ASSERT_EQ(second.frame().getPixel(16, 16), kGreen);
    camera.setBackground(red);
    EXPECT_EQ(second.frame().getPixel(16, 16), kRed);
}

// A screen size set elsewhere (a test, a layout) is taken over, so the frame, the
// projection and worldToScreenPoint agree.
TEST(RenderFrame, FrameFollowsAScreenSizeSetElsewhere) {
    HeadlessRender r(64, 48);
    Camera& camera = r.addCamera();
    pagepop::test::addQuad(r.engine, {1, 0.5f, 5}, std::make_shared<Material>(nullptr, Color::red()), 0.3f);
    // Changes the aspect ratio as well as the size, from 64:48 to 120:40, so a projection still
    // using the old shape would put the quad elsewhere.
    Screen::setSize(120, 40);
    const Texture frame = r.frame();
    EXPECT_EQ(r.renderer.width(), 120);
    ASSERT_EQ(frame.width(), 120);
    ASSERT_EQ(frame.height(), 40);
    // Projected after the frame was drawn; the point matches the red quad only if camera and
    // renderer used the same size.
    const Vec3 p = camera.worldToScreenPoint({1, 0.5f, 5});
    EXPECT_EQ(at(frame, p.x, p.y), kRed);
}

}  // namespace
