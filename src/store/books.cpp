// The books' own records: drawer movements outside sales, vendors and their purchase bills, and
// stock bought, adjusted and written off. Every other figure of the books is derived from these.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

#include "core/text.h"
#include "store/pos_store.h"

namespace store {

using models::CashMovementType;
using models::StockMovementType;

// The codes tell the calling code why a change was refused, and the sentences further down tell
// the user. A blank name and a missing record have a code but no sentence, so those refusals carry
// an empty one.
const QString InMemoryPosStore::BooksRefusal::kAmountNotFinite =
    QStringLiteral("amount-not-finite");
const QString InMemoryPosStore::BooksRefusal::kPurchaseQuantity =
    QStringLiteral("purchase-quantity");
const QString InMemoryPosStore::BooksRefusal::kVendorUnpaidBills =
    QStringLiteral("vendor-unpaid-bills");
const QString InMemoryPosStore::BooksRefusal::kAdjustmentQuantity =
    QStringLiteral("adjustment-quantity");
const QString InMemoryPosStore::BooksRefusal::kNegativeCost = QStringLiteral("negative-cost");
const QString InMemoryPosStore::BooksRefusal::kCashRight = QStringLiteral("cash-right");
const QString InMemoryPosStore::BooksRefusal::kBlankName = QStringLiteral("blank-name");
const QString InMemoryPosStore::BooksRefusal::kNoRecord = QStringLiteral("no-record");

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
const QString InMemoryPosStore::kStockCashRightRefusal =
    QStringLiteral("Paying for stock from the cash drawer needs the Cash right.");
const QString InMemoryPosStore::kDrawerRightRefusal =
    QStringLiteral("Moving money in or out of the cash drawer needs the Cash or Accounting right.");

namespace {

// These prefixes are more than wording: the accounting queries read them back from the note to
// tell vendor payments and stock purchases from expenses. The queries match up to the colon, so a
// change here needs the same change there, and movements already stored keep the old text.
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

// NaN is not below zero and would pass through unchanged, which is why callers run allFinite
// first.
double atLeastZero(double value) { return value < 0 ? 0.0 : value; }

// A bill counts as settled when what it still owes is within a thousandth.
bool owesMoney(const models::PurchaseBill& bill) { return bill.balance() > 0.001; }

// Looks through the bills of every branch by vendor id. A vendor with no bills has none unpaid,
// and an opening balance is not considered.
bool hasUnpaidBill(const RecordList<models::PurchaseBill>& bills, const QString& vendorId) {
  return std::any_of(bills.begin(), bills.end(), [&vendorId](const auto& bill) {
    return bill->vendorId == vendorId && owesMoney(*bill);
  });
}

// Gives, for a vendor named Dairy and bill PB-3, "Vendor payment: Dairy - PB-3".
QString vendorPaymentNote(const QString& vendorName, const QString& billNo) {
  return kVendorPaymentPrefix + vendorName + QStringLiteral(" - ") + billNo;
}

}  // namespace

// Checks nothing itself: callers have opened the transaction and tested the amount and the user's
// right by now. The time and branch are passed in so that the movement can carry the same ones as
// the bill or stock it pays for.
void InMemoryPosStore::_insertCashMovement(CashMovementType type, double amount,
                                           const QString& note, const core::DateTime& time,
                                           const QString& branchId) {
  auto movement = std::make_shared<models::CashMovement>();
  movement->id = nextId(QStringLiteral("cash-"));
  movement->type = type;
  movement->amount = amount;
  movement->note = note;
  movement->createdAt = time;
  // The name is written into the movement, not looked up later; "System" stands for a change made
  // with nobody signed in.
  movement->userName = currentUser_ ? currentUser_->name : QStringLiteral("System");
  movement->branchId = branchId;
  // New movements go to the front, which puts the latest one first.
  cashMovements_.insert(cashMovements_.begin(), movement);
  // The commit names it, which is what queues it for the cloud.
  _noteAdded(RecordKind::cashMovement, movement->id);
}

// A refusal of ordinary input: one sentence in the status line, told with the commit.
core::Refusal InMemoryPosStore::_refuseBooksChange(const QString& code, const QString& sentence) {
  _setStatus(sentence);
  return core::Refusal{code, sentence};
}

// With nobody signed in the move is allowed. The Admin and Cash rights cover every move, while the
// Accounting right covers expenses and vendor payments but not stock: a user with Accounting alone
// passes with false and fails with true.
bool InMemoryPosStore::_mayMoveDrawerCash(bool forStock) const {
  if (!currentUser_) return true;
  if (currentUser_->can(QString::fromUtf16(models::kAdminRight)) ||
      currentUser_->can(QString::fromUtf16(models::kCashRight))) {
    return true;
  }
  return !forStock && currentUser_->can(QString::fromUtf16(models::kAccountingRight));
}

// Tells whether a price has already replaced the item's first cost. Movements are matched by
// branch and item name. Those without a cost do not count, because they leave the last cost alone,
// and neither do the ones made by recipes.
bool InMemoryPosStore::_hasPricedStockMovement(const models::InventoryItem& item) const {
  return std::any_of(stockMovements_.begin(), stockMovements_.end(), [&item](const auto& m) {
    return m->unitCost > 0 && m->branchId == item.branchId && m->itemName == item.name &&
           !isRecipeStockMovement(*m);
  });
}

// ------------------------------------------------------------------------------ cash drawer

core::Result<> InMemoryPosStore::addCashMovement(CashMovementType type, const QString& note,
                                                 double amount) {
  // When the store is refusing changes, its refusal goes back before any transaction is opened.
  // The other changes of the books begin the same way.
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!allFinite({amount})) {
    return _refuseBooksChange(BooksRefusal::kAmountNotFinite, kAmountNotFiniteRefusal);
  }
  // The right is asked for whatever the type, so even a movement that only opens the drawer needs
  // it.
  if (!_mayMoveDrawerCash(false)) {
    return _refuseBooksChange(BooksRefusal::kCashRight, kDrawerRightRefusal);
  }
  // Booked to the active branch, which therefore has to exist by this point.
  _insertCashMovement(type, amount, note, now(), activeBranch()->id);
  return {};
}

