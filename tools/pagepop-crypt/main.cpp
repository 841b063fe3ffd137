// pagepop-crypt: encrypts and decrypts saved colourings for operators and support.
// Secrets come from the settings file or the environment, never from the command line,
// where other users of the machine could read them.

#include <cstdio>
#include <filesystem>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FileIo.hpp"
#include "app/colouring/ColouringSecrets.hpp"
#include "app/colouring/ZendaroHelper.hpp"
#include "app/shell/SettingsFile.hpp"
#include "engine/core/ByteBuffer.hpp"
#include "engine/core/Settings.hpp"
#include "engine/core/Usage.hpp"

using namespace pagepop::engine;

namespace {

// The exit code for work that failed; a refused command line gets its code from Usage::refuse().
constexpr int kFailed = 1;

constexpr const char* kUsageText =
    "usage: pagepop-crypt [--settings FILE] encrypt|decrypt IN OUT\n"
    "\n"
    "  encrypt  IN is a picture, OUT the saved-colouring file\n"
    "  decrypt  IN is a saved-colouring file, OUT the picture (exactly, without the zero tail)\n"
    "\n"
    "The pass phrase and salt are read from FILE (coloring.passPhrase, coloring.saltValue)\n"
    "or from PAGEPOP_COLORING_PASS_PHRASE and PAGEPOP_COLORING_SALT, which win over FILE.\n"
    "OUT is replaced only when the whole result is ready.\n";

// Not derived from std::exception, so a handler for that type does not catch it. main() catches it
// by name and adds the usage text.
struct UsageError {
    std::string message;
};

struct Command {
    bool encrypt = true;
    std::optional<std::string> settingsFile;
    std::string in;
    std::string out;
};

// Sorts the arguments in one pass into options and positional ones, so options may stand anywhere:
// "decrypt a b --settings=s.toml" leaves the three positional arguments decrypt, a and b. If
// --settings is given twice, the last one counts.
Command parse(int argc, char** argv) {
    Command cmd;
    std::vector<std::string> positional;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // After a bare "--" everything is positional, which lets a file name begin with a dash.
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--settings") {
            if (i + 1 >= argc) throw UsageError{"--settings needs a file"};
            // Takes the next argument as the file whatever it looks like, and steps over it so
            // that it is not parsed again.
            cmd.settingsFile = argv[++i];
        } else if (options && arg.starts_with("--settings=")) {
            // 11 is the length of "--settings=".
            cmd.settingsFile = std::string(arg.substr(11));
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            // Only the option's name: whatever follows '=' might be a secret typed by mistake.
            throw UsageError{"unknown option " + std::string(arg.substr(0, arg.find('=')))};
        } else {
            // A lone "-" also ends up here and is treated as an ordinary file name.
            positional.emplace_back(arg);
        }
    }
    if (positional.size() != 3) {
        // Gives the count, not the arguments, since one of them could be a secret typed by
        // mistake.
        throw UsageError{"expected a command, IN and OUT (" + std::to_string(positional.size()) + " arguments given)"};
    }
    if (positional[0] == "encrypt") {
        cmd.encrypt = true;
    } else if (positional[0] == "decrypt") {
        cmd.encrypt = false;
    } else {
        throw UsageError{"unknown command (expected encrypt or decrypt)"};
    }
    cmd.in = positional[1];
    cmd.out = positional[2];
    return cmd;
}

// One line, whatever the underlying library put into the message.
void report(std::string message) {
    // Each line break becomes one space, so "a\r\nb" prints as "a", two spaces, "b". The only
    // newline is the one fprintf adds.
    for (char& c : message) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::fprintf(stderr, "pagepop-crypt: %s\n", message.c_str());
}

// Writes OUT as the very last step. Missing secrets, an unreadable input or a failed decryption
// throw before that, so an existing OUT keeps its content.
int run(const Command& cmd) {
    using pagepop::app::ZendaroHelper;
    // Without --settings, the app's own settings file when there is one, so what the app saved opens.
    // $PAGEPOP_SETTINGS is a choice like --settings: a file it names must be there.
    using pagepop::app::SettingsFile;
    std::optional<std::filesystem::path> file = cmd.settingsFile;
    if (!file) {
        // Looking for the file reports problems through ec and does not throw. A default file that
        // is absent is passed over, while one named by the environment is kept even if absent, so
        // that loading it fails with a message instead of being silently ignored.
        std::error_code ec;
        if (const auto own = SettingsFile::locate();
            SettingsFile::origin() == SettingsFile::Origin::Environment || std::filesystem::is_regular_file(own, ec))
            file = own;
    }
    // Without a file the settings start out empty, and both secrets then have to come from the
    // environment.
    pagepop::engine::Settings settings =
        file ? pagepop::engine::Settings::fromFile(*file) : pagepop::engine::Settings{};
    auto secrets = pagepop::app::ColouringSecrets::fromSettings(settings);

    std::vector<std::uint8_t> input = pagepop::tools::FileIo::read(cmd.in);
    std::vector<std::uint8_t> encrypted;
    pagepop::engine::ByteBuffer decrypted;
    // Adds the direction and the input's name to the library's message, which may know neither.
    try {
        if (cmd.encrypt)
            encrypted = ZendaroHelper::EncryptBytes(input, secrets.coloringPassPhrase, secrets.coloringSaltValue);
        else
            decrypted = ZendaroHelper::DecryptPlaintext(input, secrets.coloringPassPhrase, secrets.coloringSaltValue);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(cmd.encrypt ? "cannot encrypt " : "cannot decrypt ") + cmd.in + ": " +
                                 e.what());
    }
    // Only the buffer for the chosen direction was filled. The span just points into it, and both
    // buffers live until the function returns.
    pagepop::tools::FileIo::writeAtomically(
        cmd.out, cmd.encrypt ? std::span<const std::uint8_t>(encrypted) : std::span<const std::uint8_t>(decrypted));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Usage usage("pagepop-crypt", kUsageText);
    // Asked before parsing, because --help alone would be refused as an unknown option.
    if (Usage::asked(argc, argv)) return usage.help();
    Command cmd;
    try {
        cmd = parse(argc, argv);
    } catch (const UsageError& e) {
        return usage.refuse(e.message);
    }
    // Kept apart from the parsing so that a failure here gives one line and exit code 1, without
    // the usage text.
    try {
        return run(cmd);
    } catch (const std::exception& e) {
        report(e.what());
        return kFailed;
    }
}
