#pragma once

#include <QHostAddress>

namespace http {

// The server answers only peers of the restaurant's own network: loopback, the private IPv4
// ranges, the carrier-grade range 100.64.0.0/10 that some routers hand out, and link-local.
bool isLocalNetworkPeer(const QHostAddress& address);

}  // namespace http
