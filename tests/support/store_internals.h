/*
 * Gives tests a friend's access to an InMemoryPosStore they already have. The record helpers open
 * a transaction, pick the list for the record type through listOf, change it, and then tell the
 * transaction what was added, modified, removed or rewritten. The field setters follow the same
 * pattern through editFields. The remaining methods forward to the store's own steps, or to its
 * PIN guard, restaurant directory, print texts and e-invoice chain, and open no transaction
 * themselves. The free functions at the end build the wrapper on the spot, insert several records
 * at once and switch the store's database mode.
 */
#pragma once

#include <QString>
#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <memory>
#include <optional>
#include <vector>

#include "core/date_time.h"
#include "store/einvoice_chain.h"
#include "store/pin_guard.h"
#include "store/pos_store.h"
#include "store/print_texts.h"
#include "store/restaurant_directory.h"

namespace store {

// The tests of the store's internals reach its private steps and its parts through this one
// friend, under the steps' own names; everything else goes through the public operations.
class StoreInternals {
 public:
  using Ticket = models::Ticket;
  using Record = models::AdminRestaurantRecord;

  // Keeps a reference and owns nothing, so the store must outlive the wrapper. Explicit, so that a
  // store is not turned into this wrapper by accident in a call.
  explicit StoreInternals(InMemoryPosStore& store) : s_(store) {}

