/*
 * Runs one session of the app, from the startup checks to the exit code. The constructor loads the
 * settings, settles the camera, then builds the engine, host, account services and input in that
 * order and loads the first scene. Each step() plays due script events, runs one host frame, then
 * sees to new scenes, screenshots, the camera and the reasons to end. Settings, camera device and
 * service instances are process-wide, so the destructor resets the services and the device for a
 * later session. Whatever ends a session through end() first decides the exit code.
 */
#include "app/shell/AppSession.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/account/AccountServices.hpp"
#include "app/shell/AppFeatures.hpp"
#include "app/shell/AppNotices.hpp"
#include "app/shell/SceneCatalogue.hpp"
#include "app/shell/SettingsFile.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Settings.hpp"
#include "engine/input/KeyFocus.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiScale.hpp"
#include "app/net/HttpService.hpp"
#include "platform/ads/AdNetwork.hpp"
#include "platform/ads/HouseAdNetwork.hpp"
#include "platform/camera/CameraDevice.hpp"
#include "platform/camera/CameraSettings.hpp"
#include "platform/camera/FrameSourceSpec.hpp"
#include "platform/camera/PageCatalogue.hpp"
#include "platform/picker/CameraPicker.hpp"
#include "platform/picker/GalleryPicker.hpp"
#include "platform/signin/AccountSignIn.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

namespace fs = std::filesystem;
using platform::CameraDevice;

constexpr float kHeadlessStep = 1.0f / 30.0f;
constexpr double kWindowFps = 30.0;

// The bundled sample the app plays when no camera can be opened.
fs::path samplePath(const fs::path& assets) { return assets / "sample" / "sample.mp4"; }

// Video and image paths of a spec made absolute, so they mean the same from any folder.
std::string absoluteSpec(const platform::FrameSourceSpec& spec, const std::string& text) {
    using Kind = platform::FrameSourceSpec::Kind;
    // video:clips/a.mp4 started from /home/me becomes video:/home/me/clips/a.mp4. Other kinds hold
    // no path to resolve here and pass through as written.
    if (spec.kind == Kind::Video) return "video:" + fs::absolute(spec.path).string();
    if (spec.kind == Kind::Images) return "images:" + fs::absolute(spec.path).string();
    return text;
}

// The active object named `name` (with a UI rectangle when `onScreen`), searched depth first.
SceneObject* findActive(SceneObject& o, const std::string& name, bool onScreen = false) {
    // An inactive object hides its whole subtree from the search, so a match is active along its
    // whole chain of parents.
    if (!o.activeInHierarchy()) return nullptr;
    // A namesake without a rectangle is passed over, but its children are still searched.
    if (o.name() == name && (!onScreen || o.getComponent<RectTransform>())) return &o;
    for (SceneObject* child : o.children())
        if (SceneObject* found = findActive(*child, name, onScreen)) return found;
    return nullptr;
}

}  // namespace

// The window's (and the script's) events on their way to the input system; Escape is the app's.
class AppSession::Keys : public InputSink {
public:
    Keys(AppSession& session, InputSystem& input) : session_(session), input_(input) {}
    void mouseButton(int button, bool pressed, Vec2 position) override { input_.mouseButton(button, pressed, position); }
    void cursorMoved(Vec2 position) override { input_.cursorMoved(position); }
    void scrolled(Vec2 offset, Vec2 position) override { input_.scrolled(offset, position); }
    void pinched(float spread) override { input_.pinched(spread); }
    void touchBegan(std::uint64_t id, Vec2 position) override { input_.touchBegan(id, position); }
    void touchMoved(std::uint64_t id, Vec2 position) override { input_.touchMoved(id, position); }
    void touchEnded(std::uint64_t id, Vec2 position) override { input_.touchEnded(id, position); }
    void key(Key key, bool pressed, bool repeat, std::uint32_t modifiers) override {
        // Escape also reaches the scene (an interstitial closes on it); the app ends on it
        // only when nothing on screen takes it.
        if (key == Key::Escape && pressed && !repeat) session_.escape();
        // Forwarded only after escape() has looked at the focus and the ad. The other way round,
        // the key could already have ended the edit or closed the ad, and the same press would end
        // the app too.
        input_.key(key, pressed, repeat, modifiers);
    }
    void character(char32_t codePoint) override { input_.character(codePoint); }
    void paste(std::string_view utf8) override { input_.paste(utf8); }

private:
    AppSession& session_;
    InputSystem& input_;
};

