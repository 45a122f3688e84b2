/*
 * Escapes text for descriptions and percent-encodes it. `appendEscaped` does the work for both
 * `escapingControlCharacters` and `debugDescription`, which differ in the escaping of quotes and
 * backslashes and in the enclosing quotes. The code works byte by byte, so multi-byte UTF-8
 * characters pass through the escaping unchanged.
 */
#include "Platform/Base/TextEscaping.h"

#include <cstdio>

namespace platform {

void appendEscaped(std::string& out, std::string_view text, bool escapeQuotes) {
    // Unsigned, so that bytes from 0x80 up are not negative and do not pass for control characters
    // below.
    for (const unsigned char c : text) {
        switch (c) {
            case '"':
                out += escapeQuotes ? "\\\"" : "\"";
                break;
            case '\\':
                out += escapeQuotes ? "\\\\" : "\\";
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

std::string escapingControlCharacters(std::string_view text) {
    std::string out;
    appendEscaped(out, text, false);
    return out;
}

std::string debugDescription(std::string_view text) {
    std::string out = "\"";
    appendEscaped(out, text, true);
    out += '"';
    return out;
}

bool isUnreservedByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string percentEncoded(std::string_view text, bool (*keep)(unsigned char)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits come first: a "/" that is not kept is 0x2F and becomes "%2F".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace platform
