#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <opencv2/core/mat.hpp>

namespace pagepop::engine {

// The picture formats whose headers are read before decoding; anything else is refused.
enum class PictureFormat { Png, Jpeg, WebP, Tiff, Bmp, Pnm };

// What a picture's header says, read without decoding it.
struct PictureHeader {
    PictureFormat format = PictureFormat::Png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Bytes per pixel of the decoded picture at most, from the header's channels and depth.
    std::uint32_t bytesPerPixel = 4;

    [[nodiscard]] std::uint64_t pixels() const { return std::uint64_t{width} * height; }
};

// How large a picture may be before any decoder allocates for it.
struct PictureBudget {
    // 50 megapixels: the largest photo a phone camera takes.
    std::uint64_t maxPixels = 50'000'000;
    std::uint32_t maxSide = 32'768;
    // Decoded size by the header's channels and depth (16-bit RGBA is 8 bytes a pixel).
    std::uint64_t maxDecodedBytes = std::uint64_t{400} << 20;
    // Encoded size, checked before a file is read.
    std::uint64_t maxFileBytes = std::uint64_t{256} << 20;
};

// A decoded picture, or why there is none. `image` is as cv::imdecode gives it (BGR/BGRA).
struct DecodedPicture {
    cv::Mat image;
    std::string error;

    [[nodiscard]] bool ok() const { return !image.empty(); }
};

// Size and format from the first bytes; nullopt when the format is unknown or the header is
// damaged or cut short.
[[nodiscard]] std::optional<PictureHeader> readPictureHeader(std::span<const std::uint8_t> bytes);

// Checks the header against the budget and only then decodes with cv::imdecode `flags`
// (cv::IMREAD_COLOR, cv::IMREAD_UNCHANGED, ...). Never throws for bad input.
[[nodiscard]] DecodedPicture decodePicture(std::span<const std::uint8_t> bytes, int flags,
                                           const PictureBudget& budget = {});

// The same for a file; its size is checked against `maxFileBytes` before it is read.
[[nodiscard]] DecodedPicture readPicture(const std::filesystem::path& file, int flags,
                                         const PictureBudget& budget = {});

}  // namespace pagepop::engine
