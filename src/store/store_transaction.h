#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "models/api_integration.h"
#include "models/menu.h"
#include "models/operational.h"
#include "models/restaurant.h"
#include "models/settings.h"
#include "models/ticket.h"
#include "store/store_change.h"

// The one way records change: inside a store transaction. An operation of the store opens one
// (an RAII scope); an operation called from inside another joins the one that is open. Only a
// transaction hands out a record to change, and handing it out notes the change; when the
// outermost scope ends the transaction commits: the records it noted get their stamps, and the
// store tells its listeners what changed in one StoreChange. Nothing is rolled back: an operation
// checks its input before it changes anything.
namespace store {

class InMemoryPosStore;

// The kind of each record type and the id it is known by.
template <typename T>
struct RecordTraits;

#define QV_RECORD_KIND(Type, Kind)                                               \
  template <>                                                                    \
  struct RecordTraits<models::Type> {                                            \
    static constexpr RecordKind kind = RecordKind::Kind;                         \
    static const QString& idOf(const models::Type& record) { return record.id; } \
  }

QV_RECORD_KIND(AppUser, user);
QV_RECORD_KIND(DiningTable, table);
QV_RECORD_KIND(MenuCategory, category);
QV_RECORD_KIND(MenuItem, menuItem);
QV_RECORD_KIND(ModifierGroup, modifierGroup);
QV_RECORD_KIND(InventoryItem, inventoryItem);
QV_RECORD_KIND(Customer, customer);
QV_RECORD_KIND(BusinessLocation, location);
QV_RECORD_KIND(RestaurantBranch, branch);
QV_RECORD_KIND(Ticket, ticket);
QV_RECORD_KIND(PrintJob, printJob);
QV_RECORD_KIND(CashMovement, cashMovement);
QV_RECORD_KIND(StockMovement, stockMovement);
QV_RECORD_KIND(OnlineOrderDraft, onlineOrderDraft);
QV_RECORD_KIND(ApiIntegration, apiIntegration);
QV_RECORD_KIND(Vendor, vendor);
QV_RECORD_KIND(PurchaseBill, purchaseBill);
QV_RECORD_KIND(DatabaseActionLog, databaseAction);
QV_RECORD_KIND(AppErrorLog, appErrorLog);
QV_RECORD_KIND(IncomingOrderAlert, orderAlert);
QV_RECORD_KIND(AppPrinter, printer);
QV_RECORD_KIND(PendingSyncChange, pendingSyncChange);
QV_RECORD_KIND(AdminRestaurantRecord, adminRestaurant);
#undef QV_RECORD_KIND

template <>
struct RecordTraits<models::QuorvelSession> {
  static constexpr RecordKind kind = RecordKind::quorvelSession;
  static const QString& idOf(const models::QuorvelSession& record) { return record.token; }
};

// The ids of the records that are one of a kind.
inline const QString kSettingsRecordId = QStringLiteral("settings");
inline const QString kStoreFieldsRecordId = QStringLiteral("store");
inline const QString kStatusLineRecordId = QStringLiteral("status");
inline const QString kSessionRecordId = QStringLiteral("session");

// Sets the fields of `settings` that are this installation's own (its link to the cloud, its
// modes, its status line) as `own` holds them: what another installation's copy of the settings
// leaves as they are here.
void keepOwnSettings(models::PosSettings& settings, const models::PosSettings& own);

// When a commit tells its listeners (changed(), recordsChanged()); committed() is emitted at
// every commit.
enum class Announce : std::uint8_t {
  now,
  withNext,  // bookkeeping: told with the next commit that tells
  nextTurn,  // a change made inside a getter: told on the next turn of the event loop
};

class StoreTransaction {
 public:
  ~StoreTransaction();
  StoreTransaction(const StoreTransaction&) = delete;
  StoreTransaction& operator=(const StoreTransaction&) = delete;

  ChangeOrigin origin() const;
  // Whether this scope joined a transaction that was open already (it then commits with it).
  bool joined() const { return outer_ != nullptr; }

  // What changed, by kind and id.
  void added(RecordKind kind, const QString& id) { note(kind, id, ChangeAction::added); }
  void modified(RecordKind kind, const QString& id) { note(kind, id, ChangeAction::modified); }
  void removed(RecordKind kind, const QString& id) { note(kind, id, ChangeAction::removed); }
  // Every record of the kind may have changed (a list rewritten as a whole).
  void modifiedAll(RecordKind kind);
  void settingsChanged() { modified(RecordKind::settings, kSettingsRecordId); }
  // The settings as they were before this transaction first changed them (kept once).
  void keepSettingsBefore(const models::PosSettings& settings);
  void fieldsChanged() { modified(RecordKind::storeFields, kStoreFieldsRecordId); }
  void statusChanged() { modified(RecordKind::statusLine, kStatusLineRecordId); }

  template <typename T>
  void added(const T& record) {
    added(RecordTraits<T>::kind, RecordTraits<T>::idOf(record));
  }
  template <typename T>
  void removed(const T& record) {
    removed(RecordTraits<T>::kind, RecordTraits<T>::idOf(record));
  }

  // The record to change, noted as modified. The store's records are made as records to change
  // and held as const ones; only here do they become changeable again.
  template <typename T>
  T& edit(const std::shared_ptr<const T>& record) {
    modified(RecordTraits<T>::kind, RecordTraits<T>::idOf(*record));
    return const_cast<T&>(*record);
  }
  template <typename T>
  T& edit(const std::shared_ptr<T>& record) {
    modified(RecordTraits<T>::kind, RecordTraits<T>::idOf(*record));
    return *record;
  }

  // The stamp a record keeps for this change, instead of now and this installation: what the
  // cloud said of a record it gave.
  void stamp(RecordKind kind, const QString& id, RecordStamp stamp);
  // The record keeps no stamp for this change: what another installation's copy gave of a record
  // it does not date either (it stays older than any stamp).
  void leaveUnstamped(RecordKind kind, const QString& id);

 private:
  friend class InMemoryPosStore;
  StoreTransaction(InMemoryPosStore& store, ChangeOrigin origin, ChangeReach reach,
                   Announce announce);
  void note(RecordKind kind, const QString& id, ChangeAction action);

  InMemoryPosStore& store_;
  StoreTransaction* outer_ = nullptr;  // the open transaction this one joined
  StoreChange change_;
  Announce announce_ = Announce::now;
  int uncaught_ = 0;  // exceptions under way when it began: one more at its end is unwinding
  std::vector<std::pair<RecordKey, RecordStamp>> givenStamps_;
  std::vector<RecordKey> unstamped_;
  std::optional<models::PosSettings> settingsAtStart_;
  // The session as it was when the outermost transaction began (compared at its commit).
  struct Session {
    const void* user = nullptr;
    const void* activeTicket = nullptr;
    QString branchId;
    QString locationId;
    bool operator==(const Session&) const = default;
  };
  Session sessionAtStart_;
};

}  // namespace store
