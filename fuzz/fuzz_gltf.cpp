// Models are content files: text glTF and .glb alike must load or be refused with a message.
#include <cstdint>
#include <span>
#include <string>

#include "engine/render/GltfLoader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    (void)pagepop::engine::GltfLoader::loadFromMemory(std::span<const std::uint8_t>(data, size), "/nonexistent", &error);
    return 0;
}
