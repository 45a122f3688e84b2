/*
 * Runs an Engine.IO client session over HTTP long-polling or WebSocket, on a detached thread that
 * drives one Asio context. A session opens one transport, reads the handshake from the open
 * packet, then queues outgoing packets and hands them over batch by batch, waiting for a drain
 * report in between. When polling comes first and the server offers it, a second WebSocket
 * transport is probed and swapped in. Session and transport state has no locks, so those calls
 * belong on the I/O thread; transports hold a raw delegate pointer that must be cleared by
 * detaching before the session dies.
 */
#include "Platform/SocketIO/Engine/EngineSession.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::sio {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------------
// IoThread

namespace {

std::atomic<int> runningThreads{0};

// One verified TLS client context for the process, built on first use (on an I/O thread: loading
// the trust store takes tens of milliseconds). Never freed: streams on exiting threads may still hold it.
ssl::context& sharedTls() {
    // Initialisation of a function-local static is thread-safe, so several I/O threads can make
    // the first call at once and still share one context.
    static ssl::context* tls = [] {
        auto* c = new ssl::context(ssl::context::tls_client);
        // Verification cannot be turned off: the system trust store (or SSL_CERT_FILE) and the host name.
        c->set_default_verify_paths();
        // With peer verification on, a client handshake fails when the server's chain does not
        // verify. The host name is a separate check, set per connection in `asyncConnect`.
        c->set_verify_mode(ssl::verify_peer);
        // Ruling out everything up to TLS 1.1 leaves TLS 1.2 as the oldest version that can be
        // negotiated.
        c->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        return c;
    }();
    return *tls;
}

}  // namespace

// Shared by the `IoThread` handles and the thread itself, so it outlives whichever goes first.
// `work` is built from `context` and therefore declared after it; the thread resets them in the
// opposite order.
struct IoThread::Impl {
    // The optional lets the thread destroy the context at a chosen moment instead of with the last
    // handle. The hint 1 tells Asio that a single thread runs it.
    std::optional<asio::io_context> context{std::in_place, 1};
    // Without this guard `run()` would return as soon as no handler was pending, which is the case
    // right at the start.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{context->get_executor()};
    std::atomic<std::thread::id> id{};
    std::mutex mutex;  // guards `ended` and `last` against posts from other threads
    bool ended = false;
    std::function<void()> last;
    ssl::context& tls() { return sharedTls(); }
};

IoThread::IoThread() : impl_(std::make_shared<Impl>()) {
    ++runningThreads;
    // The lambda owns a reference to `impl`, which is what makes detaching possible: no handle has
    // to stay alive or join.
    std::thread([impl = impl_] {
        impl->id = std::this_thread::get_id();
        impl->context->run();
        std::function<void()> last;
        {
            // Taking the lock makes `ended` a clean cut: a post either reaches the context before
            // this point or is dropped. `post` could otherwise touch the context while it is being
            // destroyed.
            std::lock_guard lock(impl->mutex);
            impl->ended = true;
            last = std::move(impl->last);
        }
        // Runs outside the lock, because a callback that posts would otherwise deadlock on the
        // non-recursive mutex. Such a post finds `ended` set and is dropped.
        if (last) last();
        // Releases what the callback captured while the context still exists; Asio sockets and
        // timers must not outlive their context.
        last = nullptr;
        // Pending handlers (and what they hold) are destroyed here, on this thread.
        impl->work.reset();
        impl->context.reset();
        // Comes last, so that a thread is counted until its context and the handlers in it are
        // gone.
        --runningThreads;
    }).detach();
}

void IoThread::post(std::function<void()> task) const {
    // Holding the lock across `asio::post` is fine, since that call queues the task and does not
    // run it inline.
    std::lock_guard lock(impl_->mutex);
    if (impl_->ended) return;
    asio::post(*impl_->context, std::move(task));
}

// Runs `task` on the I/O thread after `delay` and returns a function that cancels it. The context
// is used here without the lock, so it must still exist during the call.
std::function<void()> IoThread::postAfter(std::chrono::milliseconds delay, std::function<void()> task) const {
    auto timer = std::make_shared<asio::steady_timer>(*impl_->context, delay);
    // The handler owns the timer, so the timer lives exactly as long as the wait is pending. A
    // cancelled wait arrives with an error and skips the task.
    timer->async_wait([timer, task = std::move(task)](const beast::error_code& ec) {
        if (!ec) task();
    });
    // The weak pointer makes a late cancel do nothing. A cancel that comes after expiry, with the
    // handler already queued, does not stop the task, so tasks should check their own state.
    return [weak = std::weak_ptr<asio::steady_timer>(timer)] {
        if (auto t = weak.lock()) t->cancel();
    };
}

// False from other threads, and also until the new thread has stored its id. Tasks run after that
// store, so inside a task the answer is reliable.
bool IoThread::isCurrent() const { return impl_->id.load() == std::this_thread::get_id(); }

void IoThread::retire(std::chrono::milliseconds grace) const {
    // Posted so that the work guard and the timer are handled on the I/O thread, behind the tasks
    // queued earlier.
    post([impl = impl_, grace] {
        impl->work.reset();
        // Work still running at the deadline (a stalled transport) is dropped.
        auto timer = std::make_shared<asio::steady_timer>(*impl->context, grace);
        timer->async_wait([timer, impl](const beast::error_code&) { impl->context->stop(); });
    });
}

void IoThread::finish(std::function<void()> last) const {
    {
        // The callback is stored before the context is stopped; in the other order the thread
        // could pass the point where it picks up `last`. An empty callback leaves an earlier one
        // in place.
        std::lock_guard lock(impl_->mutex);
        if (last) impl_->last = std::move(last);
    }
    impl_->context->stop();
}

int IoThread::running() { return runningThreads.load(); }

