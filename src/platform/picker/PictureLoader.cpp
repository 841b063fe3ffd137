/*
 * Turns an image file into a texture through checks that run from cheap to costly: file size, then
 * header, then the full decode. The file is read into memory once, and both the header check and
 * the decode work on those same bytes. Any step that fails ends in refuse(), which logs the reason
 * and gives the null result.
 */
#include "platform/picker/PictureLoader.hpp"

#include <filesystem>
#include <fstream>

#include "engine/core/Log.hpp"
#include "engine/render/PictureDecode.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;

namespace {

// Logs only the file name, which keeps the user's folder names out of the log.
std::shared_ptr<Texture> refuse(const std::string& path, const std::string& why) {
    Log::warning("Picture refused: " + std::filesystem::path(path).filename().string() + " " + why);
    return nullptr;
}

}  // namespace

std::shared_ptr<Texture> PictureLoader::loadImageAtPath(const std::string& path, int maxSize, bool /*markNonReadable*/,
                                                        bool mipmaps, bool /*linearColorSpace*/,
                                                        std::uint64_t maxPixels) {
    PictureBudget budget;
    budget.maxPixels = maxPixels;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec)) return refuse(path, "cannot be read");
    // Tested before the buffer is allocated, since the buffer is as large as the file.
    if (size > budget.maxFileBytes) return refuse(path, "is larger than " + std::to_string(budget.maxFileBytes) + " bytes");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    // A file that has shrunk since it was measured gives a short read, which also fails the
    // stream.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return refuse(path, "cannot be read");

    // The header decides before any pixel is decoded.
    const auto header = readPictureHeader(bytes);
    if (!header) return refuse(path, "is not a picture");
    // The limits catch different pictures: 10,000 x 6,000 is 60,000,000 pixels and exceeds the
    // default count, while a long thin picture can pass the count and fail on its side, or a deep
    // one on its decoded bytes.
    if (header->pixels() > budget.maxPixels || header->width > budget.maxSide || header->height > budget.maxSide ||
        header->pixels() * header->bytesPerPixel > budget.maxDecodedBytes)
        return refuse(path, "announces " + std::to_string(header->width) + " x " + std::to_string(header->height) +
                                " pixels, more than the " + std::to_string(budget.maxPixels) + " allowed");

    // Negative sizes become 0, so the decoder sees a single value for "do not scale".
    auto decoded = Texture::loadImage(std::span<const std::uint8_t>(bytes), maxSize > 0 ? maxSize : 0);
    if (!decoded) return refuse(path, "cannot be decoded");
    auto texture = std::make_shared<Texture>(std::move(*decoded));
    texture->setMipmaps(mipmaps);
    texture->apply();
    return texture;
}

}  // namespace pagepop::platform
