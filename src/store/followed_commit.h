#pragma once

#include <tsl/ordered_set.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/date_time.h"
#include "models/api_integration.h"
#include "models/menu.h"
#include "models/operational.h"
#include "models/restaurant.h"
#include "models/settings.h"
#include "models/ticket.h"
#include "store/pos_store.h"
#include "store/record_list_of_internal.h"
#include "store/store_change.h"

// What another program that writes this store's data committed (the counter, for the customer
// display started beside it), as the store that follows its saves takes it up
// (InMemoryPosStore::takeFollowedCommits). The records come read already; the store only puts
// them where they belong.
namespace store {

// One list's part of a commit.
template <typename T>
struct FollowedList {
  using Record = T;
  struct Put {
    std::size_t index = 0;  // its place in the list as it is now
    QString id;             // the id its list knows it by
    std::shared_ptr<T> record;
  };
  // The list written whole, taken before the drops and puts. A record that stayed as it was is
  // the store's own (the very object); the others are new.
  std::optional<RecordList<T>> whole;
  std::vector<QString> drops;  // records no longer in the list
  std::vector<Put> puts;       // records new or changed, by ascending index

  bool empty() const { return !whole && drops.empty() && puts.empty(); }
};

// One commit: the part of each of the store's lists, and the stamps it gave what it names.
class FollowedCommit {
 public:
  template <typename T>
  FollowedList<T>& list() {
    return std::get<FollowedList<T>>(lists_);
  }
  template <typename T>
  const FollowedList<T>& list() const {
    return std::get<FollowedList<T>>(lists_);
  }
  // Calls `visit` with each list's part, in the order of the snapshot.
  template <typename Visit>
  void forEachList(Visit&& visit) {
    std::apply([&visit](auto&... part) { (visit(part), ...); }, lists_);
  }

  std::vector<std::pair<RecordKey, RecordStamp>> stamps;

 private:
  std::tuple<FollowedList<models::AppUser>, FollowedList<models::RestaurantBranch>,
             FollowedList<models::DiningTable>, FollowedList<models::MenuCategory>,
             FollowedList<models::MenuItem>, FollowedList<models::ModifierGroup>,
             FollowedList<models::InventoryItem>, FollowedList<models::Customer>,
             FollowedList<models::BusinessLocation>, FollowedList<models::Ticket>,
             FollowedList<models::PrintJob>, FollowedList<models::CashMovement>,
             FollowedList<models::StockMovement>, FollowedList<models::QuorvelSession>,
             FollowedList<models::OnlineOrderDraft>, FollowedList<models::ApiIntegration>,
             FollowedList<models::Vendor>, FollowedList<models::PurchaseBill>,
             FollowedList<models::DatabaseActionLog>, FollowedList<models::AppErrorLog>,
             FollowedList<models::IncomingOrderAlert>, FollowedList<models::AppPrinter>,
             FollowedList<models::PendingSyncChange>, FollowedList<models::AdminRestaurantRecord>>
      lists_;
};

// The settings and the store's own fields as the other program's data holds them once its
// commits are in, each given only where it may have changed.
struct FollowedFields {
  std::optional<models::PosSettings> settings;
  std::optional<bool> deductStockPurchasesFromCash;
  std::optional<int> unreadWifiOrderCount;
  std::optional<int> unreadOrderAlertCount;
  std::optional<int> pendingSyncChangeCount;
  std::optional<std::optional<core::DateTime>> lastSyncAttemptAt;
  std::optional<std::optional<core::DateTime>> lastSuccessfulSyncAt;
  std::optional<bool> superAdminSignedIn;
  std::optional<models::RestaurantAccount> restaurantAccount;
  std::optional<tsl::ordered_set<QString>> deletedAdminRestaurantIds;
  std::optional<QString> selectedBranchId;
  std::optional<QString> selectedLocationId;
  std::optional<std::int64_t> ticketCounter;
};

template <typename T>
const RecordList<T>& InMemoryPosStore::recordsOf() const {
  return const_cast<InMemoryPosStore*>(this)->_listOf<T>();
}

}  // namespace store
