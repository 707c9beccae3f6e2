#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "core/json.h"
#include "models/restaurant.h"

namespace store {

class InMemoryPosStore;

// The operator's directory of restaurants (the store's `adminRestaurants`) and this device's own
// record in it: the work behind the store's directory operations, which keep their names there.
// A part of InMemoryPosStore, which makes it and reaches it.
class RestaurantDirectory {
 public:
  using Records = std::vector<std::shared_ptr<models::AdminRestaurantRecord>>;

  // --- The store's directory operations (see pos_store.h) ---
  Records adminRestaurantRecords();
  int adminQuorvelRestaurantCount();
  QString currentRestaurantAuthSlug();
  std::shared_ptr<models::AdminRestaurantRecord> currentAdminRestaurantRecord();
  void syncCurrentRestaurantAdminRecord();
  int importCloudAdminRestaurantRecords(const Records& records);
  int importPublicRegistrationRequests(const std::vector<core::Json>& requests);
  std::shared_ptr<models::AdminRestaurantRecord> createAdminRestaurantFromPanel(
      const QString& restaurantName, const QString& ownerName, const QString& email,
      const QString& phone, const QString& address, const QString& domain);
  void updateAdminRestaurantDetails(std::shared_ptr<models::AdminRestaurantRecord> record,
                                    const QString& restaurantName, const QString& ownerName,
                                    const QString& email, const QString& phone,
                                    const QString& address, const QString& domain,
                                    const QString& firestorePath);
  bool resetRestaurantAdminPin(std::shared_ptr<models::AdminRestaurantRecord> record,
                               const QString& pin);
  void deleteAdminRestaurant(std::shared_ptr<models::AdminRestaurantRecord> record);

  // --- Steps, also used by the store's settings and cloud identity; none of them notifies ---
  // The account's e-mail, else the slug of its (or the business's) name.
  QString currentAdminRestaurantId() const;
  std::shared_ptr<models::AdminRestaurantRecord> adminRestaurantById(const QString& id) const;
  // The stored record matching this device's cloud path or domain, or null.
  std::shared_ptr<models::AdminRestaurantRecord> adminRestaurantForCurrentPath() const;
  // Replaces the record of the same id in place, else inserts it first; never one of a deleted id.
  void upsertAdminRestaurantRecord(const std::shared_ptr<models::AdminRestaurantRecord>& record);
  bool isCurrentAdminRestaurant(const models::AdminRestaurantRecord& record);

 private:
  friend class InMemoryPosStore;
  explicit RestaurantDirectory(InMemoryPosStore& store) : store_(store) {}

  InMemoryPosStore& store_;
};

}  // namespace store
