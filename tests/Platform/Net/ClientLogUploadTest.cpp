// The per-case log upload against a real local HTTP peer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "Platform/Net/ClientLogUpload.h"
#include "Platform/Net/URLSession.h"
#include "tests/Support/NodeProcess.h"

namespace fs = std::filesystem;
using namespace platform;
using test::NodeProcess;

namespace {

// Gives each test its own log folder and a place where the upload's failure line arrives. A test
// writes a case file into folder_, sends what upload() builds, and then looks at what the peer
// received or waits on failureLine().
class ClientLogUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs side by side from sharing files or deleting each
        // other's folder.
        folder_ = fs::temp_directory_path() / ("upload-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Aims at the loopback peer and reads case files from folder_; the result is a plain value
    // that a test may alter before sending.
    ClientLogUpload upload(int port, std::string caseId) {
        ClientLogUpload u{*URL::make("http://127.0.0.1:" + std::to_string(port) + "/"), false, std::move(caseId),
                          folder_.string(), true, {}};
        // Shared, not borrowed: an exchange cut short when a test's peer goes may still report later.
        u.onFailure = [failure = failure_](const std::string& line) {
            // Stored before the promise is fulfilled, so a test that already holds the line also
            // sees the queue flag that belongs to it.
            failure->onSessionQueue = URLSession::shared().delegateQueue()->isCurrent();
            // A promise throws when it is set twice; the exchange lets only the first report
            // through.
            if (!failure->reported.exchange(true)) failure->line.set_value(line);
        };
        return u;
    }
    // A promise hands out its future once, so a test may call this a single time.
    std::future<std::string> failureLine() { return failure_->line.get_future(); }
    bool failureOnSessionQueue() const { return failure_->onSessionQueue; }

    // Written by the failure callback and read by the test thread, hence the atomics. The callback
    // holds its own shared_ptr, so the state can outlive the fixture.
    struct Failure {
        std::promise<std::string> line;
        std::atomic<bool> reported{false};
        std::atomic<bool> onSessionQueue{false};
    };
    fs::path folder_;
    std::shared_ptr<Failure> failure_ = std::make_shared<Failure>();
};

TEST_F(ClientLogUploadTest, PostsTheFileWithExactlyTheTwoHeaderFields) {
    NodeProcess peer("httpPeer.js");
    ASSERT_GT(peer.port(), 0) << peer.error();
    std::ofstream(folder_ / "case-1.txt") << "2026-12-18T09:00:00.000Z - MVLivenessSocketManager start\n";
    sendClientLog(upload(peer.port(), "case-1"));

    auto request = peer.waitForEvent("request");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ((*request)["method"], "POST");
    EXPECT_EQ((*request)["path"], "/api/v1/session/case-1/client/log");
    EXPECT_EQ((*request)["body"], "2026-12-18T09:00:00.000Z - MVLivenessSocketManager start\n");
    // The whole set of names is compared, so a field added by the HTTP library, such as a user
    // agent, fails the test as surely as a missing one.
    std::set<std::string> names;
    for (auto& [name, value] : (*request)["headers"].items()) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"content-type", "cache-control", "host", "content-length"}));
    EXPECT_EQ((*request)["headers"]["content-type"], "application/json");
    EXPECT_EQ((*request)["headers"]["cache-control"], "no-cache");
}

