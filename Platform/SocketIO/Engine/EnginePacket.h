#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sio {

// Engine.IO v4 packet types, as their wire digits.
enum class EnginePacketType : char {
    open = '0',
    close = '1',
    ping = '2',
    pong = '3',
    message = '4',
    upgrade = '5',
    noop = '6',
};

// The bytes of a binary message: the container of a JSON binary value, so that an attachment moves
// between an item and the wire without a copy.
using Bytes = std::vector<uint8_t>;

// One Engine.IO packet. A binary packet is a message whose `binaryData` holds the raw bytes; a text
// packet has its data in `data`.
struct EnginePacket {
    EnginePacketType type = EnginePacketType::message;
    std::string data;
    Bytes binaryData;
    bool binary = false;

    static EnginePacket text(EnginePacketType type, std::string data = {}) {
        return {type, std::move(data), {}, false};
    }
    static EnginePacket bytes(Bytes data) { return {EnginePacketType::message, {}, std::move(data), true}; }
    bool operator==(const EnginePacket&) const = default;
};

// The open packet's handshake.
struct EngineHandshake {
    std::string sid;
    std::vector<std::string> upgrades;
    int64_t pingInterval = 25000;  // ms
    int64_t pingTimeout = 20000;   // ms
    int64_t maxPayload = 1000000;  // bytes of one polling body
};

// A text WebSocket frame or one polling record: the type digit and the data. Nothing on bad input.
std::optional<EnginePacket> decodeEnginePacket(std::string_view text);
// The same, taking the text over: its bytes become the packet's data without a copy.
std::optional<EnginePacket> decodeEnginePacketInPlace(std::string&& text);
// The text form of a non-binary packet.
std::string encodeEnginePacket(const EnginePacket& packet);

// A polling body: records joined by the record separator 0x1e; binary records are "b" + base64.
std::optional<std::vector<EnginePacket>> decodePollingPayload(std::string_view body);
// The same, taking the body over: a body of one text record becomes its packet without a copy.
std::optional<std::vector<EnginePacket>> decodePollingPayloadInPlace(std::string&& body);
std::string encodePollingPayload(const std::vector<EnginePacket>& packets);
// The length of `packet` as a polling record (without the separator).
size_t pollingRecordSize(const EnginePacket& packet);

std::optional<EngineHandshake> parseHandshake(std::string_view json);

std::string base64Encode(std::string_view bytes);
// Appends the base64 form of `size` bytes at `bytes` to `out`.
void appendBase64(std::string& out, const uint8_t* bytes, size_t size);
// Strict standard alphabet with padding; nothing on bad input.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace platform::sio
