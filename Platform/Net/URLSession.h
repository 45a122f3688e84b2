#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Base/Error.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/Net/URLRequest.h"

namespace platform {

class URLSessionDataTask;

// An HTTP(S) client: data tasks run on the session's own transfer thread and never block the caller.
// TLS always verifies the peer's chain and host name against the system trust store (or the bundle
// that SSL_CERT_FILE names); nothing turns that off. No proxy, no cookies, no cache, no redirects
// followed (a 3xx response is handed back as it is).
class URLSession {
  public:
    // data: the body (empty, not absent, when the server sent none); response: status and header
    // fields. On failure data and response are absent and error holds an NSURLErrorDomain error.
    using CompletionHandler = std::function<void(std::optional<Data> data, std::optional<HTTPURLResponse> response,
                                                 std::optional<Error> error)>;

    // The process-wide session; never destroyed.
    static URLSession& shared();

    // A task for `request`; nothing happens before its `resume()`. Thread-safe. `completion` runs
    // exactly once, on `delegateQueue()`.
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, CompletionHandler completion);

    // The serial queue that runs every completion of this session.
    const std::shared_ptr<TaskQueue>& delegateQueue() const;

    class Impl;

  private:
    URLSession();
    ~URLSession();
    std::shared_ptr<Impl> impl_;
};

class URLSessionDataTask {
  public:
    // Starts the transfer; later calls do nothing. Thread-safe, returns at once.
    void resume();
    const URLRequest& originalRequest() const { return request_; }

  private:
    friend class URLSession;
    URLSessionDataTask(std::shared_ptr<URLSession::Impl> session, URLRequest request,
                       URLSession::CompletionHandler completion)
        : session_(std::move(session)), request_(std::move(request)), completion_(std::move(completion)) {}

    std::shared_ptr<URLSession::Impl> session_;
    URLRequest request_;
    URLSession::CompletionHandler completion_;
    std::atomic<bool> resumed_{false};
};

}  // namespace platform
