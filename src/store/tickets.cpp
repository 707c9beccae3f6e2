// Tickets and their lines, payments and status, recipes taken from stock, WhatsApp notices.

#include <algorithm>
#include <limits>

#include "core/amount.h"
#include "core/text.h"
#include "store/einvoice_chain.h"
#include "store/pos_store.h"

namespace store {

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

// Flips `mark` on the line and clears `opposite` when it is set; a line on an issued receipt (of
// `holder`, the stored ticket of the line) is refused instead.
// Whether the line was changed.
bool toggleExclusiveMark(InMemoryPosStore& store, const std::shared_ptr<Ticket>& holder,
                         TicketLine& line, bool TicketLine::*mark, bool TicketLine::*opposite) {
  if (holder && holder->invoiceLocked) {
    store.settings.backupStatus = kLockedEditRefusal;
    return false;
  }
  line.*mark = !(line.*mark);
  if (line.*mark) line.*opposite = false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------- opening

std::shared_ptr<Ticket> InMemoryPosStore::openTicket(const QString& tableId) {
  const QString branchId = activeBranch()->id;
  std::shared_ptr<Ticket> found = tableTickets_.find(
      tickets, tableId,
      [&branchId](const Ticket& ticket) {
        return ticket.branchId == branchId && !isFinished(ticket.status);
      },
      [](const Ticket& ticket) { return !isFinished(ticket.status); });
  if (!found) found = _newOrderDraft(SaleType::table, {.tableId = tableId});
  activeTicket = found;
  _noteAll(RecordKind::storeFields);
  _notifyNoted();
  return found;
}

std::shared_ptr<Ticket> InMemoryPosStore::openQuickSale() {
  activeTicket = _newOrderDraft(SaleType::quick);
  _noteAll(RecordKind::storeFields);
  _notifyNoted();
  return activeTicket;
}

std::shared_ptr<Ticket> InMemoryPosStore::openDriveThruSale() {
  activeTicket = _newOrderDraft(SaleType::driveThru);
  _noteAll(RecordKind::storeFields);
  _notifyNoted();
  return activeTicket;
}

std::shared_ptr<Ticket> InMemoryPosStore::createOnlineSale(
    const std::shared_ptr<models::ApiIntegration>& integration) {
  const QString source =
      integration && !core::isBlank(integration->name) ? integration->name : kManualOnlineSource;
  activeTicket = _newOrderDraft(SaleType::online, {.onlineSourceName = source});
  _noteAll(RecordKind::storeFields);
  _notifyNoted();
  return activeTicket;
}

void InMemoryPosStore::selectTicket(std::shared_ptr<Ticket> ticket) {
  activeTicket = std::move(ticket);
  _noteAll(RecordKind::storeFields);
  _notifyNoted();
}

void InMemoryPosStore::closeActiveTicketEditor() {
  activeTicket.reset();
  _noteAll(RecordKind::storeFields);
  _notifyNoted();
}

bool InMemoryPosStore::isOrderPersisted(const Ticket& ticket) const {
  return ticketById(ticket.id) != nullptr;
}

// ----------------------------------------------------------------------- tables and locations

RecordList<models::DiningTable> InMemoryPosStore::visibleTables() const {
  RecordList<models::DiningTable> result;
  const QString branchId = activeBranch()->id;
  for (const auto& table : tables) {
    if (table->branchId == branchId && table->locationId == selectedLocationId) {
      result.push_back(table);
    }
  }
  return result;
}

void InMemoryPosStore::selectLocation(const QString& id) {
  const QString branchId = activeBranch()->id;
  const bool ofActiveBranch = std::any_of(
      locations.begin(), locations.end(),
      [&](const auto& location) { return location->id == id && location->branchId == branchId; });
  if (!ofActiveBranch) return;
  selectedLocationId = id;
  activeTicket.reset();
  _noteAll(RecordKind::storeFields);
  _notifyNoted();
}

// ------------------------------------------------------------------------------------ lines

std::vector<std::shared_ptr<models::ModifierOption>> InMemoryPosStore::defaultModifiersFor(
    const models::MenuItem& menuItem) const {
  std::vector<std::shared_ptr<models::ModifierOption>> result;
  for (const QString& groupId : menuItem.modifierGroupIds) {
    const auto group = std::find_if(modifierGroups.begin(), modifierGroups.end(),
                                    [&groupId](const auto& g) { return g->id == groupId; });
    if (group == modifierGroups.end()) continue;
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

void InMemoryPosStore::addItem(const std::shared_ptr<models::MenuItem>& menuItem,
                               std::optional<double> manualUnitPrice,
                               const std::shared_ptr<models::MenuItemSizeOption>& size) {
  if (!menuItem) return;
  std::shared_ptr<Ticket> ticket = activeTicket ? activeTicket : _newOrderDraft(SaleType::quick);
  if (ticket->invoiceLocked) {
    _refuseTicketChange(kLockedEditRefusal);
    return;
  }

  auto modifiers = _orderModifiersFor(*menuItem, manualUnitPrice, size);
  // A line that keeps its item as sold takes more only while the item is still the same.
  const auto same = std::find_if(ticket->lines.begin(), ticket->lines.end(), [&](const auto& l) {
    return l && l->item && l->item->id == menuItem->id && !l->gifted && !l->returned &&
           (l->item == menuItem || models::sameMenuItem(*l->item, *menuItem)) &&
           _sameModifiers(l->modifiers, modifiers);
  });
  if (same != ticket->lines.end()) {
    if ((*same)->quantity >= models::kMaxLineQuantity) {
      _refuseTicketChange(kLineQuantityRefusal);
      return;
    }
    (*same)->quantity += 1;
  } else {
    auto line = std::make_shared<TicketLine>();
    line->id = nextId(QStringLiteral("line-"));
    line->item = models::ticketKeepsItemsAsSold(*ticket) ? _soldItem(*menuItem) : menuItem;
    line->quantity = 1;
    line->modifiers = std::move(modifiers);
    ticket->lines.push_back(line);
  }

  activeTicket = ticket;
  _ensureOrderPersisted(ticket);
  _updateTableForTicket(*ticket);
  _note(RecordKind::ticket, ticket->id);
  _noteAll(RecordKind::storeFields);
  _notifyNoted();
}

std::shared_ptr<Ticket> InMemoryPosStore::_ticketForLine(const TicketLine& line) const {
  for (const auto& ticket : tickets) {
    if (holdsLine(*ticket, line.id)) return ticket;
  }
  return nullptr;
}

void InMemoryPosStore::changeQuantity(std::shared_ptr<TicketLine> line, int delta) {
  if (!line) return;
  std::shared_ptr<Ticket> ticket = _ticketForLine(*line);
  if (!ticket) ticket = activeTicket;
  if (ticket && ticket->invoiceLocked) {
    _refuseTicketChange(kLockedEditRefusal);
    return;
  }

  // Computed wide: neither the stored quantity nor the change is bounded.
  const std::int64_t wanted = static_cast<std::int64_t>(line->quantity) + delta;
  if (delta > 0 && wanted > models::kMaxLineQuantity) {
    _refuseTicketChange(kLineQuantityRefusal);
    return;
  }
  line->quantity =
      static_cast<int>(std::max<std::int64_t>(wanted, std::numeric_limits<int>::min()));
  // The line leaves the ticket that holds it, which need not be the one open in the editor; a
  // ticket that does not hold it is left alone.
  if (line->quantity <= 0 && ticket && holdsLine(*ticket, line->id)) {
    std::erase_if(ticket->lines, [&line](const auto& l) { return l && l->id == line->id; });
    _removeEmptyUnpaidOrder(ticket);
  }
  _noteLineChange(ticket);
  _notifyNoted();
}

void InMemoryPosStore::_removeEmptyUnpaidOrder(std::shared_ptr<Ticket> ticket) {
  if (!ticket || !ticket->lines.empty() || !ticket->payments.empty()) return;
  if (std::erase_if(tickets, [&ticket](const auto& t) { return t->id == ticket->id; }) > 0) {
    droppedOrderIds_.insert(ticket->id);
  }
  // Storing it again later gives it a new number; the old one is not reused.
  ticket->number = QString();
  _note(RecordKind::ticket, ticket->id);
  if (!ticket->tableId) return;
  if (const auto table = tableById(*ticket->tableId)) {
    table->status = models::TableStatus::available;
    table->activeTicketId.reset();
    _note(RecordKind::table, table->id);
  }
}

void InMemoryPosStore::toggleGift(std::shared_ptr<TicketLine> line) {
  if (!line) return;
  _toggleLineMark(*line, &TicketLine::gifted, &TicketLine::returned);
}

void InMemoryPosStore::toggleReturn(std::shared_ptr<TicketLine> line) {
  if (!line) return;
  _toggleLineMark(*line, &TicketLine::returned, &TicketLine::gifted);
}

void InMemoryPosStore::_toggleLineMark(TicketLine& line, bool TicketLine::*mark,
                                       bool TicketLine::*opposite) {
  const std::shared_ptr<Ticket> holder = _ticketForLine(line);
  if (toggleExclusiveMark(*this, holder, line, mark, opposite)) {
    _noteLineChange(holder);
  } else {
    _noteAll(RecordKind::settings);
  }
  _notifyNoted();
}

void InMemoryPosStore::_noteLineChange(const std::shared_ptr<Ticket>& holder) {
  // A line that no stored ticket holds is one of the draft in the editor, if of any.
  if (holder) _note(RecordKind::ticket, holder->id);
  if (activeTicket) _note(RecordKind::ticket, activeTicket->id);
  _noteAll(RecordKind::storeFields);
}

void InMemoryPosStore::_refuseTicketChange(const QString& sentence) {
  settings.backupStatus = sentence;
  _noteAll(RecordKind::settings);
  _notifyNoted();
}

// ------------------------------------------------------------------------ payments and status

void InMemoryPosStore::addPayment(PaymentType type, double amount,
                                  std::optional<double> tenderedAmount) {
  // Written so that an amount that is not a number counts as not above zero.
  if (!activeTicket || !(amount > 0)) return;
  // Held here: the listeners may change the active ticket while this payment is applied.
  const std::shared_ptr<Ticket> ticket = activeTicket;
  if (ticket->invoiceLocked) {
    _refuseTicketChange(kLockedPaymentRefusal);
    return;
  }

  const double open = ticket->total() - ticket->paid();
  const double remaining = open > 0 ? open : 0.0;
  amount = std::min(amount, remaining);
  if (!(amount > 0)) return;

  double tendered = type == PaymentType::cash && tenderedAmount ? *tenderedAmount : amount;
  if (!(tendered >= amount)) tendered = amount;

  auto payment = std::make_shared<models::TicketPayment>();
  payment->id = nextId(QStringLiteral("pay-"));
  payment->type = type;
  payment->amount = amount;
  payment->paidAt = now();
  payment->tenderedAmount = tendered;
  payment->changeDue = type == PaymentType::cash ? tendered - amount : 0.0;
  ticket->payments.push_back(payment);
  // From its first payment on, a ticket keeps its items as sold.
  _keepItemsAsSold(*ticket);

  if (paidInFull(*ticket)) {
    _deductTicketIngredients(*ticket);
    eInvoiceChain_->ensureEInvoicePrepared(*ticket);
    _queueConfiguredPrints(*ticket, true);
    _queueWhatsAppReceiptNotification(*ticket);
  }
  _updateTableForTicket(*ticket);
  _note(RecordKind::ticket, ticket->id);
  _notifyNoted();
}

void InMemoryPosStore::updateTicketStatus(std::shared_ptr<Ticket> ticket, TicketStatus status) {
  if (!ticket) return;
  if (status == TicketStatus::cancelled && ticket->invoiceLocked) {
    _refuseTicketChange(kLockedCancelRefusal);
    return;
  }
  const bool reopened = isFinished(ticket->status) && !isFinished(status);
  ticket->status = status;
  if (reopened) {
    const long long position = ticketIndex_.positionOf(tickets, ticket->id);
    if (position >= 0 && tickets[static_cast<std::size_t>(position)] == ticket) {
      tableTickets_.reopened(tickets, static_cast<std::size_t>(position));
    }
  }
  if (status == TicketStatus::ready) _queueWhatsAppReadyNotification(*ticket);
  if (status == TicketStatus::closed) {
    // Only a settled ticket is invoiced; a partly paid one keeps its balance open for payment.
    if (!ticket->payments.empty() && paidInFull(*ticket)) {
      eInvoiceChain_->ensureEInvoicePrepared(*ticket);
    }
    // No payment ever finishes a ticket of returns (it has nothing to pay): closing it puts
    // their stock back, once.
    if (ticket->total() < 0) _deductTicketIngredients(*ticket);
  }
  _updateTableForTicket(*ticket);
  if (isFinished(status) && activeTicket && activeTicket->id == ticket->id) {
    activeTicket.reset();
    _noteAll(RecordKind::storeFields);
  }
  _note(RecordKind::ticket, ticket->id);
  _notifyNoted();
}

// ------------------------------------------------------------------------- drafts and storing

std::shared_ptr<Ticket> InMemoryPosStore::_newOrderDraft(SaleType saleType) {
  return _newOrderDraft(saleType, OrderDraftOptions{});
}

std::shared_ptr<Ticket> InMemoryPosStore::_newOrderDraft(SaleType saleType,
                                                         const OrderDraftOptions& options) {
  std::shared_ptr<models::AppUser> openedBy = currentUser;
  if (!openedBy && !users.empty()) openedBy = users.front();
  if (!openedBy) {
    openedBy = std::make_shared<models::AppUser>();
    openedBy->id = QStringLiteral("system");
    openedBy->name = QStringLiteral("System");
  }

  auto ticket = std::make_shared<Ticket>();
  ticket->id = QStringLiteral("ticket-") + QString::number(nextIdMicros()) + u'-' +
               QString::number(ticketCounter) + u'-' + QString::number(tickets.size());
  ticket->openedAt = now();
  ticket->openedBy = openedBy;
  ticket->branchId = activeBranch()->id;
  ticket->tableId = options.tableId;
  ticket->saleType = saleType;
  ticket->onlineSourceName = options.onlineSourceName;
  ticket->portalSessionToken = options.portalSessionToken;
  ticket->cashCounterNumber = activeCashCounterNumber();
  // Everything else keeps the record's defaults: no lines, no payments, open, unlocked.
  _note(RecordKind::ticket, ticket->id);
  return ticket;
}

void InMemoryPosStore::_ensureOrderPersisted(const std::shared_ptr<Ticket>& ticket) {
  if (!ticket || isOrderPersisted(*ticket)) return;
  ticket->number = _takeOrderNumber();
  tickets.push_back(ticket);
  _note(RecordKind::ticket, ticket->id);
  _noteAll(RecordKind::storeFields);  // the ticket counter
  // A ticket dropped as empty and stored again is still the same online sale.
  if (ticket->saleType == SaleType::online && !droppedOrderIds_.contains(ticket->id)) {
    auto draft = std::make_shared<models::OnlineOrderDraft>();
    draft->id = nextId(QStringLiteral("online-"));
    draft->source =
        ticket->onlineSourceName.isEmpty() ? kManualOnlineSource : ticket->onlineSourceName;
    draft->customerName = ticket->onlineSourceName + QStringLiteral(" customer");
    draft->createdAt = now();
    draft->total = ticket->total();
    onlineOrderDrafts.insert(onlineOrderDrafts.begin(), draft);
    _note(RecordKind::onlineOrderDraft, draft->id);
  }
  _updateTableForTicket(*ticket);
}

QString InMemoryPosStore::_takeOrderNumber() {
  for (;;) {
    const std::int64_t value = ticketCounter;
    ticketCounter =
        value < std::numeric_limits<std::int64_t>::max() ? value + 1 : kFirstOrderNumber;
    QString number = QString::number(value);
    // Imported orders keep the numbers of their documents, which the counter may reach.
    if (!ticketNumbers_.find(tickets, number)) return number;
  }
}

void InMemoryPosStore::_keepItemsAsSold(Ticket& ticket) {
  for (const auto& line : ticket.lines) {
    if (!line || !line->item) continue;
    const bool ofTheMenu = std::any_of(menuItems.begin(), menuItems.end(),
                                       [&line](const auto& item) { return item == line->item; });
    if (ofTheMenu) line->item = _soldItem(*line->item);
  }
  _note(RecordKind::ticket, ticket.id);
}

std::shared_ptr<models::MenuItem> InMemoryPosStore::_soldItem(const models::MenuItem& item) {
  std::shared_ptr<models::MenuItem>& kept = soldItems_[item.id];
  if (!kept || !models::sameMenuItem(*kept, item)) kept = models::soldItemCopy(item);
  return kept;
}

void InMemoryPosStore::_updateTableForTicket(const Ticket& ticket) {
  if (!ticket.tableId) return;
  const auto table = tableById(*ticket.tableId);
  if (!table) return;
  _note(RecordKind::table, table->id);
  if (isFinished(ticket.status)) {
    table->status = models::TableStatus::available;
    table->activeTicketId.reset();
    return;
  }
  table->status = ticket.lines.empty() ? models::TableStatus::seated : models::TableStatus::ordered;
  table->activeTicketId = ticket.id;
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
          std::find_if(inventory.begin(), inventory.end(), [&](const auto& inventoryItem) {
            return inventoryItem->id == ingredient->inventoryItemId &&
                   inventoryItem->branchId == ticket.branchId;
          });
      if (stock == inventory.end()) continue;

      const double used = ingredient->quantity * quantity;
      (*stock)->onHand -= used;
      _note(RecordKind::inventoryItem, (*stock)->id);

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
      stockMovements.insert(stockMovements.begin(), movement);
      _note(RecordKind::stockMovement, movement->id);
    }
  }
  ticket.stockDeducted = true;
  _note(RecordKind::ticket, ticket.id);
}

// -------------------------------------------------------------------------------- WhatsApp

void InMemoryPosStore::updateTicketWhatsApp(std::shared_ptr<Ticket> ticket, bool consent,
                                            const QString& number) {
  if (!ticket) return;
  ticket->whatsAppNumber = core::trimText(number);
  // Consent without a number to write to is no consent.
  const bool agreed = consent && !ticket->whatsAppNumber.isEmpty();
  ticket->whatsAppConsent = agreed;
  if (agreed) {
    ticket->whatsAppConsentAt = now();
    ticket->whatsAppConsentSource = QStringLiteral("pos_ticket");
  } else {
    ticket->whatsAppConsentAt.reset();
    ticket->whatsAppConsentSource = QString();
    ticket->readyNotificationStatus = WhatsAppDeliveryStatus::notRequested;
    ticket->readyNotificationQueuedAt.reset();
    ticket->receiptNotificationStatus = WhatsAppDeliveryStatus::notRequested;
    ticket->receiptNotificationQueuedAt.reset();
  }
  _note(RecordKind::ticket, ticket->id);
  _notifyNoted();
}

void InMemoryPosStore::queueWhatsAppReadyNotification(std::shared_ptr<Ticket> ticket) {
  if (!ticket) return;
  _queueWhatsAppReadyNotification(*ticket, true);
  _note(RecordKind::ticket, ticket->id);
  _notifyNoted();
}

bool InMemoryPosStore::_isPlausibleWhatsAppNumber(const QString& number) {
  int digits = 0;
  for (const QChar c : number) {
    if (c >= u'0' && c <= u'9') ++digits;
  }
  return digits >= 8 && digits <= 15;
}

bool InMemoryPosStore::_ticketCanReceiveWhatsApp(const Ticket& ticket) const {
  return settings.whatsAppNotificationsEnabled && ticket.whatsAppConsent &&
         _isPlausibleWhatsAppNumber(ticket.whatsAppNumber);
}

void InMemoryPosStore::_queueWhatsAppReadyNotification(Ticket& ticket, bool force) {
  if (!force && !settings.whatsAppAutoNotifyWhenReady) return;
  if (_ticketCanReceiveWhatsApp(ticket)) {
    ticket.readyNotificationStatus = WhatsAppDeliveryStatus::waitingForConnection;
    ticket.readyNotificationQueuedAt = now();
  } else {
    ticket.readyNotificationStatus = WhatsAppDeliveryStatus::notRequested;
  }
}

void InMemoryPosStore::_queueWhatsAppReceiptNotification(Ticket& ticket) {
  if (!settings.whatsAppSendReceiptAfterPayment || !_ticketCanReceiveWhatsApp(ticket)) return;
  ticket.receiptNotificationStatus = WhatsAppDeliveryStatus::waitingForConnection;
  ticket.receiptNotificationQueuedAt = now();
}

}  // namespace store
