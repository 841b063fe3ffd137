/*
 * Reads pictures one at a time from a webcam, a video file or a set of image files. The
 * constructors do the opening and leave the outcome to be asked for afterwards. Each read()
 * converts the picture, takes the size from it and only then advances the index, so a failed read
 * uses up no number. Webcam times come from a clock, while video and image times are computed from
 * index and frame rate and so do not depend on how fast pictures are read. Image names are
 * gathered up front, the pictures decoded on demand.
 */
#include "platform/camera/FrameSource.hpp"
#include "platform/camera/ImageSequenceSource.hpp"
#include "platform/camera/VideoFileSource.hpp"
#include "platform/camera/WebcamSource.hpp"

#include <opencv2/imgcodecs.hpp>
#include "engine/render/PictureDecode.hpp"
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

namespace pagepop::platform {

using namespace pagepop::engine;

namespace {

// Every source hands out 8-bit BGR whatever the file or device delivers.
bool toBgr(cv::Mat& m) {
    if (m.empty()) return false;
    // Dividing by 257 maps the full 16-bit range onto 8 bits, 65535 becoming 255. Other depths
    // keep their values, rounded and clamped to 0..255.
    if (m.depth() != CV_8U) m.convertTo(m, CV_8U, m.depth() == CV_16U ? 1.0 / 257 : 1.0);
    if (m.channels() == 1) cv::cvtColor(m, m, cv::COLOR_GRAY2BGR);
    else if (m.channels() == 4) cv::cvtColor(m, m, cv::COLOR_BGRA2BGR);
    // Still false for channel counts not converted above, such as two.
    return m.type() == CV_8UC3;
}

}  // namespace

// The clock starts before the device is opened, so the first timestamp includes the time opening
// took.
WebcamSource::WebcamSource(int device, cv::Size wanted) : device_(device), start_(std::chrono::steady_clock::now()) {
    cap_.open(device);
    if (!cap_.isOpened()) return;
    // A size counts as empty when either side is 0, so asking for a width alone leaves the device
    // at its own size.
    if (!wanted.empty()) {
        cap_.set(cv::CAP_PROP_FRAME_WIDTH, wanted.width);
        cap_.set(cv::CAP_PROP_FRAME_HEIGHT, wanted.height);
    }
    // Read back because a device may settle on another size than the one asked for; read()
    // replaces it with the size actually delivered.
    size_ = {int(cap_.get(cv::CAP_PROP_FRAME_WIDTH)), int(cap_.get(cv::CAP_PROP_FRAME_HEIGHT))};
}

bool WebcamSource::read(Frame& out) {
    if (!cap_.isOpened() || !cap_.read(out.bgr) || !toBgr(out.bgr)) return false;
    size_ = out.bgr.size();
    out.timestamp = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    out.index = next_++;
    return true;
}

std::string WebcamSource::describe() const { return "webcam " + std::to_string(device_); }

VideoFileSource::VideoFileSource(std::string path) : path_(std::move(path)) {
    // OpenCV would also accept stream addresses and numbered image patterns here; this limits the
    // class to files on disk.
    if (!std::filesystem::is_regular_file(path_)) return;
    cap_.open(path_);
    if (!cap_.isOpened()) return;
    size_ = {int(cap_.get(cv::CAP_PROP_FRAME_WIDTH)), int(cap_.get(cv::CAP_PROP_FRAME_HEIGHT))};
    const double fps = cap_.get(cv::CAP_PROP_FPS);
    // A missing or implausible rate leaves fps_ at its initial value, which read() divides by.
    if (fps > 0 && fps < 1000) fps_ = fps;
    const double n = cap_.get(cv::CAP_PROP_FRAME_COUNT);
    if (n > 0) count_ = std::int64_t(n);
}

bool VideoFileSource::read(Frame& out) {
    if (!cap_.isOpened() || !cap_.read(out.bgr) || !toBgr(out.bgr)) return false;
    size_ = out.bgr.size();
    out.index = next_++;
    out.timestamp = out.index / fps_;
    return true;
}

std::optional<FrameNamePattern> FrameNamePattern::parse(const std::string& pattern) {
    // Literal text with "%%" for a percent sign and exactly one "%d" (optionally "%0Nd" or
    // "%Nd", N up to 2 digits). The pattern never reaches a printf-style function.
    FrameNamePattern out;
    bool seen = false;
    // Literal text goes to the prefix until the number is met, then to the suffix: "f%%_%04d.png"
    // gives prefix "f%_", width 4 with zeros, and suffix ".png".
    std::string* text = &out.prefix_;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *text += pattern[i];
            continue;
        }
        if (++i >= pattern.size()) return std::nullopt;
        if (pattern[i] == '%') {
            *text += '%';
            continue;
        }
        if (seen) return std::nullopt;
        seen = true;
        // This zero is a flag and not one of the two width digits, so "%012d" is accepted with
        // width 12.
        if (pattern[i] == '0') {
            out.zeros_ = true;
            ++i;
        }
        int digits = 0;
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
            if (++digits > 2) return std::nullopt;
            out.width_ = out.width_ * 10 + (pattern[i] - '0');
            ++i;
        }
        if (i >= pattern.size() || (pattern[i] != 'd' && pattern[i] != 'i')) return std::nullopt;
        text = &out.suffix_;
    }
    if (!seen) return std::nullopt;
    return out;
}

