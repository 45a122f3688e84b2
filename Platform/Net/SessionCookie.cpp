/*
 * Seeds the shared cookie storage with a session cookie when it is empty, then picks the cookies
 * that fit a URL.
 */
#include "Platform/Net/SessionCookie.h"

#include <chrono>

#include "Platform/Net/HTTPCookieStorage.h"

namespace platform {

URL securedURL(const URL& url, bool secure) {
    if (secure && url.scheme() == "http") {
        if (auto secured = URL::make("https" + url.absoluteString().substr(4))) return *secured;
    }
    return url;
}

std::optional<std::vector<HTTPCookie>> sessionCookies(const std::string& domain, const std::string& name,
                                                      const std::string& value, const URL& url) {
    auto& storage = HTTPCookieStorage::shared();
    const auto all = storage.cookies();
    if (!all || all->empty()) {
        const HTTPCookieProperties properties{
            {HTTPCookiePropertyKey::domain, domain},
            {HTTPCookiePropertyKey::path, std::string("/")},
            {HTTPCookiePropertyKey::name, name},
            {HTTPCookiePropertyKey::value, value},
            {HTTPCookiePropertyKey::secure, std::string("TRUE")},
            {HTTPCookiePropertyKey::expires, std::chrono::system_clock::now() + std::chrono::seconds(3600)},
        };
        // The policy is set first, because setCookie ignores cookies under `never`.
        storage.setCookieAcceptPolicy(HTTPCookieStorage::AcceptPolicy::always);
        if (auto cookie = HTTPCookie::make(properties)) storage.setCookie(*cookie);
    }
    // Only the cookies that the socket's requests may carry go to the client.
    if (!storage.cookies()) return std::nullopt;
    // This list can be empty: the cookie made above is secure, so a plain http URL does not get
    // it.
    return storage.cookiesFor(url);
}

}  // namespace platform
