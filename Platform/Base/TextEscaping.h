#pragma once

#include <string>
#include <string_view>

#include "Platform/Export.h"

namespace platform {

// The forms a text takes in the platform's log lines and URLs. Each works byte by byte, so a text's
// form inside a longer text's form is the text's own form: what lets redaction find a secret in them.

// Appends `text` with its control characters escaped ("\n", "\r", "\t", "\0", others as "\u{1b}");
// with `escapeQuotes`, also double quotes and backslashes. No quotes are added around it.
PLATFORM_EXPORT void appendEscaped(std::string& out, std::string_view text, bool escapeQuotes);

// `text` with its control characters escaped and nothing else changed: an event name in a log line.
PLATFORM_EXPORT std::string escapingControlCharacters(std::string_view text);

// A text in the platform's debug form: within double quotation marks, with control characters,
// quotes and backslashes escaped.
PLATFORM_EXPORT std::string debugDescription(std::string_view text);

// Whether `c` is an unreserved URL character: a letter, a digit, "-", ".", "_" or "~".
PLATFORM_EXPORT bool isUnreservedByte(unsigned char c);

// `text` with every byte that `keep` refuses as "%XX", upper-case. By default every byte but the
// unreserved ones: a query value as the platform's URLs and the Socket.IO client's requests carry it.
PLATFORM_EXPORT std::string percentEncoded(std::string_view text, bool (*keep)(unsigned char) = isUnreservedByte);

}  // namespace platform
