#pragma once

// The reports module: the active branch's sales narrowed by sale type, payment type and a range
// of days (tiles of gross sales, paid orders, tax, discounts and online sales), the monthly
// profit/loss graph, the account statement of the range, the payment mix, the orders, the totals
// per sale type, the online sale details, the chart of accounts and the stock movements, and a
// short printed sales report. The screen keeps only its filters; every figure is derived from the
// store again on each change.
//
// Use:
//   auto* reports = new ui::ReportsScreen(scope);   // no filters, six months of profit and loss

#include <QDate>
#include <QWidget>
#include <memory>
#include <optional>

#include "models/enums.h"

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

  app::PosStoreScope& scope_;
  std::optional<models::SaleType> saleType_;
  std::optional<models::PaymentType> payment_;
  std::optional<QDate> from_;
  std::optional<QDate> to_;
  models::ProfitLossRange range_ = models::ProfitLossRange::sixMonths;
  std::unique_ptr<Parts> parts_;
};

}  // namespace ui
