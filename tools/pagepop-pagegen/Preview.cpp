/*
 * Draws two kinds of picture of a page model: net() lays the triangles flat over the page by their
 * texture coordinates, and render() shows the model standing on the page in perspective. render()
 * turns the page and the parts into Vertex triangles and passes them to one Rasteriser, which
 * projects, depth-tests and shades them. Since they share its depth buffer, a nearer surface hides
 * a farther one whatever the drawing order. The page must be an 8-bit, three-channel BGR picture,
 * because sample() reads its pixels as such.
 */
#include "Preview.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace pagepop::tools {
namespace {

// Used in turn by part number, so the tenth part has the first colour again. In net() a part's
// outline, fill and label share one entry.
const std::vector<cv::Scalar> kPartColours{{40, 40, 230}, {40, 170, 40}, {230, 90, 30}, {0, 170, 230}, {200, 40, 200},
                                           {200, 200, 0}, {0, 100, 200}, {120, 60, 160}, {60, 130, 60}};

// The normal need not have length one; it is normalised after interpolation.
struct Vertex {
    cv::Vec3d world;
    cv::Vec3d normal;
    cv::Vec2d uv;
};

// Takes the nearest pixel without smoothing, with (0, 0) at the top left. A u of exactly 1 would
// land one past the last column, so the clamp brings it back; values outside 0 to 1 repeat the
// edge.
cv::Vec3b sample(const cv::Mat& tex, cv::Vec2d uv) {
    const int x = std::clamp(static_cast<int>(uv[0] * tex.cols), 0, tex.cols - 1);
    const int y = std::clamp(static_cast<int>(uv[1] * tex.rows), 0, tex.rows - 1);
    return tex.at<cv::Vec3b>(y, x);
}

class Rasteriser {
public:
    // Depth starts at infinity so that the first triangle to cover a pixel passes the depth test.
    Rasteriser(cv::Size size, cv::Vec3d eye, cv::Vec3d target) : image_(size, CV_8UC3, cv::Scalar(235, 235, 235)),
        depth_(size, CV_64F, cv::Scalar(std::numeric_limits<double>::infinity())), eye_(eye) {
        forward_ = cv::normalize(target - eye);
        // The view must not be straight up or down: the cross product would then be zero and give
        // no direction. up_ needs no normalising, as it comes from two unit vectors at right
        // angles.
        right_ = cv::normalize(forward_.cross(cv::Vec3d(0, 1, 0)));
        up_ = right_.cross(forward_);
        // Focal length in pixels for a vertical field of view of 40 degrees, twice the 20 used
        // here. A height of 900 gives about 1236.
        focal_ = size.height / (2 * std::tan(20.0 * std::numbers::pi / 180));
    }

