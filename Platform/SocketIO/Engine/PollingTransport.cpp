#include <sys/socket.h>

#include <boost/beast/http.hpp>
#include <cerrno>

#include "Platform/Dispatch/Clock.h"
#include "Platform/SocketIO/Engine/EngineTransport.h"
#include "Platform/SocketIO/Engine/ServerStream.h"

namespace platform::sio {

namespace http = beast::http;
using namespace std::chrono_literals;

namespace {

// The server holds a long poll until it has something to send, at the latest until its next ping;
// one still open past the ping interval and the ping time-out, and this margin, is lost.
constexpr auto kPollMargin = 5s;

std::chrono::milliseconds pollLimit(const EngineHandshake& h) {
    return std::chrono::milliseconds(h.pingInterval + h.pingTimeout) + kPollMargin;
}

template <class Stream>
// The long-polling transport: one connection for the long GET, one for the POSTs. At most one request
// per direction is in flight: `poll()` is the one place a GET starts and it starts none while one is
// out; the session sends the next batch only after the drain of the last.
class PollingTransport final : public EngineTransport, public std::enable_shared_from_this<PollingTransport<Stream>> {
  public:
    PollingTransport(const IoThread& io, const EngineSettings& s, EngineTransportDelegate* d)
        : io_(io), settings_(s), delegate_(d), get_(io), post_(io) {}

    void open() override {
        PLATFORM_DCHECK_ON_IO(io_);
        poll();
    }

    void send(std::vector<EnginePacket> packets, std::function<void()> written) override {
        PLATFORM_DCHECK_ON_IO(io_);
        assert(!postInFlight_);
        postInFlight_ = true;
        auto self = this->shared_from_this();
        request(post_, http::verb::post, encodePollingPayload(packets),
                [self, written = std::move(written)](const std::string& error, unsigned status, std::string body) {
                    self->postInFlight_ = false;
                    if (self->closing_) return;
                    if (error.empty() && status != 200) return self->fail(httpErrorText(status, body), false);
                    if (error.empty() && written) written();
                    if (!self->heldClose_.empty()) return self->deliver(std::exchange(self->heldClose_, {}));
                    if (!error.empty()) return self->fail(error, false);
                    if (self->delegate_) self->delegate_->transportDidDrain(self.get());
                    self->checkPaused();
                });
    }

    void setHandshake(const EngineHandshake& handshake) override {
        sid_ = handshake.sid;
        pollLimit_ = pollLimit(handshake);
    }

    void pause(std::function<void()> paused) override {
        PLATFORM_DCHECK_ON_IO(io_);
        paused_ = true;
        onPaused_ = std::move(paused);
        checkPaused();
    }

    void resume() override {
        PLATFORM_DCHECK_ON_IO(io_);
        if (!paused_) return;
        paused_ = false;
        onPaused_ = nullptr;
        poll();
        if (!postInFlight_ && delegate_) delegate_->transportDidDrain(this);
    }

    bool isPolling() const override { return true; }

    void close(std::function<void()> closed) override {
        detach();
        closed();
    }

    // Also from a destructor once the thread has ended.
    void detach() override {
        delegate_ = nullptr;
        closing_ = true;
        get_.shutdown();
        post_.shutdown();
    }

  private:
    struct Connection {
        explicit Connection(const IoThread& io) : resolver(ioContext(io)) {}
        void shutdown() {
            if (cancelDeadline) std::exchange(cancelDeadline, nullptr)();
            timedOut = false;
            resolver.cancel();
            if (stream) {
                beast::error_code ec;
                beast::get_lowest_layer(*stream).socket().close(ec);
            }
            connected = false;
        }
        // A kept-alive connection the server may have closed: it has been idle for longer than servers
        // usually keep one (Node: 5 s), or it is readable (end of stream, an error or a TLS close).
        // Real time, not the platform clock: the server's keep-alive runs on its own clock.
        bool stale() {
            if (std::chrono::steady_clock::now() - lastUsed > 4s) return true;
            char byte;
            const int fd = beast::get_lowest_layer(*stream).socket().native_handle();
            const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        }
        tcp::resolver resolver;
        std::unique_ptr<Stream> stream;
        beast::flat_buffer buffer;
        http::request<http::string_body> req;
        std::optional<http::response_parser<http::string_body>> parser;
        bool connected = false;
        std::chrono::steady_clock::time_point lastUsed;
        std::function<void()> cancelDeadline;  // of the request in flight, when it has one
        bool timedOut = false;                 // the deadline cut the connection
    };
    using Done = std::function<void(const std::string& error, unsigned status, std::string body)>;

    // The one place a long poll starts: none while one is in flight, paused or closing.
    void poll() {
        if (closing_ || paused_ || getInFlight_) return;
        getInFlight_ = true;
        auto self = this->shared_from_this();
        request(get_, http::verb::get, {}, [self](const std::string& error, unsigned status, std::string body) {
            self->getInFlight_ = false;
            if (self->closing_) return;
            if (!error.empty()) return self->fail(error, false);
            if (status != 200) return self->fail(httpErrorText(status, body), false);
            auto packets = decodePollingPayloadInPlace(std::move(body));
            if (!packets) return self->fail("invalid payload", false);
            // A server that refuses a POST (such as "413 payload too large") closes the session on the
            // long poll at the same moment: the close waits for the POST's answer, which says why.
            const auto close = std::find_if(packets->begin(), packets->end(),
                                            [](const EnginePacket& p) { return p.type == EnginePacketType::close; });
            if (close != packets->end() && self->postInFlight_) {
                self->heldClose_.assign(std::make_move_iterator(close), std::make_move_iterator(packets->end()));
                packets->erase(close, packets->end());
                self->deliver(std::move(*packets));
                return;
            }
            self->deliver(std::move(*packets));
            if (!self->delegate_) return;
            if (self->paused_) return self->checkPaused();
            self->poll();
        });
    }

