#include "Vivacore/Manager/MVItemDescription.h"

#include <cstdio>

namespace vivacore {

namespace {

// Control characters as escapes; with `quoted`, also quotes and backslashes, inside double quotes.
void appendEscaped(std::string& out, const std::string& text, bool quoted = true) {
    if (quoted) out += '"';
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
    if (quoted) out += '"';
}

void redact(std::string& text, const std::string& secret) {
    static const std::string kRedacted = "<redacted>";
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedacted.size())) {
        text.replace(at, secret.size(), kRedacted);
    }
}

void appendText(std::string& out, std::string text, const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        if (!secret.empty()) redact(text, secret);
    }
    appendEscaped(out, text);
}

void describe(std::string& out, const nlohmann::json& value, const std::vector<std::string>& secrets) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            appendText(out, value.get_ref<const std::string&>(), secrets);
            break;
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ", ";
                first = false;
                describe(out, item, secrets);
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
                appendText(out, key, secrets);
                out += ": ";
                describe(out, item, secrets);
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

std::string describeItems(const nlohmann::json& items, const std::vector<std::string>& secrets) {
    std::string out;
    describe(out, items, secrets);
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
