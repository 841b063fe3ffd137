#pragma once
#include <functional>
#include <optional>
#include <string>

namespace pagepop::platform {

// What a picker's permission check says.
enum class PickerPermission { Denied, Granted, ShouldAsk };

// Receives the path of the chosen picture, or none when the user cancelled. Pickers call it
// on the main thread.
using PathCallback = std::function<void(const std::optional<std::string>& path)>;

enum class PreferredCamera { Default, Rear, Front };

}  // namespace pagepop::platform
