#pragma once

#include <QString>
#include <QStringList>

namespace http {

inline constexpr int kLocalServerPort = 3000;

// The address texts of every address of every network interface of this PC.
class NetworkAddressSource {
 public:
  virtual ~NetworkAddressSource() = default;
  // Throws when the interfaces cannot be listed.
  virtual QStringList interfaceAddressTexts() const = 0;
};

// The real list, through QNetworkInterface.
class SystemNetworkAddressSource final : public NetworkAddressSource {
 public:
  QStringList interfaceAddressTexts() const override;
};

// The PC's address on the restaurant's network (the LAN host) and the local links built on it.
// The host is kept for the whole run; only a refresh changes it.
class LocalServerHost {
 public:
  explicit LocalServerHost(const NetworkAddressSource& source) : source_(source) {}

  // Takes the best usable interface address; keeps the previous host when there is none or the
  // interfaces cannot be listed. Never fails.
  void refreshQuorvelLocalServerHost();

  // The cached host, else "127.0.0.1".
  QString localServerHost() const;
  // The port the local server listens on: 3000 until the server says it listens on another one
  // (a moved port), so that every local link names the running server.
  quint16 localServerPort() const { return port_; }
  void setLocalServerPort(quint16 port) { port_ = port; }
  // "http://" + host + ":" + port + "/menu"
  QString quorvelLocalMenuUrl() const;
  // The menu link with the placeholders that the WiFi hotspot fills in with the guest's MAC and IP.
  QString quorvelLocalRouterMenuUrl() const;

 private:
  const NetworkAddressSource& source_;
  QString cachedHost_;
  quint16 port_ = kLocalServerPort;
};

}  // namespace http
