/*
 * Renders a JSON item list as one line of text by a recursive walk that appends to a single
 * string. The style decides how texts and keys are written, where nesting is cut, and which object
 * members get a form of their own. The header field function is one such member hook.
 */
#include "Platform/SocketIO/ItemDescription.h"

#include "Platform/Base/Redaction.h"

namespace platform {

namespace {

void appendText(std::string& out, const std::string& text, const ItemDescriptionStyle& style) {
    if (style.appendText) {
        style.appendText(out, text);
    } else {
        out += debugDescription(text);
    }
}

void describe(std::string& out, const nlohmann::json& value, int depth, const ItemDescriptionStyle& style) {
    using Type = nlohmann::json::value_t;
    // The outermost value has depth 0, so with maxNesting 0, [1, [2]] gives "[1, [...]]". Scalars
    // are never cut, while an empty object past the limit shows as "[...]", not "[:]".
    if (depth > style.maxNesting && (value.is_array() || value.is_object())) {
        out += "[...]";
        return;
    }
    switch (value.type()) {
        case Type::string:
            appendText(out, value.get_ref<const std::string&>(), style);
            break;
        case Type::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ", ";
                first = false;
                describe(out, item, depth + 1, style);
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
                appendText(out, key, style);
                out += ": ";
                // The hook runs before the nesting cut and sees the raw value. If it returned
                // false after appending, the value would appear twice.
                if (!style.appendMember || !style.appendMember(out, key, item)) describe(out, item, depth + 1, style);
            }
            out += ']';
            break;
        }
        case Type::binary:
            out += std::to_string(value.get_binary().size()) + " bytes";
            break;
        case Type::null:
            out += "<null>";
            break;
        case Type::discarded:
            out += kDisconnectedDescription;
            break;
        // A NaN or infinite number dumps as "null", without the angle brackets of a real null.
        default:  // numbers and booleans
            out += value.dump();
    }
}

}  // namespace

std::string describeItems(const nlohmann::json& items, const ItemDescriptionStyle& style) {
    std::string out;
    describe(out, items, 0, style);
    return out;
}

bool appendRedactingHeaderField(std::string& out, const std::string& key, const nlohmann::json& value) {
    // get_ref throws on a type mismatch, so other values must leave here.
    if (!value.is_string()) return false;
    const auto shown = Redaction::redactingHeaderField(key, value.get_ref<const std::string&>());
    if (!shown) return false;
    out += debugDescription(*shown);
    return true;
}

}  // namespace platform