// Only the first call records the name and the old value, so later calls change the variable
// without losing what must be restored. One object therefore serves one variable, and the name is
// kept as a pointer, so it should be a string literal.
void AppSession::ScopedEnv::set(const char* name, const std::string& value) {
    if (!name_) {
        name_ = name;
        // The old value is copied because the text getenv returns may change or vanish with the
        // setenv below.
        if (const char* old = std::getenv(name)) previous_ = old;
    }
    ::setenv(name, value.c_str(), 1);
}

AppSession::ScopedEnv::~ScopedEnv() {
    if (!name_) return;
    // A variable that did not exist before is removed, not left behind as an empty one.
    if (previous_)
        ::setenv(name_, previous_->c_str(), 1);
    else
        ::unsetenv(name_);
}

// Order matters here: the settings must be global before the camera choice and the feature check
// read them, and the scenes must be registered before the first one loads.
AppSession::AppSession(AppSessionOptions options) : options_(std::move(options)) {
    assets_ = options_.assets.empty() ? SceneCatalogue::defaultAssets() : options_.assets;
    // Automatic falls back to headless where no display is available; an explicit choice is taken
    // as it is.
    headless_ = options_.display == AppSessionOptions::Display::Headless ||
                (options_.display == AppSessionOptions::Display::Automatic && !displayAvailable());
    // Checked up front so that a wrong assets folder gives one clear message at the start. The
    // error_code form turns an unreadable path into "missing" too, without a filesystem exception.
    for (const fs::path& needed : {assets_ / "scenes" / "index.json", assets_ / "fonts" / "DejaVuSans.ttf",
                                   assets_ / "settings.example.toml"}) {
        std::error_code ec;
        if (!fs::is_regular_file(needed, ec))
            throw StartError("a bundled file is missing: " + needed.string() + " (is --assets the assets folder?)");
    }
    if (!options_.script.empty()) {
        // Load errors are rethrown as StartError with their text kept, so the caller has one type
        // to catch for a bad script.
        try {
            script_ = SessionScript::load(options_.script);
        } catch (const std::exception& e) {
            throw StartError(e.what());
        }
    }
    loadSettings();

    SceneCatalogue scenes;
    try {
        scenes = SceneCatalogue::load(assets_);
    } catch (const std::exception& e) {
        throw StartError(std::string("the scenes cannot be read: ") + e.what());
    }
    checkPages(scenes);
    chooseCamera();

    // The UI font is found through the assets folder.
    assetsEnv_.set("PAGEPOP_ASSETS_DIR", fs::absolute(assets_).string());
    engine_ = std::make_unique<Engine>();
    // Only makes the scenes known to the engine; the first one loads at the end of the
    // constructor, when host, services and input are in place.
    scenes.registerScenes(*engine_);
    // The screen takes the camera picture's size; the UI is scaled to fit whatever it is.
    UiScale::setReference(scenes.uiReference());
    AppHostOptions ho;
    ho.width = options_.width;
    ho.height = options_.height;
    ho.title = "PagePop";
    ho.mode = headless_ ? ContextMode::Headless : ContextMode::Window;
    // Headless runs repeat exactly: fixed steps, no wall clock.
    if (headless_) ho.fixedDeltaTime = kHeadlessStep;
    try {
        host_ = std::make_unique<AppHost>(*engine_, ho);
    } catch (const std::exception& e) {
        throw StartError(std::string(headless_ ? "cannot draw headless: " : "cannot open a window: ") + e.what() +
                         (headless_ ? "" : " (--headless runs without one)"));
    }
    try {
        AccountServices::install(Settings::global(), *engine_);
    } catch (const std::exception& e) {
        throw StartError(e.what());
    }
    input_ = std::make_unique<InputSystem>();
    input_->install(*engine_);
    // The host gets plain pointers to the input system and the sink while the session owns both,
    // so they have to outlive the host's use of them.
    host_->connectInput(input_.get());
    // Keys stands between the window and the input system so that the session sees Escape first.
    keys_ = std::make_unique<Keys>(*this, *input_);
    host_->setInputSink(keys_.get());
    if (host_->hasWindow()) {
        const auto start = std::chrono::steady_clock::now();
        // Each frame has a fixed due time counted from the start: frame 90 is due at 90 / 30 = 3
        // s. Small oversleeps therefore do not add up, and a late frame goes on without waiting.
        host_->setBeforeFrame([start](std::int64_t i) {
            std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(i) / kWindowFps));
        });
    }
    Log::info("PagePop " + std::string(host_->hasWindow() ? "in a window" : "headless") + ", settings " +
              settingsFile_.string());

    engine_->loadScene(scenes.first());
    AppNotices& notices = AppNotices::instance();
    // The sample was chosen before there was an engine to hold a notice, so usingSample_ carries
    // the news to this point.
    if (usingSample_)
        notices.show("camera", "No camera found: showing the bundled sample video (--source to choose another)");
    // Must come before afterSceneLoads(), which uses featuresOff_. Swapped, the first scene would
    // be marked as seen with an empty list and its buttons would stay enabled.
    checkFeatures();
    afterSceneLoads();
}

