#include "books/journal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/enum_names.h"

namespace books {

using models::CashMovementType;
using models::PaymentType;
using models::SaleType;
using store::InMemoryPosStore;
using store::RecordList;

namespace {

struct Account {
  QString code;
  QString name;
};

const Account kCash{QStringLiteral("1000"), QStringLiteral("Cash on Hand")};
const Account kCard{QStringLiteral("1010"), QStringLiteral("Card Clearing")};
const Account kVoucher{QStringLiteral("1020"), QStringLiteral("Voucher Clearing")};
const Account kReceivable{QStringLiteral("1100"), QStringLiteral("Accounts Receivable")};
const Account kInventory{QStringLiteral("1200"), QStringLiteral("Inventory at Cost")};
const Account kPayable{QStringLiteral("2000"), QStringLiteral("Accounts Payable")};
const Account kInputTax{QStringLiteral("2200"), QStringLiteral("Input Tax / Purchase VAT")};
const Account kCapital{QStringLiteral("3000"), QStringLiteral("Owner Capital / Cash Adjustment")};
const Account kSales{QStringLiteral("4000"), QStringLiteral("Food & Beverage Sales")};
const Account kCostOfGoods{QStringLiteral("5000"), QStringLiteral("Cost of Goods Sold")};
const Account kPurchases{QStringLiteral("5100"), QStringLiteral("Purchases / Stock Receipts")};
const Account kExpenses{QStringLiteral("6000"), QStringLiteral("Operating Expenses")};

const Account& accountFor(PaymentType type) {
  switch (type) {
    case PaymentType::card:
      return kCard;
    case PaymentType::voucher:
      return kVoucher;
    case PaymentType::cash:
      break;
  }
  return kCash;
}

// Amounts within a thousandth of zero are not posted; all others are, with their sign.
bool posts(double amount) { return std::fabs(amount) > 0.001; }

struct Poster {
  std::vector<JournalLine>& lines;
  const core::DateTime* date;
  const QString* reference;

  void debit(const Account& account, const QString& memo, double amount) {
    lines.push_back({*date, *reference, account.code, account.name, memo, amount, 0.0});
  }
  void credit(const Account& account, const QString& memo, double amount) {
    lines.push_back({*date, *reference, account.code, account.name, memo, 0.0, amount});
  }
};

// The positions of the lines by date, newest or oldest first; lines of one instant keep their
// order in the list.
std::vector<std::uint32_t> sortedOrder(const std::vector<JournalLine>& lines, bool newestFirst) {
  struct Key {
    std::int64_t micros;
    std::uint32_t index;
  };
  std::vector<Key> keys;
  keys.reserve(lines.size());
  for (std::uint32_t i = 0; i < lines.size(); ++i) {
    const std::int64_t us = lines[i].date.microsecondsSinceEpoch();
    keys.push_back({newestFirst ? -us : us, i});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return a.micros != b.micros ? a.micros < b.micros : a.index < b.index;
  });
  std::vector<std::uint32_t> order;
  order.reserve(keys.size());
  for (const Key& k : keys) order.push_back(k.index);
  return order;
}

// The memos of one sale type, made once per derivation rather than once per ticket.
struct SaleMemos {
  QString payment, unpaid, sale;
};

// The calendar day of a time on this computer's clock, the day the journal shows it under.
struct LocalDay {
  int year, month, day;
  friend bool operator==(const LocalDay&, const LocalDay&) = default;
};
LocalDay localDayOf(const core::DateTime& time) {
  const core::DateTime local = time.toLocal();
  return {local.year(), local.month(), local.day()};
}

}  // namespace

RecordList<models::Ticket> filteredBusinessTickets(const InMemoryPosStore& store,
                                                   std::optional<SaleType> saleType) {
  RecordList<models::Ticket> result;
  for (const auto& ticket : store.activeBranchTickets()) {
    if (ticket->status == models::TicketStatus::cancelled || ticket->lines.empty()) continue;
    if (saleType && ticket->saleType != *saleType) continue;
    result.push_back(ticket);
  }
  return result;
}

RecordList<models::Ticket> filteredPaidTickets(const InMemoryPosStore& store,
                                               std::optional<SaleType> saleType) {
  RecordList<models::Ticket> result;
  for (const auto& ticket : store.paidTickets()) {
    if (saleType && ticket->saleType != *saleType) continue;
    result.push_back(ticket);
  }
  return result;
}

std::map<SaleType, double> saleTypeTotals(const RecordList<models::Ticket>& tickets) {
  std::map<SaleType, double> totals;
  for (const auto& [type, name] : core::EnumInfo<SaleType>::values) totals[type] = 0.0;
  for (const auto& ticket : tickets) totals[ticket->saleType] += ticket->total();
  return totals;
}

std::map<PaymentType, double> paymentTotals(const RecordList<models::Ticket>& tickets) {
  std::map<PaymentType, double> totals;
  for (const auto& [type, name] : core::EnumInfo<PaymentType>::values) totals[type] = 0.0;
  for (const auto& ticket : tickets) {
    for (const auto& payment : ticket->payments) totals[payment->type] += payment->amount;
  }
  return totals;
}

