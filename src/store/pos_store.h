#pragma once

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/date_time.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/result.h"
#include "core/secure_random.h"
#include "models/api_integration.h"
#include "models/enums.h"
#include "models/menu.h"
#include "models/operational.h"
#include "models/restaurant.h"
#include "models/settings.h"
#include "models/ticket.h"
#include "store/print_dispatch.h"
#include "store/record_index.h"
#include "store/store_change.h"
#include "store/store_transaction.h"
#include "store/ticket_tally.h"

namespace store {

// The store's lists hold their records as const: a record is changed only through a store
// transaction, which hands it out to change (StoreTransaction::edit).
template <typename T>
using RecordList = std::vector<std::shared_ptr<const T>>;

// The records a store starts with. The first block is required by every caller; the optional
// ones take the store's defaults when left out. The rest is what a stored snapshot holds beyond
// them (a load passes it all; a new store leaves it as it is).
struct StoreContents {
  RecordList<models::MenuCategory> categories;
  RecordList<models::Customer> customers;
  RecordList<models::InventoryItem> inventory;
  RecordList<models::BusinessLocation> locations;
  RecordList<models::MenuItem> menuItems;
  RecordList<models::ModifierGroup> modifierGroups;
  models::PosSettings settings;
  RecordList<models::DiningTable> tables;
  RecordList<models::AppUser> users;

  std::optional<RecordList<models::RestaurantBranch>> branches;
  std::optional<RecordList<models::AppPrinter>> printers;
  std::optional<QString> selectedBranchId;

  RecordList<models::Ticket> tickets;
  RecordList<models::PrintJob> printJobs;
  RecordList<models::CashMovement> cashMovements;
  RecordList<models::StockMovement> stockMovements;
  RecordList<models::QuorvelSession> quorvelSessions;
  RecordList<models::OnlineOrderDraft> onlineOrderDrafts;
  RecordList<models::ApiIntegration> apiIntegrations;
  RecordList<models::Vendor> vendors;
  RecordList<models::PurchaseBill> purchaseBills;
  RecordList<models::DatabaseActionLog> databaseActions;
  RecordList<models::AppErrorLog> appErrorLogs;
  RecordList<models::IncomingOrderAlert> orderAlerts;
  bool deductStockPurchasesFromCash = true;
  int unreadWifiOrderCount = 0;
  int unreadOrderAlertCount = 0;
  int pendingSyncChangeCount = 0;
  RecordList<models::PendingSyncChange> pendingSyncChanges;
  std::optional<core::DateTime> lastSyncAttemptAt;
  std::optional<core::DateTime> lastSuccessfulSyncAt;
  bool superAdminSignedIn = false;
  models::RestaurantAccount restaurantAccount;
  RecordList<models::AdminRestaurantRecord> adminRestaurants;
  tsl::ordered_set<QString> deletedAdminRestaurantIds;
  std::optional<QString> selectedLocationId;
  std::optional<std::int64_t> ticketCounter;
  // Not in the snapshot: when and where each record last changed (kept beside it), the ticket
  // open in the editor and the signed-in user of a store that takes over from another.
  QHash<RecordKey, RecordStamp> stamps;
  std::optional<QString> activeTicketId;
  std::shared_ptr<const models::AppUser> currentUser;
};

// The platform layers a store uses. Left empty, each takes the real one.
struct StoreServices {
  std::shared_ptr<const core::Clock> clock;
  std::shared_ptr<core::IdGenerator> ids;  // made over `clock` when left out
  std::shared_ptr<core::SecureRandom> random;
  // The guests' menu address on the local network, supplied by the local server that sits above
  // the store. Left empty, this device's links point at the service's site.
  std::function<QString()> localMenuUrl{};
};

enum class SyncStatusColor { green, grey };

// The parts of the store (one header each).
class EInvoiceChain;
class PinGuard;
class PrintTexts;
class QueuePositions;  // sync_queue.cpp
class RestaurantDirectory;
class StoreInternals;  // the tests' view of the internals
class FollowedCommit;  // followed_commit.h
struct FollowedFields;
template <typename T>
struct FollowedList;

// The one object that holds all restaurant data while the program runs. Its records are its
// own: everyone else reads them through const views, and every change is an operation of the
// store that runs in one store transaction (store_transaction.h). At the end of the outermost one
// the store tells what changed: committed() to every follower, then, unless the change was
// bookkeeping that waits for the next one, changed() and recordsChanged() (see the signals).
// The listeners run synchronously and may call back into the store.
//
// The public operations come in sections by concern, each naming the file that holds it; then the
// private steps in the same order, and the parts (print texts, e-invoice chain, restaurant
// directory, PIN guard) that hold the larger concerns, each in a header of its own.
class InMemoryPosStore : public QObject {
  Q_OBJECT

 public:
  // ===================================================================== core (store_core.cpp)

  explicit InMemoryPosStore(StoreContents contents, StoreServices services = {},
                            QObject* parent = nullptr);
  ~InMemoryPosStore() override;

  // The store of a first start: four categories, one location, default settings.
  static std::unique_ptr<InMemoryPosStore> seeded(StoreServices services = {});

  // --- The records, in the order of the snapshot's design ---
  const RecordList<models::AppUser>& users() const { return users_; }
  const RecordList<models::DiningTable>& tables() const { return tables_; }
  const RecordList<models::MenuCategory>& categories() const { return categories_; }
  const RecordList<models::MenuItem>& menuItems() const { return menuItems_; }
  const RecordList<models::ModifierGroup>& modifierGroups() const { return modifierGroups_; }
  const RecordList<models::InventoryItem>& inventory() const { return inventory_; }
  const RecordList<models::Customer>& customers() const { return customers_; }
  const RecordList<models::BusinessLocation>& locations() const { return locations_; }
  const models::PosSettings& settings() const { return settings_; }
  const RecordList<models::RestaurantBranch>& branches() const { return branches_; }  // never empty
  const RecordList<models::Ticket>& tickets() const { return tickets_; }  // in order of storing
  const RecordList<models::PrintJob>& printJobs() const { return printJobs_; }  // newest first
  const RecordList<models::CashMovement>& cashMovements() const {
    return cashMovements_;  // newest first
  }
  const RecordList<models::StockMovement>& stockMovements() const {
    return stockMovements_;  // newest first
  }
  const RecordList<models::QuorvelSession>& quorvelSessions() const {
    return quorvelSessions_;  // newest first
  }
  const RecordList<models::OnlineOrderDraft>& onlineOrderDrafts() const {
    return onlineOrderDrafts_;  // newest first
  }
  const RecordList<models::ApiIntegration>& apiIntegrations() const { return apiIntegrations_; }
  const RecordList<models::Vendor>& vendors() const { return vendors_; }
  const RecordList<models::PurchaseBill>& purchaseBills() const { return purchaseBills_; }
  const RecordList<models::DatabaseActionLog>& databaseActions() const {
    return databaseActions_;  // newest first
  }
  const RecordList<models::AppErrorLog>& appErrorLogs() const {
    return appErrorLogs_;  // newest first, at most 50
  }
  const RecordList<models::IncomingOrderAlert>& orderAlerts() const {
    return orderAlerts_;  // newest first, at most 30
  }
  const RecordList<models::AppPrinter>& printers() const { return printers_; }
  bool deductStockPurchasesFromCash() const { return deductStockPurchasesFromCash_; }
  int unreadWifiOrderCount() const { return unreadWifiOrderCount_; }
  int unreadOrderAlertCount() const { return unreadOrderAlertCount_; }
  int pendingSyncChangeCount() const { return pendingSyncChangeCount_; }
  const RecordList<models::PendingSyncChange>& pendingSyncChanges() const {
    return pendingSyncChanges_;  // in queue order
  }
  const std::optional<core::DateTime>& lastSyncAttemptAt() const { return lastSyncAttemptAt_; }
  const std::optional<core::DateTime>& lastSuccessfulSyncAt() const {
    return lastSuccessfulSyncAt_;
  }
  bool superAdminSignedIn() const { return superAdminSignedIn_; }
  const models::RestaurantAccount& restaurantAccount() const { return restaurantAccount_; }
  const RecordList<models::AdminRestaurantRecord>& adminRestaurants() const {
    return adminRestaurants_;
  }
  const tsl::ordered_set<QString>& deletedAdminRestaurantIds() const {
    return deletedAdminRestaurantIds_;
  }
  const std::shared_ptr<const models::AppUser>& currentUser() const {
    return currentUser_;  // not persisted
  }
  const std::shared_ptr<const models::Ticket>& activeTicket() const {
    return activeTicket_;  // not persisted; may be a draft that is not stored yet
  }
  // Whether another installation changed the order open in the editor since it was opened: its
  // change is taken in once the editor lets go of the order (told by a change of the session).
  bool activeTicketHasWaitingChange() const {
    return activeTicket_ && ordersWaitingForEditor_.contains(activeTicket_->id);
  }
  const QString& selectedBranchId() const { return selectedBranchId_; }
  const QString& selectedLocationId() const { return selectedLocationId_; }
  // The next order number. Numbers are 64-bit; one that a stored ticket already has is skipped.
  std::int64_t ticketCounter() const { return ticketCounter_; }

