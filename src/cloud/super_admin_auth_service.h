#pragma once

#include <QFuture>
#include <QString>
#include <optional>

#include "cloud/cloud_context.h"

namespace cloud {

struct SuperAdminAuthResult {
  bool ok = false;
  QString message;
  QString name;   // "" on failure
  QString email;  // "" on failure
};

// The operator's sign-in. An account is the operator only while its uid is the one that
// system/superAdmin names, and no stored flag ever stands in for the check. The document is
// written once, by the first setup of an empty project; nothing here replaces or resets it.
class SuperAdminAuthService {
 public:
  explicit SuperAdminAuthService(CloudContext context) : context_(std::move(context)) {}

  bool canUseFirebase() const { return context_.firebaseAvailable(); }

  // Whether system/superAdmin exists; true when it cannot be read.
  QFuture<bool> profileExists() const;
  QFuture<SuperAdminAuthResult> currentSession() const;
  QFuture<SuperAdminAuthResult> login(const QString& username, const QString& password) const;
  QFuture<SuperAdminAuthResult> sendPasswordResetEmail(const QString& username) const;
  // Makes the account and names it in system/superAdmin, only while no operator exists yet; when
  // one does, the new account is signed out again and the answer says the operator exists.
  QFuture<SuperAdminAuthResult> createAccount(const QString& name, const QString& username,
                                              const QString& password,
                                              const QString& confirmation) const;
  QFuture<void> signOut() const;

  // The sentence shown for a failed sign-in.
  static QString friendlyAuthMessage(const CloudError& error);

 private:
  // The signed-in account, waiting up to 3 s for a sign-in kept from an earlier run.
  QFuture<std::optional<CloudUser>> _currentUserAfterPersistenceRestore() const;

  CloudContext context_;
};

// Whether the account signed in on the default app is the operator, checked against
// system/superAdmin now. A failed read raises.
QFuture<bool> signedInAccountIsOperator(const CloudContext& context);

// The trimmed text of a read value, or the fallback when it is missing or blank.
QString trimmedTextOr(const Value* value, const QString& fallback = QString());

}  // namespace cloud