namespace {

// ---------------------------------------------------------------------------------------------------
// Transports

class Transport;

// What a transport reports to its owner. The transport passes itself along because a session can
// have two at once, the active one and the upgrade probe. A callback may detach the transport that
// is calling, so transports check their delegate again afterwards.
class TransportDelegate {
  public:
    virtual ~TransportDelegate() = default;
    virtual void transportDidOpen(Transport* t, const nlohmann::json& headers) = 0;
    virtual void transportDidReceive(Transport* t, EnginePacket packet) = 0;
    // Ready for the next `send`.
    virtual void transportDidDrain(Transport* t) = 0;
    // The transport is gone; `clean` when the server closed it in order.
    virtual void transportDidFail(Transport* t, const std::string& error, bool clean) = 0;
};

// One transport on the IoThread. After `detach` or `close` it calls its delegate no more.
class Transport {
  public:
    virtual ~Transport() = default;
    virtual void open() = 0;
    // One batch at a time: the next after `transportDidDrain`. `written` runs when it is on the wire.
    virtual void send(std::vector<EnginePacket> packets, std::function<void()> written) = 0;
    virtual void setSid(const std::string& sid) = 0;
    // Polling: stop polling; `paused` runs when no request is outstanding.
    virtual void pause(std::function<void()> paused) = 0;
    virtual void resume() = 0;
    virtual void close(std::function<void()> closed) = 0;
    virtual void detach() = 0;
    virtual bool isPolling() const = 0;
};

bool isIpLiteral(const std::string& host) {
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

std::string errorText(const char* stage, const beast::error_code& ec) {
    return std::string(stage) + ": " + ec.message();
}

template <class Stream>
constexpr bool kIsTls = !std::is_same_v<Stream, beast::tcp_stream>;

// The TLS stream needs the shared context as a second argument, the plain one does not, hence the
// compile-time branch.
template <class Stream>
std::unique_ptr<Stream> makeStream(IoThread::Impl& io) {
    if constexpr (kIsTls<Stream>) {
        return std::make_unique<Stream>(*io.context, io.tls());
    } else {
        return std::make_unique<Stream>(*io.context);
    }
}

// Resolves, connects and (TLS) handshakes with chain and host-name verification.
template <class Stream>
void asyncConnect(std::shared_ptr<void> keep, tcp::resolver& resolver, Stream& stream, const EngineSettings& s,
                  std::function<void(const std::string& error)> done) {
    // `resolver` and `stream` are references into the transport. Every step captures `keep`, which
    // owns that transport, so both stay valid until the last handler has run. `done` gets an empty
    // string on success.
    resolver.async_resolve(
        s.host, std::to_string(s.port),
        [keep, &stream, host = s.host, done](const beast::error_code& ec, tcp::resolver::results_type results) {
            if (ec) return done(errorText("resolve", ec));
            auto& layer = beast::get_lowest_layer(stream);
            // Set once and not renewed before the handshake, so connecting and the TLS handshake
            // share these 30 seconds. Name resolution happens before it and is not covered.
            layer.expires_after(30s);
            layer.async_connect(
                results, [keep, &stream, host, done](const beast::error_code& ec, const tcp::endpoint&) {
                    if (ec) return done(errorText("connect", ec));
                    beast::error_code ignored;
                    // Turns off Nagle's algorithm so that small packets are not held back for more
                    // data. A failure costs latency at most, so the error is dropped.
                    beast::get_lowest_layer(stream).socket().set_option(tcp::no_delay(true), ignored);
                    if constexpr (kIsTls<Stream>) {
                        SSL* ssl = stream.native_handle();
                        // The expected identity has to be in place before the handshake starts,
                        // since OpenSSL checks it while verifying the certificate.
                        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
                        if (isIpLiteral(host)) {
                            X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
                        } else {
                            // SNI carries host names and not addresses, so it is sent in this
                            // branch and not for literals.
                            SSL_set_tlsext_host_name(ssl, host.c_str());
                            // A certificate for "*.example.com" still matches, one for
                            // "w*.example.com" does not.
                            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
                            X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
                        }
                        stream.async_handshake(ssl::stream_base::client, [keep, done](const beast::error_code& ec) {
                            done(ec ? errorText("TLS handshake", ec) : std::string());
                        });
                    } else {
                        done({});
                    }
                });
        });
}

// RFC 6455 names of the close codes a server sends on an error.
const char* closeCodeName(unsigned code) {
    // Returns null for other codes, and the caller then shows the bare number.
    switch (code) {
        case 1002:
            return "protocol error";
        case 1003:
            return "unsupported data";
        case 1007:
            return "invalid payload data";
        case 1008:
            return "policy violation";
        case 1009:
            return "message too big";
        case 1010:
            return "extension required";
        case 1011:
            return "internal server error";
        default:
            return nullptr;
    }
}

// The port is appended even when it is the scheme's default, as in "example.com:443".
std::string hostHeader(const EngineSettings& s) { return s.host + ":" + std::to_string(s.port); }

// With path "/engine/", query "a=1" and sid "xyz" this gives
// "/engine/?transport=polling&a=1&sid=xyz". Path and query go in as they stand, so they must
// already be URL-encoded. An empty sid, as before the handshake, leaves the parameter out.
std::string target(const EngineSettings& s, const char* transport, const std::string& sid) {
    std::string t = s.path + "?transport=" + transport;
    if (!s.query.empty()) t += "&" + s.query;
    if (!sid.empty()) t += "&sid=" + sid;
    return t;
}

// Moves through connect, WebSocket handshake, then a read loop and a write chain that run side by
// side. Handlers hold a shared pointer to the transport, so it survives its owner until the last
// operation has completed. `closing_` tells those late handlers to do nothing.
template <class Stream>
class WebSocketTransport final : public Transport, public std::enable_shared_from_this<WebSocketTransport<Stream>> {
  public:
    WebSocketTransport(IoThread::Impl& io, const EngineSettings& s, std::string sid, TransportDelegate* d)
        : settings_(s), sid_(std::move(sid)), delegate_(d), resolver_(*io.context) {
        // The stream is built in the body because the two stream types take different arguments,
        // which an initialiser list cannot choose between.
        if constexpr (kIsTls<Stream>) {
            ws_.emplace(*io.context, io.tls());
        } else {
            ws_.emplace(*io.context);
        }
    }

    void open() override {
        auto self = this->shared_from_this();
        // When `detach` interrupts the connect, this arrives with an error; `fail` then finds no
        // delegate and stays silent.
        asyncConnect(self, resolver_, ws_->next_layer(), settings_, [self](const std::string& error) {
            if (!error.empty()) return self->fail(error, false);
            self->handshake();
        });
    }

    void send(std::vector<EnginePacket> packets, std::function<void()> written) override {
        for (size_t i = 0; i < packets.size(); ++i) {
            // With three packets, the first two get no callback and the third carries `written`,
            // so it runs once the whole batch has gone out.
            out_.push_back({std::move(packets[i]), i + 1 == packets.size() ? std::move(written) : nullptr});
        }
        // Beast allows one write at a time on a stream. If a chain is running, it picks up the new
        // items by itself.
        if (!writing_) writeNext();
    }

    // The sid is given at construction, as it belongs in the handshake URL. Pausing needs no wait
    // here, because there are no separate requests to finish.
    void setSid(const std::string&) override {}
    void pause(std::function<void()> paused) override { paused(); }
    void resume() override {}
    bool isPolling() const override { return false; }

    // Orderly end: sends a close frame, then calls `closed` when the closing handshake finishes or
    // fails. The delegate is cleared first, so the owner hears about the end through `closed`
    // alone.
    void close(std::function<void()> closed) override {
        if (closing_) return closed();
        closing_ = true;
        delegate_ = nullptr;
        // Before the WebSocket handshake is complete there is no peer to send a close frame to, so
        // the socket is cut directly.
        if (!open_) {
            shutdownSocket();
            return closed();
        }
        auto self = this->shared_from_this();
        ws_->async_close(websocket::close_code::normal, [self, closed](const beast::error_code&) {
            self->shutdownSocket();
            closed();
        });
    }

    // Immediate end without a close frame. Pending operations complete with errors, and their
    // handlers return on `closing_`.
    void detach() override {
        delegate_ = nullptr;
        closing_ = true;
        shutdownSocket();
    }

  private:
    void shutdownSocket() {
        beast::error_code ec;
        // A name lookup may still be running before any socket is open, so both have to be
        // stopped. The error-code form of `close` keeps an already closed socket from throwing.
        resolver_.cancel();
        beast::get_lowest_layer(*ws_).socket().close(ec);
    }

    void handshake() {
        if (closing_) return;
        // The TCP stream's own 30-second deadline would still fire on the running connection. It
        // has to be off before the WebSocket layer's timeouts take over.
        beast::get_lowest_layer(*ws_).expires_never();
        ws_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        auto headers = settings_.headers;
        ws_->set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
            req.set(http::field::user_agent, "platform-socketio");
            // Applied after the default user agent, and `set` replaces an existing field, so a
            // header from the settings wins.
            for (const auto& [name, value] : headers) req.set(name, value);
        }));
        if (settings_.compress) {
            websocket::permessage_deflate pmd;
            pmd.client_enable = true;
            ws_->set_option(pmd);
        }
        // Accepts messages of up to 1 GiB (2^30 bytes); a larger one makes the read fail.
        ws_->read_message_max(std::size_t{1} << 30);
        // Each message goes out as a single frame instead of being split to fit the write buffer.
        ws_->auto_fragment(false);
        // Client frames are masked through this buffer: large enough for a frame in one write.
        ws_->write_buffer_bytes(std::size_t{256} * 1024);
        auto self = this->shared_from_this();
        ws_->async_handshake(response_, hostHeader(settings_), target(settings_, "websocket", sid_),
                             [self](const beast::error_code& ec) {
                                 if (self->closing_) return;
                                 if (ec) return self->fail(errorText("websocket handshake", ec), false);
                                 self->open_ = true;
                                 nlohmann::json headers = nlohmann::json::object();
                                 for (const auto& field : self->response_) {
                                     headers[std::string(field.name_string())] = std::string(field.value());
                                 }
                                 // The delegate may detach during this call. `read()` then sees
                                 // `closing_` and does not start.
                                 if (self->delegate_) self->delegate_->transportDidOpen(self.get(), headers);
                                 self->read();
                             });
    }

    void read() {
        if (closing_) return;
        auto self = this->shared_from_this();
        // One read is outstanding at a time, and its handler starts the next after delivery, so
        // packets reach the delegate in the order received.
        ws_->async_read(buffer_, [self](const beast::error_code& ec, std::size_t) {
            if (self->closing_) return;
            if (ec == websocket::error::closed) {
                // The server's close code and reason; a normal close is an orderly end.
                const auto& reason = self->ws_->reason();
                const auto code = static_cast<unsigned>(reason.code);
                // An absent status counts as orderly too: Beast reports it as `none`, and 1005 is
                // the reserved code for it.
                if (code == websocket::close_code::none || code == websocket::close_code::normal ||
                    code == websocket::close_code::going_away || code == 1005) {
                    return self->fail("Socket Disconnected", true);
                }
                // Code 1008 with reason "bye" gives "WebSocket close 1008: bye"; 1009 without a
                // reason gives "WebSocket close 1009 (message too big)"; 4000 without one gives
                // just "WebSocket close 4000".
                std::string text = "WebSocket close " + std::to_string(code);
                if (!reason.reason.empty()) {
                    text += ": " + std::string(reason.reason.data(), reason.reason.size());
                } else if (const char* name = closeCodeName(code)) {
                    text += std::string(" (") + name + ")";
                }
                return self->fail(text, false);
            }
            if (ec) return self->fail(errorText("websocket read", ec), false);
            // The message is copied out of the read buffer once; the buffer is kept for the next one.
            const auto* begin = static_cast<const char*>(self->buffer_.data().data());
            const size_t size = self->buffer_.size();
            std::optional<EnginePacket> packet;
            // The frame kind decides the format: text carries an encoded packet, while a binary
            // frame is payload from its first byte and cannot fail to decode.
            if (self->ws_->got_text()) {
                packet = decodeEnginePacket(std::string_view(begin, size));
            } else {
                packet = EnginePacket::bytes(Bytes(begin, begin + size));
            }
            // Done before delivery, so the buffer is already empty when the delegate runs.
            self->buffer_.consume(size);
            if (!packet) return self->fail("invalid packet", false);
            if (self->delegate_) self->delegate_->transportDidReceive(self.get(), std::move(*packet));
            self->read();
        });
    }

    // Writes the front item and calls itself from the completion handler until the queue is empty,
    // which is when the delegate hears the drain.
    void writeNext() {
        if (closing_ && !open_) return;
        if (out_.empty()) {
            writing_ = false;
            if (delegate_) delegate_->transportDidDrain(this);
            return;
        }
        writing_ = true;
        // A reference into the queue is enough: appending to a deque does not invalidate
        // references to its elements, so `send` may add more during the write.
        const EnginePacket& packet = out_.front().packet;
        ws_->text(!packet.binary);
        asio::const_buffer bytes = asio::buffer(packet.binaryData);
        if (!packet.binary) {
            // The text frame is built in a buffer kept between messages.
            writeBuffer_.clear();
            // A text frame is the type as one character followed by the data. Binary packets go
            // out without a type.
            writeBuffer_.push_back(static_cast<char>(packet.type));
            writeBuffer_ += packet.data;
            bytes = asio::buffer(writeBuffer_);
        }
        auto self = this->shared_from_this();
        // The front item stays queued until its write completes, so its bytes can be sent in place.
        ws_->async_write(bytes, [self](const beast::error_code& ec, std::size_t) {
            if (ec) {
                self->writing_ = false;
                // After a failed write the remaining items are dropped and their `written`
                // callbacks do not run, so a callback means its batch was really written.
                self->out_.clear();
                if (!self->closing_) self->fail(errorText("websocket write", ec), false);
                return;
            }
            // Callback and item are taken off the queue before the call, because the callback may
            // send or close and so change the queue.
            auto written = std::move(self->out_.front().written);
            self->out_.pop_front();
            if (written) written();
            self->writeNext();
        });
    }

    void fail(const std::string& error, bool clean) {
        // Taking the pointer out makes this report happen at most once, even if the read and the
        // write both fail. State is settled before the delegate is called, as it may release the
        // transport.
        auto* d = std::exchange(delegate_, nullptr);
        closing_ = true;
        shutdownSocket();
        if (d) d->transportDidFail(this, error, clean);
    }

    struct Out {
        EnginePacket packet;
        std::function<void()> written;
    };

    EngineSettings settings_;
    std::string sid_;
    TransportDelegate* delegate_;
    tcp::resolver resolver_;
    std::optional<websocket::stream<Stream>> ws_;
    // Filled in by the asynchronous handshake, so it has to live in the transport and not on the
    // stack.
    websocket::response_type response_;
    beast::flat_buffer buffer_;
    std::deque<Out> out_;
    // The running write points into this string, so it must not change until that write completes;
    // the one-write rule of `writing_` ensures that.
    std::string writeBuffer_;
    bool writing_ = false;
    bool open_ = false;
    bool closing_ = false;
};