  // When and where the record last changed (a removed one: its tombstone); none when it has not
  // changed since stamps were kept.
  std::optional<RecordStamp> stampOf(RecordKind kind, const QString& id) const;
  const QHash<RecordKey, RecordStamp>& stamps() const { return stamps_; }

  // --- Platform layers ---
  const core::Clock& clock() const { return *clock_; }
  std::shared_ptr<const core::Clock> sharedClock() const { return clock_; }
  core::DateTime now() const { return clock_->now(); }
  // Microseconds for a new id, strictly increasing over the run.
  std::int64_t nextIdMicros() { return ids_->nextMicros(); }
  QString nextId(const QString& prefix) { return ids_->next(prefix); }
  core::SecureRandom& secureRandom() { return *random_; }
  std::shared_ptr<core::SecureRandom> sharedSecureRandom() const { return random_; }
  // Where queued print jobs are sent; the app passes the platform's service. Without one, jobs
  // stay in the queue untried.
  const std::shared_ptr<PrintJobDispatchService>& printDispatch() const { return printDispatch_; }
  void setPrintDispatch(std::shared_ptr<PrintJobDispatchService> dispatch);

  // --- Transactions ---
  // Opens a transaction, or joins the one that is open (whose origin and reach then hold). An
  // operation opens one with the origin of what it does; bookkeeping (Announce::withNext) tells
  // no listener by itself: its change rides on the next commit that does.
  StoreTransaction transaction(ChangeOrigin origin = ChangeOrigin::counter,
                               ChangeReach reach = ChangeReach::everywhere,
                               Announce announce = Announce::now);
  bool inTransaction() const { return open_ != nullptr; }
  // A change of one stored record that no operation of its own covers (the fields of an edit
  // form): `edit` changes it inside a transaction, which notes it as modified. Prefer the
  // operation of the concern where there is one: it keeps the records that depend on it.
  // `edit` is called with a T&: `store.updateRecord(ticket, [&](auto& t) { t.note = note; })`.
  template <typename T, typename Edit>
  void updateRecord(const std::shared_ptr<const T>& record, Edit&& edit,
                    ChangeOrigin origin = ChangeOrigin::counter,
                    ChangeReach reach = ChangeReach::everywhere) {
    if (origin != ChangeOrigin::load && _refusedChange()) return;
    auto tx = transaction(origin, reach);
    std::forward<Edit>(edit)(tx.edit(record));
  }
  template <typename T, typename Edit>
  void updateRecord(const std::shared_ptr<T>& record, Edit&& edit,
                    ChangeOrigin origin = ChangeOrigin::counter,
                    ChangeReach reach = ChangeReach::everywhere) {
    updateRecord(std::shared_ptr<const T>(record), std::forward<Edit>(edit), origin, reach);
  }
  // How many commits this store has told: what was derived from it at one count is still right
  // while the count is the same.
  std::uint64_t changeCount() const { return changeCount_; }

  // --- A store taking over from another (the app state, before the new store is current) ---
  // The ticket open in the editor and the signed-in user as they were in the store replaced; not
  // saved, not for the cloud.
  void carryOver(std::shared_ptr<const models::AppUser> user,
                 std::shared_ptr<const models::Ticket> activeTicket);
  // The installation's own id (kept in the settings): the one of the store replaced, else the
  // store's own, else `fresh`.
  void adoptInstallationId(const QString& kept, const QString& fresh);
  // The installation's place among the restaurant's installations, as the cloud gave it out
  // (kept in the settings, this installation's own; see PosSettings::installationNumber).
  void adoptInstallationNumber(int number);

  // --- A store that follows another program's saves (follow.cpp) ---
  // Takes up what another program that writes this data committed (the counter, for the
  // customer display started beside it), commit after commit, as one commit of this store from
  // ChangeOrigin::otherProgram that goes no further (ChangeReach::memoryOnly: it is on disk
  // already, and the other program's to send to the cloud). It names exactly the records it
  // changed. A record put whose id its list holds is changed in place, so that whoever holds it
  // (a ticket's line its menu item, the signed-in user, the open ticket) sees the change, as in
  // the other program. `fields` gives the settings and the store's own fields once the lists are
  // in (some follow from them); the status line stays this store's own. The records keep the
  // stamps the commits gave, nothing else is stamped. `activeTicketId` is the ticket the other
  // program has open ("" none): this store shows the same. A store that refuses changes takes it
  // all the same: the change is the other program's, not this session's.
  // Gives how many records of the lists it looked at to find those it changed (the work grows
  // with the commits, not with the store).
  std::size_t takeFollowedCommits(
      std::vector<FollowedCommit>& commits,
      const std::function<FollowedFields(const InMemoryPosStore&)>& fields,
      const QString& activeTicketId);
  // Builds the lookups that takeFollowedCommits uses, for a store just loaded that follows
  // another program (before it is handed to the thread it is used on).
  void prepareFollowing();
  // The list of the records of type T, as users(), tickets(), ... give it (followed_commit.h).
  template <typename T>
  const RecordList<T>& recordsOf() const;

  // --- A session that may not change the data ---
  // Another program writes this data: what this one changed would never be saved, and could
  // clash with what that one saves (an order number given twice). From refuseChanges on, every
  // operation that would change the restaurant's data, or open a new order, changes nothing and
  // is refused with `sentence` (code kChangesRefused), which changeRefused() also tells, for the
  // window to show where the person is. What still works: signing in and out, looking at an
  // order, the status line and the program's own logs, and what a load does (ChangeOrigin::load).
  static const QString kChangesRefused;
  void refuseChanges(const QString& sentence);
  // The sentence changes are refused with; none while they are made.
  const std::optional<QString>& changesRefusedWith() const { return changesRefused_; }
  // For what changes the data outside the store's operations (a backup taken in, a reset): true
  // when changes may be made, else the refusal is told (changeRefused) and the answer is false.
  bool mayChange() { return !_refusedChange(); }

  // --- Status line and logs ---
  // The status line is `settings().backupStatus`: one sentence for people, which no code reads
  // back. Whether it tells of a sync issue is said by whoever writes it (the tone), and the sync
  // light goes by that.
  enum class StatusTone { info, issue };
  void updateBackupStatus(const QString& text, StatusTone tone = StatusTone::info);
  StatusTone statusTone() const { return statusTone_; }
  void recordAppError(const QString& error, const QString& message,
                      models::AppErrorSeverity severity, const QString& source,
                      const std::optional<QString>& stackTrace, const QString& context = QString());
  void logDatabaseAction(models::DatabaseActionType type, const QString& message);
  void createLocalDatabaseOnThisDevice();

  // --- Counts and status ---
  tsl::ordered_map<QString, int> databaseRecordCounts() const;
  bool hybridCloudConfigured() const;
  bool onlineDatabaseEnabled() const;
  QString syncStatusLabel() const;
  SyncStatusColor syncStatusColor() const;
  // While a cloud listener is down (waiting to be made again) the sync light says so, whatever
  // the status line says meanwhile. Not saved; a change tells its listeners without a save or an
  // upload.
  bool cloudListenerIssue() const { return cloudListenerIssue_; }
  void setCloudListenerIssue(bool issue);

  // --- Settings and modes ---
  // The generic setter behind the settings screens: `edit` changes the settings record.
  void updateSettings(const std::function<void(models::PosSettings&)>& edit,
                      ChangeOrigin origin = ChangeOrigin::counter,
                      ChangeReach reach = ChangeReach::everywhere);
  void updateVatRate(double percent);
  void enableHybridModeFromSettings();
  void switchToOfflineOnlyMode();
  void setQuorvelEnabledFromPos(bool enabled);

  // --- Operator sign-in flags ---
  void setSuperAdminOnlineSignedIn(bool signedIn);
  void applyOnlineSuperAdminProfile(const QString& email, const QString& name);

