#include "Platform/SocketIO/SocketPacket.h"

#include "Platform/SocketIO/SocketIOClient.h"

namespace platform::sio {

namespace {

using nlohmann::json;
constexpr int kMaxNestingDepth = kSocketIOMaxNestingDepth;

static_assert(std::is_same_v<json::binary_t::container_type, Bytes>, "attachments move between items and the wire");

void extractBinaries(json& node, std::vector<Bytes>& out) {
    if (node.is_binary()) {
        out.push_back(std::move(static_cast<Bytes&>(node.get_binary())));
        node = json{{"_placeholder", true}, {"num", out.size() - 1}};
    } else if (node.is_array() || node.is_object()) {
        for (auto& child : node) extractBinaries(child, out);
    }
}

bool isPlaceholder(const json& node) {
    if (!node.is_object() || node.size() != 2) return false;
    auto p = node.find("_placeholder");
    auto n = node.find("num");
    return p != node.end() && p->is_boolean() && p->get<bool>() && n != node.end() && n->is_number_integer();
}

// Puts each buffer in place of its placeholders. A buffer moves into the first node that names it;
// `filled` keeps that node, from which a later placeholder of the same number is copied.
bool fillPlaceholders(json& node, std::vector<Bytes>& buffers, std::vector<const json*>& filled, int depth) {
    if (depth > kMaxNestingDepth) return false;
    if (isPlaceholder(node)) {
        const auto num = node["num"].get<int64_t>();
        if (num < 0 || static_cast<size_t>(num) >= buffers.size()) return false;
        const auto index = static_cast<size_t>(num);
        if (filled[index]) {
            node = json::binary(filled[index]->get_binary());
        } else {
            node = json::binary(std::move(buffers[index]));
            filled[index] = &node;
        }
        return true;
    }
    if (node.is_array() || node.is_object()) {
        for (auto& child : node) {
            if (!fillPlaceholders(child, buffers, filled, depth + 1)) return false;
        }
    }
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at `i` (the backslash), or -1.
int escapedUnit(std::string_view s, size_t i) {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    int unit = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
        const int h = hexValue(s[k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// One pass over JSON text before it is parsed: false when arrays and objects nest deeper than
// `kMaxNestingDepth`. An escaped UTF-16 surrogate without its pair (legal in JavaScript strings) is
// written to `repaired` as U+FFFD, which the parser would refuse; `repaired` stays empty when the
// text needs no change.
bool scanJson(std::string_view s, std::string& repaired) {
    int depth = 0;
    bool inString = false;
    size_t copied = 0;  // s[0, copied) is in `repaired` already
    auto replace = [&](size_t at, size_t length) {
        repaired.append(s.substr(copied, at - copied));
        repaired += "\\ufffd";
        copied = at + length;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (inString) {
            if (c == '"') {
                inString = false;
            } else if (c == '\\' && i + 1 < s.size()) {
                const int unit = escapedUnit(s, i);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    const int next = escapedUnit(s, i + 6);
                    if (next >= 0xDC00 && next <= 0xDFFF) {
                        i += 11;  // a proper pair
                    } else {
                        replace(i, 6);
                        i += 5;
                    }
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    replace(i, 6);
                    i += 5;
                } else {
                    ++i;  // the escaped character (the rest of \uXXXX is plain text)
                }
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNestingDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    if (copied > 0) repaired.append(s.substr(copied));
    return true;
}

// Builds the value as nlohmann's own DOM parser does, but moves each text out of the lexer's buffer
// instead of copying it. The scan before parsing has bounded the depth.
class MovingDomBuilder {
  public:
    explicit MovingDomBuilder(json& root) : root_(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(json::number_integer_t v) { return add(v); }
    bool number_unsigned(json::number_unsigned_t v) { return add(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return add(v); }
    bool string(json::string_t& v) { return add(std::move(v)); }
    bool binary(json::binary_t& v) { return add(json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool key(json::string_t& k) {
        key_ = &(*stack_.back())[std::move(k)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  private:
    template <class Value>
    bool add(Value&& v) {
        slot() = json(std::forward<Value>(v));
        return true;
    }
    bool open(json container) {
        json& node = slot();
        node = std::move(container);
        stack_.push_back(&node);
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
    // Where the next value goes: the root, the member named by the last key, or a new array element.
    json& slot() {
        if (stack_.empty()) return root_;
        json& top = *stack_.back();
        if (top.is_object()) return *key_;
        top.push_back(nullptr);
        return top.back();
    }

    json& root_;
    std::vector<json*> stack_;
    json* key_ = nullptr;
};

bool parseMoving(std::string_view text, json& out) {
    MovingDomBuilder builder(out);
    if (json::sax_parse(text, &builder, json::input_format_t::json, true)) return true;
    out = json();
    return false;
}

bool validPayload(const SocketPacket& p) {
    switch (p.type) {
        case SocketPacketType::connect:
            return p.data.is_null() || p.data.is_object();
        case SocketPacketType::disconnect:
            return p.data.is_null();
        case SocketPacketType::connectError:
            return p.data.is_object() || p.data.is_string();
        case SocketPacketType::event:
        case SocketPacketType::binaryEvent:
            return p.data.is_array() && !p.data.empty() && (p.data[0].is_string() || p.data[0].is_number_integer());
        case SocketPacketType::ack:
        case SocketPacketType::binaryAck:
            return p.data.is_array() && p.id.has_value();
    }
    return false;
}

}  // namespace

EncodedSocketPacket encodeSocketPacket(SocketPacket packet) {
    EncodedSocketPacket out;
    if (!packet.data.is_null()) extractBinaries(packet.data, out.attachments);
    if (!out.attachments.empty()) {
        if (packet.type == SocketPacketType::event) packet.type = SocketPacketType::binaryEvent;
        if (packet.type == SocketPacketType::ack) packet.type = SocketPacketType::binaryAck;
    }
    std::string& text = out.text;
    text.push_back(static_cast<char>('0' + static_cast<int>(packet.type)));
    if (packet.type == SocketPacketType::binaryEvent || packet.type == SocketPacketType::binaryAck) {
        text += std::to_string(out.attachments.size());
        text.push_back('-');
    }
    if (packet.nsp != "/" && !packet.nsp.empty()) {
        text += packet.nsp;
        text.push_back(',');
    }
    if (packet.id) text += std::to_string(*packet.id);
    if (!packet.data.is_null()) text += packet.data.dump(-1, ' ', false, json::error_handler_t::replace);
    return out;
}

std::optional<SocketPacket> decodeSocketPacket(std::string_view s, SocketPacketError* why) {
    if (why) *why = SocketPacketError::malformed;
    if (s.empty() || s[0] < '0' || s[0] > '6') return std::nullopt;
    SocketPacket p;
    p.type = static_cast<SocketPacketType>(s[0] - '0');
    size_t i = 1;
    if (p.type == SocketPacketType::binaryEvent || p.type == SocketPacketType::binaryAck) {
        const size_t start = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == start || i >= s.size() || s[i] != '-' || i - start > 6) return std::nullopt;
        p.attachments = std::stoul(std::string(s.substr(start, i - start)));
        if (p.attachments > kMaxAttachments) return std::nullopt;
        ++i;
    }
    if (i < s.size() && s[i] == '/') {
        const size_t comma = s.find(',', i);
        const size_t end = comma == std::string_view::npos ? s.size() : comma;
        p.nsp = std::string(s.substr(i, end - i));
        i = comma == std::string_view::npos ? s.size() : comma + 1;
    }
    if (i < s.size() && isDigit(s[i])) {
        const size_t start = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i - start > 15) return std::nullopt;
        p.id = std::stoull(std::string(s.substr(start, i - start)));
    }
    if (i < s.size()) {
        const std::string_view text = s.substr(i);
        std::string repaired;
        if (!scanJson(text, repaired)) {
            if (why) *why = SocketPacketError::tooDeep;
            return std::nullopt;
        }
        if (!parseMoving(repaired.empty() ? text : std::string_view(repaired), p.data)) return std::nullopt;
    }
    if (!validPayload(p)) return std::nullopt;
    return p;
}

SocketPacketAssembler::Result SocketPacketAssembler::addText(std::string_view text, SocketPacket& out) {
    if (pending_) {
        reset();
        return Result::error;
    }
    SocketPacketError why;
    auto packet = decodeSocketPacket(text, &why);
    if (!packet) return why == SocketPacketError::tooDeep ? Result::tooDeep : Result::error;
    if (packet->attachments == 0) {
        if (packet->type == SocketPacketType::binaryEvent) packet->type = SocketPacketType::event;
        if (packet->type == SocketPacketType::binaryAck) packet->type = SocketPacketType::ack;
        out = std::move(*packet);
        return Result::packet;
    }
    pending_ = std::move(*packet);
    return Result::pending;
}

SocketPacketAssembler::Result SocketPacketAssembler::addBinary(Bytes bytes, SocketPacket& out) {
    if (!pending_) return Result::error;
    buffers_.push_back(std::move(bytes));
    if (buffers_.size() < pending_->attachments) return Result::pending;
    return finish(out);
}

SocketPacketAssembler::Result SocketPacketAssembler::finish(SocketPacket& out) {
    SocketPacket packet = std::move(*pending_);
    std::vector<Bytes> buffers = std::move(buffers_);
    reset();
    std::vector<const json*> filled(buffers.size(), nullptr);
    if (!fillPlaceholders(packet.data, buffers, filled, 0)) return Result::error;
    packet.type = packet.type == SocketPacketType::binaryAck ? SocketPacketType::ack : SocketPacketType::event;
    out = std::move(packet);
    return Result::packet;
}

void SocketPacketAssembler::reset() {
    pending_.reset();
    buffers_.clear();
}

}  // namespace platform::sio
