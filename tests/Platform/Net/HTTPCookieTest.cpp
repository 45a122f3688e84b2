/*
 * Pins down how cookies are built from properties, when they match a URL, and how a storage keeps
 * and hands them out. The cookie() helper builds the cookies for the matching and storage tests
 * from a few arguments, going through the same HTTPCookie::make that the first test examines.
 * Matching is tested on single cookies with an explicit time, and the storage tests then rely on
 * those rules when they ask for the cookies of a URL. The last test works on the process-wide
 * shared storage and must therefore empty it of its own cookies again.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Platform/Net/HTTPCookie.h"
#include "Platform/Net/HTTPCookieStorage.h"

namespace platform {
namespace {

using Key = HTTPCookiePropertyKey;
using std::chrono::hours;
using std::chrono::system_clock;

// The value is derived from the name, so a header such as "root=v-root" shows which cookie it came
// from. Without an expiry date the cookie is session-only.
HTTPCookie cookie(const std::string& name, const std::string& domain, const std::string& path, bool secure = false,
                  std::optional<system_clock::time_point> expires = std::nullopt) {
    HTTPCookieProperties p{{Key::name, name}, {Key::value, "v-" + name}, {Key::domain, domain}, {Key::path, path}};
    if (secure) p[Key::secure] = std::string("TRUE");
    if (expires) p[Key::expires] = *expires;
    auto made = HTTPCookie::make(p);
    EXPECT_TRUE(made);
    return *made;
}

// Each refusal case starts from the complete set and changes one property, so the refusal can only
// be due to that property.
TEST(HTTPCookieTest, PropertySetIsRefusedWithoutRequiredProperties) {
    const HTTPCookieProperties full{
        {Key::name, std::string("MVCookie")},         {Key::value, std::string("abc")},
        {Key::domain, std::string("Verify.Example")}, {Key::path, std::string("/")},
        {Key::secure, std::string("TRUE")},           {Key::expires, system_clock::now() + hours(1)}};
    auto made = HTTPCookie::make(full);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), "MVCookie");
    EXPECT_EQ(made->value(), "abc");
    // The domain is stored in lower case.
    EXPECT_EQ(made->domain(), "verify.example");
    EXPECT_EQ(made->path(), "/");
    EXPECT_TRUE(made->isSecure());
    EXPECT_FALSE(made->isSessionOnly());

    // A missing domain is refused here because the set has no origin URL to take it from.
    for (Key missing : {Key::name, Key::value, Key::path, Key::domain}) {
        HTTPCookieProperties p = full;
        p.erase(missing);
        EXPECT_FALSE(HTTPCookie::make(p)) << static_cast<int>(missing);
    }
    // An equals sign in a name, a semicolon or a line break would change how the Cookie header is
    // split into parts. The last entry has a date where text is required.
    const std::pair<Key, HTTPCookiePropertyValue> refused[] = {
        {Key::name, std::string("")},           {Key::name, std::string("a=b")},        {Key::name, std::string("a;b")},
        {Key::value, std::string("x; evil=1")}, {Key::value, std::string("x\r\nX: y")}, {Key::path, std::string("")},
        {Key::name, system_clock::now()},  // wrong type
    };
    for (const auto& [key, value] : refused) {
        HTTPCookieProperties p = full;
        p[key] = value;
        EXPECT_FALSE(HTTPCookie::make(p)) << static_cast<int>(key);
    }

    // The origin URL stands in for a missing domain, as a host-only cookie.
    HTTPCookieProperties fromOrigin = full;
    fromOrigin.erase(Key::domain);
    // The origin may be given as a URL or as text, and its host is lowered in the same way. The
    // resulting domain has no leading dot, which is what marks it as host-only.
    fromOrigin[Key::originURL] = *URL::make("https://Origin.example/x");
    ASSERT_TRUE(HTTPCookie::make(fromOrigin));
    EXPECT_EQ(HTTPCookie::make(fromOrigin)->domain(), "origin.example");
    fromOrigin[Key::originURL] = std::string("https://text.example/");
    EXPECT_EQ(HTTPCookie::make(fromOrigin)->domain(), "text.example");
    // A relative URL has no host, so there is still no domain and the set is refused.
    fromOrigin[Key::originURL] = std::string("relative/only");
    EXPECT_FALSE(HTTPCookie::make(fromOrigin));

    HTTPCookieProperties notSecure = full;
    // The property's text counts, not merely its presence.
    notSecure[Key::secure] = std::string("FALSE");
    EXPECT_FALSE(HTTPCookie::make(notSecure)->isSecure());
    // Removing the expiry date is what turns the cookie into a session cookie.
    notSecure.erase(Key::expires);
    EXPECT_TRUE(HTTPCookie::make(notSecure)->isSessionOnly());
}

TEST(HTTPCookieTest, MatchesURLsByTheCookieRules) {
    // Taken once and passed to every match, so the expiry rows are judged against the same instant
    // they were built from.
    auto now = system_clock::now();
    const struct {
        HTTPCookie cookie;
        const char* url;
        bool matches;
    } cases[] = {
        // host-only domain
        {cookie("a", "h.example", "/"), "http://h.example/", true},
        {cookie("a", "h.example", "/"), "http://H.EXAMPLE/x", true},
        {cookie("a", "h.example", "/"), "http://sub.h.example/", false},
        {cookie("a", "h.example", "/"), "http://example/", false},
        {cookie("a", "h.example", "/"), "http://evilh.example/", false},
        // domain cookie: itself and subdomains
        {cookie("a", ".h.example", "/"), "http://h.example/", true},
        {cookie("a", ".h.example", "/"), "http://a.b.h.example/", true},
        {cookie("a", ".h.example", "/"), "http://evilh.example/", false},
        {cookie("a", ".0.1", "/"), "http://127.0.0.1/", false},
        {cookie("a", "127.0.0.1", "/"), "http://127.0.0.1:3000/", true},
        // path
        {cookie("a", "h", "/api"), "http://h/api", true},
        {cookie("a", "h", "/api"), "http://h/api/x", true},
        {cookie("a", "h", "/api"), "http://h/apix", false},
        {cookie("a", "h", "/api/"), "http://h/api/x", true},
        {cookie("a", "h", "/api/"), "http://h/api", false},
        {cookie("a", "h", "/"), "http://h", true},
        {cookie("a", "h", "/x"), "http://h", false},
        // secure
        {cookie("a", "h", "/", true), "https://h/", true},
        {cookie("a", "h", "/", true), "wss://h/", true},
        {cookie("a", "h", "/", true), "http://h/", false},
        {cookie("a", "h", "/", true), "ws://h/", false},
        // expiry
        {cookie("a", "h", "/", false, now + hours(1)), "http://h/", true},
        {cookie("a", "h", "/", false, now - hours(1)), "http://h/", false},
        // no host
        {cookie("a", "h", "/"), "/relative", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cookie.domain() + c.cookie.path() + " vs " + c.url);
        EXPECT_EQ(c.cookie.matches(*URL::make(c.url), now), c.matches);
    }
}

TEST(HTTPCookieStorageTest, StoresReplacesDeletesAndFiltersByURL) {
    HTTPCookieStorage storage;
    // An empty storage returns an empty list, not an empty optional.
    EXPECT_EQ(storage.cookies(), std::vector<HTTPCookie>{});
    storage.setCookie(cookie("root", "h", "/"));
    storage.setCookie(cookie("deep", "h", "/api/v1"));
    storage.setCookie(cookie("other", "elsewhere", "/"));
    storage.setCookie(cookie("secure", "h", "/", true));
    ASSERT_EQ(storage.cookies()->size(), 4u);

    auto names = [](const std::vector<HTTPCookie>& list) {
        std::vector<std::string> out;
        for (const auto& c : list) out.push_back(c.name());
        return out;
    };
    // Longer paths come first, so "deep" leads although it was stored after "root"; cookies with
    // equally long paths keep the order in which they were stored. Over plain http the secure one
    // drops out.
    EXPECT_EQ(names(storage.cookiesFor(*URL::make("https://h/api/v1/x"))),
              (std::vector<std::string>{"deep", "root", "secure"}));
    EXPECT_EQ(names(storage.cookiesFor(*URL::make("http://h/api/v1/x"))), (std::vector<std::string>{"deep", "root"}));
    // At "/" the path of "deep" does not match and the secure cookie needs https, which leaves one
    // pair.
    EXPECT_EQ(cookieHeader(storage.cookiesFor(*URL::make("http://h/"))), "root=v-root");
    EXPECT_EQ(cookieHeader(storage.cookiesFor(*URL::make("http://h/api/v1"))), "deep=v-deep; root=v-root");

    // Same name, domain and path replaces in place; an expired one removes.
    auto replaced = HTTPCookie::make({{Key::name, std::string("root")},
                                      {Key::value, std::string("new")},
                                      {Key::domain, std::string("h")},
                                      {Key::path, std::string("/")}});
    storage.setCookie(*replaced);
    EXPECT_EQ(storage.cookies()->size(), 4u);
    // Still at the front: the replacement takes the old cookie's position rather than being
    // appended.
    EXPECT_EQ(storage.cookies()->front().value(), "new");
    // This cookie's value is "v-root" while the stored one is "new", so the value plays no part in
    // finding the one to remove.
    storage.setCookie(cookie("root", "h", "/", false, system_clock::now() - hours(1)));
    EXPECT_EQ(storage.cookies()->size(), 3u);
    // A newly built cookie is enough to delete the stored one; the caller need not keep the
    // original.
    storage.deleteCookie(cookie("deep", "h", "/api/v1"));
    EXPECT_EQ(names(*storage.cookies()), (std::vector<std::string>{"other", "secure"}));

    EXPECT_EQ(storage.cookieAcceptPolicy(), HTTPCookieStorage::AcceptPolicy::always);
    // The policy stops new cookies only; the two already stored remain.
    storage.setCookieAcceptPolicy(HTTPCookieStorage::AcceptPolicy::never);
    storage.setCookie(cookie("refused", "h", "/"));
    EXPECT_EQ(storage.cookies()->size(), 2u);
}

TEST(HTTPCookieStorageTest, SharedStorageIsSafeFromManyThreads) {
    HTTPCookieStorage& shared = HTTPCookieStorage::shared();
    EXPECT_EQ(&shared, &HTTPCookieStorage::shared());
    URL url = *URL::make("https://threads.example/");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop variable changes while the threads start.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Ten names per thread, reused every ten rounds, so the threads add, replace and
                // delete all the time. No two threads share a name.
                const auto name = std::string("t").append(std::to_string(t)).append("-").append(std::to_string(i % 10));
                auto c = cookie(name, "threads.example", "/");
                shared.setCookie(c);
                (void)shared.cookiesFor(url);
                (void)shared.cookies();
                // Sets the value the policy is expected to have already, so the write competes
                // with other threads without altering what they store.
                shared.setCookieAcceptPolicy(HTTPCookieStorage::AcceptPolicy::always);
                if (i % 3 == 0) shared.deleteCookie(c);
            }
        });
    }
    for (auto& t : threads) t.join();
    auto left = shared.cookiesFor(url);
    // Four threads with ten names each can leave 40 at most. In the last ten rounds, 192, 195 and
    // 198 delete their cookie again, so seven per thread, 28 in all, should be left.
    EXPECT_LE(left.size(), 40u);
    // The shared storage lives as long as the process, so leftovers would reach other tests.
    for (const auto& c : left) shared.deleteCookie(c);
    EXPECT_TRUE(shared.cookiesFor(url).empty());
}

}  // namespace
}  // namespace platform
