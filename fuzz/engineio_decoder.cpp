// Engine.IO decoding: polling payloads, single packets and the open handshake never crash on any
// input, and what decodes encodes back to the same records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/SocketIO/Engine/EnginePacket.h"

namespace {

// Deeply nested and unpaired-surrogate handshakes and records, checked once: no crash.
void checkFixedInputs() {
    using namespace platform::sio;
    const std::string deep = "0" + std::string(100000, '[') + std::string(100000, ']');
    (void)parseHandshake(deep.substr(1));
    (void)decodePollingPayload(deep + "\x1e" + "4" + deep.substr(1));
    (void)parseHandshake("{\"sid\":\"a\\ud83d\",\"pingInterval\":1,\"pingTimeout\":1}");
    (void)decodePollingPayload(
        "42[\"e\",\"abc\\ud83d\"]\x1e"
        "42[\"e\",\"\\udc00\"]");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::sio;
    static const bool fixed = (checkFixedInputs(), true);
    (void)fixed;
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
        const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (base64Decode(base64Encode(view)) != bytes) __builtin_trap();
    }
    return 0;
}
