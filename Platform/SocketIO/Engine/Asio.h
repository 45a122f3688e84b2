#pragma once

// Asio and Beast as this folder's transports and I/O thread use them: the headers, the short names,
// and how an Asio error reads in a report.

// clang-format off
#include <utility>  // first: Asio 1.74's awaitable.hpp uses std::exchange without including it
// clang-format on

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <string>

namespace platform::sio {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// "<stage>: <what Asio says>", the text of a transport error.
inline std::string errorText(const char* stage, const beast::error_code& ec) {
    return std::string(stage) + ": " + ec.message();
}

}  // namespace platform::sio
