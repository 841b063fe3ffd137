/*
 * Keeps pictures in CPU memory, converts them to and from image files, and rescales them. Pixels
 * are stored as RGB(A) with the bottom row first, while OpenCV works in BGR(A) with the top row
 * first, so encoding and decoding both swap channels and flip rows. Changing pixels and announcing
 * the change are separate steps: setPixel, setPixels and replace leave the version alone, and
 * apply() has to follow once the buffer is complete. A GPU handle belongs to one texture at a
 * time: moves hand it over, copies do not.
 */
#include "engine/render/Texture.hpp"

#include "engine/render/PictureDecode.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace pagepop::engine {
namespace {

// Each factor is widened before multiplying, because a product such as 30000 x 30000 x 4 does not
// fit in a 32-bit int. With a row number passed as the height, the result is the byte offset of
// that row.
std::size_t byteCount(int width, int height, int channels) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels);
}

// Negative sides must be stopped here, since byteCount would turn them into huge unsigned values.
void requireSize(int width, int height) {
    if (width < 1 || height < 1)
        throw std::invalid_argument("texture size must be at least 1x1, got " + std::to_string(width) + "x" +
                                    std::to_string(height));
}

// OpenCV wants top row first and BGR(A).
cv::Mat toOpenCv(const Texture& t, bool keepAlpha) {
    const int type = t.channels() == 3 ? CV_8UC3 : CV_8UC4;
    // This Mat borrows the texture's buffer instead of copying it. The const_cast is needed only
    // for the constructor's signature; the flip below reads the view and writes to a Mat of its
    // own.
    const cv::Mat view(t.height(), t.width(), type, const_cast<std::uint8_t*>(t.pixels().data()));
    cv::Mat flipped;
    cv::flip(view, flipped, 0);
    cv::Mat out;
    if (t.channels() == 3)
        cv::cvtColor(flipped, out, cv::COLOR_RGB2BGR);
    else
        cv::cvtColor(flipped, out, keepAlpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGBA2BGR);
    return out;
}

// Judges by the leading signature bytes, not by a file name. A false answer means loadImage goes
// straight to the colour decode, which yields three channels.
bool mayHaveAlpha(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
    if (b.size() >= 4 && std::memcmp(b.data(), png, 4) == 0) return true;
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0) return true;
    // TIFF has a signature for each byte order. The literal "II*" supplies its terminating zero as
    // the fourth byte compared, and memcmp is needed because "MM\0*" contains a zero in the
    // middle.
    if (b.size() >= 4 && (std::memcmp(b.data(), "II*", 4) == 0 || std::memcmp(b.data(), "MM\0*", 4) == 0)) return true;
    return false;
}

}  // namespace

Texture::Texture(int width, int height, TextureFormat format) : width_(width), height_(height), format_(format) {
    requireSize(width, height);
    pixels_.assign(byteCount(width, height, channels()), 0);
}

Texture::~Texture() { releaseGpu(); }

// The GPU slot stays empty and the version starts at 0. Sharing the handle would make both
// destructors release it.
Texture::Texture(const Texture& other)
    : width_(other.width_), height_(other.height_), format_(other.format_), pixels_(other.pixels_),
      mipmaps_(other.mipmaps_) {}

Texture& Texture::operator=(const Texture& other) {
    if (this != &other) {
        width_ = other.width_;
        height_ = other.height_;
        format_ = other.format_;
        pixels_ = other.pixels_;
        mipmaps_ = other.mipmaps_;
        // This texture keeps its own GPU slot, whose uploaded content no longer matches the new
        // pixels, so the version has to move on.
        apply();
    }
    return *this;
}

// The version travels together with the GPU slot, so an upload that was current for the source
// remains current here. The source is left as a 0x0 texture without pixels.
Texture::Texture(Texture&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      format_(other.format_),
      pixels_(std::move(other.pixels_)),
      version_(other.version_),
      gpu_(std::move(other.gpu_)),
      mipmaps_(other.mipmaps_) {
    other.pixels_.clear();
    // Moving the slot copies its integer handle, so the source must be reset or its destructor
    // would release the handle now owned here.
    other.gpu_ = GpuSlot{};
}

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        // The handle held so far must be released before the slot is overwritten, or nothing would
        // refer to it any more.
        releaseGpu();
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        format_ = other.format_;
        pixels_ = std::move(other.pixels_);
        other.pixels_.clear();
        version_ = other.version_;
        gpu_ = std::move(other.gpu_);
        other.gpu_ = GpuSlot{};
        mipmaps_ = other.mipmaps_;
    }
    return *this;
}