// Takes things down in reverse: input is disconnected from the host and uninstalled from the
// engine while both still exist, then the host goes before the engine it was built on.
AppSession::~AppSession() {
    if (host_) host_->connectInput(nullptr);
    if (input_) input_->uninstall();
    host_.reset();
    engine_.reset();
    UiScale::setReference({});
    // The services made for this session go with it (another session makes its own).
    HttpService::setClient(nullptr);
    platform::AdNetwork::setCurrent(nullptr);
    platform::AccountSignIn::setDefaultInstance(nullptr);
    platform::AccountSignIn::resetConfiguration();
    platform::GalleryPicker::setInstance(nullptr);
    platform::CameraPicker::setInstance(nullptr);
    CameraDevice::instance().reset();
}

// Finds the settings file, makes it from the example if allowed, and publishes its contents as the
// global settings. Every failure on the way comes out as StartError.
void AppSession::loadSettings() {
    settingsFile_ = SettingsFile::locate(options_.settingsFile);
    // Only the default location is made on the first run: a chosen file that is not there is
    // most likely a typing slip, and a new file would bring new secrets that open no saved colouring.
    if (const auto origin = SettingsFile::origin(options_.settingsFile); origin != SettingsFile::Origin::Default) {
        std::error_code ec;
        if (!fs::exists(settingsFile_, ec))
            throw StartError("the settings file " + settingsFile_.string() + " (" +
                             (origin == SettingsFile::Origin::Given ? "--settings" : "$PAGEPOP_SETTINGS") +
                             ") does not exist; only the default " + SettingsFile::defaultLocation().string() +
                             " is made on the first run");
    }
    // After the check above, only a file at the default location can still be absent here.
    try {
        settingsMade_ = SettingsFile::makeIfMissing(settingsFile_, assets_ / "settings.example.toml");
    } catch (const std::exception& e) {
        throw StartError(e.what());
    }
    if (settingsMade_) Log::info("first run: made the settings file " + settingsFile_.string() + " from the example");
    try {
        Settings s = SettingsFile::load(settingsFile_);
        // Headless runs turn this off whatever the file says; it has to happen before the settings
        // are moved into the global ones.
        if (headless_) s.set("tracking.detectionOnWorker", false);
        Settings::setGlobal(std::move(s));
    } catch (const std::exception& e) {
        throw StartError(e.what());
    }
}

