/*
 * Picks the path of the settings file, writes a first one from an example, and reads and checks an
 * existing one. The path functions touch only the environment, so a caller can ask origin whether
 * the path is the default before it lets makeIfMissing create anything. Creation passes the
 * example's text through fillIn, which works line by line and keeps comments and layout, then
 * writes a temporary file and renames it. Reading goes through load, which hands the parsed
 * settings to check before returning them.
 */
#include "app/shell/SettingsFile.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

namespace fs = std::filesystem;
using Kind = Settings::Kind;

// Keys whose kind the app relies on. A wrong kind would otherwise be read as "not set".
struct KnownKey {
    std::string_view key;
    Kind kind;
};
// Read only by check. A key that is not listed here passes unchecked whatever its kind, so a new
// setting needs a row to get the error message.
constexpr std::array kKnownKeys{
    KnownKey{"coloring.passPhrase", Kind::String},     KnownKey{"coloring.saltValue", Kind::String},
    KnownKey{"server.authKey", Kind::String},          KnownKey{"server.operatorEmail", Kind::String},
    KnownKey{"server.operatorPassword", Kind::String}, KnownKey{"server.mainHost", Kind::String},
    KnownKey{"server.alternateHost", Kind::String},    KnownKey{"errorCollector.mainHost", Kind::String},
    KnownKey{"errorCollector.alternateHost", Kind::String},
    KnownKey{"http.caBundle", Kind::String},           KnownKey{"http.maxConcurrent", Kind::Number},
    KnownKey{"http.connectTimeoutSeconds", Kind::Number}, KnownKey{"http.maxResponseBytes", Kind::Number},
    KnownKey{"camera.type", Kind::Number},             KnownKey{"camera.maxZoom", Kind::Number},
    KnownKey{"camera.autoStart", Kind::Boolean},       KnownKey{"camera.rear.source", Kind::String},
    KnownKey{"camera.rear.intrinsics", Kind::String},  KnownKey{"camera.rear.hfov", Kind::Number},
    KnownKey{"camera.rear.mirror", Kind::String},      KnownKey{"camera.front.source", Kind::String},
    KnownKey{"camera.front.intrinsics", Kind::String}, KnownKey{"camera.front.hfov", Kind::Number},
    KnownKey{"camera.front.mirror", Kind::String},     KnownKey{"tracking.detectionOnWorker", Kind::Boolean},
    KnownKey{"app.bundleIdentifier", Kind::String},    KnownKey{"app.version", Kind::String},
    KnownKey{"app.platform", Kind::String},            KnownKey{"app.deviceModel", Kind::String},
    KnownKey{"app.developmentBuild", Kind::Boolean},   KnownKey{"app.dataFolder", Kind::String},
    KnownKey{"ads.houseAdsFolder", Kind::String},      KnownKey{"signin.issuer", Kind::String},
    KnownKey{"signin.webClientId", Kind::String},      KnownKey{"signin.clientSecret", Kind::String},
    KnownKey{"signin.flow", Kind::String},             KnownKey{"signin.timeoutSeconds", Kind::Number},
    KnownKey{"signin.requestTimeoutSeconds", Kind::Number},
};

// The phrases complete the sentence "must be ..." in check, and describe the kind that was
// expected, not the one found.
const char* kindName(Kind k) {
    switch (k) {
        case Kind::String: return "a text in double quotes";
        case Kind::Number: return "a number";
        case Kind::Boolean: return "true or false";
        case Kind::Table: return "a section";
        default: return "a plain value";
    }
}

// Letters and digits only, so the value needs no escaping in TOML and reads the same as
// UTF-8 and as 7-bit ASCII.
std::string randomText(std::size_t length) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;  // the kernel's random source
    // Both bounds are inclusive, hence size minus one: indexes 0 to 61 for the 62 characters.
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += kAlphabet[pick(device)];
    return out;
}

// Folder settings of the example that name a folder beside it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kBesideExample{{{"[ads]", "houseAdsFolder"}}};

// `key = "value"` at the start of `rest`: the value's bounds in `rest`, else npos.
std::pair<std::size_t, std::size_t> quotedValue(std::string_view rest, std::string_view key) {
    constexpr auto none = std::pair{std::string_view::npos, std::string_view::npos};
    if (!rest.starts_with(key)) return none;
    // The next character after the key and blanks must be '=', so a longer key that merely begins
    // with this one is refused.
    const auto eq = rest.find_first_not_of(" \t", key.size());
    if (eq == std::string_view::npos || rest[eq] != '=') return none;
    const auto open = rest.find_first_not_of(" \t", eq + 1);
    if (open == std::string_view::npos || rest[open] != '"') return none;
    const auto close = rest.find('"', open + 1);
    if (close == std::string_view::npos) return none;
    // The bounds leave the quotes out. For `houseAdsFolder = "ads"` the opening quote is at 17 and
    // the closing one at 21, so the result is {18, 21} and the value is 3 characters long.
    return {open + 1, close};
}

