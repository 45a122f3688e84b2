#pragma once

#include "Platform/Export.h"

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Net/URLComponents.h"

namespace platform {

// An RFC 3986 URL reference (absolute, or relative without a base), immutable once made.
class PLATFORM_EXPORT URL {
  public:
    // Parses `text`; nothing when it is empty or not a valid URL reference.
    static std::optional<URL> make(std::string text);
    // A file URL for a local path ("file:///tmp/a%20b"); a relative path is taken from the working
    // folder. It has no host.
    static URL fileURL(std::string_view path);

    // The text the URL was made from.
    const std::string& absoluteString() const { return text_; }
    const std::optional<std::string>& scheme() const { return components_.scheme; }
    // Absent for a relative path and for an empty authority ("file:///x").
    std::optional<std::string> host() const;
    const std::optional<int>& port() const { return components_.port; }
    // The decoded path without a trailing "/" ("/liveness/v1" for ".../liveness/v1/"); "/" stays "/".
    std::string path() const;
    const std::string& percentEncodedPath() const { return components_.percentEncodedPath; }
    // Percent-encoded, as it appears in the text.
    const std::optional<std::string>& query() const { return components_.percentEncodedQuery; }
    const std::optional<std::string>& fragment() const { return components_.fragment; }
    const URLComponents& components() const { return components_; }
    bool isFileURL() const { return components_.scheme == "file"; }

    // Appends a path component: exactly one "/" joins the path and `component` (whose leading "/"
    // are dropped, its trailing one kept): "https://h" + "/liveness/v1/" -> "https://h/liveness/v1/",
    // "https://h/api/" + "/ocr/v1/" -> "https://h/api/ocr/v1/". Bytes a path may not hold are
    // percent-encoded; well-formed escapes in `component` are kept as they are, so a segment made
    // with percentEncodePathSegment stays one segment. Query and fragment are kept.
    URL appendingPathComponent(std::string_view component) const;

    bool operator==(const URL& other) const { return text_ == other.text_; }

  private:
    URL(std::string text, URLComponents components) : text_(std::move(text)), components_(std::move(components)) {}

    std::string text_;
    URLComponents components_;
};

}  // namespace platform
