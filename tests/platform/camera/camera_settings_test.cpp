/*
 * Checks how the settings for one camera are worked out from TOML text, a settings file or single
 * values. The tests build a Settings, pass it to CameraSettings::forType() with type 0 for
 * camera.rear or 1 for camera.front, and compare the fields that come back. The intrinsics test
 * goes one step further and lets those settings and a PlainSource compete in resolveIntrinsics().
 * Complaints arrive through a string owned by the caller, so a string that stays empty means the
 * values were accepted.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ArGlueSupport.hpp"
#include "engine/core/Settings.hpp"
#include "platform/camera/CameraSettings.hpp"
#include "platform/camera/FrameSource.hpp"

namespace {

using namespace pagepop;
using namespace pagepop::platform;
using namespace pagepop::engine;

// A source that knows nothing about its camera, or the given intrinsics.
class PlainSource : public FrameSource {
public:
    explicit PlainSource(std::optional<CameraIntrinsics> k = std::nullopt) : k_(k) {}
    // No test here reads a frame; this source exists to supply intrinsics, or the lack of them.
    bool read(Frame&) override { return false; }
    cv::Size size() const override { return {640, 360}; }
    std::optional<CameraIntrinsics> intrinsics() const override { return k_; }
    std::string describe() const override { return "plain"; }

private:
    std::optional<CameraIntrinsics> k_;
};

struct SourceCase {
    const char* toml;
    int type;
    std::string source;
    // False when the source is the built-in webcam:0 because no setting applied to this type.
    bool configured;
};

class CameraSourceSetting : public ::testing::TestWithParam<SourceCase> {};

// The fallback runs one way: type 1 tries camera.front, then camera.rear, then webcam:0, while
// type 0 skips camera.front. With only front set to webcam:1, type 0 therefore still gives
// webcam:0 and counts as not configured.
TEST_P(CameraSourceSetting, PicksTheTypesSourceWithFallbacks) {
    const SourceCase& c = GetParam();
    const CameraSettings s = CameraSettings::forType(c.type, Settings::fromString(c.toml));
    EXPECT_EQ(s.source, c.source);
    EXPECT_EQ(s.sourceConfigured, c.configured);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraSourceSetting,
    ::testing::Values(SourceCase{"", 0, "webcam:0", false}, SourceCase{"", 1, "webcam:0", false},
                      SourceCase{"[camera.rear]\nsource = \"webcam:2\"\n", 0, "webcam:2", true},
                      SourceCase{"[camera.rear]\nsource = \"webcam:2\"\n", 1, "webcam:2", true},
                      SourceCase{"[camera.rear]\nsource = \"webcam:2\"\n[camera.front]\nsource = \"webcam:1\"\n", 1,
                                 "webcam:1", true},
                      SourceCase{"[camera.front]\nsource = \"webcam:1\"\n", 0, "webcam:0", false},
                      SourceCase{"[camera.rear]\nsource = \"video:/clips/page.mp4\"\n", 0, "video:/clips/page.mp4", true}));

TEST(CameraSettings, RelativePathsInSourcesResolveAgainstTheSettingsFile) {
    glue::TempDir dir;
    const auto file = dir.path() / "settings.toml";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // fromFile() reads it.
    std::ofstream(file) << "[camera.rear]\nsource = \"images:frames/%04d.png\"\n"
                           "[camera.front]\nsource = \"generated:seed=3,target=pages/a.png,frames=10\"\n";
    const Settings settings = Settings::fromFile(file);
    // Joining the path to the settings folder must leave the %04d placeholder as it is.
    EXPECT_EQ(CameraSettings::forType(0, settings).source, "images:" + (dir.path() / "frames/%04d.png").string());
    const std::string front = CameraSettings::forType(1, settings).source;
    // Only target holds a path in this option list. The pieces are searched for one by one, so the
    // test does not depend on their order, and seed and frames must come through unchanged.
    EXPECT_NE(front.find("target=" + (dir.path() / "pages/a.png").string()), std::string::npos) << front;
    EXPECT_NE(front.find("seed=3"), std::string::npos) << front;
    EXPECT_NE(front.find("frames=10"), std::string::npos) << front;
}

struct MirrorCase {
    const char* value;
    bool h, v, warns;
};

class CameraMirrorSetting : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(CameraMirrorSetting, ReadsTheSourcesOwnOrientation) {
    const MirrorCase& c = GetParam();
    Settings settings;
    settings.set("camera.front.mirror", std::string(c.value));
    std::string warning;
    const CameraSettings s = CameraSettings::forType(1, settings, &warning);
    EXPECT_EQ(s.mirrorHorizontal, c.h);
    EXPECT_EQ(s.mirrorVertical, c.v);
    EXPECT_EQ(!warning.empty(), c.warns) << warning;
    // Unlike the source, mirroring is not shared: a value for the front camera must not reach type
    // 0.
    EXPECT_FALSE(CameraSettings::forType(0, settings).mirrorHorizontal) << "the rear camera has its own setting";
}

// An unknown word such as "sideways" turns no flip on and leaves a warning, rather than failing.
INSTANTIATE_TEST_SUITE_P(Values, CameraMirrorSetting,
                         ::testing::Values(MirrorCase{"none", false, false, false}, MirrorCase{"horizontal", true, false, false},
                                           MirrorCase{"vertical", false, true, false}, MirrorCase{"both", true, true, false},
                                           MirrorCase{"sideways", false, false, true}));

struct IntrinsicsCase {
    const char* name;
    const char* toml;
    bool sourceKnows;
    double fx, cx;  // expected, at 640 x 360
    bool warns;
};

class CameraIntrinsicsSetting : public ::testing::TestWithParam<IntrinsicsCase> {};

TEST_P(CameraIntrinsicsSetting, SourceFirstThenIntrinsicsThenFieldOfView) {
    const IntrinsicsCase& c = GetParam();
    std::string warning;
    // Both calls below share one warning string, so a row that expects a warning passes whether
    // reading or resolving raised it.
    const CameraSettings s = CameraSettings::forType(0, Settings::fromString(c.toml), &warning);
    // The source's own camera was calibrated at twice the picture size.
    const PlainSource source(c.sourceKnows ? std::optional(CameraIntrinsics{1000, 1000, 639.5, 359.5, 1280, 720}) : std::nullopt);
    // Intrinsics known for another size are rescaled to the picture: 1280 to 640 halves fx from
    // 1000 to 500. The centre counts from the middle of the first pixel, so cx becomes (639.5 +
    // 0.5) / 2 - 0.5 = 319.5.
    const CameraIntrinsics k = s.resolveIntrinsics(source, {640, 360}, &warning);
    EXPECT_EQ(k.width, 640);
    EXPECT_EQ(k.height, 360);
    EXPECT_NEAR(k.fx, c.fx, 1e-6);
    EXPECT_NEAR(k.cx, c.cx, 1e-6);
    EXPECT_EQ(!warning.empty(), c.warns) << warning;
}

// Rows set competing values to prove the order. "intrinsics" also has hfov = 90, which alone would
// give 320 / tan(45 deg) = 320, yet 600 wins. Two numbers instead of four warn and drop to that
// 320, and hfov = 180 warns and drops to the default angle.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraIntrinsicsSetting,
    ::testing::Values(
        // 320 / tan(30 deg) = 554.256...
        IntrinsicsCase{"nothing", "", false, 554.2562584220407, 319.5, false},
        IntrinsicsCase{"hfov", "[camera.rear]\nhfov = 90\n", false, 320, 319.5, false},
        IntrinsicsCase{"intrinsics", "[camera.rear]\nintrinsics = \"600,610,300.5,170\"\nhfov = 90\n", false, 600, 300.5, false},
        IntrinsicsCase{"bad intrinsics", "[camera.rear]\nintrinsics = \"600,610\"\nhfov = 90\n", false, 320, 319.5, true},
        IntrinsicsCase{"bad hfov", "[camera.rear]\nhfov = 180\n", false, 554.2562584220407, 319.5, true},
        IntrinsicsCase{"source", "[camera.rear]\nintrinsics = \"600,610,300.5,170\"\n", true, 500, 319.5, false}),
    [](const auto& param) {
        std::string n = param.param.name;
        // GoogleTest accepts only letters, digits and underscores in these names, so "bad hfov"
        // becomes "bad_hfov".
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

}  // namespace
