/*
 * Carries an HTTP request from start to callback as a coroutine. The two public starters pack
 * their arguments into a Request, which the upload or download routine then owns; fetch sends it,
 * watch polls it once a frame, and the outcome comes back through a Watch reference. The routine
 * then looks at the caller again before it calls back, because the caller can vanish while the
 * request runs. The overlay is shared by all requests without a count, so one that ends hides it
 * and another still loading shows it again on its next poll.
 */
#include "app/net/WWWHandler.hpp"

#include <utility>

#include "app/net/ErrorLogCollector.hpp"
#include "app/net/HttpService.hpp"
#include "app/net/RequestOutcome.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/SingleInstance.hpp"
#include "engine/core/Time.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

// A caller asked to be destroyed stays readable until the end of its frame, but it is gone
// for the request: calling it back would reach components on their way out.
const SceneObject* liveCaller(const ObjectHandle& caller) {
    const SceneObject* object = caller.get();
    return object && !object->destroying() ? object : nullptr;
}

}  // namespace

WWWHandler& WWWHandler::Instance() { return SingleInstance<WWWHandler>::get("Init"); }

void WWWHandler::onCreate() {
    canvas = object().findChild("Canvas");
    // When the claim is refused, the whole object goes, its canvas child included, not just this
    // component.
    if (!SingleInstance<WWWHandler>::claim(*this)) object().destroy();
}

WWWHandler::Request WWWHandler::makeRequest(std::string url, std::string altUrl, const platform::HttpForm* form,
                                            SceneObject& callerObject, bool showLoading) {
    Request r;
    r.callerObject = callerObject;
    // Copied because the routine outlives this call and sends the form again on a stall or on the
    // alternate URL. A null pointer leaves the optional empty, which makes the request a GET.
    if (form) r.form = *form;
    r.url = std::move(url);
    r.altUrl = std::move(altUrl);
    r.showLoading = showLoading;
    return r;
}

RoutineHandle WWWHandler::UploadHandle(std::string url, std::string altUrl, const platform::HttpForm* form,
                                       UploadCallback callback, SceneObject& callerObject, bool showLoading) {
    // The Request moves into the routine's own parameter, so the references that fetch and watch
    // take to it stay valid while the routine awaits them.
    return startRoutine(uploadRoutine(makeRequest(std::move(url), std::move(altUrl), form, callerObject, showLoading),
                                      std::move(callback)));
}

RoutineHandle WWWHandler::DownloadHandle(std::string url, std::string altUrl, const platform::HttpForm* form,
                                         DownloadCallback callback, SceneObject& callerObject, bool showLoading) {
    return startRoutine(downloadRoutine(
        makeRequest(std::move(url), std::move(altUrl), form, callerObject, showLoading), std::move(callback)));
}

void WWWHandler::issue(Request& r, const std::string& url, bool fresh) {
    cancel(r);  // a superseded request would otherwise go on moving bytes nobody reads
    r.www = HttpService::send(url, r.form ? &*r.form : nullptr);
    // The new request counts its body from 0. With the old count kept, say 5000, its first 5000
    // bytes would look like no movement and add to the wait.
    r.bytesSent = 0;
    // After a stall this block is skipped, so the stall count survives the re-issue; clearing it
    // there would keep the limit from being reached.
    if (fresh) {
        r.www->setPriority(platform::ThreadPriority::High);
        r.currentProgress = 0.0f;
        r.waitTime = 0.0f;
        r.totalConseqRTO = 0;
    }
}

void WWWHandler::cancel(Request& r) {
    // There is no request yet on the first issue. A cancelled one stays in r.www until it is
    // replaced or the routine ends.
    if (r.www) r.www->cancel();
}

void WWWHandler::setOverlay(bool on) {
    if (SceneObject* overlay = canvas.get()) overlay->setActive(on);
}

