/*
 * Keeps cookies in memory in one vector, with a single mutex guarding both the list and the accept
 * policy. Readers get copies, so nothing they hold depends on the lock. Expired cookies are
 * skipped when reading; they are not removed at that point.
 */
#include "Platform/Net/HTTPCookieStorage.h"

#include <algorithm>

namespace platform {

HTTPCookieStorage& HTTPCookieStorage::shared() {
    static HTTPCookieStorage* storage = new HTTPCookieStorage();  // never destroyed: usable at exit
    return *storage;
}

std::optional<std::vector<HTTPCookie>> HTTPCookieStorage::cookies() const {
    auto now = std::chrono::system_clock::now();
    std::lock_guard lock(mutex_);
    std::vector<HTTPCookie> live;
    std::copy_if(cookies_.begin(), cookies_.end(), std::back_inserter(live),
                 [&](const HTTPCookie& c) { return !c.isExpired(now); });
    return live;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesFor(const URL& url) const {
    auto now = std::chrono::system_clock::now();
    std::vector<HTTPCookie> matching;
    {
        // The lock covers only the copying; the sort below works on a local list.
        std::lock_guard lock(mutex_);
        std::copy_if(cookies_.begin(), cookies_.end(), std::back_inserter(matching),
                     [&](const HTTPCookie& c) { return c.matches(url, now); });
    }
    // The sort must be stable so that cookies with equally long paths keep their stored order.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const HTTPCookie& a, const HTTPCookie& b) { return a.path().size() > b.path().size(); });
    return matching;
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
    auto now = std::chrono::system_clock::now();
    std::lock_guard lock(mutex_);
    // This comes before the expiry branch, so `never` also stops an expired cookie from removing a
    // stored one. deleteCookie does not look at the policy.
    if (policy_ == AcceptPolicy::never) return;
    auto same =
        std::find_if(cookies_.begin(), cookies_.end(), [&](const HTTPCookie& c) { return c.isSameCookie(cookie); });
    if (cookie.isExpired(now)) {
        if (same != cookies_.end()) cookies_.erase(same);
    } else if (same != cookies_.end()) {
        *same = cookie;
    } else {
        cookies_.push_back(cookie);
    }
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](const HTTPCookie& c) { return c.isSameCookie(cookie); });
}

HTTPCookieStorage::AcceptPolicy HTTPCookieStorage::cookieAcceptPolicy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

void HTTPCookieStorage::setCookieAcceptPolicy(AcceptPolicy policy) {
    std::lock_guard lock(mutex_);
    policy_ = policy;
}

}  // namespace platform
