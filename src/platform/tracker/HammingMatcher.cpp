/*
 * Finds, for each query descriptor, the nearest train row and the two smallest Hamming distances
 * by comparing it with every row. The constructor keeps the train matrix by rows and, where a
 * vector kernel can run, also regroups it into blocks of 16 rows. match settles on one kernel and
 * calls it once per query row. The scalar kernels read the row-major matrix; the vector kernels
 * read the blocks, keep a best and a second per lane, and merge the lanes at the end. Kernels that
 * need special instructions are reached only after the processor has been asked for them.
 */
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

using Words = const std::uint32_t*;
constexpr int kBlock = 16;                // rows per block
constexpr int kWords = 8;                 // 32-bit words per descriptor
constexpr int kBlockWords = kBlock * kWords;
// Its single bit lies above every bit a real distance can use, so the AVX2 kernel can OR it into a
// lane to put that lane out of the running.
constexpr int kPadDistance = 1 << 20;     // beyond any real distance (256 at most)

// Starting at INT_MAX lets the first row win; its old best then moves into second, which stays
// INT_MAX until another row arrives.
struct Nearest {
    int train = -1, best = INT_MAX, second = INT_MAX;
};

// Row-major descriptors (the train matrix as given). Inlined into each caller so that it
// compiles with the caller's instruction set.
[[gnu::always_inline]] inline Nearest nearestScalar(const std::uint64_t* q, const cv::Mat& train) {
    Nearest n;
    for (int j = 0; j < train.rows; ++j) {
        std::uint64_t w[4];
        // Copying the bytes avoids any demand on the alignment of the matrix rows.
        std::memcpy(w, train.ptr(j), 32);
        const int d = __builtin_popcountll(q[0] ^ w[0]) + __builtin_popcountll(q[1] ^ w[1]) + __builtin_popcountll(q[2] ^ w[2]) +
                      __builtin_popcountll(q[3] ^ w[3]);
        // The strict comparison keeps the first row on a tie, and the tied distance lands in
        // second. Distances 40, 30, 30 give row 1 with best 30 and second 30.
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
Nearest mergeLanes(const int* best, const int* second, const int* idx) {
    int lane = 0;
    for (int l = 1; l < kBlock; ++l)
        if (best[l] < best[lane] || (best[l] == best[lane] && idx[l] < idx[lane])) lane = l;
    // The winning lane's own best is left out, or the nearest row would count as its own
    // runner-up. If row 18 in lane 2 and row 5 in lane 5 both have distance 30, lane 5 wins and
    // lane 2 supplies the second, 30.
    int s = INT_MAX;
    for (int l = 0; l < kBlock; ++l) {
        s = std::min(s, second[l]);
        if (l != lane) s = std::min(s, best[l]);
    }
    return {idx[lane], best[lane], s};
}

Nearest nearestPortable(const std::uint64_t* q, const cv::Mat& train) { return nearestScalar(q, train); }

#if defined(__x86_64__) || defined(__i386__)
// The attribute lets the inlined bit counts use the popcnt instruction, so this may run only where
// available reports it.
__attribute__((target("popcnt"))) Nearest nearestPopcnt(const std::uint64_t* q, const cv::Mat& train) { return nearestScalar(q, train); }
#else
Nearest nearestPopcnt(const std::uint64_t* q, const cv::Mat& train) { return nearestScalar(q, train); }
#endif

#if defined(__x86_64__)

// Bits set per byte, by nibble lookup.
__attribute__((target("avx2"), always_inline)) inline __m256i byteCounts(__m256i x) {
    // The shuffle looks up within each 128-bit half separately, hence the same 16 entries twice.
    const __m256i lut = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0f);
    // The 16-bit shift drags bits in from the neighbouring byte, and the mask removes them. For
    // 0xb6 the low nibble gives 2 and the high one 3, together 5.
    return _mm256_add_epi8(_mm256_shuffle_epi8(lut, _mm256_and_si256(x, low)), _mm256_shuffle_epi8(lut, _mm256_and_si256(_mm256_srli_epi16(x, 4), low)));
}

// Distances of 8 rows (one 32-bit lane each): the byte counts of their 8 words add up to at
// most 64 per byte, then the 4 bytes of each lane are summed.
__attribute__((target("avx2"), always_inline)) inline __m256i distances8(Words p, const __m256i* q) {
    __m256i s = byteCounts(_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), q[0]));
    // Word w of the same 8 rows lies w * kBlock words further on, because a block holds one word
    // of all its 16 rows before the next word begins.
    for (int w = 1; w < kWords; ++w)
        s = _mm256_add_epi8(s, byteCounts(_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + w * kBlock)), q[w])));
    // Multiplying by ones adds neighbours, first bytes into 16 bits, then those into 32: the bytes
    // 10, 20, 30, 4 become 30 and 34, then 64.
    return _mm256_madd_epi16(_mm256_maddubs_epi16(s, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
}

// Keeps running results for 16 lanes in two halves of 8; lane l sees rows l, l + 16, l + 32 and so
// on. Needs rows above zero and train filled up to whole blocks, because it loads whole vectors
// even in the last block.
__attribute__((target("avx2"))) Nearest nearestAvx2(Words q, Words train, int rows) {
    __m256i qv[kWords];
    for (int w = 0; w < kWords; ++w) qv[w] = _mm256_set1_epi32(int(q[w]));
    __m256i best[2], second[2], idx[2], j[2];
    for (int h = 0; h < 2; ++h) {
        best[h] = second[h] = _mm256_set1_epi32(INT_MAX);
        idx[h] = _mm256_setzero_si256();
        j[h] = _mm256_setr_epi32(8 * h, 8 * h + 1, 8 * h + 2, 8 * h + 3, 8 * h + 4, 8 * h + 5, 8 * h + 6, 8 * h + 7);
    }
    const __m256i step = _mm256_set1_epi32(kBlock);
    // Rounds up, so 35 rows take 3 blocks.
    const int blocks = (rows + kBlock - 1) / kBlock;
    for (int b = 0; b < blocks; ++b, train += kBlockWords) {
        for (int h = 0; h < 2; ++h) {
            __m256i d = distances8(train + 8 * h, qv);
            if (b == blocks - 1) {
                alignas(32) int pad[8];
                // Padding rows are all zero bits and could otherwise beat a real row when the
                // query has few bits set. With 35 rows the last block starts at row 32, so lanes 0
                // to 2 are real and the rest get kPadDistance.
                for (int l = 0; l < 8; ++l) pad[l] = b * kBlock + 8 * h + l >= rows ? kPadDistance : 0;
                d = _mm256_or_si256(d, _mm256_load_si256(reinterpret_cast<const __m256i*>(pad)));
            }
            // The second is the lesser of the old second and whichever of best and d is larger.
            const __m256i nearer = _mm256_cmpgt_epi32(best[h], d);
            // This must come before best is updated, as it needs the old value. From best 30 and
            // second 50, d = 40 gives second 40, while d = 20 gives second 30 and then best 20.
            second[h] = _mm256_min_epu32(second[h], _mm256_max_epu32(best[h], d));
            best[h] = _mm256_min_epu32(best[h], d);
            // The mask was taken against the old best and is clear on a tie, so the earlier row
            // number stays.
            idx[h] = _mm256_blendv_epi8(idx[h], j[h], nearer);
            j[h] = _mm256_add_epi32(j[h], step);
        }
    }
    alignas(32) int bl[kBlock], sl[kBlock], il[kBlock];
    for (int h = 0; h < 2; ++h) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(bl + 8 * h), best[h]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(sl + 8 * h), second[h]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(il + 8 * h), idx[h]);
    }
    return mergeLanes(bl, sl, il);
}

