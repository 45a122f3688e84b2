/*
 * Runs HTTP transfers with libcurl's multi interface on one thread per session. A resumed task
 * becomes a Transfer, which is configured on the calling thread, queued under a mutex and picked
 * up by the loop in run(). From then on the easy handle and its callbacks belong to that thread
 * alone, so only the incoming list and the stop flag need the lock. A success, a curl failure and
 * a request refused before sending all go through finish(), which frees the Transfer and posts the
 * completion to the serial queue.
 */
#include "Platform/Net/URLSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr const char* kDomain = "NSURLErrorDomain";

Error urlError(long code, std::string text, const URL& url) {
    return Error{kDomain, code, std::move(text), {{"NSErrorFailingURLStringKey", url.absoluteString()}}};
}

// Folds many curl codes into a few error numbers: a failed send or receive, an empty reply and a
// body cut short all read as a lost connection (-1005). Codes not listed fall to -1.
Error errorFor(CURLcode code, const URL& url) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return urlError(-1001, "The request timed out.", url);
        case CURLE_COULDNT_CONNECT:
            return urlError(-1004, "Could not connect to the server.", url);
        case CURLE_COULDNT_RESOLVE_HOST:
            return urlError(-1003, "A server with the specified hostname could not be found.", url);
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return urlError(-1002, "unsupported URL", url);
        case CURLE_PEER_FAILED_VERIFICATION:
            return urlError(-1202, "The certificate for this server is invalid.", url);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return urlError(-1200, "An SSL error has occurred and a secure connection to the server cannot be made.",
                            url);
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return urlError(-1005, "The network connection was lost.", url);
        case CURLE_OUT_OF_MEMORY:
        default:
            return urlError(-1, "unknown error", url);
    }
}