    // Culls faces seen from behind: a model wound the wrong way shows up hollow.
    void triangle(const Vertex& a, const Vertex& b, const Vertex& c, const cv::Mat* tex, cv::Vec3b flat) {
        // The normal follows from the corner order, so front faces run anticlockwise as seen from
        // the eye. A face seen exactly edge-on is dropped too.
        const cv::Vec3d n = (b.world - a.world).cross(c.world - a.world);
        if (n.dot(eye_ - a.world) <= 0) {
            return;
        }
        std::array<cv::Point2d, 3> s;
        std::array<double, 3> z{};
        const std::array<const Vertex*, 3> v{&a, &b, &c};
        for (int i = 0; i < 3; ++i) {
            const cv::Vec3d d = v[i]->world - eye_;
            z[i] = d.dot(forward_);
            // A triangle with any corner at or behind the eye is left out whole, not clipped,
            // since dividing by such a depth would project it wrongly.
            if (z[i] <= 1e-4) {
                return;
            }
            // Up is subtracted because rows count downwards. A point straight ahead lands in the
            // middle of the picture.
            s[i] = {image_.cols / 2.0 + focal_ * d.dot(right_) / z[i], image_.rows / 2.0 - focal_ * d.dot(up_) / z[i]};
        }
        // Twice the signed area on screen. A sliver close to zero is skipped because the weights
        // below are divided by this value.
        const double area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
        if (std::abs(area) < 1e-9) {
            return;
        }
        const cv::Vec3d light = cv::normalize(cv::Vec3d(0.4, 1.0, 0.6));
        // The bounding box, cut to the picture. For a triangle wholly outside, the start lies past
        // the end and the loops do not run.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({s[0].x, s[1].x, s[2].x}))));
        const int x1 = std::min(image_.cols - 1, static_cast<int>(std::ceil(std::max({s[0].x, s[1].x, s[2].x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({s[0].y, s[1].y, s[2].y}))));
        const int y1 = std::min(image_.rows - 1, static_cast<int>(std::ceil(std::max({s[0].y, s[1].y, s[2].y}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const cv::Point2d p(x + 0.5, y + 0.5);
                std::array<double, 3> w{};
                for (int i = 0; i < 3; ++i) {
                    const auto& q = s[(i + 1) % 3];
                    const auto& r = s[(i + 2) % 3];
                    // The weight of corner i comes from the edge opposite to it: 1 at the corner,
                    // 0 on that edge. Dividing by the signed area makes the weights of an inside
                    // point positive for either orientation, and the three add up to 1.
                    w[i] = ((r.x - q.x) * (p.y - q.y) - (p.x - q.x) * (r.y - q.y)) / area;
                }
                if (w[0] < 0 || w[1] < 0 || w[2] < 0) {
                    continue;
                }
                // Perspective-correct: interpolate attributes over 1/z.
                const double inv = w[0] / z[0] + w[1] / z[1] + w[2] / z[2];
                const double depth = 1 / inv;
                // At equal depth the triangle drawn first keeps the pixel.
                if (depth >= depth_.at<double>(y, x)) {
                    continue;
                }
                depth_.at<double>(y, x) = depth;
                cv::Vec2d uv(0, 0);
                cv::Vec3d normal(0, 0, 0);
                for (int i = 0; i < 3; ++i) {
                    // Nearer corners count for more. Halfway on screen between depths 1 and 3, inv
                    // is 0.5 + 0.167 = 0.667, the depth is 1.5 and not 2, and the shares are 0.75
                    // and 0.25.
                    uv += v[i]->uv * (w[i] / z[i] / inv);
                    normal += v[i]->normal * (w[i] / z[i] / inv);
                }
                const cv::Vec3b base = tex != nullptr ? sample(*tex, uv) : flat;
                // Runs from 0.6 for surfaces turned away from the light to 1.0 for those facing
                // it, so nothing goes black.
                const double shade = 0.6 + 0.4 * std::max(0.0, cv::normalize(normal).dot(light));
                image_.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(base[0] * shade),
                                                        cv::saturate_cast<uchar>(base[1] * shade),
                                                        cv::saturate_cast<uchar>(base[2] * shade));
            }
        }
    }

    [[nodiscard]] const cv::Mat& image() const { return image_; }

private:
    cv::Mat image_;
    cv::Mat depth_;
    cv::Vec3d eye_, forward_, right_, up_;
    double focal_ = 1;
};

}  // namespace

cv::Mat Preview::net(const platform::PageModel& model, const cv::Mat& page) {
    cv::Mat out;
    // Fades the page towards white so that the lines stand out: black becomes about 140.
    cv::addWeighted(page, 0.45, cv::Mat(page.size(), page.type(), cv::Scalar::all(255)), 0.55, 0, out);
    // The solid triangles go into this copy and the outlines into `out`. Blending a quarter of it
    // back in afterwards gives a light tint through which the page still shows.
    cv::Mat fill = out.clone();
    for (std::size_t p = 0; p < model.parts.size(); ++p) {
        const auto& part = model.parts[p];
        const auto colour = kPartColours[p % kPartColours.size()];
        for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
            std::vector<cv::Point> tri;
            for (std::size_t k = 0; k < 3; ++k) {
                const auto uv = part.uvs[part.indices[i + k]];
                // The final 3 in the drawing calls means three fractional bits, so coordinates are
                // in eighths of a pixel: pixel 500.5 is passed as 4004.
                tri.emplace_back(static_cast<int>(std::lround(uv[0] * page.cols * 8)),
                                 static_cast<int>(std::lround(uv[1] * page.rows * 8)));
            }
            cv::fillPoly(fill, std::vector<std::vector<cv::Point>>{tri}, colour, cv::LINE_AA, 3);
            cv::polylines(out, std::vector<std::vector<cv::Point>>{tri}, true, colour, 2, cv::LINE_AA, 3);
        }
    }
    cv::addWeighted(out, 0.75, fill, 0.25, 0, out);
    // A second pass, after the blending, so that the labels are neither tinted nor covered by a
    // later part.
    for (std::size_t p = 0; p < model.parts.size(); ++p) {
        const auto& part = model.parts[p];
        cv::Vec2d mean(0, 0);
        for (const auto& uv : part.uvs) {
            mean += cv::Vec2d(uv[0], uv[1]);
        }
        mean /= static_cast<double>(part.uvs.size());
        cv::putText(out, part.name, cv::Point(static_cast<int>(mean[0] * page.cols) - 60, static_cast<int>(mean[1] * page.rows)),
                    cv::FONT_HERSHEY_SIMPLEX, 1.1, kPartColours[p % kPartColours.size()] * 0.6, 3, cv::LINE_AA);
    }
    return out;
}

cv::Mat Preview::render(const platform::PageModel& model, const cv::Mat& page, double pageWidthM, double pageHeightM,
                        double turnDeg) {
    const double t = turnDeg * std::numbers::pi / 180;
    const double dist = 0.30;
    // glTF space: +z points to the page's bottom edge, where the child sits.
    const cv::Vec3d eye(dist * std::sin(t), 0.17, dist * std::cos(t));
    Rasteriser r(cv::Size(1000, 900), eye, cv::Vec3d(0, 0.02, 0));

    const double hw = pageWidthM / 2, hh = pageHeightM / 2;
    const cv::Vec3d up(0, 1, 0);
    // The page lies flat at y = 0, centred on the origin; the digits in the names are the corner's
    // u and v.
    const Vertex p00{{-hw, 0, -hh}, up, {0, 0}}, p10{{hw, 0, -hh}, up, {1, 0}}, p11{{hw, 0, hh}, up, {1, 1}},
        p01{{-hw, 0, hh}, up, {0, 1}};
    // The corner order makes both normals point up. The other way round, triangle() would cull the
    // page when seen from above.
    r.triangle(p00, p11, p10, &page, {});
    r.triangle(p00, p01, p11, &page, {});

    for (const auto& part : model.parts) {
        // Positions are relative to the parent, and adding its offset puts them in page space. It
        // is a pure shift, so the normals stay as they are.
        const cv::Vec3f offset = model.offsetOf(part.parent);
        // at() throws on a bad index; a negative one becomes a huge number in the cast and is
        // caught as well.
        const auto& material = model.materials.at(static_cast<std::size_t>(part.material));
        // Material colours are red, green, blue from 0 to 1, while the picture holds blue, green,
        // red from 0 to 255, hence the reversed order.
        const cv::Vec3b flat(cv::saturate_cast<uchar>(material.baseColour[2] * 255),
                             cv::saturate_cast<uchar>(material.baseColour[1] * 255),
                             cv::saturate_cast<uchar>(material.baseColour[0] * 255));
        // Any texture name means the page picture itself; the file it names is not loaded.
        const cv::Mat* tex = material.textureUri.empty() ? nullptr : &page;
        auto vertex = [&](std::uint16_t i) {
            const cv::Vec3f p = part.positions[i] + offset;
            return Vertex{{p[0], p[1], p[2]}, {part.normals[i][0], part.normals[i][1], part.normals[i][2]},
                          {part.uvs[i][0], part.uvs[i][1]}};
        };
        for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
            r.triangle(vertex(part.indices[i]), vertex(part.indices[i + 1]), vertex(part.indices[i + 2]), tex, flat);
        }
    }
    // The returned Mat shares its reference-counted pixels with the Rasteriser's image, so they
    // outlive r.
    return r.image();
}

}  // namespace pagepop::tools
