#include "books/accounting_figures.h"

#include "books/journal.h"

namespace books {

AccountingFigures accountingFigures(const store::InMemoryPosStore& store,
                                    std::optional<models::SaleType> saleType) {
  const auto paid = filteredPaidTickets(store, saleType);
  AccountingFigures f;
  for (const auto& ticket : paid) {
    f.grossSales += ticket->total();
    f.tax += ticket->tax();
    // The menu items' costs, as the profit and loss counts them; the journal books the value of
    // the stock the sales took off instead (its basis sentence says how the two differ).
    f.costOfGoods += store::InMemoryPosStore::ticketCostOfGoods(*ticket);
  }
  f.netSales = f.grossSales - f.tax;
  f.expenses = store.operatingExpensesTotal();
  f.netProfit = f.netSales - f.costOfGoods - f.expenses;
  f.paymentTotals = paymentTotals(paid);
  f.saleTypeTotals = saleTypeTotals(paid);
  return f;
}

models::PurchaseBillStatus purchaseBillStatus(const models::PurchaseBill& bill) {
  const double open = bill.subtotal + bill.tax - bill.paid;
  if (open <= 0.001) return models::PurchaseBillStatus::paid;
  return bill.paid > 0.001 ? models::PurchaseBillStatus::partial
                           : models::PurchaseBillStatus::unpaid;
}

double vendorBalance(const store::InMemoryPosStore& store, const models::Vendor& vendor) {
  double balance = vendor.openingBalance;
  for (const auto& bill : store.activeBranchPurchaseBills()) {
    if (bill->vendorId == vendor.id) balance += bill->balance();
  }
  return balance;
}

}  // namespace books