    void deliver(std::vector<EnginePacket> packets) {
        for (auto& packet : packets) {
            if (!delegate_) return;
            delegate_->transportDidReceive(this, std::move(packet));
        }
    }

    void checkPaused() {
        if (delegate_ && paused_ && !getInFlight_ && !postInFlight_ && onPaused_) std::exchange(onPaused_, nullptr)();
    }

    // A request goes out at most once in full: once it may have reached the server, a lost answer is a
    // transport error (resending would deliver its packets twice, or lose a poll's). Only a request
    // that could not be written on a kept-alive connection is tried again, on a new one.
    void request(Connection& c, http::verb verb, std::string body, Done done, bool retried = false) {
        auto self = this->shared_from_this();
        if (!retried && c.connected && c.stale()) c.shutdown();
        if (!c.connected) {
            c.stream = makeStream<Stream>(io_);
            c.buffer.clear();
            asyncConnect(self, c.resolver, *c.stream, settings_,
                         [self, &c, verb, body = std::move(body), done](const std::string& error) mutable {
                             if (self->closing_) return;
                             if (!error.empty()) return done(error, 0, {});
                             c.connected = true;
                             c.lastUsed = std::chrono::steady_clock::now();
                             self->request(c, verb, std::move(body), std::move(done), true);
                         });
            return;
        }
        c.req = {};
        c.req.method(verb);
        c.req.version(11);
        c.req.target(requestTarget(settings_, "polling", sid_) + "&t=" + std::to_string(++requestCount_));
        c.req.set(http::field::host, hostHeader(settings_));
        c.req.set(http::field::user_agent, "platform-socketio");
        for (const auto& [name, value] : settings_.headers) c.req.set(name, value);
        if (verb == http::verb::post) c.req.set(http::field::content_type, "text/plain;charset=UTF-8");
        // The body stays in the request until it is written: a retry takes it back from there.
        c.req.body() = std::move(body);
        c.req.prepare_payload();
        if (verb == http::verb::get) {
            beast::get_lowest_layer(*c.stream).expires_never();
            armPollDeadline();
        } else {
            beast::get_lowest_layer(*c.stream).expires_after(60s);
        }
        http::async_write(*c.stream, c.req,
                          [self, &c, verb, done, retried](const beast::error_code& ec, std::size_t) mutable {
                              if (self->closing_) return;
                              if (ec)
                                  return self->retry(c, verb, std::move(c.req.body()), std::move(done), retried, ec);
                              c.parser.emplace();
                              c.parser->body_limit(std::size_t{1} << 30);
                              http::async_read(*c.stream, c.buffer, *c.parser,
                                               [self, &c, done](const beast::error_code& ec, std::size_t) mutable {
                                                   if (self->closing_) return;
                                                   if (ec) {
                                                       const auto cause = c.timedOut ? beast::error::timeout : ec;
                                                       c.shutdown();
                                                       return done(errorText("polling request", cause), 0, {});
                                                   }
                                                   if (c.cancelDeadline) std::exchange(c.cancelDeadline, nullptr)();
                                                   auto res = c.parser->release();
                                                   c.lastUsed = std::chrono::steady_clock::now();
                                                   if (!res.keep_alive()) c.shutdown();
                                                   done({}, res.result_int(), std::move(res.body()));
                                               });
                          });
    }

    // A kept-alive connection that the server closed meanwhile is opened again once.
    void retry(Connection& c, http::verb verb, std::string body, Done done, bool retried, const beast::error_code& ec) {
        const bool timedOut = c.timedOut;
        c.shutdown();
        if (timedOut) return done(errorText("polling request", beast::error::timeout), 0, {});
        if (retried) return done(errorText("polling request", ec), 0, {});
        request(c, verb, std::move(body), std::move(done), true);
    }

    // The long poll's deadline, on the platform clock as the heartbeat that measures the same times:
    // it cuts the connection, and the poll ends as a time-out.
    void armPollDeadline() {
        std::weak_ptr<PollingTransport> weak = this->shared_from_this();
        get_.cancelDeadline = io_.postAfter(pollLimit_, [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->get_.cancelDeadline = nullptr;
            self->get_.shutdown();
            self->get_.timedOut = true;
        });
    }

    void fail(const std::string& error, bool clean) {
        auto* d = delegate_;
        detach();
        if (d) d->transportDidFail(this, error, clean);
    }

    const IoThread io_;
    EngineSettings settings_;
    EngineTransportDelegate* delegate_;
    std::string sid_;
    std::chrono::milliseconds pollLimit_ = pollLimit(EngineHandshake{});
    Connection get_;
    Connection post_;
    uint64_t requestCount_ = 0;
    bool getInFlight_ = false;
    bool postInFlight_ = false;
    std::vector<EnginePacket> heldClose_;  // a close from the server, and what followed it, until the POST ends
    bool paused_ = false;
    bool closing_ = false;
    std::function<void()> onPaused_;
};

}  // namespace

std::shared_ptr<EngineTransport> makePollingTransport(const IoThread& io, const EngineSettings& s,
                                                      EngineTransportDelegate* d) {
    if (s.secure) return std::make_shared<PollingTransport<beast::ssl_stream<beast::tcp_stream>>>(io, s, d);
    return std::make_shared<PollingTransport<beast::tcp_stream>>(io, s, d);
}

}  // namespace platform::sio
