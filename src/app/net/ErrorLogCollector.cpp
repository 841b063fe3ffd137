/*
 * Turns error lines of the log and direct collectError() calls into form posts. The hook set in
 * onStart() brings a line to logCallback() on the main thread, which passes it to collectError();
 * that bounds the texts and starts a reportRoutine(), and the routine tries the main address, then
 * the alternate one, waiting in awaitPost(). reports_ tracks the running routines so that their
 * number stays limited. Progress is written with Log::info and not as errors, so a failed report
 * does not set off another.
 */
#include "app/net/ErrorLogCollector.hpp"

#include <memory>
#include <thread>

#include "app/net/HttpService.hpp"
#include "app/net/RequestOutcome.hpp"
#include "engine/core/AppInfo.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/Settings.hpp"
#include "engine/core/SingleInstance.hpp"
#include "engine/core/Time.hpp"
#include "platform/http/HttpForm.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

// The server's host steps in only when string() finds no own host; an own host returned as empty
// text is kept and gives an empty endpoint. Trailing slashes go because the script path starts
// with one: "host//" becomes "host/ErrorLogCollector/error_collector.php".
std::string endpoint(const char* ownKey, const char* ownEnv, const char* serverKey, const char* serverEnv) {
    const Settings& s = Settings::global();
    std::string host = s.string(ownKey, ownEnv).value_or(s.stringOr(serverKey, std::string(), serverEnv));
    if (host.empty()) return host;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + ErrorLogCollector::kScriptPath;
}

}  // namespace

ErrorLogCollector& ErrorLogCollector::instance() {
    ErrorLogCollector& c = SingleInstance<ErrorLogCollector>::get("ErrorLogCollector");
    // Repeated on each access, because the collector found may be one that was placed in a scene
    // and not made here.
    c.object().keepAcrossLoads();
    return c;
}

std::string ErrorLogCollector::mainEndpoint() {
    return endpoint("errorCollector.mainHost", "PAGEPOP_ERROR_COLLECTOR_MAIN_HOST", "server.mainHost",
                    "PAGEPOP_MAIN_HOST");
}

std::string ErrorLogCollector::alternateEndpoint() {
    return endpoint("errorCollector.alternateHost", "PAGEPOP_ERROR_COLLECTOR_ALTERNATE_HOST", "server.alternateHost",
                    "PAGEPOP_ALTERNATE_HOST");
}

std::string ErrorLogCollector::getDevice() {
    switch (AppInfo::platform()) {
        case Platform::Android: return "ANDROID";
        case Platform::IOS: return "iPHONE";
        default: return "PC";
    }
}

void ErrorLogCollector::onCreate() {
    // A second collector fails the claim and takes its object with it; two of them would each hook
    // the log and report every line twice.
    if (!SingleInstance<ErrorLogCollector>::claim(*this)) object().destroy();
}

void ErrorLogCollector::onStart() {
    if (hook_) return;
    // Lines can come from any thread; the listener and the reports belong to the main
    // thread, so lines from elsewhere are queued for it. The hook holds no pointer to this
    // component, only its handle, which reads as gone once the collector is.
    const std::thread::id mainThread = std::this_thread::get_id();
    // Fetched here and shared with the hook, so a line from another thread can be queued without
    // calling engine() there.
    const std::shared_ptr<WorkQueue> queue = engine().workQueue();
    const Handle<ErrorLogCollector> self(*this);
    hook_ = Log::addHook([mainThread, queue, self](const std::string& message, const std::string& stackTrace,
                                                   LogKind kind) {
        // Filtered before posting, so ordinary lines from other threads do not copy their text
        // into the queue.
        if (kind != LogKind::Error && kind != LogKind::Exception) return;
        if (std::this_thread::get_id() == mainThread) {
            if (ErrorLogCollector* c = self.get()) c->logCallback(message, stackTrace, kind);
            return;
        }
        // The handle is resolved inside the queued work, so the collector is looked up on the main
        // thread at the moment the line is handled.
        queue->post([self, message, stackTrace, kind] {
            if (ErrorLogCollector* c = self.get()) c->logCallback(message, stackTrace, kind);
        });
    });
}

