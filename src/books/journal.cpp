#include "books/journal.h"

#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "books/journal_internal.h"
#include "core/enum_names.h"

namespace books {

using models::CashMovementType;
using models::PaymentType;
using models::SaleType;
using store::InMemoryPosStore;
using store::RecordList;

namespace posting {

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
const QString kSalesTaxCode = QStringLiteral("2100");

bool posts(double amount) { return std::fabs(amount) > 0.001; }

namespace {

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

// The calendar day of a time on this computer's clock, the day the journal shows it under.
struct LocalDay {
  int year, month, day;
  friend bool operator==(const LocalDay&, const LocalDay&) = default;
};
LocalDay localDayOf(const core::DateTime& time) {
  const core::DateTime local = time.toLocal();
  return {local.year(), local.month(), local.day()};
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

const QString kStockPurchaseNote = QStringLiteral("Stock purchase: ");
const QString kInitialStockPurchaseNote = QStringLiteral("Initial stock purchase: ");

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

// The unit cost an item's first quantity is valued at. Items stored before it was kept: their
// last cost while no price replaced it, else what their initial cash-out paid a unit, else the
// first price they were given.
double openingCostOf(const models::InventoryItem& item, double firstPrice,
                     const DrawerStock& drawer, double quantity) {
  if (item.openingCost) return *item.openingCost;
  if (firstPrice == 0.0) return item.lastCost;
  const auto paid = drawer.initial.constFind(item.name);
  if (paid != drawer.initial.cend() && posts(quantity)) return *paid / quantity;
  return firstPrice;
}

// Moves a value between 1200 and another account: in when it is positive, out when negative.
void postStockChange(Poster& post, const Account& other, const QString& memo, double value) {
  if (value > 0.001) {
    post.debit(kInventory, memo, value);
    post.credit(other, memo, value);
  } else if (value < -0.001) {
    post.debit(other, memo, -value);
    post.credit(kInventory, memo, -value);
  }
}

// The bill a "Vendor payment: <vendor> - <bill number>[ - <note>]" cash-out paid: the branch's
// bill of that number, of that vendor when several share it; none when the note names none.
const models::PurchaseBill* billPaidBy(const models::CashMovement& movement,
                                       const BillsByNumber& bills) {
  static const QString kPrefix = QStringLiteral("Vendor payment: ");
  if (!movement.note.startsWith(kPrefix)) return nullptr;
  const QStringView rest = QStringView(movement.note).mid(kPrefix.size());
  const models::PurchaseBill* any = nullptr;
  for (qsizetype at = rest.indexOf(u" - "); at >= 0; at = rest.indexOf(u" - ", at + 1)) {
    const QStringView tail = rest.mid(at + 3);
    const qsizetype end = tail.indexOf(u" - ");
    const QString number = (end < 0 ? tail : tail.left(end)).toString();
    for (auto it = bills.constFind(number); it != bills.cend() && it.key() == number; ++it) {
      if (rest.left(at) == (*it)->vendorName) return *it;
      if (!any) any = *it;
    }
    if (any) return any;
  }
  return nullptr;
}

}  // namespace

int chartRowOf(const QString& accountCode) {
  static const QString kCodes[kChartRows] = {kCash.code,       kCard.code,        kVoucher.code,
                                             kReceivable.code, kInventory.code,   kPayable.code,
                                             kSales.code,      kCostOfGoods.code, kSalesTaxCode,
                                             kInputTax.code,   kPurchases.code,   kExpenses.code};
  for (int i = 0; i < kChartRows; ++i) {
    if (sameText(kCodes[i], accountCode)) return i;
  }
  return -1;
}

// ------------------------------------------------------------------------------ tickets

TicketTexts::TicketTexts(const QString& taxLabel)
    : salesTax{kSalesTaxCode, taxLabel},
      taxMemo(QStringLiteral("Sales tax collected")),
      costMemo(QStringLiteral("Recipe cost deduction")),
      consumedMemo(QStringLiteral("Inventory consumed")) {
  for (const auto& [type, name] : core::EnumInfo<SaleType>::values) {
    const QString label = models::saleTypeLabel(type);
    memos[type] = {label + QStringLiteral(" payment"), label + QStringLiteral(" unpaid balance"),
                   label + QStringLiteral(" sale"), label + QStringLiteral(" payment, no sale")};
  }
}

bool isBusinessTicket(const models::Ticket& ticket) {
  return ticket.status != models::TicketStatus::cancelled && !ticket.lines.empty();
}

bool ticketPosts(const models::Ticket& ticket) {
  return isBusinessTicket(ticket) || !ticket.payments.empty();
}

namespace {

void postSaleCost(const TicketTexts& texts, Poster& post, const SaleStockCost& cost) {
  if (!posts(cost.value)) return;
  post.date = &cost.at;
  post.debit(kCostOfGoods, texts.costMemo, cost.value);
  post.credit(kInventory, texts.consumedMemo, cost.value);
}

}  // namespace

// What was received, what is still owed, and what was sold, taxed and used up. The sale posts on
// the day the ticket was opened. A payment of that day is received against it there; a payment
// of another day (a ticket paid after midnight) leaves the sale owed on its own day and clears
// that receivable on the day the money came, so each day's lines balance. The cost is the stock
// its recipes took off, when the store took it. A cancelled ticket sold nothing: money it took is
// owed back to the guest until it is returned.
void postTicket(const TicketTexts& texts, const models::Ticket& ticket, const SaleStockCost* cost,
                std::vector<JournalLine>& lines) {
  const TicketTexts::Memos& memo = texts.memos.at(ticket.saleType);
  const QString reference = QStringLiteral("Order ") + ticket.number;
  Poster post{lines, nullptr, &reference};
  if (!isBusinessTicket(ticket)) {
    for (const auto& payment : ticket.payments) {
      if (!posts(payment->amount)) continue;
      post.date = &payment->paidAt;
      post.debit(accountFor(payment->type), memo.noSale, payment->amount);
      post.credit(kReceivable, memo.noSale, payment->amount);
    }
    if (cost) postSaleCost(texts, post, *cost);
    return;
  }
  const LocalDay openingDay = localDayOf(ticket.openedAt);
  double paidOnOpeningDay = 0.0;
  for (const auto& payment : ticket.payments) {
    const bool sameDay = localDayOf(payment->paidAt) == openingDay;
    if (sameDay) paidOnOpeningDay += payment->amount;
    if (!posts(payment->amount)) continue;
    post.date = &payment->paidAt;
    post.debit(accountFor(payment->type), memo.payment, payment->amount);
    if (!sameDay) post.credit(kReceivable, memo.payment, payment->amount);
  }
  post.date = &ticket.openedAt;
  const double total = ticket.total();
  const double tax = ticket.tax();
  // Negative when the ticket was overpaid on its day.
  const double unpaid = total - paidOnOpeningDay;
  if (posts(unpaid)) post.debit(kReceivable, memo.unpaid, unpaid);
  const double sales = total - tax;  // negative when returns outweigh the sale
  if (posts(sales)) post.credit(kSales, memo.sale, sales);
  if (posts(tax)) post.credit(texts.salesTax, texts.taxMemo, tax);
  if (cost) postSaleCost(texts, post, *cost);
}

void postOrderCost(const TicketTexts& texts, const QString& number, const SaleStockCost& cost,
                   std::vector<JournalLine>& lines) {
  const QString reference = QStringLiteral("Order ") + number;
  Poster post{lines, nullptr, &reference};
  postSaleCost(texts, post, cost);
}

// ------------------------------------------------------------------------------ stock

QString drawerPurchaseKey(const QString& note, const core::DateTime& time) {
  return note + u'\x1f' + QString::number(time.microsecondsSinceEpoch());
}

bool isDrawerStockPurchase(const models::CashMovement& movement) {
  return movement.type == CashMovementType::cashOut && movement.note.startsWith(kStockPurchaseNote);
}

bool isInitialStockPurchase(const models::CashMovement& movement) {
  return movement.type == CashMovementType::cashOut &&
         movement.note.startsWith(kInitialStockPurchaseNote);
}

QString initialStockPurchaseItem(const models::CashMovement& movement) {
  return movement.note.mid(kInitialStockPurchaseNote.size());
}

QString drawerPurchaseKeyOf(const StockItemBook& book, const models::StockMovement& movement) {
  const QString detail =
      movement.note.isEmpty() ? book.name : book.name + QStringLiteral(" - ") + movement.note;
  return drawerPurchaseKey(kStockPurchaseNote + detail, movement.createdAt);
}

QStringView recipeOrderNumber(const models::StockMovement& movement) {
  static const QString kPrefixes[] = {QStringLiteral("Auto deduction from order "),
                                      QStringLiteral("Return/exchange from order ")};
  const QStringView note(movement.note);
  for (const QString& prefix : kPrefixes) {
    if (!note.startsWith(prefix)) continue;
    const QStringView rest = note.mid(prefix.size());
    const qsizetype end = rest.indexOf(u" - ");
    return end < 0 ? rest : rest.left(end);
  }
  return {};
}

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
    book.movements.push_back(movement);
  }
  // Each item's stock is valued in the order its movements were made; one taken over from
  // another installation may stand out of that order in the list.
  const auto madeBefore = [](const models::StockMovement* a, const models::StockMovement* b) {
    return a->createdAt < b->createdAt;
  };
  for (StockItemBook& book : books.items) {
    if (!std::is_sorted(book.movements.begin(), book.movements.end(), madeBefore)) {
      std::stable_sort(book.movements.begin(), book.movements.end(), madeBefore);
    }
  }
  for (const auto& movement : store.cashMovements()) {
    if (movement->branchId != branchId) continue;
    if (isDrawerStockPurchase(*movement)) {
      books.drawer.purchases[drawerPurchaseKey(movement->note, movement->createdAt)].push_back(
          movement->amount);
    } else if (isInitialStockPurchase(*movement)) {
      books.drawer.initial.insert(initialStockPurchaseItem(*movement), movement->amount);
    }
  }
  return books;
}

// Stock at cost, as the stock screen values it (on hand x last cost), so that 1200 follows it.
// Each item is walked from the quantity it was added with, at its opening cost, through its
// movements in the order they were made; each is valued at the cost that stood when it was made
// (its own price, which becomes the item's last cost, or the last cost then), so no later record
// changes an earlier line. A price that replaces the last cost revalues the stock already there
// against cost of goods. Stock added without a drawer payment is the owner's, received against
// 3000; stock bought without one waits on 5100 for its bill; stock written off, moved out or
// counted goes to cost of goods. A purchase or an item paid from the drawer is booked by its
// cash-out, and a sale's recipe stock with its ticket (by order number).
double firstPriceOf(const StockItemBook& book) {
  for (const models::StockMovement* m : book.movements) {
    if (m->unitCost > 0 && !InMemoryPosStore::isRecipeStockMovement(*m)) return m->unitCost;
  }
  return 0.0;
}

StockStart stockStartOf(const StockItemBook& book, const DrawerStock& drawer) {
  if (!book.item || book.item->openingCost) return stockStartOf(book, drawer, 0.0);
  return stockStartOf(book, drawer, firstPriceOf(book));
}

StockStart stockStartOf(const StockItemBook& book, const DrawerStock& drawer, double firstPrice) {
  if (!book.item) return {};
  // What is on hand less what the movements moved: a quantity a person entered, read back
  // without the last bits that summing the movements leaves, so that it stays the same from one
  // movement to the next.
  const double quantity = std::round((book.item->onHand - book.moved) * 1e6) / 1e6;
  return {quantity, openingCostOf(*book.item, firstPrice, drawer, quantity)};
}

void postStockStart(const StockItemBook& book, const StockStart& start, const DrawerStock& drawer,
                    std::vector<JournalLine>& lines) {
  const models::InventoryItem* item = book.item;
  if (!item) return;
  static const QString kInitialReference = QStringLiteral("Initial stock");
  const auto paid = drawer.initial.constFind(item->name);
  const double owned = start.quantity * start.cost - (paid == drawer.initial.cend() ? 0.0 : *paid);
  if (!posts(owned)) return;
  const core::DateTime added =
      stockItemAddedAt(*item).value_or(core::DateTime::fromMicrosecondsSinceEpoch(0));
  Poster post{lines, &added, &kInitialReference};
  const QString memo = QStringLiteral("Initial stock: ") + item->name;
  post.debit(kInventory, memo, owned);
  post.credit(kCapital, memo, owned);
}

MovementPosting postStockMovement(const StockItemBook& book, const models::StockMovement& m,
                                  const DrawerStock& drawer, StockWalk& walk,
                                  std::vector<JournalLine>& lines) {
  static const QString kRevaluedLabel = QStringLiteral("Stock revalued: ");
  MovementPosting result;
  const bool recipe = InMemoryPosStore::isRecipeStockMovement(m);
  // A recipe's deduction leaves the last cost as it is.
  const double newCost = !recipe && m.unitCost > 0 ? m.unitCost : walk.cost;
  const double value = m.quantity * newCost;
  const QString reference = core::enumName(m.type);
  Poster post{lines, &m.createdAt, &reference};
  const QStringView order = recipe ? recipeOrderNumber(m) : QStringView();
  if (!order.isEmpty()) {
    result.order = order;
    result.saleValue = -value;
  } else if (recipe) {
    postStockChange(post, kCostOfGoods, m.note, value);
  } else {
    const QString detail =
        m.note.isEmpty() ? book.name : book.name + QStringLiteral(" - ") + m.note;
    const QString memo = stockCorrectionLabel(m.type) + detail;
    if (m.type == models::StockMovementType::purchase) {
      // Each drawer payment of that note and instant pays one purchase, the oldest first.
      double paid = 0.0;
      const QString key = drawerPurchaseKeyOf(book, m);
      const auto found = drawer.purchases.constFind(key);
      if (found != drawer.purchases.cend()) {
        int& taken = walk.taken[key];
        if (static_cast<std::size_t>(taken) < found->size()) {
          paid = (*found)[found->size() - 1 - static_cast<std::size_t>(taken)];
          ++taken;
        }
      }
      const double received = value - paid;
      if (posts(received)) {
        post.debit(kInventory, memo, received);
        post.credit(kPurchases, memo, received);
        if (received > 0) result.receipt = Receipt{m.createdAt, received};
      }
    } else {
      postStockChange(post, kCostOfGoods, memo, value);
    }
  }
  const double revalued = walk.quantity * (newCost - walk.cost);
  if (posts(revalued)) postStockChange(post, kCostOfGoods, kRevaluedLabel + book.name, revalued);
  walk.quantity += m.quantity;
  walk.cost = newCost;
  return result;
}

// ------------------------------------------------------------- bills, vendors, drawer

// How much of each bill is for stock received without a drawer payment, by bill: a bill meets
// what such stock, received by the time the bill was entered, no earlier bill met; the rest of
// it is an operating expense. Only records entered before a bill decide it, so it never changes.
QHash<const models::PurchaseBill*, double> billedStock(
    const RecordList<models::PurchaseBill>& bills, const std::vector<Receipt>& receipts) {
  std::vector<const models::PurchaseBill*> entered;
  entered.reserve(bills.size());
  for (auto it = bills.rbegin(); it != bills.rend(); ++it) entered.push_back(it->get());
  std::stable_sort(entered.begin(), entered.end(),
                   [](const auto* a, const auto* b) { return a->createdAt < b->createdAt; });
  QHash<const models::PurchaseBill*, double> stockOf;
  std::size_t next = 0;
  double waiting = 0.0;
  for (const models::PurchaseBill* bill : entered) {
    for (; next < receipts.size() && !(bill->createdAt < receipts[next].enteredAt); ++next) {
      waiting += receipts[next].value;
    }
    const double met = std::clamp(waiting, 0.0, std::max(bill->subtotal, 0.0));
    waiting -= met;
    stockOf.insert(bill, met);
  }
  return stockOf;
}

// Bought on credit at the bill date; the stock received without a drawer payment that it meets
// to 5100 (where that stock waits for it), the rest to expenses.
void postBill(const models::PurchaseBill& bill, double stock, std::vector<JournalLine>& lines) {
  Poster post{lines, &bill.billDate, &bill.billNo};
  if (posts(stock)) post.debit(kPurchases, bill.vendorName, stock);
  if (posts(bill.subtotal - stock)) post.debit(kExpenses, bill.vendorName, bill.subtotal - stock);
  if (posts(bill.tax)) post.debit(kInputTax, bill.vendorName, bill.tax);
  const double owed = bill.subtotal + bill.tax;
  if (posts(owed)) post.credit(kPayable, bill.vendorName, owed);
}

// A vendor's balance brought forward is owed from the owner's side of the books.
void postVendorOpening(const models::Vendor& vendor, std::vector<JournalLine>& lines) {
  static const QString kOpeningReference = QStringLiteral("Opening balance");
  if (!posts(vendor.openingBalance)) return;
  Poster post{lines, &vendor.createdAt, &kOpeningReference};
  post.debit(kCapital, vendor.name, vendor.openingBalance);
  post.credit(kPayable, vendor.name, vendor.openingBalance);
}

BillsByNumber billsByNumberOf(const RecordList<models::PurchaseBill>& bills) {
  BillsByNumber byNumber;
  for (const auto& bill : bills) byNumber.insert(bill->billNo, bill.get());
  return byNumber;
}

// The drawer: cash put in by the owner and taken out at the till count, cash taken out for
// stock (an asset until it is used), for bills (each payment when it was made) or for expenses.
// Opening the drawer moves nothing in the books.
void postCashMovement(const models::CashMovement& movement, const BillsByNumber& bills,
                      std::vector<JournalLine>& lines) {
  if (!posts(movement.amount)) return;
  const bool billPayment = InMemoryPosStore::isVendorPaymentCashMovement(movement);
  if (billPayment && movement.type != CashMovementType::cashOut) return;
  const QString reference = core::enumName(movement.type);
  Poster post{lines, &movement.createdAt, &reference};
  switch (movement.type) {
    case CashMovementType::opening:
    case CashMovementType::cashIn:
      post.debit(kCash, movement.note, movement.amount);
      post.credit(kCapital, movement.note, movement.amount);
      break;
    case CashMovementType::closing:
      post.debit(kCapital, movement.note, movement.amount);
      post.credit(kCash, movement.note, movement.amount);
      break;
    case CashMovementType::cashOut:
      if (billPayment) {
        const models::PurchaseBill* bill = billPaidBy(movement, bills);
        const QString billReference = bill ? bill->billNo : reference;
        const QString memo =
            bill ? QStringLiteral("Payment to ") + bill->vendorName : movement.note;
        post.reference = &billReference;
        post.debit(kPayable, memo, movement.amount);
        post.credit(kCash, memo, movement.amount);
        break;
      }
      post.debit(InMemoryPosStore::isStockPurchaseCashMovement(movement) ? kInventory : kExpenses,
                 movement.note, movement.amount);
      post.credit(kCash, movement.note, movement.amount);
      break;
    case CashMovementType::drawerOpen:
      break;
  }
}

}  // namespace posting

