#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Handle.hpp"
#include "platform/http/HttpForm.hpp"
#include "platform/http/HttpRequest.hpp"

namespace pagepop::app {

// Runs the app's HTTP requests as routines on itself: shows the loading overlay while they
// run, re-issues a request whose progress has stood still for 20 seconds (five times in a
// row fail it), tries the alternate URL once after an error, and calls back on the main
// thread. Each request is tied to a caller object; losing the caller abandons the request
// (cancelled in the client, no callback). One per run, kept across scene loads.
class WWWHandler final : public engine::Component {
public:
    // (response text or failure text, success)
    using UploadCallback = std::function<void(const std::string& text, bool success)>;
    // (text, response bytes or none, success); the bytes are valid during the call only.
    using DownloadCallback =
        std::function<void(const std::string& text, std::optional<std::span<const std::uint8_t>> bytes, bool success)>;

    static constexpr float kStallSeconds = 20.0f;
    // Consecutive stalls that are still re-issued; one more fails the request.
    static constexpr int kStallsReissued = 4;
    static constexpr const char* kUnstableNetwork = "Unstable Network Connection";

    // The loading overlay: the direct child "Canvas", looked up on creation. None on a
    // handler made by Instance(); requests then run without an overlay.
    engine::ObjectHandle canvas;

    // The single handler: the one found in the loaded scenes, else one made on a new kept
    // object "Init".
    [[nodiscard]] static WWWHandler& Instance();

    // Starts an upload: a POST of `form` (copied), or a GET without one, to `url`, then once to
    // `altUrl` after an error. `callback` may be empty. Returns the routine's handle.
    engine::RoutineHandle UploadHandle(std::string url, std::string altUrl, const platform::HttpForm* form,
                               UploadCallback callback, engine::SceneObject& callerObject, bool showLoading);
    // The same for a download, whose callback receives the response bytes.
    engine::RoutineHandle DownloadHandle(std::string url, std::string altUrl, const platform::HttpForm* form,
                                 DownloadCallback callback, engine::SceneObject& callerObject, bool showLoading);

protected:
    void onCreate() override;

private:
    // The state of one running request; its routine owns it.
    struct Request {
        engine::ObjectHandle callerObject;
        std::optional<platform::HttpForm> form;
        std::string url;
        std::string altUrl;
        bool showLoading = false;
        std::string callerObjectName;
        std::unique_ptr<platform::HttpRequest> www;
        float currentProgress = 0.0f;
        float waitTime = 0.0f;
        std::int32_t totalConseqRTO = 0;
        // Body bytes the request in flight has sent, as last seen.
        std::int64_t bytesSent = 0;
    };
    enum class Watch { Ended, CallerLost, Stalled };

    static Request makeRequest(std::string url, std::string altUrl, const platform::HttpForm* form,
                               engine::SceneObject& callerObject, bool showLoading);
    engine::Routine uploadRoutine(Request r, UploadCallback callback);
    engine::Routine downloadRoutine(Request r, DownloadCallback callback);
    // One phase: watches r.www, re-issuing it to `url` after each stall, until it is done, the
    // caller is gone or inactive, or it has stalled once too often.
    engine::Routine watch(Request& r, const std::string& url, Watch& result);
    // Both phases: r.url, then r.altUrl unless the first stalled or succeeded.
    engine::Routine fetch(Request& r, Watch& result);
    // A new request to `url` in r.www, the one it replaces cancelled. `fresh` (start and switch
    // to the alternate URL): high priority and the stall state cleared.
    static void issue(Request& r, const std::string& url, bool fresh);
    static void cancel(Request& r);
    // Reports a failed request to the error log collector.
    static void report(const Request& r, const std::string& error, const std::string& text);
    void setOverlay(bool on);
};

}  // namespace pagepop::app
