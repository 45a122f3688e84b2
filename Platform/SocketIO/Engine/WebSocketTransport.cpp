/*
 * Carries Engine.IO packets over a WebSocket, both for a session that starts on one and for the
 * probe that replaces polling. Opening runs through asyncConnect, the WebSocket handshake and
 * transportDidOpen, and then a read loop hands packets to the delegate while a separate write
 * chain empties the out queue. Pending handlers hold a shared pointer to the transport, so it
 * outlives its owner's reference until they have run. Closing, detaching and failing all set
 * closing_ and drop the delegate, which is how late handlers know to stay silent. Sending expects
 * the WebSocket to be open already.
 */
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>

#include "Platform/SocketIO/Engine/EngineTransport.h"
#include "Platform/SocketIO/Engine/ServerStream.h"

namespace platform::sio {

namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// RFC 6455 names of the close codes a server sends on an error.
const char* closeCodeName(unsigned code) {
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
            // The caller then reports the number alone.
            return nullptr;
    }
}

template <class Stream>
// The WebSocket transport: one Engine.IO packet per message. Writes go out one at a time from a queue;
// reads run continuously.
class WebSocketTransport final : public EngineTransport,
                                 public std::enable_shared_from_this<WebSocketTransport<Stream>> {
  public:
    WebSocketTransport(const IoThread& io, const EngineSettings& s, std::string sid, EngineTransportDelegate* d)
        : io_(io), settings_(s), sid_(std::move(sid)), delegate_(d), resolver_(ioContext(io)) {
        // The stream is built in place because its constructor arguments differ: the TLS one also
        // takes the shared context.
        if constexpr (kIsTls<Stream>) {
            ws_.emplace(ioContext(io), sharedTls());
        } else {
            ws_.emplace(ioContext(io));
        }
    }

    void open() override {
        PLATFORM_DCHECK_ON_IO(io_);
        auto self = this->shared_from_this();
        // The layer under the WebSocket is the TCP or TLS stream itself, so connecting and
        // verifying finish before any WebSocket traffic.
        asyncConnect(self, resolver_, ws_->next_layer(), settings_, [self](const std::string& error) {
            if (!error.empty()) return self->fail(error, false);
            self->handshake();
        });
    }

    void send(std::vector<EnginePacket> packets, std::function<void()> written) override {
        PLATFORM_DCHECK_ON_IO(io_);
        for (size_t i = 0; i < packets.size(); ++i) {
            // The callback rides on the last packet: of three packets the first two carry none,
            // and the third runs it once all are written.
            out_.push_back({std::move(packets[i]), i + 1 == packets.size() ? std::move(written) : nullptr});
        }
        // While a write is in flight its completion handler picks up what was added here; starting
        // a second one would break Beast's rule of one write at a time.
        if (!writing_) writeNext();
    }

    void setHandshake(const EngineHandshake&) override {}
    // There is no long poll to wait for, so the callback runs before this returns; the session
    // passes an empty one when it is closing.
    void pause(std::function<void()> paused) override {
        if (paused) paused();
    }
    void resume() override {}
    bool isPolling() const override { return false; }

    void close(std::function<void()> closed) override {
        PLATFORM_DCHECK_ON_IO(io_);
        // After an earlier close, a detach or a failure, the callback runs at once.
        if (closing_) return closed();
        closing_ = true;
        delegate_ = nullptr;
        // Without a completed handshake there is no WebSocket to send a close frame on, so the
        // socket is just cut.
        if (!open_) {
            shutdownSocket();
            return closed();
        }
        auto self = this->shared_from_this();
        // The result is ignored because the socket is closed and the callback run either way.
        ws_->async_close(websocket::close_code::normal, [self, closed](const beast::error_code&) {
            self->shutdownSocket();
            closed();
        });
    }

    // Also from a destructor once the thread has ended.
    void detach() override {
        delegate_ = nullptr;
        closing_ = true;
        shutdownSocket();
    }

  private:
    void shutdownSocket() {
        beast::error_code ec;
        // Cancels a lookup still in progress; closing the socket below makes pending reads and
        // writes complete with an error. The error code overload keeps a repeated close from
        // throwing.
        resolver_.cancel();
        beast::get_lowest_layer(*ws_).socket().close(ec);
    }

    void handshake() {
        // The transport may have been closed or detached while it was connecting.
        if (closing_) return;
        // Ends the 30 s deadline set by asyncConnect, which would otherwise cut the live
        // connection; the WebSocket layer's own timeouts take over.
        beast::get_lowest_layer(*ws_).expires_never();
        ws_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        auto headers = settings_.headers;
        ws_->set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
            req.set(http::field::user_agent, "platform-socketio");
            // Setting a field replaces one of the same name, so a configured User-Agent wins over
            // the default above.
            for (const auto& [name, value] : headers) req.set(name, value);
        }));
        // Compression is only offered here, and has to be set before the handshake; it is used if
        // the server accepts.
        if (settings_.compress) {
            websocket::permessage_deflate pmd;
            pmd.client_enable = true;
            ws_->set_option(pmd);
        }
        // Messages up to 1 GiB are accepted; a larger one fails the read.
        ws_->read_message_max(std::size_t{1} << 30);
        // Each message goes out as a single frame.
        ws_->auto_fragment(false);
        // Client frames are masked through this buffer: large enough for a frame in one write.
        ws_->write_buffer_bytes(std::size_t{256} * 1024);
        auto self = this->shared_from_this();
        ws_->async_handshake(response_, hostHeader(settings_), requestTarget(settings_, "websocket", sid_),
                             [self](const beast::error_code& ec) {
                                 // Closed meanwhile: the delegate is gone and the error, if there
                                 // is one, comes from the cut socket.
                                 if (self->closing_) return;
                                 // A refusal is the server's answer, reported as polling reports one.
                                 if (ec == websocket::error::upgrade_declined) {
                                     const auto& res = self->response_;
                                     return self->fail(httpErrorText(res.result_int(), res.body()), false);
                                 }
                                 if (ec) return self->fail(errorText("websocket handshake", ec), false);
                                 self->open_ = true;
                                 nlohmann::json headers = nlohmann::json::object();
                                 for (const auto& field : self->response_) {
                                     // A header that occurs more than once keeps its last value.
                                     headers[std::string(field.name_string())] = std::string(field.value());
                                 }
                                 if (self->delegate_) self->delegate_->transportDidOpen(self.get(), headers);
                                 // Reading starts after the delegate has heard of the opening, so
                                 // no packet can precede it. If the delegate closed the transport
                                 // in that call, this returns at once.
                                 self->read();
                             });
    }

    void read() {
        if (closing_) return;
        auto self = this->shared_from_this();
        // The dynamic buffer keeps its own count of the bytes read, so each message gets a new one
        // over the emptied string.
        readBuffer_.emplace(readText_);
        ws_->async_read(*readBuffer_, [self](const beast::error_code& ec, std::size_t) {
            if (self->closing_) return;
            if (ec == websocket::error::closed) {
                // The server's close code and reason; a normal close is an orderly end.
                const auto& reason = self->ws_->reason();
                const auto code = static_cast<unsigned>(reason.code);
                // These codes count as a clean end, which the session reports to its delegate as a
                // close without an error.
                if (code == websocket::close_code::none || code == websocket::close_code::normal ||
                    code == websocket::close_code::going_away || code == 1005) {
                    return self->fail("Socket Disconnected", true);
                }
                // Code 1008 with the reason "bad token" gives "WebSocket close 1008: bad token";
                // 1011 without a reason gives "WebSocket close 1011 (internal server error)"; 4000
                // without one gives "WebSocket close 4000".
                std::string text = "WebSocket close " + std::to_string(code);
                if (!reason.reason.empty()) {
                    text += ": " + std::string(reason.reason.data(), reason.reason.size());
                } else if (const char* name = closeCodeName(code)) {
                    text += std::string(" (") + name + ")";
                }
                return self->fail(text, false);
            }
            if (ec) return self->fail(errorText("websocket read", ec), false);
            // A text message becomes its packet's data where it was read; a binary one is copied out
            // once (servers rarely send them), and the buffer kept for the next message.
            std::optional<EnginePacket> packet;
            if (self->ws_->got_text()) {
                packet = decodeEnginePacketInPlace(std::move(self->readText_));
                // A moved-from string has unspecified contents, so it is emptied before the next
                // read appends to it.
                self->readText_.clear();
            } else {
                const auto* begin = reinterpret_cast<const uint8_t*>(self->readText_.data());
                // A binary message has no type character; all its bytes are payload.
                packet = EnginePacket::bytes(Bytes(begin, begin + self->readText_.size()));
                self->readText_.clear();
            }
            if (!packet) return self->fail("invalid packet", false);
            if (self->delegate_) self->delegate_->transportDidReceive(self.get(), std::move(*packet));
            // The next read starts after the delegate returns, which keeps packets in order and
            // one at a time.
            self->read();
        });
    }

    void writeNext() {
        // After an orderly close of an open WebSocket the chain still runs on to its end; one that
        // never opened writes nothing.
        if (closing_ && !open_) return;
        if (out_.empty()) {
            // Cleared before the delegate is told, because the session may send its next batch
            // from inside that call, and send starts a write only when this is false.
            writing_ = false;
            if (delegate_) delegate_->transportDidDrain(this);
            return;
        }
        writing_ = true;
        const EnginePacket& packet = out_.front().packet;
        // The text or binary mode applies to the message about to start, so it is set before each
        // write.
        ws_->text(!packet.binary);
        asio::const_buffer bytes = asio::buffer(packet.binaryData);
        if (!packet.binary) {
            // The text frame is built in a buffer kept between messages.
            writeBuffer_.clear();
            // The type's value is itself the character sent: a ping with the data "probe" goes out
            // as "2probe".
            writeBuffer_.push_back(static_cast<char>(packet.type));
            writeBuffer_ += packet.data;
            bytes = asio::buffer(writeBuffer_);
        }
        auto self = this->shared_from_this();
        // The front item stays queued until its write completes, so its bytes can be sent in place.
        ws_->async_write(bytes, [self](const beast::error_code& ec, std::size_t) {
            if (ec) {
                self->writing_ = false;
                // Packets still queued are dropped and their callbacks never run.
                self->out_.clear();
                if (!self->closing_) self->fail(errorText("websocket write", ec), false);
                return;
            }
            // The callback is moved out before its item is destroyed. It runs while writing_ is
            // still true, so a send made from it only queues, and writeNext below takes it up in
            // order.
            auto written = std::move(self->out_.front().written);
            self->out_.pop_front();
            if (written) written();
            self->writeNext();
        });
    }

    void fail(const std::string& error, bool clean) {
        // Taking the delegate first means a failed read and a failed write report one failure
        // between them. The socket is already closed when the delegate hears of it.
        auto* d = std::exchange(delegate_, nullptr);
        closing_ = true;
        shutdownSocket();
        if (d) d->transportDidFail(this, error, clean);
    }

    struct Out {
        EnginePacket packet;
        std::function<void()> written;
    };

    const IoThread io_;
    EngineSettings settings_;
    std::string sid_;
    EngineTransportDelegate* delegate_;
    tcp::resolver resolver_;
    std::optional<websocket::stream<Stream>> ws_;
    // Filled by the handshake and kept as a member because it must outlive that asynchronous call;
    // it holds the headers, or the body of a refusal.
    websocket::response_type response_;
    std::string readText_;  // the message being read
    std::optional<asio::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>>> readBuffer_;
    std::deque<Out> out_;
    std::string writeBuffer_;
    // True from the start of a write until the queue is found empty or a write fails.
    bool writing_ = false;
    // Set once the handshake succeeds and not reset afterwards; closing_ marks the end.
    bool open_ = false;
    bool closing_ = false;
};

}  // namespace

// An empty sid starts a new session on the WebSocket; the session passes the polling handshake's
// sid when it probes for an upgrade. The secure setting picks the stream type, fixed for the
// transport's lifetime.
std::shared_ptr<EngineTransport> makeWebSocketTransport(const IoThread& io, const EngineSettings& s,
                                                        const std::string& sid, EngineTransportDelegate* d) {
    if (s.secure) return std::make_shared<WebSocketTransport<beast::ssl_stream<beast::tcp_stream>>>(io, s, sid, d);
    return std::make_shared<WebSocketTransport<beast::tcp_stream>>(io, s, sid, d);
}

}  // namespace platform::sio
