#pragma once

// Asio 1.74 takes std::exchange from <utility> without including it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>

// Boost.Asio and Beast under short names, for the files of the HTTP layer.
namespace appserver::httpd {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

}  // namespace appserver::httpd
