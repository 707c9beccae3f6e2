// The books' own records: drawer movements outside sales, vendors and their purchase bills, and
// stock bought, adjusted and written off. Every other figure of the books is derived from these.

#include <cmath>
#include <initializer_list>
#include <stdexcept>

#include "core/text.h"
#include "store/pos_store.h"

namespace store {

using models::CashMovementType;
using models::StockMovementType;

const QString InMemoryPosStore::kAmountNotFiniteRefusal =
    QStringLiteral("Amounts must be finite numbers.");
const QString InMemoryPosStore::kPurchaseQuantityRefusal =
    QStringLiteral("A stock purchase needs a quantity above zero.");
const QString InMemoryPosStore::kVendorUnpaidBillsRefusal =
    QStringLiteral("Vendor has unpaid bills and cannot be deactivated.");
const QString InMemoryPosStore::kAdjustmentQuantityRefusal =
    QStringLiteral("A stock adjustment needs a quantity other than zero.");
const QString InMemoryPosStore::kNegativeCostRefusal =
    QStringLiteral("A stock cost cannot be below zero.");

namespace {

const QString kVendorPaymentPrefix = QStringLiteral("Vendor payment: ");
const QString kStockPurchasePrefix = QStringLiteral("Stock purchase: ");
const QString kInitialStockPurchasePrefix = QStringLiteral("Initial stock purchase: ");

// Infinity and NaN would poison every sum of the books from then on, and stay in the snapshot.
bool allFinite(std::initializer_list<double> values) {
  for (const double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

double atLeastZero(double value) { return value < 0 ? 0.0 : value; }

// A bill counts as settled when what it still owes is within a thousandth.
bool owesMoney(const models::PurchaseBill& bill) { return bill.balance() > 0.001; }

QString vendorPaymentNote(const QString& vendorName, const QString& billNo) {
  return kVendorPaymentPrefix + vendorName + QStringLiteral(" - ") + billNo;
}

// Every drawer movement of the books goes in front of the list (newest first), in the name of the
// signed-in user, or of "System".
// The movement's id, for the cloud's note of it.
QString insertCashMovement(InMemoryPosStore& store, CashMovementType type, double amount,
                           const QString& note, const core::DateTime& time,
                           const QString& branchId) {
  auto movement = std::make_shared<models::CashMovement>();
  movement->id = store.nextId(QStringLiteral("cash-"));
  movement->type = type;
  movement->amount = amount;
  movement->note = note;
  movement->createdAt = time;
  movement->userName = store.currentUser ? store.currentUser->name : QStringLiteral("System");
  movement->branchId = branchId;
  store.cashMovements.insert(store.cashMovements.begin(), movement);
  return movement->id;
}

// A refusal of ordinary input: one sentence in the status line, and the notification that shows it.
void refuse(InMemoryPosStore& store, const QString& sentence) {
  store.settings.backupStatus = sentence;
  Q_EMIT store.refused(sentence);
  store.notifyListeners();
}

}  // namespace

// ------------------------------------------------------------------------------ cash drawer

void InMemoryPosStore::addCashMovement(CashMovementType type, const QString& note, double amount) {
  if (!allFinite({amount})) {
    refuse(*this, kAmountNotFiniteRefusal);
    return;
  }
  _noteSyncChange(models::PendingSyncChangeKind::cashMovement,
                  insertCashMovement(*this, type, amount, note, now(), activeBranch()->id));
  notifyListeners();
}

void InMemoryPosStore::addExpense(const QString& reason, double amount) {
  // Infinity is above 0, NaN is not: only the first needs the refusal.
  if (!(amount > 0)) return;
  const QString text = core::trimText(reason);
  addCashMovement(
      CashMovementType::cashOut,
      text.isEmpty() ? QStringLiteral("Operating expense") : QStringLiteral("Expense: ") + text,
      amount);
}

void InMemoryPosStore::addOpeningCash(const QString& note, double amount) {
  if (!(amount > 0)) return;
  const QString text = core::trimText(note);
  addCashMovement(CashMovementType::opening,
                  text.isEmpty() ? QStringLiteral("Cash on hand opening amount") : text, amount);
}

// --------------------------------------------------------------------------------- vendors

std::shared_ptr<models::Vendor> InMemoryPosStore::addVendor(
    const QString& name, const QString& phone, const QString& email, const QString& address,
    const QString& taxNumber, double openingBalance) {
  const QString trimmedName = core::trimText(name);
  if (trimmedName.isEmpty()) throw std::invalid_argument("Vendor name is required.");
  if (!allFinite({openingBalance})) {
    refuse(*this, kAmountNotFiniteRefusal);
    return nullptr;
  }
  const core::DateTime time = now();
  auto vendor = std::make_shared<models::Vendor>(
      models::VendorFields{.id = nextId(QStringLiteral("vendor-")),
                           .name = trimmedName,
                           .phone = core::trimText(phone),
                           .email = core::trimText(email),
                           .address = core::trimText(address),
                           .taxNumber = core::trimText(taxNumber),
                           .openingBalance = atLeastZero(openingBalance),
                           .branchId = activeBranch()->id,
                           .active = true,
                           .createdAt = time,
                           .updatedAt = time},
      clock());
  vendors.insert(vendors.begin(), vendor);
  notifyListeners();
  return vendor;
}

bool InMemoryPosStore::updateVendor(const std::shared_ptr<models::Vendor>& vendor,
                                    const QString& name, const QString& phone, const QString& email,
                                    const QString& address, const QString& taxNumber,
                                    double openingBalance, bool active) {
  if (!vendor) return false;
  const QString trimmedName = core::trimText(name);
  if (trimmedName.isEmpty()) return false;
  QString refusal;
  if (!allFinite({openingBalance})) {
    refusal = kAmountNotFiniteRefusal;
  } else if (vendor->active && !active) {
    // The dialog's switch is held to the same test as the deactivate button.
    for (const auto& bill : purchaseBills) {
      if (bill->vendorId == vendor->id && owesMoney(*bill)) {
        refusal = kVendorUnpaidBillsRefusal;
        break;
      }
    }
  }
  if (!refusal.isEmpty()) {
    refuse(*this, refusal);
    return false;
  }

  const core::DateTime time = now();
  vendor->name = trimmedName;
  vendor->phone = core::trimText(phone);
  vendor->email = core::trimText(email);
  vendor->address = core::trimText(address);
  vendor->taxNumber = core::trimText(taxNumber);
  vendor->openingBalance = atLeastZero(openingBalance);
  vendor->active = active;
  vendor->updatedAt = time;
  for (const auto& bill : purchaseBills) {
    if (bill->vendorId != vendor->id) continue;
    bill->vendorName = trimmedName;
    bill->updatedAt = time;
  }
  notifyListeners();
  return true;
}

bool InMemoryPosStore::deactivateVendor(const std::shared_ptr<models::Vendor>& vendor) {
  if (!vendor) return false;
  for (const auto& bill : purchaseBills) {
    if (bill->vendorId == vendor->id && owesMoney(*bill)) return false;
  }
  vendor->active = false;
  vendor->updatedAt = now();
  notifyListeners();
  return true;
}

// ---------------------------------------------------------------------------- purchase bills

std::shared_ptr<models::PurchaseBill> InMemoryPosStore::addPurchaseBill(
    const core::DateTime& billDate, const QString& billNo,
    const std::optional<core::DateTime>& dueDate, const QString& note,
    const std::shared_ptr<models::Vendor>& vendor, double paid, double subtotal, double tax) {
  if (!vendor) return nullptr;
  if (!allFinite({paid, subtotal, tax})) {
    refuse(*this, kAmountNotFiniteRefusal);
    return nullptr;
  }
  subtotal = atLeastZero(subtotal);
  tax = atLeastZero(tax);
  const double total = subtotal + tax;
  paid = paid < 0 ? 0.0 : (paid > total ? total : paid);

  QString number = core::trimText(billNo);
  if (number.isEmpty()) {
    number = QStringLiteral("PB-") + QString::number(purchaseBills.size() + 1);
  }
  const core::DateTime time = now();
  const QString branchId = activeBranch()->id;
  auto bill = std::make_shared<models::PurchaseBill>(
      models::PurchaseBillFields{.id = nextId(QStringLiteral("purchase-")),
                                 .billNo = number,
                                 .vendorId = vendor->id,
                                 .vendorName = vendor->name,
                                 .billDate = billDate,
                                 .dueDate = dueDate,
                                 .subtotal = subtotal,
                                 .tax = tax,
                                 .paid = paid,
                                 .note = core::trimText(note),
                                 .branchId = branchId,
                                 .createdAt = time,
                                 .updatedAt = time},
      clock());
  purchaseBills.insert(purchaseBills.begin(), bill);

  if (paid > 0) {
    _noteSyncChange(models::PendingSyncChangeKind::cashMovement,
                    insertCashMovement(*this, CashMovementType::cashOut, paid,
                                       vendorPaymentNote(vendor->name, number), time, branchId));
  }
  notifyListeners();
  return bill;
}

void InMemoryPosStore::payPurchaseBill(const std::shared_ptr<models::PurchaseBill>& bill,
                                       const QString& note, double amount) {
  if (!bill || !(amount > 0)) return;
  if (!allFinite({amount})) {
    refuse(*this, kAmountNotFiniteRefusal);
    return;
  }
  const double open = bill->subtotal + bill->tax - bill->paid;
  if (open <= 0.001) return;
  if (amount > open) amount = open;

  const core::DateTime time = now();
  bill->paid += amount;
  bill->updatedAt = time;

  QString text = vendorPaymentNote(bill->vendorName, bill->billNo);
  const QString extra = core::trimText(note);
  if (!extra.isEmpty()) text += QStringLiteral(" - ") + extra;
  _noteSyncChange(
      models::PendingSyncChangeKind::cashMovement,
      insertCashMovement(*this, CashMovementType::cashOut, amount, text, time, bill->branchId));
  notifyListeners();
}

// ------------------------------------------------------------------------------------ stock

void InMemoryPosStore::addStockMovement(const std::shared_ptr<models::InventoryItem>& item,
                                        const QString& note, StockMovementType type,
                                        double quantity, double unitCost) {
  if (!item) return;
  const bool purchase = type == StockMovementType::purchase;
  const bool adjustment =
      type == StockMovementType::adjustmentIn || type == StockMovementType::adjustmentOut;
  const bool paidFromDrawer = purchase && deductStockPurchasesFromCash;
  QString refusal;
  if (!allFinite({quantity, unitCost}) || (paidFromDrawer && !allFinite({quantity * unitCost}))) {
    refusal = kAmountNotFiniteRefusal;
  } else if (unitCost < 0) {
    // A negative cost would value stock below nothing and, paid from the drawer, put money in.
    refusal = kNegativeCostRefusal;
  } else if (purchase && !(quantity > 0)) {
    // A purchase of nothing, or of less than nothing, is no purchase: paid from the drawer, it
    // would put money into it.
    refusal = kPurchaseQuantityRefusal;
  } else if (adjustment && quantity == 0) {
    // An adjustment corrects a count either way: "Adjust" with -2 takes two off. Only an
    // adjustment of nothing is no correction.
    refusal = kAdjustmentQuantityRefusal;
  }
  if (!refusal.isEmpty()) {
    refuse(*this, refusal);
    return;
  }

  const bool addsStock = purchase || type == StockMovementType::adjustmentIn;
  const double signedQuantity = addsStock ? quantity : -quantity;
  item->onHand += signedQuantity;
  if (unitCost > 0) item->lastCost = unitCost;

  const core::DateTime time = now();
  auto movement = std::make_shared<models::StockMovement>();
  movement->id = nextId(QStringLiteral("stock-"));
  movement->itemName = item->name;
  movement->type = type;
  movement->quantity = signedQuantity;
  movement->unitCost = unitCost;
  movement->note = note;
  movement->createdAt = time;
  movement->branchId = item->branchId;
  stockMovements.insert(stockMovements.begin(), movement);
  _noteSyncChange(models::PendingSyncChangeKind::stockMovement, movement->id);

  if (paidFromDrawer) {
    QString text = kStockPurchasePrefix + item->name;
    if (!note.isEmpty()) text += QStringLiteral(" - ") + note;
    _noteSyncChange(models::PendingSyncChangeKind::cashMovement,
                    insertCashMovement(*this, CashMovementType::cashOut, quantity * unitCost, text,
                                       time, item->branchId));
  }
  notifyListeners();
}

std::shared_ptr<models::InventoryItem> InMemoryPosStore::addInventoryItem(
    const QString& name, models::InventoryUnit unit, double onHand, double reorderAt,
    double lastCost) {
  if (!allFinite({onHand, reorderAt, lastCost, onHand * lastCost})) {
    refuse(*this, kAmountNotFiniteRefusal);
    return nullptr;
  }
  if (lastCost < 0) {
    refuse(*this, kNegativeCostRefusal);
    return nullptr;
  }
  const QString branchId = activeBranch()->id;
  auto item = std::make_shared<models::InventoryItem>();
  item->id = nextId(QStringLiteral("inv-"));
  item->name = name;
  item->unit = unit;
  item->branchId = branchId;
  item->onHand = onHand;
  item->reorderAt = reorderAt;
  item->lastCost = lastCost;
  inventory.push_back(item);

  const double value = onHand * lastCost;
  if (deductStockPurchasesFromCash && value > 0) {
    _noteSyncChange(models::PendingSyncChangeKind::cashMovement,
                    insertCashMovement(*this, CashMovementType::cashOut, value,
                                       kInitialStockPurchasePrefix + name, now(), branchId));
  }
  notifyListeners();
  return item;
}

void InMemoryPosStore::updateReorderAt(const std::shared_ptr<models::InventoryItem>& item,
                                       double value) {
  if (!item) return;
  if (!allFinite({value})) {
    refuse(*this, kAmountNotFiniteRefusal);
    return;
  }
  item->reorderAt = atLeastZero(value);
  notifyListeners();
}

void InMemoryPosStore::toggleStockCashDeduction(bool value) {
  deductStockPurchasesFromCash = value;
  notifyListeners();
}

RecordList<models::StockMovement> InMemoryPosStore::activeBranchStockMovements() const {
  const QString branchId = activeBranch()->id;
  RecordList<models::StockMovement> result;
  for (const auto& movement : stockMovements) {
    if (movement->branchId == branchId) result.push_back(movement);
  }
  return result;
}

// ------------------------------------------------------------- how the books read movements

bool InMemoryPosStore::isVendorPaymentCashMovement(const models::CashMovement& movement) {
  return movement.note.startsWith(QStringLiteral("Vendor payment:"));
}

bool InMemoryPosStore::isStockPurchaseCashMovement(const models::CashMovement& movement) {
  return _isStockPurchaseCashMovement(movement);
}

bool InMemoryPosStore::isOperatingExpense(const models::CashMovement& movement) {
  return _isOperatingExpense(movement);
}

double InMemoryPosStore::ticketCostOfGoods(const models::Ticket& ticket) {
  return _ticketCostOfGoods(ticket);
}

}  // namespace store
