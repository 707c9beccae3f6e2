#pragma once

#include <QFuture>
#include <QString>
#include <optional>

#include "cloud/cloud_context.h"
#include "core/result.h"
#include "models/restaurant.h"

namespace cloud {

struct RestaurantUserSession {
  QString uid;
  QString email;
  QString restaurantSlug;  // lower-case
  QString role;            // "owner", "manager" or "staff"
  models::KeySet rights;
  bool active = true;
  models::KeySet branchIds;  // empty: every branch
};

// What a login or a login creation answers: the session of the account (its uid is the
// account's), or refused with one of RestaurantUserRefusal.
using RestaurantUserAuthResult = core::Result<RestaurantUserSession>;

// The codes of refused restaurant logins and login creations.
struct RestaurantUserRefusal {
  static inline const QString kNotConnected = QStringLiteral("identity-not-connected");
  static inline const QString kCredentialsMissing = QStringLiteral("credentials-missing");
  static inline const QString kCredentialsIncorrect = QStringLiteral("credentials-incorrect");
  static inline const QString kLoginFailed = QStringLiteral("login-failed");
  static inline const QString kUserInactive = QStringLiteral("user-inactive");
  // A new login's e-mail and password are not usable (no e-mail, a password under 8).
  static inline const QString kCredentialsInvalid = QStringLiteral("credentials-invalid");
  static inline const QString kOwnerEmailMismatch = QStringLiteral("owner-email-mismatch");
  static inline const QString kNotOperator = QStringLiteral("not-operator");
  static inline const QString kNotManager = QStringLiteral("not-manager");
  static inline const QString kBeyondOwnRights = QStringLiteral("beyond-own-rights");
  static inline const QString kEmailInUse = QStringLiteral("email-in-use");
  static inline const QString kEmailInvalid = QStringLiteral("email-invalid");
  static inline const QString kWeakPassword = QStringLiteral("weak-password");
  static inline const QString kLoginNotCreated = QStringLiteral("login-not-created");
};

// Cloud logins of a restaurant's owner and staff: e-mail and password accounts, each bound to
// one restaurant by restaurantUsers/(uid). Accounts are created on a second app instance, so a
// creation never replaces the account signed in on the default app. Owner logins are created by
// the operator only, staff logins by the operator or an owner or manager of the same restaurant,
// never with rights or branches beyond the creator's own.
class RestaurantUserAuthService {
 public:
  static constexpr const char* kAccountCreatorApp = "restaurant-user-account-creator";

  explicit RestaurantUserAuthService(CloudContext context) : context_(std::move(context)) {}

  bool canUseFirebase() const { return context_.firebaseAvailable(); }

  QFuture<RestaurantUserAuthResult> login(const QString& email, const QString& password,
                                          const QString& restaurantSlug) const;
  // The session of the signed-in, non-anonymous account for the restaurant; a failed read
  // raises.
  QFuture<std::optional<RestaurantUserSession>> currentSession(const QString& restaurantSlug) const;
  QFuture<void> signOut() const;
  QFuture<RestaurantUserAuthResult> createOwnerLoginFromAdmin(
      const QString& email, const QString& password,
      const models::AdminRestaurantRecord& record) const;
  QFuture<RestaurantUserAuthResult> createStaffLogin(const QString& email, const QString& password,
                                                     const models::AdminRestaurantRecord& record,
                                                     const models::AppUser& user) const;

  // The sentence shown for a failed sign-in or account creation.
  static QString friendlyAuthMessage(const CloudError& error);

 private:
  QFuture<std::optional<RestaurantUserSession>> _sessionForUser(
      const QString& uid, const QString& restaurantSlug) const;
  Auth& _secondaryAuth() const;

  CloudContext context_;
};

// The restaurantUsers/(uid) document of a session, in its field order.
ValueMap restaurantUserDocument(const QString& localUserId, const QString& localUserName,
                                const models::AdminRestaurantRecord& record,
                                const RestaurantUserSession& session, const QString& now);

// The session a restaurantUsers document gives for the restaurant, none for another one.
std::optional<RestaurantUserSession> sessionFromDocument(const QString& uid, const ValueMap& data,
                                                         const QString& restaurantSlug);

}  // namespace cloud
