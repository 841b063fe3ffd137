/*
 * Takes one photo, writes it to a file and posts the file's path to the main queue. takePicture
 * collects the live picture, if there is one, and the settings on the calling thread; a detached
 * thread then opens a frame source if needed, saves the photo and reports. Granted has been
 * returned regardless of how that ends, so a failure shows only as a warning line and a callback
 * without a path.
 */
#include "platform/picker/WebcamCameraPicker.hpp"

#include <atomic>
#include <random>
#include <stdexcept>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/Log.hpp"
#include "platform/camera/CameraDevice.hpp"
#include "platform/camera/CameraSettings.hpp"
#include "platform/camera/FrameSource.hpp"
#include "platform/camera/FrameSourceSpec.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;

namespace {

std::filesystem::path makeFolder() {
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto dir = std::filesystem::temp_directory_path() / ("pagepop-photos-" + std::to_string(rd()));
        // mkdir fails when the name already exists, so an existing folder is never taken over, and
        // mode 0700 applies from the moment of creation. A failure leads to another random name,
        // up to 16 tries.
        if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    }
    throw std::runtime_error("could not make a folder for camera photos");
}

// Writes the photo; false on failure.
bool save(cv::Mat picture, int maxSize, bool jpeg, const std::filesystem::path& file) {
    const int longest = std::max(picture.cols, picture.rows);
    // Only shrinks: 4000 x 3000 with maxSize 1000 gives a factor of 0.25 and 1000 x 750. A smaller
    // picture, or a maxSize of 0 or less, keeps its size.
    if (maxSize > 0 && longest > maxSize) {
        const double f = static_cast<double>(maxSize) / longest;
        cv::resize(picture, picture, cv::Size(), f, f, cv::INTER_AREA);
    }
    std::vector<unsigned char> bytes;
    // Encoded to memory rather than straight to disk, so that open() below can create the file
    // with mode 0600.
    if (!cv::imencode(jpeg ? ".jpg" : ".png", picture, bytes)) return false;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    // write may take fewer bytes than it was given, so the loop carries on from where it stopped.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // close comes first in the condition so that the descriptor is released even after a short
    // write; it can also report a late write error.
    return ::close(fd) == 0 && written == bytes.size();
}

}  // namespace

WebcamCameraPicker::WebcamCameraPicker(Options options) : options_(std::move(options)) {
    if (!options_.mainQueue) throw std::invalid_argument("the camera picker needs the main thread's work queue");
    // Remembered so that the destructor deletes only a folder made here.
    ownFolder_ = options_.folder.empty();
    folder_ = ownFolder_ ? makeFolder() : options_.folder;
}

WebcamCameraPicker::~WebcamCameraPicker() {
    // Guests' photos are not left behind in the temporary folder.
    std::error_code ec;
    // The error-code form keeps a failed removal from throwing out of the destructor.
    if (ownFolder_) std::filesystem::remove_all(folder_, ec);
}

PickerPermission WebcamCameraPicker::takePicture(PathCallback callback, int maxSize, bool saveAsJpeg,
                                                 PreferredCamera camera) {
    // Shared by all pickers in the process, so two that were given the same folder do not write to
    // the same name.
    static std::atomic<std::uint64_t> serial{0};
    CameraDevice& device = CameraDevice::instance();
    int type = device.cameraType();
    // Default keeps the device's configured type; Rear and Front override it for this photo only.
    if (camera == PreferredCamera::Rear) type = 0;
    if (camera == PreferredCamera::Front) type = 1;
    cv::Mat current;
    // A live picture is used only if it comes from the wanted camera type. It is cloned because
    // copying a cv::Mat shares its pixels, which the device could change while the thread encodes
    // them.
    if (device.running() && device.cameraType() == type && device.hasPicture()) current = device.frame().bgr.clone();
    const std::string source = CameraSettings::forType(type, options_.settings).source;
    const auto file = folder_ / ("photo-" + std::to_string(++serial) + (saveAsJpeg ? ".jpg" : ".png"));
    const int warmUp = options_.warmUpFrames;
    std::weak_ptr<WorkQueue> queue = options_.mainQueue;
    // The values needed were copied to locals above, so the thread does not touch the picker,
    // which may be gone before the photo is done.
    std::thread([=, callback = std::move(callback)]() mutable {
        std::optional<std::string> path;
        std::string why;
        if (current.empty()) {
            std::string error;
            auto spec = FrameSourceSpec::parse(source, &error);
            auto opened = spec ? spec->open(&error) : nullptr;
            Frame frame;
            // The bound is inclusive: a warmUp of 5 reads six frames and keeps the last, and 0
            // still reads one. If the source ends early, the last frame it gave is used.
            for (int i = 0; opened && i <= warmUp; ++i) {
                if (!opened->read(frame)) break;
                current = frame.bgr;
            }
            if (current.empty()) why = error.empty() ? "no picture from " + source : error;
        }
        if (!current.empty()) {
            if (save(current, maxSize, saveAsJpeg, file))
                path = file.string();
            else
                why = "the photo could not be written";
        }
        if (!path) Log::warning("Camera picture failed: " + why);
        // Posted after failures too, so the caller is not left waiting while the queue exists.
        if (auto q = queue.lock()) q->post([callback, path] { callback(path); });
    }).detach();
    return PickerPermission::Granted;
}

}  // namespace pagepop::platform
