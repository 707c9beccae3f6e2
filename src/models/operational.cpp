/*
 * Completes supplier and bill records from bundles of fields, and adds small calculations for
 * bills, print jobs and digests. The two constructors move the texts out of a bundle passed by
 * value and fill missing time stamps from the given clock. None of the functions keeps state
 * between calls.
 */
#include "models/operational.h"

#include <QCryptographicHash>

namespace models {

Vendor::Vendor(VendorFields fields, const core::Clock& clock)
    : id(std::move(fields.id)),
      name(std::move(fields.name)),
      phone(std::move(fields.phone)),
      email(std::move(fields.email)),
      address(std::move(fields.address)),
      taxNumber(std::move(fields.taxNumber)),
      openingBalance(fields.openingBalance),
      branchId(std::move(fields.branchId)),
      active(fields.active) {
  // The clock is read once, so a vendor with neither stamp gets the same time in both.
  const core::DateTime now = clock.now();
  createdAt = fields.createdAt.value_or(now);
  updatedAt = fields.updatedAt.value_or(now);
}

PurchaseBill::PurchaseBill(PurchaseBillFields fields, const core::Clock& clock)
    : id(std::move(fields.id)),
      billNo(std::move(fields.billNo)),
      vendorId(std::move(fields.vendorId)),
      vendorName(std::move(fields.vendorName)),
      billDate(fields.billDate),
      dueDate(fields.dueDate.value_or(fields.billDate)),
      subtotal(fields.subtotal),
      tax(fields.tax),
      paid(fields.paid),
      note(std::move(fields.note)),
      branchId(std::move(fields.branchId)) {
  const core::DateTime now = clock.now();
  createdAt = fields.createdAt.value_or(now);
  updatedAt = fields.updatedAt.value_or(now);
}

// An overpaid bill owes nothing: 100 plus 5 tax less 110 paid is -5, returned as 0.
double PurchaseBill::balance() const {
  const double owed = subtotal + tax - paid;
  return owed > 0 ? owed : 0;
}

// An engaged field replaces the text even when it is empty, so a change can clear lastError.
PrintJob PrintJob::copyWith(const PrintJobChanges& changes) const {
  PrintJob copy = *this;
  if (changes.id) copy.id = *changes.id;
  if (changes.printerName) copy.printerName = *changes.printerName;
  if (changes.backupPrinterName) copy.backupPrinterName = *changes.backupPrinterName;
  if (changes.failoverFromPrinter) copy.failoverFromPrinter = *changes.failoverFromPrinter;
  if (changes.attempt) copy.attempt = *changes.attempt;
  if (changes.lastError) copy.lastError = *changes.lastError;
  return copy;
}

QString sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace models
