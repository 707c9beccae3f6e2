#pragma once

// The journal's postings record by record: what journalLines derives from the whole store at
// once, and what the kept books (kept_books.h) post again for the records a change names. Both
// go through these steps, so a journal kept change by change and one derived anew are made of
// the same lines.

#include <QHash>
#include <QMultiHash>
#include <QString>
#include <QStringView>
#include <map>
#include <optional>
#include <vector>

#include "books/journal.h"
#include "core/date_time.h"
#include "models/enums.h"
#include "models/operational.h"
#include "models/ticket.h"
#include "store/pos_store.h"

namespace books::posting {

struct Account {
  QString code;
  QString name;
};

extern const Account kCash;
extern const Account kCard;
extern const Account kVoucher;
extern const Account kReceivable;
extern const Account kInventory;
extern const Account kPayable;
extern const Account kInputTax;
extern const Account kCapital;
extern const Account kSales;
extern const Account kCostOfGoods;
extern const Account kPurchases;
extern const Account kExpenses;
extern const QString kSalesTaxCode;

// Amounts within a thousandth of zero are not posted; all others are, with their sign.
bool posts(double amount);

// The account codes of the chart's rows, in its order, and the row of a code (-1 for 3000, which
// has no row).
int chartRowOf(const QString& accountCode);
inline constexpr int kChartRows = 12;

// --------------------------------------------------------------------------------- tickets

// The texts every ticket's lines share, made once per derivation.
struct TicketTexts {
  struct Memos {
    QString payment, unpaid, sale, noSale;
  };
  std::map<models::SaleType, Memos> memos;
  Account salesTax;
  QString taxMemo, costMemo, consumedMemo;
  explicit TicketTexts(const QString& taxLabel);
};

// The stock a sale's recipes took off (less what returns put back), at what it stood at then.
struct SaleStockCost {
  core::DateTime at;  // the first of its movements
  double value = 0;
  bool known = false;
};

// Whether the ticket books anything: it is business (not cancelled, with lines) or took money.
bool ticketPosts(const models::Ticket& ticket);
bool isBusinessTicket(const models::Ticket& ticket);

// The lines of a ticket that posts: what was received, what is still owed, and what was sold,
// taxed and used up (`cost`: the stock its recipes took off, when this ticket books it).
void postTicket(const TicketTexts& texts, const models::Ticket& ticket, const SaleStockCost* cost,
                std::vector<JournalLine>& lines);
// Stock taken for an order the books show no sale of: used up all the same.
void postOrderCost(const TicketTexts& texts, const QString& number, const SaleStockCost& cost,
                   std::vector<JournalLine>& lines);

// ----------------------------------------------------------------------------------- stock

// One stock item's movements, oldest first (made on the stock screen and for recipes alike),
// what they moved, and the item when it still exists.
struct StockItemBook {
  const models::InventoryItem* item = nullptr;
  QString name;
  std::vector<const models::StockMovement*> movements;
  double moved = 0;
};

// What the branch's drawer says of its stock: the "Stock purchase:" cash-outs by note and
// instant (in the drawer's order, newest first), and the "Initial stock purchase:" cash-outs by
// item name (the oldest of a name).
struct DrawerStock {
  QHash<QString, std::vector<double>> purchases;
  QHash<QString, double> initial;
};

struct StockBooks {
  // Every stock item of the branch in its order, then the names of movements of no item there.
  std::vector<StockItemBook> items;
  DrawerStock drawer;
};

StockBooks stockBooksOf(const store::InMemoryPosStore& store);

// The key of a drawer stock purchase (its note and instant), and whether a drawer movement is
// one of the two kinds DrawerStock holds.
QString drawerPurchaseKey(const QString& note, const core::DateTime& time);
bool isDrawerStockPurchase(const models::CashMovement& movement);
bool isInitialStockPurchase(const models::CashMovement& movement);

// The item an "Initial stock purchase:" cash-out paid for, by name.
QString initialStockPurchaseItem(const models::CashMovement& movement);

// The order number in the note of a movement the store made for a recipe ("Auto deduction from
// order 1004 - Burger"); empty when it names none.
QStringView recipeOrderNumber(const models::StockMovement& movement);

// The drawer purchase key a purchase of the book's item would be paid by.
QString drawerPurchaseKeyOf(const StockItemBook& book, const models::StockMovement& movement);

// Stock received without a drawer payment: what a supplier bill entered later meets.
struct Receipt {
  core::DateTime enteredAt;
  double value;
};

// One item's walk through its movements: the quantity and unit cost that stand, and the drawer
// purchases its purchases took so far (by key).
struct StockWalk {
  double quantity = 0;
  double cost = 0;
  QHash<QString, int> taken;
};

// The unit cost and quantity an item's first stock is valued at, and the lines of what of it the
// owner brought in (none for a book without an item).
struct StockStart {
  double quantity = 0;
  double cost = 0;
};
StockStart stockStartOf(const StockItemBook& book, const DrawerStock& drawer);
// The same with the book's first price given: the unit cost of its first movement that set one
// (not a recipe's), 0 for none.
double firstPriceOf(const StockItemBook& book);
StockStart stockStartOf(const StockItemBook& book, const DrawerStock& drawer, double firstPrice);
void postStockStart(const StockItemBook& book, const StockStart& start, const DrawerStock& drawer,
                    std::vector<JournalLine>& lines);

// What one movement books besides its lines: a recipe's stock for an order, and stock received
// that waits for a bill.
struct MovementPosting {
  QStringView order;  // empty: none
  double saleValue = 0;
  std::optional<Receipt> receipt;
};
MovementPosting postStockMovement(const StockItemBook& book, const models::StockMovement& movement,
                                  const DrawerStock& drawer, StockWalk& walk,
                                  std::vector<JournalLine>& lines);

// ------------------------------------------------------------------- bills, vendors, drawer

// How much of each bill is for stock received without a drawer payment (bills in the store's
// order, receipts by the time they were entered).
QHash<const models::PurchaseBill*, double> billedStock(
    const store::RecordList<models::PurchaseBill>& bills, const std::vector<Receipt>& receipts);

void postBill(const models::PurchaseBill& bill, double stock, std::vector<JournalLine>& lines);
void postVendorOpening(const models::Vendor& vendor, std::vector<JournalLine>& lines);

// The branch's bills by number, as a bill payment's note names them.
using BillsByNumber = QMultiHash<QString, const models::PurchaseBill*>;
BillsByNumber billsByNumberOf(const store::RecordList<models::PurchaseBill>& bills);
void postCashMovement(const models::CashMovement& movement, const BillsByNumber& bills,
                      std::vector<JournalLine>& lines);

}  // namespace books::posting
