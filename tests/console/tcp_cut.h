#pragma once

// A TCP relay between installations and one emulator, which a test cuts and mends: while cut,
// the connections through it are ended and new ones refused (as when the service is down);
// mended, it relays again on the same port.

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <vector>

namespace installations {

class TcpCut : public QObject {
 public:
  // `target`: "host:port" of the service.
  explicit TcpCut(const QString& target) {
    host_ = target.section(QLatin1Char(':'), 0, -2);
    targetPort_ = target.section(QLatin1Char(':'), -1).toUShort();
    connect(&server_, &QTcpServer::newConnection, this, [this] { relayNew(); });
    server_.listen(QHostAddress::LocalHost, 0);
    port_ = server_.serverPort();
  }
  ~TcpCut() override { cut(); }

  // "host:port" to give the installations instead of the service's.
  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

  void cut() {
    server_.close();
    for (Pair& p : pairs_) {
      if (p.client) p.client->abort();
      if (p.service) p.service->abort();
    }
    pairs_.clear();
  }

  bool mend() { return server_.isListening() || server_.listen(QHostAddress::LocalHost, port_); }

 private:
  struct Pair {
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> service;
    std::shared_ptr<QByteArray> early;  // what the client sent before the service answered
  };

  void relayNew() {
    while (QTcpSocket* client = server_.nextPendingConnection()) {
      auto* service = new QTcpSocket(this);
      client->setParent(this);
      Pair pair{client, service, std::make_shared<QByteArray>()};
      QPointer<QTcpSocket> c(client);
      QPointer<QTcpSocket> s(service);
      auto early = pair.early;
      connect(client, &QTcpSocket::readyRead, this, [c, s, early] {
        if (!c) return;
        const QByteArray data = c->readAll();
        if (s && s->state() == QAbstractSocket::ConnectedState) {
          s->write(data);
        } else {
          early->append(data);
        }
      });
      connect(service, &QTcpSocket::connected, this, [s, early] {
        if (s && !early->isEmpty()) s->write(*early);
        early->clear();
      });
      connect(service, &QTcpSocket::readyRead, this, [c, s] {
        if (c && s) c->write(s->readAll());
      });
      const auto end = [c, s] {
        if (c) c->disconnectFromHost();
        if (s) s->disconnectFromHost();
      };
      connect(client, &QTcpSocket::disconnected, this, end);
      connect(service, &QTcpSocket::disconnected, this, end);
      connect(service, &QTcpSocket::errorOccurred, this, [c] {
        if (c) c->abort();
      });
      service->connectToHost(host_, targetPort_);
      pairs_.push_back(std::move(pair));
    }
  }

  QTcpServer server_;
  QString host_;
  quint16 targetPort_ = 0;
  quint16 port_ = 0;
  std::vector<Pair> pairs_;
};

}  // namespace installations