// Zero, negative and NaN amounts succeed without recording anything. The amount and right checks
// are left to addCashMovement, whose transaction opens inside this one.
core::Result<> InMemoryPosStore::addExpense(const QString& reason, double amount) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  // Infinity is above 0, NaN is not: only the first needs the refusal.
  if (!(amount > 0)) return {};
  const QString text = core::trimText(reason);
  // The leading "Expense: " also keeps the classification right: a reason typed as "Stock
  // purchase: milk" is stored as "Expense: Stock purchase: milk" and so still counts as an
  // operating expense.
  return addCashMovement(
      CashMovementType::cashOut,
      text.isEmpty() ? QStringLiteral("Operating expense") : QStringLiteral("Expense: ") + text,
      amount);
}

// The opening type adds the amount to the expected cash and keeps it out of the expenses, which
// are cash-outs only. The note can therefore be stored as typed, without a prefix.
core::Result<> InMemoryPosStore::addOpeningCash(const QString& note, double amount) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!(amount > 0)) return {};
  const QString text = core::trimText(note);
  return addCashMovement(CashMovementType::opening,
                         text.isEmpty() ? QStringLiteral("Cash on hand opening amount") : text,
                         amount);
}

// --------------------------------------------------------------------------------- vendors

core::Result<std::shared_ptr<const models::Vendor>> InMemoryPosStore::addVendor(
    const QString& name, const QString& phone, const QString& email, const QString& address,
    const QString& taxNumber, double openingBalance) {
  if (auto refused = _refusedChange()) return *refused;
  const QString trimmedName = core::trimText(name);
  // A blank name throws here, before the transaction opens, whereas updateVendor answers the same
  // input with a refusal code. Callers of this method have to make sure of the name first.
  if (trimmedName.isEmpty()) throw std::invalid_argument("Vendor name is required.");
  auto tx = transaction();
  if (!allFinite({openingBalance})) {
    return _refuseBooksChange(BooksRefusal::kAmountNotFinite, kAmountNotFiniteRefusal);
  }
  const core::DateTime time = now();
  // One reading of the clock serves both times, so a new vendor has equal creation and update
  // times. An opening balance of -50 is stored as 0.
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
  vendors_.insert(vendors_.begin(), vendor);
  _noteAdded(RecordKind::vendor, vendor->id);
  // The caller gets a pointer to const: later changes have to go through updateVendor or
  // deactivateVendor, which put them in a transaction.
  return std::shared_ptr<const models::Vendor>(std::move(vendor));
}

