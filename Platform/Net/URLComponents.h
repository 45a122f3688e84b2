#pragma once

#include "Platform/Export.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class URL;

// One name-value pair of a query; a value may be absent ("?flag").
struct PLATFORM_EXPORT URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const URLQueryItem&) const = default;
};

// The parts of a URL reference (RFC 3986), kept percent-encoded as they appear in the text. Made by
// parsing a text, which fails on anything RFC 3986 does not allow, or filled in part by part.
struct PLATFORM_EXPORT URLComponents {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    // Without the brackets of an IPv6 literal. Absent when the text has no authority (or an empty one).
    std::optional<std::string> host;
    std::optional<int> port;
    std::string percentEncodedPath;
    std::optional<std::string> percentEncodedQuery;
    std::optional<std::string> fragment;

    // Parses an absolute URL or a relative reference; nothing for an empty or malformed text.
    static std::optional<URLComponents> make(std::string_view text);

    // The path with its percent-escapes decoded.
    std::string path() const;
    // The query split at "&" and "=", decoded; empty without a query.
    std::vector<URLQueryItem> queryItems() const;
    // Replaces the query; names and values are encoded with percentEncodeQueryItemValue.
    void setQueryItems(const std::vector<URLQueryItem>& items);

    // The text of the reference (IPv6 hosts bracketed again).
    std::string string() const;
    // The reference as a URL; nothing when the parts do not make a valid one.
    std::optional<URL> url() const;

    bool operator==(const URLComponents&) const = default;
};

// Encodes every byte but the unreserved ones (letters, digits, "-", ".", "_", "~"), so the value is
// safe inside a query item whatever it holds ("&", "=", "+", "/", "?" and "#" included).
PLATFORM_EXPORT std::string percentEncodeQueryItemValue(std::string_view value);
// Encodes a text as exactly one path segment: every byte but the unreserved ones, so "/" becomes
// "%2F"; the dot segments "." and ".." are encoded too, so no segment can climb the path.
PLATFORM_EXPORT std::string percentEncodePathSegment(std::string_view segment);
// Decodes percent-escapes; nothing when an escape is malformed.
PLATFORM_EXPORT std::optional<std::string> percentDecode(std::string_view text);

}  // namespace platform