void ErrorLogCollector::onDestroy() {
    // The hook would otherwise outlive the collector.
    if (hook_) Log::removeHook(hook_);
    hook_ = {};
}

void ErrorLogCollector::logCallback(const std::string& message, const std::string& stackTrace, LogKind type) {
    if (type != LogKind::Error && type != LogKind::Exception) return;
    // For direct calls from another thread. The posted call comes through here again, this time on
    // the main thread, and goes on to collectError().
    if (!engine().isMainThread()) {
        const Handle<ErrorLogCollector> self(*this);
        engine().post([self, message, stackTrace, type] {
            if (ErrorLogCollector* c = self.get()) c->logCallback(message, stackTrace, type);
        });
        return;
    }
    // A log line has no request address, so the bundle identifier fills the url argument; the
    // message goes as the error type and the stack trace as the error text.
    collectError(AppInfo::bundleIdentifier(), kLogHookCaller, message, stackTrace);
}

void ErrorLogCollector::collectError(const std::string& url, const std::string& objectCallerName,
                                     const std::string& errorType, const std::string& errorText) {
    // Finished reports leave first, so only running ones count towards the limit: with eight
    // running, a ninth stops the front one and takes its place at the back.
    std::erase_if(reports_, [this](const RoutineHandle& h) { return !isRunning(h); });
    if (reports_.size() >= kMaxReports) {
        // Stopping the routine destroys its request, which cancels the post.
        stopRoutine(reports_.front());
        reports_.pop_front();
        Log::info(kDroppedLine);
    }
    // A refused body or a long log line would otherwise be sent whole.
    constexpr std::size_t kField = 2 * kReportedTextBytes;  // room for a line that holds a bounded text
    // boundedText() adds its length note on top of its limit, so a text already cut to 2048 bytes
    // is slightly longer than that; a limit of 4096 keeps it from being cut again.
    const RoutineHandle h = startRoutine(reportRoutine(boundedText(url, kField), boundedText(objectCallerName, kField),
                                                       boundedText(errorType, kField), boundedText(errorText, kField)));
    if (isRunning(h)) reports_.push_back(h);
}

// The texts are taken by value because the routine runs on after collectError() has returned;
// references to the caller's strings would dangle after the first wait.
Routine ErrorLogCollector::reportRoutine(std::string url, std::string objectCallerName, std::string errorType,
                                         std::string errorText) {
    Log::info("Collecting Error Log...");
    platform::HttpForm form;
    form.addField("bundle_id", AppInfo::bundleIdentifier() + "_" + AppInfo::version() + "_" + getDevice());
    form.addField("device_type", AppInfo::deviceModel());
    form.addField("url", std::move(url));
    form.addField("object_caller", std::move(objectCallerName));
    form.addField("error_type", std::move(errorType));
    form.addField("error_text", std::move(errorText));

    // form and request live in the routine until it ends, so the same form serves both tries, and
    // stopping the routine destroys whichever request is current.
    std::unique_ptr<platform::HttpRequest> request = HttpService::sendReport(mainEndpoint(), &form);
    co_await awaitPost(*request);
    // An end-of-stream error counts as delivered, so such a report is not sent a second time.
    if (!countsAsSuccess(request->error())) {
        Log::info("Collecting Error Log Using Alternate URL...");
        request = HttpService::sendReport(alternateEndpoint(), &form);
        co_await awaitPost(*request);
    }
    Log::info(countsAsSuccess(request->error()) ? "Error Collected!" : "Failed Collecting Error!");
}

Routine ErrorLogCollector::awaitPost(platform::HttpRequest& request) {
    // Unscaled time keeps the limit running whatever the game's time scale is. The cancel branch
    // does not wait for a frame, so the loop relies on cancel() making isDone() true at once.
    for (float waited = 0; !request.isDone(); waited += Time::unscaledDeltaTime()) {
        if (waited >= kPostSeconds) request.cancel();
        else co_await nextFrame();
    }
}

}  // namespace pagepop::app
