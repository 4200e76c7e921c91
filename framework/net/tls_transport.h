#pragma once

#include "framework/net/transport.h"

// What lvx_net and liblvx_net_tls.so, the library that holds OpenSSL, agree on: lvx_net opens
// it for the first opening that asks for TLS and makes each TLS transport through its entry.
namespace net {

// A new TLS transport for `endpoint`, owned by the caller. Settings it cannot take (an
// authorities file that cannot be read) raise AppServerError.
using MakeTlsTransportEntry = Transport* (*)(const Endpoint& endpoint);

inline constexpr char kTlsLibraryName[] = "liblvx_net_tls.so";
inline constexpr char kTlsEntryName[] = "LvxMakeTlsTransport";

}  // namespace net

extern "C" net::Transport* LvxMakeTlsTransport(const net::Endpoint& endpoint);