  // --- records a test puts into the store, through a transaction as any operation does ---
  // Appends (the lists kept newest first take it in front) and notes it as added.
  template <typename T>
  std::shared_ptr<const T> insert(std::shared_ptr<T> record,
                                  ChangeOrigin origin = ChangeOrigin::counter,
                                  ChangeReach reach = ChangeReach::everywhere) {
    // `origin` and `reach` go straight to the transaction. A test that needs a change to look as
    // if it came from elsewhere than the counter passes them here; the other helpers use the
    // transaction's defaults.
    auto tx = s_.transaction(origin, reach);
    auto& list = listOf<T>();
    // Decided at compile time from the record type: a new PrintJob goes to index 0, a Ticket to
    // the end. The order of the list is thus the same as kNewestFirst claims for that type.
    if constexpr (kNewestFirst<T>) {
      list.insert(list.begin(), record);
    } else {
      list.push_back(record);
    }
    // Noted after the list holds the record. The returned pointer shares the object passed in but
    // is const, so a test that wants to change the record later, or hand it to a step that takes a
    // mutable Ticket, keeps its own pointer.
    tx.added(*record);
    return record;
  }
  // Puts the record in at `at` of its list (as a restore or the cloud's copy may), noted as added.
  template <typename T>
  std::shared_ptr<const T> insertAt(std::size_t at, std::shared_ptr<T> record) {
    // The position is taken literally here, and kNewestFirst plays no part. `at` may run from 0 to
    // the list's size; anything larger would form an iterator past the end.
    auto tx = s_.transaction();
    auto& list = listOf<T>();
    // Must be worked out before the insertion, which makes the list longer. With three records,
    // `at` 3 is the end and needs no reindexing, while `at` 1 shifts two records and does.
    const bool atEnd = at == list.size();
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), record);
    tx.added(*record);
    if (!atEnd) s_._reindex();  // the lookups take a record added at the end only
    return record;
  }
  // Puts `record` in the place of the one at `at`, which has its id (as an operation that keeps a
  // changed copy in its place does), noted as modified.
  template <typename T>
  void replaceAt(std::size_t at, std::shared_ptr<T> record) {
    // `at` must be an existing position, and the new record must carry the id of the old one: the
    // transaction is told the new record's id alone, so an id that differed would leave the
    // replaced record's disappearance unmentioned.
    auto tx = s_.transaction();
    listOf<T>()[at] = record;
    tx.modified(RecordTraits<T>::kind, RecordTraits<T>::idOf(*record));
  }
  // Takes the record out of its list, noted as removed. (By value: it may be an element of the
  // list.)
  template <typename T>
  void erase(std::shared_ptr<const T> record) {
    // Compares pointers, not contents: an equal copy of a record is not found. The removal is
    // noted even when nothing matched, so the caller passes the very pointer the list holds.
    auto tx = s_.transaction();
    auto& list = listOf<T>();
    list.erase(std::remove(list.begin(), list.end(), record), list.end());
    tx.removed(*record);
  }
  // Changes the list as a whole (moves, swaps, replacements), noted as rewritten, as a load does.
  template <typename T, typename Edit>
  void rewriteList(Edit&& edit) {
    // The edit gets the list itself and may do anything to it. The note names the kind of record
    // without ids, since the helper cannot tell which entries the edit touched.
    auto tx = s_.transaction();
    std::forward<Edit>(edit)(listOf<T>());
    tx.modifiedAll(RecordTraits<T>::kind);
  }
  // The store's own fields, changed in a transaction (noted).
  template <typename Edit>
  void editFields(Edit&& edit) {
    // The edit runs at once, inside this call, so the setters below can capture their parameters
    // by reference. Those lambdas are written inside this class and share its friendship; one
    // written in a test would reach the store's public members only.
    auto tx = s_.transaction();
    std::forward<Edit>(edit)(s_);
    tx.fieldsChanged();
  }
  void setTicketCounter(std::int64_t value) {
    editFields([value](InMemoryPosStore& s) { s.ticketCounter_ = value; });
  }
  // Writes the field directly, without a PIN or any sign-in step. A null pointer leaves no current
  // user.
  void setCurrentUser(std::shared_ptr<const models::AppUser> user) {
    editFields([&user](InMemoryPosStore& s) { s.currentUser_ = std::move(user); });
  }
  void setActiveTicket(std::shared_ptr<const models::Ticket> ticket) {
    editFields([&ticket](InMemoryPosStore& s) { s.activeTicket_ = std::move(ticket); });
  }
  void setSelectedBranchId(const QString& id) {
    editFields([&id](InMemoryPosStore& s) { s.selectedBranchId_ = id; });
  }
  void setSelectedLocationId(const QString& id) {
    editFields([&id](InMemoryPosStore& s) { s.selectedLocationId_ = id; });
  }
  // Sets the flag alone, as setCurrentUser does for the user; neither setter touches the other's
  // field.
  void setSuperAdminSignedIn(bool signedIn) {
    editFields([signedIn](InMemoryPosStore& s) { s.superAdminSignedIn_ = signedIn; });
  }
  void setRestaurantAccount(const models::RestaurantAccount& account) {
    editFields([&account](InMemoryPosStore& s) { s.restaurantAccount_ = account; });
  }
  // Changes the counter without touching the list of pending changes, so a test can make the two
  // differ. To have entries as well, insert PendingSyncChange records or call the queue steps
  // below.
  void setPendingSyncChangeCount(int count) {
    editFields([count](InMemoryPosStore& s) { s.pendingSyncChangeCount_ = count; });
  }
  void setUnreadOrderAlertCount(int count) {
    editFields([count](InMemoryPosStore& s) { s.unreadOrderAlertCount_ = count; });
  }
  // An empty optional clears the time, which puts the store back to having no successful sync on
  // record.
  void setLastSuccessfulSyncAt(std::optional<core::DateTime> at) {
    editFields([&at](InMemoryPosStore& s) { s.lastSuccessfulSyncAt_ = std::move(at); });
  }

  // --- pending-sync queue ---
  void _queueAllMenuItemsForSync() { s_._queueAllMenuItemsForSync(); }
  void _queueMenuItemSyncChange(const QString& menuItemId, models::PendingSyncAction action =
                                                               models::PendingSyncAction::upsert) {
    s_._queueMenuItemSyncChange(menuItemId, action);
  }
  void _queuePendingSyncChange(
      models::PendingSyncChangeKind kind, const QString& targetId, const core::DateTime& time,
      models::PendingSyncAction action = models::PendingSyncAction::upsert) {
    s_._queuePendingSyncChange(kind, targetId, time, action);
  }
  void _rebuildPendingSyncQueue(const core::DateTime& time) { s_._rebuildPendingSyncQueue(time); }

  // --- accounting ---
  static bool _isStockPurchaseCashMovement(const models::CashMovement& movement) {
    // Static, as are the other pure checks and labels in this class, so a test can call it on a
    // movement without building a store.
    return InMemoryPosStore::_isStockPurchaseCashMovement(movement);
  }
  static bool _isOperatingExpense(const models::CashMovement& movement) {
    return InMemoryPosStore::_isOperatingExpense(movement);
  }

  // --- tickets ---
  std::shared_ptr<Ticket> _newOrderDraft(models::SaleType saleType) {
    // Returns a mutable ticket, so a test can fill in the draft before it passes the same pointer
    // to _ensureOrderPersisted.
    return s_._newOrderDraft(saleType);
  }
  std::shared_ptr<Ticket> _newOrderDraft(models::SaleType saleType,
                                         const InMemoryPosStore::OrderDraftOptions& options) {
    return s_._newOrderDraft(saleType, options);
  }
  void _ensureOrderPersisted(const std::shared_ptr<Ticket>& ticket) {
    s_._ensureOrderPersisted(ticket);
  }
  std::vector<std::shared_ptr<const models::ModifierOption>> _orderModifiersFor(
      const models::MenuItem& menuItem, std::optional<double> manualUnitPrice,
      const std::shared_ptr<models::MenuItemSizeOption>& size) const {
    return s_._orderModifiersFor(menuItem, manualUnitPrice, size);
  }
  void _deductTicketIngredients(Ticket& ticket) { s_._deductTicketIngredients(ticket); }
  static bool _isPlausibleWhatsAppNumber(const QString& number) {
    return InMemoryPosStore::_isPlausibleWhatsAppNumber(number);
  }

  // --- intake ---
  void _registerIncomingOrderAlert(const Ticket& ticket) { s_._registerIncomingOrderAlert(ticket); }
  static QString _incomingAlertSourceLabel(const Ticket& ticket) {
    return InMemoryPosStore::_incomingAlertSourceLabel(ticket);
  }
  static QString _incomingAlertVehicleLabel(const Ticket& ticket) {
    return InMemoryPosStore::_incomingAlertVehicleLabel(ticket);
  }

  // --- users and PINs ---
  std::shared_ptr<models::AppUser> _ensurePrimaryAdminUser(const QString& pin) {
    return s_._ensurePrimaryAdminUser(pin);
  }
  std::shared_ptr<models::AppUser> _ensurePrimaryAdminUserFromHash(const QString& pinHash) {
    return s_._ensurePrimaryAdminUserFromHash(pinHash);
  }
  // Needs no store, because the check is a static one of PinGuard. Encoding, by contrast, goes
  // through the guard that belongs to this store.
  static bool _isValidPin(const QString& pin) { return PinGuard::isValidPin(pin); }
  QString _encodePin(const QString& pin) { return s_.pinGuard_->encodePin(pin); }

  // --- restaurant directory ---
  std::shared_ptr<const Record> _adminRestaurantById(const QString& id) const {
    return s_.directory_->adminRestaurantById(id);
  }
  void _upsertAdminRestaurantRecord(const std::shared_ptr<Record>& record) {
    s_.directory_->upsertAdminRestaurantRecord(record);
  }

  // --- print texts and routes ---
  QString _receiptContent(const Ticket& ticket) const {
    return s_.printTexts_->receiptContent(ticket);
  }
  QString _kitchenContent(const Ticket& ticket) const {
    return s_.printTexts_->kitchenContent(ticket);
  }
  QString _testPrintContent(const core::DateTime& time, const QString& printerName,
                            const QString& title) const {
    return s_.printTexts_->testPrintContent(time, printerName, title);
  }
  void _queueConfiguredPrints(const Ticket& ticket, bool payment) {
    s_._queueConfiguredPrints(ticket, payment);
  }

  // --- e-invoice chain ---
  void _ensureEInvoicePrepared(Ticket& ticket) {
    s_.eInvoiceChain_->ensureEInvoicePrepared(ticket);
  }
  int _nextInvoiceSequenceForBranch(const QString& branchId) const {
    return s_.eInvoiceChain_->nextInvoiceSequenceForBranch(branchId);
  }
  QString _previousInvoiceHashForBranch(const QString& branchId, const QString& ticketId) const {
    return s_.eInvoiceChain_->previousInvoiceHashForBranch(branchId, ticketId);
  }
  std::shared_ptr<const models::BusinessLocation> _locationForTicket(const Ticket& ticket) const {
    return s_.eInvoiceChain_->locationForTicket(ticket);
  }

 private:
  // Has to agree with the order in which the store keeps each list. When a list that grows at the
  // front is added to listOf, its type belongs here too, or insert would append the newest record
  // at the wrong end. Types not named here are appended.
  template <typename T>
  static constexpr bool kNewestFirst =
      std::is_same_v<T, models::PrintJob> || std::is_same_v<T, models::CashMovement> ||
      std::is_same_v<T, models::StockMovement> || std::is_same_v<T, models::QuorvelSession> ||
      std::is_same_v<T, models::OnlineOrderDraft> ||
      std::is_same_v<T, models::DatabaseActionLog> || std::is_same_v<T, models::AppErrorLog> ||
      std::is_same_v<T, models::IncomingOrderAlert>;

  // Maps a record type to its list at compile time. The match is exact, so T must be the plain
  // type without const; erase takes a pointer to const T for that reason and still deduces the
  // plain T. The assertion depends on T, so it fires when an unlisted type is asked for and not
  // when the template is merely read.
  template <typename T>
  RecordList<T>& listOf() {
    if constexpr (std::is_same_v<T, models::AppUser>) return s_.users_;
    else if constexpr (std::is_same_v<T, models::DiningTable>) return s_.tables_;
    else if constexpr (std::is_same_v<T, models::MenuCategory>) return s_.categories_;
    else if constexpr (std::is_same_v<T, models::MenuItem>) return s_.menuItems_;
    else if constexpr (std::is_same_v<T, models::ModifierGroup>) return s_.modifierGroups_;
    else if constexpr (std::is_same_v<T, models::InventoryItem>) return s_.inventory_;
    else if constexpr (std::is_same_v<T, models::Customer>) return s_.customers_;
    else if constexpr (std::is_same_v<T, models::BusinessLocation>) return s_.locations_;
    else if constexpr (std::is_same_v<T, models::RestaurantBranch>) return s_.branches_;
    else if constexpr (std::is_same_v<T, models::Ticket>) return s_.tickets_;
    else if constexpr (std::is_same_v<T, models::PrintJob>) return s_.printJobs_;
    else if constexpr (std::is_same_v<T, models::CashMovement>) return s_.cashMovements_;
    else if constexpr (std::is_same_v<T, models::StockMovement>) return s_.stockMovements_;
    else if constexpr (std::is_same_v<T, models::QuorvelSession>) return s_.quorvelSessions_;
    else if constexpr (std::is_same_v<T, models::OnlineOrderDraft>) return s_.onlineOrderDrafts_;
    else if constexpr (std::is_same_v<T, models::ApiIntegration>) return s_.apiIntegrations_;
    else if constexpr (std::is_same_v<T, models::Vendor>) return s_.vendors_;
    else if constexpr (std::is_same_v<T, models::PurchaseBill>) return s_.purchaseBills_;
    else if constexpr (std::is_same_v<T, models::DatabaseActionLog>) return s_.databaseActions_;
    else if constexpr (std::is_same_v<T, models::AppErrorLog>) return s_.appErrorLogs_;
    else if constexpr (std::is_same_v<T, models::IncomingOrderAlert>) return s_.orderAlerts_;
    else if constexpr (std::is_same_v<T, models::AppPrinter>) return s_.printers_;
    else if constexpr (std::is_same_v<T, models::PendingSyncChange>) return s_.pendingSyncChanges_;
    else if constexpr (std::is_same_v<T, models::AdminRestaurantRecord>) return s_.adminRestaurants_;
    else static_assert(sizeof(T) == 0, "not a list of the store");
  }

  InMemoryPosStore& s_;
};

// Returns a small wrapper by value, meant for use within one expression such as
// `internals(store).insert(ticket)`. Making one costs no more than binding a reference.
inline StoreInternals internals(InMemoryPosStore& store) { return StoreInternals(store); }

// Puts each record into the store, in order.
template <typename T>
void insertAll(InMemoryPosStore& s, std::initializer_list<std::shared_ptr<T>> records) {
  // Each record gets a transaction of its own, with the default origin and reach. For a list kept
  // newest first the last one given ends up in front: {a, b} put into an empty list is stored as
  // b, a.
  for (const auto& record : records) internals(s).insert(record);
}

// The store in the hybrid mode, its cloud queue kept.
inline void switchToHybrid(InMemoryPosStore& s) {
  // Uses the public settings operation, and the function edits one field of the settings it is
  // given, so the others keep their values.
  s.updateSettings(
      [](models::PosSettings& st) { st.databaseMode = models::DatabaseMode::hybridOfflineFirst; });
}

}  // namespace store
