/*
 * Decides from a picture's header whether it may be decoded, then decodes it with OpenCV.
 * readPicture checks the file size, loads the bytes and hands them to decodePicture, which has
 * readPictureHeader try the format readers in turn and holds the result against the budget. The
 * order matters: cv::imdecode allocates for the pixels, so it must run after the checks. Failures
 * come back as an empty image with a reason.
 */
#include "engine/render/PictureDecode.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace pagepop::engine {
namespace {

// Bounds-checked little and big endian reads; every read past the end reads as "no header".
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
    // Subtracts instead of adding offset and n, because their sum could wrap around and pass the
    // test.
    [[nodiscard]] bool has(std::size_t offset, std::size_t n) const { return offset <= b_.size() && n <= b_.size() - offset; }
    [[nodiscard]] std::uint8_t u8(std::size_t o) const { return b_[o]; }
    // Does no range check itself, so callers test has() first. n may be at most 4, as the result
    // holds 32 bits.
    [[nodiscard]] std::uint32_t le(std::size_t o, int n) const {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | b_[o + static_cast<std::size_t>(i)];
        return v;
    }
    [[nodiscard]] std::uint32_t be(std::size_t o, int n) const {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | b_[o + static_cast<std::size_t>(i)];
        return v;
    }
    [[nodiscard]] bool starts(std::size_t o, const char* s, std::size_t n) const {
        return has(o, n) && std::memcmp(b_.data() + o, s, n) == 0;
    }
    [[nodiscard]] std::size_t size() const { return b_.size(); }

private:
    std::span<const std::uint8_t> b_;
};

std::optional<PictureHeader> png(const Bytes& b) {
    // Signature, then the IHDR chunk, which must come first.
    if (!b.starts(0, "\x89PNG\r\n\x1a\n", 8) || !b.starts(12, "IHDR", 4) || !b.has(16, 10)) return std::nullopt;
    // The colour type is not consulted: four channels are assumed, at 2 bytes each above 8 bits
    // and 1 byte otherwise. A grey picture is therefore estimated too high rather than too low.
    const std::uint32_t depth = b.u8(24);
    return PictureHeader{PictureFormat::Png, b.be(16, 4), b.be(20, 4), depth > 8 ? 8u : 4u};
}

// Walks the marker segments after the start marker until a frame header gives the size.
std::optional<PictureHeader> jpeg(const Bytes& b) {
    if (!b.has(0, 3) || b.u8(0) != 0xFF || b.u8(1) != 0xD8) return std::nullopt;
    std::size_t at = 2;
    while (b.has(at, 2)) {
        if (b.u8(at) != 0xFF) return std::nullopt;
        std::uint8_t marker = b.u8(at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA || !b.has(at, 2)) return std::nullopt;  // image data before a frame
        const std::uint32_t length = b.be(at, 2);
        if (length < 2) return std::nullopt;
        // C4, C8 and CC lie within the range of frame markers but do not start a frame.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Length, precision, height, width and component count take 2 + 1 + 2 + 2 + 1 = 8
            // bytes, with height stored before width.
            if (length < 8 || !b.has(at, 8)) return std::nullopt;
            const std::uint32_t components = b.u8(at + 7);
            return PictureHeader{PictureFormat::Jpeg, b.be(at + 5, 2), b.be(at + 3, 2), std::max(4u, components)};
        }
        // The length counts its own two bytes, so a field at offset 4 with length 16 leads to the
        // next marker at 20. Lengths below 2 were refused above.
        at += length;
    }
    return std::nullopt;
}