  // --- Lookups by id: the first record of the list with that id, or null; indexed ---
  std::shared_ptr<const models::Ticket> ticketById(const QString& id) const;
  // Builds the lookups of the large lists now (they are otherwise built at their first use, which
  // at tens of thousands of tickets is a pause at the first order); for a store just loaded,
  // before it is handed to the thread it is used on.
  void prepareLookups() const;
  std::shared_ptr<const models::MenuItem> menuItemById(const QString& id) const;
  std::shared_ptr<const models::AppUser> userById(const QString& id) const;
  std::shared_ptr<const models::DiningTable> tableById(const QString& id) const;

  // --- Active branch ---
  std::shared_ptr<const models::RestaurantBranch> activeBranch() const;
  RecordList<models::Ticket> activeBranchTickets() const;
  // How many records the queries that walk a whole list (activeBranchTickets, paidTickets, the
  // active branch's drawer, bills, vendors, stock...) have read since the store was made: what
  // a view that reads the store that way pays, for tests and benchmarks.
  std::uint64_t recordsListed() const { return recordsListed_; }
  QString activeCashCounterNumber() const;

  // ========================================================= pending-sync queue (sync_queue.cpp)

  // In hybrid mode, queues (stamped now) the orders, drawer and stock movements that `change`
  // names (menu edits queue their items themselves), unless it came from the cloud or is not for
  // it; the work grows with those records only, never with the store. Then counts the queue and
  // writes the status line. Bookkeeping: it tells no listener by itself.
  void markLocalChangePending(const StoreChange& change);
  // Whether each change of this counter's own queues its records for the cloud inside its own
  // commit, so that one change is one commit (as the app runs a writer; off in a copy that follows
  // another program, and where a caller queues with markLocalChangePending itself).
  void setQueuesOwnChanges(bool queues) { queuesOwnChanges_ = queues; }
  void ensurePendingSyncQueueForOnlineSync();
  RecordList<models::PendingSyncChange> pendingSyncChangesForUpload() const;
  void markSyncedChanges(const QStringList& ids);
  // Pairs of change id and error text (none: keep the entry's previous error), in order.
  void markSyncChangeFailures(
      const std::vector<std::pair<QString, std::optional<QString>>>& failures);
  void markOnlineSyncSuccess(const QString& message);
  void markOnlineSyncFailure(const QString& message);

  // ======================================================= accounting queries (accounting.cpp)

  RecordList<models::CashMovement> activeBranchCashMovements() const;
  RecordList<models::PurchaseBill> activeBranchPurchaseBills() const;
  RecordList<models::Vendor> activeBranchVendors() const;
  RecordList<models::Vendor> activeBranchActiveVendors() const;
  RecordList<models::InventoryItem> activeBranchInventory() const;
  RecordList<models::Ticket> paidTickets() const;
  RecordList<models::Ticket> eInvoiceReadyTickets() const;
  // How many there are, counted as the tickets change rather than by walking them.
  int paidTicketCount() const;
  int eInvoiceReadyTicketCount() const;
  RecordList<models::Ticket> receivableTickets() const;
  double grossSales() const;
  double totalTax() const;
  double netSales() const;
  double costOfGoodsSold() const;
  std::map<models::PaymentType, double> paymentTotals() const;  // cash, card, voucher
  double cashExpected() const;
  double accountsReceivableOutstanding() const;
  double inventoryValueAtCost() const;
  double accountsPayableOutstanding() const;
  double purchaseSubtotalTotal() const;
  double purchaseTaxTotal() const;
  double stockCashPurchaseTotal() const;
  double operatingExpensesTotal() const;
  // The chart of accounts has this many rows (books::accountingAccounts gives them).
  static constexpr int kChartOfAccountsRows = 12;

  // ========================================= books: drawer, suppliers and stock (books.cpp)
  // Each operation is one commit; the app state's listener then saves and queues the new drawer
  // and stock movements for the cloud. New records belong to the active branch. Ordinary bad
  // input is refused (a result with the reason and its sentence, which is also written into the
  // status line): an amount that is not a finite number (kAmountNotFinite), a stock purchase of
  // no quantity (kPurchaseQuantity), deactivating a vendor who still has unpaid bills
  // (kVendorUnpaidBills), a stock adjustment of a zero quantity (kAdjustmentQuantity; a negative
  // one lowers the stock), a stock cost below zero (kNegativeCost), and money moved in or out of
  // the cash drawer by a signed-in user without the right to (kCashRight): stock paid from the
  // drawer needs the "cash" right, the books' own drawer movements (opening cash, expenses, bill
  // payments) the "cash" or the "accounting" right; nobody signed in is the program itself.
  // Amounts of 0 or below that the operations ignore are ignored silently (done, nothing
  // changed). Only addVendor throws, for a blank name; its dialogs check that first.
  struct BooksRefusal {
    static const QString kAmountNotFinite;
    static const QString kPurchaseQuantity;
    static const QString kVendorUnpaidBills;
    static const QString kAdjustmentQuantity;
    static const QString kNegativeCost;
    static const QString kCashRight;
    static const QString kBlankName;  // no sentence: nothing to change
    static const QString kNoRecord;   // no vendor given (no sentence)
  };
  // The sentences of those refusals, as the status line and the dialogs show them.
  static const QString kAmountNotFiniteRefusal;
  static const QString kPurchaseQuantityRefusal;
  static const QString kVendorUnpaidBillsRefusal;
  static const QString kAdjustmentQuantityRefusal;
  static const QString kNegativeCostRefusal;
  static const QString kStockCashRightRefusal;
  static const QString kDrawerRightRefusal;

  // Drawer movements, newest first. `note` is kept as given; the user is the signed-in one, or
  // "System".
  core::Result<> addCashMovement(models::CashMovementType type, const QString& note, double amount);
  // Only amounts above 0 are recorded.
  core::Result<> addExpense(const QString& reason, double amount);
  core::Result<> addOpeningCash(const QString& note, double amount);

  // Throws std::invalid_argument ("Vendor name is required.") for a blank name. A negative
  // opening balance is taken as 0.
  core::Result<std::shared_ptr<const models::Vendor>> addVendor(
      const QString& name, const QString& phone = QString(), const QString& email = QString(),
      const QString& address = QString(), const QString& taxNumber = QString(),
      double openingBalance = 0);
  // Renames the vendor on all its bills too. A blank name changes nothing and tells no one
  // (kBlankName); switching an active vendor off is refused, with nothing changed, while any of
  // its bills is unpaid.
  core::Result<> updateVendor(const std::shared_ptr<const models::Vendor>& vendor,
                              const QString& name, const QString& phone, const QString& email,
                              const QString& address, const QString& taxNumber,
                              double openingBalance, bool active);
  // Refused (nothing changed, no sentence, no commit) while a bill of the vendor, in any branch,
  // still owes more than 0.001.
  core::Result<> deactivateVendor(const std::shared_ptr<const models::Vendor>& vendor);

  // Amounts are clamped (subtotal and tax to 0 and up, paid to 0 .. subtotal + tax); a blank
  // number becomes "PB-" + (bills of every branch + 1); no due date means the bill date. A paid
  // amount leaves the drawer as a "Vendor payment:" movement.
  core::Result<std::shared_ptr<const models::PurchaseBill>> addPurchaseBill(
      const core::DateTime& billDate, const QString& billNo,
      const std::optional<core::DateTime>& dueDate, const QString& note,
      const std::shared_ptr<const models::Vendor>& vendor, double paid, double subtotal,
      double tax);
  // Pays at most the open balance from the drawer; nothing for 0 or below or a settled bill.
  core::Result<> payPurchaseBill(const std::shared_ptr<const models::PurchaseBill>& bill,
                                 const QString& note, double amount);

  // Stock: purchase and adjustmentIn add `quantity`, the others take it away; a unit cost above
  // 0 becomes the item's last cost, one below 0 is refused. Purchases and adjustments need a
  // quantity above 0; a purchase, while deductStockPurchasesFromCash is on, is paid from the
  // drawer ("Stock purchase: ...").
  core::Result<> addStockMovement(const std::shared_ptr<const models::InventoryItem>& item,
                                  const QString& note, models::StockMovementType type,
                                  double quantity, double unitCost);
  // No stock movement for the first quantity; while deductStockPurchasesFromCash is on, its
  // value leaves the drawer ("Initial stock purchase: ..."). Refused for an amount that is not a
  // finite number and a cost below 0.
  core::Result<std::shared_ptr<const models::InventoryItem>> addInventoryItem(
      const QString& name, models::InventoryUnit unit, double onHand, double reorderAt,
      double lastCost);
  // A level below 0 is stored as 0.
  core::Result<> updateReorderAt(const std::shared_ptr<const models::InventoryItem>& item,
                                 double value);
  // Decides only for later purchases and new items.
  void toggleStockCashDeduction(bool value);
  // The stock movements of the active branch, newest first.
  RecordList<models::StockMovement> activeBranchStockMovements() const;

