/*
 * Checks parsed JSON values and converts them to C++ types, throwing std::runtime_error at the
 * first bad one. Callers pass a value together with its dotted field path, and failed checks go
 * through fail(), which puts the source name and that path in the message. The number checks build
 * on one another: number() demands a finite value, floatRange() adds the float limit, and
 * floating() and positiveFloat() narrow the result.
 */
#include "engine/core/JsonFields.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace pagepop::engine {

using nlohmann::json;

JsonFields::JsonFields(std::string source) : source_(std::move(source)) {}

void JsonFields::fail(const std::string& field, const std::string& problem) const {
    throw std::runtime_error(field.empty() ? source_ + ": " + problem : source_ + ": " + field + ": " + problem);
}

void JsonFields::onlyKeys(const json& object, const std::string& field,
                          std::initializer_list<std::string_view> allowed) const {
    if (!object.is_object()) {
        fail(field.empty() ? "(top level)" : field, "must be an object");
    }
    for (const auto& item : object.items()) {
        bool known = false;
        for (auto key : allowed) {
            known = known || item.key() == key;
        }
        if (!known) {
            fail(join(field, item.key()), "unknown key");
        }
    }
}

const json& JsonFields::required(const json& object, const std::string& field, const char* key) const {
    // find() also returns end() when the value is not an object, so that case is reported as
    // missing too. A key holding null counts as present. The returned reference points into
    // `object`, which must outlive it.
    auto it = object.find(key);
    if (it == object.end()) {
        fail(join(field, key), "missing");
    }
    return *it;
}

std::string JsonFields::text(const json& value, const std::string& field) const {
    if (!value.is_string()) {
        fail(field, "must be a string");
    }
    return value.get<std::string>();
}

double JsonFields::number(const json& value, const std::string& field) const {
    if (!value.is_number() || !std::isfinite(value.get<double>())) {
        fail(field, "must be a finite number");
    }
    return value.get<double>();
}

double JsonFields::positive(const json& value, const std::string& field) const {
    double v = number(value, field);
    if (!(v > 0)) {
        fail(field, "must be greater than 0");
    }
    return v;
}

double JsonFields::floatRange(const json& value, const std::string& field) const {
    const double v = number(value, field);
    // Compared while still a double, since converting a value beyond float's range is undefined
    // behaviour.
    if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) fail(field, "is out of range (at most 3.4e38 either way)");
    return v;
}

float JsonFields::floating(const json& value, const std::string& field) const {
    return static_cast<float>(floatRange(value, field));
}

float JsonFields::positiveFloat(const json& value, const std::string& field) const {
    const float v = floating(value, field);
    // Tested after narrowing: 1e-60 is above 0 as a double but becomes 0 as a float, and is
    // refused.
    if (!(v > 0)) fail(field, "must be greater than 0");
    return v;
}

std::int64_t JsonFields::integer(const json& value, const std::string& field, std::int64_t min, std::int64_t max) const {
    const std::string range = "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    // The parser stores non-negative whole numbers as unsigned, and those above the int64 maximum
    // would turn negative if read as signed. The max < 0 test comes first because a max of -1 cast
    // to unsigned would become the largest bound and let everything through.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (max < 0 || v > static_cast<std::uint64_t>(max) || static_cast<std::int64_t>(v) < min) fail(field, range);
        return static_cast<std::int64_t>(v);
    }
    // A number written with a fraction or exponent, such as 3.0, is stored as floating point and
    // refused here.
    if (!value.is_number_integer()) fail(field, range);
    const auto v = value.get<std::int64_t>();
    if (v < min || v > max) fail(field, range);
    return v;
}

bool JsonFields::boolean(const json& value, const std::string& field) const {
    if (!value.is_boolean()) {
        fail(field, "must be true or false");
    }
    return value.get<bool>();
}

std::array<double, 3> JsonFields::vec3(const json& value, const std::string& field) const {
    if (!value.is_array() || value.size() != 3) {
        fail(field, "must be a list of 3 numbers");
    }
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = floatRange(value[i], field + "[" + std::to_string(i) + "]");
    }
    return out;
}

std::vector<std::string> JsonFields::names(const json& value, const std::string& field) const {
    if (!value.is_array()) {
        fail(field, "must be a list of names");
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto name = text(value[i], field + "[" + std::to_string(i) + "]");
        if (name.empty()) {
            fail(field + "[" + std::to_string(i) + "]", "must not be empty");
        }
        out.push_back(std::move(name));
    }
    return out;
}

std::filesystem::path JsonFields::relativePath(const std::string& value, const std::string& field,
                                               std::string_view folder) const {
    const std::filesystem::path p(value);
    const std::string problem = "must be a relative path inside " + std::string(folder);
    // On Windows "C:x" has a root name yet is not absolute, hence the separate test.
    if (p.empty() || p.is_absolute() || p.has_root_name()) {
        fail(field, problem);
    }
    // Compares whole path parts before normalising, so "a..b" passes while "a/../b" fails,
    // although it would normalise to "b".
    for (const auto& part : p) {
        if (part == "..") {
            fail(field, problem);
        }
    }
    return p.lexically_normal();
}

std::string JsonFields::join(const std::string& field, std::string_view key) {
    return field.empty() ? std::string(key) : field + "." + std::string(key);
}

}  // namespace pagepop::engine
