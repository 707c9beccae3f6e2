#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>

#include "core/clock.h"
#include "core/date_time.h"
#include "models/enums.h"
#include "models/menu.h"

namespace models {

// --- Stock ---

struct InventoryItem {
  QString id{};
  QString name{};
  InventoryUnit unit = InventoryUnit::each;
  QString branchId{};
  double onHand = 0;
  double reorderAt = 0;  // low at or below this level
  double lastCost = 0;   // last unit cost paid
  // The unit cost the quantity it was added with is valued at: its last cost then. Kept because
  // a later price replaces the last cost, and the books value that first stock as it was entered.
  // Absent on items stored before it was kept; the store sets it when a price first replaces the
  // last cost of such an item.
  std::optional<double> openingCost{};
};

// Names its item by name only, as it was when the movement was made.
struct StockMovement {
  QString id{};
  QString itemName{};
  StockMovementType type = StockMovementType::purchase;
  double quantity = 0;  // signed: negative when stock goes out
  double unitCost = 0;
  QString note{};
  core::DateTime createdAt{};
  QString branchId{};
};

// --- Cash drawer ---

struct CashMovement {
  QString id{};
  CashMovementType type = CashMovementType::opening;
  double amount = 0;
  QString note{};
  core::DateTime createdAt{};
  QString userName{};  // "System" when nobody was signed in
  QString branchId{};
};

// --- Suppliers ---

// What a vendor is made from; the stamps default to the clock's time.
struct VendorFields {
  QString id{};
  QString name{};
  QString phone{};
  QString email{};
  QString address{};
  QString taxNumber{};
  double openingBalance = 0;  // owed to the supplier before the first bill
  QString branchId{};
  bool active = true;
  std::optional<core::DateTime> createdAt{};
  std::optional<core::DateTime> updatedAt{};
};

struct Vendor {
  explicit Vendor(VendorFields fields, const core::Clock& clock = *core::systemClock());

  QString id;
  QString name;
  QString phone;
  QString email;
  QString address;
  QString taxNumber;
  double openingBalance = 0;
  QString branchId;
  bool active = true;
  core::DateTime createdAt;
  core::DateTime updatedAt;
};

// What a bill is made from; the due date defaults to the bill date, the stamps to the clock's time.
struct PurchaseBillFields {
  QString id{};
  QString billNo{};
  QString vendorId{};
  QString vendorName{};
  core::DateTime billDate{};
  std::optional<core::DateTime> dueDate{};
  double subtotal = 0;
  double tax = 0;
  double paid = 0;
  QString note{};
  QString branchId{};
  std::optional<core::DateTime> createdAt{};
  std::optional<core::DateTime> updatedAt{};
};

struct PurchaseBill {
  explicit PurchaseBill(PurchaseBillFields fields, const core::Clock& clock = *core::systemClock());

  QString id;
  QString billNo;
  QString vendorId;
  QString vendorName;  // as it was when the bill was entered
  core::DateTime billDate;
  core::DateTime dueDate;
  double subtotal = 0;
  double tax = 0;
  double paid = 0;
  QString note;
  QString branchId;
  core::DateTime createdAt;
  core::DateTime updatedAt;

  // What is still owed, never below 0.
  double balance() const;
};

// --- Customers ---

struct Customer {
  QString id{};
  QString name{};
  QString phone{};
  QString email{};
  int loyaltyPoints = 0;
};

// --- Cloud queue, alerts and intake ---

struct PendingSyncChange {
  QString id{};
  PendingSyncChangeKind kind = PendingSyncChangeKind::order;
  PendingSyncAction action = PendingSyncAction::upsert;
  QString targetId{};  // the ticket, menu item or movement
  core::DateTime createdAt{};
  core::DateTime updatedAt{};
  int attemptCount = 0;  // failed uploads so far
  QString lastError{};
};

struct IncomingOrderAlert {
  QString id{};
  QString ticketId{};
  QString ticketNumber{};
  SaleType saleType = SaleType::table;
  QString sourceLabel{};
  QString vehicleLabel{};
  std::int64_t itemCount = 0;
  double total = 0;
  core::DateTime createdAt{};
  QString branchId{};
  bool seen = false;
};

struct OnlineOrderDraft {
  QString id{};
  QString source{};  // the ticket's source, or "Manual Online"
  QString customerName{};
  core::DateTime createdAt{};
  double total = 0;  // the ticket's total when it was first stored
};

// A guest's visit through the phone menu.
struct QuorvelSession {
  QString token{};  // carried by the ticket as its portal session token
  QString locationId{};
  QString tableName{};
  core::DateTime createdAt{};
  core::DateTime expiresAt{};
  QString clientIp{};
  QString clientMac{};
  QString customerLabel{};
};

// One chosen cart entry of a phone, staff or local-server order.
struct MenuOrderSelection {
  std::shared_ptr<const MenuItem> item{};
  int quantity = 1;
  std::shared_ptr<MenuItemSizeOption> size{};  // null: no size
  std::optional<double> manualUnitPrice{};
};

// --- Logs ---

struct AppErrorLog {
  QString id{};
  AppErrorSeverity severity = AppErrorSeverity::info;
  QString source{};
  QString message{};
  QString error{};
  QString stackTrace{};
  QString context{};
  core::DateTime occurredAt{};
};

struct DatabaseActionLog {
  QString id{};
  DatabaseActionType type = DatabaseActionType::createLocal;
  QString message{};
  core::DateTime createdAt{};
};

// --- Print queue ---

// The fields of a job that a copy may change; the others are always kept.
struct PrintJobChanges {
  std::optional<QString> id{};
  std::optional<QString> printerName{};
  std::optional<QString> backupPrinterName{};
  std::optional<QString> failoverFromPrinter{};
  std::optional<int> attempt{};
  std::optional<QString> lastError{};
};

struct PrintJob {
  QString id{};
  PrintJobType type = PrintJobType::receipt;
  QString title{};
  QString printerName{};  // the Windows printer
  core::DateTime createdAt{};
  QString content{};  // the print text
  QString branchId{};
  QString backupPrinterName{};    // "" = none
  QString failoverFromPrinter{};  // the printer that failed, for a job moved to its backup
  int attempt = 1;
  QString lastError{};

  PrintJob copyWith(const PrintJobChanges& changes) const;
};

// --- Helpers shared by the store ---

// The SHA-256 digest as 64 lower-case hexadecimal digits.
QString sha256Hex(const QByteArray& bytes);

// The first element, or none for an empty sequence.
template <typename Range>
auto firstOrNull(const Range& range) -> std::optional<std::decay_t<decltype(*std::begin(range))>> {
  if (std::begin(range) == std::end(range)) return std::nullopt;
  return *std::begin(range);
}

}  // namespace models
