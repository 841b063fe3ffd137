#pragma once
#include <cstddef>
#include <deque>
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Event.hpp"
#include "engine/core/Log.hpp"
#include "platform/http/HttpRequest.hpp"

namespace pagepop::app {

// Sends error reports to the collection script on the app's server (through a client of their
// own, HttpService::sendReport, so they never take the slots of the user's requests): every error and
// exception line of the log (through a log hook, from its first frame on) and the failed
// requests that WWWHandler reports. Each report is one form post, sent once more to the
// alternate address when the main one fails; nothing waits for it. One per run, kept across
// scene loads.
//
// Addresses (scheme and port included; the script's path is added):
//   "errorCollector.mainHost" (env PAGEPOP_ERROR_COLLECTOR_MAIN_HOST), else "server.mainHost"
//   "errorCollector.alternateHost" (env PAGEPOP_ERROR_COLLECTOR_ALTERNATE_HOST), else "server.alternateHost"
class ErrorLogCollector final : public engine::Component {
public:
    static constexpr const char* kScriptPath = "/ErrorLogCollector/error_collector.php";
    static constexpr const char* kLogHookCaller = "Error Log Collector";
    // A post that has not finished after this many seconds (real time) is cancelled and
    // counts as failed, so a collector host that accepts and never answers holds up nothing.
    static constexpr float kPostSeconds = 30.0f;
    // Reports running at once; a report beyond that drops the oldest, with one log line.
    static constexpr std::size_t kMaxReports = 8;
    static constexpr const char* kDroppedLine = "Error report dropped: too many waiting";

    // The single collector: the one found in the loaded scenes, else one made on a new kept
    // object "ErrorLogCollector".
    [[nodiscard]] static ErrorLogCollector& instance();

    // Starts one report and returns at once.
    void collectError(const std::string& url, const std::string& objectCallerName, const std::string& errorType,
                      const std::string& errorText);
    // The log hook's listener: reports error and exception lines, ignores the other kinds.
    // Called on another thread, it hands the line to the main thread, where the report starts
    // at the beginning of the next frame.
    void logCallback(const std::string& message, const std::string& stackTrace, engine::LogKind type);
    // "ANDROID", "iPHONE" or "PC".
    [[nodiscard]] static std::string getDevice();

    // The collection script's URLs from the settings; empty when no address is set.
    [[nodiscard]] static std::string mainEndpoint();
    [[nodiscard]] static std::string alternateEndpoint();

protected:
    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

private:
    engine::Routine reportRoutine(std::string url, std::string objectCallerName, std::string errorType, std::string errorText);
    // Waits until `request` is done; one still running after kPostSeconds is cancelled.
    static engine::Routine awaitPost(platform::HttpRequest& request);

    engine::EventToken hook_;
    std::deque<engine::RoutineHandle> reports_;  // oldest first
};

}  // namespace pagepop::app
