#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cloud/cloud_context.h"
#include "models/restaurant.h"

namespace cloud {

// A restaurant's published directory record with the cloud users its own device published.
struct CloudRestaurantIdentity {
  models::AdminRestaurantRecord record;
  std::vector<ValueMap> posUsers;
};

// The public profile of a restaurant that guest screens may read.
struct PublicRestaurantStatus {
  QString restaurantName;
  bool quorvelEnabled = false;
  QString customerMenuTokenHash;
};

// The fields of restaurantClients/(slug) that decide who works for the restaurant and with
// which rights (its users with their PINs, a reset of the administrator's PIN, the cloud path,
// the owner): only the owner, a manager of the restaurant or the operator write them.
const QStringList& restaurantRecordSecurityKeys();

// Who publishes a record: an owner, manager or the operator writes all of it; a device (or a
// staff login) only what its sync needs, and a reset of the administrator's PIN only as applied.
enum class RecordWriter { manager, device };

// The record document of restaurantClients/(slug) and its lenient reading back.
ValueMap restaurantRecordDocument(const models::AdminRestaurantRecord& record);
models::AdminRestaurantRecord restaurantRecordFromDocument(const ValueMap& data);
std::optional<CloudRestaurantIdentity> identityFromDocument(const DocumentSnapshot& doc);
// The whole publicRestaurantStatus/(slug) document.
ValueMap publicStatusDocument(const models::AdminRestaurantRecord& record, const QString& slug,
                              const QString& now, std::optional<bool> quorvelEnabled = {});
std::optional<PublicRestaurantStatus> publicStatusFromDocument(const DocumentSnapshot& doc);

// Moves restaurant records between the store and the cloud. Stateless. Without the cloud, writes
// do nothing, reads answer none and watches give no listener.
class RestaurantCloudIdentityService {
 public:
  explicit RestaurantCloudIdentityService(CloudContext context) : context_(std::move(context)) {}

  bool canUseFirestore() const { return context_.firebaseAvailable(); }

  // Merges the record (with the users when any are given) and replaces its public status. A
  // device's publish leaves the security fields (and the users) as the cloud has them.
  QFuture<void> saveRestaurantRecord(const models::AdminRestaurantRecord& record,
                                     std::vector<ValueMap> posUsers = {},
                                     RecordWriter writer = RecordWriter::manager) const;
  QFuture<void> savePublicRestaurantStatus(const models::AdminRestaurantRecord& record) const;
  QFuture<bool> setRestaurantQuorvelEnabled(const models::AdminRestaurantRecord& record,
                                            bool enabled) const;

  using IdentityCallback = std::function<void(const std::optional<CloudRestaurantIdentity>&)>;
  using StatusCallback = std::function<void(const std::optional<PublicRestaurantStatus>&)>;
  using RecordsCallback = std::function<void(const std::vector<models::AdminRestaurantRecord>&)>;
  std::unique_ptr<Listener> watchRestaurantIdentity(const QString& slug, IdentityCallback onEvent,
                                                    ErrorCallback onError) const;
  QFuture<std::optional<CloudRestaurantIdentity>> fetchRestaurantIdentity(
      const QString& slug) const;
  std::unique_ptr<Listener> watchPublicRestaurantStatus(const QString& slug, StatusCallback onEvent,
                                                        ErrorCallback onError) const;
  QFuture<std::optional<PublicRestaurantStatus>> fetchPublicRestaurantStatus(
      const QString& slug) const;
  std::unique_ptr<Listener> watchAdminRestaurantRecords(RecordsCallback onRecords,
                                                        ErrorCallback onError) const;

  // Deletes the record, its public status, its sign-up requests, its orders and menus under
  // exactly restaurants/(slug) and its logins. False without the cloud.
  QFuture<bool> deleteRestaurantRecord(const models::AdminRestaurantRecord& record) const;

 private:
  CloudContext context_;
};

// The sign-up requests of new restaurants, newest 100 first, each with "requestId" set.
class FirestoreRegistrationSync {
 public:
  explicit FirestoreRegistrationSync(CloudContext context) : context_(std::move(context)) {}
  using RequestsCallback = std::function<void(const std::vector<ValueMap>&)>;
  std::unique_ptr<Listener> watchPublicRegistrationRequests(RequestsCallback onRequests,
                                                            ErrorCallback onError) const;

 private:
  CloudContext context_;
};

}  // namespace cloud