std::string FrameNamePattern::name(int number) const {
    std::string digits = std::to_string(number);
    const std::size_t width = static_cast<std::size_t>(width_);
    // The width is a minimum: at width 4 with zeros, 7 becomes "0007" and 12345 stays whole.
    if (digits.size() < width) digits.insert(0, width - digits.size(), zeros_ ? '0' : ' ');
    return prefix_ + digits + suffix_;
}

ImageSequenceSource::ImageSequenceSource(std::string where, double fps) : where_(std::move(where)), fps_(fps > 0 ? fps : 30) {
    namespace fs = std::filesystem;
    if (where_.find('%') != std::string::npos) {
        const auto pattern = FrameNamePattern::parse(where_);
        if (!pattern) {
            problem_ = "bad picture pattern " + where_ + " (use one %d, %Nd or %0Nd, and %% for a percent sign)";
            return;
        }
        // Numbering may start at 0 or 1; 1 is tried only if number 0 is absent. A run ends at its
        // first gap, so files 0, 1 and 3 give two pictures.
        for (int first : {0, 1}) {
            for (int i = first; i < std::numeric_limits<int>::max(); ++i) {
                std::string name = pattern->name(i);
                // With an error code the test reports trouble instead of throwing, and such a name
                // ends the run like a missing file.
                std::error_code ec;
                if (!fs::is_regular_file(name, ec)) break;
                files_.push_back(std::move(name));
            }
            if (!files_.empty()) break;
        }
    } else if (fs::is_directory(where_)) {
        for (const auto& e : fs::directory_iterator(where_)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (e.is_regular_file() && (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".tif" || ext == ".tiff"))
                files_.push_back(e.path().string());
        }
        // Folder order is unspecified, so sorting fixes the sequence. It compares text: "10.png"
        // comes before "2.png" unless the numbers are padded.
        std::sort(files_.begin(), files_.end());
    }
}

bool ImageSequenceSource::read(Frame& out) {
    if (next_ >= files_.size()) return false;
    // Asks for the stored depth and channels, leaving the conversion to toBgr().
    auto picture = readPicture(files_[next_], cv::IMREAD_UNCHANGED);
    out.bgr = std::move(picture.image);
    if (!toBgr(out.bgr)) {
        // next_ stays put, so another read() tries the same file again. Running out of files above
        // leaves failure_ untouched, which tells the two endings apart.
        failure_ = picture.error.empty() ? files_[next_] + ": not an 8-bit picture" : picture.error;
        return false;
    }
    size_ = out.bgr.size();
    out.index = std::int64_t(next_);
    out.timestamp = double(next_) / fps_;
    ++next_;
    return true;
}

}  // namespace pagepop::platform
