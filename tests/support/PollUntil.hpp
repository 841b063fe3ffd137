#pragma once
#include <chrono>
#include <thread>

#include "platform/http/HttpClient.hpp"

namespace pagepop::test {

// Polls `client` (as a frame loop would, about every millisecond) until `done()` holds;
// false if `limit` passed first. The limit only guards against a hang.
template <class Done>
bool pollUntil(platform::HttpClient& client, Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        client.poll();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace pagepop::test
