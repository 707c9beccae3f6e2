/*
 * Sorts a connection's peer by its address alone: whether it is on the local network, and whether
 * it is this very computer.
 */
#include "http/peer_filter.h"

namespace http {

bool isLocalNetworkPeer(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);  // also unwraps ::ffff:a.b.c.d
  if (isV4) {
    const auto inRange = [v4](quint32 net, int bits) {
      const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
      return (v4 & mask) == (net & mask);
    };
    return inRange(0x7F000000, 8)       // 127.0.0.0/8
           || inRange(0x0A000000, 8)    // 10.0.0.0/8
           || inRange(0xAC100000, 12)   // 172.16.0.0/12
           || inRange(0xC0A80000, 16)   // 192.168.0.0/16
           || inRange(0x64400000, 10)   // 100.64.0.0/10
           || inRange(0xA9FE0000, 16);  // 169.254.0.0/16
  }
  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
    return address.isLoopback() || address.isLinkLocal();
  }
  return false;
}

bool isThisComputer(const QHostAddress& peer, const QHostAddress& local) {
  // Tested first, as two null addresses could compare equal below.
  if (peer.isNull()) return false;
  if (peer.isLoopback()) return true;
  // Also ::ffff:a.b.c.d against a.b.c.d.
  return peer.isEqual(local, QHostAddress::TolerantConversion);
}

}  // namespace http
