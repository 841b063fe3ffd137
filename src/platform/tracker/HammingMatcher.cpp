#include "platform/tracker/HammingMatcher.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pagepop::platform {

namespace {

using Words = const std::uint64_t*;
constexpr int kBlock = 8;                 // rows per block
constexpr int kBlockWords = kBlock * 4;   // 64-bit words per block
constexpr long long kPadDistance = 1 << 20;  // beyond any real distance (256 at most)

struct Nearest {
    int train = -1, best = INT_MAX, second = INT_MAX;
};

// Inlined into each caller so that it compiles with the caller's instruction set.
[[gnu::always_inline]] inline Nearest nearestScalar(Words q, Words train, int rows) {
    Nearest n;
    for (int j = 0; j < rows; ++j) {
        const Words w = train + (j / kBlock) * kBlockWords + j % kBlock;
        const int d = __builtin_popcountll(q[0] ^ w[0]) + __builtin_popcountll(q[1] ^ w[kBlock]) +
                      __builtin_popcountll(q[2] ^ w[2 * kBlock]) + __builtin_popcountll(q[3] ^ w[3 * kBlock]);
        if (d < n.best) {
            n.second = n.best;
            n.best = d;
            n.train = j;
        } else if (d < n.second) {
            n.second = d;
        }
    }
    return n;
}

// Each vector lane keeps the nearest and second-nearest of its own rows; the answer over all
// rows is the least lane best (the first row on a tie) and the least of the other lanes' bests
// and all lanes' seconds.
Nearest mergeLanes(const long long* best, const long long* second, const long long* idx) {
    int lane = 0;
    for (int l = 1; l < kBlock; ++l)
        if (best[l] < best[lane] || (best[l] == best[lane] && idx[l] < idx[lane])) lane = l;
    long long s = LLONG_MAX;
    for (int l = 0; l < kBlock; ++l) {
        s = std::min(s, second[l]);
        if (l != lane) s = std::min(s, best[l]);
    }
    return {int(idx[lane]), int(best[lane]), int(std::min<long long>(s, INT_MAX))};
}

Nearest nearestPortable(Words q, Words train, int rows) { return nearestScalar(q, train, rows); }

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) Nearest nearestPopcnt(Words q, Words train, int rows) { return nearestScalar(q, train, rows); }
const bool kHasPopcnt = __builtin_cpu_supports("popcnt");
#else
Nearest nearestPopcnt(Words q, Words train, int rows) { return nearestScalar(q, train, rows); }
const bool kHasPopcnt = false;
#endif

#if defined(__x86_64__)
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
const bool kHasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");

// Bits set per byte, by nibble lookup.
__attribute__((target("avx2"), always_inline)) inline __m256i byteCounts(__m256i x) {
    const __m256i lut = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0f);
    return _mm256_add_epi8(_mm256_shuffle_epi8(lut, _mm256_and_si256(x, low)), _mm256_shuffle_epi8(lut, _mm256_and_si256(_mm256_srli_epi16(x, 4), low)));
}

// Distances of 4 rows: the bytes of their 4 words add up to at most 32, one sum per row.
__attribute__((target("avx2"), always_inline)) inline __m256i distances4(Words p, const __m256i* q) {
    __m256i s = byteCounts(_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), q[0]));
    for (int w = 1; w < 4; ++w)
        s = _mm256_add_epi8(s, byteCounts(_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + w * kBlock)), q[w])));
    return _mm256_sad_epu8(s, _mm256_setzero_si256());
}

__attribute__((target("avx2"), always_inline)) inline void keep(__m256i d, __m256i j, __m256i& best, __m256i& second, __m256i& idx) {
    const __m256i nearer = _mm256_cmpgt_epi64(best, d), nearerSecond = _mm256_cmpgt_epi64(second, d);
    second = _mm256_blendv_epi8(_mm256_blendv_epi8(second, d, nearerSecond), best, nearer);
    best = _mm256_blendv_epi8(best, d, nearer);
    idx = _mm256_blendv_epi8(idx, j, nearer);
}

__attribute__((target("avx2"))) Nearest nearestAvx2(Words q, Words train, int rows) {
    const __m256i qv[4] = {_mm256_set1_epi64x((long long)q[0]), _mm256_set1_epi64x((long long)q[1]), _mm256_set1_epi64x((long long)q[2]),
                           _mm256_set1_epi64x((long long)q[3])};
    __m256i best[2], second[2], idx[2], j[2];
    for (int h = 0; h < 2; ++h) {
        best[h] = second[h] = _mm256_set1_epi64x(INT_MAX);
        idx[h] = _mm256_setzero_si256();
        j[h] = _mm256_setr_epi64x(4 * h, 4 * h + 1, 4 * h + 2, 4 * h + 3);
    }
    const __m256i step = _mm256_set1_epi64x(kBlock);
    const int blocks = (rows + kBlock - 1) / kBlock;
    for (int b = 0; b < blocks; ++b, train += kBlockWords) {
        for (int h = 0; h < 2; ++h) {
            __m256i d = distances4(train + 4 * h, qv);
            if (b == blocks - 1) {
                const int base = b * kBlock + 4 * h;
                d = _mm256_or_si256(d, _mm256_setr_epi64x(base >= rows ? kPadDistance : 0, base + 1 >= rows ? kPadDistance : 0,
                                                          base + 2 >= rows ? kPadDistance : 0, base + 3 >= rows ? kPadDistance : 0));
            }
            keep(d, j[h], best[h], second[h], idx[h]);
            j[h] = _mm256_add_epi64(j[h], step);
        }
    }
    alignas(32) long long bl[kBlock], sl[kBlock], il[kBlock];
    for (int h = 0; h < 2; ++h) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(bl + 4 * h), best[h]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(sl + 4 * h), second[h]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(il + 4 * h), idx[h]);
    }
    return mergeLanes(bl, sl, il);
}

