#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// How the client reaches a server object: bodies in, bodies out. The client's handle on the
// object (remote_object.h) owns the JSON-RPC envelope; a transport only carries bytes.
namespace net {

// The settings of one opening, read anew at each opening.
struct Endpoint {
    std::string host;
    int port = 0;
    std::string serverName;
    // Bounds each exchange as a whole: from the host name's look-up and the connection, when
    // it needs them, to the last byte received.
    std::chrono::milliseconds timeout{0};
    std::string token;  // empty: no Authorization header
    // What the user must put right when the server refuses the access (401): the token's
    // setting and the files it names. Said below the refusal.
    std::string accessFix;
    // A reply body larger than this is refused before it is taken in.
    std::size_t maxAnswerBytes = 0;
    // HTTPS: the server's certificate must be issued by an authority of `caFile` (empty: one
    // the system trusts) for `host`.
    bool tls = false;
    std::string caFile;
    // The configuration file the settings come from, for the messages that say what to correct.
    std::string settingsFile;
};

// Free bytes a transport leaves after a reply's body: the decoder reads a little past the end,
// and without them it would copy the body first.
inline constexpr std::size_t kReplyRoom = 64;

// What came back for one request. The status has HTTP's meaning (200: the server object
// answered); other statuses may still carry a body with the server's text.
struct Reply {
    int status = 200;
    std::string body;
};

// One opening's channel to the server object. Failures to deliver (nothing listens, the
// time is up, the socket closed early, an answer over the limit) raise net::AppServerError
// with the text for the user.
//
// A transport is used by one thread at a time, but not necessarily the thread that created
// it: the remote object encodes a call, hands the body over and decodes the reply, so the exchange
// in between can run on a worker thread while the caller waits.
class Transport {
public:
    virtual ~Transport() = default;
    // Asks for the object; a 200 reply carries its description.
    virtual Reply Open() = 0;
    // Sends one request body and waits for its reply.
    virtual Reply Exchange(const std::string& requestBody) = 0;
};

// Makes the transport of each opening from its settings. A connection is given one, as the
// loader is given its kinds: the program gives the HTTP one (MakeHttpTransport), a test may
// give a server object in memory (MemoryTransport).
using TransportFactory = std::function<std::unique_ptr<Transport>(const Endpoint& endpoint)>;

}  // namespace net