// The example's `key = ""` lines in [coloring] get fresh values, and its folders beside the
// example become absolute (the file is made elsewhere); anything else stays.
std::string fillIn(const std::string& example, const fs::path& exampleFolder) {
    std::istringstream in(example);
    std::ostringstream out;
    std::string line, section;
    while (std::getline(in, line)) {
        const auto first = line.find_first_not_of(" \t");
        // The header is kept from its bracket to the end of the line, trailing comment included,
        // which is why sections are compared with starts_with.
        if (first != std::string::npos && line[first] == '[') section = line.substr(first);
        if (section.starts_with("[coloring]") && first != std::string::npos) {
            const std::string_view rest = std::string_view(line).substr(first);
            // Rewrites `line` and returns true only when the key is there with an empty value. A
            // value already written in the example is kept.
            auto filled = [&](std::string_view key, std::size_t length) {
                if (!rest.starts_with(key)) return false;
                const std::string_view after = rest.substr(key.size());
                const auto eq = after.find_first_not_of(" \t");
                if (eq == std::string_view::npos || after[eq] != '=') return false;
                const auto value = after.find_first_not_of(" \t", eq + 1);
                if (value == std::string_view::npos || after.substr(value, 2) != "\"\"") return false;
                // Indentation and whatever follows the empty quotes, such as a comment, survive.
                // The new string is built in full before it replaces `line`, because `after` still
                // points into the old text.
                line = line.substr(0, first) + std::string(key) + " = \"" + randomText(length) + "\"" +
                       std::string(after.substr(value + 2));
                return true;
            };
            // The second call runs only if the first changed nothing. After a change `rest` would
            // point into text that `line` no longer holds.
            if (!filled("passPhrase", SettingsFile::kPassPhraseLength)) filled("saltValue", SettingsFile::kSaltLength);
        }
        for (const auto& [header, key] : kBesideExample) {
            if (first == std::string::npos || !section.starts_with(header)) continue;
            // Taken afresh for each table entry, since an earlier entry may have replaced `line`.
            const std::string_view rest = std::string_view(line).substr(first);
            const auto [begin, end] = quotedValue(rest, key);
            if (begin == std::string_view::npos) continue;
            const fs::path value(std::string(rest.substr(begin, end - begin)));
            // An empty value stays empty; joined to the folder it would turn into the example's
            // own folder.
            if (value.empty() || value.is_absolute()) continue;
            // With the program started in /opt/app, an example folder of "assets" and a value of
            // "../house" give /opt/app/house.
            const std::string absolute = fs::absolute(exampleFolder / value).lexically_normal().string();
            if (absolute.find_first_of("\"\\") != std::string::npos) continue;  // left as it was rather than mis-quoted
            line = line.substr(0, first) + std::string(rest.substr(0, begin)) + absolute + std::string(rest.substr(end));
        }
        // The output ends in a newline even when the example's last line has none.
        out << line << '\n';
    }
    return out.str();
}

}  // namespace

// The first non-empty source wins, and a variable set to nothing counts as not set. Whether the
// file exists is not looked at.
fs::path SettingsFile::locate(const fs::path& given) {
    if (!given.empty()) return given;
    if (const char* env = std::getenv("PAGEPOP_SETTINGS"); env && *env) return env;
    return defaultLocation();
}

// Repeats the tests of locate in the same order. Change both together, or the reported origin will
// not match the path in use.
SettingsFile::Origin SettingsFile::origin(const fs::path& given) {
    if (!given.empty()) return Origin::Given;
    if (const char* env = std::getenv("PAGEPOP_SETTINGS"); env && *env) return Origin::Environment;
    return Origin::Default;
}

fs::path SettingsFile::defaultLocation() {
    // A relative XDG_CONFIG_HOME is ignored: "conf" with HOME=/home/me still gives
    // /home/me/.config/pagepop/settings.toml.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "pagepop" / "settings.toml";
    const char* home = std::getenv("HOME");
    // Without a usable HOME the path starts at the current folder, so it then depends on where the
    // program is started.
    return fs::path(home && *home ? home : ".") / ".config" / "pagepop" / "settings.toml";
}

bool SettingsFile::makeIfMissing(const fs::path& file, const fs::path& example) {
    std::error_code ec;
    // An existing file is left untouched. The error-code form does not throw, so a failed lookup
    // counts as missing and the steps below go on.
    if (fs::exists(file, ec)) return false;
    std::ifstream in(example, std::ios::binary);
    if (!in) throw std::runtime_error("the settings example " + example.string() + " cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    // The example is read and filled in before anything is created, so an unreadable example
    // leaves no folder or temporary file behind.
    const std::string content = fillIn(text.str(), example.parent_path());

    // A bare file name has no parent, and there is then no folder to make.
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) throw std::runtime_error("cannot make the folder " + file.parent_path().string() + ": " + ec.message());
    }
    // Made readable by its owner only before the secrets go in, then moved into place whole.
    const fs::path temp = file.string() + ".new";
    {
        // Truncation discards what an interrupted earlier run may have left under the temporary
        // name.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write the settings file " + file.string());
        ::chmod(temp.c_str(), S_IRUSR | S_IWUSR);
        out << content;
        // Pushes the buffered text out now, so that a full disk shows up in the test below. The
        // destructor would close the stream without reporting it.
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            throw std::runtime_error("cannot write the settings file " + file.string());
        }
    }
    // The stream was closed at the end of the block above, so the whole content is handed over
    // before the name changes.
    fs::rename(temp, file, ec);
    if (ec) {
        // A second error code keeps `ec` intact for the message below.
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw std::runtime_error("cannot write the settings file " + file.string() + ": " + ec.message());
    }
    return true;
}

// Missing keys pass, as settings are optional here. The search stops at the first mismatch in
// table order, which need not be the first in the file. A quoted camera.maxZoom ends in "key
// camera.maxZoom: must be a number".
void SettingsFile::check(const Settings& settings, const fs::path& file) {
    for (const KnownKey& k : kKnownKeys) {
        const Kind found = settings.kind(k.key);
        if (found == Kind::Missing || found == k.kind) continue;
        const int line = settings.line(k.key);
        throw SettingsError("settings file " + file.string() + ", line " + std::to_string(line) + ", key " +
                                std::string(k.key) + ": must be " + kindName(k.kind),
                            file, line, std::string(k.key));
    }
}

Settings SettingsFile::load(const fs::path& file) {
    Settings s = Settings::fromFile(file);
    check(s, file);
    return s;
}

}  // namespace pagepop::app
