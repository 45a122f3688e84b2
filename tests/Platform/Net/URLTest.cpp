/*
 * Checks that URL and URLComponents take text apart, build it back up and percent-encode it as
 * expected. Tables pair an input with its expected parts, and SCOPED_TRACE names the row when an
 * expectation fails. URL::path() gives a decoded view, while absoluteString(),
 * percentEncodedPath() and string() keep the escapes. Several tests therefore feed built text back
 * through a parser, to show that encoding and parsing agree.
 */
#include <gtest/gtest.h>

#include "Platform/Net/URL.h"
#include "Platform/Net/URLComponents.h"

namespace platform {
namespace {

struct ParseCase {
    const char* text;
    bool valid;
    std::optional<std::string> scheme = {};
    std::optional<std::string> host = {};
    std::optional<int> port = {};
    const char* path = "";  // as URL::path() reports it
    std::optional<std::string> query = {};
};

TEST(URLTest, ParsesTable) {
    using std::nullopt;
    const ParseCase cases[] = {
        {"https://h.example/liveness/v1/", true, "https", "h.example", nullopt, "/liveness/v1", nullopt},
        {"https://h.example", true, "https", "h.example", nullopt, "", nullopt},
        {"https://h.example/", true, "https", "h.example", nullopt, "/", nullopt},
        {"http://127.0.0.1:8080/a?x=1&y", true, "http", "127.0.0.1", 8080, "/a", "x=1&y"},
        {"http://h:/a", true, "http", "h", nullopt, "/a", nullopt},
        {"http://user:pw@h:65535", true, "http", "h", 65535, "", nullopt},
        {"http://[::1]:3000/x", true, "http", "::1", 3000, "/x", nullopt},
        {"wss://[2001:db8::7]/", true, "wss", "2001:db8::7", nullopt, "/", nullopt},
        {"https://h/a%20b/c", true, "https", "h", nullopt, "/a b/c", nullopt},
        {"https://h/p#frag", true, "https", "h", nullopt, "/p", nullopt},
        {"file:///tmp/x.txt", true, "file", nullopt, nullopt, "/tmp/x.txt", nullopt},
        {"relative/path", true, nullopt, nullopt, nullopt, "relative/path", nullopt},
        {"/absolute/path/", true, nullopt, nullopt, nullopt, "/absolute/path", nullopt},
        {"//h.example/p", true, nullopt, "h.example", nullopt, "/p", nullopt},
        {"mailto:a@b", true, "mailto", nullopt, nullopt, "a@b", nullopt},
        {"", false},
        {"https://h/a b", false},
        {"https://h/%zz", false},
        {"https://h/%4", false},
        {"https://h:99999/", false},
        {"https://h:12ab/", false},
        {"https://[::1/", false},
        {"https://[not-ipv6]/", false},
        {"https://h/<x>", false},
        {"1http://h/", false},
        {"ht tp://h/", false},
        {"https://h/\xc3\xa9", false},
        {"https://h/a\nb", false},
        {"https://h/?q=\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::make(c.text);
        // A mismatch here ends the whole test, so later rows don't run. Rows that are rightly
        // rejected have no URL to inspect and are skipped next.
        ASSERT_EQ(url.has_value(), c.valid);
        if (!url) continue;
        // The text must survive untouched, even where path() drops a slash or decodes "%20".
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
    }
}

TEST(URLTest, AppendsPathComponents) {
    const struct {
        const char* base;
        const char* component;
        const char* result;
        const char* path;
    } cases[] = {
        {"https://h", "/liveness/v1/", "https://h/liveness/v1/", "/liveness/v1"},
        {"https://h/", "/liveness/v1/", "https://h/liveness/v1/", "/liveness/v1"},
        {"https://h/api/", "/ocr/v1/", "https://h/api/ocr/v1/", "/api/ocr/v1"},
        {"https://h/api", "/ocr/v1/", "https://h/api/ocr/v1/", "/api/ocr/v1"},
        {"https://h/api", "ocr", "https://h/api/ocr", "/api/ocr"},
        {"http://[::1]:8080", "/a", "http://[::1]:8080/a", "/a"},
        {"https://h/x?q=1#f", "y", "https://h/x/y?q=1#f", "/x/y"},
        {"https://h", "/api/v1/session/a%2Fb/client/log", "https://h/api/v1/session/a%2Fb/client/log",
         "/api/v1/session/a/b/client/log"},
        {"https://h", "a b?#%", "https://h/a%20b%3F%23%25", "/a b?#%"},
        {"rel", "x", "rel/x", "rel/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.component);
        auto url = URL::make(c.base);
        ASSERT_TRUE(url);
        URL appended = url->appendingPathComponent(c.component);
        EXPECT_EQ(appended.absoluteString(), c.result);
        EXPECT_EQ(appended.path(), c.path);
        // The result must itself be parseable. Encoded paths are compared because decoded ones
        // can't tell an escaped slash from a separator: "a%2Fb" and "a/b" both read as "a/b".
        auto reparsed = URL::make(appended.absoluteString());
        ASSERT_TRUE(reparsed);
        EXPECT_EQ(reparsed->percentEncodedPath(), appended.percentEncodedPath());
    }
}

TEST(URLTest, FileURLHasNoHostAndEncodesThePath) {
    // fileURL takes a raw path, not URL text, so the "%" in "50%.txt" is a plain character and
    // must become "%25" to parse again.
    URL url = URL::fileURL("/tmp/a b/50%.txt");
    EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20b/50%25.txt");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_FALSE(url.host());
    EXPECT_EQ(url.path(), "/tmp/a b/50%.txt");
    EXPECT_EQ(URL::make(url.absoluteString())->path(), url.path());

    // A relative name gets an absolute path. What precedes the name depends on the environment, so
    // just the leading slash and the last six characters, "/x.txt", are checked.
    URL relative = URL::fileURL("x.txt");
    EXPECT_EQ(relative.path().front(), '/');
    EXPECT_EQ(relative.path().substr(relative.path().size() - 6), "/x.txt");
}

TEST(URLComponentsTest, QueryItemsRoundTripThroughEncoding) {
    auto components = URLComponents::make("https://h:9/p?old=1");
    ASSERT_TRUE(components);
    // Setting items replaces the old query, so "old=1" disappears. "&", "=" and "+" inside values
    // are escaped to keep them from being read as syntax or as a space. "é" is two UTF-8 bytes and
    // gives "%C3%A9". An item without a value is written as its bare name, with no "=".
    components->setQueryItems({{"caseId", "a&b=c d/é"}, {"token", "+?#%"}, {"flag", std::nullopt}});
    EXPECT_EQ(*components->percentEncodedQuery, "caseId=a%26b%3Dc%20d%2F%C3%A9&token=%2B%3F%23%25&flag");
    EXPECT_EQ(components->string(), "https://h:9/p?caseId=a%26b%3Dc%20d%2F%C3%A9&token=%2B%3F%23%25&flag");
    auto url = components->url();
    ASSERT_TRUE(url);
    auto items = url->components().queryItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (URLQueryItem{"caseId", "a&b=c d/é"}));
    EXPECT_EQ(items[1], (URLQueryItem{"token", "+?#%"}));
    EXPECT_EQ(items[2], (URLQueryItem{"flag", std::nullopt}));
}

TEST(URLComponentsTest, ComponentsOfATextAndFailures) {
    auto c = URLComponents::make("ws://u:p@[::1]:3000/socket.io/?EIO=4#x");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->scheme, "ws");
    EXPECT_EQ(c->user, "u");
    EXPECT_EQ(c->password, "p");
    EXPECT_EQ(c->host, "::1");
    EXPECT_EQ(c->port, 3000);
    // Unlike URL::path(), this keeps the trailing slash.
    EXPECT_EQ(c->percentEncodedPath, "/socket.io/");
    EXPECT_EQ(c->percentEncodedQuery, "EIO=4");
    EXPECT_EQ(c->fragment, "x");
    EXPECT_EQ(c->string(), "ws://u:p@[::1]:3000/socket.io/?EIO=4#x");

    for (const char* bad : {"", "http://h/%", "http://h:x", "::"}) {
        EXPECT_FALSE(URLComponents::make(bad)) << bad;
    }
}

// A segment consisting of "." or ".." would be resolved away as a dot segment, so its dots are
// escaped. In "../etc" escaping the slash is enough, because "..%2Fetc" is an ordinary name.
TEST(URLComponentsTest, PathSegmentEncodingKeepsOneSegment) {
    const struct {
        const char* raw;
        const char* encoded;
    } cases[] = {
        {"case-1_a.b~", "case-1_a.b~"}, {"a/b", "a%2Fb"}, {"../etc", "..%2Fetc"}, {".", "%2E"}, {"..", "%2E%2E"},
        {"a b?#%", "a%20b%3F%23%25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        std::string encoded = percentEncodePathSegment(c.raw);
        EXPECT_EQ(encoded, c.encoded);
        EXPECT_EQ(encoded.find('/'), std::string::npos);
        EXPECT_EQ(percentDecode(encoded), std::string(c.raw));
    }
    // The explicit length is needed because building the string from a plain literal would stop at
    // the NUL.
    EXPECT_EQ(percentEncodePathSegment(std::string("a\0b", 3)), "a%00b");
    // The append must not escape the segment a second time: "%2F" stays as it is instead of
    // turning into "%252F".
    auto url = URL::make("https://h")
                   ->appendingPathComponent("/api/v1/session/" + percentEncodePathSegment("../x") + "/client/log");
    EXPECT_EQ(url.percentEncodedPath(), "/api/v1/session/..%2Fx/client/log");
}

}  // namespace
}  // namespace platform
