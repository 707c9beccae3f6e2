#pragma once

// The accounting module: the books of the active branch in one scrolling page. A header with the
// sale-type filter and the bookkeeping actions (print, cash on hand, expense, vendor, purchase
// bill), six key figures, and a selector of seven views: overview (chart of accounts, payment
// totals, sales by type), general journal, ledger, profit and loss by month, vendors with their
// purchase bills, customer receivables and the monthly close checklist. The figures and books are
// those kept with each commit (books/kept_books.h); the screen keeps only its filter, range, view
// and ticks.
//
// Use:
//   auto* books = new ui::AccountingScreen(scope);   // all sale types, the overview

#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <set>

#include "models/enums.h"
#include "ui/widgets/books_views.h"

class QDialog;

namespace app {
class PosStoreScope;
}

namespace ui {

class AccountingScreen : public QWidget {
  Q_OBJECT

 public:
  // The views of the selector, in its order.
  enum class View { overview, journal, ledger, profitLoss, purchases, receivables, close };

  explicit AccountingScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);
  ~AccountingScreen() override;

  // The form state.
  std::optional<models::SaleType> saleTypeFilter() const { return saleType_; }
  models::ProfitLossRange profitLossRange() const { return range_; }
  View view() const { return view_; }
  const std::set<int>& tickedCloseItems() const { return ticked_; }

  // The five close checklist texts, in order.
  static const std::array<QString, 5>& closeChecklist();

 private:
  class Parts;

  void refresh();
  void showView(View view);
  void printSummary();
  void openDialog(QDialog* dialog);

  app::PosStoreScope& scope_;
  ScopeBooks books_;  // before the parts: their lists are taken from it
  std::optional<models::SaleType> saleType_;
  models::ProfitLossRange range_ = models::ProfitLossRange::oneYear;
  View view_ = View::overview;
  std::set<int> ticked_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace ui
