#pragma once

#include "Platform/Export.h"

#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Net/HTTPCookie.h"

namespace platform {

// A store of cookies. Every method is thread-safe and may be called from any queue.
class PLATFORM_EXPORT HTTPCookieStorage {
  public:
    enum class AcceptPolicy { always, never, onlyFromMainDocumentDomain };

    HTTPCookieStorage() = default;
    HTTPCookieStorage(const HTTPCookieStorage&) = delete;
    HTTPCookieStorage& operator=(const HTTPCookieStorage&) = delete;

    // The process-wide storage that both deliverables share.
    static HTTPCookieStorage& shared();

    // Every cookie not yet expired, in the order they were stored (always a list here).
    std::optional<std::vector<HTTPCookie>> cookies() const;
    // The cookies to send to `url` (domain, path, secure, expiry), longest path first.
    std::vector<HTTPCookie> cookiesFor(const URL& url) const;
    // Stores `cookie`, replacing one with the same name, domain and path; an expired cookie only
    // removes that one. Ignored under the policy `never`.
    void setCookie(const HTTPCookie& cookie);
    void deleteCookie(const HTTPCookie& cookie);

    AcceptPolicy cookieAcceptPolicy() const;
    void setCookieAcceptPolicy(AcceptPolicy policy);

  private:
    mutable std::mutex mutex_;
    std::vector<HTTPCookie> cookies_;
    AcceptPolicy policy_ = AcceptPolicy::always;
};

}  // namespace platform
