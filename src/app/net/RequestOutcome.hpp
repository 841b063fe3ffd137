#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace pagepop::app {

// The server answers some uploads by closing the stream early, which the transport reports as
// this exception; the upload has gone through all the same.
inline constexpr std::string_view kEndOfStreamError = "java.io.EOFException";

// True when a finished request counts as answered: no error text, or the end-of-stream one.
[[nodiscard]] inline bool countsAsSuccess(std::string_view errorText) {
    return errorText.empty() || errorText.find(kEndOfStreamError) != std::string_view::npos;
}

// `text` with the host of each of `urls` replaced by "[host]", for log lines: transport
// messages name the host they failed to reach, and server addresses stay out of the log.
[[nodiscard]] std::string withoutHosts(std::string text, std::string_view url, std::string_view otherUrl = {});

// What of a response or error text goes into a log line or an error report: a refused body
// can be as large as http.maxResponseBytes, and each log line is a report of its own.
inline constexpr std::size_t kReportedTextBytes = 2048;

// `text` cut to `limit` bytes, with " ... (N bytes)" saying how long it was; as it is when short.
[[nodiscard]] std::string boundedText(std::string_view text, std::size_t limit = kReportedTextBytes);

// The host part of `url` ("scheme://user@host:port/path" -> "host"); empty when there is none.
[[nodiscard]] std::string_view hostOf(std::string_view url);

}  // namespace pagepop::app
