/*
 * Turns enum values into the English texts people read, and tax profiles into two-letter country
 * codes. Each function is a plain switch without shared state, so calls can come in any order. The
 * labels differ from the stored names in EnumInfo: staffOrders is stored as "staffOrders" but
 * labelled "Staff Orders", so neither text can stand in for the other.
 */
#include "models/enums.h"

namespace models {

QString saleTypeLabel(SaleType type) {
  // There is no default case, so a compiler that warns about unhandled enumerators will point here
  // when a sale type is added without a label.
  switch (type) {
    case SaleType::table:
      return QStringLiteral("Table");
    case SaleType::quick:
      return QStringLiteral("Quick");
    case SaleType::online:
      return QStringLiteral("Online");
    case SaleType::quorvel:
      return QStringLiteral("Quorvel");
    case SaleType::staffOrders:
      return QStringLiteral("Staff Orders");
    case SaleType::driveThru:
      return QStringLiteral("Drive Thru");
  }
  // Reached only by a value outside the declared enumerators, such as one cast from an integer;
  // the label is then empty.
  return QString();
}

QString ticketStatusLabel(TicketStatus status) {
  switch (status) {
    case TicketStatus::open:
      return QStringLiteral("Open");
    case TicketStatus::ready:
      return QStringLiteral("Ready");
    case TicketStatus::closed:
      return QStringLiteral("Closed");
    case TicketStatus::cancelled:
      return QStringLiteral("Cancelled");
  }
  return QString();
}

QString paymentTypeLabel(PaymentType type) {
  switch (type) {
    case PaymentType::cash:
      return QStringLiteral("Cash");
    case PaymentType::card:
      return QStringLiteral("Card");
    case PaymentType::voucher:
      return QStringLiteral("Voucher");
  }
  return QString();
}

QString taxInvoiceKindLabel(TaxInvoiceKind kind) {
  switch (kind) {
    case TaxInvoiceKind::simplifiedB2c:
      return QStringLiteral("Simplified B2C invoice");
    case TaxInvoiceKind::standardB2b:
      return QStringLiteral("Standard B2B invoice");
    case TaxInvoiceKind::creditNote:
      return QStringLiteral("Credit note");
    case TaxInvoiceKind::debitNote:
      return QStringLiteral("Debit note");
  }
  return QString();
}

QString eInvoiceSubmissionModelLabel(EInvoiceSubmissionModel model) {
  switch (model) {
    case EInvoiceSubmissionModel::none:
      return QStringLiteral("No online tax submission");
    case EInvoiceSubmissionModel::directAuthorityApi:
      return QStringLiteral("Direct authority API");
    case EInvoiceSubmissionModel::accreditedServiceProvider:
      return QStringLiteral("Accredited service provider");
    case EInvoiceSubmissionModel::peppolFiveCorner:
      return QStringLiteral("Peppol / five-corner model");
  }
  return QString();
}

QString taxAuthorityCountryCode(TaxAuthorityProfile profile) {
  switch (profile) {
    // none gives the same empty text as an undeclared value, so a caller cannot tell the two apart
    // by the code.
    case TaxAuthorityProfile::none:
      return QString();
    case TaxAuthorityProfile::omanFawtara:
      return QStringLiteral("OM");
    case TaxAuthorityProfile::uaeEis:
      return QStringLiteral("AE");
    case TaxAuthorityProfile::saudiZatca:
      return QStringLiteral("SA");
    case TaxAuthorityProfile::bahrain:
      return QStringLiteral("BH");
    case TaxAuthorityProfile::qatar:
      return QStringLiteral("QA");
    case TaxAuthorityProfile::kuwait:
      return QStringLiteral("KW");
  }
  return QString();
}

}  // namespace models