std::vector<JournalLine> journalLines(const InMemoryPosStore& store,
                                      const RecordList<models::Ticket>& tickets) {
  std::vector<JournalLine> lines;
  lines.reserve(tickets.size() * 6);

  std::map<SaleType, SaleMemos> memos;
  for (const auto& [type, name] : core::EnumInfo<SaleType>::values) {
    const QString label = models::saleTypeLabel(type);
    memos[type] = {label + QStringLiteral(" payment"), label + QStringLiteral(" unpaid balance"),
                   label + QStringLiteral(" sale")};
  }
  const Account salesTax{QStringLiteral("2100"), store.settings.taxLabel};
  const QString taxMemo = QStringLiteral("Sales tax collected");
  const QString costMemo = QStringLiteral("Recipe cost deduction");
  const QString consumedMemo = QStringLiteral("Inventory consumed");

  // Tickets: what was received, what is still owed, and what was sold, taxed and used up. The
  // sale posts on the day the ticket was opened. A payment of that day is received against it
  // there; a payment of another day (a ticket paid after midnight) leaves the sale owed on its
  // own day and clears that receivable on the day the money came, so each day's lines balance.
  for (const auto& ticket : tickets) {
    const SaleMemos& memo = memos[ticket->saleType];
    const QString reference = QStringLiteral("Order ") + ticket->number;
    Poster post{lines, nullptr, &reference};
    const LocalDay openingDay = localDayOf(ticket->openedAt);
    double paidOnOpeningDay = 0.0;
    for (const auto& payment : ticket->payments) {
      const bool sameDay = localDayOf(payment->paidAt) == openingDay;
      if (sameDay) paidOnOpeningDay += payment->amount;
      if (!posts(payment->amount)) continue;
      post.date = &payment->paidAt;
      post.debit(accountFor(payment->type), memo.payment, payment->amount);
      if (!sameDay) post.credit(kReceivable, memo.payment, payment->amount);
    }
    post.date = &ticket->openedAt;
    const double total = ticket->total();
    const double tax = ticket->tax();
    // Negative when the ticket was overpaid on its day.
    const double unpaid = total - paidOnOpeningDay;
    if (posts(unpaid)) post.debit(kReceivable, memo.unpaid, unpaid);
    const double sales = total - tax;  // negative when returns outweigh the sale
    if (posts(sales)) post.credit(kSales, memo.sale, sales);
    if (posts(tax)) post.credit(salesTax, taxMemo, tax);
    const double cost = InMemoryPosStore::ticketCostOfGoods(*ticket);
    if (posts(cost)) {
      post.debit(kCostOfGoods, costMemo, cost);
      post.credit(kInventory, consumedMemo, cost);
    }
  }

  // Purchase bills: bought on credit at the bill date; all that was paid, as one payment at the
  // bill's last change.
  for (const auto& bill : store.activeBranchPurchaseBills()) {
    Poster post{lines, &bill->billDate, &bill->billNo};
    if (posts(bill->subtotal)) post.debit(kPurchases, bill->vendorName, bill->subtotal);
    if (posts(bill->tax)) post.debit(kInputTax, bill->vendorName, bill->tax);
    const double owed = bill->subtotal + bill->tax;
    if (posts(owed)) post.credit(kPayable, bill->vendorName, owed);
    if (posts(bill->paid)) {
      post.date = &bill->updatedAt;
      const QString memo = QStringLiteral("Payment to ") + bill->vendorName;
      post.debit(kPayable, memo, bill->paid);
      post.credit(kCash, memo, bill->paid);
    }
  }

  // The drawer: cash put in by the owner, cash taken out for stock or expenses. Bill payments
  // are posted with their bills; opening the drawer and closing it move nothing in the books.
  for (const auto& movement : store.activeBranchCashMovements()) {
    if (!posts(movement->amount) || InMemoryPosStore::isVendorPaymentCashMovement(*movement)) {
      continue;
    }
    const QString reference = core::enumName(movement->type);
    Poster post{lines, &movement->createdAt, &reference};
    switch (movement->type) {
      case CashMovementType::opening:
      case CashMovementType::cashIn:
        post.debit(kCash, movement->note, movement->amount);
        post.credit(kCapital, movement->note, movement->amount);
        break;
      case CashMovementType::cashOut:
        post.debit(
            InMemoryPosStore::isStockPurchaseCashMovement(*movement) ? kPurchases : kExpenses,
            movement->note, movement->amount);
        post.credit(kCash, movement->note, movement->amount);
        break;
      case CashMovementType::drawerOpen:
      case CashMovementType::closing:
        break;
    }
  }

  // Newest first; lines of one instant in the order they were posted. Sorting small keys and
  // moving each line once is much cheaper than sorting the lines themselves.
  const auto order = sortedOrder(lines, /*newestFirst=*/true);
  std::vector<JournalLine> sorted;
  sorted.reserve(lines.size());
  for (const std::uint32_t i : order) sorted.push_back(std::move(lines[i]));
  return sorted;
}

bool isDebitNormal(const QString& accountCode) {
  if (accountCode == kInputTax.code) return true;
  return accountCode.startsWith(u'1') || accountCode.startsWith(u'5') ||
         accountCode.startsWith(u'6');
}

std::vector<LedgerLine> ledgerLines(const std::vector<JournalLine>& journal) {
  const auto oldestFirst = sortedOrder(journal, /*newestFirst=*/false);

  // The chart has a dozen accounts: a short list searched in order beats a hash here.
  struct Running {
    QString code;
    bool debitNormal;
    double balance;
  };
  std::vector<Running> running;
  std::vector<LedgerLine> ledger;
  ledger.reserve(journal.size());
  for (const std::uint32_t i : oldestFirst) {
    const JournalLine* line = &journal[i];
    auto it = std::find_if(running.begin(), running.end(),
                           [line](const Running& r) { return r.code == line->accountCode; });
    if (it == running.end()) {
      running.push_back({line->accountCode, isDebitNormal(line->accountCode), 0.0});
      it = running.end() - 1;
    }
    it->balance += it->debitNormal ? line->debit - line->credit : line->credit - line->debit;
    ledger.push_back({line->date, line->reference, line->accountCode, line->accountName,
                      line->debit, line->credit, it->balance});
  }
  std::reverse(ledger.begin(), ledger.end());
  return ledger;
}

}  // namespace books
