/*
 * Checks that picture sizes are read from the encoded header and held against a budget before any
 * decoding starts. The helpers encode small pictures with OpenCV and then patch the size fields in
 * place, giving tiny files that claim huge dimensions. Tests pass these to the header reader, to
 * the decoder and to the file reader, and look at the error text to tell a budget refusal from an
 * ordinary decoding failure. Hand-built TIFF, WebP and DICOM-like bytes cover layouts the encoder
 * does not produce.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "engine/render/PictureDecode.hpp"
#include "engine/render/Texture.hpp"

using pagepop::engine::PictureBudget;
using pagepop::engine::PictureFormat;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A gradient in blue along x and green along y with constant red. The cast wraps values above 255:
// x = 29 gives 261, stored as 5.
cv::Mat sample(int w, int h) {
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = {static_cast<uchar>(x * 9), static_cast<uchar>(y * 7), 99};
    return m;
}

// EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
// value.
Bytes encode(const std::string& ext, const cv::Mat& m, std::vector<int> params = {}) {
    Bytes out;
    EXPECT_TRUE(cv::imencode(ext, m, out, params)) << ext;
    return out;
}

// Overwrites n bytes with the low n bytes of v, highest first: 0x1234 with n = 2 becomes 12 34.
// The buffer must already reach at + n; nothing is grown.
void putBe(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
}
// The same with the lowest byte first: 0x1234 with n = 2 becomes 34 12.
void putLe(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
}

// Gives the first match at or after from. A miss fails the test and returns 0. Adding on the left
// side of the loop condition keeps a buffer shorter than the pattern from underflowing.
std::size_t find(const Bytes& b, std::initializer_list<std::uint8_t> what, std::size_t from = 0) {
    const std::vector<std::uint8_t> w(what);
    for (std::size_t i = from; i + w.size() <= b.size(); ++i)
        if (std::memcmp(b.data() + i, w.data(), w.size()) == 0) return i;
    ADD_FAILURE() << "pattern not found";
    return 0;
}

// Rewrites the size fields of an encoded picture in place, leaving the rest as encoded.
Bytes withSize(const std::string& ext, std::uint32_t w, std::uint32_t h) {
    // A WebP quality above 100 selects OpenCV's lossless encoding, whose header layout the patch
    // below depends on.
    Bytes b = encode(ext, sample(16, 8), ext == ".webp" ? std::vector<int>{cv::IMWRITE_WEBP_QUALITY, 101} : std::vector<int>{});
    if (ext == ".png") {
        // Width and height follow the 8-byte signature and the first chunk's length and type. The
        // chunk's checksum stays as encoded.
        putBe(b, 16, w, 4);
        putBe(b, 20, h, 4);
    } else if (ext == ".jpg") {
        // Counted from the baseline frame marker, two marker bytes, two length bytes and one
        // precision byte come first, then the height before the width. Both fields have 16 bits,
        // so sizes end at 65535.
        const std::size_t sof = find(b, {0xFF, 0xC0});
        putBe(b, sof + 5, h, 2);
        putBe(b, sof + 7, w, 2);
    } else if (ext == ".webp") {  // lossless: 14-bit width-1 and height-1
        // A size of 0 wraps to 0x3FFF and so reads as 16384, the largest the field can express.
        putLe(b, 21, ((w - 1) & 0x3FFF) | (((h - 1) & 0x3FFF) << 14), 4);
    } else if (ext == ".bmp") {
        putLe(b, 18, w, 4);
        putLe(b, 22, h, 4);
    } else if (ext == ".tiff") {
        // Bytes 4 to 7 hold the offset of the first directory, read here as little-endian. The
        // directory starts with a 2-byte entry count, followed by entries of 12 bytes each.
        const std::size_t ifd = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<std::size_t>(b[7]) << 24);
        const std::size_t n = b[ifd] | (b[ifd + 1] << 8);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t e = ifd + 2 + i * 12;
            const int tag = b[e] | (b[e + 1] << 8);
            // Tags 256 and 257 are the image's width and height; other entries stay untouched.
            if (tag != 256 && tag != 257) continue;
            // The type is rewritten along with the value, so that all four value bytes count even
            // if the encoder had stored a 16-bit size.
            putLe(b, e + 2, 4, 2);  // LONG
            putLe(b, e + 8, tag == 256 ? w : h, 4);
        }
    }
    return b;
}

}  // namespace

TEST(PictureHeader, ReadsTheSizeOfEveryFormatItDecodes) {
    const struct {
        const char* ext;
        PictureFormat format;
    } cases[] = {{".png", PictureFormat::Png},   {".jpg", PictureFormat::Jpeg}, {".webp", PictureFormat::WebP},
                 {".tiff", PictureFormat::Tiff}, {".bmp", PictureFormat::Bmp},  {".ppm", PictureFormat::Pnm}};
    for (const auto& c : cases) {
        for (const std::vector<int>& params : {std::vector<int>{}, std::vector<int>{cv::IMWRITE_WEBP_QUALITY, 101}}) {
            // The second parameter set matters only for WebP, whose lossy and lossless files keep
            // the size in different places.
            if (!params.empty() && std::string(c.ext) != ".webp") continue;
            // Unequal sides make a swapped width and height show up.
            const Bytes b = encode(c.ext, sample(37, 21), params);
            const auto h = pagepop::engine::readPictureHeader(b);
            ASSERT_TRUE(h) << c.ext;
            EXPECT_EQ(h->format, c.format) << c.ext;
            EXPECT_EQ(h->width, 37u) << c.ext;
            EXPECT_EQ(h->height, 21u) << c.ext;

            // Decoding the same bytes confirms that the header reader and the decoder agree on the
            // size.
            const auto decoded = pagepop::engine::decodePicture(b, cv::IMREAD_COLOR);
            ASSERT_TRUE(decoded.ok()) << c.ext << ": " << decoded.error;
            EXPECT_EQ(decoded.image.size(), cv::Size(37, 21)) << c.ext;
        }
    }
}

// The budget holds only if the header is read as the decoder reads it: the first of duplicated
// tags, sizes of any integer type it takes (found by the fuzzer: a second, small width passed
// a 327692-pixel-wide picture).
TEST(PictureHeader, TiffSizesAreReadAsTheDecoderReadsThem) {
    struct Entry {
        std::uint32_t tag, type, value;
    };
    // Builds a little-endian TIFF that is just a header and one directory, with no pixel data.
    // That is enough for reading the header, and it allows duplicated tags and odd types.
    auto tiff = [](const std::vector<Entry>& entries) {
        // An 8-byte header, a 2-byte entry count, 12 bytes per entry and a 4-byte link to the next
        // directory, left at zero because there is none.
        Bytes b(8 + 2 + entries.size() * 12 + 4, 0);
        b[0] = 'I', b[1] = 'I', b[2] = '*';
        putLe(b, 4, 8, 4);
        putLe(b, 8, static_cast<std::uint32_t>(entries.size()), 2);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t e = 10 + i * 12;
            putLe(b, e, entries[i].tag, 2);
            putLe(b, e + 2, entries[i].type, 2);
            putLe(b, e + 4, 1, 4);
            // Values shorter than four bytes sit at the start of the field, so a byte takes one, a
            // 16-bit value two and other types all four.
            putLe(b, e + 8, entries[i].value, entries[i].type == 1 ? 1 : entries[i].type == 3 ? 2 : 4);
        }
        return b;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        // Empty where the header must be refused instead of giving a size.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    };
    // The duplicated width 327692 is 5 x 65536 + 12, so its low 16 bits equal the second width;
    // only a full read of the first entry gives the expected size.
    const Case cases[] = {
        {"plain", {{256, 4, 12}, {257, 3, 8}}, std::pair{12u, 8u}},
        {"a duplicated width: the first counts", {{256, 4, 327692}, {256, 4, 12}, {257, 4, 8}}, std::pair{327692u, 8u}},
        {"a width as a byte", {{256, 1, 200}, {257, 3, 100}}, std::pair{200u, 100u}},
        {"a width of a signed type", {{256, 8, 12}, {257, 4, 8}}, std::nullopt},
        {"a height as a rational", {{256, 4, 12}, {257, 5, 8}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = pagepop::engine::readPictureHeader(tiff(c.entries));
        ASSERT_EQ(header.has_value(), c.size.has_value());
        if (!header) continue;
        EXPECT_EQ(header->width, c.size->first);
        EXPECT_EQ(header->height, c.size->second);
    }
}

TEST(PictureDecode, RefusesPicturesOverTheBudgetBeforeDecoding) {
    // Small files whose headers ask for gigabytes; decoding any of them would allocate that much.
    const struct {
        // Each size fits its format's field: 65000 in JPEG's 16 bits, and 16384 as the largest
        // lossless WebP side.
        const char* ext;
        std::uint32_t w, h;
    } bombs[] = {{".png", 100000, 100000}, {".jpg", 65000, 65000}, {".webp", 16384, 16384},
                 {".tiff", 60000, 60000},  {".bmp", 30000, 30000}};
    for (const auto& c : bombs) {
        const Bytes b = withSize(c.ext, c.w, c.h);
        ASSERT_LT(b.size(), 4096u) << c.ext;
        const auto h = pagepop::engine::readPictureHeader(b);
        ASSERT_TRUE(h) << c.ext;
        EXPECT_EQ(h->width, c.w) << c.ext;
        EXPECT_EQ(h->height, c.h) << c.ext;
        const auto decoded = pagepop::engine::decodePicture(b, cv::IMREAD_UNCHANGED);
        EXPECT_FALSE(decoded.ok()) << c.ext;
        // The patched files are damaged as well, so a plain failure would prove little. The
        // wording shows that the budget stopped them.
        EXPECT_NE(decoded.error.find("larger than"), std::string::npos) << c.ext << ": " << decoded.error;
        EXPECT_FALSE(pagepop::engine::Texture::loadImage(b)) << c.ext;
    }

    // PNM writes its size as text, so the header is spelled out here, with a comment line to skip.
    // The 4.9 billion pixels it claims do not fit in 32 bits.
    std::string ppm = "P6\n# comment\n70000 70000\n255\n";
    ppm.resize(ppm.size() + 64, '\x10');
    const auto decoded = pagepop::engine::decodePicture(Bytes(ppm.begin(), ppm.end()), cv::IMREAD_COLOR);
    EXPECT_NE(decoded.error.find("larger than"), std::string::npos) << decoded.error;

    // An extended WebP's canvas of 2^24 x 2^24.
    Bytes vp8x = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0,
                  0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The canvas fields hold width - 1 and height - 1 in 24 bits each, so 0xFFFFFF reads as
    // 16777216.
    const auto canvas = pagepop::engine::readPictureHeader(vp8x);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->width, 1u << 24);
    EXPECT_FALSE(pagepop::engine::decodePicture(vp8x, cv::IMREAD_COLOR).ok());
}

TEST(PictureDecode, TheBudgetIsTheCallersToChoose) {
    const Bytes png = encode(".png", sample(20, 10));
    // 20 x 10 is exactly 200 pixels, so the limit itself is still allowed and 199 is the first to
    // refuse.
    EXPECT_TRUE(pagepop::engine::decodePicture(png, cv::IMREAD_COLOR, PictureBudget{.maxPixels = 200}).ok());
    const auto refused = pagepop::engine::decodePicture(png, cv::IMREAD_COLOR, PictureBudget{.maxPixels = 199});
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error, "picture of 20x10 pixels is larger than 199 pixels");
    EXPECT_FALSE(pagepop::engine::decodePicture(png, cv::IMREAD_COLOR, PictureBudget{.maxSide = 19}).ok());
    // Four bytes for each of the 200 pixels make 800, one over this limit. Counting three for a
    // colour picture would give 600 and pass.
    EXPECT_FALSE(pagepop::engine::decodePicture(png, cv::IMREAD_COLOR, PictureBudget{.maxDecodedBytes = 799}).ok());
    EXPECT_FALSE(pagepop::engine::decodePicture(png, cv::IMREAD_COLOR, PictureBudget{.maxFileBytes = png.size() - 1}).ok());
}

TEST(PictureDecode, DamagedAndUnknownInputIsRefusedWithAReason) {
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(pagepop::engine::readPictureHeader(gif));
    EXPECT_NE(pagepop::engine::decodePicture(gif, cv::IMREAD_COLOR).error.find("not a PNG"), std::string::npos);
    // Empty input has its own message and is not reported as an unknown format.
    EXPECT_EQ(pagepop::engine::decodePicture({}, cv::IMREAD_COLOR).error, "empty picture");
    // Found by the fuzzer: a TIFF signature with no room for the offset of its first directory.
    for (const Bytes& cut : {Bytes{'I', 'I', '*', 0, 8}, Bytes{'M', 'M', 0, '*'}, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}})
        EXPECT_FALSE(pagepop::engine::readPictureHeader(cut));
    // Found by the fuzzer: a WebP header whose chunk OpenCV's WebP reader declines, with "DICM"
    // at byte 128, went on to the DICOM reader, which aborted the process.
    const Bytes dicom = {
        0x52, 0x49, 0x46, 0x46, 0xc6, 0x0, 0x0, 0x0, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x20,
        0xba, 0x0, 0x0, 0xce, 0x0, 0x0, 0x0, 0x9d, 0x1, 0x2a, 0xc, 0x0, 0x8, 0x0, 0x2, 0x0,
        0x34, 0x25, 0xb0, 0x2, 0x74, 0x47, 0x0, 0x7f, 0x40, 0xca, 0x2b, 0xfd, 0x66, 0xeb, 0x14, 0xfd,
        0x55, 0xf4, 0x69, 0x29, 0x6e, 0x92, 0x18, 0x64, 0xb4, 0x95, 0xe0, 0x0, 0xfe, 0xf8, 0xab, 0xf4,
        0x96, 0x91, 0xff, 0xb2, 0x15, 0x52, 0x78, 0xca, 0x3f, 0x39, 0xfe, 0x1b, 0xc7, 0x0, 0x0, 0x75,
        0x8e, 0xe7, 0xd7, 0x74, 0x37, 0xfe, 0x28, 0x3a, 0xf6, 0x82, 0x4, 0x5e, 0x72, 0xfb, 0x73, 0x19,
        0x52, 0x77, 0x9d, 0x5d, 0xd9, 0x33, 0x84, 0x11, 0xf0, 0x70, 0xf5, 0xeb, 0x7f, 0x1, 0x0, 0x0,
        0x11, 0x10, 0x82, 0xbb, 0xe2, 0xaa, 0xab, 0x91, 0xaa, 0xff, 0xae, 0xe5, 0x8, 0x75, 0xf7, 0xfe,
        0x44, 0x49, 0x43, 0x4d, 0x5e, 0xfb, 0xfb,
    };
    // Eight rows of 16 bytes put the marker at offset 128; if the bytes were edited and it moved,
    // the check below would no longer test this case.
    ASSERT_EQ(std::string(dicom.begin() + 128, dicom.begin() + 132), "DICM");
    EXPECT_EQ(pagepop::engine::decodePicture(dicom, cv::IMREAD_COLOR).error,
              "picture also reads as DICOM, which is not decoded");

    for (const char* ext : {".png", ".jpg", ".webp", ".tiff", ".bmp", ".ppm"}) {
        const Bytes whole = encode(ext, sample(30, 30));
        // Cut inside the header: no size to read. Cut after it: the decoder fails cleanly.
        for (std::size_t keep : {std::size_t{1}, std::size_t{9}, std::size_t{15}, whole.size() / 2}) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
            const auto decoded = pagepop::engine::decodePicture(cut, cv::IMREAD_COLOR);
            // A decoder may accept a file cut halfway. If it does, the picture must still have its
            // full size; if not, there must be a reason.
            if (!decoded.ok()) {
                EXPECT_FALSE(decoded.error.empty()) << ext << " cut at " << keep;
            } else {
                EXPECT_EQ(decoded.image.size(), cv::Size(30, 30)) << ext << " cut at " << keep;
            }
        }
        // withSize has no branch for PNM and would return an intact picture.
        if (std::string(ext) == ".ppm") continue;
        // For WebP the zero turns into 16384 x 16384, so that format is refused for its size and
        // not for being empty.
        const Bytes zero = withSize(ext, 0, 0);
        EXPECT_FALSE(pagepop::engine::decodePicture(zero, cv::IMREAD_COLOR).ok()) << ext;
    }
}

TEST(PictureDecode, FilesAreMeasuredBeforeTheyAreRead) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("picture_decode_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const Bytes png = encode(".png", sample(12, 12));
    {
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before it is read.
        std::ofstream(dir / "a.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                             static_cast<std::streamsize>(png.size()));
    }
    EXPECT_TRUE(pagepop::engine::readPicture(dir / "a.png", cv::IMREAD_COLOR).ok());
    const auto small = pagepop::engine::readPicture(dir / "a.png", cv::IMREAD_COLOR, PictureBudget{.maxFileBytes = 10});
    EXPECT_NE(small.error.find("larger than 10 bytes"), std::string::npos) << small.error;
    // A directory exists but is not a file, so it must be turned away with a message of its own.
    EXPECT_NE(pagepop::engine::readPicture(dir, cv::IMREAD_COLOR).error.find("not a readable file"), std::string::npos);
    EXPECT_FALSE(pagepop::engine::readPicture(dir / "missing.png", cv::IMREAD_COLOR).ok());
    // The checks above are EXPECTs, which carry on after a failure, so the directory is removed
    // even then.
    std::filesystem::remove_all(dir);
}