// Speaks HTTP over two connections, one for the long poll and one for POSTs, so that sending does
// not wait for a poll the server is holding open. It reports no `transportDidOpen`; the session
// learns of the opening from the first packet.
template <class Stream>
class PollingTransport final : public Transport, public std::enable_shared_from_this<PollingTransport<Stream>> {
  public:
    PollingTransport(IoThread::Impl& io, const EngineSettings& s, TransportDelegate* d)
        : io_(io), settings_(s), delegate_(d), get_(io), post_(io) {}

    void open() override { poll(); }

    void send(std::vector<EnginePacket> packets, std::function<void()> written) override {
        postInFlight_ = true;
        auto self = this->shared_from_this();
        request(post_, http::verb::post, encodePollingPayload(packets),
                [self, written = std::move(written)](const std::string& error, unsigned status, std::string body) {
                    self->postInFlight_ = false;
                    if (self->closing_) return;
                    if (error.empty() && status != 200) return self->fail(httpError(status, body), false);
                    if (error.empty() && written) written();
                    if (!self->heldClose_.empty()) return self->deliver(std::exchange(self->heldClose_, {}));
                    if (!error.empty()) return self->fail(error, false);
                    if (self->paused_) return self->checkPaused();
                    if (self->delegate_) self->delegate_->transportDidDrain(self.get());
                });
    }

