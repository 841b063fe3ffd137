/*
 * Checks how JsonFields turns JSON values into floats and what it says when it refuses one. The
 * table runs each value through required and then a float reader, while readOne turns the outcome
 * into a value or a message that can be compared. Messages are compared whole, so the source name,
 * the path of the field and the wording are all fixed by these tests.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/JsonFields.hpp"

namespace pagepop::engine {
namespace {

using nlohmann::json;

// What a float reader makes of one value of a data file: the float, or the message.
struct Read {
    // Empty when the reader refused, in which case error holds the message.
    std::optional<float> value;
    std::string error;
};

template <class F>
Read readOne(F&& read) {
    // Other exception types pass through and fail the test, so a JSON library error cannot pose as
    // a proper refusal.
    try {
        return {read(), {}};
    } catch (const std::runtime_error& e) {
        return {std::nullopt, e.what()};
    }
}

TEST(JsonFields, FloatReadersTakeOnlyWhatAFloatHolds) {
    const float fmax = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        json object;  // the value sits at key "v"; no key is a missing value
        bool positive;
        std::optional<float> value;
        const char* error;  // the whole message when refused
    };
    // The limits are those of float, not of double: 3.5e38 is a fine double but lies past float's
    // largest value, about 3.4028e38. In the same way 1e-60 is above 0 as a double and becomes 0
    // as a float, so it is refused where a positive value is wanted. A large integer that float
    // can only approximate is accepted.
    const Case cases[] = {
        {"plain", {{"v", 2.5}}, false, 2.5f, ""},
        {"negative", {{"v", -7}}, false, -7.0f, ""},
        {"float's largest", {{"v", static_cast<double>(fmax)}}, false, fmax, ""},
        {"float's most negative", {{"v", -static_cast<double>(fmax)}}, false, -fmax, ""},
        {"huge", {{"v", 1e300}}, false, std::nullopt, "scene.json: a.v: is out of range (at most 3.4e38 either way)"},
        {"hugely negative", {{"v", -1e300}}, false, std::nullopt, "scene.json: a.v: is out of range (at most 3.4e38 either way)"},
        {"just past float", {{"v", 3.5e38}}, false, std::nullopt, "scene.json: a.v: is out of range (at most 3.4e38 either way)"},
        {"large whole number", {{"v", 18446744073709551615ULL}}, false, 1.8446744e19f, ""},
        {"text", {{"v", "1.5"}}, false, std::nullopt, "scene.json: a.v: must be a finite number"},
        {"null", {{"v", nullptr}}, false, std::nullopt, "scene.json: a.v: must be a finite number"},
        {"missing", json::object(), false, std::nullopt, "scene.json: a.v: missing"},
        {"positive", {{"v", 0.25}}, true, 0.25f, ""},
        {"zero, positive wanted", {{"v", 0}}, true, std::nullopt, "scene.json: a.v: must be greater than 0"},
        {"rounds to 0 as a float", {{"v", 1e-60}}, true, std::nullopt, "scene.json: a.v: must be greater than 0"},
        {"huge, positive wanted", {{"v", 1e300}}, true, std::nullopt, "scene.json: a.v: is out of range (at most 3.4e38 either way)"},
    };
    const JsonFields r("scene.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read got = readOne([&] {
            // Called inside the lambda so that its "missing" error is caught like the readers'
            // own.
            const json& v = r.required(c.object, "a", "v");
            return c.positive ? r.positiveFloat(v, "a.v") : r.floating(v, "a.v");
        });
        EXPECT_EQ(got.value, c.value);
        EXPECT_EQ(got.error, c.error);
    }
}

TEST(JsonFields, Vec3TakesOnlyFloats) {
    const JsonFields r("page.json");
    // The range is that of float but the result stays double: 0.01 comes back exactly, without
    // being rounded to a float.
    EXPECT_EQ(r.vec3(json::array({1, -2.5, 0.01}), "p"), (std::array<double, 3>{1, -2.5, 0.01}));
    try {
        (void)r.vec3(json::array({0, 0, 1e300}), "p");
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        // The path gains the index of the element at fault, counted from 0.
        EXPECT_STREQ(e.what(), "page.json: p[2]: is out of range (at most 3.4e38 either way)");
    }
}

}  // namespace
}  // namespace pagepop::engine