// Loads the page catalogue of each colouring scene and looks for the model and print master of
// every page, so a lost file shows at startup and not when that page is opened. Other scene types
// are skipped.
void AppSession::checkPages(const SceneCatalogue& scenes) {
    for (const SceneDescription& d : scenes.scenes()) {
        if (d.type != SceneDescription::Type::Colouring) continue;
        const platform::PageCatalogue pages = platform::PageCatalogue::load(assets_ / d.pages);
        for (const platform::PageDescription& page : pages.pages())
            for (const fs::path& needed : {page.modelPath(), page.printMasterPath()}) {
                std::error_code ec;
                if (!fs::is_regular_file(needed, ec))
                    throw StartError("a file of page '" + page.name + "' is missing: " + needed.string());
            }
    }
}

// Settles where pictures come from, in order of precedence: sources handed in ready-made, then
// --source, then the settings with the bundled sample as fallback. The first goes straight to the
// device, the others are written into the settings.
void AppSession::chooseCamera() {
    Settings& settings = Settings::global();
    CameraDevice& device = CameraDevice::instance();
    bool given = false;
    for (int type = 0; type < 2; ++type)
        if (options_.sources[type]) given = true;
    if (given) {
        device.reset();
        // Moving the sources out leaves options_ without them, so this choice can be made only
        // once. A type without a source of its own is left alone.
        for (int type = 0; type < 2; ++type)
            if (options_.sources[type]) device.setSourceForType(type, std::move(options_.sources[type]));
        return;
    }
    std::string spec = options_.source;
    const bool fromCommandLine = !spec.empty();
    if (!fromCommandLine) {
        // A type other than 1 counts as 0, so a stray 7 reads the settings of type 0.
        const int type = static_cast<int>(settings.numberOr("camera.type", 0));
        spec = platform::CameraSettings::forType(type == 1 ? 1 : 0, settings).source;
    }
    std::string error;
    const auto parsed = platform::FrameSourceSpec::parse(spec, &error);
    // Really opens the source, since a spec that parses may still name a camera that is not there.
    // A failed parse also ends in a null probe, so one test covers both, and a non-null probe
    // means parsed holds a value.
    std::unique_ptr<platform::FrameSource> probe = parsed ? parsed->open(&error) : nullptr;
    if (fromCommandLine) {
        if (!probe) throw StartError("--source " + spec + " cannot be opened: " + error);
        const std::string absolute = absoluteSpec(*parsed, spec);
        // Both keys get the same source, so the choice holds whichever of the two cameras the app
        // uses.
        settings.set("camera.rear.source", absolute);
        settings.set("camera.front.source", absolute);
    } else if (probe) {
        // The default webcam counts as configured once it is known to open.
        if (settings.kind("camera.rear.source") == Settings::Kind::Missing) settings.set("camera.rear.source", spec);
    } else {
        // Unlike a bad --source, a camera that fails from the settings does not stop the app: it
        // warns and plays the sample, and only a missing sample is fatal.
        Log::warning("camera: " + spec + " cannot be opened (" + error + ")");
        const fs::path sample = samplePath(assets_);
        std::error_code ec;
        if (!fs::is_regular_file(sample, ec))
            throw StartError("no camera found (" + spec + ") and the bundled sample " + sample.string() + " is missing");
        const std::string sampleSpec = "video:" + fs::absolute(sample).string();
        settings.set("camera.rear.source", sampleSpec);
        settings.set("camera.front.source", sampleSpec);
        usingSample_ = true;
    }
    // The probe is closed first; held open, it could keep the device from opening the same camera.
    probe.reset();
    device.reset();
}

// The notices leave the screen after a while, but featuresOff_ stays for the scenes loaded later.
void AppSession::checkFeatures() {
    featuresOff_ = AppFeatures::off(Settings::global(), settingsFile_);
    for (const AppFeatures::Off& off : featuresOff_)
        AppNotices::instance().show(off.feature->topic, off.line, false, kFeatureNoticeSeconds);
}

// Runs after every frame but acts only when the active scene's name has changed since the last
// look.
void AppSession::afterSceneLoads() {
    if (engine_->activeSceneName() == sceneSeen_) return;
    sceneSeen_ = engine_->activeSceneName();
    AppFeatures::disableControls(*engine_, featuresOff_);
}

