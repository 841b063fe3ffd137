#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/render/Texture.hpp"

namespace pagepop::platform {

// Loads a picked picture as a texture. The file's header is checked first: a file that is
// not a picture, or that announces more pixels than the budget, is refused with a warning
// line before anything is decoded, and the result is null.
class PictureLoader {
public:
    // The largest photo a phone camera takes.
    static constexpr std::uint64_t kDefaultMaxPixels = 50'000'000;

    // `maxSize` > 0 scales the longer side down to it. Textures here are always readable by
    // the app, and colours are kept as stored, so `markNonReadable` and `linearColorSpace`
    // only say what the caller expects; `mipmaps` makes the renderer keep a mipmap chain.
    [[nodiscard]] static std::shared_ptr<engine::Texture> loadImageAtPath(const std::string& path, int maxSize,
                                                                  bool markNonReadable, bool mipmaps,
                                                                  bool linearColorSpace,
                                                                  std::uint64_t maxPixels = kDefaultMaxPixels);
};

}  // namespace pagepop::platform
