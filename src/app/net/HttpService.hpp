#pragma once
#include <memory>
#include <string>

#include "platform/http/HttpClient.hpp"

namespace pagepop::app {

// The HTTP client that the app's server components send through. By default the real client,
// made on first use from the global settings ("http.*" keys); tests put a scripted client or
// one of their own in its place. Main thread only.
class HttpService {
public:
    // The client in use; the real one is made here when none is set.
    [[nodiscard]] static platform::HttpClient& client();
    // Replaces the client; null goes back to a real one, made on next use. Requests made
    // before keep their own client.
    static void setClient(std::shared_ptr<platform::HttpClient> client);
    // Sends through client() (see HttpClient::send) and makes sure that an HttpPump in the
    // current engine polls it every frame.
    [[nodiscard]] static std::unique_ptr<platform::HttpRequest> send(const std::string& url,
                                                                     const platform::HttpForm* form);
    // Brings the client's requests up to date; does nothing while no client has been made.
    static void poll();
};

}  // namespace pagepop::app
