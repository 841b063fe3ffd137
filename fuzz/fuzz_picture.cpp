// Pictures come from the network and the gallery: the header check and the decoder behind it
// must refuse anything damaged and never allocate past the budget.
#include <cstdint>
#include <span>

#include <opencv2/imgcodecs.hpp>

#include "engine/render/PictureDecode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)pagepop::engine::readPictureHeader(bytes);
    // A small budget keeps each run fast; the checks are the same at any size.
    pagepop::engine::PictureBudget budget;
    budget.maxPixels = 1 << 20;
    budget.maxDecodedBytes = 8u << 20;
    const auto colour = pagepop::engine::decodePicture(bytes, cv::IMREAD_COLOR, budget);
    if (colour.ok() && colour.image.total() > budget.maxPixels) __builtin_trap();
    (void)pagepop::engine::decodePicture(bytes, cv::IMREAD_UNCHANGED, budget);
    return 0;
}
