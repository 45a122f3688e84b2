// The session cookie, the cookies handed to the client, and the engine's log lines.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/Vivacore/Manager/EngineFixture.h"

using nlohmann::json;

namespace vivacore::test {
namespace {

using platform::HTTPCookie;
using platform::HTTPCookieStorage;
using Kind = platform::SocketIOClientOption::Kind;

std::vector<std::string> namesOf(const std::vector<HTTPCookie>& cookies) {
    std::vector<std::string> names;
    for (const auto& c : cookies) names.push_back(c.name() + "@" + c.domain());
    return names;
}

using platform::test::cookie;

TEST_F(EngineTest, AnEmptyStorageGetsTheSessionCookieWhichGoesOnlyToItsDomain) {
    clearCookieStorage();
    auto& storage = HTTPCookieStorage::shared();
    // Starts from a policy other than always, so the check after makeEngine() proves that the
    // engine changed it.
    storage.setCookieAcceptPolicy(HTTPCookieStorage::AcceptPolicy::onlyFromMainDocumentDomain);
    // Taken before the engine exists, to bound the expiry from below. If this reads 10:00:04, the
    // cookie is made at 10:00:05 and the upper bound is taken at 10:00:06, then the expiry
    // 11:00:05 must lie between 11:00:04 and 11:00:06.
    const auto before = std::chrono::system_clock::now();
    makeEngine();  // https://liveness.test: not the cookie's domain

    EXPECT_EQ(storage.cookieAcceptPolicy(), HTTPCookieStorage::AcceptPolicy::always);
    // A copy of the list, not a view of the storage: mv refers into it and stays valid while
    // further engines are made below.
    const auto all = *storage.cookies();
    ASSERT_EQ(all.size(), 1u);
    const HTTPCookie& mv = all[0];
    EXPECT_EQ(mv.name(), "MVCookie");
    EXPECT_EQ(mv.path(), "/");
    EXPECT_TRUE(mv.isSecure());
    EXPECT_EQ(mv.value().size(), 24u);
    ASSERT_TRUE(mv.expiresDate());
    EXPECT_GE(*mv.expiresDate(), before + std::chrono::seconds(3600));
    EXPECT_LE(*mv.expiresDate(), std::chrono::system_clock::now() + std::chrono::seconds(3600));
    // The option is there, but the cookie of another domain is not in it.
    ASSERT_TRUE(manager->config().find(Kind::cookies));
    EXPECT_TRUE(manager->config().find(Kind::cookies)->cookieList().empty());
    engine->stopSession();

    // At its own domain over TLS it is passed on; over plain http (secure off) it is not.
    const std::string domain = mv.domain();
    // The URL says http in both rounds, so params.secure alone decides about TLS. The cookie
    // carries the secure flag, as checked above, and is therefore withheld when secure is false.
    // The storage already holds it, so these engines find a storage that is not empty.
    for (const bool secure : {true, false}) {
        auto params = MVLivenessConnectionParams(*platform::URL::make("http://" + domain), "case-1");
        params.secure = secure;
        makeEngine(params);
        EXPECT_EQ(namesOf(manager->config().find(Kind::cookies)->cookieList()).size(), secure ? 1u : 0u);
        engine->stopSession();
    }
}

TEST_F(EngineTest, AStorageWithAnyCookieIsLeftAloneAndOnlyMatchingCookiesGoToTheClient) {
    clearCookieStorage();
    auto& storage = HTTPCookieStorage::shared();
    // Both cookies go in under always. The policy is then narrowed, because an engine that wrongly
    // treated the storage as empty would set it back to always, and the check below would show it.
    storage.setCookieAcceptPolicy(HTTPCookieStorage::AcceptPolicy::always);
    storage.setCookie(cookie("here", "liveness.test"));
    storage.setCookie(cookie("elsewhere", "other.test"));
    storage.setCookieAcceptPolicy(HTTPCookieStorage::AcceptPolicy::onlyFromMainDocumentDomain);
    makeEngine();
    EXPECT_EQ(storage.cookieAcceptPolicy(), HTTPCookieStorage::AcceptPolicy::onlyFromMainDocumentDomain);
    EXPECT_EQ(namesOf(*storage.cookies()), (std::vector<std::string>{"here@liveness.test", "elsewhere@other.test"}));
    EXPECT_EQ(namesOf(manager->config().find(Kind::cookies)->cookieList()),
              std::vector<std::string>{"here@liveness.test"});
    EXPECT_EQ(namesOf(*engine->cookies()), std::vector<std::string>{"here@liveness.test"});
    // The storage is shared by the whole process, so cookies left here would reach later tests.
    clearCookieStorage();
}

TEST_F(LogFileTest, LinesDescribeItemsWithoutControlCharactersSecretsAnywhereOrPayloads) {
    // In the form with three arguments the token comes before the case identifier; tok-123 is thus
    // the secret that the expected lines must show as <redacted>.
    auto params = MVLivenessConnectionParams(*platform::URL::make("http://127.0.0.1:9"), "tok-123", "case-1");
    params.logToFile = true;
    params.secure = false;
    // Adds the "dev_mode" emit, which is expected before "doReset" once onInitLibrary arrives.
    params.devMode = true;
    makeEngine(params);
    engine->start();
    socket().deliver("onInitLibrary");
    socket().deliver("note", json::array({"a\nb\x01\"",
                                          json::binary({1, 2, 3}),
                                          "GET /liveness/v1/?caseId=case-1&token=tok-123&EIO=4 failed",
                                          "your token tok-123 expired",
                                          5,
                                          0.5,
                                          true,
                                          nullptr,
                                          {{"k", json::array({1})}}}));
    // Null data is logged as ["no data"], unlike the empty [] of the onInitLibrary event, which
    // was delivered without items.
    engine->onEvent("bare", nullptr);
    engine->onEvent("forged\n2026-01-01T00:00:00.000Z - fake", nullptr);  // a name cannot forge a line either
    engine->stopSession();
    // The repeated stop must write nothing: the expected lines hold stopSession and the upload
    // once each.
    engine->stopSession();
    const auto lines = messages();
    // An ASSERT, because the range begin() + 9 below would run past the end of a shorter list.
    ASSERT_GE(lines.size(), 9u);  // the failed upload may add its line
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 9),
        (std::vector<std::string>{
            "MVLivenessSocketManager start",
            "socketIOClient - onEvent Name:onInitLibrary data:[]",
            "socketIOClient - emit \"dev_mode\"",
            "socketIOClient - emit \"doReset\"",
            R"(socketIOClient - onEvent Name:note data:["a\nb\u{1}\"", 3 bytes, "GET /liveness/v1/?caseId=case-1&token=<redacted>&EIO=4 failed", "your token <redacted> expired", 5, 0.5, true, <null>, ["k": [1]]])",
            R"(socketIOClient - onEvent Name:bare data:["no data"])",
            R"(socketIOClient - onEvent Name:forged\n2026-01-01T00:00:00.000Z - fake data:["no data"])",
            "MVLivenessSocketManager - stopSession",
            "MVLivenessSocketManager - sending Log to server",
        }));
}