void Texture::releaseGpu() noexcept {
    if (gpu_.handle != 0 && gpu_.release) {
        try {
            gpu_.release(gpu_.handle);
        } catch (...) {
            // A failing release must not escape a destructor; the handle is abandoned.
        }
    }
    // Zeroed even after a failed release, so a second call does nothing.
    gpu_.handle = 0;
}

Color32 Texture::getPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") outside " +
                                std::to_string(width_) + "x" + std::to_string(height_) + " texture");
    // The first term counts the bytes of the rows below y. In a 4-pixel-wide RGB24 texture, pixel
    // (1, 2) starts at 4 * 2 * 3 + 1 * 3 = 27.
    const std::uint8_t* p = pixels_.data() + byteCount(width_, y, channels()) + static_cast<std::size_t>(x) * channels();
    return Color32{p[0], p[1], p[2], channels() == 4 ? p[3] : std::uint8_t{255}};
}

void Texture::setPixel(int x, int y, Color32 c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") outside " +
                                std::to_string(width_) + "x" + std::to_string(height_) + " texture");
    std::uint8_t* p = pixels_.data() + byteCount(width_, y, channels()) + static_cast<std::size_t>(x) * channels();
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    if (channels() == 4) p[3] = c.a;
}

// Copies into the existing buffer, so spans from pixels() or mutablePixels() stay valid; replace()
// swaps the buffer and invalidates them.
void Texture::setPixels(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != pixels_.size())
        throw std::invalid_argument("pixel buffer of " + std::to_string(bytes.size()) + " bytes for a texture of " +
                                    std::to_string(pixels_.size()));
    std::copy(bytes.begin(), bytes.end(), pixels_.begin());
}

void Texture::replace(int width, int height, std::vector<std::uint8_t> bytes) {
    // Both checks come before any member is changed, so a throw leaves the texture as it was.
    requireSize(width, height);
    if (bytes.size() != byteCount(width, height, channels()))
        throw std::invalid_argument("pixel buffer of " + std::to_string(bytes.size()) + " bytes for " +
                                    std::to_string(width) + "x" + std::to_string(height));
    width_ = width;
    height_ = height;
    pixels_ = std::move(bytes);
}

std::vector<std::uint8_t> Texture::encodeToJPG(int quality) const {
    std::vector<std::uint8_t> out;
    // A moved-from texture has no pixels, and its encoding is an empty vector.
    if (pixels_.empty()) return out;
    cv::imencode(".jpg", toOpenCv(*this, false), out, {cv::IMWRITE_JPEG_QUALITY, std::clamp(quality, 1, 100)});
    return out;
}

std::vector<std::uint8_t> Texture::encodeToPNG() const {
    std::vector<std::uint8_t> out;
    if (pixels_.empty()) return out;
    cv::imencode(".png", toOpenCv(*this, true), out);
    return out;
}

