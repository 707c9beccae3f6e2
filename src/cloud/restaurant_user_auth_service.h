#pragma once

#include <QFuture>
#include <QString>
#include <optional>

#include "cloud/cloud_context.h"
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

struct RestaurantUserAuthResult {
  bool ok = false;
  QString message;
  std::optional<RestaurantUserSession> session;
  QString uid;  // "" on failure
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
