#pragma once

namespace pagepop::platform {

// A request's scheduling hint. The real client admits waiting transfers highest first when
// its limit of concurrent transfers is reached; see docs/http.md.
enum class ThreadPriority { Low, BelowNormal, Normal, High };

}  // namespace pagepop::platform