double AppSession::time() const { return engine_->clock().unscaledTime; }

Texture AppSession::screen() { return host_->renderer().readFrame(); }

bool AppSession::writeShot(const std::string& name) {
    // A failure to make the folder is not reported here: the file then cannot be opened, and the
    // check below catches that.
    std::error_code ec;
    fs::create_directories(options_.shots, ec);
    const fs::path file = options_.shots / (name + ".png");
    const std::vector<std::uint8_t> png = screen().encodeToPNG();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out || png.empty()) {
        Log::error("shot " + name + " cannot be written to " + file.string());
        return false;
    }
    Log::info("shot " + file.string());
    return true;
}

// Offers Escape to the handler, then to an edited text field, then to an interstitial on screen;
// the session ends only when none of them applies. An inactive ad object does not count, as
// findActive() skips it.
void AppSession::escape() {
    if (escapeHandler_ && escapeHandler_()) return;
    // A text field being edited takes Escape (its edit ends), and so does a full-screen ad.
    if (KeyFocus::current()) return;
    for (Scene* scene : engine_->loadedScenes())
        for (SceneObject* root : scene->rootObjects())
            if (findActive(*root, platform::HouseAdNetwork::kInterstitialObject)) return;
    end(kExitOk, "Escape");
}

// Carries out one script event. A false return is counted as a script failure by playDue() and
// ends up in the exit code.
bool AppSession::feed(const ScriptEvent& e) {
    using Kind = ScriptEvent::Kind;
    switch (e.kind) {
        case Kind::Down: input_->pointerDown(e.pointer, e.position); return true;
        case Kind::Move: input_->pointerMove(e.pointer, e.position); return true;
        case Kind::Up: input_->pointerUp(e.pointer, e.position); return true;
        case Kind::Press: {
            SceneObject* target = nullptr;
            for (Scene* scene : engine_->loadedScenes())
                for (SceneObject* root : scene->rootObjects())
                    if (!target) target = findActive(*root, e.text, true);
            if (!target) {
                Log::error("script line " + std::to_string(e.line) + ": press: no '" + e.text + "' on screen");
                return false;
            }
            // A press is a pointer down and up at the object's centre, not a direct call on it, so
            // it takes the same way in as a finger.
            const Vec2 centre = RectTransform::of(*target).screenRect().center();
            input_->pointerDown(e.pointer, centre);
            input_->pointerUp(e.pointer, centre);
            return true;
        }
        case Kind::Key:
            // Goes through keys_ and not input_, so a scripted Escape can end the app just as one
            // from the window does.
            keys_->key(e.key, true, false, 0);
            keys_->key(e.key, false, false, 0);
            return true;
        // The qualified call skips Keys::paste and runs the base class version. Without
        // InputSink:: this case would do the same as Paste below.
        case Kind::Text: keys_->InputSink::paste(e.text); return true;
        case Kind::Paste: keys_->paste(e.text); return true;
        case Kind::Iconify: engine_->setPaused(true); return true;
        case Kind::Restore: engine_->setPaused(false); return true;
        case Kind::Close: end(kExitOk, "closed"); return true;
        case Kind::End: end(kExitOk, "the script's end"); return true;
        case Kind::Shot: return writeShot(e.text);
    }
    return false;
}

// Feeds the events due by now and leaves shots to shootDue(). The loop stops at the first event
// that is not yet due, so it relies on events in order of time.
void AppSession::playDue(double now) {
    if (!script_) return;
    const auto& events = script_->events();
    // The 1e-9 absorbs rounding in the clock: an event at 2.0 still plays when the clock reads
    // 1.9999999995, not one frame later.
    while (nextEvent_ < events.size() && events[nextEvent_].at <= now + 1e-9) {
        const ScriptEvent& e = events[nextEvent_++];
        if (e.kind == ScriptEvent::Kind::Shot) continue;  // after the frame
        if (!feed(e)) ++scriptFailures_;
    }
}

