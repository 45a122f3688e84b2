#include "Vivacore/Manager/MVItemDescription.h"

#include "Platform/SocketIO/SocketIOClient.h"

#include <cctype>
#include <cstdio>
#include <string_view>

namespace vivacore {

namespace {

constexpr std::string_view kRedacted = "<redacted>";

// As deep as the Socket.IO decoder lets an item nest; anything deeper is described as "[...]".
constexpr int kMaxNesting = platform::kSocketIOMaxNestingDepth;

// Control characters as escapes; with `quoted`, also quotes and backslashes.
void appendEscapedPiece(std::string& out, std::string_view text, bool quoted) {
    for (const unsigned char c : text) {
        switch (c) {
            case '"':
                out += quoted ? "\\\"" : "\"";
                break;
            case '\\':
                out += quoted ? "\\\\" : "\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}

void appendEscaped(std::string& out, std::string_view text, bool quoted = true) {
    if (quoted) out += '"';
    appendEscapedPiece(out, text, quoted);
    if (quoted) out += '"';
}

// A quoted text whose query parameters named "token" (after "?" or "&") show "<redacted>" as their
// value, which runs to the next "&", "#", quote or white space.
void appendText(std::string& out, std::string_view text) {
    static constexpr std::string_view kToken = "token=";
    out += '"';
    std::size_t done = 0;
    for (std::size_t at = text.find(kToken); at != std::string_view::npos; at = text.find(kToken, at + 1)) {
        if (at == 0 || (text[at - 1] != '?' && text[at - 1] != '&')) continue;
        const std::size_t value = at + kToken.size();
        std::size_t end = text.find_first_of("&#\" \t\r\n", value);
        if (end == std::string_view::npos) end = text.size();
        appendEscapedPiece(out, text.substr(done, value - done), true);
        out += kRedacted;
        done = end;
        at = end > 0 ? end - 1 : 0;
    }
    appendEscapedPiece(out, text.substr(done), true);
    out += '"';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A "Cookie" header value ("a=1; b=2"): every cookie's value redacted. A "Set-Cookie" value
// ("a=1; Path=/"): only its first pair is the cookie.
void appendCookieHeader(std::string& out, std::string_view header, bool setCookie) {
    std::string shown;
    bool first = true;
    while (!header.empty()) {
        const std::size_t semi = header.find(';');
        std::string_view pair = header.substr(0, semi);
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        if (!first) shown += ';';
        const std::size_t eq = pair.find('=');
        if ((first || !setCookie) && eq != std::string_view::npos) {
            shown.append(pair.substr(0, eq + 1));
            shown.append(kRedacted);
        } else {
            shown.append(pair);
        }
        first = false;
    }
    appendEscaped(out, shown);
}

void describe(std::string& out, const nlohmann::json& value, int depth) {
    if (depth > kMaxNesting && (value.is_array() || value.is_object())) {
        out += "[...]";
        return;
    }
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            appendText(out, value.get_ref<const std::string&>());
            break;
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ", ";
                first = false;
                describe(out, item, depth + 1);
            }
            out += ']';
            break;
        }
        case nlohmann::json::value_t::object: {
            if (value.empty()) {
                out += "[:]";
                break;
            }
            out += '[';
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ", ";
                first = false;
                appendText(out, key);
                out += ": ";
                // Header fields of the client's "websocketUpgrade" event carry cookie values.
                const bool cookie = equalsIgnoringCase(key, "cookie");
                if ((cookie || equalsIgnoringCase(key, "set-cookie")) && item.is_string()) {
                    appendCookieHeader(out, item.get_ref<const std::string&>(), !cookie);
                } else {
                    describe(out, item, depth + 1);
                }
            }
            out += ']';
            break;
        }
        case nlohmann::json::value_t::binary:
            out += std::to_string(value.get_binary().size()) + " bytes";
            break;
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            out += "<null>";
            break;
        default:  // numbers and booleans
            out += value.dump();
    }
}

}  // namespace

std::string describeItems(const nlohmann::json& items) {
    std::string out;
    describe(out, items, 0);
    return out;
}

std::string debugDescription(const std::string& text) {
    std::string out;
    appendEscaped(out, text);
    return out;
}

void consoleLine(const std::string& text) {
    const std::string line = debugDescription(text) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

std::string escapingControlCharacters(const std::string& text) {
    std::string out;
    appendEscaped(out, text, false);
    return out;
}

}  // namespace vivacore
