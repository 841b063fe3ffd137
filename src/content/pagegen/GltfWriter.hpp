#pragma once
#include <filesystem>

#include <nlohmann/json.hpp>

#include "content/pagegen/PageModel.hpp"

namespace pagepop::platform {

// Writes a PageModel as a glTF 2.0 document with its one buffer embedded as a base64 data
// URI, so the model is one text file next to its print master.
class GltfWriter {
public:
    // Throws std::invalid_argument when a part is inconsistent (attribute counts differ,
    // an index is out of range, more than 65536 vertices, an unknown group or material).
    [[nodiscard]] static nlohmann::ordered_json toJson(const PageModel& model);
    // Throws std::runtime_error when the file cannot be written.
    static void write(const PageModel& model, const std::filesystem::path& file);
};

}  // namespace pagepop::platform
