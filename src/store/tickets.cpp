// Tickets and their lines, payments and status, recipes taken from stock, WhatsApp notices.

#include <algorithm>
#include <limits>

#include "core/amount.h"
#include "core/text.h"
#include "store/einvoice_chain.h"
#include "store/pos_store.h"

namespace store {

const QString InMemoryPosStore::TicketRefusal::kTicketLocked = QStringLiteral("ticket-locked");
const QString InMemoryPosStore::TicketRefusal::kLineQuantity = QStringLiteral("line-quantity");

using models::PaymentType;
using models::SaleType;
using models::Ticket;
using models::TicketLine;
using models::TicketStatus;
using models::WhatsAppDeliveryStatus;

namespace {

const QString kLockedEditRefusal =
    QStringLiteral("Issued receipts cannot be edited. Create a refund or credit note instead.");
const QString kLockedCancelRefusal =
    QStringLiteral("Issued receipts cannot be cancelled. Create a refund or credit note instead.");
const QString kLockedPaymentRefusal =
    QStringLiteral("This ticket is closed for payments because its receipt has been issued.");
const QString kManualOnlineSource = QStringLiteral("Manual Online");
const QString kLineQuantityRefusal =
    QStringLiteral("A line can hold at most %1 of an item.").arg(models::kMaxLineQuantity);
// Where the order numbers start, and start over at the end of their range.
constexpr std::int64_t kFirstOrderNumber = 1000;

// Within a thousandth of the total counts as paid in full.
bool paidInFull(const Ticket& ticket) { return ticket.total() - ticket.paid() <= 0.001; }

bool isFinished(TicketStatus status) {
  return status == TicketStatus::closed || status == TicketStatus::cancelled;
}

bool holdsLine(const Ticket& ticket, const QString& lineId) {
  return std::any_of(ticket.lines.begin(), ticket.lines.end(),
                     [&lineId](const auto& l) { return l && l->id == lineId; });
}

}  // namespace

// ---------------------------------------------------------------------------- opening

std::shared_ptr<const Ticket> InMemoryPosStore::openTicket(const QString& tableId) {
  auto tx = transaction();
  const QString branchId = activeBranch()->id;
  std::shared_ptr<const Ticket> found = tableTickets_.find(
      tickets_, tableId,
      [&branchId](const Ticket& ticket) {
        return ticket.branchId == branchId && !isFinished(ticket.status);
      },
      [](const Ticket& ticket) { return !isFinished(ticket.status); });
  if (!found) {
    // Looking at the table's order is no change; a new order on it is.
    if (_refusedChange()) return nullptr;
    found = _newOrderDraft(SaleType::table, {.tableId = tableId});
    // The draft open in the editor is part of the change, though not stored yet.
    _note(RecordKind::ticket, found->id);
  }
  selectTicket(found);
  return found;
}

std::shared_ptr<const Ticket> InMemoryPosStore::openQuickSale() {
  if (_refusedChange()) return nullptr;
  auto tx = transaction();
  const std::shared_ptr<const Ticket> draft = _newOrderDraft(SaleType::quick);
  _note(RecordKind::ticket, draft->id);
  selectTicket(draft);
  return activeTicket_;
}

std::shared_ptr<const Ticket> InMemoryPosStore::openDriveThruSale() {
  if (_refusedChange()) return nullptr;
  auto tx = transaction();
  const std::shared_ptr<const Ticket> draft = _newOrderDraft(SaleType::driveThru);
  _note(RecordKind::ticket, draft->id);
  selectTicket(draft);
  return activeTicket_;
}

std::shared_ptr<const Ticket> InMemoryPosStore::createOnlineSale(
    const std::shared_ptr<const models::ApiIntegration>& integration) {
  if (_refusedChange()) return nullptr;
  auto tx = transaction();
  const QString source =
      integration && !core::isBlank(integration->name) ? integration->name : kManualOnlineSource;
  const std::shared_ptr<const Ticket> draft =
      _newOrderDraft(SaleType::online, {.onlineSourceName = source});
  _note(RecordKind::ticket, draft->id);
  selectTicket(draft);
  return activeTicket_;
}

void InMemoryPosStore::selectTicket(std::shared_ptr<const Ticket> ticket) {
  auto tx = transaction();
  if (activeTicket_ == ticket) return;
  activeTicket_ = std::move(ticket);
  _fieldsChanged();
}

void InMemoryPosStore::closeActiveTicketEditor() {
  auto tx = transaction();
  if (!activeTicket_) return;
  activeTicket_.reset();
  _fieldsChanged();
}

bool InMemoryPosStore::isOrderPersisted(const Ticket& ticket) const {
  return ticketById(ticket.id) != nullptr;
}

// ----------------------------------------------------------------------- tables and locations

RecordList<models::DiningTable> InMemoryPosStore::visibleTables() const {
  RecordList<models::DiningTable> result;
  const QString branchId = activeBranch()->id;
  for (const auto& table : tables_) {
    if (table->branchId == branchId && table->locationId == selectedLocationId_) {
      result.push_back(table);
    }
  }
  return result;
}

void InMemoryPosStore::selectLocation(const QString& id) {
  if (_refusedChange()) return;
  auto tx = transaction();
  const QString branchId = activeBranch()->id;
  const bool ofActiveBranch = std::any_of(
      locations_.begin(), locations_.end(),
      [&](const auto& location) { return location->id == id && location->branchId == branchId; });
  if (!ofActiveBranch || (selectedLocationId_ == id && !activeTicket_)) return;
  selectedLocationId_ = id;
  activeTicket_.reset();
  _fieldsChanged();
}

// ------------------------------------------------------------------------------------ lines

std::vector<std::shared_ptr<models::ModifierOption>> InMemoryPosStore::defaultModifiersFor(
    const models::MenuItem& menuItem) const {
  std::vector<std::shared_ptr<models::ModifierOption>> result;
  for (const QString& groupId : menuItem.modifierGroupIds) {
    const auto group = std::find_if(modifierGroups_.begin(), modifierGroups_.end(),
                                    [&groupId](const auto& g) { return g->id == groupId; });
    if (group == modifierGroups_.end()) continue;
    // Only a temperature choice has a default, and only when there is a choice to make.
    if ((*group)->name == QStringLiteral("Temperature") && (*group)->options.size() >= 2) {
      result.push_back((*group)->options[1]);
    }
  }
  return result;
}

std::vector<std::shared_ptr<models::ModifierOption>> InMemoryPosStore::_orderModifiersFor(
    const models::MenuItem& menuItem, std::optional<double> manualUnitPrice,
    const std::shared_ptr<models::MenuItemSizeOption>& size) const {
  auto modifiers = defaultModifiersFor(menuItem);
  // Sizes and manual prices reach the line as options whose deltas lift the item's own price to
  // the price asked for.
  double base = menuItem.price;
  if (size) {
    auto option = std::make_shared<models::ModifierOption>();
    option->id = QStringLiteral("size-") + size->id;
    option->name = QStringLiteral("Size: ") + size->name;
    option->priceDelta = size->price - menuItem.price;
    modifiers.push_back(option);
    base = size->price;
  }
  if (manualUnitPrice && *manualUnitPrice > 0) {
    const QString amount = core::amountText(*manualUnitPrice);
    auto option = std::make_shared<models::ModifierOption>();
    option->id = QStringLiteral("manual-price-") + amount;
    option->name = QStringLiteral("Manual amount ") + amount;
    option->priceDelta = *manualUnitPrice - base;
    modifiers.push_back(option);
  }
  return modifiers;
}

bool InMemoryPosStore::_sameModifiers(
    const std::vector<std::shared_ptr<models::ModifierOption>>& a,
    const std::vector<std::shared_ptr<models::ModifierOption>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const QString idA = a[i] ? a[i]->id : QString();
    const QString idB = b[i] ? b[i]->id : QString();
    if (idA != idB) return false;
  }
  return true;
}

