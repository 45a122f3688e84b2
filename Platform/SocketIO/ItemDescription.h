#pragma once

#include "Platform/Export.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "Platform/Base/TextEscaping.h"  // the escapes of texts the description uses, for its users too

namespace platform {

// How an item list is described; each library chooses its own redaction and nesting cut.
struct PLATFORM_EXPORT ItemDescriptionStyle {
    // Lists and objects nested deeper than this are shown as "[...]".
    int maxNesting = 0;
    // Appends a text item or an object key as shown; by default in its debug form.
    std::function<void(std::string& out, const std::string& text)> appendText;
    // Appends an object member's value in a form of its own and returns true, or returns false and
    // appends nothing, for the value's usual description. Empty: always the usual description.
    std::function<bool(std::string& out, const std::string& key, const nlohmann::json& value)> appendMember;
};

// How a description shows OnAckCallback::kDisconnected (the items of an acknowledgement whose socket
// went first), wherever it stands: the JSON text "\u0000disconnected", quotes included. Being a JSON
// string, it leaves a described list of texts, numbers and booleans readable as JSON. No item is
// described as it: a text (in the default style) is quoted with a backslash of its own doubled, its NUL
// written "\0" and its other control characters "\n", "\r", "\t" or "\u{1b}", never "\u" and four hex
// digits; nothing else starts with a quote. Even read back as JSON it starts with a NUL, which a text
// holding one never reads back as ("\0" is no JSON escape).
inline constexpr std::string_view kDisconnectedDescription = R"("\u0000disconnected")";

// The textual description of an event's item list for log lines, in the platform's style:
// ["text", 1, 0.5, ["key": true], [:], <null>, 3 bytes]. Texts go through the style (quoted and
// escaped by default), so no item can forge a line; binary items are described by their size only.
// The disconnected marker is shown as kDisconnectedDescription.
PLATFORM_EXPORT std::string describeItems(const nlohmann::json& items, const ItemDescriptionStyle& style);

// The `appendMember` of the libraries' log lines: a header field's cookie values are redacted where
// they stand (the client's "websocketUpgrade" event carries the upgrade's header fields).
PLATFORM_EXPORT bool appendRedactingHeaderField(std::string& out, const std::string& key, const nlohmann::json& value);

}  // namespace platform
