#pragma once

// The I/O thread's Asio side, for the transports of this folder only: its context, the process's TLS
// client context, and connecting a stream to the server with TLS verified.

// clang-format off
#include <utility>  // first: Asio 1.74's awaitable.hpp uses std::exchange without including it
// clang-format on
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "Platform/SocketIO/Engine/EngineSession.h"
#include "Platform/SocketIO/Engine/IoThread.h"

namespace platform::sio {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// One verified TLS client context for the process, built on first use (on an I/O thread: loading
// the trust store takes tens of milliseconds). Never freed: streams on exiting threads may still hold it.
ssl::context& sharedTls();

struct IoThread::Impl {
    std::optional<asio::io_context> context{std::in_place, 1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{context->get_executor()};
    std::atomic<std::thread::id> id{};
    std::mutex mutex;  // guards `ended` and `last` against posts from other threads
    bool ended = false;
    std::function<void()> last;
};

inline asio::io_context& ioContext(const IoThread& io) { return *io.impl().context; }

inline std::string errorText(const char* stage, const beast::error_code& ec) {
    return std::string(stage) + ": " + ec.message();
}

template <class Stream>
constexpr bool kIsTls = !std::is_same_v<Stream, beast::tcp_stream>;

template <class Stream>
std::unique_ptr<Stream> makeStream(const IoThread& io) {
    if constexpr (kIsTls<Stream>) {
        return std::make_unique<Stream>(ioContext(io), sharedTls());
    } else {
        return std::make_unique<Stream>(ioContext(io));
    }
}

bool isIpLiteral(const std::string& host);

// Resolves, connects and (TLS) handshakes with chain and host-name verification. `keep` holds the
// owner of `resolver` and `stream` until `done` has run.
template <class Stream>
void asyncConnect(std::shared_ptr<void> keep, tcp::resolver& resolver, Stream& stream, const EngineSettings& s,
                  std::function<void(const std::string& error)> done) {
    using namespace std::chrono_literals;
    resolver.async_resolve(
        s.host, std::to_string(s.port),
        [keep, &stream, host = s.host, done](const beast::error_code& ec, tcp::resolver::results_type results) {
            if (ec) return done(errorText("resolve", ec));
            auto& layer = beast::get_lowest_layer(stream);
            layer.expires_after(30s);
            layer.async_connect(
                results, [keep, &stream, host, done](const beast::error_code& ec, const tcp::endpoint&) {
                    if (ec) return done(errorText("connect", ec));
                    beast::error_code ignored;
                    beast::get_lowest_layer(stream).socket().set_option(tcp::no_delay(true), ignored);
                    if constexpr (kIsTls<Stream>) {
                        SSL* ssl = stream.native_handle();
                        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
                        if (isIpLiteral(host)) {
                            X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
                        } else {
                            SSL_set_tlsext_host_name(ssl, host.c_str());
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

}  // namespace platform::sio
