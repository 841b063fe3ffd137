#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pagepop::engine {

// Reads fields of a hand-written JSON data file and throws std::runtime_error
// "<source>: <field>: <problem>" on the first bad one, so the message points at the place to fix.
// Fields are dotted paths ("model.position[2]"); "" is the top level.
class JsonFields {
public:
    explicit JsonFields(std::string source);

    // "" for the file as a whole: "<source>: <problem>".
    [[noreturn]] void fail(const std::string& field, const std::string& problem) const;

    // Rejects keys outside `allowed`, so a misspelt setting is an error rather than a default.
    void onlyKeys(const nlohmann::json& object, const std::string& field,
                  std::initializer_list<std::string_view> allowed) const;

    // The value at `key` of `object` (which is at `field`); fails "missing" when absent.
    [[nodiscard]] const nlohmann::json& required(const nlohmann::json& object, const std::string& field,
                                                 const char* key) const;

    [[nodiscard]] std::string text(const nlohmann::json& value, const std::string& field) const;
    [[nodiscard]] double number(const nlohmann::json& value, const std::string& field) const;  // finite
    [[nodiscard]] double positive(const nlohmann::json& value, const std::string& field) const;
    // A number that a float holds: finite and within float range (converting a larger one,
    // 1e300 say, to float is undefined). floatRange keeps it a double for fields stored so.
    [[nodiscard]] double floatRange(const nlohmann::json& value, const std::string& field) const;
    [[nodiscard]] float floating(const nlohmann::json& value, const std::string& field) const;
    [[nodiscard]] float positiveFloat(const nlohmann::json& value, const std::string& field) const;
    // A whole number from `min` to `max`; 4294967297 is not read as 1, nor 2.5 as 2.
    [[nodiscard]] std::int64_t integer(const nlohmann::json& value, const std::string& field, std::int64_t min,
                                       std::int64_t max) const;
    [[nodiscard]] bool boolean(const nlohmann::json& value, const std::string& field) const;
    // Three numbers, each within float range.
    [[nodiscard]] std::array<double, 3> vec3(const nlohmann::json& value, const std::string& field) const;
    // A list of non-empty strings.
    [[nodiscard]] std::vector<std::string> names(const nlohmann::json& value, const std::string& field) const;

    // Relative and without "..", so a data file cannot reach outside `folder` (named in the message).
    [[nodiscard]] std::filesystem::path relativePath(const std::string& value, const std::string& field,
                                                     std::string_view folder) const;

    // `field`.`key`, or just `key` at the top level.
    [[nodiscard]] static std::string join(const std::string& field, std::string_view key);

private:
    std::string source_;
};

}  // namespace pagepop::engine
