/*
 * Checks the enums, purchase bills, vendors, print jobs and small helpers of the operational
 * models. The enum tests pin the names that values are stored under and their order, then the
 * labels shown for some of them, which are a separate mapping. The record tests build objects from
 * partly filled field structs, with a FixedClock where missing timestamps must be filled in, so
 * that a default can be told from a given value.
 */
#include "models/operational.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <list>
#include <vector>

#include "core/clock.h"
#include "support/test_values.h"

namespace models {
namespace {

using test_values::text;

// The stored names in declaration order, and each name read back to its own value.
template <typename E>
std::string storedNames() {
  // Joining the names gives one string per enum to compare, so a renamed, added, removed or moved
  // value shows up in a single failure.
  QStringList names;
  for (const auto& [value, name] : core::EnumInfo<E>::values) {
    const QString n = core::enumName(value);
    names.append(n);
    EXPECT_EQ(core::enumFromName<E>(n), value) << text(n);
    // The name has just been appended, so size minus 1 is its position. This holds when
    // enumerators count up from 0 without gaps and the name table lists them in the same order.
    EXPECT_EQ(static_cast<size_t>(value), static_cast<size_t>(names.size() - 1))
        << "declaration order: " << text(n);
  }
  return names.join(u',').toStdString();
}

// The expected strings are what earlier data would contain. Renaming an enumerator's stored text
// would leave such data unreadable, so a failure here calls for more than adjusting the string.
TEST(EnumsTest, StoredNamesInDeclarationOrder) {
  EXPECT_EQ(storedNames<DatabaseMode>(), "localOnly,firestoreOnline,hybridOfflineFirst");
  EXPECT_EQ(storedNames<DeviceLayoutMode>(), "auto,phone,tablet");
  EXPECT_EQ(storedNames<TaxAuthorityProfile>(),
            "none,omanFawtara,uaeEis,saudiZatca,bahrain,qatar,kuwait");
  EXPECT_EQ(storedNames<PrintRoute>(), "kitchen,reception,both,none");
  EXPECT_EQ(storedNames<InventoryUnit>(), "each,kg,litre,pack");
  EXPECT_EQ(storedNames<CashMovementType>(), "opening,cashIn,cashOut,drawerOpen,closing");
  EXPECT_EQ(storedNames<StockMovementType>(), "purchase,adjustmentIn,adjustmentOut,waste,transfer");
  EXPECT_EQ(storedNames<PrintJobType>(), "receipt,kitchen,cashReport");
  EXPECT_EQ(storedNames<DatabaseActionType>(), "createLocal,importBackup,exportBackup,testOnline");
  EXPECT_EQ(storedNames<AppErrorSeverity>(), "info,warning,error,fatal");
  EXPECT_EQ(storedNames<EInvoiceStatus>(),
            "notRequired,pending,generated,submitted,accepted,rejected");
  EXPECT_EQ(storedNames<TaxInvoiceKind>(), "simplifiedB2c,standardB2b,creditNote,debitNote");
  EXPECT_EQ(storedNames<EInvoiceQrFormat>(),
            "none,gccBasicTlv,zatcaPhase2Tlv,uaeEisProviderQr,omanFawtaraProviderQr");
  EXPECT_EQ(storedNames<EInvoiceSubmissionModel>(),
            "none,directAuthorityApi,accreditedServiceProvider,peppolFiveCorner");
  EXPECT_EQ(storedNames<EInvoiceClearanceMode>(),
            "notRequired,realtimeClearance,offlineReportWithin24Hours,pendingAuthorityGuidance");
  EXPECT_EQ(storedNames<WhatsAppDeliveryStatus>(),
            "notRequested,queued,waitingForConnection,sent,delivered,read,failed");
  EXPECT_EQ(storedNames<PendingSyncChangeKind>(), "order,menuItem,stockMovement,cashMovement");
  EXPECT_EQ(storedNames<PendingSyncAction>(), "upsert,delete");
  EXPECT_EQ(storedNames<PurchaseBillStatus>(), "unpaid,partial,paid");
  EXPECT_EQ(storedNames<ProfitLossRange>(), "lastMonth,threeMonths,sixMonths,oneYear");
  EXPECT_EQ(storedNames<SaleType>(), "table,quick,online,quorvel,staffOrders,driveThru");
  EXPECT_EQ(storedNames<TicketStatus>(), "open,ready,closed,cancelled");
  EXPECT_EQ(storedNames<PaymentType>(), "cash,card,voucher");
  EXPECT_EQ(storedNames<TableStatus>(), "available,seated,ordered,needsPayment,reserved");
}

// Reading back does no trimming or case folding, and an unknown name yields no value instead of a
// default, leaving the fallback to the caller.
TEST(EnumsTest, NamesReadBackExactly) {
  EXPECT_FALSE(core::enumFromName<SaleType>("Table").has_value());
  EXPECT_FALSE(core::enumFromName<SaleType>(" table").has_value());
  EXPECT_FALSE(core::enumFromName<DeviceLayoutMode>("auto_").has_value());
  // "delete" is a C++ keyword, so the enumerator carries a trailing underscore that must not reach
  // the stored name. The same goes for "auto" above.
  EXPECT_EQ(core::enumFromName<PendingSyncAction>("delete"), PendingSyncAction::delete_);
}

// Labels are for display and are not read back: staffOrders is stored as one word but shown as
// "Staff Orders".
TEST(EnumsTest, Labels) {
  const std::pair<SaleType, const char*> saleTypes[] = {
      {SaleType::table, "Table"},
      {SaleType::quick, "Quick"},
      {SaleType::online, "Online"},
      {SaleType::quorvel, "Quorvel"},
      {SaleType::staffOrders, "Staff Orders"},
      {SaleType::driveThru, "Drive Thru"},
  };
  for (const auto& [type, label] : saleTypes) EXPECT_EQ(text(saleTypeLabel(type)), label);

  const std::pair<TicketStatus, const char*> statuses[] = {
      {TicketStatus::open, "Open"},
      {TicketStatus::ready, "Ready"},
      {TicketStatus::closed, "Closed"},
      {TicketStatus::cancelled, "Cancelled"},
  };
  for (const auto& [status, label] : statuses) {
    EXPECT_EQ(text(ticketStatusLabel(status)), label);
  }

  EXPECT_EQ(text(paymentTypeLabel(PaymentType::cash)), "Cash");
  EXPECT_EQ(text(paymentTypeLabel(PaymentType::card)), "Card");
  EXPECT_EQ(text(paymentTypeLabel(PaymentType::voucher)), "Voucher");
}

const core::DateTime kNow = core::DateTime::fromFields(2025, 3, 4, 10, 30);

// The balance is subtotal plus tax minus paid, held at zero: 10 + 0.5 - 4 leaves 6.5, while paying
// 12 would leave -1.5 and gives 0.
TEST(PurchaseBillTest, BalanceNeverBelowZero) {
  struct Case {
    double subtotal, tax, paid, balance;
  };
  const Case cases[] = {
      {10, 0.5, 12, 0}, {10, 0.5, 4, 6.5}, {10, 0.5, 10.5, 0}, {10, 0.5, 0, 10.5}, {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PurchaseBill bill({.subtotal = c.subtotal, .tax = c.tax, .paid = c.paid});
    EXPECT_DOUBLE_EQ(bill.balance(), c.balance) << c.paid;
  }
}

TEST(PurchaseBillTest, DueDateAndStamps) {
  core::FixedClock clock(kNow);
  // Ten days before the clock's time, so a due date taken from the bill date cannot be confused
  // with one taken from now.
  const auto billDate = kNow.addDays(-10);
  PurchaseBill bill({.id = "purchase-1", .billDate = billDate}, clock);
  EXPECT_EQ(bill.dueDate, billDate);
  EXPECT_EQ(bill.createdAt, kNow);
  EXPECT_EQ(bill.updatedAt, kNow);

  const auto due = billDate.addDays(30);
  // Each timestamp has its own fallback: giving createdAt does not stop updatedAt from being taken
  // from the clock.
  PurchaseBill withDue({.billDate = billDate, .dueDate = due, .createdAt = billDate}, clock);
  EXPECT_EQ(withDue.dueDate, due);
  EXPECT_EQ(withDue.createdAt, billDate);
  EXPECT_EQ(withDue.updatedAt, kNow);
}

TEST(VendorTest, DefaultsToActiveAndStamped) {
  core::FixedClock clock(kNow);
  Vendor vendor({.id = "vendor-1", .name = "Supplier", .openingBalance = 12.5}, clock);
  EXPECT_TRUE(vendor.active);
  EXPECT_EQ(vendor.createdAt, kNow);
  EXPECT_EQ(vendor.updatedAt, kNow);
  EXPECT_EQ(vendor.openingBalance, 12.5);

  const auto earlier = kNow.addDays(-1);
  // A stored vendor keeps its inactive state and both stamps; overwriting them with the current
  // time on load would lose its history.
  Vendor stored({.active = false, .createdAt = earlier, .updatedAt = earlier}, clock);
  EXPECT_FALSE(stored.active);
  EXPECT_EQ(stored.createdAt, earlier);
  EXPECT_EQ(stored.updatedAt, earlier);
}

// copyWith replaces the fields named in its argument and takes the rest from the source, which
// stays unchanged.
TEST(PrintJobTest, CopyWithKeepsTheContentFields) {
  const PrintJob job{.id = "print-1",
                     .type = PrintJobType::kitchen,
                     .title = "Kitchen 1001",
                     .printerName = "Kitchen",
                     .createdAt = kNow,
                     .content = "2 x Tea",
                     .branchId = "branch-main",
                     .backupPrinterName = "Backup",
                     .lastError = ""};
  EXPECT_EQ(job.attempt, 1);

  // Without changes the copy keeps even the id, so a job that is to count as a new one must be
  // given its own.
  const PrintJob same = job.copyWith({});
  EXPECT_EQ(text(same.id), "print-1");
  EXPECT_EQ(text(same.backupPrinterName), "Backup");

  // Models a job moving to its backup printer. The empty backup name is a given value and clears
  // the field, unlike a field left out, which would keep "Backup". The attempt number is not
  // raised by copying, so the caller passes 2.
  const PrintJob moved = job.copyWith({.id = "print-2-failover",
                                       .printerName = "Backup",
                                       .backupPrinterName = "",
                                       .failoverFromPrinter = "Kitchen",
                                       .attempt = 2,
                                       .lastError = "offline"});
  EXPECT_EQ(text(moved.id), "print-2-failover");
  EXPECT_EQ(text(moved.printerName), "Backup");
  EXPECT_TRUE(moved.backupPrinterName.isEmpty());
  EXPECT_EQ(text(moved.failoverFromPrinter), "Kitchen");
  EXPECT_EQ(moved.attempt, 2);
  EXPECT_EQ(text(moved.lastError), "offline");
  EXPECT_EQ(moved.type, PrintJobType::kitchen);
  EXPECT_EQ(text(moved.title), "Kitchen 1001");
  EXPECT_EQ(moved.createdAt, kNow);
  EXPECT_EQ(text(moved.content), "2 x Tea");
  EXPECT_EQ(text(moved.branchId), "branch-main");
  EXPECT_EQ(text(job.printerName), "Kitchen");
}

// An empty container gives no value, so callers need no separate check before reading the first
// element. It works for containers without indexing, such as a list.
TEST(StoreHelpersTest, FirstOrNull) {
  EXPECT_FALSE(firstOrNull(std::vector<int>{}).has_value());
  EXPECT_EQ(firstOrNull(std::vector<int>{7}), 7);
  EXPECT_EQ(firstOrNull(std::list<QString>{"a", "b"}), QString("a"));
  auto p = std::make_shared<Customer>();
  // Compares pointers: the result refers to the same customer and not to a copy of it.
  EXPECT_EQ(firstOrNull(std::vector<std::shared_ptr<Customer>>{p}), p);
}

// Known SHA-256 digests fix the output form as 64 lower-case hex digits. Text compared with stored
// hashes depends on that form as well as on the algorithm.
TEST(StoreHelpersTest, Sha256Hex) {
  EXPECT_EQ(text(sha256Hex("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(text(sha256Hex("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace models
