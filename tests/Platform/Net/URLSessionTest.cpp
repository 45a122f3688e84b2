/*
 * Runs the shared URLSession against a local Node peer and checks both ends of each exchange: what
 * the peer saw and what the completion handler received. A Recorder supplies the handler and
 * carries the result from the session queue to the test thread. Each test resumes a task, waits on
 * the recorder and then inspects the Outcome, which also counts the calls and notes the queue they
 * ran on. Timeouts, refused connections, unsupported URLs and bad header values must all arrive as
 * errors through that same handler.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "Platform/Net/URLSession.h"
#include "tests/Support/NodeProcess.h"

namespace platform {
namespace {

using test::NodeProcess;

// What one task delivered, and how often and where its completion ran.
struct Outcome {
    // Optional, so that an empty body can be told apart from no body at all.
    std::optional<Data> data;
    std::optional<HTTPURLResponse> response;
    std::optional<Error> error;
    int calls = 0;
    bool onSessionQueue = false;
};

// Carries one task's result from the session queue to the test thread under mutex_. The handler
// captures this, so the recorder must live until the completion has run.
class Recorder {
  public:
    URLSession::CompletionHandler handler() {
        return [this](std::optional<Data> d, std::optional<HTTPURLResponse> r, std::optional<Error> e) {
            // Result and count change under one lock, so wait() never sees a count without the
            // data that belongs to it.
            std::lock_guard lock(mutex_);
            outcome_.data = std::move(d);
            outcome_.response = std::move(r);
            outcome_.error = std::move(e);
            outcome_.onSessionQueue = URLSession::shared().delegateQueue()->isCurrent();
            ++outcome_.calls;
            cv_.notify_all();
        };
    }
    // Waits for the completion, then for the session queue to run everything posted before now, so a
    // second completion would have been counted.
    Outcome wait() {
        std::unique_lock lock(mutex_);
        // The predicate looks at the count, so a completion that ran before this call is not
        // missed. While waiting, the mutex is released, which lets the handler lock it. If nothing
        // arrives in time, calls stays 0 and the caller's check on it fails.
        cv_.wait_for(lock, std::chrono::seconds(30), [&] { return outcome_.calls > 0; });
        bool drained = false;
        // The marker is queued behind work already posted; once it has run, an extra completion
        // posted earlier has run as well and shows in calls.
        URLSession::shared().delegateQueue()->post([&] {
            std::lock_guard inner(mutex_);
            drained = true;
            cv_.notify_all();
        });
        cv_.wait_for(lock, std::chrono::seconds(30), [&] { return drained; });
        return outcome_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    Outcome outcome_;
};

std::string text(const Data& d) { return std::string(d.begin(), d.end()); }
Data bytes(const std::string& s) { return Data(s.begin(), s.end()); }

URL peerURL(const NodeProcess& peer, const std::string& path = "") {
    return *URL::make("http://127.0.0.1:" + std::to_string(peer.port()) + path);
}

TEST(URLSessionTest, SendsExactlyTheRequestAndDeliversTheResponse) {
    NodeProcess peer("httpPeer.js", {"--status", "201", "--body", "answer"});
    ASSERT_NE(peer.port(), 0) << peer.error();

    const struct {
        const char* method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> body;
        // The complete set of fields the peer may report, with names in lower case. The first body
        // has two lines of 9 bytes, hence a length of 18. A POST without a body still announces
        // length 0, while the GET has no length field.
        std::map<std::string, std::string> expectedHeaders;  // besides host
    } cases[] = {
        {"POST",
         "/api/v1/session/" + percentEncodePathSegment("case/1") + "/client/log",
         {{"content-type", "application/json"}, {"cache-control", "no-cache"}},
         "line one\nline two\n",
         {{"content-type", "application/json"}, {"cache-control", "no-cache"}, {"content-length", "18"}}},
        {"POST",
         "/empty",
         {{"content-type", "application/json"}, {"cache-control", "no-cache"}},
         std::nullopt,
         {{"content-type", "application/json"}, {"cache-control", "no-cache"}, {"content-length", "0"}}},
        {"GET", "/plain?x=1", {}, std::nullopt, {}},
        {"PUT",
         "/put",
         {{"X-Custom", "v"}, {"Accept", "text/plain"}},
         "{}",
         {{"x-custom", "v"}, {"accept", "text/plain"}, {"content-length", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // Only the part before the question mark is appended as a path; the query is set
        // separately below. For "/plain?x=1" that is "/plain" and then "x=1". Without a question
        // mark, find returns npos and substr takes the whole string.
        URLRequest request(peerURL(peer).appendingPathComponent(c.path.substr(0, c.path.find('?'))),
                           URLRequest::CachePolicy::useProtocolCachePolicy, 10.0);
        if (auto q = c.path.find('?'); q != std::string::npos) {
            URLComponents withQuery = request.url.components();
            withQuery.percentEncodedQuery = c.path.substr(q + 1);
            request.url = *withQuery.url();
        }
        request.httpMethod = c.method;
        for (const auto& [name, value] : c.headers) request.setValue(value, name);
        if (c.body) request.httpBody = bytes(*c.body);

        Recorder recorder;
        URLSession::shared().dataTask(request, recorder.handler())->resume();
        Outcome outcome = recorder.wait();

        auto seen = peer.waitForEvent("request");
        ASSERT_TRUE(seen);
        EXPECT_EQ((*seen)["method"], c.method);
        // Compared in its encoded form, so the %2F from "case/1" must reach the server unchanged.
        EXPECT_EQ((*seen)["path"], c.path);
        EXPECT_EQ((*seen)["body"], c.body.value_or(""));
        auto headers = (*seen)["headers"].get<std::map<std::string, std::string>>();
        // The port differs from run to run, so host is checked by itself and removed before the
        // map is compared.
        EXPECT_EQ(headers["host"], "127.0.0.1:" + std::to_string(peer.port()));
        headers.erase("host");
        // Equality of the whole map also catches fields that the HTTP library adds by itself.
        EXPECT_EQ(headers, c.expectedHeaders);

        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onSessionQueue);
        EXPECT_FALSE(outcome.error);
        ASSERT_TRUE(outcome.data);
        EXPECT_EQ(text(*outcome.data), "answer");
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->statusCode, 201);
        EXPECT_EQ(outcome.response->value("x-peer"), "httpPeer");
        EXPECT_EQ(outcome.response->value("Content-Type"), "text/plain");
    }
}

TEST(URLSessionTest, ResumingTwiceSendsOnceAndCompletesOnce) {
    NodeProcess peer("httpPeer.js", {"--status", "500", "--body", ""});
    ASSERT_NE(peer.port(), 0) << peer.error();
    Recorder recorder;
    auto task = URLSession::shared().dataTask(URLRequest(peerURL(peer, "/twice")), recorder.handler());
    task->resume();
    task->resume();
    task.reset();  // the transfer does not need the task
    Outcome outcome = recorder.wait();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onSessionQueue);
    ASSERT_TRUE(outcome.response);
    // A 500 is a delivered answer: status and data arrive as usual, and only a failed transfer
    // yields an error.
    EXPECT_EQ(outcome.response->statusCode, 500);
    ASSERT_TRUE(outcome.data);  // an empty body is empty data, not none
    EXPECT_TRUE(outcome.data->empty());
    ASSERT_TRUE(peer.waitForEvent("request"));
    // The wait above took the first request; a second one from the repeated resume would turn up
    // here.
    EXPECT_FALSE(peer.waitForEvent("request", std::chrono::milliseconds(500)));
}

TEST(URLSessionTest, TimesOutAfterTheRequestsTimeOut) {
    NodeProcess peer("httpPeer.js", {"--hang"});
    ASSERT_NE(peer.port(), 0) << peer.error();
    URLRequest request(peerURL(peer, "/slow"), URLRequest::CachePolicy::useProtocolCachePolicy, 1.0);
    request.httpMethod = "POST";
    request.httpBody = bytes("x");
    Recorder recorder;
    auto started = std::chrono::steady_clock::now();
    URLSession::shared().dataTask(request, recorder.handler())->resume();
    Outcome outcome = recorder.wait();
    auto elapsed = std::chrono::steady_clock::now() - started;

    // The peer did get the request, so the time ran out while waiting for the answer and not while
    // connecting.
    ASSERT_TRUE(peer.waitForEvent("request"));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onSessionQueue);
    EXPECT_FALSE(outcome.data);
    EXPECT_FALSE(outcome.response);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, "NSURLErrorDomain");
    EXPECT_EQ(outcome.error->code, -1001);
    EXPECT_EQ(outcome.error->localizedDescription, "The request timed out.");
    // The margin below one second allows for timer rounding. The upper limit stays under the
    // recorder's own 30-second wait, so giving up there cannot pass for a timeout by the session.
    EXPECT_GE(elapsed, std::chrono::milliseconds(950));
    EXPECT_LT(elapsed, std::chrono::seconds(20));
}

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int closedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    // The port is left at zero by the initialiser, which asks the system to choose a free one.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    // Reads back the chosen port, which bind does not report. The socket never listens, so
    // connections to that port are refused once it is closed.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    // The port is stored in network byte order.
    return ntohs(addr.sin_port);
}

TEST(URLSessionTest, FailuresComeAsURLErrors) {
    // The first URL is well formed but nobody answers. The other two can be parsed yet name no
    // scheme the session handles: one is ftp, the other has no scheme or host. They are refused
    // through the completion handler too, not by a missing task.
    const struct {
        std::string url;
        long code;
        const char* text;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", -1004, "Could not connect to the server."},
        {"ftp://127.0.0.1/x", -1002, "unsupported URL"},
        {"/relative/only", -1002, "unsupported URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Recorder recorder;
        // The task is a temporary that is gone after this statement; the transfer carries on and
        // still calls the handler.
        URLSession::shared().dataTask(URLRequest(*URL::make(c.url)), recorder.handler())->resume();
        Outcome outcome = recorder.wait();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onSessionQueue);
        EXPECT_FALSE(outcome.data);
        EXPECT_FALSE(outcome.response);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->description(),
                  "Error Domain=NSURLErrorDomain Code=" + std::to_string(c.code) + " \"" + c.text + "\"");
    }
}

TEST(URLSessionTest, RefusesHeaderFieldsThatWouldSplitTheRequest) {
    Recorder recorder;
    URLRequest request(*URL::make("http://127.0.0.1:1/"));
    // CR LF ends a header line, so if it were sent as is, the rest of this value would reach the
    // server as a field of its own.
    request.setValue("a\r\nX-Injected: 1", "X-Field");
    URLSession::shared().dataTask(request, recorder.handler())->resume();
    Outcome outcome = recorder.wait();
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, "NSURLErrorDomain");
}

}  // namespace
}  // namespace platform
