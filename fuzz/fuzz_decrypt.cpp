// Saved colourings are files on the device: any bytes must decrypt or be refused.
#include <cstdint>
#include <exception>
#include <span>

#include "app/colouring/ZendaroHelper.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (auto* decrypt : {&pagepop::app::ZendaroHelper::DecryptPlaintext, &pagepop::app::ZendaroHelper::DecryptBytes}) {
        try {
            (void)decrypt(bytes, "a pass phrase", "a salt value");
        } catch (const std::exception&) {
        }
    }
    return 0;
}
