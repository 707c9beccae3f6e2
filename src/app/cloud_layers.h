#pragma once

#include <functional>

#include "app/app_services.h"
#include "cloud/cloud_context.h"

namespace app {

// How the screens' cloud layers find the cloud link of the current store. It may answer an
// empty context (no store yet, or no cloud): the layers then answer as without a cloud.
using CloudContextSource = std::function<cloud::CloudContext()>;

// The users screen's "create staff login" over the restaurant-user logins of the cloud link. The
// password goes to the sign-in service only; nothing here writes it anywhere.
class CloudStaffLoginService final : public StaffLoginService {
 public:
  explicit CloudStaffLoginService(CloudContextSource context) : context_(std::move(context)) {}

  QFuture<StaffLoginResult> createStaffLogin(const QString& email, const QString& password,
                                             const models::AdminRestaurantRecord& record,
                                             const models::AppUser& user) override;

 private:
  CloudContextSource context_;
};

// The settings screen's phone-menu switch over the restaurant's cloud identity.
class CloudQuorvelPublisher final : public RestaurantQuorvelPublisher {
 public:
  explicit CloudQuorvelPublisher(CloudContextSource context) : context_(std::move(context)) {}

  QFuture<bool> setRestaurantQuorvelEnabled(const models::AdminRestaurantRecord& record,
                                            bool enabled) override;

 private:
  CloudContextSource context_;
};

}  // namespace app
