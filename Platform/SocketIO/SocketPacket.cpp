#include "Platform/SocketIO/SocketPacket.h"

#include <algorithm>
#include <boost/beast/websocket/detail/utf8_checker.hpp>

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

// Puts each buffer in place of its placeholder. A well-formed packet names each attachment exactly
// once: a number out of range or named again refuses the packet (a repeated one would copy its
// attachment each time, so a small text could claim many times the bytes received).
bool fillPlaceholders(json& node, std::vector<Bytes>& buffers, std::vector<bool>& used, int depth) {
    if (depth > kMaxNestingDepth) return false;
    if (isPlaceholder(node)) {
        const auto num = node["num"].get<int64_t>();
        if (num < 0 || static_cast<size_t>(num) >= buffers.size()) return false;
        const auto index = static_cast<size_t>(num);
        if (used[index]) return false;
        used[index] = true;
        node = json::binary(std::move(buffers[index]));
        return true;
    }
    if (node.is_array() || node.is_object()) {
        for (auto& child : node) {
            if (!fillPlaceholders(child, buffers, used, depth + 1)) return false;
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

// Texts of this size or more, without escapes, skip the parser: it would hold them twice more
// (its token and its record of the raw input) beside the packet's own text.
constexpr size_t kLargeText = 64 * 1024;

// What the scan before parsing found.
struct ScannedJson {
    // The text to parse when it differs from the input (otherwise empty): lone surrogates replaced,
    // large texts cut out (their quotes left).
    std::string edited;
    // The large texts cut out, in document order, as views into the input, and the ordinal of each
    // among all strings of the document (keys included).
    std::vector<std::pair<size_t, std::string_view>> largeTexts;
};

// One pass over JSON text before it is parsed: false when arrays and objects nest deeper than
// `kMaxNestingDepth`. An escaped UTF-16 surrogate without its pair (legal in JavaScript strings) is
// written as U+FFFD, which the parser would refuse.
bool scanJson(std::string_view s, ScannedJson& out) {
    int depth = 0;
    bool inString = false;
    size_t stringStart = 0;
    bool escaped = false;  // the current string holds an escape
    size_t strings = 0;
    size_t copied = 0;  // s[0, copied) is in `out.edited` already
    auto cut = [&](size_t at, size_t length, std::string_view with) {
        out.edited.append(s.substr(copied, at - copied));
        out.edited += with;
        copied = at + length;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (inString) {
            if (c == '"') {
                inString = false;
                const size_t length = i - stringStart;
                if (!escaped && length >= kLargeText) {
                    out.largeTexts.emplace_back(strings, s.substr(stringStart, length));
                    cut(stringStart, length, {});
                }
                ++strings;
            } else if (c == '\\' && i + 1 < s.size()) {
                escaped = true;
                const int unit = escapedUnit(s, i);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    const int next = escapedUnit(s, i + 6);
                    if (next >= 0xDC00 && next <= 0xDFFF) {
                        i += 11;  // a proper pair
                    } else {
                        cut(i, 6, "\\ufffd");
                        i += 5;
                    }
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    cut(i, 6, "\\ufffd");
                    i += 5;
                } else {
                    ++i;  // the escaped character (the rest of \uXXXX is plain text)
                }
            }
        } else if (c == '"') {
            inString = true;
            stringStart = i + 1;
            escaped = false;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNestingDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    if (copied > 0) out.edited.append(s.substr(copied));
    return true;
}

// Builds the value as nlohmann's own DOM parser does, but moves each text out of the lexer's buffer
// instead of copying it, and puts the large texts the scan cut out back in their places (checked as
// the parser checks a string: valid UTF-8, no control characters).
class MovingDomBuilder {
  public:
    MovingDomBuilder(json& root, const ScannedJson& scan) : root_(root), scan_(scan) {}

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(json::number_integer_t v) { return add(v); }
    bool number_unsigned(json::number_unsigned_t v) { return add(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return add(v); }
    bool string(json::string_t& v) { return restore(v) && add(std::move(v)); }
    bool binary(json::binary_t& v) { return add(json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool key(json::string_t& k) {
        if (!restore(k)) return false;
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
    // The string with this ordinal, when the scan cut it out.
    bool restore(json::string_t& v) {
        const size_t ordinal = strings_++;
        if (next_ == scan_.largeTexts.size() || scan_.largeTexts[next_].first != ordinal) return true;
        const std::string_view text = scan_.largeTexts[next_++].second;
        if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
            return false;
        }
        if (!boost::beast::websocket::detail::check_utf8(text.data(), text.size())) return false;
        v.assign(text);
        return true;
    }

    json& root_;
    const ScannedJson& scan_;
    std::vector<json*> stack_;
    json* key_ = nullptr;
    size_t strings_ = 0;
    size_t next_ = 0;
};

bool parseMoving(std::string_view text, const ScannedJson& scan, json& out) {
    MovingDomBuilder builder(out, scan);
    if (json::sax_parse(scan.edited.empty() ? text : std::string_view(scan.edited), &builder,
                        json::input_format_t::json, true)) {
        return true;
    }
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
        ScannedJson scan;
        if (!scanJson(text, scan)) {
            if (why) *why = SocketPacketError::tooDeep;
            return std::nullopt;
        }
        if (!parseMoving(text, scan, p.data)) return std::nullopt;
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
    // Every attachment fills one place: one left over makes the packet as malformed as a repeat.
    std::vector<bool> used(buffers.size(), false);
    if (!fillPlaceholders(packet.data, buffers, used, 0)) return Result::error;
    if (std::find(used.begin(), used.end(), false) != used.end()) return Result::error;
    packet.type = packet.type == SocketPacketType::binaryAck ? SocketPacketType::ack : SocketPacketType::event;
    out = std::move(packet);
    return Result::packet;
}

void SocketPacketAssembler::reset() {
    pending_.reset();
    buffers_.clear();
}

}  // namespace platform::sio
