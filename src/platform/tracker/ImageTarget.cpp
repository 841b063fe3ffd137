/*
 * Turns a print master into a brightest-channel pyramid with corner points per level, and into ORB
 * features of the flat picture and of simulated oblique views. The constructor prepares only the
 * pictures, their scales and the hash. Points and descriptors come afterwards, either from
 * computeFeatures or from a file through readFeatures, which takes what writeFeatures saved.
 * Keypoints are kept in master pixels, whereas corner points stay in the pixels of their own
 * level. The hash covers the master and kFeatureVersion, so a file made from another picture or by
 * another version is refused.
 */
#include "platform/tracker/ImageTarget.hpp"

#include <cmath>

#include "platform/tracker/BrightestChannel.hpp"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace pagepop::platform {

namespace {

// Bump when anything below changes what is computed: it is part of the cache key.
constexpr int kFeatureVersion = 3;
constexpr std::int32_t kDescriptorBytes = 32;  // ORB
constexpr int kLevelZeroWidth = 1024;
constexpr int kSmallestLevelWidth = 120;
constexpr int kDetectWidth = 640;
constexpr int kPointsPerLevel = 260;
// Corners closer than this to the picture's edge are not taken.
constexpr int kPatchMargin = 10;
constexpr int kObliqueFeaturesPerView = 400;

// Tilts (1 / cos of the view angle) and the turns at which each is simulated: the steeper the
// tilt, the closer the turns, as in affine-invariant matching.
struct ObliqueView {
    double tilt, turnDeg;
};
// Tilt 1.4142 is a view at 45 degrees, tilt 2 one at 60. A keypoint's class_id is its position in
// this table plus one and is saved to file, so reordering the entries changes what saved features
// mean.
const ObliqueView kObliqueViews[] = {{1.4142, 0}, {1.4142, 60}, {1.4142, 120}, {2.0, 0}, {2.0, 36}, {2.0, 72}, {2.0, 108}, {2.0, 144}};

// `img` turned by `turnDeg` and squeezed by `tilt` across; `A` maps img px to view px.
cv::Mat obliqueView(const cv::Mat& img, const ObliqueView& v, cv::Matx23d& A) {
    const double a = v.turnDeg * CV_PI / 180, c = std::cos(a), s = std::sin(a);
    // Turn about the centre into a canvas that holds the whole turned picture.
    const double w = img.cols, h = img.rows;
    // Size of the box around the turned picture: 640 x 900 turned by 60 degrees needs about 1099.4
    // x 1004.3, rounded up to 1100 x 1005.
    const double W = std::abs(c) * w + std::abs(s) * h, H = std::abs(s) * w + std::abs(c) * h;
    cv::Matx23d R(c, s, 0, -s, c, 0);
    // These shifts carry the picture's centre to the centre of the canvas.
    R(0, 2) = W / 2 - (c * w / 2 + s * h / 2);
    R(1, 2) = H / 2 - (-s * w / 2 + c * h / 2);
    cv::Mat turned;
    cv::warpAffine(img, turned, R, cv::Size(int(std::ceil(W)), int(std::ceil(H))), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(128));
    // Blur across before squeezing, so the squeezed view does not alias.
    cv::GaussianBlur(turned, turned, cv::Size(0, 0), 0.8 * std::sqrt(v.tilt * v.tilt - 1), 0.01);
    cv::Mat out;
    cv::resize(turned, out, cv::Size(std::max(1, int(std::lround(turned.cols / v.tilt))), turned.rows), 0, 0, cv::INTER_LINEAR);
    // The real ratio, not 1 / tilt, because the width was rounded: 1001 columns at tilt 2 become
    // 501, a ratio of 0.5005. Using 0.5 would shift mapped points slightly towards one side.
    const double sx = double(out.cols) / turned.cols;
    // Pixel centres: x' = (x + 0.5) * sx - 0.5.
    A = cv::Matx23d(sx * R(0, 0), sx * R(0, 1), sx * R(0, 2) + 0.5 * sx - 0.5, R(1, 0), R(1, 1), R(1, 2));
    return out;
}

cv::Mat resizedTo(const cv::Mat& grey, int width) {
    // Keeps the aspect ratio, but at least one row so that a very flat picture still gives a valid
    // size.
    const int height = std::max(1, static_cast<int>(std::lround(double(grey.rows) * width / grey.cols)));
    // A clone, so the result does not share pixels with the input.
    if (width == grey.cols) return grey.clone();
    cv::Mat out;
    // Area averaging when shrinking avoids aliasing; when enlarging, linear interpolation is used.
    cv::resize(grey, out, cv::Size(width, height), 0, 0, width < grey.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

// Shi-Tomasi corners, then a round-robin over grid cells so that every prefix covers the page.
std::vector<cv::Point2f> spreadPoints(const cv::Mat& img) {
    cv::Mat mask(img.size(), CV_8UC1, cv::Scalar(0));
    const cv::Rect inner(kPatchMargin, kPatchMargin, img.cols - 2 * kPatchMargin, img.rows - 2 * kPatchMargin);
    // A picture of 20 pixels or less either way has no room inside the margins and gets no points.
    if (inner.width <= 0 || inner.height <= 0) return {};
    mask(inner).setTo(255);
    std::vector<cv::Point2f> pts;
    // Spacing grows with the level: about 17 px at width 1024, and the floor of 4 px at width 128.
    const double minDist = std::max(4.0, img.cols / 60.0);
    // Asks for three times the points needed, so that the cells have a choice. They come strongest
    // first, and each cell keeps that order.
    cv::goodFeaturesToTrack(img, pts, kPointsPerLevel * 3, 0.02, minDist, mask, 5);
    const int gx = 6, gy = 8;
    std::vector<std::vector<cv::Point2f>> cells(gx * gy);
    for (const auto& p : pts) {
        // The clamp guards against rounding up to a cell past the last. At width 1024, x = 700
        // falls in column 4 (700 * 6 / 1024 = 4.1).
        const int cx = std::min(gx - 1, int(p.x * gx / img.cols)), cy = std::min(gy - 1, int(p.y * gy / img.rows));
        cells[cy * gx + cx].push_back(p);
    }
    std::vector<cv::Point2f> out;
    // Round r takes the r-th strongest corner of each cell that still has one. A round that adds
    // nothing ends the loop; otherwise a picture with too few corners would keep it running
    // forever.
    for (size_t round = 0; out.size() < size_t(kPointsPerLevel); ++round) {
        bool any = false;
        for (auto& c : cells) {
            if (round < c.size()) {
                out.push_back(c[round]);
                any = true;
            }
        }
        if (!any) break;
    }
    // The last round is completed for all 48 cells, so it can overshoot by up to 47 points.
    if (out.size() > size_t(kPointsPerLevel)) out.resize(kPointsPerLevel);
    return out;
}

// Writes the value's bytes as they lie in memory, so a file suits only machines with the same byte
// order and type sizes. The type passed here must match the one given to get at the same place in
// the file.
template <class T>
void put(std::ostream& o, const T& v) { o.write(reinterpret_cast<const char*>(&v), sizeof v); }
template <class T>
bool get(std::istream& i, T& v) { return bool(i.read(reinterpret_cast<char*>(&v), sizeof v)); }

}  // namespace

ImageTarget::ImageTarget(int id, std::string name, const cv::Mat& masterBgr, double printedWidthMm)
    : id_(id), name_(std::move(name)) {
    if (masterBgr.empty() || (masterBgr.type() != CV_8UC3 && masterBgr.type() != CV_8UC1))
        throw std::invalid_argument("image target '" + name_ + "' needs an 8-bit print master");
    // The negation refuses NaN along with zero and negative widths.
    if (!(printedWidthMm > 0)) throw std::invalid_argument("image target '" + name_ + "' needs a positive printed width");
    geometry_ = PageGeometry(masterBgr.cols, masterBgr.rows, printedWidthMm / 1000.0);
    // Taken from the master as given, before any reduction, so a change of colour alone also
    // changes the hash.
    hash_ = hashOf(masterBgr);
    cv::Mat grey;
    brightestChannel(masterBgr, grey);
    // A master narrower than kLevelZeroWidth keeps its own size and is not enlarged.
    cv::Mat level = resizedTo(grey, std::min(grey.cols, kLevelZeroWidth));
    while (true) {
        Level l;
        l.image = level;
        // One factor per axis, because the height is rounded on its own and the two can differ
        // slightly.
        l.scale = {double(level.cols) / grey.cols, double(level.rows) / grey.rows};
        levels_.push_back(std::move(l));
        // Tested after the level is stored, so even a small master has one level. From 1024 the
        // widths are 1024, 512, 256 and 128; 64 would be too narrow.
        if (level.cols / 2 < kSmallestLevelWidth) break;
        level = resizedTo(level, level.cols / 2);
    }
    detectImage_ = resizedTo(grey, std::min(grey.cols, kDetectWidth));
    detectScale_ = {double(detectImage_.cols) / grey.cols, double(detectImage_.rows) / grey.rows};
}

std::string ImageTarget::hashOf(const cv::Mat& m) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) throw std::runtime_error("cannot hash print master");
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    // Hashing the shape and type first separates masters that have the same bytes but different
    // dimensions.
    const std::int32_t head[4] = {kFeatureVersion, m.cols, m.rows, m.type()};
    EVP_DigestUpdate(ctx, head, sizeof head);
    // Row by row, since the rows of a cv::Mat may have gaps between them.
    for (int y = 0; y < m.rows; ++y) EVP_DigestUpdate(ctx, m.ptr(y), m.cols * m.elemSize());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < len; ++i) {
        // Two hex digits per byte make 64 characters for SHA-256, the length that writeFeatures
        // and readFeatures count on.
        s += hex[digest[i] >> 4];
        s += hex[digest[i] & 15];
    }
    return s;
}