using namespace posting;

namespace {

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
                                      std::optional<SaleType> saleType) {
  std::vector<JournalLine> lines;
  // Stock first: the sales' costs and what the bills meet come out of it; its lines come last.
  std::vector<JournalLine> stockLines;
  QHash<QStringView, SaleStockCost> saleCosts;
  std::vector<Receipt> receipts;
  {
    const StockBooks stock = stockBooksOf(store);
    for (const StockItemBook& book : stock.items) {
      const StockStart start = stockStartOf(book, stock.drawer);
      postStockStart(book, start, stock.drawer, stockLines);
      StockWalk walk{start.quantity, start.cost, {}};
      for (const models::StockMovement* m : book.movements) {
        const MovementPosting posted = postStockMovement(book, *m, stock.drawer, walk, stockLines);
        if (!posted.order.isEmpty()) {
          SaleStockCost& sale = saleCosts[posted.order];
          if (!sale.known || m->createdAt < sale.at) sale.at = m->createdAt;
          sale.known = true;
          sale.value += posted.saleValue;
        }
        if (posted.receipt) receipts.push_back(*posted.receipt);
      }
    }
    std::stable_sort(receipts.begin(), receipts.end(),
                     [](const Receipt& a, const Receipt& b) { return a.enteredAt < b.enteredAt; });
  }

  const TicketTexts texts(store.settings().taxLabel);
  // Each order's stock is booked once, by the first ticket of its number that posts.
  QSet<QStringView> costPosted;
  auto costOf = [&](const QString& number) -> const SaleStockCost* {
    const auto cost = saleCosts.constFind(QStringView(number));
    if (cost == saleCosts.cend() || costPosted.contains(QStringView(number))) return nullptr;
    costPosted.insert(QStringView(number));
    return &*cost;
  };

  QSet<QStringView> filteredOut;
  lines.reserve(store.tickets().size() * 6);
  for (const auto& ticket : store.activeBranchTickets()) {
    if (!ticketPosts(*ticket)) continue;  // its stock, if any, goes on its own
    if (saleType && ticket->saleType != *saleType) {
      filteredOut.insert(QStringView(ticket->number));
      continue;
    }
    postTicket(texts, *ticket, costOf(ticket->number), lines);
  }
  // Stock taken for a ticket the books show no sale of (or no longer hold) is used up all the
  // same; a ticket another sale type's filter leaves out keeps its cost out too.
  std::vector<std::pair<core::DateTime, QString>> leftOver;
  for (auto cost = saleCosts.cbegin(); cost != saleCosts.cend(); ++cost) {
    if (!costPosted.contains(cost.key()) && !filteredOut.contains(cost.key())) {
      leftOver.emplace_back(cost->at, cost.key().toString());
    }
  }
  std::sort(leftOver.begin(), leftOver.end());
  for (const auto& [at, number] : leftOver) {
    postOrderCost(texts, number, saleCosts.value(QStringView(number)), lines);
  }

  const auto bills = store.activeBranchPurchaseBills();
  const auto stockOfBill = billedStock(bills, receipts);
  for (const auto& bill : bills) postBill(*bill, stockOfBill.value(bill.get()), lines);
  for (const auto& vendor : store.activeBranchVendors()) postVendorOpening(*vendor, lines);
  const BillsByNumber billsByNumber = billsByNumberOf(bills);
  for (const auto& movement : store.activeBranchCashMovements()) {
    postCashMovement(*movement, billsByNumber, lines);
  }

  lines.insert(lines.end(), std::make_move_iterator(stockLines.begin()),
               std::make_move_iterator(stockLines.end()));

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

std::vector<AccountingAccount> accountingAccounts(const InMemoryPosStore& store) {
  return accountingAccounts(store, journalLines(store));
}

std::vector<AccountingAccount> accountingAccounts(const InMemoryPosStore& store,
                                                  const std::vector<JournalLine>& journal) {
  const QString asset = QStringLiteral("Asset");
  const QString liability = QStringLiteral("Liability");
  const QString expense = QStringLiteral("Expense");
  // The codes are not sorted: the tax rows come after cost of goods, as the books list them.
  std::vector<AccountingAccount> chart = {
      {kCash.code, kCash.name, asset, 0.0},
      {kCard.code, kCard.name, asset, 0.0},
      {kVoucher.code, kVoucher.name, asset, 0.0},
      {kReceivable.code, kReceivable.name, asset, 0.0},
      {kInventory.code, kInventory.name, asset, 0.0},
      {kPayable.code, kPayable.name, liability, 0.0},
      {kSales.code, kSales.name, QStringLiteral("Income"), 0.0},
      {kCostOfGoods.code, kCostOfGoods.name, expense, 0.0},
      {QStringLiteral("2100"), store.settings().taxLabel, liability, 0.0},
      {kInputTax.code, kInputTax.name, asset, 0.0},
      {kPurchases.code, kPurchases.name, expense, 0.0},
      {kExpenses.code, kExpenses.name, expense, 0.0},
  };
  // Summed oldest first, as the ledger runs them; 3000 has no row.
  for (auto line = journal.rbegin(); line != journal.rend(); ++line) {
    for (AccountingAccount& account : chart) {
      if (!sameText(account.code, line->accountCode)) continue;
      account.balance +=
          isDebitNormal(account.code) ? line->debit - line->credit : line->credit - line->debit;
      break;
    }
  }
  return chart;
}

}  // namespace books