TEST_F(LogFileTest, TheConnectTimeOutAndAFailedUploadWriteTheirLines) {
    // Nobody listens on port 9 of the loopback: the upload fails at once. A case of its own, so no
    // upload of an earlier test can add its line.
    std::ofstream(docs_ / "log" / "case-timeout.txt").close();
    // This form takes no token, so the second argument is the case identifier, which also names
    // the log file created above.
    auto params = MVLivenessConnectionParams(*platform::URL::make("http://127.0.0.1:9"), "case-timeout");
    params.logToFile = true;
    params.secure = false;
    makeEngine(params);
    engine->start();
    // The timeout alone must drive the rest: the error line, the stop, the upload and the one
    // exception for the delegate. The test never calls stopSession() itself.
    ASSERT_TRUE(socket().fireConnectTimeout());
    const std::vector<std::string> expected = {
        "MVLivenessSocketManager start",
        "ConnectionError - Timeout in socketIOClient connect",
        "MVLivenessSocketManager - stopSession",
        "MVLivenessSocketManager - sending Log to server",
        "sendLogToServer error: Optional(Error Domain=NSURLErrorDomain Code=-1004 \"Could not connect to the "
        "server.\")",
    };
    // The failure line comes from the URL session's own queue.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the number of lines and not their content, so a wrong line ends the wait and then
    // shows in the comparison. The limit of 20 seconds keeps a missing line from hanging the test.
    while (messages("case-timeout").size() < expected.size() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more follows
    EXPECT_EQ(messages("case-timeout"), expected);
    EXPECT_EQ(calls(), std::vector<std::string>{"exception connection"});
}

// Repeats steps that write lines in the tests above (start, onInitLibrary, connect timeout), here
// with logToFile left at its default of false.
TEST_F(LogFileTest, NothingIsWrittenWithLoggingOff) {
    makeEngine();
    engine->start();
    socket().deliver("onInitLibrary");
    socket().fireConnectTimeout();
    EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace vivacore::test