  // How the books read a drawer movement, by the start of its note (case-sensitive): the
  // payment of a purchase bill (posted with its bill), stock bought with cash, an operating
  // expense (the rules of the accounting queries above, for the books' derivations).
  static bool isVendorPaymentCashMovement(const models::CashMovement& movement);
  static bool isStockPurchaseCashMovement(const models::CashMovement& movement);
  static bool isOperatingExpense(const models::CashMovement& movement);
  // Whether the store made the movement for a recipe of a sale (ingredients taken off or put
  // back), rather than someone on the stock screen: its id holds the ticket line's and the stock
  // item's ids after the time.
  static bool isRecipeStockMovement(const models::StockMovement& movement);
  // Cost of a ticket's lines: gifts at full cost, returns taken back.
  static double ticketCostOfGoods(const models::Ticket& ticket);

  // ========================================================= restaurant directory (directory.cpp)
  // (the work is done by the RestaurantDirectory part)

  // The directory getters rewrite stored links in place and may issue the device's phone-menu
  // token, so they are not const.
  RecordList<models::AdminRestaurantRecord> adminRestaurantRecords();
  int adminQuorvelRestaurantCount();
  QString currentRestaurantAuthSlug();
  // Whether the login screen asks every start for a restaurant user's cloud account before the
  // PIN pad: never (the PIN pad is the login of every installation; an installation whose device
  // the restaurant has not bound yet is asked once, by the app state, to connect it).
  bool requiresRestaurantCloudLogin() const { return false; }
  // This device's own directory record, built anew at every call (not stored by it), or null
  // when the account names no restaurant.
  std::shared_ptr<const models::AdminRestaurantRecord> currentAdminRestaurantRecord();
  // Stores that record in the directory (after a snapshot is read); no notification.
  void syncCurrentRestaurantAdminRecord();
  int importCloudAdminRestaurantRecords(const RecordList<models::AdminRestaurantRecord>& records);
  int importPublicRegistrationRequests(const std::vector<core::Json>& requests);
  std::shared_ptr<const models::AdminRestaurantRecord> createAdminRestaurantFromPanel(
      const QString& restaurantName, const QString& ownerName, const QString& email,
      const QString& phone, const QString& address, const QString& domain);
  // The console's record is taken by value: it may be an element of `adminRestaurants`, which
  // these operations replace or remove.
  void updateAdminRestaurantDetails(std::shared_ptr<const models::AdminRestaurantRecord> record,
                                    const QString& restaurantName, const QString& ownerName,
                                    const QString& email, const QString& phone,
                                    const QString& address, const QString& domain,
                                    const QString& firestorePath);
  // Refused (nothing changed, no sentence) without a record or for a PIN that is not 4 to 6
  // digits.
  struct DirectoryRefusal {
    static const QString kInvalid;
  };
  core::Result<> resetRestaurantAdminPin(
      std::shared_ptr<const models::AdminRestaurantRecord> record, const QString& pin);
  void deleteAdminRestaurant(std::shared_ptr<const models::AdminRestaurantRecord> record);

  // ====================================== this device's phone-menu links (device_links.cpp)

  // The guests' phone-menu link: the local server's menu address, else the phone-menu link on the
  // settings' site with the settings' token.
  QString customerMenuLink() const;
  // That link with the placeholders that the WiFi hotspot fills in with the guest's MAC and IP.
  QString quorvelRouterCustomerMenuLink() const;
  // The local server's menu address while it serves, else "".
  QString localServerMenuUrl() const;

  // ============================================== applying the cloud identity (identity.cpp)

  // The cloud users come as their stored maps, read with the user codec; those without an id or
  // a PIN hash are ignored.
  void applyCloudRestaurantIdentity(std::shared_ptr<const models::AdminRestaurantRecord> record,
                                    const std::vector<core::Json>& cloudUserMaps);

  // ================================== another installation's copy of the data (take_up.cpp)

  // What taking up a copy did, or would do: records put in, records held here that it changed
  // or removed, and records whose stamp alone it brought up to date (a tombstone kept, a version
  // that was here already dated as the copy dates it).
  struct TakeUpCounts {
    int added = 0;
    int modified = 0;
    int removed = 0;
    int restamped = 0;
    bool changesHeldRecords() const { return modified > 0 || removed > 0; }
    bool empty() const { return added == 0 && modified == 0 && removed == 0 && restamped == 0; }
  };
  // What a copy of this store says of its shared records (sharedAcrossInstallations): the stamp
  // of each, the records without one, and the tombstones of those removed.
  CopyStamps copyStamps() const;
  // Whether a copy that says `copy` of its records (written at `writtenAt`) holds anything that
  // taking it up would bring here (of kinds other than `besides`): then its records are worth
  // reading.
  bool copyHoldsNewer(const CopyStamps& copy, const std::optional<core::DateTime>& writtenAt,
                      const QSet<RecordKind>& besides = {}) const;
  // Takes up the copy of another installation (a store read from its snapshot, with its stamps)
  // in one transaction from the cloud, naming each record it changed: each shared record where
  // the copy's is newer by its stamp (RecordStamp::newerThan; a record without one is older than
  // any), never over one changed here since the copy was written (`writtenAt`). A ticket held
  // here takes from a newer version what models::takeLaterTicketVersion gives, and from an older
  // one the payments it lacks; the order open in the editor is left alone. A record the copy
  // removed later than it changed here goes, except what the counter stands on (the signed-in
  // user, the last administrator, the main or last branch, the last location or category, a
  // table with an unfinished order); the tombstone is kept. The copy's stamps come along. This
  // installation's own records (print queue, logs, alerts, upload queue) and its own settings of
  // the cloud link stay.
  TakeUpCounts takeUpCopy(const InMemoryPosStore& copy,
                          const std::optional<core::DateTime>& writtenAt);
  // The same without changing anything: what it would do.
  TakeUpCounts plannedTakeUp(const InMemoryPosStore& copy,
                             const std::optional<core::DateTime>& writtenAt) const;
  // The shared records (and tombstones) that this installation changed later than a copy that
  // says `copy` of its records, or that the copy lacks: what the copy lacks of its work.
  std::vector<RecordKey> changedHereBeyond(const CopyStamps& copy) const;

  // ================================================================ tickets (tickets.cpp)

  // Each makes the ticket the active one and notifies. A new ticket is an unsaved draft (number
  // "") until its first item stores and numbers it.
  std::shared_ptr<const models::Ticket> openTicket(const QString& tableId);
  std::shared_ptr<const models::Ticket> openQuickSale();
  std::shared_ptr<const models::Ticket> openDriveThruSale();
  std::shared_ptr<const models::Ticket> createOnlineSale(
      const std::shared_ptr<const models::ApiIntegration>& integration = nullptr);
  void selectTicket(std::shared_ptr<const models::Ticket> ticket);
  void closeActiveTicketEditor();  // drops a draft that was never stored
  bool isOrderPersisted(const models::Ticket& ticket) const;

  RecordList<models::DiningTable> visibleTables() const;
  void selectLocation(const QString& id);

  // Lines and tickets are taken by value where the operation may drop them from the store.
  // The ticket operations refuse a change of a ticket whose receipt is issued (kTicketLocked)
  // and a line past its largest quantity (kLineQuantity), with the sentence in the status line.
  struct TicketRefusal {
    static const QString kTicketLocked;
    static const QString kLineQuantity;
  };
  core::Result<> addItem(const std::shared_ptr<const models::MenuItem>& menuItem,
                         std::optional<double> manualUnitPrice = std::nullopt,
                         const std::shared_ptr<models::MenuItemSizeOption>& size = nullptr);
  std::vector<std::shared_ptr<const models::ModifierOption>> defaultModifiersFor(
      const models::MenuItem& menuItem) const;
  // A line of a ticket by their ids: the ticket is a stored one or the draft open in the editor.
  // A line or ticket that is not there leaves everything as it is.
  core::Result<> changeQuantity(const QString& ticketId, const QString& lineId, int delta);
  core::Result<> toggleGift(const QString& ticketId, const QString& lineId);
  core::Result<> toggleReturn(const QString& ticketId, const QString& lineId);

