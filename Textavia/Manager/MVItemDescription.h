#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace textavia {

// The textual description of an event's item list for log lines: ["text", 1, 0.5, ["key": true], 3 bytes].
// Texts are quoted with control characters, quotes and backslashes escaped, so no item can forge a
// line; binary items are described by their size only. The cookie values of "Cookie" and
// "Set-Cookie" header fields (keys of any case) are shown as "<redacted>"; the rest of the redaction
// policy (platform::Redaction) applies to the whole log line. Lists and dictionaries nested deeper
// than kMaxDescribedDepth are shown as [...].
std::string describeItems(const nlohmann::json& items);
inline constexpr int kMaxDescribedDepth = 16;

// `text` with its control characters escaped as above and nothing else changed.
std::string escapingControlCharacters(const std::string& text);

}  // namespace textavia