// Walks the same events with an index of its own, after the frame is drawn. A press and a shot
// both at 1.0 thus give a picture of the frame that already had the press.
void AppSession::shootDue(double now) {
    if (!script_) return;
    const auto& events = script_->events();
    for (; nextShot_ < events.size() && events[nextShot_].at <= now + 1e-9; ++nextShot_)
        if (events[nextShot_].kind == ScriptEvent::Kind::Shot && !writeShot(events[nextShot_].text)) ++scriptFailures_;
}

void AppSession::watchCamera() {
    CameraDevice& device = CameraDevice::instance();
    const double now = time();
    // A fresh start counts like a picture, so a camera that was just started gets the full silence
    // time before it is given up.
    if (device.startCount() != lastStartCount_ || device.pictureCount() != lastPictureCount_) {
        lastStartCount_ = device.startCount();
        lastPictureCount_ = device.pictureCount();
        lastPictureTime_ = now;
    }
    const bool running = device.running();
    // Only the change from running to stopped raises the notice. When the camera runs again the
    // notice is cleared, except the one about the sample, which shares the topic and still holds.
    if (wasRunning_ && !running && !cameraLost_)
        AppNotices::instance().show("camera", "The camera is off: it did not start again (see the log)", true);
    else if (running && !wasRunning_ && AppNotices::instance().showing("camera") && !usingSample_)
        AppNotices::instance().clear("camera");
    wasRunning_ = running;
    if (!running || cameraLost_) return;
    const platform::FrameSource* source = device.source();
    // Only a live camera can go away; files end, and their last picture stays.
    if (!source || source->frameCount() >= 0 || now - lastPictureTime_ < kCameraSilenceSeconds) return;
    cameraLost_ = true;
    AppNotices::instance().show("camera",
                                "The camera stopped sending pictures (" + source->describe() +
                                    "). Check it and start PagePop again; closing in 3 s.",
                                true);
    device.stop();
    // Cleared by hand so that the next call does not take this stop for a change of its own.
    wasRunning_ = false;
    // The end is only scheduled, so frames go on and the notice can be read; step() compares
    // endAt_ with the clock.
    endAt_ = now + kCameraLostExitSeconds;
    pendingExit_ = kExitCameraLost;
}

bool AppSession::step() {
    if (ended_) return false;
    // Read once before the frame and used for both events and shots. A later reading would take
    // shots that belong to the next step, before their events had played.
    const double now = time();
    playDue(now);
    // An event that ended the session also skips this step's frame and its shots.
    if (ended_) return false;
    if (!host_->step()) {
        ended_ = true;
        Log::info("PagePop: the window was closed");
        return false;
    }
    // A scene that came in during the frame gets its controls disabled before the next frame.
    afterSceneLoads();
    shootDue(now);
    watchCamera();
    // A negative endAt_ means no end is scheduled.
    if (endAt_ >= 0 && time() >= endAt_ - 1e-9) end(pendingExit_, "the camera was lost");
    if (options_.stopRequested && options_.stopRequested()) end(kExitOk, "asked to stop");
    // Both indexes must be through the list, so a shot as the last event is still written. A
    // script without events ends after its first frame.
    if (!ended_ && script_ && nextEvent_ >= script_->events().size() && nextShot_ >= script_->events().size())
        end(scriptFailures_ ? kExitScriptFailed : kExitOk, "the script's end");
    // The time limit counts only for headless runs without a script; zero means no limit.
    if (!ended_ && !script_ && !host_->hasWindow() && options_.seconds > 0 && time() >= options_.seconds - 1e-9)
        end(kExitOk, "its time");
    return !ended_;
}

// The first call wins; later ones change neither the code nor the log.
void AppSession::end(int code, const std::string& why) {
    if (ended_) return;
    ended_ = true;
    // Script failures replace only a normal exit. A lost camera keeps its own code even when
    // script events failed as well.
    exitCode_ = code == kExitOk && scriptFailures_ ? kExitScriptFailed : code;
    Log::info("PagePop ends (" + why + ")");
}

int AppSession::run() {
    while (step()) {
    }
    return exitCode_;
}

}  // namespace pagepop::app