core::Result<> InMemoryPosStore::addItem(const std::shared_ptr<const models::MenuItem>& menuItem,
                                         std::optional<double> manualUnitPrice,
                                         const std::shared_ptr<models::MenuItemSizeOption>& size) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!menuItem) return {};
  const std::shared_ptr<const Ticket> ticket =
      activeTicket_ ? activeTicket_ : _newOrderDraft(SaleType::quick);
  if (ticket->invoiceLocked) {
    return _refuseTicketChange(TicketRefusal::kTicketLocked, kLockedEditRefusal);
  }

  auto modifiers = _orderModifiersFor(*menuItem, manualUnitPrice, size);
  // A line that keeps its item as sold takes more only while the item is still the same.
  const auto same = std::find_if(ticket->lines.begin(), ticket->lines.end(), [&](const auto& l) {
    return l && l->item && l->item->id == menuItem->id && !l->gifted && !l->returned &&
           (l->item == menuItem || models::sameMenuItem(*l->item, *menuItem)) &&
           _sameModifiers(l->modifiers, modifiers);
  });
  if (same != ticket->lines.end() && (*same)->quantity >= models::kMaxLineQuantity) {
    return _refuseTicketChange(TicketRefusal::kLineQuantity, kLineQuantityRefusal);
  }
  Ticket& edited = _edit(ticket);
  if (same != ticket->lines.end()) {
    (*same)->quantity += 1;
  } else {
    auto line = std::make_shared<TicketLine>();
    line->id = nextId(QStringLiteral("line-"));
    line->item = models::ticketKeepsItemsAsSold(edited) ? _soldItem(*menuItem) : menuItem;
    line->quantity = 1;
    line->modifiers = std::move(modifiers);
    edited.lines.push_back(line);
  }

  if (activeTicket_ != ticket) {
    activeTicket_ = ticket;
    _fieldsChanged();
  }
  _ensureOrderPersisted(ticket);
  _updateTableForTicket(edited);
  return {};
}

