#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pagepop::engine {

// A settings file that cannot be read or parsed. `line` is 0 when the file cannot be read;
// `key` is the key written on that line, when there is one.
class SettingsError : public std::runtime_error {
public:
    SettingsError(const std::string& message, std::filesystem::path file, int line, std::string key)
        : std::runtime_error(message), file(std::move(file)), line(line), key(std::move(key)) {}
    std::filesystem::path file;
    int line = 0;
    std::string key;
};

// The app's settings: one TOML file people edit by hand. Keys are dotted paths
// ("net.mainHost"). Credentials and addresses can be overridden from the environment,
// so a kiosk or CI run never has to write them into a file.
class Settings {
public:
    Settings();
    ~Settings();
    Settings(const Settings&);
    Settings& operator=(const Settings&);
    Settings(Settings&&) noexcept;
    Settings& operator=(Settings&&) noexcept;

    // Throws SettingsError naming the file, the line and the key there (never a value) when
    // it is missing, not a file, larger than 1 MiB or cannot be parsed.
    static Settings fromFile(const std::filesystem::path& file);
    static Settings fromString(std::string_view toml);

    // The process-wide settings, empty until set.
    static Settings& global();
    static void setGlobal(Settings settings);

    // The value at `key`; the environment variable `envVar`, when given and set, wins.
    [[nodiscard]] std::optional<std::string> string(std::string_view key, const char* envVar = nullptr) const;
    [[nodiscard]] std::optional<double> number(std::string_view key, const char* envVar = nullptr) const;
    [[nodiscard]] std::optional<bool> boolean(std::string_view key, const char* envVar = nullptr) const;

    // As string(), but throws std::runtime_error naming the key (and the variable) when absent.
    [[nodiscard]] std::string require(std::string_view key, const char* envVar = nullptr) const;

    [[nodiscard]] std::string stringOr(std::string_view key, std::string fallback, const char* envVar = nullptr) const;
    [[nodiscard]] double numberOr(std::string_view key, double fallback, const char* envVar = nullptr) const;
    [[nodiscard]] bool booleanOr(std::string_view key, bool fallback, const char* envVar = nullptr) const;

    // As numberOr(), but throws std::runtime_error naming the key (never the value) unless the
    // value is finite and from `min` to `max`.
    [[nodiscard]] double numberIn(std::string_view key, double fallback, double min, double max,
                                  const char* envVar = nullptr) const;
    // The same for whole numbers: 2.5 and 1e300 are refused rather than converted.
    [[nodiscard]] std::int64_t integerIn(std::string_view key, std::int64_t fallback, std::int64_t min,
                                         std::int64_t max, const char* envVar = nullptr) const;

    // Sets a value in memory (tests, command-line options).
    void set(std::string_view key, std::string value);
    // A literal would otherwise convert to bool rather than to std::string.
    void set(std::string_view key, const char* value) { set(key, std::string(value)); }
    void set(std::string_view key, double value);
    void set(std::string_view key, bool value);

    // What a key holds; Missing when absent, Other for dates, arrays and the like.
    enum class Kind { Missing, String, Number, Boolean, Table, Other };
    [[nodiscard]] Kind kind(std::string_view key) const;
    // The line of the file the key was written on; 0 when unknown (set in memory, absent).
    [[nodiscard]] int line(std::string_view key) const;
    // Every key that holds a value (not a table), dotted, in file order.
    [[nodiscard]] std::vector<std::string> keys() const;

    // The folder of the file it was read from (relative paths in settings resolve against it).
    [[nodiscard]] const std::filesystem::path& baseDir() const { return baseDir_; }

private:
    struct Impl;
    Impl* impl_;
    std::filesystem::path baseDir_;
};

}  // namespace pagepop::engine