    // Takes effect from the next request. The session calls it while the open packet is being
    // delivered, which is before the next poll goes out.
    void setSid(const std::string& sid) override { sid_ = sid; }

    void pause(std::function<void()> paused) override {
        paused_ = true;
        onPaused_ = std::move(paused);
        checkPaused();
    }

    void resume() override {
        if (!paused_) return;
        paused_ = false;
        onPaused_ = nullptr;
        // If a GET is still outstanding, its handler starts the next poll now that `paused_` is
        // false; starting one here as well would put two on the same connection.
        if (!getInFlight_ && !closing_) poll();
        // A POST that ended during the pause did not report its drain. Without this call the
        // sender would go on waiting for it.
        if (!postInFlight_ && delegate_) delegate_->transportDidDrain(this);
    }

    bool isPolling() const override { return true; }

    void close(std::function<void()> closed) override {
        // HTTP has no closing exchange of its own, so cutting both connections is enough and
        // `closed` runs at once.
        detach();
        closed();
    }

    void detach() override {
        delegate_ = nullptr;
        closing_ = true;
        get_.shutdown();
        post_.shutdown();
    }

  private:
    // One reusable HTTP connection with the buffers its operations write into. Handlers keep
    // references to it, which stay valid because it is a member of the transport they keep alive.
    struct Connection {
        explicit Connection(IoThread::Impl& io) : io(io), resolver(*io.context) {}
        void shutdown() {
            resolver.cancel();
            if (stream) {
                beast::error_code ec;
                beast::get_lowest_layer(*stream).socket().close(ec);
            }
            connected = false;
        }
        // A kept-alive connection the server may have closed: it has been idle for longer than servers
        // usually keep one (Node: 5 s), or it is readable (end of stream, an error or a TLS close).
        bool stale() {
            // Four seconds stays below the five after which Node closes an idle connection,
            // leaving room for the request to travel.
            if (std::chrono::steady_clock::now() - lastUsed > 4s) return true;
            char byte;
            const int fd = beast::get_lowest_layer(*stream).socket().native_handle();
            // Peeking takes nothing from the stream. A result of 0 means the peer closed, and 1
            // means bytes nobody asked for; just "would block" shows an idle, usable connection.
            const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        }
        IoThread::Impl& io;
        tcp::resolver resolver;
        std::unique_ptr<Stream> stream;
        beast::flat_buffer buffer;
        http::request<http::string_body> req;
        // A parser handles a single message, so a new one is emplaced for each response.
        std::optional<http::response_parser<http::string_body>> parser;
        bool connected = false;
        std::chrono::steady_clock::time_point lastUsed;
    };
    using Done = std::function<void(const std::string& error, unsigned status, std::string body)>;