std::optional<PictureHeader> webp(const Bytes& b) {
    if (!b.starts(0, "RIFF", 4) || !b.starts(8, "WEBP", 4) || !b.has(12, 8)) return std::nullopt;
    // The 12-byte RIFF header and the chunk's 8-byte name and size come before the payload.
    const std::size_t payload = 20;
    if (b.starts(12, "VP8 ", 4)) {
        if (!b.has(payload, 10) || b.u8(payload + 3) != 0x9D || b.u8(payload + 4) != 0x01 || b.u8(payload + 5) != 0x2A)
            return std::nullopt;
        // The low 14 bits hold the size; the upper two are a scaling hint and must be masked off.
        return PictureHeader{PictureFormat::WebP, b.le(payload + 6, 2) & 0x3FFF, b.le(payload + 8, 2) & 0x3FFF, 4};
    }
    if (b.starts(12, "VP8L", 4)) {
        if (!b.has(payload, 5) || b.u8(payload) != 0x2F) return std::nullopt;
        const std::uint32_t bits = b.le(payload + 1, 4);
        // Lossless sizes are packed as two 14-bit fields, each stored minus one: 639 means 640.
        return PictureHeader{PictureFormat::WebP, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, 4};
    }
    if (b.starts(12, "VP8X", 4)) {
        if (!b.has(payload, 10)) return std::nullopt;
        // The extended header gives the canvas size as two 24-bit values, also stored minus one.
        return PictureHeader{PictureFormat::WebP, b.le(payload + 4, 3) + 1, b.le(payload + 7, 3) + 1, 4};
    }
    return std::nullopt;
}

std::optional<PictureHeader> tiff(const Bytes& b) {
    const bool little = b.starts(0, "II*\0", 4);
    if (!little && !b.starts(0, "MM\0*", 4)) return std::nullopt;  // BigTIFF is not read
    if (!b.has(4, 4)) return std::nullopt;
    auto read = [&](std::size_t o, int n) { return little ? b.le(o, n) : b.be(o, n); };
    const std::size_t ifd = read(4, 4);
    if (!b.has(ifd, 2)) return std::nullopt;
    const std::size_t entries = read(ifd, 2);
    // Proves the whole directory is present, so the entry reads in the loop need no checks of
    // their own. With at most 65535 entries the product cannot overflow.
    if (!b.has(ifd + 2, entries * 12)) return std::nullopt;
    // Sizes absent from the directory stay 0, while samples and bits fall back to 1.
    std::uint32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0, samples = 1, bits = 1;
    std::vector<std::uint32_t> seen;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t e = ifd + 2 + i * 12;
        const std::uint32_t tag = read(e, 2), type = read(e + 2, 2), count = read(e + 4, 4);
        const bool sizeTag = tag == 256 || tag == 257 || tag == 258 || tag == 277 || tag == 322 || tag == 323;
        // An entry without values is skipped before it is noted as seen, so a later one with the
        // same tag still counts.
        if (!sizeTag || count == 0) continue;
        // The decoder keeps the first of duplicated tags and reads sizes of any integer type:
        // a size it would read differently from us would pass the budget unmeasured.
        if (std::find(seen.begin(), seen.end(), tag) != seen.end()) continue;
        seen.push_back(tag);
        if (type != 1 && type != 3 && type != 4) return std::nullopt;  // BYTE, SHORT or LONG only
        const int size = type == 1 ? 1 : type == 3 ? 2 : 4;
        std::size_t valueAt = e + 8;
        // Three SHORT values need 6 bytes, so the 4-byte field holds their offset; one or two fit
        // in the field itself.
        if (static_cast<std::uint64_t>(count) * size > 4) {  // the values lie elsewhere; the first is enough
            valueAt = read(e + 8, 4);
            if (!b.has(valueAt, static_cast<std::size_t>(size))) return std::nullopt;
        }
        const std::uint32_t v = read(valueAt, size);
        switch (tag) {
            case 256: width = v; break;
            case 257: height = v; break;
            case 258: bits = std::max(bits, v); break;
            case 277: samples = v; break;
            case 322: tileWidth = v; break;
            case 323: tileHeight = v; break;
            default: break;
        }
    }
    // These limits also keep the product below small: at most 64 samples of 8 bytes, 512 bytes a
    // pixel.
    if (samples == 0 || samples > 64 || bits == 0 || bits > 64) return std::nullopt;
    // Bits round up to whole bytes: three 16-bit samples give 3 * 2 = 6, and one 8-bit sample is
    // raised from 1 to 4.
    const std::uint32_t bpp = std::max(4u, samples * ((bits + 7) / 8));
    // A tile larger than the picture is allocated whole, so it counts as the picture's size.
    if (static_cast<std::uint64_t>(tileWidth) * tileHeight > static_cast<std::uint64_t>(width) * height)
        return PictureHeader{PictureFormat::Tiff, std::max(width, tileWidth), std::max(height, tileHeight), bpp};
    return PictureHeader{PictureFormat::Tiff, width, height, bpp};
}

