/*
 * Turns print masters into targets held in order of adding. The overload taking a path decodes the
 * picture and passes it to the one taking pixels, which builds the target, tries to read its
 * features under the content hash, and computes them when that fails. Problems creating, renaming
 * or removing cache files are ignored.
 */
#include "platform/tracker/ImageTargetDatabase.hpp"

#include <opencv2/imgcodecs.hpp>

#include <stdexcept>
#include <system_error>

namespace pagepop::platform {

ImageTargetDatabase::ImageTargetDatabase(std::filesystem::path cacheDir) : cacheDir_(std::move(cacheDir)) {}

std::filesystem::path ImageTargetDatabase::cacheFile(const std::string& hash) const {
    return cacheDir_.empty() ? std::filesystem::path{} : cacheDir_ / (hash + ".target");
}

int ImageTargetDatabase::add(std::string name, const std::filesystem::path& masterPng, double printedWidthMm) {
    const cv::Mat master = cv::imread(masterPng.string(), cv::IMREAD_COLOR);
    if (master.empty()) throw std::runtime_error("cannot read print master " + masterPng.string());
    return add(std::move(name), master, printedWidthMm);
}

int ImageTargetDatabase::add(std::string name, const cv::Mat& masterBgr, double printedWidthMm) {
    const int id = static_cast<int>(targets_.size());
    auto target = std::make_unique<ImageTarget>(id, std::move(name), masterBgr, printedWidthMm);
    const auto file = cacheFile(target->contentHash());
    lastFromCache_ = !file.empty() && target->readFeatures(file.string());
    if (!lastFromCache_) {
        target->computeFeatures();
        if (!file.empty()) {
            // A cache that cannot be written only costs time at the next start.
            std::error_code ec;
            std::filesystem::create_directories(cacheDir_, ec);
            const auto tmp = file.string() + ".tmp";
            // Written under a temporary name first, so an interrupted write leaves no partial file
            // under the name that later starts read.
            if (target->writeFeatures(tmp)) std::filesystem::rename(tmp, file, ec);
            // Clears what a failed write or rename left; after a successful rename there is
            // nothing to remove.
            std::filesystem::remove(tmp, ec);
        }
    }
    // Stored last, so an exception above uses up no id and ids stay equal to indices.
    targets_.push_back(std::move(target));
    return id;
}

}  // namespace pagepop::platform