    static std::string httpError(unsigned status, const std::string& body) {
        // Parses without exceptions; invalid JSON yields a value that is not an object. A body
        // {"message":"Too big"} gives "Too big", while plain text with status 502 gives "HTTP
        // status 502".
        auto j = nlohmann::json::parse(body, nullptr, false);
        if (j.is_object() && j.contains("message") && j["message"].is_string()) return j["message"].get<std::string>();
        return "HTTP status " + std::to_string(status);
    }

    void poll() {
        // Each answered poll starts the next one, and this check is where the loop stops.
        if (closing_ || paused_) return;
        getInFlight_ = true;
        auto self = this->shared_from_this();
        request(get_, http::verb::get, {}, [self](const std::string& error, unsigned status, std::string body) {
            self->getInFlight_ = false;
            if (self->closing_) return;
            if (!error.empty()) return self->fail(error, false);
            if (status != 200) return self->fail(httpError(status, body), false);
            auto packets = decodePollingPayload(body);
            if (!packets) return self->fail("invalid payload", false);
            // A server that refuses a POST (such as "413 payload too large") closes the session on the
            // long poll at the same moment: the close waits for the POST's answer, which says why.
            const auto close = std::find_if(packets->begin(), packets->end(), [](const EnginePacket& p) {
                return p.type == EnginePacketType::close;
            });
            // For [message, close] with a POST running, the message is delivered now and the close
            // is held. No further poll is started, since the server has ended the session.
            if (close != packets->end() && self->postInFlight_) {
                self->heldClose_.assign(std::make_move_iterator(close), std::make_move_iterator(packets->end()));
                packets->erase(close, packets->end());
                self->deliver(std::move(*packets));
                return;
            }
            self->deliver(std::move(*packets));
            // Delivery may have closed the session or swapped the transport, in which case polling
            // ends here.
            if (!self->delegate_) return;
            if (self->paused_) return self->checkPaused();
            self->poll();
        });
    }

    void deliver(std::vector<EnginePacket> packets) {
        for (auto& packet : packets) {
            // Checked before each packet, because handling the previous one may have detached this
            // transport; the rest of the batch is then dropped.
            if (!delegate_) return;
            delegate_->transportDidReceive(this, std::move(packet));
        }
    }

    void checkPaused() {
        // The callback waits for both requests, so nothing is in transit when the session changes
        // transport. Taking it out first makes it run once.
        if (paused_ && !getInFlight_ && !postInFlight_ && onPaused_) std::exchange(onPaused_, nullptr)();
    }

    // A request goes out at most once in full: once it may have reached the server, a lost answer is a
    // transport error (resending would deliver its packets twice, or lose a poll's). Only a request
    // that could not be written on a kept-alive connection is tried again, on a new one.
    void request(Connection& c, http::verb verb, std::string body, Done done, bool retried = false) {
        auto self = this->shared_from_this();
        // Checked before writing, since a request on a connection the server has closed could be
        // lost without a write error. After a reconnect the check is skipped.
        if (!retried && c.connected && c.stale()) c.shutdown();
        if (!c.connected) {
            // A closed stream is replaced and not reopened, because TLS state cannot be used for a
            // second connection. Leftover response bytes go with it.
            c.stream = makeStream<Stream>(io_);
            c.buffer.clear();
            asyncConnect(self, c.resolver, *c.stream, settings_,
                         [self, &c, verb, body = std::move(body), done](const std::string& error) mutable {
                             if (self->closing_) return;
                             if (!error.empty()) return done(error, 0, {});
                             c.connected = true;
                             c.lastUsed = std::chrono::steady_clock::now();
                             // Passing true means a request on a new connection gets no second
                             // try: if this write fails too, the error is reported.
                             self->request(c, verb, std::move(body), std::move(done), true);
                         });
            return;
        }
        c.req = {};
        c.req.method(verb);
        c.req.version(11);
        // The counter makes each URL different ("&t=1", "&t=2"), which keeps caches from answering
        // a poll with an old response.
        c.req.target(target(settings_, "polling", sid_) + "&t=" + std::to_string(++requestCount_));
        c.req.set(http::field::host, hostHeader(settings_));
        c.req.set(http::field::user_agent, "platform-socketio");
        for (const auto& [name, value] : settings_.headers) c.req.set(name, value);
        // Set after the settings' headers, so a content type given there does not replace the one
        // the payload needs.
        if (verb == http::verb::post) c.req.set(http::field::content_type, "text/plain;charset=UTF-8");
        // The body stays in the request until it is written: a retry takes it back from there.
        c.req.body() = std::move(body);
        // Derives the Content-Length from the body, so it has to follow the body assignment.
        c.req.prepare_payload();
        // One deadline for writing the request and reading its answer. A GET gets the longer one
        // because the server holds it until there is something to send.
        beast::get_lowest_layer(*c.stream).expires_after(verb == http::verb::get ? 120s : 60s);
        http::async_write(*c.stream, c.req,
                          [self, &c, verb, done, retried](const beast::error_code& ec, std::size_t) mutable {
                              if (self->closing_) return;
                              if (ec)
                                  return self->retry(c, verb, std::move(c.req.body()), std::move(done), retried, ec);
                              c.parser.emplace();
                              // Raises Beast's much smaller default limit for responses to 1 GiB,
                              // the same as for WebSocket messages.
                              c.parser->body_limit(std::size_t{1} << 30);
                              http::async_read(*c.stream, c.buffer, *c.parser,
                                               [self, &c, done](const beast::error_code& ec, std::size_t) mutable {
                                                   if (self->closing_) return;
                                                   if (ec) {
                                                       c.shutdown();
                                                       return done(errorText("polling request", ec), 0, {});
                                                   }
                                                   auto res = c.parser->release();
                                                   c.lastUsed = std::chrono::steady_clock::now();
                                                   // When the server asks for the connection to end, it
                                                   // is dropped now, and the next request opens
                                                   // another.
                                                   if (!res.keep_alive()) c.shutdown();
                                                   // Called last, because `done` may start the next
                                                   // request on this connection, which reuses its
                                                   // request and parser.
                                                   done({}, res.result_int(), std::move(res.body()));
                                               });
                          });
    }