TEST_F(ClientLogUploadTest, MissingOrUnsafeFileGivesAnEmptyPostOrNothing) {
    NodeProcess peer("httpPeer.js");
    ASSERT_GT(peer.port(), 0) << peer.error();
    // ".." would name "<folder>/...txt"; it is never read, and stays one encoded segment in the path.
    std::ofstream(folder_ / "...txt") << "secret";
    sendClientLog(upload(peer.port(), ".."));
    auto request = peer.waitForEvent("request");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ((*request)["path"], "/api/v1/session/%2E%2E/client/log");
    EXPECT_EQ((*request)["body"], "");

    sendClientLog(upload(peer.port(), "a/b c"));  // no such file
    request = peer.waitForEvent("request");
    ASSERT_TRUE(request.has_value());
    // The slash must be escaped, or the case id would split into two path segments.
    EXPECT_EQ((*request)["path"], "/api/v1/session/a%2Fb%20c/client/log");
    EXPECT_EQ((*request)["body"], "");

    // The document flavour sends only a readable file.
    auto onlyWithFile = upload(peer.port(), "absent");
    onlyWithFile.sendWithoutFile = false;
    sendClientLog(onlyWithFile);
    // 0xFF and 0xFE never occur in valid UTF-8, so the file exists but cannot be read as text.
    // With sendWithoutFile off, that counts the same as an absent file.
    std::ofstream(folder_ / "bad-utf8.txt") << "\xff\xfe";
    onlyWithFile.caseId = "bad-utf8";
    sendClientLog(onlyWithFile);
    // One wait covers both sends above: neither may reach the peer.
    EXPECT_FALSE(peer.waitForEvent("request", std::chrono::milliseconds(700)).has_value());
}

// Builds requests without sending them, so the host need not exist.
TEST_F(ClientLogUploadTest, RequestShapeAndSecureScheme) {
    const auto base = *URL::make("http://verify.example.com/base");
    // With no log text the request has no body at all, rather than an empty one. The base URL's
    // own path stays in front of the API path.
    const auto plain = *makeClientLogRequest(base, false, "c1", std::nullopt);
    EXPECT_EQ(plain.url.absoluteString(), "http://verify.example.com/base/api/v1/session/c1/client/log");
    EXPECT_EQ(plain.timeoutInterval, 10.0);
    EXPECT_EQ(plain.httpMethod, "POST");
    EXPECT_FALSE(plain.httpBody.has_value());
    EXPECT_EQ(makeClientLogRequest(base, true, "c1", "x")->url.absoluteString(),
              "https://verify.example.com/base/api/v1/session/c1/client/log");
    // A scheme in capitals is still plain http.
    EXPECT_EQ(makeClientLogRequest(*URL::make("HTTP://verify.example.com"), true, "c1", "x")->url.scheme().value_or(""), "https");
}

TEST_F(ClientLogUploadTest, FailureWritesOneLineOnTheSessionQueue) {
    // A port nobody listens on: the exchange fails at once.
    int port;
    {
        // Started only to obtain a port number; the peer goes at the end of the scope, and the
        // connection is then refused.
        NodeProcess gone("httpPeer.js");
        ASSERT_GT(gone.port(), 0);
        port = gone.port();
    }
    sendClientLog(upload(port, "case-2"));
    auto line = failureLine();
    ASSERT_EQ(line.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The full text is pinned, including the Optional(...) wrapper around the error's description.
    EXPECT_EQ(line.get(),
              "sendLogToServer error: Optional(Error Domain=NSURLErrorDomain Code=-1004 \"Could not connect to the "
              "server.\")");
    EXPECT_TRUE(failureOnSessionQueue());
}

TEST_F(ClientLogUploadTest, ServerThatNeverAnswersTimesOutAfterTenSeconds) {
    NodeProcess peer("httpPeer.js", {"--hang"});
    ASSERT_GT(peer.port(), 0) << peer.error();
    const auto start = std::chrono::steady_clock::now();
    sendClientLog(upload(peer.port(), "case-3"));
    auto line = failureLine();
    ASSERT_EQ(line.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The limit comes from the request's timeoutInterval of 10 seconds. The half second below it
    // leaves room for timer rounding, and the longer wait above only keeps a hung exchange from
    // blocking the run.
    EXPECT_GE(waited, 9.5);
    EXPECT_EQ(line.get(),
              "sendLogToServer error: Optional(Error Domain=NSURLErrorDomain Code=-1001 \"The request timed out.\")");
}

}  // namespace
