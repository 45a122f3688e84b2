#pragma once

#include "Platform/Export.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Net/URL.h"

namespace platform {

enum class HTTPCookiePropertyKey { name, value, domain, path, originURL, secure, expires };

// A property's value: a text, a moment (expires) or a URL (originURL; a text there is parsed).
using HTTPCookiePropertyValue = std::variant<std::string, std::chrono::system_clock::time_point, URL>;
using HTTPCookieProperties = std::map<HTTPCookiePropertyKey, HTTPCookiePropertyValue>;

// An immutable HTTP cookie. Identity is name, domain and path; the value is never part of any
// description or log line.
class PLATFORM_EXPORT HTTPCookie {
  public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Makes a cookie from a property set, or refuses it (nothing): name, value and path are required
    // texts, and a domain or an originURL with a host (the domain is then that host). A domain with a
    // leading "." also matches its subdomains; any other domain matches that host only. "secure" holds
    // "TRUE" for a cookie sent only over https and wss. Without "expires" the cookie lasts the session.
    // Names holding "=", ";", white space or control characters and values holding ";" or control
    // characters are refused too, so a cookie can never break the header it travels in.
    static std::optional<HTTPCookie> make(const HTTPCookieProperties& properties);

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    // Lower-case, with the leading "." of a domain cookie.
    const std::string& domain() const { return domain_; }
    const std::string& path() const { return path_; }
    bool isSecure() const { return secure_; }
    const std::optional<TimePoint>& expiresDate() const { return expires_; }
    bool isSessionOnly() const { return !expires_; }

    bool isExpired(TimePoint now) const { return expires_ && *expires_ <= now; }
    // RFC 6265 matching against a request URL: domain, path, secure (https and wss only), expiry.
    bool matches(const URL& url, TimePoint now) const;
    // Same name, domain and path.
    bool isSameCookie(const HTTPCookie& other) const {
        return name_ == other.name_ && domain_ == other.domain_ && path_ == other.path_;
    }
    bool operator==(const HTTPCookie&) const = default;

  private:
    HTTPCookie() = default;

    std::string name_;
    std::string value_;
    std::string domain_;
    std::string path_;
    bool secure_ = false;
    std::optional<TimePoint> expires_;
};

// The value of a Cookie request header for `cookies`, in order: "a=1; b=2".
PLATFORM_EXPORT std::string cookieHeader(const std::vector<HTTPCookie>& cookies);

}  // namespace platform
