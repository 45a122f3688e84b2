#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vivacore {

// The textual description of an event's item list for log lines: ["text", 1, 0.5, ["key": true], 3 bytes].
// Texts are quoted with control characters, quotes and backslashes escaped, so no item can forge a
// line; binary items are described by their size only. The cookie values of "Cookie" and
// "Set-Cookie" header fields (keys of any case) are shown as "<redacted>"; the rest of the redaction
// policy (platform::Redaction) applies to the whole log line. Lists and objects nested deeper than
// the Socket.IO decoder allows are shown as "[...]".
std::string describeItems(const nlohmann::json& items);

// `text` with its control characters escaped as above and nothing else changed: an event name in a
// log line.
std::string escapingControlCharacters(const std::string& text);

// A text in the platform's debug form: within double quotation marks, escaped as above.
std::string debugDescription(const std::string& text);

// Prints `text` in its debug form as one line on the standard output (never into the log file).
void consoleLine(const std::string& text);

}  // namespace vivacore
