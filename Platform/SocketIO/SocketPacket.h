#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/SocketIO/Engine/EnginePacket.h"

namespace platform::sio {

// Socket.IO v5 packet types, as their wire digits.
enum class SocketPacketType {
    connect = 0,
    disconnect = 1,
    event = 2,
    ack = 3,
    connectError = 4,
    binaryEvent = 5,
    binaryAck = 6,
};

// One Socket.IO packet. In a decoded binary packet `data` holds binary values in place of the
// placeholders once all attachments have arrived.
struct SocketPacket {
    SocketPacketType type = SocketPacketType::event;
    std::string nsp = "/";
    std::optional<uint64_t> id;
    nlohmann::json data;  // null when the packet has no payload
    size_t attachments = 0;
};

// The text of a packet and its attachments, each to be sent as its own binary message after it.
struct EncodedSocketPacket {
    std::string text;
    std::vector<Bytes> attachments;
};

// Encodes `packet`; binary values in its data become placeholders and attachments (their bytes are
// moved, not copied), and an event or ack with attachments becomes a binary event or ack.
EncodedSocketPacket encodeSocketPacket(SocketPacket packet);

// Why a packet was refused.
enum class SocketPacketError { malformed, tooDeep };

// Decodes the text of a packet (placeholders not yet resolved). Nothing on malformed input, on a payload
// of the wrong shape for its type, on more attachments than `kMaxAttachments`, or on arrays and objects
// nested deeper than `kSocketIOMaxNestingDepth` (then `why` says so). Texts move from the parser into
// the items, so a large text is not held twice.
std::optional<SocketPacket> decodeSocketPacket(std::string_view text, SocketPacketError* why = nullptr);
constexpr size_t kMaxAttachments = 1000;

// Rebuilds binary packets from a text packet and the binary messages that follow it, strictly in
// arrival order: a packet waits until its attachments have come.
class SocketPacketAssembler {
  public:
    enum class Result { packet, pending, error, tooDeep };
    // A text message. `packet` when `out` is complete, `pending` while attachments are due, `error` on
    // malformed input or a text while attachments were still due, `tooDeep` for nesting past the limit.
    Result addText(std::string_view text, SocketPacket& out);
    // A binary message. `error` when no packet awaits attachments, or, with the last attachment, when
    // the placeholders do not name each attachment exactly once. The bytes move into the packet's data.
    Result addBinary(Bytes bytes, SocketPacket& out);
    void reset();

  private:
    Result finish(SocketPacket& out);
    std::optional<SocketPacket> pending_;
    std::vector<Bytes> buffers_;
};

}  // namespace platform::sio
