// Socket.IO decoding and attachment reassembly never crash: the input is split into one text packet
// and binary messages at 0xff bytes, fed to the assembler in order, and every complete packet is
// encoded again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/SocketIO/SocketPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::sio;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    SocketPacketAssembler assembler;
    SocketPacket packet;
    size_t start = 0;
    bool first = true;
    while (start <= input.size()) {
        size_t end = input.find('\xff', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view part = input.substr(start, end - start);
        const auto result = first ? assembler.addText(part, packet) : assembler.addBinary(std::string(part), packet);
        first = part.empty() ? !first : false;
        if (result == SocketPacketAssembler::Result::packet) (void)encodeSocketPacket(packet);
        start = end + 1;
    }
    if (auto decoded = decodeSocketPacket(input)) (void)encodeSocketPacket(*decoded);
    return 0;
}
