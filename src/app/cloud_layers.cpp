/*
 * Turns two screen requests, making a staff login and switching a restaurant's Quorvel flag, into
 * cloud calls. Each request asks the context source afresh and builds a short-lived service from
 * the answer, so no cloud link is held between calls. Login errors come back as refusals, while
 * the switch hands on the service's future as it is.
 */
#include "app/cloud_layers.h"

#include "app/error_capture.h"
#include "cloud/restaurant_cloud_identity_service.h"
#include "cloud/restaurant_user_auth_service.h"

namespace app {

namespace {

cloud::CloudContext contextOf(const CloudContextSource& source) {
  // Calling an empty std::function throws std::bad_function_call, so an unset source yields a
  // default context instead.
  return source ? source() : cloud::CloudContext{};
}

StaffLoginResult fromAuthResult(const cloud::RestaurantUserAuthResult& r) {
  if (!r) return r.refusal();
  return StaffLogin{r->uid, r->role};
}

}  // namespace

QFuture<StaffLoginResult> CloudStaffLoginService::createStaffLogin(
    const QString& email, const QString& password, const models::AdminRestaurantRecord& record,
    const models::AppUser& user) {
  const cloud::RestaurantUserAuthService service(contextOf(context_));
  if (!service.canUseFirebase()) {
    return QtFuture::makeReadyFuture(StaffLoginResult::refused(
        StaffLoginService::kNotConnected, StaffLoginService::notConnectedMessage()));
  }
  // The service answers every ordinary failure as a result; anything else (the store was
  // replaced meanwhile, an unexpected error) still ends as a refusal the dialog can show.
  return service.createStaffLogin(email, password, record, user)
      .then(QtFuture::Launch::Sync, fromAuthResult)
      .onFailed([] {
        // An exception whose what() is empty gives an empty text, and the message then ends in
        // "Unknown error" instead of a bare colon.
        const QString text = exceptionText(std::current_exception());
        return StaffLoginResult::refused(
            StaffLoginService::kFailed,
            QStringLiteral("Staff cloud login failed: ") +
                (text.isEmpty() ? QStringLiteral("Unknown error") : text));
      });
}

QFuture<bool> CloudQuorvelPublisher::setRestaurantQuorvelEnabled(
    const models::AdminRestaurantRecord& record, bool enabled) {
  const cloud::RestaurantCloudIdentityService service(contextOf(context_));
  return service.setRestaurantQuorvelEnabled(record, enabled);
}

}  // namespace app
