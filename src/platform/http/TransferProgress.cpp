#include "platform/http/TransferProgress.hpp"

#include <algorithm>

namespace pagepop::platform {

float transferProgress(const TransferCounters& c, std::int64_t unknownTail) {
    const std::int64_t up = std::max<std::int64_t>(c.uploaded, 0);
    const std::int64_t down = std::max<std::int64_t>(c.downloaded, 0);
    const std::int64_t upTotal = std::max(c.uploadTotal, up);
    const std::int64_t downTotal = c.downloadTotal > 0 ? std::max(c.downloadTotal, down) : down + unknownTail;
    const std::int64_t expected = upTotal + downTotal;
    if (expected <= 0) return 0.0f;
    return std::clamp(static_cast<float>(static_cast<double>(up + down) / static_cast<double>(expected)), 0.0f,
                      1.0f);
}

}  // namespace pagepop::platform