    // A kept-alive connection that the server closed meanwhile is opened again once.
    void retry(Connection& c, http::verb verb, std::string body, Done done, bool retried, const beast::error_code& ec) {
        c.shutdown();
        if (retried) return done(errorText("polling request", ec), 0, {});
        request(c, verb, std::move(body), std::move(done), true);
    }

    void fail(const std::string& error, bool clean) {
        // Saved first, because `detach` clears the member.
        auto* d = delegate_;
        detach();
        if (d) d->transportDidFail(this, error, clean);
    }

    IoThread::Impl& io_;
    EngineSettings settings_;
    TransportDelegate* delegate_;
    std::string sid_;
    Connection get_;
    Connection post_;
    // Counts across both connections, so a GET and a POST do not share a number either.
    uint64_t requestCount_ = 0;
    bool getInFlight_ = false;
    bool postInFlight_ = false;
    std::vector<EnginePacket> heldClose_;  // a close from the server, and what followed it, until the POST ends
    bool paused_ = false;
    bool closing_ = false;
    std::function<void()> onPaused_;
};

std::shared_ptr<Transport> makeTransport(const IoThread& io, const EngineSettings& s, bool websocket,
                                         const std::string& sid, TransportDelegate* d) {
    using Tls = beast::ssl_stream<beast::tcp_stream>;
    using Plain = beast::tcp_stream;
    // A WebSocket gets the sid here, since it connects to an existing session when probing.
    // Polling starts without one and receives it through `setSid`.
    if (websocket) {
        if (s.secure) return std::make_shared<WebSocketTransport<Tls>>(io.impl(), s, sid, d);
        return std::make_shared<WebSocketTransport<Plain>>(io.impl(), s, sid, d);
    }
    if (s.secure) return std::make_shared<PollingTransport<Tls>>(io.impl(), s, d);
    return std::make_shared<PollingTransport<Plain>>(io.impl(), s, d);
}

// ---------------------------------------------------------------------------------------------------
// Session

class Session final : public EngineSession, public TransportDelegate, public std::enable_shared_from_this<Session> {
  public:
    // Needs to be owned by a shared pointer before `open` is called, because its timers take weak
    // references through `shared_from_this`.
    Session(const IoThread& io, EngineSettings s, Delegate* d) : io_(io), settings_(std::move(s)), delegate_(d) {}

    ~Session() override {
        // Transports can outlive the session through their pending handlers and point back to it
        // without owning it, so both must be detached here.
        if (transport_) transport_->detach();
        if (probe_) probe_->detach();
        stopTimers();
    }

    void open() override {
        log(std::string("opening ") + (settings_.forceWebsockets ? "websocket" : "polling") + " to " +
            (settings_.secure ? "https://" : "http://") + hostHeader(settings_) + settings_.path);
        transport_ = makeTransport(io_, settings_, settings_.forceWebsockets, {}, this);
        std::weak_ptr<Session> weak = shared_from_this();
        // Covers everything up to the server's open packet, including name resolution. The weak
        // pointer keeps the timer from extending the session's life.
        cancelOpenTimer_ = io_.postAfter(settings_.openTimeout, [weak] {
            if (auto self = weak.lock(); self && !self->open_) self->fail("Connection timed out", true);
        });
        transport_->open();
    }

    void send(std::vector<EnginePacket> packets, std::function<void()> written) override {
        // Packets given after a close are dropped and their `written` does not run. Before the
        // handshake they are accepted and wait in the queue.
        if (closed_ || closing_ || packets.empty()) return;
        for (size_t i = 0; i < packets.size(); ++i) {
            queue_.push_back({std::move(packets[i]), i + 1 == packets.size() ? std::move(written) : nullptr});
        }
        flush();
    }

