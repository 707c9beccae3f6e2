#pragma once

#include <QFuture>
#include <QString>
#include <optional>

#include "cloud/cloud_context.h"
#include "core/result.h"

namespace cloud {

// The operator's account as system/superAdmin names it.
struct SuperAdminAccount {
  QString name;
  QString email;
};

// What a sign-in, a session check or a setup answers: the operator's account, or refused with
// one of SuperAdminRefusal.
using SuperAdminAuthResult = core::Result<SuperAdminAccount>;

// The codes of the operator's refused sign-ins and setups.
struct SuperAdminRefusal {
  static inline const QString kCloudUnavailable = QStringLiteral("cloud-unavailable");
  static inline const QString kNoSession = QStringLiteral("no-session");
  // Signed in, but not the account that system/superAdmin names.
  static inline const QString kNotOperator = QStringLiteral("not-operator");
  // The operator document could not be read now (not a refusal of the account).
  static inline const QString kUnverified = QStringLiteral("operator-unverified");
  static inline const QString kCredentialsIncorrect = QStringLiteral("credentials-incorrect");
  static inline const QString kUsernameIncorrect = QStringLiteral("username-incorrect");
  static inline const QString kWeakPassword = QStringLiteral("weak-password");
  static inline const QString kNoNetwork = QStringLiteral("network-unavailable");
  static inline const QString kLoginIncomplete = QStringLiteral("login-incomplete");
  static inline const QString kResetNotSent = QStringLiteral("reset-not-sent");
  static inline const QString kSetupInvalid = QStringLiteral("setup-invalid");
  // An operator exists already (or the e-mail has an account): the setup is not for this project.
  static inline const QString kOperatorExists = QStringLiteral("operator-exists");
  static inline const QString kAccountNotCreated = QStringLiteral("account-not-created");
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
  QFuture<core::Result<>> sendPasswordResetEmail(const QString& username) const;
  // Makes the account and names it in system/superAdmin, only while no operator exists yet; when
  // one does, the new account is signed out again and the answer says the operator exists.
  QFuture<SuperAdminAuthResult> createAccount(const QString& name, const QString& username,
                                              const QString& password,
                                              const QString& confirmation) const;
  QFuture<void> signOut() const;

  // The sentence shown for a failed sign-in.
  static QString friendlyAuthMessage(const CloudError& error);
  // The sentence shown once the reset e-mail has gone out.
  static QString passwordResetSentMessage();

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