std::optional<PictureHeader> bmp(const Bytes& b) {
    if (!b.starts(0, "BM", 2) || !b.has(14, 4)) return std::nullopt;
    // The info header's size tells its layout: 12 means 16-bit sizes, 40 or more means signed
    // 32-bit ones.
    const std::uint32_t dib = b.le(14, 4);
    if (dib == 12) {
        if (!b.has(18, 4)) return std::nullopt;
        return PictureHeader{PictureFormat::Bmp, b.le(18, 2), b.le(20, 2), 4};
    }
    if (dib < 40 || !b.has(18, 8)) return std::nullopt;
    const auto width = static_cast<std::int32_t>(b.le(18, 4));
    const auto height = static_cast<std::int32_t>(b.le(22, 4));  // negative: rows from the top
    // INT32_MIN has no positive counterpart, so negating it below would overflow. A height of -600
    // becomes 600.
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    return PictureHeader{PictureFormat::Bmp, static_cast<std::uint32_t>(width),
                         static_cast<std::uint32_t>(height < 0 ? -height : height), 4};
}

std::optional<PictureHeader> pnm(const Bytes& b) {
    if (!b.has(0, 2) || b.u8(0) != 'P' || b.u8(1) < '1' || b.u8(1) > '6') return std::nullopt;
    // P1 and P4 hold one bit per pixel and have no maximum value after the height.
    const bool bitmap = b.u8(1) == '1' || b.u8(1) == '4';
    std::size_t at = 2;
    // Reads the next decimal number and moves `at` past it, so calls must follow the header's
    // order: width, height, maximum value.
    auto number = [&]() -> std::optional<std::uint32_t> {
        for (;;) {  // white space and comments
            if (!b.has(at, 1)) return std::nullopt;
            const std::uint8_t c = b.u8(at);
            if (c == '#') {
                while (b.has(at, 1) && b.u8(at) != '\n' && b.u8(at) != '\r') ++at;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++at;
            } else {
                break;
            }
        }
        std::uint64_t v = 0;
        int digits = 0;
        while (b.has(at, 1) && b.u8(at) >= '0' && b.u8(at) <= '9') {
            v = v * 10 + (b.u8(at) - '0');
            // UINT32_MAX has ten digits, and v is 64 bits wide, so it cannot wrap before this test
            // stops it.
            if (++digits > 10 || v > UINT32_MAX) return std::nullopt;
            ++at;
        }
        if (digits == 0) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    };
    const auto width = number();
    // Stays empty when the width is missing, so the single test below covers both.
    const auto height = width ? number() : std::nullopt;
    if (!height) return std::nullopt;
    std::uint32_t bpp = 3;
    if (!bitmap) {
        const auto maxval = number();
        if (!maxval || *maxval == 0) return std::nullopt;
        // Samples above 255 take two bytes each, hence 3 * 2.
        if (*maxval > 255) bpp = 6;
    }
    return PictureHeader{PictureFormat::Pnm, *width, *height, bpp};
}

DecodedPicture refuse(std::string why) { return DecodedPicture{cv::Mat(), std::move(why)}; }

std::string size(const PictureHeader& h) { return std::to_string(h.width) + "x" + std::to_string(h.height); }

}  // namespace

