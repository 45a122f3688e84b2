#include "Textavia/Manager/MVItemDescription.h"

#include <algorithm>
#include <cstdio>

namespace textavia {

namespace {

// Control characters as escapes; with `quoted`, also quotes and backslashes, inside double quotes.
void appendEscaped(std::string& out, const std::string& text, bool quoted) {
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

class Describer {
  public:
    explicit Describer(const std::vector<std::string>& secrets) : secrets_(secrets) {}

    void text(std::string& out, const std::string& value) const {
        const bool secret = !value.empty() && std::find(secrets_.begin(), secrets_.end(), value) != secrets_.end();
        if (secret) {
            out += "<redacted>";
        } else {
            appendEscaped(out, value, true);
        }
    }

    void value(std::string& out, const nlohmann::json& value, int depth) const {
        using Type = nlohmann::json::value_t;
        if ((value.type() == Type::array || value.type() == Type::object) && depth > kMaxDescribedDepth) {
            out += "[...]";
            return;
        }
        switch (value.type()) {
            case Type::string:
                text(out, value.get_ref<const std::string&>());
                break;
            case Type::array: {
                out += '[';
                bool first = true;
                for (const auto& item : value) {
                    if (!first) out += ", ";
                    first = false;
                    this->value(out, item, depth + 1);
                }
                out += ']';
                break;
            }
            case Type::object: {
                if (value.empty()) {
                    out += "[:]";
                    break;
                }
                out += '[';
                bool first = true;
                for (const auto& [key, item] : value.items()) {
                    if (!first) out += ", ";
                    first = false;
                    text(out, key);
                    out += ": ";
                    this->value(out, item, depth + 1);
                }
                out += ']';
                break;
            }
            case Type::binary:
                out += std::to_string(value.get_binary().size()) + " bytes";
                break;
            case Type::null:
            case Type::discarded:
                out += "<null>";
                break;
            default:  // numbers and booleans
                out += value.dump();
        }
    }

  private:
    const std::vector<std::string>& secrets_;
};

}  // namespace

std::string describeItems(const nlohmann::json& items, const std::vector<std::string>& secrets) {
    std::string out;
    Describer(secrets).value(out, items, 0);
    return out;
}

std::string escapingControlCharacters(const std::string& text) {
    std::string out;
    appendEscaped(out, text, false);
    return out;
}

}  // namespace textavia
