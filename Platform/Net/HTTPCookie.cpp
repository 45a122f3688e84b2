/*
 * Builds cookies from property sets, decides which requests they may travel with, and writes the
 * header text. HTTPCookie::make does the checking once, and the matching relies on it: the stored
 * domain is lower-case and the path is not empty. HTTPCookieStorage calls matches() for each
 * stored cookie when it picks those for a URL.
 */
#include "Platform/Net/HTTPCookie.h"

#include <algorithm>

namespace platform {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and bytes above 0x7F
// stay as they are.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// Null both for an absent key and for one that holds another type, so callers treat a wrongly
// typed property as missing.
const std::string* text(const HTTPCookieProperties& properties, HTTPCookiePropertyKey key) {
    auto it = properties.find(key);
    return it == properties.end() ? nullptr : std::get_if<std::string>(&it->second);
}

bool hasControl(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

bool isIPAddress(const std::string& host) {
    return host.find(':') != std::string::npos ||
           std::all_of(host.begin(), host.end(), [](unsigned char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// RFC 6265 5.1.3, with a leading "." marking a domain cookie (else host-only).
bool domainMatches(const std::string& cookieDomain, const std::string& host) {
    if (cookieDomain.empty() || cookieDomain[0] != '.') return host == cookieDomain;
    std::string_view bare = std::string_view(cookieDomain).substr(1);
    if (host == bare) return true;
    // The compared suffix includes the dot: ".a.com" matches "x.a.com" but not "xa.com". The size
    // test comes first so that the subtraction cannot wrap.
    return !isIPAddress(host) && host.size() > cookieDomain.size() &&
           host.compare(host.size() - cookieDomain.size(), cookieDomain.size(), cookieDomain) == 0;
}

// RFC 6265 5.1.4.
bool pathMatches(const std::string& cookiePath, const std::string& requestPath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    // Here the request path is longer than the cookie path, so the index is in range. "/doc"
    // matches "/doc/a" but not "/docs", and "/doc/" matches "/doc/a" by its own final slash.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

}  // namespace

std::optional<HTTPCookie> HTTPCookie::make(const HTTPCookieProperties& properties) {
    using Key = HTTPCookiePropertyKey;
    const std::string* name = text(properties, Key::name);
    const std::string* value = text(properties, Key::value);
    const std::string* path = text(properties, Key::path);
    // An empty value is accepted, but an empty name or path is not.
    if (!name || !value || !path || name->empty() || path->empty()) return std::nullopt;
    if (hasControl(*name) || name->find_first_of("=; \t") != std::string::npos) return std::nullopt;
    if (hasControl(*value) || value->find(';') != std::string::npos || hasControl(*path)) return std::nullopt;

    HTTPCookie cookie;
    // A non-empty domain wins over originURL; an empty one falls through to it. A host taken from
    // originURL gets no dot added.
    if (const std::string* domain = text(properties, Key::domain); domain && !domain->empty()) {
        cookie.domain_ = lower(*domain);
    } else if (auto it = properties.find(Key::originURL); it != properties.end()) {
        std::optional<URL> origin;
        if (auto* url = std::get_if<URL>(&it->second)) origin = *url;
        if (auto* str = std::get_if<std::string>(&it->second)) origin = URL::make(*str);
        if (!origin || !origin->host()) return std::nullopt;
        cookie.domain_ = lower(*origin->host());
    } else {
        return std::nullopt;
    }
    if (hasControl(cookie.domain_) || cookie.domain_ == ".") return std::nullopt;

    cookie.name_ = *name;
    cookie.value_ = *value;
    cookie.path_ = *path;
    if (const std::string* secure = text(properties, Key::secure)) cookie.secure_ = lower(*secure) == "true";
    if (auto it = properties.find(Key::expires); it != properties.end()) {
        if (auto* when = std::get_if<TimePoint>(&it->second)) cookie.expires_ = *when;
    }
    return cookie;
}

bool HTTPCookie::matches(const URL& url, TimePoint now) const {
    if (isExpired(now)) return false;
    auto host = url.host();
    if (!host) return false;
    if (secure_) {
        std::string scheme = lower(url.scheme().value_or(""));
        if (scheme != "https" && scheme != "wss") return false;
    }
    if (!domainMatches(domain_, lower(*host))) return false;
    const std::string& requestPath = url.percentEncodedPath().empty() ? std::string("/") : url.percentEncodedPath();
    return pathMatches(path_, requestPath);
}

std::string cookieHeader(const std::vector<HTTPCookie>& cookies) {
    std::string header;
    for (const auto& cookie : cookies) {
        if (!header.empty()) header += "; ";
        header += cookie.name() + '=' + cookie.value();
    }
    return header;
}

}  // namespace platform