    void close(std::function<void()> closed) override {
        if (closing_ || closed_) {
            // A second close does not wait for the first: its callback runs at once.
            if (closed) closed();
            return;
        }
        closing_ = true;
        // A close asked for by the owner is reported through `closed` and not through the
        // delegate.
        delegate_ = nullptr;
        stopTimers();
        if (probe_) std::exchange(probe_, nullptr)->detach();
        closedCallback_ = std::move(closed);
        if (!transport_ || !open_) return end();
        if (upgrading_) {
            // Cleared before `resume`, which may report a drain at once: `flush` sends nothing
            // while an upgrade is marked as running.
            upgrading_ = false;
            transport_->resume();
        }
        // The deadline holds the session while it closes; `end()` cancels it, which releases it.
        auto self = shared_from_this();
        cancelCloseTimer_ = io_.postAfter(settings_.closeTimeout, [self] {
            self->log("close timed out");
            self->end();
        });
        std::weak_ptr<Session> weak = self;
        // The close packet joins the end of the queue, so packets accepted earlier go out first.
        // Its callback holds a weak pointer, as a strong one would make the session own itself
        // through its queue.
        queue_.push_back({EnginePacket::text(EnginePacketType::close), [weak] {
                              auto self = weak.lock();
                              if (!self || self->closed_) return;
                              // Stops `flush` from sending anything behind the close packet while
                              // the transport finishes.
                              self->closed_ = true;
                              self->transport_->close([weak] {
                                  if (auto self = weak.lock()) self->end();
                              });
                          }});
        flush();
    }

    bool isOpen() const override { return open_ && !closing_ && !closed_; }

    // TransportDelegate
    void transportDidOpen(Transport* t, const nlohmann::json& headers) override {
        // The probe sends "probe" as a ping and waits for the matching pong before polling is
        // touched. Its headers are kept until the switch succeeds.
        if (t == probe_.get()) {
            probeHeaders_ = headers;
            probe_->send({EnginePacket::text(EnginePacketType::ping, "probe")}, {});
        } else if (t == transport_.get() && delegate_) {
            delegate_->engineDidUpgrade(headers);
        }
    }

    void transportDidReceive(Transport* t, EnginePacket packet) override {
        if (t == probe_.get()) {
            if (packet.type == EnginePacketType::pong && packet.data == "probe" && !upgrading_) {
                upgrading_ = true;
                std::weak_ptr<Session> weak = shared_from_this();
                // Polling is paused while the probe is ready, and the callback may run within this
                // very call if no request is outstanding.
                transport_->pause([weak] {
                    if (auto self = weak.lock()) self->finishUpgrade();
                });
            }
            return;
        }
        // Ignores a transport that has been replaced, and everything that arrives once the
        // delegate is gone.
        if (t != transport_.get() || !delegate_) return;
        resetWatchdog();
        switch (packet.type) {
            case EnginePacketType::open: {
                if (open_) return;
                auto handshake = parseHandshake(packet.data);
                // Without a sid no further request could name the session, so this ends it with an
                // error.
                if (!handshake) return fail("Open packet contained no sid", true);
                handshake_ = *handshake;
                open_ = true;
                if (cancelOpenTimer_) std::exchange(cancelOpenTimer_, nullptr)();
                transport_->setSid(handshake_.sid);
                log("open, sid received, ping interval " + std::to_string(handshake_.pingInterval) + " ms");
                // The call at the top of this method did nothing for the open packet, as `open_`
                // was still false; this one starts the watchdog.
                resetWatchdog();
                delegate_->engineDidOpen(handshake_);
                // `delegate_` is checked again because `engineDidOpen` may have closed the
                // session.
                if (delegate_ && transport_->isPolling() && !settings_.forcePolling &&
                    std::find(handshake_.upgrades.begin(), handshake_.upgrades.end(), "websocket") !=
                        handshake_.upgrades.end()) {
                    probe_ = makeTransport(io_, settings_, true, handshake_.sid, this);
                    probe_->open();
                }
                // Sends what was queued before the handshake; polling carries it while the probe
                // runs.
                flush();
                return;
            }
            case EnginePacketType::close:
                return fail("Socket Disconnected", false, false);
            case EnginePacketType::ping:
                delegate_->engineDidPing();
                // The pong takes its place behind packets already queued, and waits if a batch is
                // being sent or an upgrade is under way.
                queue_.push_back({EnginePacket::text(EnginePacketType::pong), nullptr});
                flush();
                if (delegate_) delegate_->engineDidPong();
                return;
            case EnginePacketType::message:
                delegate_->engineDidReceive(std::move(packet));
                return;
            default:
                return;
        }
    }

    void transportDidDrain(Transport* t) override {
        // A drain from a transport that is no longer active must not clear `busy_` for the current
        // one.
        if (t != transport_.get()) return;
        busy_ = false;
        flush();
    }

    void transportDidFail(Transport* t, const std::string& error, bool clean) override {
        // A failed probe does not end the session. If polling was already paused for the switch,
        // it has to be resumed.
        if (t == probe_.get()) {
            log("websocket upgrade failed; staying on polling");
            probe_ = nullptr;
            if (upgrading_) {
                upgrading_ = false;
                transport_->resume();
            }
            return;
        }
        if (t != transport_.get()) return;
        // Losing the connection during a requested close is just the end of that close, so no
        // error is raised.
        if (closing_) return end();
        fail(clean ? "Socket Disconnected" : error, !clean);
    }

  private:
    struct Queued {
        EnginePacket packet;
        std::function<void()> written;
    };

    void log(const std::string& line) {
        if (settings_.log) settings_.log("engine: " + line);
    }

    void finishUpgrade() {
        // The probe may have failed, or a close may have cancelled the upgrade, between the pause
        // request and this callback.
        if (!probe_ || !upgrading_) return;
        // Goes out before the swap, so that the upgrade packet precedes any queued packet on the
        // WebSocket.
        probe_->send({EnginePacket::text(EnginePacketType::upgrade)}, {});
        // The inner exchange empties `probe_` and yields the WebSocket, the outer one makes it
        // active and yields the polling transport, which is then detached.
        std::exchange(transport_, std::exchange(probe_, nullptr))->detach();
        upgrading_ = false;
        // A POST that finished during the pause left `busy_` set, as its drain was not reported.
        // The new transport starts free.
        busy_ = false;
        log("upgraded to websocket");
        if (delegate_) delegate_->engineDidUpgrade(probeHeaders_);
        flush();
    }