std::shared_ptr<const Ticket> InMemoryPosStore::_ticketForLine(const TicketLine& line) const {
  for (const auto& ticket : tickets_) {
    if (holdsLine(*ticket, line.id)) return ticket;
  }
  return nullptr;
}

core::Result<> InMemoryPosStore::changeQuantity(std::shared_ptr<TicketLine> line, int delta) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!line) return {};
  std::shared_ptr<const Ticket> ticket = _ticketForLine(*line);
  if (!ticket) ticket = activeTicket_;
  if (ticket && ticket->invoiceLocked) {
    return _refuseTicketChange(TicketRefusal::kTicketLocked, kLockedEditRefusal);
  }

  // Computed wide: neither the stored quantity nor the change is bounded.
  const std::int64_t wanted = static_cast<std::int64_t>(line->quantity) + delta;
  if (delta > 0 && wanted > models::kMaxLineQuantity) {
    return _refuseTicketChange(TicketRefusal::kLineQuantity, kLineQuantityRefusal);
  }
  line->quantity =
      static_cast<int>(std::max<std::int64_t>(wanted, std::numeric_limits<int>::min()));
  // Noted before the ticket may leave the store below, which a later note would undo.
  _noteLineChange(ticket);
  // The line leaves the ticket that holds it, which need not be the one open in the editor; a
  // ticket that does not hold it is left alone.
  if (line->quantity <= 0 && ticket && holdsLine(*ticket, line->id)) {
    std::erase_if(_edit(ticket).lines, [&line](const auto& l) { return l && l->id == line->id; });
    _removeEmptyUnpaidOrder(ticket);
  }
  return {};
}

void InMemoryPosStore::_removeEmptyUnpaidOrder(std::shared_ptr<const Ticket> ticket) {
  if (!ticket || !ticket->lines.empty() || !ticket->payments.empty()) return;
  // Storing it again later gives it a new number; the old one is not reused.
  _edit(ticket).number = QString();
  if (std::erase_if(tickets_, [&ticket](const auto& t) { return t->id == ticket->id; }) > 0) {
    droppedOrderIds_.insert(ticket->id);
    _noteRemoved(RecordKind::ticket, ticket->id);
  }
  if (!ticket->tableId) return;
  if (const auto table = tableById(*ticket->tableId)) {
    models::DiningTable& edited = _edit(table);
    edited.status = models::TableStatus::available;
    edited.activeTicketId.reset();
  }
}

core::Result<> InMemoryPosStore::toggleGift(std::shared_ptr<TicketLine> line) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!line) return {};
  return _toggleLineMark(*line, &TicketLine::gifted, &TicketLine::returned);
}

core::Result<> InMemoryPosStore::toggleReturn(std::shared_ptr<TicketLine> line) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!line) return {};
  return _toggleLineMark(*line, &TicketLine::returned, &TicketLine::gifted);
}

core::Result<> InMemoryPosStore::_toggleLineMark(TicketLine& line, bool TicketLine::*mark,
                                                 bool TicketLine::*opposite) {
  const std::shared_ptr<const Ticket> holder = _ticketForLine(line);
  if (holder && holder->invoiceLocked) {
    return _refuseTicketChange(TicketRefusal::kTicketLocked, kLockedEditRefusal);
  }
  line.*mark = !(line.*mark);
  if (line.*mark) line.*opposite = false;
  _noteLineChange(holder);
  return {};
}

