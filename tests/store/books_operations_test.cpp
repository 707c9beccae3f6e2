// The books' store operations: drawer movements, vendors, purchase bills and stock, each with
// what it records, what it refuses (and with which sentence) and what it ignores.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include "core/text.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using models::CashMovementType;
using models::StockMovementType;
using store::ChangeAction;
using store::InMemoryPosStore;
using store::RecordKind;
using Refusal = store::InMemoryPosStore::BooksRefusal;
using store_test::NotificationLog;
using store_test::SeededStore;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string text(const QString& s) { return s.toStdString(); }

struct ExpectedCash {
  CashMovementType type;
  double amount;
  QString note;
};

// One call on a fresh store; then either one new drawer movement, a refusal in the status line,
// or nothing at all (and no notification).
TEST(BooksCash, MovementsExpensesAndOpeningCash) {
  struct Case {
    const char* name;
    std::function<core::Result<>(InMemoryPosStore&)> call;
    std::optional<ExpectedCash> recorded;
    QString refusal;  // "" when not refused
  };
  const auto& notFinite = InMemoryPosStore::kAmountNotFiniteRefusal;
  const std::vector<Case> cases = {
      {"cash in keeps its note as given",
       [](auto& s) { return s.addCashMovement(CashMovementType::cashIn, "  Float ", 5); },
       ExpectedCash{CashMovementType::cashIn, 5, "  Float "}, ""},
      {"any amount goes, zero and below too",
       [](auto& s) { return s.addCashMovement(CashMovementType::drawerOpen, "", 0); },
       ExpectedCash{CashMovementType::drawerOpen, 0, ""}, ""},
      {"negative movement",
       [](auto& s) { return s.addCashMovement(CashMovementType::cashOut, "x", -2); },
       ExpectedCash{CashMovementType::cashOut, -2, "x"}, ""},
      {"infinite movement",
       [](auto& s) { return s.addCashMovement(CashMovementType::cashOut, "x", kInf); },
       std::nullopt, notFinite},
      {"NaN movement",
       [](auto& s) { return s.addCashMovement(CashMovementType::cashIn, "x", kNaN); }, std::nullopt,
       notFinite},
      {"expense without a reason", [](auto& s) { return s.addExpense("  ", 12.5); },
       ExpectedCash{CashMovementType::cashOut, 12.5, "Operating expense"}, ""},
      {"expense reason trimmed", [](auto& s) { return s.addExpense("  Gas refill \n", 3); },
       ExpectedCash{CashMovementType::cashOut, 3, "Expense: Gas refill"}, ""},
      {"expense of 0", [](auto& s) { return s.addExpense("Gas", 0); }, std::nullopt, ""},
      {"negative expense", [](auto& s) { return s.addExpense("Gas", -1); }, std::nullopt, ""},
      {"NaN expense", [](auto& s) { return s.addExpense("Gas", kNaN); }, std::nullopt, ""},
      {"infinite expense", [](auto& s) { return s.addExpense("Gas", kInf); }, std::nullopt,
       notFinite},
      {"opening without a note", [](auto& s) { return s.addOpeningCash("", 50); },
       ExpectedCash{CashMovementType::opening, 50, "Cash on hand opening amount"}, ""},
      {"opening note trimmed", [](auto& s) { return s.addOpeningCash(" Float ", 50); },
       ExpectedCash{CashMovementType::opening, 50, "Float"}, ""},
      {"opening of 0", [](auto& s) { return s.addOpeningCash("", 0); }, std::nullopt, ""},
      {"infinite opening", [](auto& s) { return s.addOpeningCash("", kInf); }, std::nullopt,
       notFinite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeededStore s;
    store::internals(*s).insert(store_test::cash(CashMovementType::opening, 1, "older"));
    const QString status = s->settings().backupStatus;
    NotificationLog log(*s);
    const core::Result<> result = c.call(*s);
    EXPECT_EQ(result.ok(), c.refusal.isEmpty());
    EXPECT_EQ(text(result.sentence()), text(c.refusal));

    if (c.recorded) {
      ASSERT_EQ(s->cashMovements().size(), 2u);
      const auto& m = *s->cashMovements().front();  // newest first
      EXPECT_EQ(m.type, c.recorded->type);
      EXPECT_EQ(m.amount, c.recorded->amount);
      EXPECT_EQ(text(m.note), text(c.recorded->note));
      EXPECT_TRUE(m.id.startsWith(u"cash-"));
      EXPECT_EQ(m.createdAt, s.clock->now());
      EXPECT_EQ(m.userName, u"System");
      EXPECT_EQ(m.branchId, u"branch-main");
    } else {
      EXPECT_EQ(s->cashMovements().size(), 1u);
    }
    const bool notifies = c.recorded || !c.refusal.isEmpty();
    ASSERT_EQ(log.count(), notifies ? 1 : 0);
    if (c.recorded) {
      // A change of the counter for the cloud: the one new movement.
      const store::StoreChange& change = log.seen[0].change;
      EXPECT_EQ(change.origin(), store::ChangeOrigin::counter);
      EXPECT_EQ(change.reach(), store::ChangeReach::everywhere);
      EXPECT_EQ(change.ids(RecordKind::cashMovement, ChangeAction::added),
                QStringList{s->cashMovements().front()->id});
    } else if (notifies) {
      // A refusal tells of the status line only.
      EXPECT_TRUE(log.seen[0].change.touches(RecordKind::statusLine));
      EXPECT_FALSE(log.seen[0].change.touches(RecordKind::cashMovement));
    }
    EXPECT_EQ(text(s->settings().backupStatus), text(c.refusal.isEmpty() ? status : c.refusal));
  }
}

TEST(BooksCash, MovementsTakeTheSignedInUserAndTheActiveBranch) {
  SeededStore s;
  store::internals(*s).insert(store_test::branch("branch-2"));
  ASSERT_TRUE(s->selectBranch("branch-2").ok());
  auto mona = store_test::user("Mona", "1234");
  mona->rights.insert("cash");
  store::internals(*s).setCurrentUser(mona);
  ASSERT_TRUE(s->addExpense("Ice", 2).ok());
  EXPECT_EQ(s->cashMovements().front()->userName, u"Mona");
  EXPECT_EQ(s->cashMovements().front()->branchId, u"branch-2");
}

// Money leaves or enters the drawer only for someone who may handle it: stock paid from the drawer
// needs the Cash right; the books' own drawer movements the Cash or the Accounting right. Nobody
// signed in is the program itself ("System").
TEST(BooksCash, OnlyThoseWhoHandleTheDrawerMoveItsCash) {
  struct Case {
    const char* name;
    std::vector<QString> rights;
    bool paysStock;   // stock bought or added with the drawer deduction on
    bool movesBooks;  // expenses, opening cash, bill payments
  };
  const std::vector<Case> cases = {
      {"orders and inventory only", {"orders", "inventory"}, false, false},
      {"the cash right", {"inventory", "cash"}, true, true},
      {"the accounting right", {"inventory", "accounting"}, false, true},
      {"an administrator", {"admin"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeededStore s;
    ASSERT_TRUE(s->addOpeningCash("Float", 19.175).ok());
    const auto vendor = s->addVendor("Acme").value();
    const auto bill = s->addPurchaseBill(s->now(), "B-1", std::nullopt, "", vendor, 0, 10, 0);
    s->toggleStockCashDeduction(false);
    const auto beef = s->addInventoryItem("Beef", models::InventoryUnit::kg, 0, 1, 3).value();
    s->toggleStockCashDeduction(true);
    auto user = store_test::user("Sam", "1234");
    for (const QString& right : c.rights) user->rights.insert(right);
    store::internals(*s).setCurrentUser(user);

    const double cash = s->cashExpected();
    const auto drawerMovements = s->cashMovements().size();
    auto expect = [&](const char* what, const core::Result<>& result, bool allowed) {
      SCOPED_TRACE(what);
      if (allowed) {
        EXPECT_TRUE(result.ok());
        return;
      }
      EXPECT_TRUE(result.refusedFor(Refusal::kCashRight));
      EXPECT_FALSE(result.sentence().isEmpty());
      EXPECT_EQ(s->cashExpected(), cash);
      EXPECT_EQ(s->cashMovements().size(), drawerMovements);
    };

    // 1 kg at 500 from the drawer: refused, the stock and the drawer as they were.
    expect("stock purchase from the drawer",
           s->addStockMovement(beef, "", StockMovementType::purchase, 1, 500), c.paysStock);
    EXPECT_EQ(beef->onHand, c.paysStock ? 1 : 0);
    EXPECT_EQ(s->stockMovements().size(), c.paysStock ? 1u : 0u);
    const auto added = s->addInventoryItem("Salt", models::InventoryUnit::each, 4, 0, 0.25);
    expect("stock added and paid from the drawer", core::Result<>::of(added), c.paysStock);
    if (!c.paysStock) {
      EXPECT_EQ(s->inventory().size(), 1u);
    }
    expect("expense", s->addExpense("Ice", 2), c.movesBooks);
    expect("opening cash", s->addOpeningCash("", 5), c.movesBooks);
    expect("drawer movement", s->addCashMovement(CashMovementType::cashIn, "", 5), c.movesBooks);
    expect("bill payment", s->payPurchaseBill(bill.value(), "", 4), c.movesBooks);
    const auto paidBill = s->addPurchaseBill(s->now(), "B-2", std::nullopt, "", vendor, 3, 10, 0);
    expect("bill paid at once", core::Result<>::of(paidBill), c.movesBooks);

    // Without the drawer anyone who keeps the stock receives it, and anyone may enter a bill.
    s->toggleStockCashDeduction(false);
    EXPECT_TRUE(s->addStockMovement(beef, "", StockMovementType::purchase, 2, 3).ok());
    EXPECT_TRUE(s->addInventoryItem("Rice", models::InventoryUnit::kg, 5, 1, 0.5).ok());
    EXPECT_TRUE(s->addPurchaseBill(s->now(), "B-3", std::nullopt, "", vendor, 0, 10, 0).ok());
  }
}

// ---------------------------------------------------------------------------------- vendors

TEST(BooksVendors, AddVendor) {
  SeededStore s;
  ASSERT_TRUE(s->addVendor("Older").ok());
  s.clock->advanceSeconds(60);
  NotificationLog log(*s);
  const auto added =
      s->addVendor("  Acme  ", " 9123 ", " sales@acme.example ", " Souq ", " TX-1 ", -5);
  ASSERT_TRUE(added.ok());
  const auto v = added.value();
  ASSERT_TRUE(v);
  EXPECT_EQ(s->vendors().front(), v);  // newest first
  EXPECT_TRUE(v->id.startsWith(u"vendor-"));
  EXPECT_EQ(v->name, u"Acme");
  EXPECT_EQ(v->phone, u"9123");
  EXPECT_EQ(v->email, u"sales@acme.example");
  EXPECT_EQ(v->address, u"Souq");
  EXPECT_EQ(v->taxNumber, u"TX-1");
  EXPECT_EQ(v->openingBalance, 0);  // a negative balance brought forward is taken as none
  EXPECT_EQ(v->branchId, u"branch-main");
  EXPECT_TRUE(v->active);
  EXPECT_EQ(v->createdAt, s.clock->now());
  EXPECT_EQ(v->updatedAt, s.clock->now());
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.seen[0].change.ids(RecordKind::vendor, ChangeAction::added), QStringList{v->id});

  // Refusals: a blank name throws its sentence, an amount that is no number goes to the status
  // line; neither adds a vendor.
  try {
    EXPECT_TRUE(s->addVendor(" \t "));
    ADD_FAILURE() << "a blank name must throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Vendor name is required.");
  }
  EXPECT_EQ(log.count(), 1);
  const auto notANumber = s->addVendor("Acme", "", "", "", "", kNaN);
  EXPECT_TRUE(notANumber.refusedFor(Refusal::kAmountNotFinite));
  EXPECT_EQ(notANumber.sentence(), InMemoryPosStore::kAmountNotFiniteRefusal);
  EXPECT_EQ(s->settings().backupStatus, InMemoryPosStore::kAmountNotFiniteRefusal);
  EXPECT_EQ(log.count(), 2);
  EXPECT_EQ(s->vendors().size(), 2u);
}

// A vendor with a bill in each branch: the one here settled, the one elsewhere `otherOwes`.
struct VendorWithBills : SeededStore {
  std::shared_ptr<const models::Vendor> vendor;
  std::shared_ptr<const models::PurchaseBill> here, elsewhere;

  explicit VendorWithBills(double otherOwes) {
    store::internals(*store).insert(store_test::branch("branch-2"));
    vendor = store->addVendor("Acme").value();
    const auto day = clock->now();
    here = store->addPurchaseBill(day, "A-1", std::nullopt, "", vendor, 10, 10, 0).value();
    EXPECT_TRUE(store->selectBranch("branch-2").ok());
    elsewhere =
        store->addPurchaseBill(day, "A-2", std::nullopt, "", vendor, 0, otherOwes, 0).value();
    EXPECT_TRUE(store->selectBranch("branch-main").ok());
    clock->advanceSeconds(3600);
  }
};

TEST(BooksVendors, DeactivationWaitsForEveryBillOfEveryBranch) {
  struct Case {
    double otherOwes;
    bool deactivated;
  };
  for (const Case c : {Case{0.002, false}, Case{0.001, true}, Case{0, true}}) {
    SCOPED_TRACE(c.otherOwes);
    VendorWithBills f(c.otherOwes);
    const QString status = f->settings().backupStatus;
    NotificationLog log(*f);
    const auto result = f->deactivateVendor(f.vendor);
    EXPECT_EQ(result.ok(), c.deactivated);
    EXPECT_EQ(result.refusedFor(Refusal::kVendorUnpaidBills), !c.deactivated);
    EXPECT_EQ(f.vendor->active, !c.deactivated);
    EXPECT_EQ(log.count(), c.deactivated ? 1 : 0);
    EXPECT_EQ(f.vendor->updatedAt == f.clock->now(), c.deactivated);
    EXPECT_EQ(f->settings().backupStatus, status);  // the screen says why
  }
  // Paying the last bill lets the vendor go.
  VendorWithBills f(30);
  EXPECT_FALSE(f->deactivateVendor(f.vendor).ok());
  ASSERT_TRUE(f->payPurchaseBill(f.elsewhere, "", 30).ok());
  EXPECT_TRUE(f->deactivateVendor(f.vendor).ok());
}

TEST(BooksVendors, UpdateVendor) {
  struct Case {
    const char* name;
    double otherOwes;
    bool startActive;
    QString newName;
    double openingBalance;
    bool active;
    bool changed;
    QString refusal;  // in the status line, "" for none
    QString code;     // of the refusal, "" when changed
  };
  const QString unpaid = InMemoryPosStore::kVendorUnpaidBillsRefusal;
  const QString notFinite = InMemoryPosStore::kAmountNotFiniteRefusal;
  const std::vector<Case> cases = {
      {"rename and keep active", 5, true, "  Acme Foods ", 7.5, true, true, "", ""},
      {"negative opening balance", 0, true, "Acme", -3, true, true, "", ""},
      {"switch off with every bill paid", 0.001, true, "Acme", 0, false, true, "", ""},
      {"switch off with a bill unpaid elsewhere", 5, true, "Acme Foods", 0, false, false, unpaid,
       Refusal::kVendorUnpaidBills},
      {"an inactive vendor stays off with bills unpaid", 5, false, "Acme Foods", 0, false, true, "",
       ""},
      {"switching back on needs no test", 5, false, "Acme", 0, true, true, "", ""},
      {"blank name", 0, true, "   ", 0, true, false, "", Refusal::kBlankName},
      {"opening balance not a number", 0, true, "Acme", kNaN, true, false, notFinite,
       Refusal::kAmountNotFinite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VendorWithBills f(c.otherOwes);
    f->updateRecord(f.vendor, [&c](models::Vendor& v) { v.active = c.startActive; });
    const auto before = *f.vendor;
    const QString status = f->settings().backupStatus;
    NotificationLog log(*f);
    const auto result = f->updateVendor(f.vendor, c.newName, " 99 ", " a@b ", " Road ", " T-9 ",
                                        c.openingBalance, c.active);
    EXPECT_EQ(result.ok(), c.changed);
    EXPECT_TRUE(c.changed ? result.ok() : result.refusedFor(c.code));
    EXPECT_EQ(text(result.sentence()), text(c.refusal));
    const bool refused = !c.refusal.isEmpty();
    ASSERT_EQ(log.count(), c.changed || refused ? 1 : 0);  // a blank name does not notify
    if (c.changed) {
      // The vendor and its bills in every branch, in one change.
      const store::StoreChange& change = log.seen[0].change;
      EXPECT_EQ(change.ids(RecordKind::vendor), QStringList{f.vendor->id});
      EXPECT_TRUE(change.touches(RecordKind::purchaseBill, f.here->id));
      EXPECT_TRUE(change.touches(RecordKind::purchaseBill, f.elsewhere->id));
    }
    EXPECT_EQ(text(f->settings().backupStatus), text(refused ? c.refusal : status));
    if (c.changed) {
      const QString name = core::trimText(c.newName);
      EXPECT_EQ(f.vendor->name, name);
      EXPECT_EQ(f.vendor->phone, u"99");
      EXPECT_EQ(f.vendor->email, u"a@b");
      EXPECT_EQ(f.vendor->address, u"Road");
      EXPECT_EQ(f.vendor->taxNumber, u"T-9");
      EXPECT_EQ(f.vendor->openingBalance, c.openingBalance < 0 ? 0 : c.openingBalance);
      EXPECT_EQ(f.vendor->active, c.active);
      EXPECT_EQ(f.vendor->updatedAt, f.clock->now());
      // Its bills in every branch carry the new name.
      for (const auto& bill : {f.here, f.elsewhere}) {
        EXPECT_EQ(bill->vendorName, name);
        EXPECT_EQ(bill->updatedAt, f.clock->now());
      }
    } else {
      EXPECT_EQ(f.vendor->name, before.name);
      EXPECT_EQ(f.vendor->phone, before.phone);
      EXPECT_EQ(f.vendor->active, before.active);
      EXPECT_EQ(f.vendor->updatedAt, before.updatedAt);
      EXPECT_EQ(f.elsewhere->vendorName, u"Acme");
    }
    EXPECT_EQ(f.vendor->createdAt, before.createdAt);
    EXPECT_EQ(f.vendor->branchId, before.branchId);
  }
}

// --------------------------------------------------------------------------- purchase bills

TEST(BooksBills, AddPurchaseBill) {
  struct Case {
    const char* name;
    double subtotal, tax, paid;
    QString billNo;
    // Stored amounts and number; the cash paid out, 0 for no movement.
    double storedSubtotal, storedTax, storedPaid;
    QString storedNo;
  };
  const std::vector<Case> cases = {
      {"paid beyond the total", 100, 5, 200, "", 100, 5, 105, "PB-4"},
      {"nothing paid", 100, 5, 0, " B-7 ", 100, 5, 0, "B-7"},
      {"part paid", 100, 5, 40, "B-8", 100, 5, 40, "B-8"},
      {"negatives become 0", -3, -1, 5, "X", 0, 0, 0, "X"},
      {"a negative payment is none", 10, 0.5, -2, "Y", 10, 0.5, 0, "Y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeededStore s;
    store::internals(*s).insert(store_test::branch("branch-2"));
    const auto vendor = s->addVendor("Acme").value();
    const auto billDate = core::DateTime::fromFields(2024, 3, 1);
    // Three bills already, one in another branch: the next number counts them all.
    ASSERT_TRUE(s->addPurchaseBill(billDate, "", std::nullopt, "", vendor, 0, 1, 0).ok());
    ASSERT_TRUE(s->addPurchaseBill(billDate, "", std::nullopt, "", vendor, 0, 1, 0).ok());
    ASSERT_TRUE(s->selectBranch("branch-2"));
    ASSERT_TRUE(s->addPurchaseBill(billDate, "", std::nullopt, "", vendor, 0, 1, 0).ok());
    ASSERT_TRUE(s->selectBranch("branch-main"));
    // The bill takes the vendor's name as it is now.
    s->updateRecord(vendor, [](models::Vendor& v) { v.name = "Acme Trading"; });
    s.clock->advanceSeconds(90);
    const auto cashBefore = s->cashMovements().size();
    NotificationLog log(*s);

    const auto added = s->addPurchaseBill(billDate, c.billNo, std::nullopt, "  weekly  ", vendor,
                                          c.paid, c.subtotal, c.tax);
    ASSERT_TRUE(added.ok());
    const auto bill = added.value();
    ASSERT_TRUE(bill);
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.seen[0].change.ids(RecordKind::purchaseBill, ChangeAction::added),
              QStringList{bill->id});
    EXPECT_EQ(log.seen[0].change.touches(RecordKind::cashMovement), c.storedPaid > 0);
    EXPECT_EQ(s->purchaseBills().front(), bill);
    EXPECT_TRUE(bill->id.startsWith(u"purchase-"));
    EXPECT_EQ(bill->subtotal, c.storedSubtotal);
    EXPECT_EQ(bill->tax, c.storedTax);
    EXPECT_EQ(bill->paid, c.storedPaid);
    EXPECT_EQ(text(bill->billNo), text(c.storedNo));
    EXPECT_EQ(bill->dueDate, billDate);  // none given: due on the bill date
    EXPECT_EQ(bill->note, u"weekly");
    EXPECT_EQ(bill->vendorId, vendor->id);
    EXPECT_EQ(bill->vendorName, u"Acme Trading");
    EXPECT_EQ(bill->branchId, u"branch-main");
    EXPECT_EQ(bill->createdAt, s.clock->now());
    if (c.storedPaid > 0) {
      ASSERT_EQ(s->cashMovements().size(), cashBefore + 1);
      const auto& m = *s->cashMovements().front();
      EXPECT_EQ(m.type, CashMovementType::cashOut);
      EXPECT_EQ(m.amount, c.storedPaid);
      EXPECT_EQ(text(m.note), "Vendor payment: Acme Trading - " + text(c.storedNo));
      EXPECT_EQ(m.branchId, u"branch-main");
    } else {
      EXPECT_EQ(s->cashMovements().size(), cashBefore);
    }
  }
}

TEST(BooksBills, AmountsThatAreNoNumbersAreRefused) {
  for (const auto& [subtotal, tax, paid] : std::vector<std::tuple<double, double, double>>{
           {kInf, 0, 0}, {10, kNaN, 0}, {10, 0, kInf}}) {
    SeededStore s;
    const auto vendor = s->addVendor("Acme").value();
    NotificationLog log(*s);
    EXPECT_TRUE(
        s->addPurchaseBill(s.clock->now(), "", std::nullopt, "", vendor, paid, subtotal, tax)
            .refusedFor(Refusal::kAmountNotFinite));
    EXPECT_TRUE(s->purchaseBills().empty());
    EXPECT_TRUE(s->cashMovements().empty());
    EXPECT_EQ(s->settings().backupStatus, InMemoryPosStore::kAmountNotFiniteRefusal);
    EXPECT_EQ(log.count(), 1);
  }
}

TEST(BooksBills, PayPurchaseBill) {
  struct Case {
    const char* name;
    double owed;  // subtotal 28 + tax 2 - paid
    double amount;
    QString note;
    double cashOut;  // 0: nothing happens
    QString noteWritten;
    QString refusal;
  };
  const QString base = "Vendor payment: Acme - B-1";
  const std::vector<Case> cases = {
      {"more than owed pays the balance", 30, 50, "", 30, base, ""},
      {"part payment with a note", 30, 12.5, "  cheque 4  ", 12.5, base + " - cheque 4", ""},
      {"nothing", 30, 0, "", 0, "", ""},
      {"negative", 30, -5, "", 0, "", ""},
      {"NaN", 30, kNaN, "", 0, "", ""},
      {"infinite", 30, kInf, "", 0, "", InMemoryPosStore::kAmountNotFiniteRefusal},
      {"settled within a thousandth", 0.0005, 5, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeededStore s;
    store::internals(*s).insert(store_test::branch("branch-2"));
    const auto vendor = s->addVendor("Acme").value();
    ASSERT_TRUE(s->selectBranch("branch-2"));
    const auto bill =
        s->addPurchaseBill(s.clock->now(), "B-1", std::nullopt, "", vendor, 30 - c.owed, 28, 2)
            .value();
    const double paidBefore = bill->paid;
    // Paid from the main branch's screen: the drawer movement still belongs to the bill's branch.
    ASSERT_TRUE(s->selectBranch("branch-main"));
    s.clock->advanceSeconds(600);
    const auto cashBefore = s->cashMovements().size();
    NotificationLog log(*s);

    const auto result = s->payPurchaseBill(bill, c.note, c.amount);
    EXPECT_EQ(result.ok(), c.refusal.isEmpty());
    EXPECT_EQ(text(result.sentence()), text(c.refusal));
    if (c.cashOut > 0) {
      EXPECT_DOUBLE_EQ(bill->paid, paidBefore + c.cashOut);
      EXPECT_EQ(bill->updatedAt, s.clock->now());
      ASSERT_EQ(s->cashMovements().size(), cashBefore + 1);
      const auto& m = *s->cashMovements().front();
      EXPECT_EQ(m.type, CashMovementType::cashOut);
      EXPECT_DOUBLE_EQ(m.amount, c.cashOut);
      EXPECT_EQ(text(m.note), text(c.noteWritten));
      EXPECT_EQ(m.branchId, u"branch-2");
      EXPECT_EQ(log.count(), 1);
    } else {
      EXPECT_EQ(bill->paid, paidBefore);
      EXPECT_EQ(s->cashMovements().size(), cashBefore);
      EXPECT_EQ(log.count(), c.refusal.isEmpty() ? 0 : 1);
      if (!c.refusal.isEmpty()) {
        EXPECT_EQ(s->settings().backupStatus, c.refusal);
      }
    }
  }
}

TEST(BooksBills, ABillPaidInFullTakesNoMore) {
  SeededStore s;
  const auto bill = s->addPurchaseBill(s.clock->now(), "B-1", std::nullopt, "",
                                       s->addVendor("Acme").value(), 0, 28, 2)
                        .value();
  ASSERT_TRUE(s->payPurchaseBill(bill, "", 50).ok());
  EXPECT_EQ(bill->paid, 30);
  const auto cash = s->cashMovements().size();
  EXPECT_TRUE(s->payPurchaseBill(bill, "", 10).ok());  // nothing to pay: done, nothing changed
  EXPECT_EQ(bill->paid, 30);
  EXPECT_EQ(s->cashMovements().size(), cash);
}

// ------------------------------------------------------------------------------------ stock

TEST(BooksStock, StockMovements) {
  struct Case {
    const char* name;
    bool paidFromDrawer;  // deductStockPurchasesFromCash
    StockMovementType type;
    double quantity, unitCost;
    QString note;
    // What follows when it is recorded.
    double storedQuantity, lastCost;
    std::optional<double> cashOut;
    QString cashNote;
    QString refusal;  // "" when recorded
  };
  const QString noQuantity = InMemoryPosStore::kPurchaseQuantityRefusal;
  const QString notFinite = InMemoryPosStore::kAmountNotFiniteRefusal;
  const QString noAdjustment = InMemoryPosStore::kAdjustmentQuantityRefusal;
  const QString negativeCost = InMemoryPosStore::kNegativeCostRefusal;
  const std::vector<Case> cases = {
      {"purchase", true, StockMovementType::purchase, 5, 2.0, "", 5, 2.0, 10.0,
       "Stock purchase: Flour", ""},
      {"purchase with a supplier note", true, StockMovementType::purchase, 5, 2.0, "Miller", 5, 2.0,
       10.0, "Stock purchase: Flour - Miller", ""},
      {"purchase at no cost", true, StockMovementType::purchase, 2, 0, "", 2, 1.5, 0.0,
       "Stock purchase: Flour", ""},
      {"purchase with the drawer switch off", false, StockMovementType::purchase, 5, 2.0, "", 5,
       2.0, std::nullopt, "", ""},
      {"waste", true, StockMovementType::waste, 3, 1.5, "burnt", -3, 1.5, std::nullopt, "", ""},
      {"adjustment in", true, StockMovementType::adjustmentIn, 2, 0, "", 2, 1.5, std::nullopt, "",
       ""},
      {"adjustment in, negative: lowers the stock", true, StockMovementType::adjustmentIn, -2, 0,
       "", -2, 1.5, std::nullopt, "", ""},
      {"adjustment in below what is on hand", true, StockMovementType::adjustmentIn, -12, 1.25,
       "recount", -12, 1.25, std::nullopt, "", ""},
      {"adjustment in of nothing", true, StockMovementType::adjustmentIn, 0, 0, "", 0, 0,
       std::nullopt, "", noAdjustment},
      {"adjustment out", true, StockMovementType::adjustmentOut, 1, 1.75, "", -1, 1.75,
       std::nullopt, "", ""},
      {"adjustment out, negative: raises the stock", true, StockMovementType::adjustmentOut, -1,
       1.75, "", 1, 1.75, std::nullopt, "", ""},
      {"adjustment out of nothing", true, StockMovementType::adjustmentOut, 0, 1.75, "", 0, 0,
       std::nullopt, "", noAdjustment},
      {"adjustment of infinity", true, StockMovementType::adjustmentIn, -kInf, 0, "", 0, 0,
       std::nullopt, "", notFinite},
      {"purchase below cost", true, StockMovementType::purchase, 5, -2.0, "", 0, 0, std::nullopt,
       "", negativeCost},
      {"waste below cost", true, StockMovementType::waste, 1, -0.5, "", 0, 0, std::nullopt, "",
       negativeCost},
      {"waste of a negative quantity", true, StockMovementType::waste, -1, 0, "", 1, 1.5,
       std::nullopt, "", ""},
      {"transfer", true, StockMovementType::transfer, 2, 0, "", -2, 1.5, std::nullopt, "", ""},
      {"purchase of nothing", true, StockMovementType::purchase, 0, 2.0, "", 0, 0, std::nullopt, "",
       noQuantity},
      {"negative purchase", true, StockMovementType::purchase, -4, 2.0, "", 0, 0, std::nullopt, "",
       noQuantity},
      {"negative purchase, drawer off", false, StockMovementType::purchase, -4, 2.0, "", 0, 0,
       std::nullopt, "", noQuantity},
      {"purchase quantity NaN", true, StockMovementType::purchase, kNaN, 2.0, "", 0, 0,
       std::nullopt, "", notFinite},
      {"waste of infinity", true, StockMovementType::waste, kInf, 1, "", 0, 0, std::nullopt, "",
       notFinite},
      {"unit cost NaN", true, StockMovementType::adjustmentIn, 1, kNaN, "", 0, 0, std::nullopt, "",
       notFinite},
      {"a purchase whose value overflows", true, StockMovementType::purchase, 1e200, 1e200, "", 0,
       0, std::nullopt, "", notFinite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeededStore s;
    s->toggleStockCashDeduction(false);
    const auto item = s->addInventoryItem("Flour", models::InventoryUnit::kg, 10, 2, 1.5).value();
    s->toggleStockCashDeduction(c.paidFromDrawer);
    auto older = std::make_shared<models::StockMovement>();
    older->id = "stock-older";
    store::internals(*s).insert(older);
    s.clock->advanceSeconds(60);
    const QString status = s->settings().backupStatus;
    NotificationLog log(*s);

    const auto result = s->addStockMovement(item, c.note, c.type, c.quantity, c.unitCost);
    EXPECT_EQ(log.count(), 1);
    if (!c.refusal.isEmpty()) {
      EXPECT_EQ(text(s->settings().backupStatus), text(c.refusal));
      EXPECT_FALSE(result.ok());
      EXPECT_EQ(text(result.sentence()), text(c.refusal));
      EXPECT_EQ(item->onHand, 10);
      EXPECT_EQ(item->lastCost, 1.5);
      EXPECT_EQ(s->stockMovements().size(), 1u);
      EXPECT_TRUE(s->cashMovements().empty());
      continue;
    }
    EXPECT_EQ(s->settings().backupStatus, status);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(item->onHand, 10 + c.storedQuantity);
    EXPECT_EQ(item->lastCost, c.lastCost);
    ASSERT_EQ(s->stockMovements().size(), 2u);
    const auto& m = *s->stockMovements().front();
    EXPECT_TRUE(m.id.startsWith(u"stock-"));
    EXPECT_EQ(m.itemName, u"Flour");
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.quantity, c.storedQuantity);
    EXPECT_EQ(m.unitCost, c.unitCost);  // as passed, also at 0
    EXPECT_EQ(m.note, c.note);
    EXPECT_EQ(m.createdAt, s.clock->now());
    EXPECT_EQ(m.branchId, item->branchId);
    if (c.cashOut) {
      ASSERT_EQ(s->cashMovements().size(), 1u);
      const auto& cash = *s->cashMovements().front();
      EXPECT_EQ(cash.type, CashMovementType::cashOut);
      EXPECT_EQ(cash.amount, *c.cashOut);
      EXPECT_EQ(text(cash.note), text(c.cashNote));
      EXPECT_EQ(cash.userName, u"System");
      EXPECT_EQ(cash.branchId, item->branchId);
    } else {
      EXPECT_TRUE(s->cashMovements().empty());
    }
  }
}

// An item keeps the cost it was added with when a price replaces its last cost. One stored before
// that was kept has it in its last cost until a price first replaces that (recipe movements,
// whose prices are the menu's, set no price): it is kept then, and never afterwards.
TEST(BooksStock, AnItemKeepsTheCostItWasAddedWith) {
  struct Case {
    const char* name;
    bool stored;                                      // without the cost it was added with
    std::vector<std::pair<QString, double>> earlier;  // movement ids and prices before
    std::optional<double> kept;
  };
  const std::vector<Case> cases = {
      {"added here", false, {}, 1.0},
      {"stored before, never priced", true, {}, 1.0},
      {"stored before, with a price of a recipe's only", true, {{"stock-5-line-1-inv-7", 3}}, 1.0},
      {"stored before, priced before: its first price stands for it",
       true,
       {{"stock-5", 0.8}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeededStore s;
    std::shared_ptr<const models::InventoryItem> item;
    if (c.stored) {
      item = store::internals(*s).insert(
          std::make_shared<models::InventoryItem>(models::InventoryItem{.id = "inv-7",
                                                                        .name = "Sugar",
                                                                        .branchId = "branch-main",
                                                                        .onHand = 10,
                                                                        .lastCost = 1}));
    } else {
      item = s->addInventoryItem("Sugar", models::InventoryUnit::each, 10, 0, 1).value();
    }
    for (const auto& [id, price] : c.earlier) {
      auto m = std::make_shared<models::StockMovement>();
      m->id = id;
      m->itemName = "Sugar";
      m->unitCost = price;
      m->branchId = "branch-main";
      store::internals(*s).insert(m);
    }
    ASSERT_TRUE(s->addStockMovement(item, "", StockMovementType::waste, 1, 0).ok());
    if (c.stored) {
      EXPECT_EQ(item->openingCost, std::nullopt);  // no price replaced the last cost
    }
    ASSERT_TRUE(s->addStockMovement(item, "", StockMovementType::purchase, 5, 2).ok());
    EXPECT_EQ(item->lastCost, 2);
    EXPECT_EQ(item->openingCost, c.kept);
    ASSERT_TRUE(s->addStockMovement(item, "", StockMovementType::purchase, 5, 3).ok());
    EXPECT_EQ(item->openingCost, c.kept);
  }
}

TEST(BooksStock, AddInventoryItem) {
  struct Case {
    const char* name;
    bool paidFromDrawer;
    double onHand, reorderAt, lastCost;
    bool added;
    std::optional<double> cashOut;
    QString refusal = InMemoryPosStore::kAmountNotFiniteRefusal;  // when not added
  };
  const std::vector<Case> cases = {
      {"bought with cash", true, 10, 2, 0.5, true, 5.0},
      {"nothing on hand", true, 0, 2, 0.5, true, std::nullopt},
      {"no cost", true, 10, 2, 0, true, std::nullopt},
      {"negative stock", true, -1, 0, 3, true, std::nullopt},
      {"drawer switch off", false, 10, 2, 0.5, true, std::nullopt},
      {"on hand NaN", true, kNaN, 2, 0.5, false, std::nullopt},
      {"infinite reorder level", true, 1, kInf, 0.5, false, std::nullopt},
      {"value overflows", false, 1e200, 0, 1e200, false, std::nullopt},
      {"cost below zero", true, 10, 2, -0.5, false, std::nullopt,
       InMemoryPosStore::kNegativeCostRefusal},
      {"cost below zero, drawer off", false, 10, 2, -0.5, false, std::nullopt,
       InMemoryPosStore::kNegativeCostRefusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeededStore s;
    store::internals(*s).insert(store_test::branch("branch-2"));
    ASSERT_TRUE(s->selectBranch("branch-2"));
    ASSERT_TRUE(s->addInventoryItem("Older", models::InventoryUnit::each, 0, 0, 0).ok());
    s->toggleStockCashDeduction(c.paidFromDrawer);
    NotificationLog log(*s);
    const auto added =
        s->addInventoryItem(" Rice ", models::InventoryUnit::kg, c.onHand, c.reorderAt, c.lastCost);
    EXPECT_EQ(log.count(), 1);
    EXPECT_TRUE(s->stockMovements().empty());  // the first quantity is no movement
    if (!c.added) {
      EXPECT_FALSE(added.ok());
      EXPECT_EQ(added.sentence(), c.refusal);
      EXPECT_EQ(s->inventory().size(), 1u);
      EXPECT_EQ(s->settings().backupStatus, c.refusal);
      continue;
    }
    ASSERT_TRUE(added.ok());
    const auto item = added.value();
    ASSERT_TRUE(item);
    EXPECT_EQ(s->inventory().back(), item);  // items are appended
    EXPECT_TRUE(item->id.startsWith(u"inv-"));
    EXPECT_EQ(item->name, u" Rice ");  // as given
    EXPECT_EQ(item->unit, models::InventoryUnit::kg);
    EXPECT_EQ(item->branchId, u"branch-2");
    EXPECT_EQ(item->onHand, c.onHand);
    EXPECT_EQ(item->reorderAt, c.reorderAt);
    EXPECT_EQ(item->lastCost, c.lastCost);
    EXPECT_EQ(item->openingCost, c.lastCost);  // what its first quantity is valued at
    if (c.cashOut) {
      ASSERT_EQ(s->cashMovements().size(), 1u);
      const auto& cash = *s->cashMovements().front();
      EXPECT_EQ(cash.type, CashMovementType::cashOut);
      EXPECT_EQ(cash.amount, *c.cashOut);
      EXPECT_EQ(cash.note, u"Initial stock purchase:  Rice ");
      EXPECT_EQ(cash.branchId, u"branch-2");
    } else {
      EXPECT_TRUE(s->cashMovements().empty());
    }
  }
}

TEST(BooksStock, ReorderLevelsAndTheDrawerSwitch) {
  SeededStore s;
  const auto item = s->addInventoryItem("Milk", models::InventoryUnit::litre, 4, 2, 0.4).value();
  NotificationLog log(*s);
  struct Case {
    double value;
    double stored;
  };
  for (const Case c : {Case{4, 4}, Case{-3, 0}, Case{0.25, 0.25}}) {
    EXPECT_TRUE(s->updateReorderAt(item, c.value));
    EXPECT_EQ(item->reorderAt, c.stored) << c.value;
  }
  EXPECT_TRUE(s->updateReorderAt(item, kNaN).refusedFor(Refusal::kAmountNotFinite));
  EXPECT_EQ(item->reorderAt, 0.25);
  EXPECT_EQ(s->settings().backupStatus, InMemoryPosStore::kAmountNotFiniteRefusal);
  EXPECT_EQ(log.count(), 4);

  s->toggleStockCashDeduction(false);
  EXPECT_FALSE(s->deductStockPurchasesFromCash());
  const auto cash = s->cashMovements().size();
  ASSERT_TRUE(s->addStockMovement(item, "", StockMovementType::purchase, 1, 1).ok());
  EXPECT_EQ(s->cashMovements().size(), cash);
  s->toggleStockCashDeduction(true);
  EXPECT_TRUE(s->deductStockPurchasesFromCash());
  EXPECT_EQ(log.count(), 7);
}

TEST(BooksStock, MovementsOfTheActiveBranchFollowTheSelection) {
  SeededStore s;
  store::internals(*s).insert(store_test::branch("branch-2"));
  EXPECT_TRUE(s->activeBranchStockMovements().empty());
  const auto here = s->addInventoryItem("Rice", models::InventoryUnit::kg, 0, 0, 0).value();
  ASSERT_TRUE(s->selectBranch("branch-2"));
  const auto there = s->addInventoryItem("Rice", models::InventoryUnit::kg, 0, 0, 0).value();
  ASSERT_TRUE(s->addStockMovement(there, "", StockMovementType::waste, 1, 0).ok());
  EXPECT_EQ(s->activeBranchStockMovements().size(), 1u);
  ASSERT_TRUE(s->selectBranch("branch-main"));
  EXPECT_TRUE(s->activeBranchStockMovements().empty());
  ASSERT_TRUE(s->addStockMovement(here, "", StockMovementType::purchase, 2, 1).ok());
  ASSERT_TRUE(s->addStockMovement(here, "", StockMovementType::waste, 1, 0).ok());
  const auto mine = s->activeBranchStockMovements();
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0]->type, StockMovementType::waste);  // newest first
}

// ------------------------------------------------------------------------- the cloud queue

// In the offline-first mode the app state's listener hands every commit meant for the cloud to
// markLocalChangePending: the books' new drawer and stock movements are then queued for upload.
TEST(BooksSync, NewMovementsAreQueuedByTheListener) {
  SeededStore s;
  s->updateSettings(
      [](models::PosSettings& st) { st.databaseMode = models::DatabaseMode::hybridOfflineFirst; });
  store::internals(*s).setCurrentUser(store_test::user("Owner", "1234", true));
  QObject::connect(s.store.get(), &InMemoryPosStore::committed,
                   [&s](const store::StoreChange& change) {
                     if (!change.pendingSyncSkip()) s->markLocalChangePending(change);
                   });
  const auto item = s->addInventoryItem("Beef", models::InventoryUnit::kg, 0, 1, 3).value();
  ASSERT_TRUE(s->addStockMovement(item, "", StockMovementType::purchase, 2, 3).ok());
  ASSERT_TRUE(s->addExpense("Ice", 1).ok());

  auto queued = [&s](models::PendingSyncChangeKind kind, const QString& id) {
    for (const auto& change : s->pendingSyncChanges()) {
      if (change->kind == kind && change->targetId == id) return true;
    }
    return false;
  };
  EXPECT_TRUE(queued(models::PendingSyncChangeKind::stockMovement, s->stockMovements().at(0)->id));
  for (const auto& movement : s->cashMovements()) {
    EXPECT_TRUE(queued(models::PendingSyncChangeKind::cashMovement, movement->id))
        << text(movement->note);
  }
  EXPECT_EQ(s->pendingSyncChangeCount(), static_cast<int>(s->pendingSyncChanges().size()));
}

}  // namespace
