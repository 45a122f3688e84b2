#pragma once

// A transport's stream to the server, plain TCP or TLS: made on the I/O thread's context, then
// resolved, connected and (TLS) handshaken with the chain and the host name verified.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "Platform/SocketIO/Engine/Asio.h"
#include "Platform/SocketIO/Engine/EngineSession.h"
#include "Platform/SocketIO/Engine/IoThreadImpl.h"

namespace platform::sio {

// One verified TLS client context for the process, built on first use (on an I/O thread: loading
// the trust store takes tens of milliseconds). Never freed: streams on exiting threads may still hold it.
ssl::context& sharedTls();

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
// owner of `resolver` and `stream` until `done` has run. For `beast::tcp_stream` and its TLS stream.
template <class Stream>
void asyncConnect(std::shared_ptr<void> keep, tcp::resolver& resolver, Stream& stream, const EngineSettings& s,
                  std::function<void(const std::string& error)> done);

}  // namespace platform::sio
