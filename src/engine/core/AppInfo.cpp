/*
 * Answers questions about the running app and its device, looking first at facts pinned by pin(),
 * then at the settings, then at what the build or system reports. The pinned facts are the only
 * state held here; a mutex guards them, and each query reads a copy. Settings are read afresh on
 * each call, so a change shows in the next answer.
 */
#include "engine/core/AppInfo.hpp"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "engine/core/Log.hpp"
#include "engine/core/Settings.hpp"

#ifndef PAGEPOP_VERSION
// Used only when the build does not define a version itself.
#define PAGEPOP_VERSION "0.1.0"
#endif

namespace pagepop::engine {

namespace {

// Function-local statics are created on first use, so these also work when called from another
// file's static initialiser.
std::mutex& pinMutex() {
    static std::mutex m;
    return m;
}
AppInfo::Facts& pinned() {
    static AppInfo::Facts facts;
    return facts;
}
// Picks one fact by member pointer and returns a copy made under the lock, so a caller never holds
// a reference that pin() or unpin() could change beneath it.
template <class T>
std::optional<T> pinnedFact(std::optional<T> AppInfo::Facts::*member) {
    std::lock_guard lock(pinMutex());
    return pinned().*member;
}

// Chosen at compile time. IOS is not among the results; it comes only from a pin or the setting.
Platform builtPlatform() {
#if defined(__ANDROID__)
    return Platform::Android;
#elif defined(__APPLE__)
    return Platform::MacOS;
#elif defined(_WIN32)
    return Platform::Windows;
#else
    return Platform::Linux;
#endif
}

std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened leaves the line empty, which callers treat as not known.
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

std::string_view AppInfo::platformName(Platform p) {
    switch (p) {
        case Platform::Linux: return "Linux";
        case Platform::Windows: return "Windows";
        case Platform::MacOS: return "MacOS";
        case Platform::Android: return "Android";
        case Platform::IOS: return "IOS";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Linux";
}

// The setting must match platformName exactly, case included: "linux" logs the warning and falls
// back to the built platform.
Platform AppInfo::platform() {
    if (auto p = pinnedFact(&Facts::platform)) return *p;
    if (auto name = Settings::global().string("app.platform")) {
        for (Platform p : {Platform::Linux, Platform::Windows, Platform::MacOS, Platform::Android, Platform::IOS})
            if (*name == platformName(p)) return p;
        Log::warning("app.platform names no known platform; using the one built for");
    }
    return builtPlatform();
}

bool AppInfo::isDevelopmentBuild() {
    if (auto d = pinnedFact(&Facts::developmentBuild)) return *d;
#ifdef NDEBUG
    constexpr bool built = false;
#else
    constexpr bool built = true;
#endif
    return Settings::global().booleanOr("app.developmentBuild", built, "PAGEPOP_DEVELOPMENT_BUILD");
}

std::string AppInfo::bundleIdentifier() {
    if (auto b = pinnedFact(&Facts::bundleIdentifier)) return *b;
    return Settings::global().stringOr("app.bundleIdentifier", "app.pagepop.colouring");
}

std::string AppInfo::version() {
    if (auto v = pinnedFact(&Facts::version)) return *v;
    return Settings::global().stringOr("app.version", PAGEPOP_VERSION);
}

std::string AppInfo::deviceModel() {
    if (auto m = pinnedFact(&Facts::deviceModel)) return *m;
    if (auto m = Settings::global().string("app.deviceModel")) return *m;
    utsname u{};
    const std::string machine = ::uname(&u) == 0 ? u.machine : "unknown";
    // Where the system has no such file the result is the bare architecture, for example "x86_64";
    // otherwise that follows the product name in brackets.
    std::string product = firstLine("/sys/devices/virtual/dmi/id/product_name");
    return product.empty() ? machine : product + " (" + machine + ")";
}

std::filesystem::path AppInfo::dataFolder() {
    std::filesystem::path folder;
    if (auto f = pinnedFact(&Facts::dataFolder)) {
        folder = *f;
    } else if (auto s = Settings::global().string("app.dataFolder", "PAGEPOP_DATA_DIR")) {
        folder = *s;
        // A relative setting is taken from the settings' base folder, so "data" under /opt/app
        // becomes /opt/app/data wherever the process was started.
        if (folder.is_relative() && !Settings::global().baseDir().empty()) folder = Settings::global().baseDir() / folder;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        // Only an absolute XDG_DATA_HOME counts; an empty or relative one falls through to HOME.
        folder = std::filesystem::path(xdg) / "pagepop";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folder = std::filesystem::path(home) / ".local" / "share" / "pagepop";
    } else {
        folder = std::filesystem::temp_directory_path() / "pagepop";
    }
    std::error_code ec;
    // The error_code form does not throw, and an existing folder is no error. On failure the path
    // is still returned after a warning, so callers must expect their writes to fail.
    std::filesystem::create_directories(folder, ec);
    if (ec) Log::warning("the data folder " + folder.string() + " cannot be created: " + ec.message());
    return folder;
}

void AppInfo::pin(Facts facts) {
    std::lock_guard lock(pinMutex());
    // Replaces the whole set: pinning only a version drops a platform pinned earlier.
    pinned() = std::move(facts);
}

void AppInfo::unpin() {
    std::lock_guard lock(pinMutex());
    pinned() = {};
}

}  // namespace pagepop::engine
