#include "platform/picker/PictureLoader.hpp"

#include <filesystem>

#include "engine/core/Log.hpp"
#include "engine/render/PictureDecode.hpp"

namespace pagepop::platform {

std::shared_ptr<Texture> PictureLoader::loadImageAtPath(const std::string& path, int maxSize, bool /*markNonReadable*/,
                                                        bool mipmaps, bool /*linearColorSpace*/,
                                                        std::uint64_t maxPixels) {
    auto result = PictureDecode::decodeFile(path, maxPixels, maxSize > 0 ? maxSize : 0);
    if (result.outcome != PictureDecode::Outcome::Decoded) {
        Log::warning("Picture refused: " + std::filesystem::path(path).filename().string() + " " + result.reason);
        return nullptr;
    }
    auto texture = std::make_shared<Texture>(std::move(*result.texture));
    texture->setMipmaps(mipmaps);
    texture->apply();
    return texture;
}

}  // namespace pagepop::platform
