#pragma once

#include <QHostAddress>

namespace http {

// The server answers only peers of the restaurant's own network: loopback, the private IPv4
// ranges, the carrier-grade range 100.64.0.0/10 that some routers hand out, and link-local.
bool isLocalNetworkPeer(const QHostAddress& address);

// Whether a connection from `peer` that reached this computer at `local` comes from this computer
// itself: a loopback peer, or one whose address is the address it reached (a browser on the PC
// opening the PC's own network link).
bool isThisComputer(const QHostAddress& peer, const QHostAddress& local);

}  // namespace http
