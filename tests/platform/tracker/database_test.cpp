/*
 * Checks that a target's features survive the trip through the on-disk cache, and that a cache
 * file which cannot be used is rebuilt without the caller noticing. The tests build several
 * databases over one folder: the first writes the file, the later ones read it, and
 * lastAddFromCache tells which way the latest add went. Entries are keyed by a hash of the
 * picture's content, not by its name or width. The last test looks at a target's levels and points
 * without any database.
 */
#include "support/ArTestSupport.hpp"
#include "platform/tracker/ImageTargetDatabase.hpp"
#include "content/LineArtGenerator.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <fstream>
#include <limits>

using namespace pagepop::platform;
using namespace pagepop::platform::testing;

namespace {

class DatabaseCache : public ::testing::Test {
protected:
    // Must stay the first member, because png and cache are built from its path.
    TempDir dir;
    cv::Mat master = LineArtGenerator::generate(3, {620, 877});
    std::filesystem::path png = dir.path() / "page.png";
    std::filesystem::path cache = dir.path() / "cache";
    // Only the picture is written; the cache folder is left for the database to create.
    void SetUp() override { ASSERT_TRUE(cv::imwrite(png.string(), master)); }

    // Compares exactly, without tolerances, since cached values must come back unchanged. The
    // minimum counts keep two empty feature sets from passing as equal.
    static void expectSameFeatures(const ImageTarget& a, const ImageTarget& b) {
        ASSERT_EQ(a.keypoints().size(), b.keypoints().size());
        ASSERT_GT(a.keypoints().size(), 100u);
        for (size_t i = 0; i < a.keypoints().size(); ++i) {
            EXPECT_EQ(a.keypoints()[i].pt, b.keypoints()[i].pt);
            EXPECT_EQ(a.keypoints()[i].octave, b.keypoints()[i].octave);
        }
        // The Hamming norm counts differing bits, so 0 means identical descriptors.
        EXPECT_EQ(cv::norm(a.descriptors(), b.descriptors(), cv::NORM_HAMMING), 0);
        ASSERT_EQ(a.obliqueKeypoints().size(), b.obliqueKeypoints().size());
        ASSERT_GT(a.obliqueKeypoints().size(), 100u);
        for (size_t i = 0; i < a.obliqueKeypoints().size(); ++i) {
            EXPECT_EQ(a.obliqueKeypoints()[i].pt, b.obliqueKeypoints()[i].pt);
            EXPECT_EQ(a.obliqueKeypoints()[i].class_id, b.obliqueKeypoints()[i].class_id);
        }
        EXPECT_EQ(cv::norm(a.obliqueDescriptors(), b.obliqueDescriptors(), cv::NORM_HAMMING), 0);
        ASSERT_EQ(a.levels().size(), b.levels().size());
        for (size_t l = 0; l < a.levels().size(); ++l) EXPECT_EQ(a.levels()[l].points, b.levels()[l].points);
    }
};

TEST_F(DatabaseCache, SecondBuildReadsTheFeaturesBack) {
    ImageTargetDatabase first(cache);
    const int id = first.add("page", png, 210);
    EXPECT_EQ(id, 0);
    EXPECT_FALSE(first.lastAddFromCache());
    const auto file = first.cacheFile(first.target(0).contentHash());
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(file.parent_path(), cache);

    ImageTargetDatabase second(cache);
    second.add("page", png, 210);
    EXPECT_TRUE(second.lastAddFromCache());
    expectSameFeatures(first.target(0), second.target(0));
    // Only the target file is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache), std::filesystem::directory_iterator()), 1);
}

TEST_F(DatabaseCache, DamagedCacheIsRebuiltAndRewritten) {
    ImageTargetDatabase first(cache);
    first.add("page", png, 210);
    const auto file = first.cacheFile(first.target(0).contentHash());
    const auto fullSize = std::filesystem::file_size(file);
    // Keeps the first half, so the file starts out valid and ends in the middle of its data.
    std::filesystem::resize_file(file, fullSize / 2);  // torn write

    ImageTargetDatabase second(cache);
    second.add("page", png, 210);
    EXPECT_FALSE(second.lastAddFromCache());
    expectSameFeatures(first.target(0), second.target(0));
    // The rebuild must also replace the damaged file, or every later start would compute the
    // features again.
    EXPECT_EQ(std::filesystem::file_size(file), fullSize);

    // Twelve bytes, far fewer than the 76 that come before the first key point.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "PPTD garbage";
    ImageTargetDatabase third(cache);
    third.add("page", png, 210);
    EXPECT_FALSE(third.lastAddFromCache());
}

// A cache file that reads back whole but holds what the detector cannot use.
TEST_F(DatabaseCache, WellFormedButUnusableCacheIsRebuilt) {
    ImageTargetDatabase first(cache);
    first.add("page", png, 210);
    const auto file = first.cacheFile(first.target(0).contentHash());
    std::vector<char> whole(std::filesystem::file_size(file));
    std::ifstream(file, std::ios::binary).read(whole.data(), static_cast<std::streamsize>(whole.size()));
    std::int32_t n = 0;
    // The key point count sits at byte 72, and the key points follow at 76 with 24 bytes each.
    // Next come a 4-byte descriptor width and 32 bytes for each descriptor. With 500 key points,
    // descAt is 76 + 12000 = 12076 and the descriptor bytes start at 12080. These offsets must
    // change together with the file format.
    std::memcpy(&n, whole.data() + 72, 4);
    const std::size_t descAt = 76 + static_cast<std::size_t>(n) * 24;

    // Descriptors `width` bytes wide: rows cut short or padded.
    auto withWidth = [&](std::int32_t width) {
        std::vector<char> out(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(descAt));
        out.insert(out.end(), reinterpret_cast<const char*>(&width), reinterpret_cast<const char*>(&width) + 4);
        for (std::int32_t r = 0; r < n; ++r)
            for (std::int32_t c = 0; c < width; ++c) out.push_back(c < 32 ? whole[descAt + 4 + static_cast<std::size_t>(r) * 32 + static_cast<std::size_t>(c)] : 0);
        // Everything after the original descriptors is kept, so the file still agrees with the
        // width it states and only the width itself is unusable.
        out.insert(out.end(), whole.begin() + static_cast<std::ptrdiff_t>(descAt + 4 + static_cast<std::size_t>(n) * 32), whole.end());
        return out;
    };
    auto withNanPoint = [&] {
        std::vector<char> out = whole;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Overwrites the first float of the first key point; all sizes stay right, so only a check
        // of the values can catch it.
        std::memcpy(out.data() + 76, &nan, 4);
        return out;
    };
    const struct {
        const char* what;
        std::vector<char> bytes;
    } cases[] = {{"16-byte descriptors", withWidth(16)}, {"64-byte descriptors", withWidth(64)},
                 {"no descriptor bytes", withWidth(0)}, {"a key point at NaN", withNanPoint()}};
    for (const auto& c : cases) {
        // Each pass overwrites the file that the previous pass's rebuild left behind.
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        ImageTargetDatabase db(cache);
        db.add("page", png, 210);
        EXPECT_FALSE(db.lastAddFromCache()) << c.what;
        expectSameFeatures(first.target(0), db.target(0));
    }
}

TEST_F(DatabaseCache, KeyFollowsThePicturesContent) {
    cv::Mat other = master.clone();
    // One changed pixel, at row 400 and column 300, is enough for another key. It must not be
    // black already, or the two hashes would be equal.
    other.at<cv::Vec3b>(400, 300) = cv::Vec3b(0, 0, 0);
    EXPECT_NE(ImageTarget::hashOf(master), ImageTarget::hashOf(other));
    EXPECT_EQ(ImageTarget::hashOf(master), ImageTarget::hashOf(master.clone()));

    ImageTargetDatabase db(cache);
    db.add("a", png, 210);
    db.add("b", other, 210);
    EXPECT_FALSE(db.lastAddFromCache());
    // The same picture under another name and width shares the cached features.
    db.add("c", master, 297);
    // PNG is lossless, so the entry written for the file added as "a" also fits the master held in
    // memory.
    EXPECT_TRUE(db.lastAddFromCache());
    EXPECT_EQ(db.size(), 3u);
    EXPECT_EQ(db.target(2).name(), "c");
    // add takes the width in millimetres, while the geometry reports metres.
    EXPECT_NEAR(db.target(2).geometry().widthMetres(), 0.297, 1e-12);
}

TEST_F(DatabaseCache, BadInputsAreRefusedWithTheirName) {
    ImageTargetDatabase db(cache);
    try {
        db.add("missing", dir.path() / "nope.png", 210);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The message must name the file, so that a user can tell which picture is missing.
        EXPECT_NE(std::string(e.what()).find("nope.png"), std::string::npos);
    }
    EXPECT_THROW(db.add("flat", master, 0), std::invalid_argument);
    EXPECT_THROW(db.add("empty", cv::Mat(), 210), std::invalid_argument);
    // A refused add must leave no half-made target behind.
    EXPECT_EQ(db.size(), 0u);
}

TEST(ImageTarget, LevelsAndPointsCoverThePage) {
    const cv::Mat master = LineArtGenerator::generate(8);
    ImageTarget t(0, "p", master, 210);
    // Called by hand here, because no database does it; the levels are read only after this.
    t.computeFeatures();
    ASSERT_GE(t.levels().size(), 3u);
    EXPECT_EQ(t.levels()[0].image.cols, 1024);
    for (const auto& lv : t.levels()) {
        ASSERT_GE(lv.points.size(), 60u);
        // The first quarter of the points already reaches all four quadrants of the page.
        int quad[4] = {0, 0, 0, 0};
        // The index adds 1 for the right half and 2 for the lower half, so the lower right
        // quadrant is 3. At least 60 points make this quarter 15 or more.
        for (size_t i = 0; i < lv.points.size() / 4; ++i)
            ++quad[(lv.points[i].x > lv.image.cols / 2 ? 1 : 0) + (lv.points[i].y > lv.image.rows / 2 ? 2 : 0)];
        for (int q : quad) EXPECT_GT(q, 0);
        // Level and master coordinates invert each other.
        const cv::Point2d m = lv.toMaster(lv.points[0]);
        EXPECT_NEAR(cv::norm(lv.toLevel(m) - cv::Point2d(lv.points[0])), 0, 1e-9);
    }
}

}  // namespace