// A CR or LF inside a method, name or value would end its line early and begin another one, and a
// NUL would cut the text short where it is passed on as a C string.
bool safeHeaderText(const std::string& s) {
    return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool hasField(const HTTPHeaderFields& fields, const char* name) { return fields.value(name).has_value(); }

// One transfer on the session's thread: the easy handle with everything it points to.
struct Transfer {
    URLRequest request;
    URLSession::CompletionHandler completion;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // Has to stay unchanged until the transfer ends, since CURLOPT_POSTFIELDS keeps a pointer to
    // these bytes and makes no copy.
    Data body;
    Data received;
    HTTPHeaderFields responseHeaders;

    Transfer(URLRequest r, URLSession::CompletionHandler c) : request(std::move(r)), completion(std::move(c)) {}
    // The easy handle goes before the list, because curl keeps the list's pointer and not a copy.
    // A half-configured transfer may be destroyed too: freeing a null list does nothing. The
    // handle must be out of the multi handle by now.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

}  // namespace

// A curl multi handle driven by one thread; transfers arrive through `start` from any thread.
class URLSession::Impl {
  public:
    Impl() : queue_(makeSerialQueue("URLSession")) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        // Started last, because run() uses the multi handle right away.
        thread_ = std::thread([this] { run(); });
    }
    // The wakeup ends a poll that may be waiting, so the loop sees the flag without delay. The
    // join has to come before the cleanup, or run() could still be using the multi handle.
    ~Impl() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
        curl_multi_cleanup(multi_);
    }

    const std::shared_ptr<TaskQueue>& queue() const { return queue_; }

    // Any thread. Sets the transfer up and hands it to the session's thread; a request that cannot
    // be sent completes at once with its error.
    void start(std::unique_ptr<Transfer> transfer) {
        if (auto error = configure(*transfer)) {
            finish(std::move(transfer), std::nullopt, std::nullopt, std::move(error));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(transfer));
        }
        // Without the wakeup a new transfer could sit in the list until the poll in run() ends, up
        // to 1000 ms later. This is a multi call that curl allows from other threads.
        curl_multi_wakeup(multi_);
    }

  private:
    // A body may come in many pieces, so each is appended. Returning a count other than the one
    // received would make curl abort the transfer with a write error.
    static size_t onData(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        t->received.insert(t->received.end(), data, data + size * count);
        return size * count;
    }

    // curl passes one complete header line per call, including the status line and the blank line
    // that closes the head; the blank one has no colon and is ignored.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            t->responseHeaders = {};  // a new response head (after an interim 1xx)
        } else if (auto colon = line.find(':'); colon != std::string::npos) {
            // Skips the blanks after the colon: "Age:  5" gives the name "Age" and the value "5".
            // When nothing follows, the result is npos, for which substr would throw, hence the
            // test below.
            size_t start = line.find_first_not_of(" \t", colon + 1);
            t->responseHeaders.addValue(start == std::string::npos ? "" : line.substr(start), line.substr(0, colon));
        }
        return size * count;
    }

    // On an error, whatever was set up so far stays in the Transfer, and its destructor frees it.
    std::optional<Error> configure(Transfer& t) {
        const URLRequest& r = t.request;
        const auto scheme = r.url.scheme().value_or("");
        if ((scheme != "http" && scheme != "https") || !r.url.host()) {
            return urlError(-1002, "unsupported URL", r.url);
        }
        if (!safeHeaderText(r.httpMethod) || r.httpMethod.empty()) return urlError(-1, "unknown error", r.url);
        for (const auto& [name, value] : r.allHTTPHeaderFields.all()) {
            if (name.empty() || name.find(':') != std::string::npos || !safeHeaderText(name) ||
                !safeHeaderText(value)) {
                return urlError(-1, "unknown error", r.url);
            }
            // curl takes "X-A:" with nothing after it as an order to drop the field, so an empty
            // value needs the form "X-A;", which sends the field empty. The value "1" gives "X-A:
            // 1".
            t.headers = curl_slist_append(t.headers, (name + (value.empty() ? ";" : ": " + value)).c_str());
        }
        // Only the caller's fields: take back what curl would add on its own.
        for (const char* field : {"Accept", "Expect", "Content-Type"}) {
            if (!hasField(r.allHTTPHeaderFields, field)) {
                t.headers = curl_slist_append(t.headers, (std::string(field) + ":").c_str());
            }
        }

        CURL* e = t.easy = curl_easy_init();
        if (!e) return urlError(-1, "unknown error", r.url);
        // The URL without its fragment, which never goes on the wire.
        URLComponents target = r.url.components();
        target.fragment.reset();
        // curl copies string options such as this one, so the temporary text may go right after
        // the call.
        curl_easy_setopt(e, CURLOPT_URL, target.string().c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps curl from using signals for its time-outs, which would not work reliably in a
        // process with several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(e, CURLOPT_CAINFO, file);
        if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(e, CURLOPT_CAPATH, dir);
        // Turns seconds into milliseconds, so 2.5 becomes 2500. The cap of 1e6 seconds gives at
        // most 1,000,000,000, which fits even a 32-bit long. Zero, negative, infinite and NaN
        // intervals give 0, which curl takes as no limit.
        long timeoutMs = std::isfinite(r.timeoutInterval) && r.timeoutInterval > 0
                             ? static_cast<long>(std::min(r.timeoutInterval, 1e6) * 1000)
                             : 0L;
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onData);
        // curl hands this raw pointer back to the callbacks. It stays valid while the transfer
        // moves from list to map, because only the unique_ptr moves and the object stays where it
        // is.
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);

        if (r.httpBody || r.httpMethod == "POST") {
            t.body = r.httpBody.value_or(Data{});
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            // The explicit size lets a body contain zero bytes, since curl would otherwise measure
            // it as a C string.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.empty() ? "" : reinterpret_cast<const char*>(t.body.data()));
        } else if (r.httpMethod == "HEAD") {
            // Tells curl to expect no body; otherwise it would wait for the bytes that a HEAD
            // response may announce in Content-Length but does not send.
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        }
        // CURLOPT_POST above makes curl send a request with a body as a POST, so a PUT or a GET
        // with a body needs its own method put back. The option changes only the method word, not
        // how the body is sent.
        if (r.httpMethod != "GET" && r.httpMethod != "POST" && r.httpMethod != "HEAD") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.httpMethod.c_str());
        } else if (r.httpMethod == "GET" && r.httpBody) {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
        }
        return std::nullopt;
    }

    // Hands the outcome to the session's queue.
    void finish(std::unique_ptr<Transfer> t, std::optional<Data> data, std::optional<HTTPURLResponse> response,
                std::optional<Error> error) {
        // Taken out first, so that the Transfer and its curl handle can be freed here instead of
        // living until the queue gets to the completion.
        auto completion = std::move(t->completion);
        t.reset();
        queue_->post([completion = std::move(completion), data = std::move(data), response = std::move(response),
                      error = std::move(error)]() mutable {
            // Calling an empty std::function would throw, so a task made without a completion
            // simply ends.
            if (completion) completion(std::move(data), std::move(response), std::move(error));
        });
    }

    // The session's thread.
    void run() {
        // Owns the transfers curl is working on, keyed by easy handle, since that is what curl
        // reports when one ends. Only this thread touches the map.
        std::map<CURL*, std::unique_ptr<Transfer>> active;
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> arrived;
            {
                std::lock_guard lock(mutex_);
                if (stop_) break;
                // Takes the whole list in one short step, so curl works without the lock and
                // start() is not held up.
                arrived.swap(incoming_);
            }
            for (auto& t : arrived) {
                CURL* e = t->easy;
                if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
                    // Copied first because the order of argument evaluation is not fixed: the move
                    // into finish() may empty t before urlError reads the URL.
                    URL url = t->request.url;
                    finish(std::move(t), std::nullopt, std::nullopt, urlError(-1, "unknown error", url));
                    continue;
                }
                active.emplace(e, std::move(t));
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                // Handle and result are read before the removal below, which invalidates the
                // message msg points to.
                CURL* e = msg->easy_handle;
                CURLcode result = msg->data.result;
                curl_multi_remove_handle(multi_, e);
                auto node = active.extract(e);
                if (node.empty()) continue;
                std::unique_ptr<Transfer> t = std::move(node.mapped());
                // Only a failed transfer counts as an error, and what was received of its body is
                // dropped. A 404 or 500 is CURLE_OK and reaches the completion as a response.
                if (result != CURLE_OK) {
                    URL url = t->request.url;
                    finish(std::move(t), std::nullopt, std::nullopt, errorFor(result, url));
                    continue;
                }
                long status = 0;
                // Has to come before finish(), which frees the easy handle.
                curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
                HTTPURLResponse response{t->request.url, static_cast<int>(status), std::move(t->responseHeaders)};
                Data data = std::move(t->received);
                finish(std::move(t), std::move(data), std::move(response), std::nullopt);
            }
            // Sleeps until a socket is ready, a curl timer is due, a wakeup comes or 1000 ms pass.
            // A wakeup sent while the loop is busy is not lost: it ends the next poll at once.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // The handles have to leave the multi handle before the map frees them on return.
        for (auto& [e, t] : active) curl_multi_remove_handle(multi_, e);
    }

    std::shared_ptr<TaskQueue> queue_;
    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    // Filled by start() and emptied by run(); like stop_, it is touched only under mutex_.
    std::vector<std::unique_ptr<Transfer>> incoming_;
    bool stop_ = false;
    std::thread thread_;
};

URLSession::URLSession() : impl_(std::make_shared<Impl>()) {}
URLSession::~URLSession() = default;

URLSession& URLSession::shared() {
    static URLSession* session = new URLSession();  // never destroyed: completions may come at exit
    return *session;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, CompletionHandler completion) {
    // Uses new because the constructor is private, which make_shared could not reach. The task
    // shares the Impl, keeping the transfer thread alive as long as the task exists.
    return std::shared_ptr<URLSessionDataTask>(
        new URLSessionDataTask(impl_, std::move(request), std::move(completion)));
}

const std::shared_ptr<TaskQueue>& URLSession::delegateQueue() const { return impl_->queue(); }

void URLSessionDataTask::resume() {
    // The exchange is one atomic step, so of several concurrent calls just one sees false and goes
    // on. That is why completion_ can be moved out below, while request_ is copied to stay
    // readable through originalRequest().
    if (resumed_.exchange(true)) return;
    // The transfer owns copies of all it needs, so the task may go before it completes.
    session_->start(std::make_unique<Transfer>(request_, std::move(completion_)));
}

}  // namespace platform
