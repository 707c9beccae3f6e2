#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "models/restaurant.h"

namespace store {

class InMemoryPosStore;

// The operator's directory of restaurants (the store's `adminRestaurants`) and this device's own
// record in it: the work behind the store's directory operations, which keep their names there.
// A part of InMemoryPosStore, which makes it and reaches it. Each of these runs inside the
// transaction of the store's operation (or of the store's step) that takes it, and notes there
// what it changes.
class RestaurantDirectory {
 public:
  using Record = models::AdminRestaurantRecord;
  using Records = std::vector<std::shared_ptr<const Record>>;

  // --- The store's directory operations (see pos_store.h) ---
  Records adminRestaurantRecords();
  int adminQuorvelRestaurantCount();
  QString currentRestaurantAuthSlug();
  // Built anew at every call, so the caller may change it before storing it.
  std::shared_ptr<Record> currentAdminRestaurantRecord();
  void syncCurrentRestaurantAdminRecord();
  int importCloudAdminRestaurantRecords(const Records& records);
  int importPublicRegistrationRequests(const std::vector<core::Json>& requests);
  std::shared_ptr<const Record> createAdminRestaurantFromPanel(
      const QString& restaurantName, const QString& ownerName, const QString& email,
      const QString& phone, const QString& address, const QString& domain);
  void updateAdminRestaurantDetails(const std::shared_ptr<const Record>& record,
                                    const QString& restaurantName, const QString& ownerName,
                                    const QString& email, const QString& phone,
                                    const QString& address, const QString& domain,
                                    const QString& firestorePath);
  core::Result<> resetRestaurantAdminPin(const std::shared_ptr<const Record>& record,
                                         const QString& pin);
  void deleteAdminRestaurant(const std::shared_ptr<const Record>& record);

  // --- Steps, also used by the store's settings and cloud identity ---
  // The account's e-mail, else the slug of its (or the business's) name.
  QString currentAdminRestaurantId() const;
  std::shared_ptr<const Record> adminRestaurantById(const QString& id) const;
  // The stored record matching this device's cloud path or domain, or null.
  std::shared_ptr<const Record> adminRestaurantForCurrentPath() const;
  // Replaces the record of the same id (noted as modified), else puts it first (noted as added);
  // never one of a deleted id. A record whose stored texts are those of the stored one changes
  // nothing.
  void upsertAdminRestaurantRecord(const std::shared_ptr<const Record>& record);
  bool isCurrentAdminRestaurant(const Record& record);

 private:
  friend class InMemoryPosStore;
  explicit RestaurantDirectory(InMemoryPosStore& store) : store_(store) {}

  InMemoryPosStore& store_;
};

}  // namespace store
