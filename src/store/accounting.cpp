// Accounting queries of the active branch: sales, tax, costs, cash, receivables, payables,
// purchases and expenses. The chart of accounts is the ledger's (books::accountingAccounts).

#include "core/text.h"
#include "store/pos_store.h"

// Accounting figures are derived anew from the store on every call: nothing here is kept.

namespace store {

namespace {

// Keeps the order of the list and compares branch ids exactly. The counter grows by the size of
// the whole list, not by the matches: 3 hits among 200 records add 200, so it measures the records
// walked.
template <typename T>
RecordList<T> ofBranch(const RecordList<T>& list, const QString& branchId, std::uint64_t& listed) {
  listed += list.size();
  RecordList<T> result;
  for (const auto& record : list) {
    if (record->branchId == branchId) result.push_back(record);
  }
  return result;
}

template <typename T, typename F>
double sumOf(const RecordList<T>& list, F value) {
  double sum = 0.0;
  for (const auto& record : list) sum += value(*record);
  return sum;
}

// Without an active branch this gives an empty id instead of reading through null, so records that
// carry a branch id are all left out.
QString branchIdOf(const std::shared_ptr<const models::RestaurantBranch>& branch) {
  return branch ? branch->id : QString();
}

}  // namespace

RecordList<models::CashMovement> InMemoryPosStore::activeBranchCashMovements() const {
  return ofBranch(cashMovements_, branchIdOf(activeBranch()), recordsListed_);
}

RecordList<models::PurchaseBill> InMemoryPosStore::activeBranchPurchaseBills() const {
  return ofBranch(purchaseBills_, branchIdOf(activeBranch()), recordsListed_);
}

RecordList<models::Vendor> InMemoryPosStore::activeBranchVendors() const {
  return ofBranch(vendors_, branchIdOf(activeBranch()), recordsListed_);
}

// Filters the branch's vendors a second time, so only the inner call adds to the listed count.
RecordList<models::Vendor> InMemoryPosStore::activeBranchActiveVendors() const {
  RecordList<models::Vendor> result;
  for (const auto& vendor : activeBranchVendors()) {
    if (vendor->active) result.push_back(vendor);
  }
  return result;
}

RecordList<models::InventoryItem> InMemoryPosStore::activeBranchInventory() const {
  return ofBranch(inventory_, branchIdOf(activeBranch()), recordsListed_);
}

// One payment is enough, whatever it covers: a ticket of 100 with 40 paid is in the list, and
// grossSales then adds its whole 100. The status is not looked at here.
RecordList<models::Ticket> InMemoryPosStore::paidTickets() const {
  RecordList<models::Ticket> result;
  for (const auto& ticket : activeBranchTickets()) {
    if (!ticket->payments.empty()) result.push_back(ticket);
  }
  return result;
}

// Asks the tally for the number, so no list of tickets is built just to be counted.
int InMemoryPosStore::paidTicketCount() const {
  return ticketTally_.of(tickets_, branchIdOf(activeBranch())).paid;
}

int InMemoryPosStore::eInvoiceReadyTicketCount() const {
  return ticketTally_.of(tickets_, branchIdOf(activeBranch())).invoiceReady;
}

RecordList<models::Ticket> InMemoryPosStore::eInvoiceReadyTickets() const {
  RecordList<models::Ticket> result;
  for (const auto& ticket : activeBranchTickets()) {
    if (!core::isBlank(ticket->invoiceUuid)) result.push_back(ticket);
  }
  return result;
}

// Independent of paidTickets: a part-paid ticket can be in both lists, an unpaid one only in this
// one.
RecordList<models::Ticket> InMemoryPosStore::receivableTickets() const {
  RecordList<models::Ticket> result;
  for (const auto& ticket : activeBranchTickets()) {
    if (ticket->status == models::TicketStatus::cancelled || ticket->lines.empty()) continue;
    // The margin absorbs the rounding of double sums: 0.0004 left over is settled, 0.01 is still
    // owed.
    if (ticket->total() - ticket->paid() > 0.001) result.push_back(ticket);
  }
  return result;
}

double InMemoryPosStore::grossSales() const {
  return sumOf(paidTickets(), [](const models::Ticket& t) { return t.total(); });
}

double InMemoryPosStore::totalTax() const {
  return sumOf(paidTickets(), [](const models::Ticket& t) { return t.tax(); });
}

// Takes total() as including the tax: a ticket of 118 with 18 tax leaves 100. Both sums run over
// the same paid tickets, which keeps the difference meaningful.
double InMemoryPosStore::netSales() const { return grossSales() - totalTax(); }

double InMemoryPosStore::costOfGoodsSold() const {
  return sumOf(paidTickets(), [](const models::Ticket& t) { return _ticketCostOfGoods(t); });
}

std::map<models::PaymentType, double> InMemoryPosStore::paymentTotals() const {
  // The three types start at zero so that a caller finds each of them even when no ticket was paid
  // that way.
  std::map<models::PaymentType, double> totals{{models::PaymentType::cash, 0.0},
                                               {models::PaymentType::card, 0.0},
                                               {models::PaymentType::voucher, 0.0}};
  for (const auto& ticket : paidTickets()) {
    for (const auto& payment : ticket->payments) totals[payment->type] += payment->amount;
  }
  return totals;
}

// What the drawer should hold: cash taken on tickets, plus opening and cash-in amounts, less
// cash-out and closing amounts. With 100 opening, 50 in cash sales and a 20 expense it is 130.
// Card and voucher payments never enter.
double InMemoryPosStore::cashExpected() const {
  double cashPayments = 0.0;
  for (const auto& ticket : paidTickets()) {
    for (const auto& payment : ticket->payments) {
      if (payment->type == models::PaymentType::cash) cashPayments += payment->amount;
    }
  }
  double drawer = 0.0;
  for (const auto& movement : activeBranchCashMovements()) {
    switch (movement->type) {
      case models::CashMovementType::opening:
      case models::CashMovementType::cashIn:
        drawer += movement->amount;
        break;
      case models::CashMovementType::cashOut:
      case models::CashMovementType::closing:
        drawer -= movement->amount;
        break;
      // Opening the drawer moves no money, so an amount on such a movement is ignored.
      case models::CashMovementType::drawerOpen:
        break;
    }
  }
  return cashPayments + drawer;
}

double InMemoryPosStore::accountsReceivableOutstanding() const {
  return sumOf(receivableTickets(), [](const models::Ticket& t) { return t.balance(); });
}

double InMemoryPosStore::inventoryValueAtCost() const {
  return sumOf(activeBranchInventory(),
               [](const models::InventoryItem& i) { return i.onHand * i.lastCost; });
}

// Adds what vendors were owed at the start to what their bills still owe. Inactive vendors count
// too, since deactivating one does not cancel an opening balance.
double InMemoryPosStore::accountsPayableOutstanding() const {
  return sumOf(activeBranchVendors(), [](const models::Vendor& v) { return v.openingBalance; }) +
         sumOf(activeBranchPurchaseBills(),
               [](const models::PurchaseBill& b) { return b.balance(); });
}

double InMemoryPosStore::purchaseSubtotalTotal() const {
  return sumOf(activeBranchPurchaseBills(),
               [](const models::PurchaseBill& b) { return b.subtotal; });
}

double InMemoryPosStore::purchaseTaxTotal() const {
  return sumOf(activeBranchPurchaseBills(), [](const models::PurchaseBill& b) { return b.tax; });
}

// Sums only purchases that went through the drawer; purchases made with the deduction switched off
// leave no cash movement to find.
double InMemoryPosStore::stockCashPurchaseTotal() const {
  double sum = 0.0;
  for (const auto& movement : activeBranchCashMovements()) {
    if (_isStockPurchaseCashMovement(*movement)) sum += movement->amount;
  }
  return sum;
}

double InMemoryPosStore::operatingExpensesTotal() const {
  double sum = 0.0;
  for (const auto& movement : activeBranchCashMovements()) {
    if (_isOperatingExpense(*movement)) sum += movement->amount;
  }
  return sum;
}

// The note is the only mark of a stock purchase, and the match is case-sensitive. The texts must
// stay in step with the prefixes that addStockMovement and addInventoryItem write, or those
// amounts would slip into operating expenses.
bool InMemoryPosStore::_isStockPurchaseCashMovement(const models::CashMovement& movement) {
  return movement.type == models::CashMovementType::cashOut &&
         (movement.note.startsWith(QStringLiteral("Stock purchase:")) ||
          movement.note.startsWith(QStringLiteral("Initial stock purchase:")));
}

// Works by exclusion: a cash-out above zero counts as an expense whatever its note says, unless it
// starts as a stock purchase or a vendor payment.
bool InMemoryPosStore::_isOperatingExpense(const models::CashMovement& movement) {
  return movement.type == models::CashMovementType::cashOut && movement.amount > 0 &&
         !_isStockPurchaseCashMovement(movement) &&
         !movement.note.startsWith(QStringLiteral("Vendor payment:"));
}

// Returned lines give their cost back: 3 sold at a cost of 2 and 1 returned make 6 - 2 = 4. A line
// without an item costs nothing.
double InMemoryPosStore::_ticketCostOfGoods(const models::Ticket& ticket) {
  double sum = 0.0;
  for (const auto& line : ticket.lines) {
    const double cost = line->item ? line->item->cost : 0.0;
    const double quantity =
        line->returned ? -static_cast<double>(line->quantity) : static_cast<double>(line->quantity);
    sum += cost * quantity;
  }
  return sum;
}

}  // namespace store