// Fills the points of each level, then the flat features, then the oblique ones. Results replace
// earlier ones, so it can be called again.
void ImageTarget::computeFeatures() {
    for (auto& l : levels_) l.points = spreadPoints(l.image);
    auto orb = cv::ORB::create(1500, 1.2f, 10, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 12);
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    orb->detectAndCompute(detectImage_, cv::noArray(), kps, desc);
    for (auto& k : kps) {
        // From detection pixels to master pixels, going through pixel centres: at a scale of 0.5,
        // x = 10 becomes 10.5 / 0.5 - 0.5 = 20.5.
        k.pt = cv::Point2f(float((k.pt.x + 0.5) / detectScale_.x - 0.5), float((k.pt.y + 0.5) / detectScale_.y - 0.5));
        k.size = float(k.size / detectScale_.x);
    }
    keypoints_ = std::move(kps);
    descriptors_ = desc;

    // The views below append to these two, so leftovers would be kept twice.
    obliqueKeypoints_.clear();
    obliqueDescriptors_ = cv::Mat();
    auto orbView = cv::ORB::create(kObliqueFeaturesPerView, 1.2f, 8, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 12);
    for (size_t v = 0; v < std::size(kObliqueViews); ++v) {
        cv::Matx23d A;
        const cv::Mat view = obliqueView(detectImage_, kObliqueViews[v], A);
        // Only inside the page: the canvas corners are not part of it.
        cv::Mat mask(view.size(), CV_8UC1, cv::Scalar(0));
        std::vector<cv::Point> quad;
        for (const auto& p : {cv::Point2d(0, 0), cv::Point2d(detectImage_.cols - 1, 0), cv::Point2d(detectImage_.cols - 1, detectImage_.rows - 1),
                              cv::Point2d(0, detectImage_.rows - 1)})
            quad.emplace_back(cvRound(A(0, 0) * p.x + A(0, 1) * p.y + A(0, 2)), cvRound(A(1, 0) * p.x + A(1, 1) * p.y + A(1, 2)));
        cv::fillConvexPoly(mask, quad, cv::Scalar(255));
        // Three passes of the default 3x3 element draw the mask in by 3 px, so keypoints are not
        // centred on the page's outline, where it meets the grey fill.
        cv::erode(mask, mask, cv::Mat(), cv::Point(-1, -1), 3);
        std::vector<cv::KeyPoint> vk;
        cv::Mat vd;
        orbView->detectAndCompute(view, mask, vk, vd);
        cv::Matx23d Ai;
        cv::invertAffineTransform(A, Ai);
        for (auto& k : vk) {
            // Back from the view to the detection picture; the next step goes on to master pixels,
            // so oblique and flat keypoints share one coordinate system.
            const cv::Point2d d(Ai(0, 0) * k.pt.x + Ai(0, 1) * k.pt.y + Ai(0, 2), Ai(1, 0) * k.pt.x + Ai(1, 1) * k.pt.y + Ai(1, 2));
            k.pt = cv::Point2f(float((d.x + 0.5) / detectScale_.x - 0.5), float((d.y + 0.5) / detectScale_.y - 0.5));
            // Size is only brought to master scale, without undoing the tilt, and the angle stays
            // as measured in the view.
            k.size = float(k.size / detectScale_.x);
            k.class_id = int(v) + 1;
        }
        obliqueKeypoints_.insert(obliqueKeypoints_.end(), vk.begin(), vk.end());
        // Descriptors are appended in the same order as their keypoints, so row i belongs to
        // keypoint i across all views.
        if (!vd.empty()) obliqueDescriptors_.push_back(vd);
    }
}

