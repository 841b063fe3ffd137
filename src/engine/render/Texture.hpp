#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/render/Color32.hpp"

namespace pagepop::engine {

enum class TextureFormat { RGB24, RGBA32 };

// A CPU-side picture of 8-bit RGB or RGBA pixels, rows tightly packed, row 0 at the bottom
// (as OpenGL reads it). Writes become visible to the renderer after apply().
class Texture {
public:
    // What the renderer keeps on a texture. `release` is called with `handle` when the
    // texture is destroyed (or its pixels are moved away) while `handle` is non-zero.
    struct GpuSlot {
        std::uint32_t handle = 0;
        std::uint64_t uploadedVersion = 0;
        std::function<void(std::uint32_t)> release;
    };

    // All pixels zero (black; transparent for RGBA). Throws std::invalid_argument unless
    // both sides are at least 1.
    Texture(int width, int height, TextureFormat format = TextureFormat::RGB24);
    ~Texture();
    // Copies pixels and version, not the GPU slot.
    Texture(const Texture& other);
    Texture& operator=(const Texture& other);
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] TextureFormat format() const { return format_; }
    // 3 for RGB24, 4 for RGBA32.
    [[nodiscard]] int channels() const { return format_ == TextureFormat::RGB24 ? 3 : 4; }

    // Throw std::out_of_range outside the texture. (0, 0) is the bottom-left pixel.
    [[nodiscard]] Color32 getPixel(int x, int y) const;
    void setPixel(int x, int y, Color32 c);

    // Whole buffer: height rows of width * channels bytes, bottom row first.
    [[nodiscard]] std::span<const std::uint8_t> pixels() const { return pixels_; }
    [[nodiscard]] std::span<std::uint8_t> mutablePixels() { return pixels_; }
    // Throws std::invalid_argument when the size is not width * height * channels.
    void setPixels(std::span<const std::uint8_t> bytes);
    // New size and content; the format is kept. Throws std::invalid_argument on a size mismatch.
    void replace(int width, int height, std::vector<std::uint8_t> bytes);

    // Marks the pixels as changed so the renderer uploads them again.
    void apply() { ++version_; }
    // Bumped by apply(); starts at 0.
    [[nodiscard]] std::uint64_t version() const { return version_; }
    [[nodiscard]] GpuSlot& gpu() { return gpu_; }

    // On: the renderer keeps a mipmap chain for it (a photo shown smaller than it is).
    [[nodiscard]] bool mipmaps() const { return mipmaps_; }
    void setMipmaps(bool on) { mipmaps_ = on; }

    // JPEG of the picture (alpha dropped); quality is clamped to 1..100.
    [[nodiscard]] std::vector<std::uint8_t> encodeToJPG(int quality = 75) const;
    // PNG of the picture, with alpha for RGBA.
    [[nodiscard]] std::vector<std::uint8_t> encodeToPNG() const;

    // Decodes PNG, JPEG, WebP, TIFF, BMP or PNM into an upright texture: RGBA when the
    // image has alpha, else RGB. Pictures over the default PictureBudget are refused before
    // decoding (see PictureDecode.hpp). When maxSize > 0 and the longest side exceeds it, the image
    // is scaled down so that side is maxSize, keeping the aspect. nullopt when undecodable.
    [[nodiscard]] static std::optional<Texture> loadImage(std::span<const std::uint8_t> bytes, int maxSize = 0);
    [[nodiscard]] static std::optional<Texture> loadImage(const std::filesystem::path& file, int maxSize = 0);

private:
    void releaseGpu() noexcept;

    int width_ = 0;
    int height_ = 0;
    TextureFormat format_ = TextureFormat::RGB24;
    std::vector<std::uint8_t> pixels_;
    std::uint64_t version_ = 0;
    GpuSlot gpu_;
    bool mipmaps_ = false;
};

// Scales `texture` in place to width x height by nearest-neighbour sampling: result pixel
// (x, y) takes source pixel (floor(x * w / width), floor(y * h / height)) for a w x h source.
// Rows are split over `threads` workers (0: one per core), at most one per row; returns when
// all are done. The format is kept and the texture is applied. Throws std::invalid_argument
// for a size below 1.
void scaleNearest(Texture& texture, int width, int height, int threads = 0);

}  // namespace pagepop::engine
