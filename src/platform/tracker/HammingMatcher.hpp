#pragma once
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace pagepop::platform {

// Exhaustive nearest and second-nearest neighbours of 32-byte binary descriptors (ORB) by
// Hamming distance, with the widest population count the processor has (checked at run time).
// Every kernel gives the same answer: the nearest is the first train row at the least
// distance, the second-nearest distance counts a tie with the nearest.
class HammingMatcher {
public:
    struct Match {
        int query = -1, train = -1;
        int best = 0, second = 0;  // distances to the nearest and second-nearest train descriptor
    };
    enum class Kernel { Portable, Popcnt, Avx2, Avx512 };

    // `train` is CV_8UC1 with 32 columns.
    explicit HammingMatcher(const cv::Mat& train);
    [[nodiscard]] std::vector<Match> match(const cv::Mat& query) const;
    // The same with a chosen kernel; one the processor lacks falls back to the best it has.
    [[nodiscard]] std::vector<Match> match(const cv::Mat& query, Kernel kernel) const;
    [[nodiscard]] int size() const { return rows_; }

    [[nodiscard]] static bool available(Kernel kernel);
    [[nodiscard]] static Kernel fastest();

private:
    // The train matrix as given (shared, as cv::Mat copies are) for the scalar kernels, and for
    // the vector ones blocks of 16 descriptors, word-major within a block (32-bit word w of row
    // 16b + l at 128b + 16w + l), so that one vector holds the same word of 16 (or 8) rows; the
    // last block is zero-padded.
    cv::Mat rowMajor_;
    std::vector<std::uint32_t> blocked_;
    int rows_ = 0;
};

}  // namespace pagepop::platform