  // Pays the active ticket, cut to its balance; `tenderedAmount` counts for cash only.
  core::Result<> addPayment(models::PaymentType type, double amount,
                            std::optional<double> tenderedAmount = std::nullopt);
  core::Result<> updateTicketStatus(std::shared_ptr<const models::Ticket> ticket,
                                    models::TicketStatus status);

  void updateTicketWhatsApp(std::shared_ptr<const models::Ticket> ticket, bool consent,
                            const QString& number);
  void queueWhatsAppReadyNotification(std::shared_ptr<const models::Ticket> ticket);

  // ================================================================ intake (intake.cpp)
  // (order intake from phones, staff devices, the cloud; incoming-order alerts)

  // Each stores a numbered ticket at once (it is not made the active ticket), raises its alert,
  // deducts its recipes, queues its prints and notifies. `carColorHex` "" means a table order.
  std::shared_ptr<const models::Ticket> createQuorvelOrder(
      const QString& carColorHex, const QString& reference, const QString& clientIp,
      const QString& clientMac, const QString& customerLabel, const QString& notes,
      const std::vector<models::MenuOrderSelection>& selections, const QString& portalSignature,
      const QString& portalTimestamp, bool whatsAppConsent = false,
      const QString& whatsAppNumber = QString(), const QString& guestOrderKey = QString());
  // The phone-menu order that was made with `key` (the newest when several were), or null; none
  // for an empty key.
  std::shared_ptr<const models::Ticket> guestOrderWithKey(const QString& key) const;
  // What the guest of a phone-menu order was told at the end: that it is saved, or that it could
  // not be saved although the counter kept it (the staff see that mark). Notifies only on a change.
  void recordGuestAnswer(const QString& ticketId, bool confirmed);
  // Throws std::invalid_argument ("Current user does not have Staff Orders permission.") unless
  // canUseStaffOrders().
  std::shared_ptr<const models::Ticket> createStaffOrder(
      const QString& carColorHex, bool forCar, const QString& notes,
      const std::vector<models::MenuOrderSelection>& selections, const QString& staffName,
      const QString& reference, bool whatsAppConsent, const QString& whatsAppNumber);
  // The given user, else the signed-in one, is cloud-active with "admin" or "staff_orders".
  bool canUseStaffOrders(const std::shared_ptr<const models::AppUser>& user = nullptr) const;
  // Adds the active branch's orders that the store does not hold yet; alerts for those opened at
  // or after `since`. The number added.
  int importOnlineOrderDocuments(const std::vector<core::Json>& documents,
                                 const core::DateTime& since);

  // The newest unseen alert of the active branch, or null.
  std::shared_ptr<const models::IncomingOrderAlert> latestOrderAlert() const;
  int activeBranchUnreadOrderAlertCount() const;
  void markOrderAlertsSeen();

  // ================================================================== menu (menu.cpp)
  // (menu and category editing, public-menu import, API integrations)

  // The values of a menu item, as the item editor gives them.
  struct MenuItemDetails {
    QString categoryId;
    QString name;
    QString nameAr;
    QString description;
    QString descriptionAr;
    double price = 0;
    double cost = 0;
    QString localImagePath;
    std::vector<std::shared_ptr<models::MenuIngredient>> ingredients;
    std::vector<std::shared_ptr<models::MenuItemSizeOption>> sizeOptions;
    bool externalOrderingEnabled = true;
    std::vector<int> externalOrderingWeekdays;
    QString externalOrderingStartTime;
    QString externalOrderingEndTime;
    models::MenuChannelOverrides channelOverrides;
    models::DeliveryRiderPrices deliveryRiderPrices;
    tsl::ordered_set<QString> branchIds;
  };

  // The values of a delivery or API partner, as its editor gives them.
  struct ApiIntegrationDetails {
    QString name;
    QString apiLink;
    QString apiKey;
    bool active = true;
    QString provider;  // "" takes the key from the name
    QString storeId;
    bool menuSyncEnabled = true;
    bool orderWebhookEnabled = true;
    double priceMarkupPercent = 0;
  };

  // The items sold in the active branch, in menu order (the menu's own records).
  RecordList<models::MenuItem> activeBranchMenuItems() const;
  // Nothing is validated here: the item editor checks its input first.
  void addMenuItem(const MenuItemDetails& details);
  // Rewrites the item in place, so that ticket lines holding it see the change (the open tickets
  // that hold it are part of the commit).
  void updateMenuItem(const std::shared_ptr<const models::MenuItem>& item,
                      const MenuItemDetails& details);
  // Taken by value: it may be an element of `menuItems`, which this removes.
  void removeMenuItem(std::shared_ptr<const models::MenuItem> item);

  // Throws std::invalid_argument ("Category name is required.") for a blank name.
  std::shared_ptr<const models::MenuCategory> addMenuCategory(std::uint32_t color, bool fixedPrice,
                                                              const QString& name);
  // Replaces the stored record by a new one with the same id; the record passed in is kept as it
  // was (hence by value).
  core::Result<> updateMenuCategory(std::shared_ptr<const models::MenuCategory> category,
                                    std::uint32_t color, bool fixedPrice, const QString& name);
  // The last category stays; a category with items needs another existing category for them.
  core::Result<> removeMenuCategory(
      std::shared_ptr<const models::MenuCategory> category,
      const std::optional<QString>& replacementCategoryId = std::nullopt);

  // Why a category operation changed nothing (no sentence, but for kRemoved).
  struct MenuRefusal {
    static const QString kInvalid;  // a blank name, no category given
    static const QString kKept;     // the last category; items without another category to go to
    // The category is no longer in the menu (removed meanwhile, by the cloud's menu or a copy
    // taken up): an edit of it has nothing left to change.
    static const QString kRemoved;
  };

  // Replaces the whole menu by the restaurant's public menu documents; the number of items. The
  // cloud's own menu: neither saved nor sent back to it.
  int importPublicMenuItemDocuments(const std::vector<core::Json>& documents);

  void addApiIntegration(const QString& name, const QString& apiLink, const QString& apiKey);
  void updateApiIntegration(const std::shared_ptr<const models::ApiIntegration>& integration,
                            const ApiIntegrationDetails& details);
  void removeApiIntegration(std::shared_ptr<const models::ApiIntegration> integration);

  // ============================================================ locations (locations.cpp)
  // (branches, locations, tables, cash counters)

  // The texts of a branch, as entered.
  struct BranchDetails {
    QString name{};
    QString code{};
    QString address{};
    QString phone{};
    QString legalNameArabic{};
    QString taxRegistrationNumber{};
    QString commercialRegistrationNumber{};
  };

  // Why a branch, location or cash counter operation changed nothing (no sentence: these are
  // refused before a screen offers them, so nothing is written into the status line).
  struct PlaceRefusal {
    static const QString kInvalid;  // a blank name, a name that is taken, an unknown record
    static const QString kKept;     // the main branch, the last active one, the last counter
    static const QString kBusy;     // a branch or table with unfinished tickets
  };

  // The active branches in list order (the store's own records).
  RecordList<models::RestaurantBranch> activeBranches() const;
  // Adds the branch with its own location and selects both. Throws std::invalid_argument
  // ("Branch name is required.") for a blank name.
  std::shared_ptr<const models::RestaurantBranch> addBranch(const BranchDetails& details);
  core::Result<> updateBranch(const std::shared_ptr<const models::RestaurantBranch>& branch,
                              const BranchDetails& details);
  // Refused for the main branch, the last active branch and a branch with unfinished tickets.
  core::Result<> deactivateBranch(const std::shared_ptr<const models::RestaurantBranch>& branch);
  core::Result<> selectBranch(const QString& id);

  void addLocation(const QString& name, const QString& address, const QString& taxNumber);
  void updateLocation(const std::shared_ptr<const models::BusinessLocation>& location,
                      const QString& name, const QString& address, const QString& taxNumber);
  // The store's last location stays; tables with an open ticket stay too.
  void removeLocation(const std::shared_ptr<const models::BusinessLocation>& location);

  void addTable(const QString& locationId, const QString& name, int seats, const QString& section);
  void updateTable(const std::shared_ptr<const models::DiningTable>& table, const QString& name,
                   const QString& section, int seats);
  // The same, and the table moves to the location, in the active branch (the table dialog's
  // choice of location).
  void updateTable(const std::shared_ptr<const models::DiningTable>& table, const QString& name,
                   const QString& section, int seats, const QString& locationId);
  // A table with an open ticket stays.
  void removeTable(const std::shared_ptr<const models::DiningTable>& table);

