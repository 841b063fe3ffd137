#include "platform/tracker/HammingMatcher.hpp"

#include <climits>
#include <cstring>
#include <stdexcept>

namespace pagepop::platform {

namespace {

using Words = const std::uint64_t*;

// Inlined into each caller so that it compiles with the caller's instruction set.
[[gnu::always_inline]] inline void nearest(Words q, Words train, int rows, int& bestIdx, int& best, int& second) {
    best = second = INT_MAX;
    bestIdx = -1;
    for (int j = 0; j < rows; ++j, train += 4) {
        const int d = __builtin_popcountll(q[0] ^ train[0]) + __builtin_popcountll(q[1] ^ train[1]) +
                      __builtin_popcountll(q[2] ^ train[2]) + __builtin_popcountll(q[3] ^ train[3]);
        if (d < best) {
            second = best;
            best = d;
            bestIdx = j;
        } else if (d < second) {
            second = d;
        }
    }
}

void nearestPortable(Words q, Words train, int rows, int& i, int& b, int& s) { nearest(q, train, rows, i, b, s); }

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) void nearestPopcnt(Words q, Words train, int rows, int& i, int& b, int& s) { nearest(q, train, rows, i, b, s); }
const bool kHasPopcnt = __builtin_cpu_supports("popcnt");
#else
void nearestPopcnt(Words q, Words train, int rows, int& i, int& b, int& s) { nearest(q, train, rows, i, b, s); }
const bool kHasPopcnt = true;
#endif

void load(const cv::Mat& m, std::vector<std::uint64_t>& out) {
    out.resize(size_t(m.rows) * 4);
    for (int r = 0; r < m.rows; ++r) std::memcpy(&out[size_t(r) * 4], m.ptr(r), 32);
}

}  // namespace

HammingMatcher::HammingMatcher(const cv::Mat& train) {
    if (train.empty()) return;
    if (train.type() != CV_8UC1 || train.cols != 32) throw std::invalid_argument("HammingMatcher needs 32-byte descriptors");
    load(train, train_);
    rows_ = train.rows;
}

std::vector<HammingMatcher::Match> HammingMatcher::match(const cv::Mat& query) const {
    std::vector<Match> out;
    if (query.empty() || rows_ < 2) return out;
    if (query.type() != CV_8UC1 || query.cols != 32) throw std::invalid_argument("HammingMatcher needs 32-byte descriptors");
    std::vector<std::uint64_t> q;
    load(query, q);
    out.resize(size_t(query.rows));
    for (int i = 0; i < query.rows; ++i) {
        Match& m = out[size_t(i)];
        m.query = i;
        if (kHasPopcnt) nearestPopcnt(&q[size_t(i) * 4], train_.data(), rows_, m.train, m.best, m.second);
        else nearestPortable(&q[size_t(i) * 4], train_.data(), rows_, m.train, m.best, m.second);
    }
    return out;
}

}  // namespace pagepop::platform
