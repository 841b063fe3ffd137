#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/net/HttpService.hpp"
#include "app/net/ServerAccess.hpp"
#include "app/net/WWWHandler.hpp"
#include "engine/core/AppInfo.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/Settings.hpp"
#include "platform/http/CurlHttpClient.hpp"
#include "platform/http/ScriptedHttpClient.hpp"
#include "support/LogCapture.hpp"
#include "support/LoopbackServer.hpp"

namespace pagepop::test {

// What a request's callback received.
struct Result {
    std::string text;
    std::optional<std::string> bytes;  // downloads: the bytes, when there were any
    bool success = false;
};

// An engine with a driven clock, the log captured, and a client of the test's choice behind
// HttpService. Settings and app facts are restored afterwards.
class NetTest : public ::testing::Test {
protected:
    NetTest() : savedSettings_(engine::Settings::global()) {
        engine::AppInfo::pin(facts(engine::Platform::Linux, "com.example.pagepop", "1.2.3", "Test Rig x86_64"));
    }
    ~NetTest() override {
        app::HttpService::setClient(nullptr);
        app::ServerAccess::reset();
        engine::Settings::setGlobal(savedSettings_);
        engine::AppInfo::unpin();
    }

    static engine::AppInfo::Facts facts(engine::Platform platform, std::string bundle, std::string version, std::string model) {
        engine::AppInfo::Facts f;
        f.platform = platform;
        f.bundleIdentifier = std::move(bundle);
        f.version = std::move(version);
        f.deviceModel = std::move(model);
        return f;
    }

    std::shared_ptr<platform::CurlHttpClient> useRealClient(const engine::Settings& settings = engine::Settings()) {
        auto c = std::make_shared<platform::CurlHttpClient>(settings);
        app::HttpService::setClient(c);
        return c;
    }
    std::shared_ptr<platform::ScriptedHttpClient> useScriptedClient() {
        auto c = std::make_shared<platform::ScriptedHttpClient>();
        app::HttpService::setClient(c);
        return c;
    }

    // Lets go of the client (and its open connections): fixtures with servers call it first
    // in their destructor, so that a server never waits for an idle connection to close.
    static void dropClient() { app::HttpService::setClient(nullptr); }

    // Points the error log collector at `main` and `alternate` (global settings).
    static void collectTo(const std::string& main, const std::string& alternate) {
        engine::Settings s = engine::Settings::global();
        s.set("errorCollector.mainHost", main);
        s.set("errorCollector.alternateHost", alternate);
        engine::Settings::setGlobal(std::move(s));
    }

    // Runs frames of `dt` seconds until `done()` holds; false when `limit` of real time passed
    // first (only a guard against a hang).
    template <class Done>
    bool runUntil(Done done, float dt = 0.0f, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            engine.runFrame(dt);
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void runFrames(int n, float dt) {
        for (int i = 0; i < n; ++i) engine.runFrame(dt);
    }

    // A handler placed in the scene on "Init", with an inactive "Canvas" overlay child.
    app::WWWHandler& placeHandler(const std::string& objectName = "Init") {
        engine::SceneObject& o = engine.createObject(objectName);
        o.createChild("Canvas").setActive(false);
        return o.addComponent<app::WWWHandler>();
    }
    [[nodiscard]] static bool overlayOn(const app::WWWHandler& h) {
        const engine::SceneObject* c = h.canvas.get();
        return c && c->activeSelf();
    }

    app::WWWHandler::UploadCallback recordUpload() {
        return [this](const std::string& text, bool ok) { results.push_back({text, std::nullopt, ok}); };
    }
    app::WWWHandler::DownloadCallback recordDownload() {
        return [this](const std::string& text, std::optional<std::span<const std::uint8_t>> bytes, bool ok) {
            std::optional<std::string> b;
            if (bytes) b = std::string(bytes->begin(), bytes->end());
            results.push_back({text, b, ok});
        };
    }

    [[nodiscard]] std::size_t linesContaining(engine::LogKind kind, std::string_view fragment) const {
        return log.count(kind, fragment);
    }

    std::vector<Result> results;
    LogCapture log;
    engine::Engine engine;  // goes first, with the routines that hold the callbacks

private:
    engine::Settings savedSettings_;
};

}  // namespace pagepop::test
