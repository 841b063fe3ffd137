#include <gtest/gtest.h>

#include "ArGlueSupport.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/Screen.hpp"
#include "platform/tracker/PageGeometry.hpp"
#include "platform/camera/TrackingDriver.hpp"
#include "support/HeadlessRender.hpp"

namespace {

using namespace pagepop;
using namespace pagepop::platform;
using namespace pagepop::platform::glue;
using namespace pagepop::engine;

struct PoseCase {
    const char* name;
    int zoom;
    cv::Rect crop;  // what that zoom shows of a 640 x 360 picture
    bool flipH, flipV;
    Vec3 cameraPosition, cameraEuler;
};

void PrintTo(const PoseCase& c, std::ostream* os) { *os << c.name; }

class PoseConvention : public ArGlueTest, public ::testing::WithParamInterface<PoseCase> {};

// The whole road, with the real renderer: picture -> tracker -> pose in the world -> an
// object following the pose -> its corner children through the main camera. Each printed
// corner lands within a pixel of the tracked corner as the screen shows it, whatever the
// zoom, the flips, or where the AR camera stands in the world; and near the true corner.
TEST_P(PoseConvention, PageCornerChildrenProjectOntoTheTrackedCornersAsShown) {
    const PoseCase& c = GetParam();
    test::HeadlessRender r(64, 48);
    Camera& camera = r.addCamera(c.cameraPosition, c.cameraEuler);
    GeneratedSequenceSource& source = giveRear(smallSequence(Scenario::Smooth, 7, 6));
    CameraDevice& device = CameraDevice::instance();
    device.flip(CameraDevice::kHorizontal, c.flipH);
    device.flip(CameraDevice::kVertical, c.flipV);
    device.setZoom(c.zoom);

    const cv::Mat& master = source.generator().master();
    const double widthMm = source.generator().pageWidthMetres() * 1000;
    FollowingTarget& page = r.engine.createObject("Page").addComponent<FollowingTarget>();
    page.targetName = "page";
    page.printMasterPath = writeMaster(master, "page");
    page.printedWidthMm = widthMm;
    const PageGeometry geometry(master.cols, master.rows, widthMm / 1000);
    std::vector<SceneObject*> corners;
    for (const cv::Vec3d& local : geometry.localCorners()) {
        SceneObject& corner = r.engine.createObject("Corner");
        corner.setParent(&page.object());
        corner.transform().setLocalPosition({float(local[0]), float(local[1]), float(local[2])});
        corners.push_back(&corner);
    }

    const cv::Size size(640, 360);
    int tracked = 0;
    double worstTracked = 0, worstTruth = 0;
    for (int i = 0; i < 6; ++i) {
        r.engine.runFrame(1.0f / 30);
        const auto& observations = TrackingDriver::existing()->observations();
        if (!page.found) continue;
        ASSERT_EQ(observations.size(), 1u);
        ++tracked;
        ASSERT_EQ(Screen::width(), size.width);
        const PageTruth& truth = source.lastTruth().pages[0];
        for (size_t k = 0; k < 4; ++k) {
            const Vec3 projected = camera.worldToScreenPoint(corners[k]->transform().position());
            EXPECT_GT(projected.z, 0.0f) << "in front of the camera";
            const Vec2 p{projected.x, projected.y};
            const Vec2 shown = shownOnScreen(observations[0].corners[k], size, c.crop, c.flipH, c.flipV);
            const Vec2 real = shownOnScreen(truth.corners[k], size, c.crop, c.flipH, c.flipV);
            worstTracked = std::max(worstTracked, double((p - shown).length()));
            worstTruth = std::max(worstTruth, double((p - real).length()));
        }
    }
    EXPECT_EQ(tracked, 6);
    EXPECT_LT(worstTracked, 1.0);
    // The tracker's own error, magnified by the zoom.
    EXPECT_LT(worstTruth, 2.0 * c.zoom);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoseConvention,
    ::testing::Values(PoseCase{"plain", 1, {0, 0, 640, 360}, false, false, {}, {}},
                      PoseCase{"flip_horizontal", 1, {0, 0, 640, 360}, true, false, {}, {}},
                      PoseCase{"flip_vertical", 1, {0, 0, 640, 360}, false, true, {}, {}},
                      PoseCase{"flip_both", 1, {0, 0, 640, 360}, true, true, {}, {}},
                      PoseCase{"zoom_2", 2, {160, 90, 320, 180}, false, false, {}, {}},
                      PoseCase{"zoom_3_flip_horizontal", 3, {213, 120, 213, 120}, true, false, {}, {}},
                      PoseCase{"camera_moved", 1, {0, 0, 640, 360}, false, false, {0.3f, -1.2f, 2.5f}, {15, 40, -10}},
                      PoseCase{"camera_moved_zoom_2_flip_both", 2, {160, 90, 320, 180}, true, true, {-2, 0.5f, 1}, {-5, 200, 30}}),
    [](const auto& param) { return std::string(param.param.name); });

// With the camera at the world origin looking along +z, the world pose is the tracker's
// page-in-camera pose itself: the page lies ahead (z > 0), its normal (local y) faces the camera.
TEST_F(ArGlueTest, AtTheOriginTheWorldPoseIsTheCameraPose) {
    test::HeadlessRender r(64, 48);
    r.addCamera();
    GeneratedSequenceSource& source = giveRear(smallSequence(Scenario::Smooth, 7, 2));
    std::vector<Mat4> poses;
    struct Keeper : ImageTargetBehaviour {
        std::vector<Mat4>* out = nullptr;
        void OnTrackSuccess(const std::string&, const std::string&, const Mat4& pose) override { out->push_back(pose); }
        void OnTrackFail() override {}
    };
    Keeper& page = r.engine.createObject("Page").addComponent<Keeper>();
    page.out = &poses;
    page.targetName = "page";
    page.printMasterPath = writeMaster(source.generator().master(), "page");
    page.printedWidthMm = source.generator().pageWidthMetres() * 1000;
    r.engine.runFrame(1.0f / 30);
    ASSERT_EQ(poses.size(), 1u);
    const auto& obs = TrackingDriver::existing()->observations();
    ASSERT_EQ(obs.size(), 1u);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) EXPECT_FLOAT_EQ(poses[0].element(row, col), obs[0].pose(row, col));
    EXPECT_GT(poses[0].element(2, 3), 0.1f) << "the page lies ahead";
    EXPECT_LT(poses[0].element(2, 1), 0.0f) << "its printed face looks back at the camera";
    EXPECT_NEAR(poses[0].determinant(), 1.0f, 1e-4f) << "a rotation, no mirror";
}

}  // namespace