  // Cash counters of the active branch; names are trimmed.
  core::Result<> addCashCounter(const QString& name);
  core::Result<> updateCashCounter(const QString& oldName, const QString& newName);
  core::Result<> updateCashCounterSettings(const QString& counter, const QString& drawerCommand,
                                           const QString& drawerName, bool drawerPulseEnabled);
  // The branch's last counter stays.
  core::Result<> removeCashCounter(const QString& name);
  core::Result<> selectCashCounter(const QString& name);

  // ================================================================== users (users.cpp)
  // (users and rights; PIN checks and the lockout are the PinGuard part, in pin_guard.cpp)

  // The values of a user, as entered (name, PIN and texts are trimmed by the operations).
  struct UserDetails {
    QString name{};
    QString pin{};
    models::KeySet rights{};
    QString cloudEmail{};
    QString cloudRole{};
    QString cashierNumber{};
    models::KeySet branchIds{};
  };

  // Why a user operation was refused; the sentence is in the status line too.
  struct UserRefusal {
    static const QString kUsersRight;       // the signed-in user may not change users
    static const QString kOnlyAdmins;       // administrator rights or PINs, by a non-administrator
    static const QString kGrant;            // a right the signed-in user does not hold
    static const QString kLastAdmin;        // the last administrator keeps the right
    static const QString kMainBranchAdmin;  // some administrator keeps the main branch
    static const QString kInvalid;          // a blank name, a PIN that is not 4 to 6 digits
    static const QString kWrongPin;         // login: no user of the branch has that PIN
    static const QString kLocked;           // login: too many wrong PINs in a row
    static const QString kNotFound;         // the user is not in the store
  };

  bool needsFirstAdminSetup() const;
  core::Result<> createFirstAdmin(const QString& name, const QString& pin);
  // Signs in the first user of the PIN who may use the active branch; any other result signs
  // out (kWrongPin, no sentence). Ten wrong PINs in a row lock the login for a minute (kLocked,
  // with the lock's sentence).
  core::Result<> login(const QString& pin);
  // True while that lock is in force: login() then refuses every PIN and writes the lock
  // sentence into the status line.
  bool loginLocked() const;
  void logout();
  // Every change of users (adding, editing, PINs, rights, removing) needs a signed-in user with
  // "users" or "admin". Granting "admin" or a right the signed-in user does not hold, and changing
  // an administrator's PIN or rights or narrowing their branches, needs a signed-in
  // administrator; the last administrator keeps the right, and some administrator always keeps
  // access to the main branch. Each refusal is a sentence in the status line (and the result);
  // a user that is not in the store (kNotFound) and invalid input (kInvalid) are refused without
  // one.
  core::Result<std::shared_ptr<const models::AppUser>> addUser(const UserDetails& details);
  core::Result<> updateUser(const std::shared_ptr<const models::AppUser>& user,
                            const UserDetails& details);
  core::Result<> updateUserCloudIdentity(const std::shared_ptr<const models::AppUser>& user,
                                         const QString& cloudEmail, const QString& cloudRole,
                                         const QString& cloudUid);
  core::Result<> resetUserPin(const std::shared_ptr<const models::AppUser>& user,
                              const QString& pin);
  core::Result<> toggleRight(const std::shared_ptr<const models::AppUser>& user,
                             const QString& right);
  core::Result<> removeUser(const std::shared_ptr<const models::AppUser>& user);

  // The users as the snapshot writes them, in list order: what the cloud publishes as this
  // restaurant's users.
  std::vector<core::Json> cloudUserDocuments() const;

  // ================================================================== print (print.cpp)
  // (routing, queue, dispatch and failover; the texts are the PrintTexts part, in print_texts.cpp)

  // Each builds its job (texts from the ticket as it is now) and queues it.
  void queueReceiptPrint(const models::Ticket& ticket);
  void queueKitchenPrint(const models::Ticket& ticket);
  void queueTestPrint(models::PrintJobType type);
  void queueReportPrint(const QString& title, const QString& content);

  void addPrinter(const QString& name, const QString& systemPrinterName);
  void removePrinter(const std::shared_ptr<const models::AppPrinter>& printer);
  void updateSalePrintRoute(models::SaleType saleType, models::PrintRoute route);

 Q_SIGNALS:
  // Emitted at every commit, with what it changed, before anything else is told: for what keeps
  // what the store holds elsewhere (the save's list of what to write). Bookkeeping commits that
  // tell no one else are emitted here too.
  void committed(const store::StoreChange& change);
  // Emitted by every commit that tells its listeners (every one but bookkeeping), after
  // committed().
  void changed();
  // Emitted right after changed(), with what it covers: that commit's change, and that of the
  // bookkeeping commits since the last one that told. A view declares what it shows and
  // updates for that only.
  void recordsChanged(const store::StoreChange& change);
  // Emitted just before a change of restaurant clears local sales that may not have reached the
  // cloud: the store still holds them while the signal runs, so its owner can keep a rescue copy.
  void operationalDataAboutToBeCleared();
  // Emitted after the notification of a print result that staff must hear of: a job that
  // printed on another printer than its own ("... printed on <printer> because <printer> is not
  // available."), or one that could not be printed anywhere, with the reason. The same sentence
  // is in the error log (source "Printing").
  void printReported(const QString& sentence);
  // A change was refused because this session may not change the data (refuseChanges), with
  // the sentence to show.
  void changeRefused(const QString& sentence);

 private:
  // The parts reach the store's private steps; the one test fixture of internals reaches both.
  friend class EInvoiceChain;
  friend class PinGuard;
  friend class PrintTexts;
  friend class RestaurantDirectory;
  friend class StoreInternals;
  friend class StoreTransaction;
  struct TakeUpRun;  // take_up.cpp

  // ============================================================ private steps, by concern
  // Each runs inside the transaction of the operation that takes it (_tx()), and notes there
  // what it changes; none commits by itself.

  // --- core (store_core.cpp) ---
  // In a session that refuses changes: the refusal, told by changeRefused(); else none. The
  // first step of every operation that changes the data.
  std::optional<core::Refusal> _refusedChange();
  // The open transaction; a programming error when there is none.
  StoreTransaction& _tx();
  // Notes of what the step changed, in the open transaction.
  void _note(RecordKind kind, const QString& id) { _tx().modified(kind, id); }
  void _noteAdded(RecordKind kind, const QString& id) { _tx().added(kind, id); }
  void _noteRemoved(RecordKind kind, const QString& id) { _tx().removed(kind, id); }
  void _noteAll(RecordKind kind) { _tx().modifiedAll(kind); }
  // A record of the store to change (noted as modified).
  template <typename T>
  T& _edit(const std::shared_ptr<const T>& record) {
    return _tx().edit(record);
  }
  // The settings and the store's own fields to change (noted).
  models::PosSettings& _settings() {
    _tx().keepSettingsBefore(settings_);
    _tx().settingsChanged();
    return settings_;
  }
  // Sets one field of the settings as the restaurant's record says, only when it differs. Every
  // installation follows that record itself: taken from the cloud, it leaves the settings dated
  // as they were, no newer version of them than another installation's copy holds.
  template <typename T, typename V>
  void _setSettingFromRestaurant(T models::PosSettings::*field, V&& value) {
    if (settings_.*field == value) return;
    _settings().*field = std::forward<V>(value);
    if (_tx().origin() == ChangeOrigin::cloud) _keepSettingsStamp();
  }
  void _keepSettingsStamp();
  void _fieldsChanged() { _tx().fieldsChanged(); }
  // Writes the sentence into the status line (noted), with its tone.
  void _setStatus(const QString& sentence, StatusTone tone = StatusTone::info);
  // The end of the outermost transaction: stamps, the indexes, then the signals.
  void _commit(StoreTransaction& tx);
  // The cloud queue's records of a change, noted in the open transaction (markLocalChangePending).
  void _queueLocalChange(const StoreChange& change);
  StoreTransaction::Session _session() const;
  void _announce(StoreChange change);
  // The entry of recordAppError, without its commit; false when it had nothing to say.
  bool _appendAppError(const QString& error, const QString& message,
                       models::AppErrorSeverity severity, const QString& source,
                       const std::optional<QString>& stackTrace, const QString& context);
  // Calls `visit` with the id of every record of the kind.
  void _forEachIdOf(RecordKind kind, const std::function<void(const QString&)>& visit) const;
  // The lookups told of a change the open transaction noted.
  void _keepIndexes(RecordKind kind, ChangeAction action);
  void _announceLater();
  // The ticket's branch, else the first branch; for the print texts and the e-invoice.
  std::shared_ptr<const models::RestaurantBranch> _branchForTicket(
      const models::Ticket& ticket) const;
  // The lists' lookups made again from the lists (after a list was replaced as a whole).
  void _reindex();
  // --- following another program (follow.cpp) ---
  template <typename T>
  RecordList<T>& _listOf();
  struct FollowWork;  // follow.cpp
  template <typename T>
  std::ptrdiff_t _followedPlace(const RecordList<T>& list, const QString& id, std::size_t& looked);
  template <typename T>
  void _takeFollowedList(FollowedList<T>& part, FollowWork& work);
  template <typename T>
  void _takeFollowedWhole(RecordList<T>& list, RecordList<T> whole, FollowWork& work);
  void _takeFollowedFields(const FollowedFields& fields, FollowWork& work);
  void _linkFollowedHolders(FollowWork& work);
  template <typename T>
  QHash<std::size_t, int>& _followedIds(const RecordList<T>& list, std::size_t& looked);