    // Moves queued packets to the transport as one batch. It is called after each change that
    // could unblock sending, and returns when something still stands in the way.
    void flush() {
        if (busy_ || upgrading_ || !transport_ || !open_ || closed_ || queue_.empty()) return;
        std::vector<EnginePacket> batch;
        std::vector<std::function<void()>> written;
        const bool polling = transport_->isPolling();
        size_t size = 0;
        while (!queue_.empty()) {
            const size_t next = pollingRecordSize(queue_.front().packet) + 1;
            // Polling batches stay within the server's `maxPayload`. With a limit of 100 and
            // record sizes 40, 50 and 20, the sums are 41, 92 and 113, so two go now and the third
            // waits. The check for an empty batch lets a single oversized packet through, which
            // would otherwise block the queue forever.
            if (polling && !batch.empty() && size + next > static_cast<size_t>(handshake_.maxPayload)) break;
            size += next;
            batch.push_back(std::move(queue_.front().packet));
            if (queue_.front().written) written.push_back(std::move(queue_.front().written));
            queue_.pop_front();
        }
        // Set before sending and cleared by the drain report, which keeps to one batch at a time.
        busy_ = true;
        transport_->send(std::move(batch), [written = std::move(written)] {
            for (const auto& w : written) w();
        });
    }

    // Any packet from the server shows the link alive until pingInterval + pingTimeout from now. The
    // time is noted per packet; the one timer, when it comes due before that, waits for the rest.
    void resetWatchdog() {
        if (!open_ || closing_) return;
        lastReceived_ = std::chrono::steady_clock::now();
        if (!cancelWatchdog_) armWatchdog(watchdogLimit());
    }

    std::chrono::milliseconds watchdogLimit() const {
        // An interval of 25000 ms and a timeout of 20000 ms allow 45 s of silence.
        return std::chrono::milliseconds(handshake_.pingInterval + handshake_.pingTimeout);
    }

    void armWatchdog(std::chrono::milliseconds after) {
        std::weak_ptr<Session> weak = shared_from_this();
        cancelWatchdog_ = io_.postAfter(after, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // This timer has fired, so its cancel function is of no more use; an empty value also
            // means that none is armed.
            self->cancelWatchdog_ = nullptr;
            const auto silent = std::chrono::steady_clock::now() - self->lastReceived_;
            if (silent >= self->watchdogLimit()) return self->fail("Ping timeout", false);
            // With a 45 s limit and the last packet 30 s after arming, the timer finds 15 s of
            // silence and waits 30 s more. Rounding up matters: 0.4 ms left becomes 1 ms, where
            // truncation would give 0 and fire again too early.
            self->armWatchdog(std::chrono::ceil<std::chrono::milliseconds>(self->watchdogLimit() - silent));
        });
    }

    void stopWatchdog() {
        if (cancelWatchdog_) std::exchange(cancelWatchdog_, nullptr)();
    }

    void stopTimers() {
        stopWatchdog();
        if (cancelOpenTimer_) std::exchange(cancelOpenTimer_, nullptr)();
        if (cancelCloseTimer_) std::exchange(cancelCloseTimer_, nullptr)();
    }

    // The end of a close: the transport is cut, every queued packet is released (its `written`
    // dropped) and `closed` runs once.
    void end() {
        closed_ = true;
        stopTimers();
        if (transport_) transport_->detach();
        if (probe_) std::exchange(probe_, nullptr)->detach();
        // The queue is emptied into a local, so the dropped callbacks are destroyed on return,
        // after the session's state is settled.
        auto dropped = std::move(queue_);
        queue_.clear();
        // `end` can be reached from the deadline, the transport or the closing handshake;
        // exchanging the callback lets the first one win.
        if (auto closed = std::exchange(closedCallback_, nullptr)) closed();
    }

    // Ends the session: queued packets are dropped, the delegate hears the error (when `withError`) and
    // the close.
    void fail(const std::string& reason, bool withError, bool logIt = true) {
        if (closed_) return;
        closed_ = true;
        if (logIt) log("closed: " + reason);
        stopTimers();
        if (transport_) transport_->detach();
        if (probe_) std::exchange(probe_, nullptr)->detach();
        auto dropped = std::move(queue_);
        queue_.clear();
        // Cleared before the calls below, so a delegate that calls back into the session finds it
        // already closed.
        auto* d = std::exchange(delegate_, nullptr);
        if (!d) return;
        // The error comes first, so the close is the last thing the delegate hears.
        if (withError) d->engineDidError(reason);
        d->engineDidClose(reason);
    }

    const IoThread io_;
    EngineSettings settings_;
    Delegate* delegate_;
    std::shared_ptr<Transport> transport_;
    // Set while an upgrade is being tried; the same object becomes `transport_` on success.
    std::shared_ptr<Transport> probe_;
    nlohmann::json probeHeaders_;
    EngineHandshake handshake_;
    std::deque<Queued> queue_;
    std::function<void()> cancelWatchdog_;
    std::chrono::steady_clock::time_point lastReceived_;
    std::function<void()> cancelOpenTimer_;
    std::function<void()> cancelCloseTimer_;
    std::function<void()> closedCallback_;
    bool open_ = false;
    // A batch is with the transport and its drain has not been reported yet.
    bool busy_ = false;
    bool upgrading_ = false;
    // `closing_` means the owner asked for a close that may still be sending; `closed_` means
    // nothing more will be sent.
    bool closing_ = false;
    bool closed_ = false;
};

}  // namespace

// Creates the session without connecting; that takes a call to `open`. The delegate is not owned
// and must stay valid until the session has been closed, has failed or is destroyed.
std::shared_ptr<EngineSession> EngineSession::make(const IoThread& io, EngineSettings settings, Delegate* delegate) {
    return std::make_shared<Session>(io, std::move(settings), delegate);
}

}  // namespace platform::sio