__attribute__((target("avx512f,avx512vpopcntdq"), always_inline)) inline __m512i wordCounts(Words p, const __m512i* q, int w) {
    return _mm512_popcnt_epi32(_mm512_xor_si512(_mm512_loadu_si512(p + w * kBlock), q[w]));
}

// The least of 16 unsigned lanes. Masked forms throughout: GCC 12 warns on the undefined
// source of the plain ones.
__attribute__((target("avx512f"), always_inline)) inline int minLane(__m512i x) {
    // Each of the four steps compares the vector with itself after a swap: 256-bit halves, 128-bit
    // quarters, 64-bit pairs, then single lanes. After the last one every lane holds the minimum,
    // so reading lane 0 is enough.
    const __mmask16 all = 0xffff;
    x = _mm512_mask_min_epu32(x, all, x, _mm512_mask_shuffle_i32x4(x, all, x, x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm512_mask_min_epu32(x, all, x, _mm512_mask_shuffle_i32x4(x, all, x, x, _MM_SHUFFLE(2, 3, 0, 1)));
    x = _mm512_mask_min_epu32(x, all, x, _mm512_mask_shuffle_epi32(x, all, x, _MM_PERM_BADC));
    x = _mm512_mask_min_epu32(x, all, x, _mm512_mask_shuffle_epi32(x, all, x, _MM_PERM_CDAB));
    return _mm512_cvtsi512_si32(x);
}

// The same running best, second and row number as nearestAvx2, with all 16 rows of a block in one
// vector. It has the same needs: rows above zero and whole blocks in train.
__attribute__((target("avx512f,avx512vpopcntdq"))) Nearest nearestAvx512(Words q, Words train, int rows) {
    __m512i qv[kWords];
    for (int w = 0; w < kWords; ++w) qv[w] = _mm512_set1_epi32(int(q[w]));
    __m512i best = _mm512_set1_epi32(INT_MAX), second = best, idx = _mm512_setzero_si512();
    __m512i j = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i step = _mm512_set1_epi32(kBlock), pad = _mm512_set1_epi32(kPadDistance);
    const __mmask16 all = 0xffff;  // the masked forms: GCC 12 warns on the undefined source of the plain ones
    const int blocks = (rows + kBlock - 1) / kBlock;
    for (int b = 0; b < blocks; ++b, train += kBlockWords) {
        __m512i d = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_add_epi32(wordCounts(train, qv, 0), wordCounts(train, qv, 1)), _mm512_add_epi32(wordCounts(train, qv, 2), wordCounts(train, qv, 3))),
            _mm512_add_epi32(_mm512_add_epi32(wordCounts(train, qv, 4), wordCounts(train, qv, 5)), _mm512_add_epi32(wordCounts(train, qv, 6), wordCounts(train, qv, 7))));
        // The shift marks the lanes past the last row: 35 rows leave 3 in the last block, so the
        // mask is 0xfff8. When the last block is full, the shift by 16 leaves nothing in the
        // 16-bit mask and no lane is padded.
        if (b == blocks - 1) d = _mm512_mask_mov_epi32(d, __mmask16(0xffff << (rows - b * kBlock)), pad);
        // Compared before best changes and strictly, so a tie keeps the earlier row.
        const __mmask16 nearer = _mm512_cmplt_epu32_mask(d, best);
        second = _mm512_mask_min_epu32(second, all, second, _mm512_mask_max_epu32(d, all, best, d));
        best = _mm512_mask_min_epu32(best, all, best, d);
        idx = _mm512_mask_mov_epi32(idx, nearer, j);
        j = _mm512_add_epi32(j, step);
    }
    // The lanes merged as mergeLanes does, without its branches.
    const int nearest = minLane(best);
    const __m512i none = _mm512_set1_epi32(INT_MAX);
    // Lanes above the least distance are set to INT_MAX first, so the minimum is the lowest row
    // number among the tied lanes.
    const int i = minLane(_mm512_mask_mov_epi32(none, _mm512_cmpeq_epi32_mask(best, _mm512_set1_epi32(nearest)), idx));
    // Row numbers differ between lanes, so exactly one lane is marked; its best is then masked out
    // of the search for the second.
    const __mmask16 chosen = _mm512_cmpeq_epi32_mask(idx, _mm512_set1_epi32(i)) & _mm512_cmpeq_epi32_mask(best, _mm512_set1_epi32(nearest));
    const int s = std::min(minLane(second), minLane(_mm512_mask_mov_epi32(best, chosen, none)));
    return {i, nearest, s};
}
#else
Nearest nearestAvx2(Words, Words, int) { return {}; }
Nearest nearestAvx512(Words, Words, int) { return {}; }
#endif