// The order and types of the fields here are the file format, and readFeatures must follow them
// exactly. Any change to them needs a new kFeatureVersion, or old files would be misread.
bool ImageTarget::writeFeatures(const std::string& file) const {
    std::ofstream o(file, std::ios::binary | std::ios::trunc);
    if (!o) return false;
    o.write("PPTD", 4);
    put(o, std::int32_t(kFeatureVersion));
    o.write(hash_.data(), 64);
    put(o, std::int32_t(keypoints_.size()));
    for (const auto& k : keypoints_) {
        put(o, k.pt.x), put(o, k.pt.y), put(o, k.size), put(o, k.angle), put(o, k.response), put(o, std::int32_t(k.octave));
    }
    put(o, std::int32_t(kDescriptorBytes));
    // The file holds one count for keypoints and descriptors together, so a mismatch would shift
    // everything read after it.
    if (!keypoints_.empty() && (descriptors_.cols != kDescriptorBytes || descriptors_.rows != int(keypoints_.size()))) return false;
    for (int r = 0; r < descriptors_.rows; ++r) o.write(reinterpret_cast<const char*>(descriptors_.ptr(r)), kDescriptorBytes);
    put(o, std::int32_t(obliqueKeypoints_.size()));
    for (const auto& k : obliqueKeypoints_) {
        put(o, k.pt.x), put(o, k.pt.y), put(o, k.size), put(o, k.angle), put(o, k.response), put(o, std::int32_t(k.octave)), put(o, std::int32_t(k.class_id));
    }
    if (!obliqueKeypoints_.empty() && (obliqueDescriptors_.cols != kDescriptorBytes || obliqueDescriptors_.rows != int(obliqueKeypoints_.size()))) return false;
    for (int r = 0; r < obliqueDescriptors_.rows; ++r) o.write(reinterpret_cast<const char*>(obliqueDescriptors_.ptr(r)), kDescriptorBytes);
    put(o, std::int32_t(levels_.size()));
    for (const auto& l : levels_) {
        put(o, std::int32_t(l.points.size()));
        for (const auto& p : l.points) put(o, p.x), put(o, p.y);
    }
    return bool(o);
}