core::Result<> InMemoryPosStore::updateVendor(const std::shared_ptr<const models::Vendor>& vendor,
                                              const QString& name, const QString& phone,
                                              const QString& email, const QString& address,
                                              const QString& taxNumber, double openingBalance,
                                              bool active) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  // A missing record and a blank name go back as a bare code, without a sentence in the status
  // line.
  if (!vendor) return core::Result<>::refused(BooksRefusal::kNoRecord, QString());
  const QString trimmedName = core::trimText(name);
  if (trimmedName.isEmpty()) return core::Result<>::refused(BooksRefusal::kBlankName, QString());
  if (!allFinite({openingBalance})) {
    return _refuseBooksChange(BooksRefusal::kAmountNotFinite, kAmountNotFiniteRefusal);
  }
  // The dialog's switch is held to the same test as the deactivate button.
  if (vendor->active && !active && hasUnpaidBill(purchaseBills_, vendor->id)) {
    return _refuseBooksChange(BooksRefusal::kVendorUnpaidBills, kVendorUnpaidBillsRefusal);
  }

  const core::DateTime time = now();
  // Editing starts only after every test has passed, so a refused update leaves the vendor as it
  // was.
  models::Vendor& target = _edit(vendor);
  target.name = trimmedName;
  target.phone = core::trimText(phone);
  target.email = core::trimText(email);
  target.address = core::trimText(address);
  target.taxNumber = core::trimText(taxNumber);
  target.openingBalance = atLeastZero(openingBalance);
  target.active = active;
  target.updatedAt = time;
  // Bills keep their own copy of the vendor's name, and payPurchaseBill builds its note from that
  // copy. It is renewed on every bill of the vendor, paid or not and in any branch; notes of
  // payments already made keep the earlier name.
  for (const auto& bill : purchaseBills_) {
    if (bill->vendorId != target.id) continue;
    models::PurchaseBill& renamed = _edit(bill);
    renamed.vendorName = trimmedName;
    renamed.updatedAt = time;
  }
  return {};
}

// Uses the same unpaid-bill test as updateVendor but answers with the code alone and leaves the
// status line untouched. Only the switch and the update time change, so the vendor's bills and
// opening balance stay in the books.
core::Result<> InMemoryPosStore::deactivateVendor(
    const std::shared_ptr<const models::Vendor>& vendor) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!vendor) return core::Result<>::refused(BooksRefusal::kNoRecord, QString());
  if (hasUnpaidBill(purchaseBills_, vendor->id)) {
    return core::Result<>::refused(BooksRefusal::kVendorUnpaidBills, QString());
  }
  models::Vendor& target = _edit(vendor);
  target.active = false;
  target.updatedAt = now();
  return {};
}

// ---------------------------------------------------------------------------- purchase bills

