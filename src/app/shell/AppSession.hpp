#pragma once
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/AppFeatures.hpp"
#include "app/shell/SessionScript.hpp"
#include "engine/core/Engine.hpp"
#include "engine/input/InputSystem.hpp"
#include "engine/host/AppHost.hpp"
#include "platform/camera/FrameSource.hpp"

namespace pagepop::app {

class SceneCatalogue;

// What a person (or a test) starts the app with.
struct AppSessionOptions {
    enum class Display { Automatic, Headless, Window };

    std::filesystem::path assets;        // empty: SceneCatalogue::defaultAssets()
    std::filesystem::path settingsFile;  // empty: SettingsFile::locate()
    // A frame source spec for both camera types ("video:FILE", "images:DIR", "webcam:N");
    // empty: the camera settings, else the default webcam, else the bundled sample.
    std::string source;
    Display display = Display::Automatic;
    std::filesystem::path script;                 // empty: none
    std::filesystem::path shots = "out/pagepop";  // where a script's shots go
    int width = 1280, height = 720;               // the window (the screen is the picture's size)
    // Headless without a script: stop after this many seconds (0: no limit).
    double seconds = 0;
    // Asked after every frame; true ends the session cleanly (Control+C in the terminal).
    std::function<bool()> stopRequested;
    // Tests: sources for camera types 0 and 1 instead of any setting or spec.
    std::array<std::unique_ptr<platform::FrameSource>, 2> sources;
};

// The app a person starts, from settings to the last frame:
//  1 settings: the file is found (SettingsFile::locate), made from the example on the first
//    run, read and checked; a feature whose credential is missing is switched off with a notice;
//  2 camera: the given source, else the configured camera, else the bundled sample video
//    (assets/sample/sample.mp4) with a notice that no camera was found;
//  3 the scenes from the data files, the start page first, in a window or headless;
//  4 frames until the window closes, Escape, the script's end or its `close`; a live camera
//    that stops sending pictures shows a notice and ends the session 3 s later (exit code 3).
// Headless runs advance 1/30 s per frame and detect pages inside the frame, so they repeat
// exactly; a window runs at up to 30 frames per second of wall-clock time.
class AppSession {
public:
    // A start-up failure a person can act on (bad settings, missing asset, no source).
    class StartError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr int kExitOk = 0;
    static constexpr int kExitScriptFailed = 1;
    static constexpr int kExitStartFailed = 2;
    static constexpr int kExitCameraLost = 3;
    // How long a live camera may stay silent before it counts as gone.
    static constexpr double kCameraSilenceSeconds = 2.0;
    static constexpr double kCameraLostExitSeconds = 3.0;
    // How long a feature's "is off" line stays on screen (the log keeps it).
    static constexpr double kFeatureNoticeSeconds = 10.0;

    // Throws StartError.
    explicit AppSession(AppSessionOptions options);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    // Frames until the session ends; the exit code.
    int run();
    // One frame (script events due, the frame, due shots, the camera watch). False once ended.
    bool step();
    // Ends the session after the current frame with `code`.
    void end(int code, const std::string& why);
    [[nodiscard]] bool ended() const { return ended_; }
    [[nodiscard]] int exitCode() const { return exitCode_; }

    [[nodiscard]] engine::Engine& engine() { return *engine_; }
    [[nodiscard]] engine::AppHost& host() { return *host_; }
    [[nodiscard]] engine::InputSystem& input() { return *input_; }
    // Seconds of the app's own time since the start (frames run x their step).
    [[nodiscard]] double time() const;
    // The frame last rendered, RGB, row 0 at the bottom.
    [[nodiscard]] engine::Texture screen();
    // Writes the frame last rendered to `shots`/NAME.png; false (and an error line) on failure.
    bool writeShot(const std::string& name);
    // Feeds one script event now, as the script player does (press, keys, window events).
    // False, with an error line, when it cannot (a press on an object not on screen).
    bool feed(const ScriptEvent& event);

    [[nodiscard]] const std::filesystem::path& settingsFile() const { return settingsFile_; }
    [[nodiscard]] bool settingsMadeNow() const { return settingsMade_; }
    [[nodiscard]] bool usingSample() const { return usingSample_; }
    [[nodiscard]] bool cameraLost() const { return cameraLost_; }
    // The features switched off for missing settings.
    [[nodiscard]] const std::vector<AppFeatures::Off>& featuresOff() const { return featuresOff_; }
    // Script events that failed.
    [[nodiscard]] int scriptFailures() const { return scriptFailures_; }
    // Escape ends the session unless a text field is being edited, a full-screen ad is up, or
    // this returns true (something else on screen took it).
    void setEscapeHandler(std::function<bool()> handler) { escapeHandler_ = std::move(handler); }

private:
    class Keys;
    // Sets an environment variable for the session's life, then puts the old value back.
    class ScopedEnv {
    public:
        ScopedEnv() = default;
        ~ScopedEnv();
        void set(const char* name, const std::string& value);

    private:
        const char* name_ = nullptr;
        std::optional<std::string> previous_;
    };

    void loadSettings();
    void checkPages(const SceneCatalogue& scenes);
    void chooseCamera();
    void checkFeatures();
    // The controls of features that are off, in each newly loaded scene.
    void afterSceneLoads();
    void playDue(double now);
    void shootDue(double now);
    void watchCamera();
    void escape();

    AppSessionOptions options_;
    ScopedEnv assetsEnv_;
    std::filesystem::path assets_;
    std::filesystem::path settingsFile_;
    bool settingsMade_ = false;
    bool usingSample_ = false;
    bool headless_ = false;

    std::unique_ptr<engine::Engine> engine_;
    std::unique_ptr<engine::InputSystem> input_;
    std::unique_ptr<Keys> keys_;
    std::unique_ptr<engine::AppHost> host_;
    std::function<bool()> escapeHandler_;

    std::optional<SessionScript> script_;
    std::size_t nextEvent_ = 0;  // events fed so far
    std::size_t nextShot_ = 0;   // shot events taken so far (indices into events)
    int scriptFailures_ = 0;

    std::uint64_t lastPictureCount_ = 0;
    std::uint64_t lastStartCount_ = 0;
    double lastPictureTime_ = 0;
    bool wasRunning_ = false;
    bool cameraLost_ = false;
    double endAt_ = -1;  // a delayed end (camera lost)
    int pendingExit_ = 0;

    std::vector<AppFeatures::Off> featuresOff_;
    std::string sceneSeen_;

    bool ended_ = false;
    int exitCode_ = kExitOk;
};

}  // namespace pagepop::app
