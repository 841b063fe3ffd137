// Scene and page descriptions are data files: any JSON must be read or refused with
// std::runtime_error, never crash or run into undefined behaviour.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/shell/SceneDescription.hpp"
#include "platform/camera/PageDescription.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return 0;
    try {
        (void)pagepop::app::SceneDescription::fromJson(json, "fuzz.json");
    } catch (const std::runtime_error&) {
    }
    try {
        (void)pagepop::platform::PageDescription::fromJson(json, "/nonexistent/page", "page.json");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