core::Result<std::shared_ptr<const models::PurchaseBill>> InMemoryPosStore::addPurchaseBill(
    const core::DateTime& billDate, const QString& billNo,
    const std::optional<core::DateTime>& dueDate, const QString& note,
    const std::shared_ptr<const models::Vendor>& vendor, double paid, double subtotal, double tax) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!vendor) return core::Refusal{BooksRefusal::kNoRecord, QString()};
  if (!allFinite({paid, subtotal, tax})) {
    return _refuseBooksChange(BooksRefusal::kAmountNotFinite, kAmountNotFiniteRefusal);
  }
  // Both parts are raised to zero before they are added, so a negative tax cannot eat into the
  // subtotal: 100 and -18 make 100, not 82.
  subtotal = atLeastZero(subtotal);
  tax = atLeastZero(tax);
  const double total = subtotal + tax;
  // Keeps the payment between nothing and the whole bill: with a total of 118, 150 becomes 118 and
  // -5 becomes 0.
  paid = paid < 0 ? 0.0 : (paid > total ? total : paid);
  // Tested on the limited amount, so a bill entered wholly on credit needs no drawer right.
  if (paid > 0 && !_mayMoveDrawerCash(false)) {
    return _refuseBooksChange(BooksRefusal::kCashRight, kDrawerRightRefusal);
  }

  QString number = core::trimText(billNo);
  if (number.isEmpty()) {
    // Counts the bills of all branches before this one is added: with 4 stored, the new one
    // becomes PB-5.
    number = QStringLiteral("PB-") + QString::number(purchaseBills_.size() + 1);
  }
  const core::DateTime time = now();
  const QString branchId = activeBranch()->id;
  // The vendor's name is copied beside the id so that the bill can be shown and paid without
  // looking the vendor up; updateVendor keeps the copy current.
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
  purchaseBills_.insert(purchaseBills_.begin(), bill);
  _noteAdded(RecordKind::purchaseBill, bill->id);

  // What was paid on entry leaves the drawer in the same transaction, with the bill's time and
  // branch. Without this the bill would show 40 paid while the expected cash stayed 40 too high. A
  // bill with nothing paid leaves no movement.
  if (paid > 0) {
    _insertCashMovement(CashMovementType::cashOut, paid, vendorPaymentNote(vendor->name, number),
                        time, branchId);
  }
  return std::shared_ptr<const models::PurchaseBill>(std::move(bill));
}

core::Result<> InMemoryPosStore::payPurchaseBill(
    const std::shared_ptr<const models::PurchaseBill>& bill, const QString& note, double amount) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  // No bill, or an amount that is zero, negative or NaN, is a request to pay nothing: it succeeds
  // and changes nothing. Infinity gets past this line and is refused by the next test.
  if (!bill || !(amount > 0)) return {};
  if (!allFinite({amount})) {
    return _refuseBooksChange(BooksRefusal::kAmountNotFinite, kAmountNotFiniteRefusal);
  }
  const double open = bill->subtotal + bill->tax - bill->paid;
  // A remainder within a thousandth counts as settled, the same margin as in owesMoney, so
  // rounding leaves no bill that needs a payment of nothing.
  if (open <= 0.001) return {};
  // Never pays more than is owed: with 118 billed and 100 paid, an amount of 50 is cut to 18, and
  // both the bill and the drawer get 18.
  if (amount > open) amount = open;
  // The right comes after the tests for something to pay, so a settled bill is passed over quietly
  // for every user.
  if (!_mayMoveDrawerCash(false)) {
    return _refuseBooksChange(BooksRefusal::kCashRight, kDrawerRightRefusal);
  }

  const core::DateTime time = now();
  models::PurchaseBill& target = _edit(bill);
  target.paid += amount;
  target.updatedAt = time;

  QString text = vendorPaymentNote(target.vendorName, target.billNo);
  const QString extra = core::trimText(note);
  if (!extra.isEmpty()) text += QStringLiteral(" - ") + extra;
  // Uses the bill's own branch, which may differ from the active one, so that the debt and the
  // cash that settles it fall in the same branch's figures.
  _insertCashMovement(CashMovementType::cashOut, amount, text, time, target.branchId);
  return {};
}

// ------------------------------------------------------------------------------------ stock

