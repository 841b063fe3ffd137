#pragma once
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

namespace pagepop::platform {

// A few capital letters as centre-line strokes, enough for the pages' titles, drawn as
// hollow "bubble" letters a child can colour in.
class StrokeFont {
public:
    using Stroke = std::vector<cv::Point2d>;

    // Strokes of `c` in a box 1 high and advance() wide, y down; empty for a space.
    // Throws std::invalid_argument for a letter the font does not have.
    [[nodiscard]] static std::vector<Stroke> glyph(char c);
    [[nodiscard]] static double advance(char c);  // in letter heights, spacing included

    // Width in pixels of `text` as drawHollow() draws it.
    [[nodiscard]] static double hollowWidth(std::string_view text, double height, int outline);

    // Draws `text` with its top-left at `topLeft`, letters `height` pixels high, outlines
    // `outline` pixels wide, onto an 8-bit one-channel white canvas.
    static void drawHollow(cv::Mat& canvas, std::string_view text, cv::Point2d topLeft, double height, int outline);
};

}  // namespace pagepop::platform