  // --- pending-sync queue (sync_queue.cpp) ---
  void _queueAllMenuItemsForSync();
  void _queueMenuItemSyncChange(const QString& menuItemId, models::PendingSyncAction action =
                                                               models::PendingSyncAction::upsert);
  void _queuePendingSyncChange(
      models::PendingSyncChangeKind kind, const QString& targetId, const core::DateTime& time,
      models::PendingSyncAction action = models::PendingSyncAction::upsert);
  // The same, keeping `positions` (the queue's lookup of a refresh of many records) up to date.
  void _queuePendingSyncChange(models::PendingSyncChangeKind kind, const QString& targetId,
                               const core::DateTime& time, models::PendingSyncAction action,
                               QueuePositions* positions);
  void _rebuildPendingSyncQueue(const core::DateTime& time);
  // Notes every stored ticket that the test picks as modified (a menu item or a user that
  // tickets embed was edited, so their stored texts change too).
  void _noteTicketsThatEmbed(const std::function<bool(const models::Ticket&)>& embeds);
  // The record came from the cloud as it is now: a refresh from all records does not send it
  // back until it changes here.
  void _keepReceivedForSync(models::PendingSyncChangeKind kind, const QString& targetId);

  // --- accounting (accounting.cpp) ---
  static bool _isStockPurchaseCashMovement(const models::CashMovement& movement);
  static bool _isOperatingExpense(const models::CashMovement& movement);
  static double _ticketCostOfGoods(const models::Ticket& ticket);

  // --- books (books.cpp) ---
  // Puts a drawer movement in front of the list (newest first), in the name of the signed-in
  // user, or of "System" (noted as added).
  void _insertCashMovement(models::CashMovementType type, double amount, const QString& note,
                           const core::DateTime& time, const QString& branchId);
  // Writes the refusal of ordinary input into the status line; the refusal.
  core::Refusal _refuseBooksChange(const QString& code, const QString& sentence);
  // Whether the signed-in user may move the drawer's money: for stock, with the cash right; for
  // the books' own movements, with the cash or the accounting right. Nobody signed in is the
  // program itself.
  bool _mayMoveDrawerCash(bool forStock) const;
  // Whether a stock movement made on the stock screen gave the item a price before now.
  bool _hasPricedStockMovement(const models::InventoryItem& item) const;

  // --- cloud identity (identity.cpp) ---
  void _applyAdminRecordToCurrentAccount(const models::AdminRestaurantRecord& record);
  void _clearRestaurantOperationalData();

  // --- tickets (tickets.cpp) ---
  // Shared with order intake.
  struct OrderDraftOptions {
    QString onlineSourceName{};
    std::optional<QString> portalSessionToken{};
    std::optional<QString> tableId{};
  };
  std::shared_ptr<models::Ticket> _newOrderDraft(models::SaleType saleType);
  std::shared_ptr<models::Ticket> _newOrderDraft(models::SaleType saleType,
                                                 const OrderDraftOptions& options);
  // Numbers the ticket and appends it to `tickets`, once (noted as added).
  void _ensureOrderPersisted(const std::shared_ptr<const models::Ticket>& ticket);
  // The counter's number, skipping those that stored tickets have; moves the counter past it.
  QString _takeOrderNumber();
  // Gives each line of the ticket that holds a record of the menu its own copy of it, as it is
  // now (a settled ticket keeps its items as sold). Equal copies are shared between tickets.
  void _keepItemsAsSold(models::Ticket& ticket);
  std::shared_ptr<const models::MenuItem> _soldItem(const models::MenuItem& item);
  void _updateTableForTicket(const models::Ticket& ticket);
  std::vector<std::shared_ptr<const models::ModifierOption>> _orderModifiersFor(
      const models::MenuItem& menuItem, std::optional<double> manualUnitPrice,
      const std::shared_ptr<models::MenuItemSizeOption>& size) const;
  static bool _sameModifiers(const std::vector<std::shared_ptr<const models::ModifierOption>>& a,
                             const std::vector<std::shared_ptr<const models::ModifierOption>>& b);
  // The ticket a line operation names: the stored one with this id, else the draft open in the
  // editor when it has it; null for none.
  std::shared_ptr<const models::Ticket> _lineTicket(const QString& ticketId) const;
  void _removeEmptyUnpaidOrder(std::shared_ptr<const models::Ticket> ticket);
  // Flips a gift or return mark of a line (clearing the other), or refuses on an issued receipt.
  core::Result<> _toggleLineMark(const QString& ticketId, const QString& lineId,
                                 bool models::TicketLine::*mark,
                                 bool models::TicketLine::*opposite);
  // Writes the refusal of a ticket operation into the status line; the refusal.
  core::Result<> _refuseTicketChange(const QString& code, const QString& sentence);
  // Takes the recipes of the ticket's lines from the branch's stock, once per ticket.
  void _deductTicketIngredients(models::Ticket& ticket);
  bool _ticketCanReceiveWhatsApp(const models::Ticket& ticket) const;
  static bool _isPlausibleWhatsAppNumber(const QString& number);
  // These only mark a notice as waiting; nothing here sends a message.
  void _queueWhatsAppReadyNotification(models::Ticket& ticket, bool force = false);
  void _queueWhatsAppReceiptNotification(models::Ticket& ticket);

  // --- intake (intake.cpp) ---
  // The common end of the phone and staff orders: the lines from `selections`, then storing,
  // alert, recipes, prints and the notification.
  void _storeIncomingOrder(const std::shared_ptr<models::Ticket>& ticket,
                           const std::vector<models::MenuOrderSelection>& selections);
  // Steps of the intake; none of them notifies.
  std::vector<std::shared_ptr<const models::TicketLine>> _ticketLinesForMenuSelections(
      const std::vector<models::MenuOrderSelection>& selections);
  static QString _wifiRouterDetails(const QString& clientIp, const QString& clientMac);
  // Null for a document without an id. What it settled (payments, an end, an invoice) is read
  // only from a document that names the bound device that wrote it; one that names none leaves
  // the order unpaid and as `held` (the order held here, or null) stands.
  std::shared_ptr<models::Ticket> _ticketFromOnlineOrderDocument(const core::Json& document,
                                                                 const models::Ticket* held);
  // What a held order becomes with its document (`incoming`, read from it), and whether the
  // document is a later version of it; none when the document changes nothing here (our own
  // upload coming back, or an older one that settled nothing new).
  struct HeldOrderMerge {
    models::Ticket merged;
    bool later = false;
  };
  std::optional<HeldOrderMerge> _heldOrderMerge(const std::shared_ptr<const models::Ticket>& held,
                                                models::Ticket& incoming,
                                                const std::optional<RecordStamp>& stamp) const;
  // Takes into a held order what its document says (`incoming`, read from it); whether the
  // document was later than the order held, so that the order takes the document's stamp.
  bool _takeHeldOrderDocument(const std::shared_ptr<const models::Ticket>& held,
                              models::Ticket& incoming, const std::optional<RecordStamp>& stamp);
  // The documents of orders that were open in the editor when they came, once it lets go.
  void _takeOrdersWaitingForEditor();
  std::vector<std::shared_ptr<const models::TicketLine>> _onlineOrderLines(const core::Json& items);
  static models::SaleType _saleTypeFromSource(const QString& source);
  void _registerIncomingOrderAlert(const models::Ticket& ticket);
  static QString _incomingAlertSourceLabel(const models::Ticket& ticket);
  static QString _incomingAlertVehicleLabel(const models::Ticket& ticket);

