#include "framework/net/host_lookup.h"

#include <netdb.h>
#include <signal.h>

#include <cstring>
#include <memory>

#include "framework/net/remote_object.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// A look-up handed to the system's resolver, which reads the name and writes the answer from
// a thread of its own until the look-up ends.
struct Request {
    std::string name;
    std::string service;
    addrinfo hints{};
    gaicb block{};
};

addrinfo StreamHints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    return hints;
}

std::vector<HostAddress> Take(addrinfo* list) {
    std::vector<HostAddress> found;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen <= sizeof(sockaddr_storage)) {
            HostAddress address;
            std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
            address.length = entry->ai_addrlen;
            found.push_back(address);
        }
    }
    ::freeaddrinfo(list);
    return found;
}

timespec Within(Clock::duration left) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(nanoseconds / 1'000'000'000),
                    static_cast<long>(nanoseconds % 1'000'000'000)};
}

[[noreturn]] void Failed(const std::string& host, int code) {
    if (code == EAI_NONAME || code == EAI_NODATA) {
        throw AppServerError("O servidor de aplicação '" + host +
                             "' não foi encontrado: o nome não é conhecido.");
    }
    throw AppServerError("Não foi possível localizar o servidor de aplicação '" + host + "' (" +
                         ::gai_strerror(code) + ").");
}

}  // namespace

std::vector<HostAddress> LookUpHost(const std::string& host, int port, Clock::time_point deadline,
                                    std::chrono::milliseconds timeout) {
    const std::string service = std::to_string(port);
    const addrinfo numeric = StreamHints(AI_NUMERICHOST);
    addrinfo* written = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &numeric, &written) == 0) {
        return Take(written);
    }

    // getaddrinfo would wait for the name server as long as the system's resolver settings
    // say (10 s with Debian's), whatever the call's timeout.
    auto request = std::make_unique<Request>();
    request->name = host;
    request->service = service;
    request->hints = StreamHints(0);
    request->block.ar_name = request->name.c_str();
    request->block.ar_service = request->service.c_str();
    request->block.ar_request = &request->hints;
    gaicb* list[] = {&request->block};
    sigevent quiet{};
    quiet.sigev_notify = SIGEV_NONE;
    if (const int code = ::getaddrinfo_a(GAI_NOWAIT, list, 1, &quiet); code != 0) {
        Failed(host, code);
    }
    for (;;) {
        const int state = ::gai_error(&request->block);
        if (state == 0) {
            return Take(request->block.ar_result);
        }
        if (state != EAI_INPROGRESS) {
            Failed(host, state);
        }
        const Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            break;
        }
        const timespec wait = Within(left);
        ::gai_suspend(list, 1, &wait);  // done, timed out or interrupted: the state says which
    }
    const int cancel = ::gai_cancel(&request->block);
    if (cancel == EAI_ALLDONE && ::gai_error(&request->block) == 0) {
        ::freeaddrinfo(request->block.ar_result);
    } else if (cancel == EAI_NOTCANCELED) {
        // The resolver's thread still holds the request and will write its answer into it:
        // it is left to that thread, a few hundred bytes for each look-up that never ended.
        static_cast<void>(request.release());
    }
    throw AppServerError("Não foi possível localizar o servidor de aplicação '" + host + "' em " +
                         std::to_string(timeout.count()) + " ms.");
}

}  // namespace net
