/*
 * Turns Engine.IO packets into their text and polling forms and back, and reads the JSON
 * handshake. A polling body is split into records: a leading 'b' sends a record to the base64
 * code, anything else goes to the single-packet decoder. Decoding is all or nothing, so one bad
 * record rejects the whole body. The in-place variants give the same results but reuse the
 * caller's buffer where they can.
 */
#include "Platform/SocketIO/Engine/EnginePacket.h"

#include <openssl/evp.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace platform::sio {

namespace {
constexpr char kRecordSeparator = '\x1e';
}

std::optional<EnginePacket> decodeEnginePacket(std::string_view text) {
    // The digit is cast straight to the enum, so this range check is what keeps the type valid.
    // "4hi" gives a message with the data "hi", and "2" a ping without data.
    if (text.empty() || text[0] < '0' || text[0] > '6') return std::nullopt;
    return EnginePacket::text(static_cast<EnginePacketType>(text[0]), std::string(text.substr(1)));
}

std::optional<EnginePacket> decodeEnginePacketInPlace(std::string&& text) {
    if (text.empty() || text[0] < '0' || text[0] > '6') return std::nullopt;
    // Read before the erase shifts the digit out.
    const auto type = static_cast<EnginePacketType>(text[0]);
    text.erase(0, 1);  // in place
    return EnginePacket::text(type, std::move(text));
}

std::string encodeEnginePacket(const EnginePacket& packet) {
    std::string out;
    out.reserve(packet.data.size() + 1);
    out.push_back(static_cast<char>(packet.type));
    out += packet.data;
    return out;
}

std::optional<std::vector<EnginePacket>> decodePollingPayload(std::string_view body) {
    std::vector<EnginePacket> packets;
    if (body.empty()) return std::nullopt;
    size_t start = 0;
    // The "<=" gives a body that ends in a separator a last, empty record, which fails to decode
    // and rejects the body. For "4a", separator, "4b" (size 5) the records start at 0 and 3; then
    // start is 6 and the loop ends.
    while (start <= body.size()) {
        size_t end = body.find(kRecordSeparator, start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view record = body.substr(start, end - start);
        if (!record.empty() && record[0] == 'b') {
            auto bytes = base64Decode(record.substr(1));
            if (!bytes) return std::nullopt;
            packets.push_back(EnginePacket::bytes(std::move(*bytes)));
        } else {
            auto packet = decodeEnginePacket(record);
            if (!packet) return std::nullopt;
            packets.push_back(std::move(*packet));
        }
        start = end + 1;
    }
    return packets;
}

std::optional<std::vector<EnginePacket>> decodePollingPayloadInPlace(std::string&& body) {
    // Only a lone text record can reuse the buffer: base64 needs new storage and several records
    // need splitting. An empty body is left to the general path, which refuses it.
    if (body.empty() || body[0] == 'b' || body.find(kRecordSeparator) != std::string::npos) {
        return decodePollingPayload(std::string_view(body));
    }
    auto packet = decodeEnginePacketInPlace(std::move(body));
    if (!packet) return std::nullopt;
    std::vector<EnginePacket> packets;
    packets.push_back(std::move(*packet));
    return packets;
}

std::string encodePollingPayload(const std::vector<EnginePacket>& packets) {
    std::string out;
    size_t size = 0;
    // Counts a separator for each packet, one more than is written. The spare byte leaves room for
    // the NUL that appendBase64 briefly needs after a last binary record.
    for (const auto& packet : packets) size += pollingRecordSize(packet) + 1;
    out.reserve(size);
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i > 0) out.push_back(kRecordSeparator);
        if (packets[i].binary) {
            out.push_back('b');
            appendBase64(out, packets[i].binaryData.data(), packets[i].binaryData.size());
        } else {
            out += encodeEnginePacket(packets[i]);
        }
    }
    return out;
}

size_t pollingRecordSize(const EnginePacket& packet) {
    // Must agree with what encodePollingPayload writes. Base64 makes 4 characters of each started
    // group of 3 bytes: 4 bytes give (4 + 2) / 3 * 4 = 8, and 9 with the 'b'.
    return packet.binary ? 1 + (packet.binaryData.size() + 2) / 3 * 4 : 1 + packet.data.size();
}

std::optional<EngineHandshake> parseHandshake(std::string_view text) {
    // The false makes a syntax error come back as a discarded value instead of an exception.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto sid = j.find("sid");
    if (sid == j.end() || !sid->is_string() || sid->get_ref<const std::string&>().empty()) return std::nullopt;
    EngineHandshake h;
    h.sid = sid->get<std::string>();
    if (auto u = j.find("upgrades"); u != j.end() && u->is_array()) {
        for (const auto& item : *u) {
            if (item.is_string()) h.upgrades.push_back(item.get<std::string>());
        }
    }
    auto number = [&](const char* key, int64_t& field, int64_t low, int64_t high) {
        // An integer below the range is raised, not refused: a pingInterval of 0 becomes 1. A
        // missing or non-integer value, such as 2.5, keeps the default.
        if (auto v = j.find(key); v != j.end() && v->is_number_integer()) {
            field = std::clamp<int64_t>(v->get<int64_t>(), low, high);
        }
    };
    number("pingInterval", h.pingInterval, 1, 24 * 3600 * 1000);
    number("pingTimeout", h.pingTimeout, 1, 24 * 3600 * 1000);
    number("maxPayload", h.maxPayload, 1, int64_t{1} << 40);
    return h;
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    appendBase64(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return out;
}

void appendBase64(std::string& out, const uint8_t* bytes, size_t size) {
    const size_t start = out.size();
    // The extra byte is for the NUL that EVP_EncodeBlock writes after the text; the second resize
    // drops it. Three bytes grow the string by 5, then leave 4.
    out.resize(start + (size + 2) / 3 * 4 + 1);
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start), bytes, static_cast<int>(size));
    out.resize(start + static_cast<size_t>(n));
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool alpha =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        // Padding may only be the last character, or the last two together: "QQ==" passes, "Q=Q="
        // does not.
        const bool pad = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!alpha && !pad) return std::nullopt;
    }
    // Leaves early because back() below must not be called on an empty text.
    if (text.empty()) return Bytes();
    Bytes out(text.size() / 4 * 3);
    const int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    size_t size = static_cast<size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes, so each '=' takes one off: "QQ==" gives n = 3
    // and leaves one byte, "A".
    if (text.back() == '=') --size;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
    out.resize(size);
    return out;
}

}  // namespace platform::sio