// What the processor has, asked on first use (not during static initialisation, whose order
// across files is unknown).
struct Cpu {
    bool popcnt = false, avx2 = false, avx512 = false;
};
// The local static is initialised once, even when several threads arrive together.
const Cpu& cpu() {
    static const Cpu c = [] {
        Cpu r;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        r.popcnt = __builtin_cpu_supports("popcnt");
#endif
#if defined(__x86_64__)
        r.avx2 = __builtin_cpu_supports("avx2");
        // nearestAvx512 is compiled for both features, so one alone is not enough.
        r.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
#endif
        return r;
    }();
    return c;
}

}  // namespace

bool HammingMatcher::available(Kernel kernel) {
    switch (kernel) {
        case Kernel::Portable: return true;
        case Kernel::Popcnt: return cpu().popcnt;
        case Kernel::Avx2: return cpu().avx2;
        case Kernel::Avx512: return cpu().avx512;
    }
    return false;
}

HammingMatcher::Kernel HammingMatcher::fastest() {
    // Widest first, so the first hit is the answer; Portable needs no check.
    for (Kernel k : {Kernel::Avx512, Kernel::Avx2, Kernel::Popcnt})
        if (available(k)) return k;
    return Kernel::Portable;
}

HammingMatcher::HammingMatcher(const cv::Mat& train) {
    // rows_ stays 0, which makes match return an empty list.
    if (train.empty()) return;
    if (train.type() != CV_8UC1 || train.cols != 32) throw std::invalid_argument("HammingMatcher needs 32-byte descriptors");
    rows_ = train.rows;
    rowMajor_ = train;
    // Without a vector kernel nothing reads blocked_, so the second copy is not made.
    if (!available(Kernel::Avx2) && !available(Kernel::Avx512)) return;
    // The size is rounded up to whole blocks, and the zeros fill the lanes after the last row.
    blocked_.assign(size_t((rows_ + kBlock - 1) / kBlock) * kBlockWords, 0);
    for (int r = 0; r < rows_; ++r) {
        std::uint32_t w[kWords];
        std::memcpy(w, train.ptr(r), 32);
        // Row 18, word 3 goes to block 1, lane 2: 128 + 3 * 16 + 2 = 178.
        for (int k = 0; k < kWords; ++k) blocked_[size_t(r / kBlock) * kBlockWords + size_t(k * kBlock + r % kBlock)] = w[k];
    }
}

