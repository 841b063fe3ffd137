/*
 * Draws hollow capital letters from centre lines held as strokes in a box one unit high. Measuring
 * and drawing share the same metrics and letter advances, so a width from hollowWidth fits what
 * drawHollow paints with the same height and outline. A new letter needs a stroke list in glyph
 * and, unless it is 0.66 wide, its own case in advance.
 */
#include "content/pagegen/StrokeFont.hpp"

#include <stdexcept>
#include <string>

#include "content/pagegen/LineArtPen.hpp"

namespace pagepop::platform {
namespace {
constexpr double kSpacing = 0.22;
}

std::vector<StrokeFont::Stroke> StrokeFont::glyph(char c) {
    using P = cv::Point2d;
    switch (c) {
        case ' ': return {};
        case 'A': return {{P(0, 1), P(0.36, 0), P(0.72, 1)}, {P(0.15, 0.62), P(0.57, 0.62)}};
        case 'E': return {{P(0.62, 0), P(0, 0), P(0, 1), P(0.62, 1)}, {P(0, 0.5), P(0.48, 0.5)}};
        case 'H': return {{P(0, 0), P(0, 1)}, {P(0.66, 0), P(0.66, 1)}, {P(0, 0.5), P(0.66, 0.5)}};
        case 'M': return {{P(0, 1), P(0, 0), P(0.4, 0.62), P(0.8, 0), P(0.8, 1)}};
        case 'N': return {{P(0, 1), P(0, 0), P(0.66, 1), P(0.66, 0)}};
        case 'O': return {LineArtPen::ellipse(P(0.38, 0.5), 0.38, 0.5)};
        case 'S': {
            // Runs backwards from the upper right over the top and down the left to (0.33, 0.52).
            // The lower arc starts at (0.33, 0.48), and joining the lists links the two with a
            // short segment.
            auto top = LineArtPen::arc(P(0.33, 0.26), 0.33, 0.26, 330, 90);
            auto bottom = LineArtPen::arc(P(0.33, 0.74), 0.33, 0.26, 270, 510);
            top.insert(top.end(), bottom.begin(), bottom.end());
            return {top};
        }
        case 'U': {
            Stroke u{P(0, 0)};
            // Falling from 180 to 0 passes through 90, which is down the page, so the bowl hangs
            // below the two uprights.
            auto bowl = LineArtPen::arc(P(0.33, 0.67), 0.33, 0.33, 180, 0);
            u.insert(u.end(), bowl.begin(), bowl.end());
            u.emplace_back(0.66, 0);
            return {u};
        }
        case 'Y': return {{P(0, 0), P(0.36, 0.5), P(0.72, 0)}, {P(0.36, 0.5), P(0.36, 1)}};
        default: throw std::invalid_argument(std::string("stroke font has no letter '") + c + "'");
    }
}

// Letter width plus kSpacing, in units of the letter height; the space is a bare 0.45. Unknown
// characters get the default here, whereas glyph throws.
double StrokeFont::advance(char c) {
    switch (c) {
        case ' ': return 0.45;
        case 'M': return 0.8 + kSpacing;
        case 'O': return 0.76 + kSpacing;
        case 'A':
        case 'Y': return 0.72 + kSpacing;
        case 'E': return 0.62 + kSpacing;
        default: return 0.66 + kSpacing;
    }
}

namespace {

// Fat strokes would merge neighbouring letters, so the gap between letters grows with them.
struct HollowMetrics {
    int fat;
    int thin;
    double inset;  // keeps the fat stroke inside the letter's box
    double h;      // height of the centre lines
    double gap;    // added to each letter's advance
};

// For height 100 and outline 5, fat is 30, thin 20, inset 15 and h 70, so the strokes' outer edges
// span the full 100.
HollowMetrics metrics(double height, int outline) {
    HollowMetrics m{};
    m.fat = static_cast<int>(height * 0.2) + 2 * outline;
    m.thin = m.fat - 2 * outline;
    m.inset = m.fat / 2.0;
    m.h = height - 2 * m.inset;
    // Replaces the kSpacing already in advance: neighbouring centre-line boxes end up fat + 0.06 h
    // apart, which leaves 0.06 h clear between the fat strokes, 4.2 pixels when h is 70.
    m.gap = m.fat + 0.06 * m.h - kSpacing * m.h;
    return m;
}

}  // namespace

double StrokeFont::hollowWidth(std::string_view text, double height, int outline) {
    const auto m = metrics(height, outline);
    double w = 0;
    for (char c : text) {
        w += advance(c) * m.h + m.gap;
    }
    // The last letter has no neighbour, so its spacing and gap come off, and the inset is added at
    // both ends.
    return text.empty() ? 0 : w - kSpacing * m.h - m.gap + 2 * m.inset;
}

void StrokeFont::drawHollow(cv::Mat& canvas, std::string_view text, cv::Point2d topLeft, double height, int outline) {
    // A fat black stroke, then a thinner white one down its middle: the letters' outlines
    // close, and where one letter's strokes cross they merge into one shape.
    const auto m = metrics(height, outline);
    // The whole text is inked before any white goes down; otherwise a later stroke's black would
    // cut across the white of one it crosses.
    for (int pass = 0; pass < 2; ++pass) {
        LineArtPen pen(canvas);
        double x = topLeft.x + m.inset;
        for (char c : text) {
            for (const auto& stroke : glyph(c)) {
                std::vector<cv::Point2d> pts;
                for (const auto& p : stroke) {
                    pts.emplace_back(x + p.x * m.h, topLeft.y + m.inset + p.y * m.h);
                }
                // The ellipse for O lacks its repeated end point, so it needs closing; the other
                // letters are open lines.
                const bool closed = c == 'O';
                pen.polyline(pts, closed, pass == 0 ? m.fat : m.thin, pass == 0 ? LineArtPen::kInk : LineArtPen::kPaper);
            }
            x += advance(c) * m.h + m.gap;
        }
    }
}

}  // namespace pagepop::platform
