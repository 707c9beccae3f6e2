#pragma once

#include <QNetworkAccessManager>
#include <QPointer>
#include <QPromise>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/cloud_backend.h"
#include "cloud/cloud_options.h"
#include "core/json.h"

namespace cloud {

// Sign-in over the Identity Toolkit and secure-token REST API. Requests run in Qt Network's own
// thread; answers arrive on the UI thread. Tokens live in memory; nothing here stores them on disk
// and nothing is logged. A caller that keeps a device's account between runs takes its refresh
// token and signs in with it at the next start.
class RestAuth final : public Auth {
  Q_OBJECT

 public:
  explicit RestAuth(CloudOptions options, QObject* parent = nullptr);
  ~RestAuth() override;

  std::optional<CloudUser> currentUser() const override;

  QFuture<CloudUser> createUser(const QString& email, const QString& password) override;
  QFuture<CloudUser> signInWithPassword(const QString& email, const QString& password) override;
  QFuture<CloudUser> signInAnonymously() override;
  QFuture<CloudUser> signInWithRefreshToken(const QString& refreshToken, bool anonymous) override;
  QString refreshToken() const override;
  QFuture<void> updateDisplayName(const QString& name) override;
  QFuture<void> sendPasswordResetEmail(const QString& email) override;
  QFuture<QString> idToken(bool forceRefresh = false) override;
  QFuture<void> signOut() override;

  // Asks the service something harmless; true when it answered at all (an error answer counts).
  QFuture<bool> probe();
  // Where each request's outcome is told (none: nowhere).
  void setHealth(CallHealth* health) { health_ = health; }

 private:
  struct Session {
    CloudUser user;
    QString idToken;
    QString refreshToken;
    qint64 expiresAtMs = 0;
  };
  using Ok = std::function<void(const core::Json&)>;
  using Fail = std::function<void(const CloudError&)>;

  void postJson(const QString& method, const core::Json& body, Ok ok, Fail fail);
  void postForm(const QString& url, const QByteArray& form, Ok ok, Fail fail);
  void send(const QString& url, const QByteArray& contentType, const QByteArray& body, Ok ok,
            Fail fail);
  QFuture<CloudUser> signIn(const QString& method, const core::Json& body, bool anonymous);
  void adopt(const core::Json& answer, bool anonymous);
  void finishWithUser(const std::shared_ptr<QPromise<CloudUser>>& p, const QString& uid);

  CloudOptions options_;
  QNetworkAccessManager network_;
  std::optional<Session> session_;
  std::optional<QFuture<QString>> refreshing_;
  QPointer<CallHealth> health_;
};

}  // namespace cloud
