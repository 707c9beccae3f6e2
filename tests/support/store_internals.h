#pragma once

#include <QString>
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

  explicit StoreInternals(InMemoryPosStore& store) : s_(store) {}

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
  void _noteSyncChange(models::PendingSyncChangeKind kind, const QString& targetId) {
    s_._noteSyncChange(kind, targetId);
  }

  // --- accounting ---
  static bool _isStockPurchaseCashMovement(const models::CashMovement& movement) {
    return InMemoryPosStore::_isStockPurchaseCashMovement(movement);
  }
  static bool _isOperatingExpense(const models::CashMovement& movement) {
    return InMemoryPosStore::_isOperatingExpense(movement);
  }

  // --- tickets ---
  std::shared_ptr<Ticket> _newOrderDraft(models::SaleType saleType) {
    return s_._newOrderDraft(saleType);
  }
  std::shared_ptr<Ticket> _newOrderDraft(models::SaleType saleType,
                                         const InMemoryPosStore::OrderDraftOptions& options) {
    return s_._newOrderDraft(saleType, options);
  }
  void _ensureOrderPersisted(const std::shared_ptr<Ticket>& ticket) {
    s_._ensureOrderPersisted(ticket);
  }
  std::vector<std::shared_ptr<models::ModifierOption>> _orderModifiersFor(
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
  static bool _isValidPin(const QString& pin) { return PinGuard::isValidPin(pin); }
  QString _encodePin(const QString& pin) { return s_.pinGuard_->encodePin(pin); }

  // --- restaurant directory ---
  std::shared_ptr<Record> _adminRestaurantById(const QString& id) const {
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
  std::shared_ptr<models::BusinessLocation> _locationForTicket(const Ticket& ticket) const {
    return s_.eInvoiceChain_->locationForTicket(ticket);
  }

 private:
  InMemoryPosStore& s_;
};

inline StoreInternals internals(InMemoryPosStore& store) { return StoreInternals(store); }

}  // namespace store
