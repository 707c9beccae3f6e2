#include "books/journal.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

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

// ------------------------------------------------------------------------------ stock

// The part of a stock movement's id after "stock-" and its time: empty for a movement made on
// the stock screen; for one the store made for a recipe of a sale ("Auto deduction from order
// ...", "Return/exchange from order ..."), "-", the ticket line's id, "-" and the stock item's id.
QStringView stockMovementIdTail(const models::StockMovement& movement) {
  QStringView id(movement.id);
  if (!id.startsWith(u"stock-")) return {};
  qsizetype end = 6;
  while (end < id.size() && id[end] >= u'0' && id[end] <= u'9') ++end;
  return end == 6 ? QStringView() : id.mid(end);
}

// The ticket line of a recipe movement's id tail; empty when it names none.
QStringView recipeMovementLine(QStringView tail, const QString& stockItemId) {
  const qsizetype lineSize = tail.size() - 1 - stockItemId.size() - 1;
  if (lineSize <= 0 || !tail.endsWith(stockItemId) || tail[lineSize + 1] != u'-') return {};
  return tail.mid(1, lineSize);
}

// Texts copied from one another share their characters: those compare without reading them.
bool sameText(const QString& a, const QString& b) {
  return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// When a stock item was added: its id is "inv-" and the microseconds of that moment.
std::optional<core::DateTime> stockItemAddedAt(const models::InventoryItem& item) {
  if (!item.id.startsWith(u"inv-")) return std::nullopt;
  bool ok = false;
  const qlonglong us = QStringView(item.id).mid(4).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return core::DateTime::fromMicrosecondsSinceEpoch(us);
}

// A key of a drawer movement by its note and instant, to find the cash-out a stock purchase
// wrote at the same moment.
QString drawerPurchaseKey(const QString& note, const core::DateTime& time) {
  return note + u'\x1f' + QString::number(time.microsecondsSinceEpoch());
}

// One stock item's movements made on the stock screen, oldest first, what all its movements
// moved, and the item when it still exists.
struct StockItemBook {
  const models::InventoryItem* item = nullptr;
  QString name;
  std::vector<const models::StockMovement*> movements;
  double moved = 0;  // recipe movements included
};

struct TakenAt {
  core::DateTime at;
  bool known = false;
};

struct StockBooks {
  // Every stock item of the branch in its order, then the names of movements of no item there.
  std::vector<StockItemBook> items;
  // When the recipe stock of a ticket line was taken, by the line's id (a view of the movement's).
  QHash<QStringView, TakenAt> lineTakenAt;
  // The drawer's "Stock purchase:" cash-outs by note and instant, and its "Initial stock
  // purchase:" cash-outs by item name.
  QHash<QString, std::vector<double>> drawerPurchases;
  QHash<QString, double> initialPurchases;
};

const QString kStockPurchaseNote = QStringLiteral("Stock purchase: ");
const QString kInitialStockPurchaseNote = QStringLiteral("Initial stock purchase: ");

StockBooks stockBooksOf(const InMemoryPosStore& store) {
  StockBooks books;
  const auto branch = store.activeBranch();
  const QString branchId = branch ? branch->id : QString();
  // A movement names its item by name only; two items of one name share the first one's book.
  QHash<QString, std::size_t> byName;
  for (const auto& item : store.inventory()) {
    if (item->branchId != branchId) continue;
    if (!byName.contains(item->name)) byName.insert(item->name, books.items.size());
    books.items.push_back({item.get(), item->name, {}, 0.0});
  }
  // Oldest first; the store keeps them newest first. A sale's movements come one stock item
  // after the other, so the last two books found are tried first.
  std::size_t index = books.items.size();
  std::size_t before = books.items.size();
  QStringView previousLine;
  books.lineTakenAt.reserve(static_cast<qsizetype>(store.stockMovements().size()));
  for (auto it = store.stockMovements().rbegin(); it != store.stockMovements().rend(); ++it) {
    const models::StockMovement* movement = it->get();
    if (!sameText(movement->branchId, branchId)) continue;
    auto isBook = [&](std::size_t i) {
      return i < books.items.size() && sameText(books.items[i].name, movement->itemName);
    };
    if (!isBook(index)) {
      std::swap(index, before);
      if (!isBook(index)) {
        const auto found = byName.constFind(movement->itemName);
        if (found == byName.cend()) {
          index = books.items.size();
          byName.insert(movement->itemName, index);
          books.items.push_back({nullptr, movement->itemName, {}, 0.0});
        } else {
          index = *found;
        }
      }
    }
    StockItemBook& book = books.items[index];
    book.moved += movement->quantity;
    const QStringView tail = stockMovementIdTail(*movement);
    if (!tail.startsWith(u'-')) {
      book.movements.push_back(movement);  // made on the stock screen
      continue;
    }
    // A recipe's: the sale's own cost lines book it.
    if (!book.item) continue;
    const QStringView line = recipeMovementLine(tail, book.item->id);
    // A line's ingredients come one after the other, at one time.
    if (line.isEmpty() || line == previousLine) continue;
    previousLine = line;
    TakenAt& taken = books.lineTakenAt[line];
    if (!taken.known || movement->createdAt < taken.at) taken = {movement->createdAt, true};
  }
  for (const auto& movement : store.cashMovements()) {
    if (movement->branchId != branchId || movement->type != CashMovementType::cashOut) continue;
    if (movement->note.startsWith(kStockPurchaseNote)) {
      books.drawerPurchases[drawerPurchaseKey(movement->note, movement->createdAt)].push_back(
          movement->amount);
    } else if (movement->note.startsWith(kInitialStockPurchaseNote)) {
      books.initialPurchases.insert(movement->note.mid(kInitialStockPurchaseNote.size()),
                                    movement->amount);
    }
  }
  return books;
}

// When the store took a ticket's stock off: with its recipe movements (all its lines at once); a
// ticket without recipe stock, with the payment that settled it, or when it arrived.
const core::DateTime* stockTakenAt(const models::Ticket& ticket,
                                   const QHash<QStringView, TakenAt>& lineTakenAt) {
  if (!lineTakenAt.isEmpty()) {
    for (const auto& line : ticket.lines) {
      if (!line) continue;
      const auto taken = lineTakenAt.constFind(QStringView(line->id));
      if (taken != lineTakenAt.cend()) return &taken->at;
    }
  }
  const double total = ticket.total();
  double paid = 0.0;
  for (const auto& payment : ticket.payments) {
    paid += payment->amount;
    if (total - paid <= 0.001) return &payment->paidAt;
  }
  return &ticket.openedAt;
}

QString stockCorrectionLabel(models::StockMovementType type) {
  switch (type) {
    case models::StockMovementType::waste:
      return QStringLiteral("Stock wasted: ");
    case models::StockMovementType::transfer:
      return QStringLiteral("Stock transferred: ");
    case models::StockMovementType::purchase:
      return QStringLiteral("Stock received: ");
    case models::StockMovementType::adjustmentIn:
    case models::StockMovementType::adjustmentOut:
      break;
  }
  return QStringLiteral("Stock adjusted: ");
}

// Stock at cost, as the stock screen values it (on hand x last cost), so that 1200 follows it:
// stock entered without a drawer payment is received on credit against 5100, where its bill
// meets it; stock written off, moved out or counted goes to cost of goods. A purchase paid from
// the drawer is booked by its cash-out, and a sale's recipe stock by the sale's cost lines.
void postStockMovements(StockBooks& stock, std::vector<JournalLine>& lines) {
  for (const StockItemBook& book : stock.items) {
    const models::InventoryItem* item = book.item;
    // The cost in effect as the movements are walked: each priced movement sets the item's last
    // cost. Before the first one it was the cost the item was added with: its last cost while no
    // movement replaced it, else what its initial cash-out paid a unit, else the first price.
    double firstPrice = 0.0;
    for (const models::StockMovement* m : book.movements) {
      if (m->unitCost > 0) {
        firstPrice = m->unitCost;
        break;
      }
    }
    double cost = firstPrice;
    if (item) {
      const double initialQuantity = item->onHand - book.moved;
      const auto paidInitially = stock.initialPurchases.constFind(item->name);
      if (firstPrice == 0.0) {
        cost = item->lastCost;
      } else if (paidInitially != stock.initialPurchases.cend() && posts(initialQuantity)) {
        cost = *paidInitially / initialQuantity;
      }
      const double value = initialQuantity * cost;
      if (paidInitially == stock.initialPurchases.cend() && posts(value)) {
        const core::DateTime added =
            stockItemAddedAt(*item).value_or(core::DateTime::fromMicrosecondsSinceEpoch(0));
        const QString reference = QStringLiteral("Initial stock");
        const QString memo = QStringLiteral("Initial stock: ") + item->name;
        Poster post{lines, &added, &reference};
        post.debit(kInventory, memo, value);
        post.credit(kPurchases, memo, value);
      }
    }
    for (const models::StockMovement* m : book.movements) {
      if (m->unitCost > 0) cost = m->unitCost;
      const double value = m->quantity * cost;
      const QString detail =
          m->note.isEmpty() ? book.name : book.name + QStringLiteral(" - ") + m->note;
      const QString reference = core::enumName(m->type);
      const QString memo = stockCorrectionLabel(m->type) + detail;
      Poster post{lines, &m->createdAt, &reference};
      if (m->type == models::StockMovementType::purchase) {
        double paid = 0.0;
        const auto drawer = stock.drawerPurchases.find(
            drawerPurchaseKey(kStockPurchaseNote + detail, m->createdAt));
        if (drawer != stock.drawerPurchases.end() && !drawer->empty()) {
          paid = drawer->back();
          drawer->pop_back();
        }
        const double received = value - paid;
        if (posts(received)) {
          post.debit(kInventory, memo, received);
          post.credit(kPurchases, memo, received);
        }
      } else if (value > 0.001) {
        post.debit(kInventory, memo, value);
        post.credit(kCostOfGoods, memo, value);
      } else if (value < -0.001) {
        post.debit(kCostOfGoods, memo, -value);
        post.credit(kInventory, memo, -value);
      }
    }
  }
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
  StockBooks stock = stockBooksOf(store);

  std::map<SaleType, SaleMemos> memos;
  for (const auto& [type, name] : core::EnumInfo<SaleType>::values) {
    const QString label = models::saleTypeLabel(type);
    memos[type] = {label + QStringLiteral(" payment"), label + QStringLiteral(" unpaid balance"),
                   label + QStringLiteral(" sale")};
  }
  const Account salesTax{QStringLiteral("2100"), store.settings().taxLabel};
  const QString taxMemo = QStringLiteral("Sales tax collected");
  const QString costMemo = QStringLiteral("Recipe cost deduction");
  const QString consumedMemo = QStringLiteral("Inventory consumed");

  // Tickets: what was received, what is still owed, and what was sold, taxed and used up. The
  // sale posts on the day the ticket was opened. A payment of that day is received against it
  // there; a payment of another day (a ticket paid after midnight) leaves the sale owed on its
  // own day and clears that receivable on the day the money came, so each day's lines balance.
  // The cost leaves the stock when the store takes the ticket's stock off, as the stock screen
  // shows it: a ticket whose stock is not taken yet has no cost lines.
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
    if (ticket->stockDeducted && posts(cost)) {
      post.date = stockTakenAt(*ticket, stock.lineTakenAt);
      post.debit(kCostOfGoods, costMemo, cost);
      post.credit(kInventory, consumedMemo, cost);
    }
  }

  // Purchase bills: bought on credit at the bill date; all that was paid, as one payment at the
  // bill's last change. What a bill buys waits on 5100 until the stock it brought is received.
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

  // The drawer: cash put in by the owner, cash taken out for stock (an asset until it is used)
  // or expenses. Bill payments are posted with their bills; opening the drawer and closing it
  // move nothing in the books.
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
            InMemoryPosStore::isStockPurchaseCashMovement(*movement) ? kInventory : kExpenses,
            movement->note, movement->amount);
        post.credit(kCash, movement->note, movement->amount);
        break;
      case CashMovementType::drawerOpen:
      case CashMovementType::closing:
        break;
    }
  }

  postStockMovements(stock, lines);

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
