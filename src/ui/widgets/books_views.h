#pragma once

// What the accounting and reports screens share: their scrolling page, the order in which they
// list sale and payment types (and read them back from a drop-down that starts with "all"), and
// the table of the chart of accounts.
//
// Use:
//   QVBoxLayout* column = ui::makeBooksPage(this, "reportsPage", 18, 0);
//   saleType_ = ui::bookSaleTypeAt(box->currentIndex());        // none for the first entry
//   auto* accounts = ui::makeAccountsModel(formatBalance, this);
//   accounts->setRows(books::accountingAccounts(store));
//   ui::watchBooks(scope_, this, [this] { refresh(); });

#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "books/journal.h"
#include "books/kept_books.h"
#include "models/enums.h"
#include "store/pos_store.h"
#include "ui/widgets/record_table.h"

class QObject;
class QVBoxLayout;
class QWidget;

namespace app {
class PosStoreScope;
}

namespace ui {

class StoreWatcher;

inline constexpr std::array<models::SaleType, 6> kBookSaleTypes{
    models::SaleType::table,   models::SaleType::quick,       models::SaleType::online,
    models::SaleType::quorvel, models::SaleType::staffOrders, models::SaleType::driveThru};
inline constexpr std::array<models::PaymentType, 3> kBookPaymentTypes{
    models::PaymentType::cash, models::PaymentType::card, models::PaymentType::voucher};

// A drop-down of "all" followed by the types in the order above: the type of an entry (none for
// "all"), and the entry of a type.
std::optional<models::SaleType> bookSaleTypeAt(int index);
int bookSaleTypeIndex(std::optional<models::SaleType> type);
std::optional<models::PaymentType> bookPaymentTypeAt(int index);
int bookPaymentTypeIndex(std::optional<models::PaymentType> type);

// A page that scrolls up and down as a whole (tables scroll sideways by themselves); returns the
// column its parts go into.
QVBoxLayout* makeBooksPage(QWidget* screen, const QString& name, int margin, int spacing);

// The chart of accounts: code, account, type and the balance as `balanceText` writes it.
struct SameAccount {
  bool operator()(const books::AccountingAccount& a, const books::AccountingAccount& b) const {
    return a.code == b.code && a.name == b.name && a.type == b.type && a.balance == b.balance;
  }
};
using AccountsModel = RecordTableModel<books::AccountingAccount, SameAccount>;
AccountsModel* makeAccountsModel(std::function<QString(double)> balanceText, QObject* parent);

// The books of the scope's current store, kept with each commit (books/kept_books.h) and made
// again once the store is replaced: a screen reads its figures and lists here. `books()` tells,
// through `renewed`, that the books were made again: the lists taken from the old ones read
// rows they no longer keep, and must be taken again before they are shown.
class ScopeBooks {
 public:
  explicit ScopeBooks(app::PosStoreScope& scope) : scope_(scope) {}
  books::KeptBooks& books(bool* renewed = nullptr);

 private:
  app::PosStoreScope& scope_;
  QPointer<const store::InMemoryPosStore> store_;
  std::unique_ptr<books::KeptBooks> books_;
};

// Follows the store for a view of the books: the tickets (an unpaid one is a receivable), the
// drawer, suppliers, stock, branches, settings and the session's choice of branch. A view of the
// books behind another page costs nothing until it is shown again (ui::StoreWatcher).
StoreWatcher* watchBooks(app::PosStoreScope& scope, QObject* view, std::function<void()> refresh);

// A watcher of `kinds` and of the tickets for which `counts` holds, or held at the last refresh
// (and, with `number`, of a ticket added or removed): for a view that shows tickets of one sort,
// or how many there are. Other changes of tickets (a new unpaid order, a line added) do not
// refresh it.
StoreWatcher* watchCountedTickets(app::PosStoreScope& scope, QObject* view,
                                  std::vector<store::RecordKind> kinds,
                                  std::function<bool(const models::Ticket&)> counts, bool number,
                                  std::function<void()> refresh);

}  // namespace ui
