#include "platform/tracker/ImageTarget.hpp"

#include <cmath>

#include "platform/tracker/BrightestChannel.hpp"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace pagepop::platform {

namespace {

// Bump when anything below changes what is computed: it is part of the cache key.
constexpr int kFeatureVersion = 2;
constexpr std::int32_t kDescriptorBytes = 32;  // ORB
constexpr int kLevelZeroWidth = 1024;
constexpr int kSmallestLevelWidth = 120;
constexpr int kDetectWidth = 640;
constexpr int kPointsPerLevel = 260;
constexpr int kPatchMargin = 10;

cv::Mat resizedTo(const cv::Mat& grey, int width) {
    const int height = std::max(1, static_cast<int>(std::lround(double(grey.rows) * width / grey.cols)));
    if (width == grey.cols) return grey.clone();
    cv::Mat out;
    cv::resize(grey, out, cv::Size(width, height), 0, 0, width < grey.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

// Shi-Tomasi corners, then a round-robin over grid cells so that every prefix covers the page.
std::vector<cv::Point2f> spreadPoints(const cv::Mat& img) {
    cv::Mat mask(img.size(), CV_8UC1, cv::Scalar(0));
    const cv::Rect inner(kPatchMargin, kPatchMargin, img.cols - 2 * kPatchMargin, img.rows - 2 * kPatchMargin);
    if (inner.width <= 0 || inner.height <= 0) return {};
    mask(inner).setTo(255);
    std::vector<cv::Point2f> pts;
    const double minDist = std::max(4.0, img.cols / 60.0);
    cv::goodFeaturesToTrack(img, pts, kPointsPerLevel * 3, 0.02, minDist, mask, 5);
    const int gx = 6, gy = 8;
    std::vector<std::vector<cv::Point2f>> cells(gx * gy);
    for (const auto& p : pts) {
        const int cx = std::min(gx - 1, int(p.x * gx / img.cols)), cy = std::min(gy - 1, int(p.y * gy / img.rows));
        cells[cy * gx + cx].push_back(p);
    }
    std::vector<cv::Point2f> out;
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
    if (out.size() > size_t(kPointsPerLevel)) out.resize(kPointsPerLevel);
    return out;
}

template <class T>
void put(std::ostream& o, const T& v) { o.write(reinterpret_cast<const char*>(&v), sizeof v); }
template <class T>
bool get(std::istream& i, T& v) { return bool(i.read(reinterpret_cast<char*>(&v), sizeof v)); }

}  // namespace

ImageTarget::ImageTarget(int id, std::string name, const cv::Mat& masterBgr, double printedWidthMm)
    : id_(id), name_(std::move(name)) {
    if (masterBgr.empty() || (masterBgr.type() != CV_8UC3 && masterBgr.type() != CV_8UC1))
        throw std::invalid_argument("image target '" + name_ + "' needs an 8-bit print master");
    if (!(printedWidthMm > 0)) throw std::invalid_argument("image target '" + name_ + "' needs a positive printed width");
    geometry_ = PageGeometry(masterBgr.cols, masterBgr.rows, printedWidthMm / 1000.0);
    hash_ = hashOf(masterBgr);
    cv::Mat grey;
    brightestChannel(masterBgr, grey);
    cv::Mat level = resizedTo(grey, std::min(grey.cols, kLevelZeroWidth));
    while (true) {
        Level l;
        l.image = level;
        l.scale = {double(level.cols) / grey.cols, double(level.rows) / grey.rows};
        levels_.push_back(std::move(l));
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
    const std::int32_t head[4] = {kFeatureVersion, m.cols, m.rows, m.type()};
    EVP_DigestUpdate(ctx, head, sizeof head);
    for (int y = 0; y < m.rows; ++y) EVP_DigestUpdate(ctx, m.ptr(y), m.cols * m.elemSize());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < len; ++i) {
        s += hex[digest[i] >> 4];
        s += hex[digest[i] & 15];
    }
    return s;
}

void ImageTarget::computeFeatures() {
    for (auto& l : levels_) l.points = spreadPoints(l.image);
    auto orb = cv::ORB::create(1500, 1.2f, 10, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 12);
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    orb->detectAndCompute(detectImage_, cv::noArray(), kps, desc);
    for (auto& k : kps) {
        k.pt = cv::Point2f(float((k.pt.x + 0.5) / detectScale_.x - 0.5), float((k.pt.y + 0.5) / detectScale_.y - 0.5));
        k.size = float(k.size / detectScale_.x);
    }
    keypoints_ = std::move(kps);
    descriptors_ = desc;
}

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
    if (!keypoints_.empty() && (descriptors_.cols != kDescriptorBytes || descriptors_.rows != int(keypoints_.size()))) return false;
    for (int r = 0; r < descriptors_.rows; ++r) o.write(reinterpret_cast<const char*>(descriptors_.ptr(r)), kDescriptorBytes);
    put(o, std::int32_t(levels_.size()));
    for (const auto& l : levels_) {
        put(o, std::int32_t(l.points.size()));
        for (const auto& p : l.points) put(o, p.x), put(o, p.y);
    }
    return bool(o);
}

bool ImageTarget::readFeatures(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    char magic[4];
    std::int32_t version = 0, n = 0, cols = 0, nl = 0;
    std::string hash(64, '\0');
    if (!in.read(magic, 4) || std::memcmp(magic, "PPTD", 4) != 0 || !get(in, version) || version != kFeatureVersion) return false;
    if (!in.read(hash.data(), 64) || hash != hash_ || !get(in, n) || n < 0 || n > 1000000) return false;
    std::vector<cv::KeyPoint> kps(n);
    for (auto& k : kps) {
        std::int32_t oct = 0;
        if (!(get(in, k.pt.x) && get(in, k.pt.y) && get(in, k.size) && get(in, k.angle) && get(in, k.response) && get(in, oct))) return false;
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
    for (size_t i = 0; i < levels_.size(); ++i) levels_[i].points = std::move(points[i]);
    return true;
}

}  // namespace pagepop::platform
