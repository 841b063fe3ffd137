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
    // The client error reports go through: a real client of its own (its own slots, so reports
    // never hold up the user's requests), or the one setReportClient() put there, or, when
    // only setClient() was called (tests), that client.
    [[nodiscard]] static platform::HttpClient& reportClient();
    static void setReportClient(std::shared_ptr<platform::HttpClient> client);
    [[nodiscard]] static std::unique_ptr<platform::HttpRequest> sendReport(const std::string& url,
                                                                           const platform::HttpForm* form);
    // Brings the clients' requests up to date; does nothing while no client has been made.
    static void poll();
};

}  // namespace pagepop::app
