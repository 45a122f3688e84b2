// Engine.IO decoding: polling payloads, single packets and the open handshake never crash on any
// input, and what decodes encodes back to the same records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/SocketIO/Engine/EnginePacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::sio;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto packets = decodePollingPayload(input)) {
        auto again = decodePollingPayload(encodePollingPayload(*packets));
        if (!again || *again != *packets) __builtin_trap();
    }
    if (auto packet = decodeEnginePacket(input)) {
        if (encodeEnginePacket(*packet) != input) __builtin_trap();
    }
    (void)parseHandshake(input);
    if (auto bytes = base64Decode(input)) {
        if (base64Decode(base64Encode(*bytes)) != bytes) __builtin_trap();
    }
    return 0;
}