std::vector<HammingMatcher::Match> HammingMatcher::match(const cv::Mat& query) const {
    static const Kernel kernel = fastest();
    return match(query, kernel);
}

std::vector<HammingMatcher::Match> HammingMatcher::match(const cv::Mat& query, Kernel kernel) const {
    std::vector<Match> out;
    // With fewer than two train rows there is no second distance. The list is then empty, not one
    // entry per query row, so callers cannot index it blindly.
    if (query.empty() || rows_ < 2) return out;
    if (query.type() != CV_8UC1 || query.cols != 32) throw std::invalid_argument("HammingMatcher needs 32-byte descriptors");
    // Calling a kernel the processor lacks would stop the program on an illegal instruction.
    if (!available(kernel)) kernel = fastest();
    out.resize(size_t(query.rows));
    for (int i = 0; i < query.rows; ++i) {
        std::uint64_t q[4];
        std::uint32_t q32[kWords];
        // Both copies hold the same 32 bytes. Train words are loaded the same way, and the number
        // of differing bits does not depend on how bytes are grouped into words, so the kernels
        // agree.
        std::memcpy(q, query.ptr(i), 32);
        std::memcpy(q32, query.ptr(i), 32);
        const Nearest n = kernel == Kernel::Avx512 ? nearestAvx512(q32, blocked_.data(), rows_)
                          : kernel == Kernel::Avx2 ? nearestAvx2(q32, blocked_.data(), rows_)
                          : kernel == Kernel::Popcnt ? nearestPopcnt(q, rowMajor_)
                                                     : nearestPortable(q, rowMajor_);
        out[size_t(i)] = {i, n.train, n.best, n.second};
    }
    return out;
}

}  // namespace pagepop::platform
