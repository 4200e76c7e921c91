#include "framework/net/transport.h"

#include <mutex>

#include "framework/net/http_transport.h"

namespace net {
namespace {

std::mutex g_factoryMutex;
TransportFactory g_factory;

}  // namespace

TransportFactory SetTransportFactory(TransportFactory factory) {
    const std::lock_guard lock(g_factoryMutex);
    std::swap(g_factory, factory);
    return factory;
}

std::unique_ptr<Transport> MakeTransport(const Endpoint& endpoint) {
    TransportFactory factory;
    {
        const std::lock_guard lock(g_factoryMutex);
        factory = g_factory;
    }
    if (factory) {
        return factory(endpoint);
    }
    return std::make_unique<HttpTransport>(endpoint);
}

}  // namespace net
