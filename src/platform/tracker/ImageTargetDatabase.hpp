#pragma once
#include "platform/tracker/ImageTarget.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pagepop::platform {

// The pages the tracker knows. Each target is built from its print master and printed width;
// the features are computed once and kept in `cacheDir` under the master's content hash, so a
// later start (or another target with the same picture) reads them back.
class ImageTargetDatabase {
public:
    // No cache folder: features are computed on every add.
    explicit ImageTargetDatabase(std::filesystem::path cacheDir = {});

    // Adds a target; returns its id (0, 1, ... in order of adding). Throws std::runtime_error
    // naming the file when it cannot be read, std::invalid_argument for a bad width.
    int add(std::string name, const std::filesystem::path& masterPng, double printedWidthMm);
    int add(std::string name, const cv::Mat& masterBgr, double printedWidthMm);

    [[nodiscard]] size_t size() const { return targets_.size(); }
    [[nodiscard]] const ImageTarget& target(int id) const { return *targets_.at(size_t(id)); }
    // Whether the latest add read its features from the cache.
    [[nodiscard]] bool lastAddFromCache() const { return lastFromCache_; }
    // Where the features of a master with this hash are cached (empty without a cache folder).
    [[nodiscard]] std::filesystem::path cacheFile(const std::string& contentHash) const;

private:
    std::filesystem::path cacheDir_;
    std::vector<std::unique_ptr<ImageTarget>> targets_;
    bool lastFromCache_ = false;
};

}  // namespace pagepop::platform
