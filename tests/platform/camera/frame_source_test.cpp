/*
 * Checks the road from a source string to frames: FrameSourceSpec::parse() splits the text,
 * openFrameSource() builds the matching source, and read() delivers frames until it returns false.
 * Generated, picture and video sources are each read to their end, with index, timestamp, size and
 * pixel format checked where they matter. Bad input must give no source and an error that names
 * the problem. The picture and video tests write their own files into temporary folders.
 */
#include "support/ArTestSupport.hpp"
#include "platform/camera/FrameSourceSpec.hpp"
#include "content/GeneratedSequenceSource.hpp"
#include "platform/camera/ImageSequenceSource.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace pagepop::platform;
using namespace pagepop::platform::testing;

namespace {

struct SpecCase {
    const char* text;
    bool ok;
    FrameSourceSpec::Kind kind;
    const char* pathOrError;  // path when ok, a piece of the error otherwise
};

// Failed rows are judged by a piece of the error text alone, so the kind in those rows is a
// filler. Accepted rows compare kind and path in full.
TEST(FrameSourceSpec, Parse) {
    using K = FrameSourceSpec::Kind;
    // Only the first colon separates the kind from the value, and a video path is not split at
    // commas, so "C:/clips/a,b.avi" stays whole. For webcam and generated sources the commas
    // separate options.
    const SpecCase cases[] = {
        {"webcam:0", true, K::Webcam, ""},
        {"webcam:2,width=1280,height=720", true, K::Webcam, ""},
        {"video:clips/page.mp4", true, K::Video, "clips/page.mp4"},
        {"video:C:/clips/a,b.avi", true, K::Video, "C:/clips/a,b.avi"},
        {"images:frames/%04d.png", true, K::Images, "frames/%04d.png"},
        {"images:frames", true, K::Images, "frames"},
        {"generated:seed=1,frames=300", true, K::Generated, ""},
        {"generated:", true, K::Generated, ""},
        {"webcam:", false, K::Webcam, "device index"},
        {"webcam:x", false, K::Webcam, "device index"},
        {"webcam:-1", false, K::Webcam, "device index"},
        {"webcam:0,fps=30", false, K::Webcam, "unknown option 'fps'"},
        {"video:", false, K::Video, "needs a path"},
        {"generated:seed", false, K::Generated, "key=value"},
        // A bare seed: the message shows the form that works.
        {"generated:7", false, K::Generated, "e.g. generated:seed=7,frames=300 (keys: "},
        {"webcam:0,720p", false, K::Webcam, "e.g. webcam:0,width=1280,height=720"},
        {"generated:colour=red", false, K::Generated, "unknown option 'colour'"},
        {"generated:scenario=wild", false, K::Generated, "unknown scenario 'wild' (smooth, blur, "},
        {"generated:scenario=scripted", false, K::Generated, "tilt or dim)"},
        {"camera:0", false, K::Webcam, "unknown frame source kind 'camera'"},
        {"page.mp4", false, K::Webcam, "kind:value"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto s = FrameSourceSpec::parse(c.text, &error);
        // Must stop the test on a mismatch, because the lines below dereference the result.
        ASSERT_EQ(s.has_value(), c.ok) << c.text << ": " << error;
        if (c.ok) {
            EXPECT_EQ(s->kind, c.kind) << c.text;
            EXPECT_EQ(s->path, c.pathOrError) << c.text;
        } else {
            EXPECT_NE(error.find(c.pathOrError), std::string::npos) << c.text << ": " << error;
        }
    }
    const auto cam = FrameSourceSpec::parse("webcam:2,width=1280,height=720");
    EXPECT_EQ(cam->device, 2);
    // Options stay text at this stage; numbers are checked when the source is opened.
    EXPECT_EQ(cam->options.at("width"), "1280");
}

TEST(FrameSourceSpec, GeneratedSourceGivesFramesWithIntrinsicsAndTruth) {
    std::string error;
    auto src = openFrameSource("generated:seed=2,frames=3,width=320,height=180,hfov=70", &error);
    ASSERT_NE(src, nullptr) << error;
    EXPECT_EQ(src->size(), cv::Size(320, 180));
    EXPECT_EQ(src->frameCount(), 3);
    ASSERT_TRUE(src->intrinsics().has_value());
    EXPECT_NEAR(src->intrinsics()->horizontalFovDeg(), 70, 1e-9);
    Frame f;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(src->read(f));
        EXPECT_EQ(f.index, i);
        // The string sets no fps, so this also fixes the default of 30 frames per second.
        EXPECT_NEAR(f.timestamp, i / 30.0, 1e-12);
        EXPECT_EQ(f.bgr.size(), cv::Size(320, 180));
        EXPECT_EQ(f.bgr.type(), CV_8UC3);
    }
    EXPECT_FALSE(src->read(f));
    // The truth is not reached through the FrameSource interface, hence the cast. It still
    // describes one page after the read that ended the stream.
    auto* gen = dynamic_cast<GeneratedSequenceSource*>(src.get());
    ASSERT_NE(gen, nullptr);
    EXPECT_EQ(gen->lastTruth().pages.size(), 1u);
}

TEST(FrameSourceSpec, OpenFailuresNameWhatIsMissing) {
    // The folder stays empty, so every path below points at something that does not exist.
    TempDir dir;
    // Numbers are checked as text first and as ranges next: 99999999999 is all digits but too
    // large for a 32-bit int, so it counts as a bad number instead of wrapping. nan needs its own
    // row because every comparison with it is false, and 180 shows that the upper end of hfov is
    // excluded.
    const struct {
        std::string spec, piece;
    } cases[] = {
        {"video:" + (dir.path() / "none.mp4").string(), "cannot open video"},
        {"images:" + (dir.path() / "%04d.png").string(), "no pictures"},
        {"images:" + dir.path().string(), "no pictures"},
        {"generated:target=" + (dir.path() / "none.png").string(), "cannot read target"},
        {"generated:frames=0", "frames"},
        {"generated:frames=abc", "bad number for frames"},
        {"generated:frames=99999999999", "bad number for frames"},
        {"generated:width=60000", "width and height must be 16 to 8192"},
        {"generated:height=-4", "width and height"},
        {"generated:hfov=nan", "hfov must lie between"},
        {"generated:hfov=180", "hfov must lie between"},
        {"generated:width-mm=inf", "width-mm must be"},
        {"generated:fps=0", "fps must be"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(openFrameSource(c.spec, &error), nullptr) << c.spec;
        EXPECT_NE(error.find(c.piece), std::string::npos) << c.spec << ": " << error;
    }
}

// Three frames told apart by their grey level; grey and BGRA files must come out as BGR.
void writeThree(const std::filesystem::path& dir, const char* pattern, int first) {
    for (int i = 0; i < 3; ++i) {
        char name[64];
        // The pattern is used directly as a printf format, so callers pass literals with exactly
        // one int conversion.
        std::snprintf(name, sizeof name, pattern, first + i);
        // The files are BGR, grey and BGRA in turn, with levels 40, 80 and 120. The last one has
        // an alpha of 120 too, which must be dropped without dimming the colour.
        const cv::Mat m(24, 32, i == 1 ? CV_8UC1 : (i == 2 ? CV_8UC4 : CV_8UC3), cv::Scalar::all(40 * (i + 1)));
        // A failure here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(cv::imwrite((dir / name).string(), m));
    }
}

void expectThreeInOrder(FrameSource& s) {
    EXPECT_EQ(s.frameCount(), 3);
    Frame f;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(s.read(f)) << i;
        EXPECT_EQ(f.bgr.type(), CV_8UC3);
        // PNG is lossless, so the level must match exactly.
        EXPECT_EQ(f.bgr.at<cv::Vec3b>(0, 0)[1], 40 * (i + 1)) << i;
        EXPECT_NEAR(f.timestamp, i / 30.0, 1e-12);
    }
    EXPECT_FALSE(s.read(f));
    EXPECT_EQ(s.size(), cv::Size(32, 24));
}

TEST(ImageSequenceSource, PatternNumberedFromZeroOrOne) {
    for (int first : {0, 1}) {
        // A fresh folder for each round matters: a leftover f000.png from the first round would
        // change what the second one finds.
        TempDir dir;
        writeThree(dir.path(), "f%03d.png", first);
        auto s = openFrameSource("images:" + (dir.path() / "f%03d.png").string());
        ASSERT_NE(s, nullptr) << first;
        expectThreeInOrder(*s);
    }
}

TEST(ImageSequenceSource, FolderInNameOrderSkippingOtherFiles) {
    TempDir dir;
    // Numbering from 10 sets this apart from the pattern tests, which begin at 0 or 1. All names
    // have two digits, so name order equals number order.
    writeThree(dir.path(), "b%d.png", 10);  // b10 b11 b12
    std::ofstream(dir.path() / "notes.txt") << "not a picture";
    auto s = openFrameSource("images:" + dir.path().string());
    ASSERT_NE(s, nullptr);
    expectThreeInOrder(*s);
}

TEST(ImageSequenceSource, PatternsAreParsedNotUsedAsFormats) {
    // Each of these once went to snprintf as its format: %s and %n read or write through
    // arguments that were never passed.
    TempDir dir;
    // Real pictures are present, so a rejection must come from the pattern itself and not from an
    // empty folder.
    writeThree(dir.path(), "f%d.png", 0);
    for (const char* bad : {"f%s.png", "f%n.png", "f%d%d.png", "f%x.png", "f%.png", "f%123d.png", "f%.3d.png",
                            "f%*d.png", "f%ld.png", "f%d.png%"}) {
        std::string error;
        EXPECT_EQ(openFrameSource("images:" + (dir.path() / bad).string(), &error), nullptr) << bad;
        EXPECT_NE(error.find("bad picture pattern"), std::string::npos) << bad << ": " << error;
    }
    // The width is a minimum: %02i leaves 123 as three digits, while %3d pads 7 with two spaces. A
    // doubled percent sign stands for one.
    const struct {
        const char* pattern;
        int number;
        const char* name;
    } names[] = {{"f%d.png", 7, "f7.png"}, {"f%04d.png", 7, "f0007.png"}, {"f%3d.png", 7, "f  7.png"},
                 {"100%%/f%02i", 123, "100%/f123"}, {"%d", 0, "0"}};
    for (const auto& n : names) {
        const auto p = FrameNamePattern::parse(n.pattern);
        ASSERT_TRUE(p) << n.pattern;
        EXPECT_EQ(p->name(n.number), n.name) << n.pattern;
    }
    // Without a number to fill in, every frame would have the same name.
    EXPECT_FALSE(FrameNamePattern::parse("no number"));

    std::filesystem::create_directories(dir.path() / "100%");
    writeThree(dir.path() / "100%", "f%d.png", 1);
    // The folder is called "100%" on disk, so the pattern has to write it as "100%%"; the
    // conversion in the file name is then the only one.
    auto s = openFrameSource("images:" + (dir.path() / "100%%" / "f%d.png").string());
    ASSERT_NE(s, nullptr);
    expectThreeInOrder(*s);
}

TEST(ImageSequenceSource, ADamagedPictureEndsTheStreamWithAReason) {
    TempDir dir;
    writeThree(dir.path(), "f%d.png", 0);
    // Replaces the middle picture but keeps its name, so the sequence still finds it and opens.
    // The hex escape ends before the P, which is not a hex digit.
    std::ofstream(dir.path() / "f1.png", std::ios::binary | std::ios::trunc) << "\x89PNG damaged";
    auto s = openFrameSource("images:" + (dir.path() / "f%d.png").string());
    ASSERT_NE(s, nullptr);
    Frame f;
    EXPECT_TRUE(s->read(f));
    EXPECT_TRUE(s->failure().empty());
    // The stream stops here and does not skip ahead to the intact f2.png. failure() is what tells
    // this apart from a normal end, which also returns false.
    EXPECT_FALSE(s->read(f));
    EXPECT_NE(s->failure().find("f1.png"), std::string::npos) << s->failure();
}

TEST(VideoFileSource, ReadsBackAWrittenClip) {
    TempDir dir;
    const auto file = (dir.path() / "clip.avi").string();
    cv::VideoWriter w(file, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(64, 48));
    ASSERT_TRUE(w.isOpened());
    // Mat takes rows before columns, while Size takes width first; both describe 64 x 48.
    for (int i = 0; i < 5; ++i) w.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(50 * i)));
    // Finishes the file; without it the clip could be incomplete when it is opened below.
    w.release();
    std::string error;
    auto s = openFrameSource("video:" + file, &error);
    ASSERT_NE(s, nullptr) << error;
    EXPECT_EQ(s->size(), cv::Size(64, 48));
    Frame f;
    int n = 0;
    while (s->read(f)) {
        // The times follow the clip's own 25 frames per second, not the 30 of the picture sources.
        EXPECT_NEAR(f.timestamp, n / 25.0, 1e-9);
        // Motion JPEG is lossy, so the level may be off by up to 6. The frames are 50 apart and
        // cannot be confused.
        EXPECT_NEAR(f.bgr.at<cv::Vec3b>(24, 32)[0], 50 * n, 6);
        ++n;
    }
    EXPECT_EQ(n, 5);
}

}  // namespace