// Loads into local variables and returns false at the first short read or implausible value,
// leaving the target as it was. The caller can then fall back on computeFeatures.
bool ImageTarget::readFeatures(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    char magic[4];
    std::int32_t version = 0, n = 0, cols = 0, nl = 0;
    std::string hash(64, '\0');
    if (!in.read(magic, 4) || std::memcmp(magic, "PPTD", 4) != 0 || !get(in, version) || version != kFeatureVersion) return false;
    // The count is bounded before it sizes the vector, so a damaged file cannot ask for a huge
    // allocation.
    if (!in.read(hash.data(), 64) || hash != hash_ || !get(in, n) || n < 0 || n > 1000000) return false;
    std::vector<cv::KeyPoint> kps(n);
    for (auto& k : kps) {
        std::int32_t oct = 0;
        if (!(get(in, k.pt.x) && get(in, k.pt.y) && get(in, k.size) && get(in, k.angle) && get(in, k.response) && get(in, oct))) return false;
        // Raw bytes can form NaN or infinity, which would spread through later geometry.
        if (!std::isfinite(k.pt.x) || !std::isfinite(k.pt.y) || !std::isfinite(k.size) || !std::isfinite(k.angle) ||
            !std::isfinite(k.response))
            return false;
        k.octave = oct;
    }
    // The matcher takes ORB's 32-byte descriptors only; any other width is a damaged file.
    if (!get(in, cols) || cols != kDescriptorBytes) return false;
    cv::Mat desc(n, cols, CV_8UC1);
    for (int r = 0; r < n; ++r)
        if (!in.read(reinterpret_cast<char*>(desc.ptr(r)), cols)) return false;
    std::int32_t no = 0;
    if (!get(in, no) || no < 0 || no > 1000000) return false;
    std::vector<cv::KeyPoint> okps(no);
    for (auto& k : okps) {
        std::int32_t oct = 0, cls = 0;
        if (!(get(in, k.pt.x) && get(in, k.pt.y) && get(in, k.size) && get(in, k.angle) && get(in, k.response) && get(in, oct) && get(in, cls))) return false;
        if (!std::isfinite(k.pt.x) || !std::isfinite(k.pt.y) || !std::isfinite(k.size) || !std::isfinite(k.angle) ||
            !std::isfinite(k.response))
            return false;
        k.octave = oct, k.class_id = cls;
    }
    cv::Mat odesc(no, kDescriptorBytes, CV_8UC1);
    for (int r = 0; r < no; ++r)
        if (!in.read(reinterpret_cast<char*>(odesc.ptr(r)), kDescriptorBytes)) return false;
    // Points are assigned to levels by index, so the file must have as many levels as the
    // constructor built.
    if (!get(in, nl) || nl != std::int32_t(levels_.size())) return false;
    std::vector<std::vector<cv::Point2f>> points(nl);
    for (auto& pts : points) {
        std::int32_t np = 0;
        if (!get(in, np) || np < 0 || np > 100000) return false;
        pts.resize(np);
        for (auto& p : pts)
            if (!(get(in, p.x) && get(in, p.y)) || !std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
    // Nothing is taken over until the whole file has been read.
    keypoints_ = std::move(kps);
    descriptors_ = n > 0 ? desc : cv::Mat();
    obliqueKeypoints_ = std::move(okps);
    obliqueDescriptors_ = no > 0 ? odesc : cv::Mat();
    // Only the points are replaced; each level keeps the image and scale made by the constructor.
    for (size_t i = 0; i < levels_.size(); ++i) levels_[i].points = std::move(points[i]);
    return true;
}

}  // namespace pagepop::platform