std::optional<PictureHeader> readPictureHeader(std::span<const std::uint8_t> bytes) {
    const Bytes b(bytes);
    // The signatures differ from the first byte on, so at most one reader can accept, and a
    // damaged header is not taken for another format.
    for (auto* reader : {png, jpeg, webp, tiff, bmp, pnm})
        if (auto h = reader(b)) return h;
    return std::nullopt;
}

DecodedPicture decodePicture(std::span<const std::uint8_t> bytes, int flags, const PictureBudget& budget) {
    if (bytes.empty()) return refuse("empty picture");
    // The INT_MAX limit holds whatever the budget says, because the byte count becomes an int
    // column count below.
    if (bytes.size() > budget.maxFileBytes || bytes.size() > static_cast<std::size_t>(INT_MAX))
        return refuse("picture of " + std::to_string(bytes.size()) + " bytes is larger than " +
                      std::to_string(budget.maxFileBytes) + " bytes");
    const auto header = readPictureHeader(bytes);
    if (!header) return refuse("not a PNG, JPEG, WebP, TIFF, BMP or PNM picture, or its header is damaged");
    if (header->width == 0 || header->height == 0) return refuse("picture of " + size(*header) + " pixels is empty");
    if (header->width > budget.maxSide || header->height > budget.maxSide)
        return refuse("picture of " + size(*header) + " pixels has a side larger than " + std::to_string(budget.maxSide));
    if (header->pixels() > budget.maxPixels)
        return refuse("picture of " + size(*header) + " pixels is larger than " + std::to_string(budget.maxPixels) +
                      " pixels");
    // Limits deep pictures beyond the pixel count: at 16 bytes a pixel, the default 400 MiB allows
    // 26,214,400 pixels.
    if (header->pixels() * header->bytesPerPixel > budget.maxDecodedBytes)
        return refuse("picture of " + size(*header) + " pixels needs more than " +
                      std::to_string(budget.maxDecodedBytes) + " bytes decoded");

    // OpenCV hands a picture that its own format's reader declines to the next reader whose
    // signature matches, and its DICOM reader (signature at byte 128) aborts the process on
    // damaged input.
    static constexpr std::string_view kDicom = "DICM";
    if (bytes.size() >= 128 + kDicom.size() && std::memcmp(bytes.data() + 128, kDicom.data(), kDicom.size()) == 0)
        return refuse("picture also reads as DICOM, which is not decoded");

    // Wraps the caller's bytes as a one-row matrix without copying them; the const_cast is there
    // because the constructor takes a non-const pointer.
    const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<std::uint8_t*>(bytes.data()));
    try {
        cv::Mat image = cv::imdecode(raw, flags);
        // imdecode reports many failures as an empty matrix instead of throwing.
        if (image.empty()) return refuse("picture could not be decoded");
        return DecodedPicture{std::move(image), {}};
    } catch (const cv::Exception&) {
        return refuse("picture could not be decoded");
    } catch (const std::bad_alloc&) {
        return refuse("picture could not be decoded: out of memory");
    }
}

DecodedPicture readPicture(const std::filesystem::path& file, int flags, const PictureBudget& budget) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return refuse(file.string() + ": not a readable file");
    const auto bytes = std::filesystem::file_size(file, ec);
    if (ec) return refuse(file.string() + ": not a readable file");
    // Must precede the vector below, which allocates the full file size.
    if (bytes > budget.maxFileBytes)
        return refuse(file.string() + ": file of " + std::to_string(bytes) + " bytes is larger than " +
                      std::to_string(budget.maxFileBytes) + " bytes");
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes));
    // Getting fewer bytes than the measured size counts as a failure. An empty file passes here
    // and is refused by decodePicture.
    if (!in || !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())))
        return refuse(file.string() + ": cannot be read");
    auto out = decodePicture(data, flags, budget);
    if (!out.ok()) out.error = file.string() + ": " + out.error;
    return out;
}

}  // namespace pagepop::engine
