/*
 * Opens the connection a transport runs on: it looks up the host, connects TCP and, for a TLS
 * stream, performs the handshake against one process-wide context. The steps are nested callbacks,
 * so each starts after the one before it succeeded, and the first failure ends the chain with its
 * error text in done. An empty string passed to done means the stream is ready for use.
 */
#include "Platform/SocketIO/Engine/ServerStream.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace platform::sio {

using namespace std::chrono_literals;

ssl::context& sharedTls() {
    // Initialization of a function-local static runs once, even when several threads make the
    // first call together.
    static ssl::context* tls = [] {
        auto* c = new ssl::context(ssl::context::tls_client);
        // Verification cannot be turned off: the system trust store (or SSL_CERT_FILE) and the host name.
        c->set_default_verify_paths();
        c->set_verify_mode(ssl::verify_peer);
        // With these versions excluded, TLS 1.2 is the lowest that can be negotiated.
        c->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        return c;
    }();
    return *tls;
}

bool isIpLiteral(const std::string& host) {
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

template <class Stream>
void asyncConnect(std::shared_ptr<void> keep, tcp::resolver& resolver, Stream& stream, const EngineSettings& s,
                  std::function<void(const std::string& error)> done) {
    // The host is copied into the handlers because they run after this call has returned, when the
    // settings reference may be gone.
    resolver.async_resolve(
        s.host, std::to_string(s.port),
        [keep, &stream, host = s.host, done](const beast::error_code& ec, tcp::resolver::results_type results) {
            if (ec) return done(errorText("resolve", ec));
            auto& layer = beast::get_lowest_layer(stream);
            // One 30 s deadline, counted from the end of the lookup, covers the connect and the
            // TLS handshake together.
            layer.expires_after(30s);
            layer.async_connect(
                results, [keep, &stream, host, done](const beast::error_code& ec, const tcp::endpoint&) {
                    if (ec) return done(errorText("connect", ec));
                    beast::error_code ignored;
                    // Small packets leave without waiting for earlier ones to be acknowledged; a
                    // failure here costs only latency, so it is ignored.
                    beast::get_lowest_layer(stream).socket().set_option(tcp::no_delay(true), ignored);
                    if constexpr (kIsTls<Stream>) {
                        SSL* ssl = stream.native_handle();
                        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
                        // An address is matched against the certificate's IP entries and sends no
                        // server name, since SNI carries DNS names only.
                        if (isIpLiteral(host)) {
                            X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
                        } else {
                            SSL_set_tlsext_host_name(ssl, host.c_str());
                            // A certificate for *.example.com still matches, one for
                            // w*.example.com does not.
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

// The template's body is in this source file, so another stream type needs its own instantiation
// here.
template void asyncConnect(std::shared_ptr<void>, tcp::resolver&, beast::tcp_stream&, const EngineSettings&,
                           std::function<void(const std::string&)>);
template void asyncConnect(std::shared_ptr<void>, tcp::resolver&, beast::ssl_stream<beast::tcp_stream>&,
                           const EngineSettings&, std::function<void(const std::string&)>);

}  // namespace platform::sio