void InMemoryPosStore::_noteLineChange(const std::shared_ptr<const Ticket>& holder) {
  // A line that no stored ticket holds is one of the draft in the editor, if of any.
  if (holder) {
    _note(RecordKind::ticket, holder->id);
  } else if (activeTicket_) {
    _note(RecordKind::ticket, activeTicket_->id);
  }
}

core::Result<> InMemoryPosStore::_refuseTicketChange(const QString& code, const QString& sentence) {
  _setStatus(sentence);
  return core::Result<>::refused(code, sentence);
}

// ------------------------------------------------------------------------ payments and status

core::Result<> InMemoryPosStore::addPayment(PaymentType type, double amount,
                                            std::optional<double> tenderedAmount) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  // Written so that an amount that is not a number counts as not above zero.
  if (!activeTicket_ || !(amount > 0)) return {};
  // Held here: the ticket paid is the one that was active when the payment began.
  const std::shared_ptr<const Ticket> ticket = activeTicket_;
  if (ticket->invoiceLocked) {
    return _refuseTicketChange(TicketRefusal::kTicketLocked, kLockedPaymentRefusal);
  }

  const double open = ticket->total() - ticket->paid();
  const double remaining = open > 0 ? open : 0.0;
  amount = std::min(amount, remaining);
  if (!(amount > 0)) return {};

  double tendered = type == PaymentType::cash && tenderedAmount ? *tenderedAmount : amount;
  if (!(tendered >= amount)) tendered = amount;

  auto payment = std::make_shared<models::TicketPayment>();
  payment->id = nextId(QStringLiteral("pay-"));
  payment->type = type;
  payment->amount = amount;
  payment->paidAt = now();
  payment->tenderedAmount = tendered;
  payment->changeDue = type == PaymentType::cash ? tendered - amount : 0.0;
  Ticket& paid = _edit(ticket);
  paid.payments.push_back(payment);
  // From its first payment on, a ticket keeps its items as sold.
  _keepItemsAsSold(paid);

  if (paidInFull(paid)) {
    _deductTicketIngredients(paid);
    eInvoiceChain_->ensureEInvoicePrepared(paid);
    _queueConfiguredPrints(paid, true);
    _queueWhatsAppReceiptNotification(paid);
  }
  _updateTableForTicket(paid);
  return {};
}

core::Result<> InMemoryPosStore::updateTicketStatus(std::shared_ptr<const Ticket> ticket,
                                                    TicketStatus status) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!ticket) return {};
  if (status == TicketStatus::cancelled && ticket->invoiceLocked) {
    return _refuseTicketChange(TicketRefusal::kTicketLocked, kLockedCancelRefusal);
  }
  const bool reopened = isFinished(ticket->status) && !isFinished(status);
  Ticket& edited = _edit(ticket);
  edited.status = status;
  // The table lookup drops finished tickets as it passes them: a stored one that is open again
  // must be found again.
  if (reopened && ticket->tableId && ticketById(ticket->id) == ticket) tableTickets_.changed();
  if (status == TicketStatus::ready) _queueWhatsAppReadyNotification(edited);
  if (status == TicketStatus::closed) {
    // Only a settled ticket is invoiced; a partly paid one keeps its balance open for payment.
    if (!edited.payments.empty() && paidInFull(edited)) {
      eInvoiceChain_->ensureEInvoicePrepared(edited);
    }
    // No payment ever finishes a ticket of returns (it has nothing to pay): closing it puts
    // their stock back, once.
    if (edited.total() < 0) _deductTicketIngredients(edited);
  }
  _updateTableForTicket(edited);
  if (isFinished(status) && activeTicket_ && activeTicket_->id == ticket->id) {
    activeTicket_.reset();
    _fieldsChanged();
  }
  return {};
}

// ------------------------------------------------------------------------- drafts and storing

std::shared_ptr<Ticket> InMemoryPosStore::_newOrderDraft(SaleType saleType) {
  return _newOrderDraft(saleType, OrderDraftOptions{});
}