std::optional<Texture> Texture::loadImage(std::span<const std::uint8_t> bytes, int maxSize) {
    if (bytes.empty()) return std::nullopt;
    cv::Mat img;
    // IMREAD_COLOR honours the EXIF orientation of camera photos; only formats that can
    // carry alpha are decoded a second time to keep it.
    if (mayHaveAlpha(bytes)) {
        auto any = decodePicture(bytes, cv::IMREAD_UNCHANGED);
        if (any.ok() && any.image.channels() == 4) {
            // 16-bit channels are brought to 8 bits by dividing by 257, which maps 65535 exactly
            // to 255. Any other depth leaves img empty, so the colour decode below takes over.
            if (any.image.depth() == CV_16U)
                any.image.convertTo(img, CV_8UC4, 1.0 / 257.0);
            else if (any.image.depth() == CV_8U)
                img = any.image;
        }
    }
    if (img.empty()) img = decodePicture(bytes, cv::IMREAD_COLOR).image;
    if (img.empty()) return std::nullopt;

    const int longest = std::max(img.cols, img.rows);
    if (maxSize > 0 && longest > maxSize) {
        // The longest side is set to maxSize directly, so rounding cannot miss it, and the other
        // is scaled and kept at 1 or more. For 4000x3000 with maxSize 1000, f is 0.25 and the
        // result 1000x750; a 5000x1 strip becomes 1000x1.
        const double f = static_cast<double>(maxSize) / longest;
        const int w = img.cols >= img.rows ? maxSize : std::max(1, static_cast<int>(std::lround(img.cols * f)));
        const int h = img.rows > img.cols ? maxSize : std::max(1, static_cast<int>(std::lround(img.rows * f)));
        cv::Mat small;
        cv::resize(img, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        img = small;
    }

    const bool alpha = img.channels() == 4;
    Texture t(img.cols, img.rows, alpha ? TextureFormat::RGBA32 : TextureFormat::RGB24);
    // Wraps the texture's own buffer. Size and type match what cv::flip produces, so it writes
    // straight into the texture; with a mismatch OpenCV would allocate a new buffer and the
    // texture would stay zero.
    cv::Mat view(t.height(), t.width(), alpha ? CV_8UC4 : CV_8UC3, t.mutablePixels().data());
    cv::Mat rgb;
    cv::cvtColor(img, rgb, alpha ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGB);
    cv::flip(rgb, view, 0);
    t.apply();
    return t;
}

std::optional<Texture> Texture::loadImage(const std::filesystem::path& file, int maxSize) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // The size limit is applied before the buffer is allocated. A missing file is reported through
    // ec and ends here too, without an exception.
    if (ec || size == 0 || size > PictureBudget{}.maxFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return std::nullopt;
    return loadImage(std::span<const std::uint8_t>(bytes), maxSize);
}

void scaleNearest(Texture& texture, int width, int height, int threads) {
    requireSize(width, height);
    const int srcW = texture.width();
    const int srcH = texture.height();
    // Even with nothing to scale the version is bumped, so the caller can rely on earlier pixel
    // writes being announced.
    if (srcW == width && srcH == height) {
        texture.apply();
        return;
    }
    const int ch = texture.channels();
    // Points into the texture's current buffer, which must stay untouched until every row has been
    // sampled; replace() comes only after that.
    const std::uint8_t* src = texture.pixels().data();
    const std::size_t srcStride = static_cast<std::size_t>(srcW) * ch;
    const std::size_t dstStride = static_cast<std::size_t>(width) * ch;

    // Byte offset of each result column's source pixel; integer maths, so exact.
    std::vector<std::size_t> column(static_cast<std::size_t>(width));
    // The mapping is the same for every row, so it is worked out once. From 4 to 6 columns, x =
    // 0..5 takes source columns 0, 0, 1, 2, 2, 3.
    for (int x = 0; x < width; ++x)
        column[x] = static_cast<std::size_t>(static_cast<std::int64_t>(x) * srcW / width) * ch;

    std::vector<std::uint8_t> dst(dstStride * static_cast<std::size_t>(height));
    // Fills result rows y0 up to but not including y1. Slices cover separate rows and only read
    // the source and the column table, so they need no lock.
    auto rows = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* s = src + static_cast<std::size_t>(static_cast<std::int64_t>(y) * srcH / height) * srcStride;
            std::uint8_t* d = dst.data() + static_cast<std::size_t>(y) * dstStride;
            if (ch == 3) {
                for (int x = 0; x < width; ++x, d += 3) {
                    const std::uint8_t* p = s + column[x];
                    d[0] = p[0];
                    d[1] = p[1];
                    d[2] = p[2];
                }
            } else {
                for (int x = 0; x < width; ++x, d += 4) std::memcpy(d, s + column[x], 4);
            }
        }
    };

    int slices = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that one
    // slice. The upper bound keeps every slice at one row or more.
    slices = std::clamp(slices, 1, height);
    if (slices == 1) {
        rows(0, height);
    } else {
        // OpenCV's worker pool, as the capture's warp uses: one stripe per slice.
        cv::parallel_for_(
            cv::Range(0, slices),
            [&](const cv::Range& part) {
                // Neighbouring slices compute their common boundary with the same formula, so rows
                // are neither skipped nor done twice. Height 10 in 4 slices gives boundaries 0, 2,
                // 5, 7, 10.
                for (int i = part.start; i < part.end; ++i)
                    rows(static_cast<int>(static_cast<std::int64_t>(height) * i / slices),
                         static_cast<int>(static_cast<std::int64_t>(height) * (i + 1) / slices));
            },
            slices);
    }
    texture.replace(width, height, std::move(dst));
    texture.apply();
}

}  // namespace pagepop::engine