Routine WWWHandler::watch(Request& r, const std::string& url, Watch& result) {
    for (;;) {
        // Tested before the caller, so a finished request gives Ended even if the caller has gone;
        // the routines therefore check the caller themselves.
        if (r.www->isDone()) {
            result = Watch::Ended;
            co_return;
        }
        const SceneObject* caller = liveCaller(r.callerObject);
        if (!caller || !caller->activeInHierarchy()) {
            result = Watch::CallerLost;
            co_return;
        }
        if (r.showLoading) {
            if (SceneObject* overlay = canvas.get(); overlay && !overlay->activeSelf()) overlay->setActive(true);
        }

        // The reading is the response's progress: a re-issued post sends its form again from
        // byte 0, and if that counted, a server that takes the form and never answers would
        // reset the count of stalls with every re-issue and never fail. Body bytes going out
        // still hold off a stall, so a slow upload is not cut, but they reset nothing else.
        const float progress = r.www->responseProgress();
        const std::int64_t sent = r.www->bytesSent();
        if (progress != r.currentProgress) {
            r.currentProgress = progress;
            r.waitTime = 0.0f;
            r.totalConseqRTO = 0;
        } else if (sent > r.bytesSent) {
            r.bytesSent = sent;
            r.waitTime = 0.0f;
        } else {
            r.waitTime += Time::deltaTime();
            if (r.waitTime >= kStallSeconds) {
                Log::info("Request Time Out!");
                r.waitTime = 0.0f;
                ++r.totalConseqRTO;
                // With a limit of 4, stalls one to four re-issue the request and the fifth fails
                // it. If nothing moves at all, that is about 5 x 20 = 100 seconds.
                if (r.totalConseqRTO > kStallsReissued) {
                    result = Watch::Stalled;
                    co_return;
                }
                issue(r, url, false);
            }
        }
        co_await nextFrame();
    }
}

void WWWHandler::report(const Request& r, const std::string& error, const std::string& text) {
    const SceneObject* caller = r.callerObject.get();  // the callback may have destroyed it
    ErrorLogCollector::instance().collectError(r.url, caller ? caller->name() : r.callerObjectName, error, text);
}

Routine WWWHandler::fetch(Request& r, Watch& result) {
    issue(r, r.url, true);
    co_await watch(r, r.url, result);
    // A stall skips the alternate URL. Otherwise the second watch overwrites result and r.www
    // holds the second request, so the routines judge the last attempt only.
    if (result != Watch::Stalled && !countsAsSuccess(r.www->error())) {
        Log::info("Using alternate URL.");
        issue(r, r.altUrl, true);
        co_await watch(r, r.altUrl, result);
    }
}

Routine WWWHandler::uploadRoutine(Request r, UploadCallback callback) {
    // Kept for the log lines and the report, which may be written after the caller is destroyed.
    // The caller must still exist here, as the handle is not checked.
    r.callerObjectName = r.callerObject->name();
    Watch result = Watch::Ended;
    co_await fetch(r, result);

    // This branch does not test the caller; watch did so earlier in the pass that counted the last
    // stall. Unlike an error response, a stall is not passed to report.
    if (result == Watch::Stalled) {
        cancel(r);
        Log::error(kUnstableNetwork);
        if (callback) callback(kUnstableNetwork, false);
        setOverlay(false);
        co_return;
    }

    const std::string where = "Scene : " + engine().activeSceneName() + ", Object : " + r.callerObjectName;
    const SceneObject* caller = liveCaller(r.callerObject);
    if (!caller) {
        cancel(r);
        Log::info(where + ", WWW abort, Caller Object is not exists!");
    } else if (!caller->activeInHierarchy()) {
        cancel(r);
        Log::info(where + ", WWW abort, Caller Object is not active!");
    } else if (countsAsSuccess(r.www->error())) {
        if (callback) callback(r.www->text(), true);
    } else {
        // Both strings are taken before the callback runs. The callback gets the whole response
        // text, while the log gets it bounded and passed through withoutHosts.
        const std::string error = boundedText(r.www->error());
        const std::string text = r.www->text();
        Log::error(where + ", Error : " + withoutHosts(error, r.url, r.altUrl));
        Log::error(withoutHosts(boundedText(text), r.url, r.altUrl));
        if (callback) callback(text, false);
        report(r, error, boundedText(text));
    }
    setOverlay(false);
}

Routine WWWHandler::downloadRoutine(Request r, DownloadCallback callback) {
    Watch result = Watch::Ended;
    co_await fetch(r, result);

    if (result == Watch::Stalled) {
        cancel(r);
        Log::error(kUnstableNetwork);
        if (callback) callback(kUnstableNetwork, std::nullopt, false);
        setOverlay(false);
        co_return;
    }

    // A destroyed caller is abandoned like a deactivated one.
    const SceneObject* caller = liveCaller(r.callerObject);
    if (!caller || !caller->activeInHierarchy()) {
        cancel(r);
        Log::info("WWW abort, Caller Object is not active!");
    } else if (countsAsSuccess(r.www->error())) {
        // Success carries the bytes with an empty text, and failure carries a text with no bytes.
        // The request is still held by r during the call, which keeps the bytes readable.
        if (callback) callback(std::string(), r.www->bytes(), true);
    } else {
        const std::string error = boundedText(r.www->error());
        const std::string text = r.www->text();
        Log::error(withoutHosts(error, r.url, r.altUrl));
        Log::error(withoutHosts(boundedText(text), r.url, r.altUrl));
        if (callback) callback(text, std::nullopt, false);
        report(r, error, boundedText(text));
    }
    setOverlay(false);
}

}  // namespace pagepop::app