std::shared_ptr<Ticket> InMemoryPosStore::_newOrderDraft(SaleType saleType,
                                                         const OrderDraftOptions& options) {
  std::shared_ptr<const models::AppUser> openedBy = currentUser_;
  if (!openedBy && !users_.empty()) openedBy = users_.front();
  if (!openedBy) {
    auto system = std::make_shared<models::AppUser>();
    system->id = QStringLiteral("system");
    system->name = QStringLiteral("System");
    openedBy = std::move(system);
  }

  auto ticket = std::make_shared<Ticket>();
  ticket->id = QStringLiteral("ticket-") + QString::number(nextIdMicros()) + u'-' +
               QString::number(ticketCounter_) + u'-' + QString::number(tickets_.size());
  ticket->openedAt = now();
  ticket->openedBy = std::move(openedBy);
  ticket->branchId = activeBranch()->id;
  ticket->tableId = options.tableId;
  ticket->saleType = saleType;
  ticket->onlineSourceName = options.onlineSourceName;
  ticket->portalSessionToken = options.portalSessionToken;
  ticket->cashCounterNumber = activeCashCounterNumber();
  // Everything else keeps the record's defaults: no lines, no payments, open, unlocked. Not
  // noted here: the caller notes it as it opens or stores it.
  return ticket;
}

void InMemoryPosStore::_ensureOrderPersisted(const std::shared_ptr<const Ticket>& ticket) {
  if (!ticket || isOrderPersisted(*ticket)) return;
  // Numbered before it is stored: the lookup of taken numbers reads it as it is appended.
  _edit(ticket).number = _takeOrderNumber();
  tickets_.push_back(ticket);
  _noteAdded(RecordKind::ticket, ticket->id);
  // A ticket dropped as empty and stored again is still the same online sale.
  if (ticket->saleType == SaleType::online && !droppedOrderIds_.contains(ticket->id)) {
    auto draft = std::make_shared<models::OnlineOrderDraft>();
    draft->id = nextId(QStringLiteral("online-"));
    draft->source =
        ticket->onlineSourceName.isEmpty() ? kManualOnlineSource : ticket->onlineSourceName;
    draft->customerName = ticket->onlineSourceName + QStringLiteral(" customer");
    draft->createdAt = now();
    draft->total = ticket->total();
    onlineOrderDrafts_.insert(onlineOrderDrafts_.begin(), draft);
    _noteAdded(RecordKind::onlineOrderDraft, draft->id);
  }
  _updateTableForTicket(*ticket);
}

QString InMemoryPosStore::_takeOrderNumber() {
  _fieldsChanged();  // the ticket counter
  // The second and later installations of a restaurant add their place to the number, so that
  // two counters that take orders while apart never give one number twice; the first keeps the
  // plain numbers.
  const int installation = settings_.installationNumber;
  const QString suffix =
      installation >= 2 ? QLatin1Char('-') + QString::number(installation) : QString();
  for (;;) {
    const std::int64_t value = ticketCounter_;
    ticketCounter_ =
        value < std::numeric_limits<std::int64_t>::max() ? value + 1 : kFirstOrderNumber;
    QString number = QString::number(value) + suffix;
    // Imported orders keep the numbers of their documents, which the counter may reach.
    if (!ticketNumbers_.find(tickets_, number)) return number;
  }
}

void InMemoryPosStore::_keepItemsAsSold(Ticket& ticket) {
  for (const auto& line : ticket.lines) {
    if (!line || !line->item) continue;
    const bool ofTheMenu = std::any_of(menuItems_.begin(), menuItems_.end(),
                                       [&line](const auto& item) { return item == line->item; });
    if (ofTheMenu) line->item = _soldItem(*line->item);
  }
}

std::shared_ptr<const models::MenuItem> InMemoryPosStore::_soldItem(const models::MenuItem& item) {
  std::shared_ptr<const models::MenuItem>& kept = soldItems_[item.id];
  if (!kept || !models::sameMenuItem(*kept, item)) kept = models::soldItemCopy(item);
  return kept;
}

void InMemoryPosStore::_updateTableForTicket(const Ticket& ticket) {
  if (!ticket.tableId) return;
  const auto table = tableById(*ticket.tableId);
  if (!table) return;
  models::TableStatus status = models::TableStatus::available;
  std::optional<QString> activeTicketId;
  if (!isFinished(ticket.status)) {
    status = ticket.lines.empty() ? models::TableStatus::seated : models::TableStatus::ordered;
    activeTicketId = ticket.id;
  }
  // A table already showing this is left as it is (and not part of the change).
  if (table->status == status && table->activeTicketId == activeTicketId) return;
  models::DiningTable& edited = _edit(table);
  edited.status = status;
  edited.activeTicketId = activeTicketId;
}

// ----------------------------------------------------------------------------------- stock