  // --- locations (locations.cpp) ---
  // Signs the user out (and closes the open ticket) when they may not use the active branch.
  void _recheckCurrentUserBranchAccess();

  // --- users (users.cpp) ---
  // The first administrator, or a new "Admin" with all rights made with this PIN (or stored PIN
  // hash), noted as changed (the caller sets its PIN); no commit of its own. Used by the
  // directory's PIN reset and the cloud identity.
  std::shared_ptr<models::AppUser> _ensurePrimaryAdminUser(const QString& pin);
  std::shared_ptr<models::AppUser> _ensurePrimaryAdminUserFromHash(const QString& pinHash);
  // Notes the stored tickets that hold the user as who opened them (their texts embed it).
  void _noteTicketsOpenedBy(const std::shared_ptr<const models::AppUser>& user);
  bool signedInAdmin() const;
  // The signed-in user holds "users" or "admin": the rights needed to change users.
  bool signedInUserManager() const;
  // Whether the signed-in user may give every key of `given` that `had` lacks: an administrator
  // may give any; anyone else only rights they hold themselves.
  bool mayGiveRights(const models::KeySet& given, const models::KeySet& had) const;
  bool isLastAdmin(const models::AppUser& user) const;
  // Whether an administrator who may use the main branch is left when `user` gets these rights
  // and branches (null: is removed), where one was there before.
  bool keepsMainBranchAdmin(const models::AppUser& user, const models::KeySet* rights,
                            const models::KeySet* branchIds) const;
  // Writes the refusal into the status line (a commit that stays on this installation, or the
  // transaction open); the refusal. Called before the operation changes anything.
  core::Result<> refuseUserChange(const QString& code, const QString& status);

  // --- print queue and dispatch (print.cpp) ---
  // The prints that the ticket's sale type is routed to, on arrival or at payment.
  void _queueConfiguredPrints(const models::Ticket& ticket, bool payment);
  // The steps of queueReceiptPrint and queueKitchenPrint, in the transaction of the operation
  // that takes them.
  void _queueReceiptPrint(const models::Ticket& ticket);
  void _queueKitchenPrint(const models::Ticket& ticket);

  void _queuePrintJob(const std::shared_ptr<models::PrintJob>& job);
  void _dispatchPrintJob(const models::PrintJob& job);
  void _applyPrintJobResult(const models::PrintJob& job, const PrintJobDispatchResult& result);
  bool _shouldFailoverPrintJob(const models::PrintJob& job) const;
  // The printer a job for that printer comes out of, as far as the dispatch knows.
  QString _printerFor(const QString& printerName) const;
  // Logs the sentence for staff (in the open transaction) and keeps it for printReported once
  // the result's commit is out.
  void _reportPrint(models::AppErrorSeverity severity, const QString& sentence,
                    const QString& detail, const QString& jobId);
  void _emitPrintReports();

  // ============================================================ the records

  RecordList<models::AppUser> users_;
  RecordList<models::DiningTable> tables_;
  RecordList<models::MenuCategory> categories_;
  RecordList<models::MenuItem> menuItems_;
  RecordList<models::ModifierGroup> modifierGroups_;
  RecordList<models::InventoryItem> inventory_;
  RecordList<models::Customer> customers_;
  RecordList<models::BusinessLocation> locations_;
  models::PosSettings settings_;
  RecordList<models::RestaurantBranch> branches_;
  RecordList<models::Ticket> tickets_;
  RecordList<models::PrintJob> printJobs_;
  RecordList<models::CashMovement> cashMovements_;
  RecordList<models::StockMovement> stockMovements_;
  RecordList<models::QuorvelSession> quorvelSessions_;
  RecordList<models::OnlineOrderDraft> onlineOrderDrafts_;
  RecordList<models::ApiIntegration> apiIntegrations_;
  RecordList<models::Vendor> vendors_;
  RecordList<models::PurchaseBill> purchaseBills_;
  RecordList<models::DatabaseActionLog> databaseActions_;
  RecordList<models::AppErrorLog> appErrorLogs_;
  RecordList<models::IncomingOrderAlert> orderAlerts_;
  RecordList<models::AppPrinter> printers_;
  bool deductStockPurchasesFromCash_ = true;
  int unreadWifiOrderCount_ = 0;
  int unreadOrderAlertCount_ = 0;
  int pendingSyncChangeCount_ = 0;
  RecordList<models::PendingSyncChange> pendingSyncChanges_;
  std::optional<core::DateTime> lastSyncAttemptAt_;
  std::optional<core::DateTime> lastSuccessfulSyncAt_;
  bool superAdminSignedIn_ = false;
  models::RestaurantAccount restaurantAccount_;
  RecordList<models::AdminRestaurantRecord> adminRestaurants_;
  tsl::ordered_set<QString> deletedAdminRestaurantIds_;
  std::shared_ptr<const models::AppUser> currentUser_;
  std::shared_ptr<const models::Ticket> activeTicket_;
  QString selectedBranchId_ = QStringLiteral("branch-main");
  QString selectedLocationId_ = QStringLiteral("loc1");
  std::int64_t ticketCounter_ = 1000;
  QHash<RecordKey, RecordStamp> stamps_;
  StatusTone statusTone_ = StatusTone::info;

  // ============================================================ parts and platform layers

  // The larger concerns, each with its own state; made with the store and never replaced.
  std::unique_ptr<PrintTexts> printTexts_;
  std::unique_ptr<EInvoiceChain> eInvoiceChain_;
  std::unique_ptr<RestaurantDirectory> directory_;
  std::unique_ptr<PinGuard> pinGuard_;

  // Lookups over the lists, kept by the commits that change them (record_index.h).
  IdIndex<models::Ticket> ticketIndex_;
  IdIndex<models::Ticket, NumberOf> ticketNumbers_;                // the numbers that are taken
  IdIndex<models::Ticket, GuestOrderKeyOf, true> guestOrderKeys_;  // the newest of each key
  TicketTally ticketTally_;  // paid and e-invoice-ready tickets by branch
  IdIndex<models::MenuItem> menuItemIndex_;
  IdIndex<models::AppUser> userIndex_;
  IdIndex<models::DiningTable> tableIndex_;
  TableIndex<models::Ticket> tableTickets_;  // unfinished tickets by table
  IdIndex<models::PendingSyncChange, TargetOf> syncQueueIndex_;

  std::shared_ptr<const core::Clock> clock_;
  std::shared_ptr<core::IdGenerator> ids_;
  std::shared_ptr<core::SecureRandom> random_;
  std::function<QString()> localMenuUrl_;
  std::shared_ptr<PrintJobDispatchService> printDispatch_;
  bool cloudListenerIssue_ = false;
  std::optional<QString> changesRefused_;  // see refuseChanges
  std::uint64_t changeCount_ = 0;
  mutable std::uint64_t recordsListed_ = 0;
  StoreTransaction* open_ = nullptr;  // the outermost open transaction
  bool queuesOwnChanges_ = false;
  // Bookkeeping commits since the last one that told its listeners; told with the next.
  StoreChange unannounced_;
  // What getters changed, committed on the next turn of the event loop (_commitLater).
  StoreChange later_;
  bool laterPending_ = false;
  // Jobs queued by the transaction under way, sent to the printer after its commit.
  RecordList<models::PrintJob> dispatchAfterCommit_;
  // Sentences of _reportPrint, told once the result's commit is out.
  std::vector<QString> printReportsAfterCommit_;
  // The latest copy of each menu item (by id) that a settled ticket took, shared by the next
  // settled ticket while the item is unchanged.
  QHash<QString, std::shared_ptr<const models::MenuItem>> soldItems_;
  // Tickets of this run that were stored and then dropped as empty: storing one again does not
  // make it a second online-order draft.
  QSet<QString> droppedOrderIds_;
  // The records this run uploaded or received as they are (not saved): a refresh from all records
  // does not queue them again until they change here.
  QSet<RecordKey> syncedThisRun_;
  // Changes made outside the hybrid mode, queued for the cloud once it is switched on.
  StoreChange syncWaiting_;
  // For takeFollowedCommits: the ids of each large list (by hash, with how many records have
  // it), so that a record is looked for only where it is; dropped for a kind whenever another
  // commit changes it.
  std::array<std::optional<QHash<std::size_t, int>>, kRecordKindCount> followedIds_;
  // Cloud documents of held orders that came while the order was open in the editor, by order
  // id (the latest of each): taken in once the editor shows another order or none.
  QHash<QString, core::Json> ordersWaitingForEditor_;
};

}  // namespace store
