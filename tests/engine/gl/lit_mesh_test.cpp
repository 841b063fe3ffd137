#include <gtest/gtest.h>

#include "engine/render/MeshFilter.hpp"
#include "support/HeadlessRender.hpp"

namespace pagepop::engine {
namespace {

using pagepop::test::HeadlessRender;

// A grey quad facing the camera, its normals turned by `pitch` degrees about x (toward the
// light above the camera for positive angles), lit or not; the colour at the centre.
Color32 shadedCentre(bool lit, float pitchDegrees, bool withNormals = true) {
    HeadlessRender r(32, 32);
    r.addCamera();
    auto material = std::make_shared<Material>(pagepop::test::solidTexture({200, 200, 200, 255}));
    material->setLit(lit);
    SceneObject& quad = pagepop::test::addQuad(r.engine, {0, 0, 2}, material, 2.0f);
    auto mesh = pagepop::test::quadMesh(2.0f, 2.0f);
    const float a = pitchDegrees * 3.14159265f / 180.0f;
    if (withNormals) mesh->normals.assign(4, Vec3{0, std::sin(a), -std::cos(a)});  // toward the camera, tipped up
    quad.getComponent<MeshFilter>()->setMesh(mesh);
    return r.frame().getPixel(16, 16);
}

TEST(LitMesh, FacesTurnedFromTheLightAreDarkerAndUnlitOnesKeepTheirColour) {
    const Color32 unlit = shadedCentre(false, 0);
    EXPECT_EQ(unlit.r, 200);
    EXPECT_EQ(shadedCentre(false, 80).r, 200) << "normals do not matter unlit";
    EXPECT_EQ(shadedCentre(true, 0, false).r, 200) << "a mesh without normals stays unlit";

    const int up = shadedCentre(true, 60).r, facing = shadedCentre(true, 0).r, down = shadedCentre(true, -80).r;
    EXPECT_LE(up, 200);
    EXPECT_GT(up, facing) << "the light is above the camera";
    EXPECT_GT(facing, down);
    EXPECT_GE(down, 100) << "turned away, it keeps the ambient share";
}

}  // namespace
}  // namespace pagepop::engine
