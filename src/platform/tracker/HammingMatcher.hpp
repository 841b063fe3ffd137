#pragma once
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace pagepop::platform {

// Exhaustive nearest and second-nearest neighbours of 32-byte binary descriptors (ORB) by
// Hamming distance, with the processor's population count where it has one.
class HammingMatcher {
public:
    struct Match {
        int query = -1, train = -1;
        int best = 0, second = 0;  // distances to the nearest and second-nearest train descriptor
    };

    // `train` is CV_8UC1 with 32 columns.
    explicit HammingMatcher(const cv::Mat& train);
    [[nodiscard]] std::vector<Match> match(const cv::Mat& query) const;
    [[nodiscard]] int size() const { return rows_; }

private:
    std::vector<std::uint64_t> train_;  // 4 words per descriptor
    int rows_ = 0;
};

}  // namespace pagepop::platform