__attribute__((target("avx512f,avx512vpopcntdq"))) Nearest nearestAvx512(Words q, Words train, int rows) {
    const __m512i q0 = _mm512_set1_epi64((long long)q[0]), q1 = _mm512_set1_epi64((long long)q[1]), q2 = _mm512_set1_epi64((long long)q[2]),
                  q3 = _mm512_set1_epi64((long long)q[3]);
    __m512i best = _mm512_set1_epi64(INT_MAX), second = best, idx = _mm512_setzero_si512();
    __m512i j = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512i step = _mm512_set1_epi64(kBlock), pad = _mm512_set1_epi64(kPadDistance);
    const int blocks = (rows + kBlock - 1) / kBlock;
    for (int b = 0; b < blocks; ++b, train += kBlockWords) {
        __m512i d = _mm512_add_epi64(_mm512_add_epi64(_mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(train), q0)),
                                                      _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(train + kBlock), q1))),
                                     _mm512_add_epi64(_mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(train + 2 * kBlock), q2)),
                                                      _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(train + 3 * kBlock), q3))));
        if (b == blocks - 1) d = _mm512_mask_mov_epi64(d, __mmask8(0xff << (rows - b * kBlock)), pad);
        const __mmask8 nearer = _mm512_cmplt_epu64_mask(d, best), nearerSecond = _mm512_cmplt_epu64_mask(d, second);
        second = _mm512_mask_mov_epi64(_mm512_mask_mov_epi64(second, nearerSecond, d), nearer, best);
        best = _mm512_mask_mov_epi64(best, nearer, d);
        idx = _mm512_mask_mov_epi64(idx, nearer, j);
        j = _mm512_add_epi64(j, step);
    }
    alignas(64) long long bl[kBlock], sl[kBlock], il[kBlock];
    _mm512_store_si512(bl, best);
    _mm512_store_si512(sl, second);
    _mm512_store_si512(il, idx);
    return mergeLanes(bl, sl, il);
}
#else
const bool kHasAvx2 = false;
const bool kHasAvx512 = false;
Nearest nearestAvx2(Words q, Words train, int rows) { return nearestScalar(q, train, rows); }
Nearest nearestAvx512(Words q, Words train, int rows) { return nearestScalar(q, train, rows); }
#endif

}  // namespace

bool HammingMatcher::available(Kernel kernel) {
    switch (kernel) {
        case Kernel::Portable: return true;
        case Kernel::Popcnt: return kHasPopcnt;
        case Kernel::Avx2: return kHasAvx2;
        case Kernel::Avx512: return kHasAvx512;
    }
    return false;
}

HammingMatcher::Kernel HammingMatcher::fastest() {
    for (Kernel k : {Kernel::Avx512, Kernel::Avx2, Kernel::Popcnt})
        if (available(k)) return k;
    return Kernel::Portable;
}

HammingMatcher::HammingMatcher(const cv::Mat& train) {
    if (train.empty()) return;
    if (train.type() != CV_8UC1 || train.cols != 32) throw std::invalid_argument("HammingMatcher needs 32-byte descriptors");
    rows_ = train.rows;
    train_.assign(size_t((rows_ + kBlock - 1) / kBlock) * kBlockWords, 0);
    for (int r = 0; r < rows_; ++r) {
        std::uint64_t w[4];
        std::memcpy(w, train.ptr(r), 32);
        for (int k = 0; k < 4; ++k) train_[size_t(r / kBlock) * kBlockWords + size_t(k * kBlock + r % kBlock)] = w[k];
    }
}

std::vector<HammingMatcher::Match> HammingMatcher::match(const cv::Mat& query) const {
    static const Kernel kernel = fastest();
    return match(query, kernel);
}

std::vector<HammingMatcher::Match> HammingMatcher::match(const cv::Mat& query, Kernel kernel) const {
    std::vector<Match> out;
    if (query.empty() || rows_ < 2) return out;
    if (query.type() != CV_8UC1 || query.cols != 32) throw std::invalid_argument("HammingMatcher needs 32-byte descriptors");
    if (!available(kernel)) kernel = fastest();
    Nearest (*const nearest)(Words, Words, int) = kernel == Kernel::Avx512 ? nearestAvx512
                                                  : kernel == Kernel::Avx2 ? nearestAvx2
                                                  : kernel == Kernel::Popcnt ? nearestPopcnt
                                                                             : nearestPortable;
    out.resize(size_t(query.rows));
    for (int i = 0; i < query.rows; ++i) {
        std::uint64_t q[4];
        std::memcpy(q, query.ptr(i), 32);
        const Nearest n = nearest(q, train_.data(), rows_);
        out[size_t(i)] = {i, n.train, n.best, n.second};
    }
    return out;
}

}  // namespace pagepop::platform
