/*
 * Computes both progress values from one set of counters: each clamps negative counts to 0,
 * estimates the expected bytes and divides through share().
 */
#include "platform/http/TransferProgress.hpp"

#include <algorithm>

namespace pagepop::platform {

namespace {

// In double: a server may announce a length near 2^63, and the sums must not wrap.
float share(double moved, double expected) {
    if (!(expected > 0)) return 0.0f;
    return std::clamp(static_cast<float>(moved / expected), 0.0f, 1.0f);
}

double expectedDownload(double down, std::int64_t total, std::int64_t unknownTail) {
    // With total 0, down 16384 and a tail of 16384, the response counts as 16384 of 32768, or 0.5.
    return total > 0 ? std::max(static_cast<double>(total), down) : down + static_cast<double>(unknownTail);
}

}  // namespace

float transferProgress(const TransferCounters& c, std::int64_t unknownTail) {
    const double up = static_cast<double>(std::max<std::int64_t>(c.uploaded, 0));
    const double down = static_cast<double>(std::max<std::int64_t>(c.downloaded, 0));
    // A total that is unknown or too small is raised to the bytes already sent.
    const double upTotal = std::max(static_cast<double>(c.uploadTotal), up);
    return share(up + down, upTotal + expectedDownload(down, c.downloadTotal, unknownTail));
}

float responseProgress(const TransferCounters& c, std::int64_t unknownTail) {
    const double down = static_cast<double>(std::max<std::int64_t>(c.downloaded, 0));
    return share(down, expectedDownload(down, c.downloadTotal, unknownTail));
}

}  // namespace pagepop::platform