core::Result<> InMemoryPosStore::addStockMovement(
    const std::shared_ptr<const models::InventoryItem>& item, const QString& note,
    StockMovementType type, double quantity, double unitCost) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  // Without an item there is nothing to move, and the call succeeds with no movement written.
  if (!item) return {};
  const bool purchase = type == StockMovementType::purchase;
  const bool adjustment =
      type == StockMovementType::adjustmentIn || type == StockMovementType::adjustmentOut;
  // Only purchases can take cash, and only while the deduction is switched on; adjustments and
  // write-offs change the stock alone.
  const bool paidFromDrawer = purchase && deductStockPurchasesFromCash_;
  // Two finite factors can still multiply to infinity, as 1e200 times 1e200 does. The product is
  // tested only when it is about to become a cash amount.
  if (!allFinite({quantity, unitCost}) || (paidFromDrawer && !allFinite({quantity * unitCost}))) {
    return _refuseBooksChange(BooksRefusal::kAmountNotFinite, kAmountNotFiniteRefusal);
  }
  if (unitCost < 0) {
    // A negative cost would value stock below nothing and, paid from the drawer, put money in.
    return _refuseBooksChange(BooksRefusal::kNegativeCost, kNegativeCostRefusal);
  }
  if (purchase && !(quantity > 0)) {
    // A purchase of nothing, or of less than nothing, is no purchase: paid from the drawer, it
    // would put money into it.
    return _refuseBooksChange(BooksRefusal::kPurchaseQuantity, kPurchaseQuantityRefusal);
  }
  if (adjustment && quantity == 0) {
    // An adjustment corrects a count either way: "Adjust" with -2 takes two off. Only an
    // adjustment of nothing is no correction.
    return _refuseBooksChange(BooksRefusal::kAdjustmentQuantity, kAdjustmentQuantityRefusal);
  }
  // Passing true asks for the stricter rule, under which the Accounting right alone is not enough.
  // It comes after the input tests, so a wrong quantity is reported first.
  if (paidFromDrawer && !_mayMoveDrawerCash(true)) {
    return _refuseBooksChange(BooksRefusal::kCashRight, kStockCashRightRefusal);
  }

  // An item stored before its opening cost was kept has it in its last cost until a price first
  // replaces that: kept now, the books go on valuing its first stock as it was entered.
  const bool keepsOpeningCost =
      unitCost > 0 && !item->openingCost && !_hasPricedStockMovement(*item);
  // Purchases and inward adjustments add the quantity and every other type subtracts it. An
  // outward adjustment of 2 gives -2, an inward one of -2 also gives -2, and an outward one of -2
  // gives +2.
  const bool addsStock = purchase || type == StockMovementType::adjustmentIn;
  const double signedQuantity = addsStock ? quantity : -quantity;
  models::InventoryItem& stocked = _edit(item);
  // Has to run before the last cost is overwritten below. For an item with a last cost of 4 and no
  // opening cost, a purchase at 5 leaves an opening cost of 4 and a last cost of 5. The decision
  // was made before this movement joined the list, or the movement would count as an earlier
  // price.
  if (keepsOpeningCost) stocked.openingCost = stocked.lastCost;
  stocked.onHand += signedQuantity;
  // A unit cost of zero means no price was given, so the known cost stays.
  if (unitCost > 0) stocked.lastCost = unitCost;

  const core::DateTime time = now();
  auto movement = std::make_shared<models::StockMovement>();
  movement->id = nextId(QStringLiteral("stock-"));
  movement->itemName = stocked.name;
  movement->type = type;
  // The stored quantity carries its sign, so adding up an item's movements gives the change in its
  // stock without looking at their types.
  movement->quantity = signedQuantity;
  movement->unitCost = unitCost;
  movement->note = note;
  movement->createdAt = time;
  movement->branchId = stocked.branchId;
  stockMovements_.insert(stockMovements_.begin(), movement);
  _noteAdded(RecordKind::stockMovement, movement->id);

  if (paidFromDrawer) {
    // The prefix is what makes this cash-out a stock purchase and not an expense. The quantity is
    // above zero and the cost not below it here, so 3 units at 2.5 take 7.5 out and nothing is
    // ever put in.
    QString text = kStockPurchasePrefix + stocked.name;
    if (!note.isEmpty()) text += QStringLiteral(" - ") + note;
    _insertCashMovement(CashMovementType::cashOut, quantity * unitCost, text, time,
                        stocked.branchId);
  }
  return {};
}