void InMemoryPosStore::_deductTicketIngredients(Ticket& ticket) {
  if (ticket.stockDeducted) return;
  for (const auto& line : ticket.lines) {
    if (!line || !line->item) continue;
    // Gifts use stock like any sale; a return puts it back.
    const double quantity =
        line->returned ? -static_cast<double>(line->quantity) : static_cast<double>(line->quantity);
    for (const auto& ingredient : line->item->ingredients) {
      if (!ingredient) continue;
      const auto stock =
          std::find_if(inventory_.begin(), inventory_.end(), [&](const auto& inventoryItem) {
            return inventoryItem->id == ingredient->inventoryItemId &&
                   inventoryItem->branchId == ticket.branchId;
          });
      if (stock == inventory_.end()) continue;

      const double used = ingredient->quantity * quantity;
      _edit(*stock).onHand -= used;

      auto movement = std::make_shared<models::StockMovement>();
      movement->id = QStringLiteral("stock-") + QString::number(nextIdMicros()) + u'-' + line->id +
                     u'-' + (*stock)->id;
      movement->itemName = (*stock)->name;
      movement->type = line->returned ? models::StockMovementType::adjustmentIn
                                      : models::StockMovementType::adjustmentOut;
      movement->quantity = -used;
      movement->unitCost = ingredient->unitCost;
      movement->note = (line->returned ? QStringLiteral("Return/exchange from order ")
                                       : QStringLiteral("Auto deduction from order ")) +
                       ticket.number + QStringLiteral(" - ") + line->item->name;
      movement->createdAt = now();
      movement->branchId = ticket.branchId;
      stockMovements_.insert(stockMovements_.begin(), movement);
      _noteAdded(RecordKind::stockMovement, movement->id);
    }
  }
  // The ticket is the caller's: one it changes (noted) or a new one it stores.
  ticket.stockDeducted = true;
}

// -------------------------------------------------------------------------------- WhatsApp

void InMemoryPosStore::updateTicketWhatsApp(std::shared_ptr<const Ticket> ticket, bool consent,
                                            const QString& number) {
  if (_refusedChange()) return;
  auto tx = transaction();
  if (!ticket) return;
  Ticket& edited = _edit(ticket);
  edited.whatsAppNumber = core::trimText(number);
  // Consent without a number to write to is no consent.
  const bool agreed = consent && !edited.whatsAppNumber.isEmpty();
  edited.whatsAppConsent = agreed;
  if (agreed) {
    edited.whatsAppConsentAt = now();
    edited.whatsAppConsentSource = QStringLiteral("pos_ticket");
  } else {
    edited.whatsAppConsentAt.reset();
    edited.whatsAppConsentSource = QString();
    edited.readyNotificationStatus = WhatsAppDeliveryStatus::notRequested;
    edited.readyNotificationQueuedAt.reset();
    edited.receiptNotificationStatus = WhatsAppDeliveryStatus::notRequested;
    edited.receiptNotificationQueuedAt.reset();
  }
}

void InMemoryPosStore::queueWhatsAppReadyNotification(std::shared_ptr<const Ticket> ticket) {
  if (_refusedChange()) return;
  auto tx = transaction();
  if (!ticket) return;
  _queueWhatsAppReadyNotification(_edit(ticket), true);
}

bool InMemoryPosStore::_isPlausibleWhatsAppNumber(const QString& number) {
  int digits = 0;
  for (const QChar c : number) {
    if (c >= u'0' && c <= u'9') ++digits;
  }
  return digits >= 8 && digits <= 15;
}

bool InMemoryPosStore::_ticketCanReceiveWhatsApp(const Ticket& ticket) const {
  return settings_.whatsAppNotificationsEnabled && ticket.whatsAppConsent &&
         _isPlausibleWhatsAppNumber(ticket.whatsAppNumber);
}

void InMemoryPosStore::_queueWhatsAppReadyNotification(Ticket& ticket, bool force) {
  if (!force && !settings_.whatsAppAutoNotifyWhenReady) return;
  if (_ticketCanReceiveWhatsApp(ticket)) {
    ticket.readyNotificationStatus = WhatsAppDeliveryStatus::waitingForConnection;
    ticket.readyNotificationQueuedAt = now();
  } else {
    ticket.readyNotificationStatus = WhatsAppDeliveryStatus::notRequested;
  }
}

void InMemoryPosStore::_queueWhatsAppReceiptNotification(Ticket& ticket) {
  if (!settings_.whatsAppSendReceiptAfterPayment || !_ticketCanReceiveWhatsApp(ticket)) return;
  ticket.receiptNotificationStatus = WhatsAppDeliveryStatus::waitingForConnection;
  ticket.receiptNotificationQueuedAt = now();
}

}  // namespace store
