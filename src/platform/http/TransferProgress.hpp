#pragma once
#include <cstdint>

namespace pagepop::platform {

// Bytes moved so far by one transfer, as libcurl reports them (totals 0 while unknown).
struct TransferCounters {
    std::int64_t uploaded = 0;
    std::int64_t uploadTotal = 0;
    std::int64_t downloaded = 0;
    std::int64_t downloadTotal = 0;
};

// The progress of a running transfer, 0 to 1: bytes moved over bytes expected, upload and
// download together. A response of unknown size counts as `unknownTail` more bytes than have
// arrived, so the value keeps moving while bytes come in.
[[nodiscard]] float transferProgress(const TransferCounters& counters, std::int64_t unknownTail = 16 * 1024);

// The response alone, 0 to 1, with the same tail for an unknown size: 0 until the first byte
// of the answer arrives, however much of the request body has gone out.
[[nodiscard]] float responseProgress(const TransferCounters& counters, std::int64_t unknownTail = 16 * 1024);

}  // namespace pagepop::platform
