#pragma once

#include <map>
#include <optional>

#include "models/enums.h"
#include "store/pos_store.h"

namespace books {

// The accounting screen's key figures for a sale-type filter (none: every type). Sales, tax,
// cost and the two totals follow the filter; expenses cover the whole active branch.
struct AccountingFigures {
  double grossSales = 0;   // totals of the filtered paid tickets
  double tax = 0;          // their tax
  double netSales = 0;     // gross - tax
  double costOfGoods = 0;  // their lines' cost: gifts at full cost, returns taken back
  double expenses = 0;     // the store's operating expenses
  double netProfit = 0;    // net sales - cost - expenses
  std::map<models::PaymentType, double> paymentTotals;
  std::map<models::SaleType, double> saleTypeTotals;
};
AccountingFigures accountingFigures(const store::InMemoryPosStore& store,
                                    std::optional<models::SaleType> saleType);

// Paid when it owes 0.001 or less, else partial when more than 0.001 was paid, else unpaid.
models::PurchaseBillStatus purchaseBillStatus(const models::PurchaseBill& bill);

// What the active branch owes the vendor: its opening balance and its bills' balances there.
double vendorBalance(const store::InMemoryPosStore& store, const models::Vendor& vendor);

}  // namespace books
