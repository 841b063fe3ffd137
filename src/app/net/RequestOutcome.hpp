#pragma once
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

// The host part of `url` ("scheme://user@host:port/path" -> "host"); empty when there is none.
[[nodiscard]] std::string_view hostOf(std::string_view url);

}  // namespace pagepop::app
