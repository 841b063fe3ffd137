#pragma once
#include <opencv2/core.hpp>

#include <memory>

#include "engine/render/Texture.hpp"

namespace pagepop::platform {

// Copies a BGR picture (CV_8UC3, row 0 at the top) into `texture` as opaque RGBA with row 0
// at the bottom, and applies it. RGBA, because the renderer takes four-byte pixels as they
// are, where three-byte ones cost a conversion of every pixel on the main thread. The texture is made, or made anew when its size or format differs;
// otherwise it is rewritten in place so whoever shares it sees the new picture.
void copyPictureToTexture(const cv::Mat& bgr, std::shared_ptr<engine::Texture>& texture);

}  // namespace pagepop::platform