// The first stock goes straight into the item and no stock movement is written for it. Its
// quantity and opening cost are thus the record of what was on hand at the start.
core::Result<std::shared_ptr<const models::InventoryItem>> InMemoryPosStore::addInventoryItem(
    const QString& name, models::InventoryUnit unit, double onHand, double reorderAt,
    double lastCost) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  // The value is tested along with its factors even when no cash is involved, since it decides
  // below whether the drawer is touched.
  if (!allFinite({onHand, reorderAt, lastCost, onHand * lastCost})) {
    return _refuseBooksChange(BooksRefusal::kAmountNotFinite, kAmountNotFiniteRefusal);
  }
  if (lastCost < 0) return _refuseBooksChange(BooksRefusal::kNegativeCost, kNegativeCostRefusal);
  const double value = onHand * lastCost;
  // Entering 10 units at 2 takes 20 from the drawer. An item with no stock, a negative count or no
  // cost takes nothing and needs no Cash right.
  const bool paidFromDrawer = deductStockPurchasesFromCash_ && value > 0;
  if (paidFromDrawer && !_mayMoveDrawerCash(true)) {
    return _refuseBooksChange(BooksRefusal::kCashRight, kStockCashRightRefusal);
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
  // Set from the start, so later priced purchases replace only the last cost and addStockMovement
  // does not have to recover the opening one.
  item->openingCost = lastCost;
  // Items are added at the end, unlike movements, vendors and bills, which go to the front.
  inventory_.push_back(item);
  _noteAdded(RecordKind::inventoryItem, item->id);

  if (paidFromDrawer) {
    _insertCashMovement(CashMovementType::cashOut, value, kInitialStockPurchasePrefix + name, now(),
                        branchId);
  }
  return std::shared_ptr<const models::InventoryItem>(std::move(item));
}

// A missing item changes nothing and still succeeds, while infinity and NaN are refused.
core::Result<> InMemoryPosStore::updateReorderAt(
    const std::shared_ptr<const models::InventoryItem>& item, double value) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!item) return {};
  if (!allFinite({value})) {
    return _refuseBooksChange(BooksRefusal::kAmountNotFinite, kAmountNotFiniteRefusal);
  }
  // A level below zero is stored as 0.
  _edit(item).reorderAt = atLeastZero(value);
  return {};
}

// Affects only stock entered from now on; cash movements already written stay. It returns nothing,
// so a caller is not told when the store refuses the change.
void InMemoryPosStore::toggleStockCashDeduction(bool value) {
  if (_refusedChange()) return;
  auto tx = transaction();
  deductStockPurchasesFromCash_ = value;
  // The switch belongs to the store and not to a record, so there is no record id to hand to the
  // commit.
  _fieldsChanged();
}

// Keeps the order of the store's list and, unlike the branch lists in the accounting queries, adds
// nothing to the listed count. An active branch is needed.
RecordList<models::StockMovement> InMemoryPosStore::activeBranchStockMovements() const {
  const QString branchId = activeBranch()->id;
  RecordList<models::StockMovement> result;
  for (const auto& movement : stockMovements_) {
    if (movement->branchId == branchId) result.push_back(movement);
  }
  return result;
}

// ------------------------------------------------------------- how the books read movements

bool InMemoryPosStore::isVendorPaymentCashMovement(const models::CashMovement& movement) {
  // Goes by the note alone and does not look at the type, so a cash-in with this prefix would
  // match as well.
  return movement.note.startsWith(QStringLiteral("Vendor payment:"));
}

// Lets code outside the store use the very test behind the totals, so a listing and its sum cannot
// disagree.
bool InMemoryPosStore::isStockPurchaseCashMovement(const models::CashMovement& movement) {
  return _isStockPurchaseCashMovement(movement);
}

bool InMemoryPosStore::isOperatingExpense(const models::CashMovement& movement) {
  return _isOperatingExpense(movement);
}

// Tells the two kinds of movement apart by the shape of the id, so a change to either id format
// has to be matched here. "stock-1700-7-3" is a recipe's, since a dash follows the digits;
// "stock-1700" ends with them and is not.
bool InMemoryPosStore::isRecipeStockMovement(const models::StockMovement& movement) {
  // "stock-", the microseconds, then "-" and the line's and the item's ids for a recipe's.
  const QStringView id(movement.id);
  if (!id.startsWith(u"stock-")) return false;
  // 6 is the length of "stock-", so the scan starts at the first digit.
  qsizetype end = 6;
  while (end < id.size() && id[end] >= u'0' && id[end] <= u'9') ++end;
  // At least one digit is required, which rules out "stock--7", and the length is tested before
  // the character is read.
  return end > 6 && end < id.size() && id[end] == u'-';
}

double InMemoryPosStore::ticketCostOfGoods(const models::Ticket& ticket) {
  return _ticketCostOfGoods(ticket);
}

}  // namespace store
