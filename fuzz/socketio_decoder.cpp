// Socket.IO decoding and attachment reassembly never crash: the input is split into one text packet
// and binary messages at 0xff bytes, fed to the assembler in order, and every complete packet is
// encoded again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/SocketIO/SocketIOClient.h"
#include "Platform/SocketIO/SocketPacket.h"

namespace {

// Inputs the fuzzer rarely builds by itself, checked once before it starts: nesting far past the
// limit (refused, without exhausting the stack) and just under it (decoded), and unpaired UTF-16
// surrogate escapes (decoded as U+FFFD).
void checkFixedInputs() {
    using namespace platform::sio;
    const std::string deep = "2[\"e\"," + std::string(100000, '[') + std::string(100000, ']') + "]";
    if (decodeSocketPacket(deep)) __builtin_trap();
    const int fits = platform::kSocketIOMaxNestingDepth - 1;
    const std::string shallow = "2[\"e\"," + std::string(fits, '[') + std::string(fits, ']') + "]";
    if (!decodeSocketPacket(shallow)) __builtin_trap();
    for (const char* text : {"2[\"e\",\"abc\\ud83d\"]", "2[\"e\",\"\\udc00x\"]", "2[\"e\",\"\\ud83d\\ud83d\"]",
                             "2[\"e\",{\"\\ud800\":1}]"}) {
        auto packet = decodeSocketPacket(text);
        if (!packet || packet->data.dump().find("\xef\xbf\xbd") == std::string::npos) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::sio;
    static const bool fixed = (checkFixedInputs(), true);
    (void)fixed;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    SocketPacketAssembler assembler;
    SocketPacket packet;
    size_t start = 0;
    bool first = true;
    while (start <= input.size()) {
        size_t end = input.find('\xff', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view part = input.substr(start, end - start);
        const auto result =
            first ? assembler.addText(part, packet) : assembler.addBinary(Bytes(part.begin(), part.end()), packet);
        first = part.empty() ? !first : false;
        if (result == SocketPacketAssembler::Result::packet) (void)encodeSocketPacket(packet);
        start = end + 1;
    }
    if (auto decoded = decodeSocketPacket(input)) (void)encodeSocketPacket(*decoded);
    return 0;
}
