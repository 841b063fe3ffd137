#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "engine/render/GltfModel.hpp"

namespace pagepop::engine {

// Reads glTF 2.0 models (.gltf with embedded or external buffers and images, or .glb) into
// plain data in engine conventions. Errors come back as nullopt with a message in `error`.
class GltfLoader {
public:
    // Chooses binary or text by the file's first bytes.
    [[nodiscard]] static std::optional<GltfModel> load(const std::filesystem::path& file, std::string* error = nullptr);
    // From memory; relative URIs resolve against `baseDir`.
    [[nodiscard]] static std::optional<GltfModel> loadFromMemory(std::span<const std::uint8_t> bytes,
                                                                 const std::filesystem::path& baseDir,
                                                                 std::string* error = nullptr);
};

}  // namespace pagepop::engine
