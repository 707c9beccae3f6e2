#pragma once

// The reports module: the active branch's sales narrowed by sale type, payment type and a range
// of days (tiles of gross sales, paid orders, tax, discounts and online sales), the monthly
// profit/loss graph, the account statement of the range, the payment mix, the orders, the totals
// per sale type, the online sale details, the chart of accounts and the stock movements, and a
// short printed sales report. The screen keeps only its filters; its figures and tables are those
// of the books kept with each commit (books/kept_books.h), so a change costs what it touched.
//
// Use:
//   auto* reports = new ui::ReportsScreen(scope);   // no filters, six months of profit and loss

#include <QDate>
#include <QWidget>
#include <memory>
#include <optional>

#include "books/sales_figures.h"
#include "models/enums.h"
#include "ui/widgets/books_views.h"

namespace app {
class PosStoreScope;
}

namespace ui {

class ReportsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ReportsScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);
  ~ReportsScreen() override;

  // The form state.
  std::optional<models::SaleType> saleTypeFilter() const { return saleType_; }
  std::optional<models::PaymentType> paymentFilter() const { return payment_; }
  std::optional<QDate> fromDate() const { return from_; }
  std::optional<QDate> toDate() const { return to_; }
  models::ProfitLossRange profitLossRange() const { return range_; }

 private:
  class Parts;

  void refresh();
  void pickDate(bool from);
  void printReport();
  QDate today() const;
  books::SalesFilter filter() const;

  app::PosStoreScope& scope_;
  ScopeBooks books_;  // before the parts: their lists are taken from it
  std::optional<models::SaleType> saleType_;
  std::optional<models::PaymentType> payment_;
  std::optional<QDate> from_;
  std::optional<QDate> to_;
  models::ProfitLossRange range_ = models::ProfitLossRange::sixMonths;
  std::unique_ptr<Parts> parts_;
};

}  // namespace ui
