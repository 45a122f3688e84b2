/*
 * Pairs a URL's text with its parsed parts and keeps the two in step. Parsing and writing are left
 * to URLComponents; a changed URL is made by editing a copy of the parts and writing the text
 * again from them.
 */
#include "Platform/Net/URL.h"

#include <filesystem>

namespace platform {

namespace detail {
std::string encodePathKeepingEscapes(std::string_view text, bool keepEscapes);  // URLComponents.cpp
}

std::optional<URL> URL::make(std::string text) {
    auto components = URLComponents::make(text);
    if (!components) return std::nullopt;
    return URL(std::move(text), std::move(*components));
}

URL URL::fileURL(std::string_view path) {
    std::string absolute(path);
    if (absolute.empty() || absolute[0] != '/') absolute = (std::filesystem::current_path() / absolute).string();
    URLComponents components;
    components.scheme = "file";
    components.host = "";
    // Escapes are not kept, because a "%" in a file name is an ordinary character and must become
    // "%25".
    components.percentEncodedPath = detail::encodePathKeepingEscapes(absolute, false);
    std::string text = components.string();
    return URL(std::move(text), std::move(components));
}

std::optional<std::string> URL::host() const {
    if (!components_.host || components_.host->empty()) return std::nullopt;
    return components_.host;
}

std::string URL::path() const {
    // Decoding comes before the trimming, so a final "%2F" is dropped like a plain slash.
    std::string decoded = components_.path();
    while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    return decoded;
}

URL URL::appendingPathComponent(std::string_view component) const {
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    std::string encoded = detail::encodePathKeepingEscapes(component, true);
    URLComponents next = components_;
    std::string& path = next.percentEncodedPath;
    if (path.empty()) {
        // With an authority the path must start with "/"; a bare relative reference stays relative.
        path = (next.host ? "/" : "") + encoded;
    } else {
        if (path.back() != '/') path += '/';
        path += encoded;
    }
    std::string text = next.string();
    return URL(std::move(text), std::move(next));
}

}  // namespace platform
