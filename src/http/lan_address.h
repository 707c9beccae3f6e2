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

// Four dot-separated integers from 0 to 255, the first neither 0 nor 127.
bool _isUsableIpv4(const QString& text);
// 4 for 192.168.x, 3 for 10.x and 172.16-31.x, 0 for link-local 169.254.x, 1 for the rest.
int _privateAddressScore(const QString& text);

// The PC's address on the restaurant's network (the LAN host) and the local links built on it.
// The host is kept for the whole run; only a refresh changes it.
class LocalServerHost {
 public:
  explicit LocalServerHost(const NetworkAddressSource& source) : source_(source) {}

  // Takes the best usable interface address; keeps the previous host when there is none or the
  // interfaces cannot be listed. Never fails.
  void refreshQuorvelLocalServerHost();

  // The cached host, else "127.0.0.1".
  QString _localServerHost() const;
  // "http://" + host + ":3000/menu"
  QString quorvelLocalMenuUrl() const;
  // The menu link with the placeholders that the WiFi hotspot fills in with the guest's MAC and IP.
  QString quorvelLocalRouterMenuUrl() const;

 private:
  const NetworkAddressSource& source_;
  QString cachedHost_;
};

}  // namespace http
