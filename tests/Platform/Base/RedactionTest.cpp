// The one redaction policy of log lines: secrets anywhere in free text, short ones only where they
// stand, one pass over the original text.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "Platform/Base/Redaction.h"

namespace platform::test {
namespace {

TEST(Redaction, ReplacesEveryOccurrenceOfASecretInOnePassLongestFirst) {
    struct Case {
        std::vector<std::string> secrets;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> table = {
        {{"tok-123"}, "tok-123", "<redacted>"},
        {{"tok-123"}, "x tok-123 y tok-123tok-123", "x <redacted> y <redacted><redacted>"},
        {{"tok-123", "Pz4Qe8Wy"}, "cookie Pz4Qe8Wy, token tok-123.", "cookie <redacted>, token <redacted>."},
        // The longer of two overlapping secrets wins where both start.
        {{"abcd", "abcdef"}, "abcdefg abcdx", "<redacted>g <redacted>x"},
        // A replacement is never rewritten: "dact" occurs in "<redacted>" but only the original text counts.
        {{"secret", "dact"}, "secret dact", "<redacted> <redacted>"},
        {{"dact"}, "<redacted> redact", "<redacted> re<redacted>"},
        // Secrets shorter than four characters are left alone in free text.
        {{"a", "xyz"}, "a cat xyz", "a cat xyz"},
        {{""}, "nothing to hide", "nothing to hide"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Redaction(c.secrets).apply(c.text), c.expected);
    }
}

TEST(Redaction, FindsASecretInEveryFormItTakesInALine) {
    const Redaction redaction({"tk\"Q\\z\x01X", "a\"b"});
    const std::vector<std::pair<std::string, std::string>> table = {
        {"raw tk\"Q\\z\x01X.", "raw <redacted>."},
        {R"(described "tk\"Q\\z\u{1}X")", R"(described "<redacted>")"},
        {R"(event name tk"Q\z\u{1}X)", "event name <redacted>"},
        {R"(json "tk\"Q\\z\u0001X")", R"(json "<redacted>")"},
        {"url ?t=tk%22Q%5Cz%01X&u=1", "url ?t=<redacted>&u=1"},
        // A token value that its own escaped quote cuts short is still covered whole by the secret's form.
        {R"("GET /?token=tk\"Q\\z\u{1}X&EIO=4")", R"("GET /?token=<redacted>&EIO=4")"},
        // A secret shorter than four characters is left alone in every form.
        {R"(a"b "a\"b" a%22b)", R"(a"b "a\"b" a%22b)"},
    };
    for (const auto& [text, expected] : table) EXPECT_EQ(redaction.apply(text), expected);
}

TEST(Redaction, RedactsTheTokenParameterWhereItStandsWhateverItsLength) {
    const Redaction redaction({"a"});
    const std::vector<std::pair<std::string, std::string>> table = {
        // A one-letter token does not touch the other letters, nor a parameter that only ends in "token".
        {"a cat ?token=a&x=a", "a cat ?token=<redacted>&x=a"},
        {"?mytoken=v&token=", "?mytoken=v&token=<redacted>"},
        {R"(wss://h/p/?token=t1#f and ?token=t2 "q")", R"(wss://h/p/?token=<redacted>#f and ?token=<redacted> "q")"},
        {"<redacted> token=t", "<redacted> token=t"},
    };
    for (const auto& [text, expected] : table) EXPECT_EQ(redaction.apply(text), expected);
}

TEST(Redaction, CookieHeaderFieldsShowTheCookiesNamesOnly) {
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> table = {
        {"cookie", "MVCookie=v1; other=v2", "MVCookie=<redacted>; other=<redacted>"},
        {"Set-Cookie", "io=abc; Path=/; HttpOnly", "io=<redacted>; Path=/; HttpOnly"},
        {"SET-COOKIE", "io", "io"},
        {"Server", "a=b", std::nullopt},
    };
    for (const auto& [name, value, expected] : table) EXPECT_EQ(Redaction::redactingHeaderField(name, value), expected);
}

}  // namespace
}  // namespace platform::test
