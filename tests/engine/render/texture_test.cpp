/*
 * Tests the texture's pixel storage, its GPU handle, and its way to and from image files. Texture
 * rows start at the bottom with red first, whereas OpenCV images start at the top with blue first,
 * so encoding and loading both have to flip the rows and swap the channels. OpenCV is used
 * directly as the other side of each conversion, which keeps a mistake made equally in the
 * texture's encoder and loader from cancelling out. Lossless PNG is compared exactly, and JPEG
 * colours only within bounds.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/render/Texture.hpp"

using pagepop::engine::Color32;
using pagepop::engine::Texture;
using pagepop::engine::TextureFormat;

namespace {

// A picture whose bottom row is red, top row blue, the rest a gradient.
Texture marked(int w, int h, TextureFormat f = TextureFormat::RGB24) {
    Texture t(w, h, f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The gradient differs along x and y, so swapped axes or shifted rows show up. Alpha
            // varies as well, and setPixel ignores it for RGB24.
            Color32 c{static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h), 128,
                      static_cast<std::uint8_t>((x + y) % 256)};
            if (y == 0) c = {255, 0, 0, 200};
            if (y == h - 1) c = {0, 0, 255, 100};
            t.setPixel(x, y, c);
        }
    return t;
}

cv::Mat decode(const std::vector<std::uint8_t>& bytes) {
    // The matrix is a one-row view of the bytes, not a copy, and its constructor wants a non-const
    // pointer although decoding only reads. IMREAD_UNCHANGED keeps a fourth channel, which the
    // default mode would drop.
    return cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<std::uint8_t*>(bytes.data())),
                        cv::IMREAD_UNCHANGED);
}

std::vector<std::uint8_t> encode(const cv::Mat& bgr, const char* ext) {
    std::vector<std::uint8_t> out;
    // An ASSERT cannot be used here because it returns without a value, and this function has to
    // return one.
    EXPECT_TRUE(cv::imencode(ext, bgr, out));
    return out;
}

}  // namespace

TEST(Texture, PixelsAreRowsFromTheBottom) {
    Texture t(3, 2, TextureFormat::RGB24);
    // Rows are packed without padding: 3 * 2 pixels of 3 bytes are 18.
    EXPECT_EQ(t.pixels().size(), 18u);
    EXPECT_EQ(t.getPixel(2, 1), (Color32{0, 0, 0, 255}));
    t.setPixel(2, 1, {1, 2, 3, 9});  // alpha ignored for RGB
    // Pixel (2, 1) begins at byte (1 * 3 + 2) * 3 = 15, and its blue is at 17.
    EXPECT_EQ(t.pixels()[15], 1);
    EXPECT_EQ(t.pixels()[17], 3);
    EXPECT_EQ(t.getPixel(2, 1), (Color32{1, 2, 3, 255}));

    Texture a(2, 2, TextureFormat::RGBA32);
    a.setPixel(1, 0, {10, 20, 30, 40});
    EXPECT_EQ(a.getPixel(1, 0), (Color32{10, 20, 30, 40}));
    // The alpha of pixel (1, 0) is at 1 * 4 + 3 = 7.
    EXPECT_EQ(a.pixels()[7], 40);

    EXPECT_THROW((void)t.getPixel(3, 0), std::out_of_range);
    EXPECT_THROW(t.setPixel(0, -1, {}), std::out_of_range);
    // The data must fit the size exactly, and 17 is one byte short of 18.
    EXPECT_THROW(t.setPixels(std::vector<std::uint8_t>(17)), std::invalid_argument);
    EXPECT_THROW(Texture(0, 5), std::invalid_argument);
}

TEST(Texture, ApplyBumpsVersionAndDestroyReleasesGpuHandle) {
    std::vector<std::uint32_t> released;
    {
        Texture t(4, 4);
        EXPECT_EQ(t.version(), 0u);
        t.apply();
        t.apply();
        EXPECT_EQ(t.version(), 2u);
        t.gpu().handle = 7;
        // The callback refers to the vector, which is declared outside the block so that it
        // outlives the textures.
        t.gpu().release = [&](std::uint32_t h) { released.push_back(h); };

        Texture copy(t);  // a copy has no GPU object of its own
        EXPECT_EQ(copy.gpu().handle, 0u);
        Texture moved(std::move(t));
        EXPECT_EQ(moved.gpu().handle, 7u);
        // Neither copying nor moving may release the handle; it has only changed its owner.
        EXPECT_TRUE(released.empty());
    }
    // Three textures were destroyed, but only the one holding the handle releases it. A second 7
    // would mean that the moved-from texture still owned it.
    EXPECT_EQ(released, std::vector<std::uint32_t>{7});
}

TEST(TextureEncode, PngRoundTripsExactlyWithChannelsAndRowsInPlace) {
    for (auto format : {TextureFormat::RGB24, TextureFormat::RGBA32}) {
        const Texture t = marked(37, 21, format);
        const cv::Mat m = decode(t.encodeToPNG());
        ASSERT_EQ(m.cols, 37);
        ASSERT_EQ(m.rows, 21);
        ASSERT_EQ(m.channels(), t.channels());
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 37; ++x) {
                const Color32 c = t.getPixel(x, 20 - y);  // decoded row 0 is the top
                const std::uint8_t* p = m.ptr<std::uint8_t>(y) + x * m.channels();
                // OpenCV stores blue, green, red, hence the reversed indices.
                ASSERT_EQ(p[2], c.r) << x << "," << y;
                ASSERT_EQ(p[1], c.g);
                ASSERT_EQ(p[0], c.b);
                if (m.channels() == 4) {
                    ASSERT_EQ(p[3], c.a);
                }
            }
    }
}

TEST(TextureEncode, JpegDecodesUprightWithDefaultQuality75) {
    // The low alpha shows that JPEG, which has no alpha channel, takes the colours as they are
    // instead of darkening them.
    Texture t(64, 48, TextureFormat::RGBA32);  // bottom half red, top half blue
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) t.setPixel(x, y, y < 24 ? Color32{255, 0, 0, 10} : Color32{0, 0, 255, 10});
    const auto jpg = t.encodeToJPG();
    const cv::Mat m = decode(jpg);
    ASSERT_EQ(m.cols, 64);
    ASSERT_EQ(m.rows, 48);
    ASSERT_EQ(m.channels(), 3);
    // Rows 4 and 43 are well away from the border between the halves, where lossy compression
    // mixes the colours.
    const cv::Vec3b top = m.at<cv::Vec3b>(4, 32), bottom = m.at<cv::Vec3b>(43, 32);
    EXPECT_GT(top[0], 200);     // blue on top
    EXPECT_LT(top[2], 60);
    EXPECT_GT(bottom[2], 200);  // red at the bottom
    EXPECT_LT(bottom[0], 60);

    EXPECT_EQ(jpg, t.encodeToJPG(75));
    EXPECT_LT(t.encodeToJPG(5).size(), t.encodeToJPG(100).size());
    // A quality above 100 is treated as 100.
    EXPECT_EQ(t.encodeToJPG(500), t.encodeToJPG(100));
}

TEST(TextureLoad, DecodesUprightAndLimitsTheLongestSide) {
    // OpenCV takes rows before columns, so this picture is 300 wide and 100 high.
    cv::Mat img(100, 300, CV_8UC3, cv::Scalar(0, 255, 0));
    img.row(0).setTo(cv::Scalar(255, 0, 0));    // top row blue (BGR)
    img.row(99).setTo(cv::Scalar(0, 0, 255));   // bottom row red
    const auto png = encode(img, ".png");

    const auto full = Texture::loadImage(png);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->format(), TextureFormat::RGB24);
    EXPECT_EQ(full->width(), 300);
    EXPECT_EQ(full->height(), 100);
    // The bottom row of the file has become row 0, and its BGR red is red again.
    EXPECT_EQ(full->getPixel(5, 0), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(full->getPixel(5, 99), (Color32{0, 0, 255, 255}));
    EXPECT_EQ(full->getPixel(5, 50), (Color32{0, 255, 0, 255}));

    struct Case { int w, h, maxSize, outW, outH; };
    // A limit of 0 means none, and a limit above the longest side does not enlarge. The shorter
    // side follows the ratio, 333 * 100 / 1000 giving 33, but never falls below 1: for 2000 x 3 it
    // would be 0.15.
    const Case cases[] = {
        {300, 100, 60, 60, 20}, {100, 300, 60, 20, 60}, {1000, 333, 100, 100, 33},
        {300, 100, 300, 300, 100}, {300, 100, 1000, 300, 100}, {300, 100, 0, 300, 100}, {2000, 3, 100, 100, 1},
        {50, 50, 7, 7, 7},
    };
    for (const auto& c : cases) {
        const auto bytes = encode(cv::Mat(c.h, c.w, CV_8UC3, cv::Scalar(9, 9, 9)), ".png");
        const auto t = Texture::loadImage(bytes, c.maxSize);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->width(), c.outW) << c.w << "x" << c.h << " max " << c.maxSize;
        EXPECT_EQ(t->height(), c.outH) << c.w << "x" << c.h << " max " << c.maxSize;
    }
}

TEST(TextureLoad, KeepsAlphaTurnsGreyIntoRgbAndRefusesJunk) {
    cv::Mat bgra(4, 4, CV_8UC4, cv::Scalar(10, 20, 30, 77));
    const auto rgba = Texture::loadImage(encode(bgra, ".png"));
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->format(), TextureFormat::RGBA32);
    EXPECT_EQ(rgba->getPixel(0, 0), (Color32{30, 20, 10, 77}));

    const auto grey = Texture::loadImage(encode(cv::Mat(3, 5, CV_8UC1, cv::Scalar(66)), ".png"));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->format(), TextureFormat::RGB24);
    // The matrix has 3 rows and 5 columns, so (4, 2) is the last pixel and would be out of range
    // if the sides were swapped.
    EXPECT_EQ(grey->getPixel(4, 2), (Color32{66, 66, 66, 255}));

    const auto jpg = Texture::loadImage(encode(cv::Mat(8, 8, CV_8UC3, cv::Scalar(0, 0, 250)), ".jpg"));
    ASSERT_TRUE(jpg);
    EXPECT_GT(jpg->getPixel(3, 3).r, 230);

    // The junk begins like a PNG but holds no picture. It and the empty span must both give an
    // empty result, not an exception.
    const std::vector<std::uint8_t> junk{0x89, 'P', 'N', 'G', 1, 2, 3, 4};
    EXPECT_FALSE(Texture::loadImage(junk));
    EXPECT_FALSE(Texture::loadImage(std::span<const std::uint8_t>{}));
}

TEST(TextureLoad, FromFile) {
    // The process id keeps test runs that go on at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("pagepop_tex_" + std::to_string(::getpid()) + ".jpg");
    const auto bytes = encode(cv::Mat(40, 80, CV_8UC3, cv::Scalar(200, 100, 50)), ".jpg");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto t = Texture::loadImage(path, 20);
    // Removing the file before the checks cleans up even if one of them ends the test, and makes
    // the last load meet a missing file.
    std::filesystem::remove(path);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width(), 20);
    EXPECT_EQ(t->height(), 10);
    EXPECT_FALSE(Texture::loadImage(path));
}
