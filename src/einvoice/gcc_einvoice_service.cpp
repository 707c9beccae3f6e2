/*
 * Builds the JSON record of a ticket's invoice and hashes its canonical text. The payload is
 * assembled first from the ticket, the settings and the optional branch and location, and the hash
 * is then taken over the finished result. That hash is meant to be passed as previousInvoiceHash
 * when the next payload is built, which chains the invoices. Amounts go through one rounding step
 * and times through one UTC conversion, so that equal input gives equal text. The service keeps no
 * state between calls.
 */
#include "einvoice/gcc_einvoice_service.h"

#include <QCryptographicHash>
#include <charconv>
#include <cmath>
#include <string>

#include "core/amount.h"
#include "core/enum_names.h"
#include "core/json_text.h"
#include "core/text.h"
#include "einvoice/gcc_einvoice_profile.h"
#include "einvoice/gcc_einvoice_service_internal.h"

namespace einvoice {

using core::Json;
using core::trimText;

namespace {

// Stands in the payload as the status of both the QR and the XML part. It is hashed with the rest,
// so another wording would change the hash of the same invoice.
const QString kPendingGenerator = QStringLiteral("pending_provider_generator");

// Keeps the text as it is, blanks included; the helper below strips them first. Swapping one for
// the other can change the hashed bytes.
Json text(const QString& value) { return core::jsonText(value); }
Json trimmed(const QString& value) { return core::jsonText(trimText(value)); }

// The same instant in UTC: milliseconds always, microseconds only when not zero, then "Z".
Json utcTime(const core::DateTime& time) { return text(time.toUtc().toIso8601()); }

// Starts from the constant row of the tax profile and lays the settings over it. The model and its
// label are replaced together, because the row's own label would no longer fit when the settings
// choose a different model.
Json profileObject(const models::PosSettings& settings) {
  const GccEInvoiceProfileSpec& row = gccEInvoiceProfileSpec(settings.taxAuthorityProfile);
  const models::EInvoiceSubmissionModel model = effectiveEInvoiceSubmissionModel(settings);
  Json profile = row.toJson();
  profile["submissionModel"] = core::toStd(core::enumName(model));
  profile["submissionModelLabel"] = core::toStd(models::eInvoiceSubmissionModelLabel(model));
  profile["environment"] = trimmed(settings.eInvoiceEnvironment);
  profile["providerName"] = trimmed(settings.eInvoiceProviderName);
  profile["providerEndpoint"] = trimmed(settings.eInvoiceProviderEndpoint);
  profile["providerAccountId"] = trimmed(settings.eInvoiceProviderAccountId);
  return profile;
}

// Fills each seller value from the first source that is not blank after trimming. The order
// differs by field: the address prefers the branch over the location, the tax number goes
// settings, branch, location, and the Arabic name prefers the branch over the settings. A null
// branch or location counts as blank.
Json sellerObject(const models::Ticket& ticket, const models::PosSettings& settings,
                  const models::RestaurantBranch* branch,
                  const models::BusinessLocation* location) {
  const QString branchName = branch ? trimText(branch->name) : QString();
  const QString branchAddress = branch ? trimText(branch->address) : QString();
  const QString branchTaxNumber = branch ? trimText(branch->taxRegistrationNumber) : QString();
  const QString branchArabicName = branch ? trimText(branch->legalNameArabic) : QString();

  QString address = branchAddress;
  if (address.isEmpty()) address = location ? trimText(location->address) : QString();

  // With blank settings, a branch number of " 123 " gives "123", and the location is not asked.
  QString taxNumber = trimText(settings.sellerTaxRegistrationNumber);
  if (taxNumber.isEmpty()) taxNumber = branchTaxNumber;
  if (taxNumber.isEmpty()) taxNumber = location ? trimText(location->taxNumber) : QString();

  QString registration = trimText(settings.sellerCommercialRegistrationNumber);
  if (registration.isEmpty() && branch) {
    registration = trimText(branch->commercialRegistrationNumber);
  }

  Json seller = Json::object();
  seller["branchAddress"] = text(address);
  seller["branchCode"] = text(branch ? trimText(branch->code) : QString());
  seller["branchId"] = text(ticket.branchId);
  // A missing or blank branch name becomes the main branch's name, while branchId still comes
  // unchanged from the ticket.
  seller["branchName"] =
      text(branchName.isEmpty() ? QString::fromUtf16(models::kMainBranchName) : branchName);
  seller["cashCounterNumber"] = trimmed(ticket.cashCounterNumber);
  seller["commercialRegistrationNumber"] = text(registration);
  seller["nameAr"] = text(branchArabicName.isEmpty() ? trimText(settings.sellerLegalNameArabic)
                                                     : branchArabicName);
  seller["nameEn"] = trimmed(settings.businessName);
  seller["vatOrTaxNumber"] = text(taxNumber);
  return seller;
}

// Carries what ties this invoice to others: its sequence, its uuid, the previous hash, and the
// references a credit note makes to its original. The previous hash is written untrimmed, exactly
// as the caller passed it.
Json invoiceObject(const models::Ticket& ticket, const models::PosSettings& settings, int sequence,
                   const QString& uuid, const core::DateTime& issuedAt,
                   const QString& previousInvoiceHash) {
  Json invoice = Json::object();
  invoice["creditNoteForInvoiceUuid"] = trimmed(ticket.creditNoteForInvoiceUuid);
  invoice["creditNoteForOrderNumber"] = trimmed(ticket.creditNoteForOrderNumber);
  invoice["currency"] = trimmed(settings.currency);
  invoice["issuedAt"] = utcTime(issuedAt);
  invoice["kind"] = core::toStd(core::enumName(ticket.taxInvoiceKind));
  invoice["kindLabel"] = core::toStd(models::taxInvoiceKindLabel(ticket.taxInvoiceKind));
  invoice["openedAt"] = utcTime(ticket.openedAt);
  invoice["orderNumber"] = text(ticket.number);
  invoice["previousInvoiceHash"] = text(previousInvoiceHash);
  invoice["qrPayloadStatus"] = text(kPendingGenerator);
  invoice["saleType"] = core::toStd(core::enumName(ticket.saleType));
  invoice["sequence"] = sequence;
  invoice["status"] = core::toStd(core::enumName(ticket.status));
  invoice["uuid"] = text(uuid);
  invoice["xmlPayloadStatus"] = text(kPendingGenerator);
  return invoice;
}

Json customerReferenceObject(const models::Ticket& ticket) {
  Json customer = Json::object();
  // The buyer keys are present with empty texts, so the object has the same keys for every ticket.
  customer["buyerAddress"] = "";
  customer["buyerName"] = "";
  customer["buyerTaxRegistrationNumber"] = "";
  customer["customerId"] = text(ticket.customerId.value_or(QString()));
  customer["onlineSourceName"] = trimmed(ticket.onlineSourceName);
  customer["portalClientIp"] = trimmed(ticket.portalClientIp);
  customer["portalClientMac"] = trimmed(ticket.portalClientMac);
  customer["reference"] = trimmed(ticket.carPlate);
  customer["vehicleColor"] = text(models::vehicleColorName(ticket.carColorHex));
  return customer;
}

// Computes the tax from the line's subtotal and the item's rate. A line without an item still gets
// an entry, with rate 0 and no item name or id.
Json lineObject(const models::TicketLine& line) {
  const models::MenuItem* item = line.item.get();
  const double rate = item ? item->taxRate : 0.0;
  // The line's own rule: 0 when gifted, negated when returned (so a free returned line is -0.0).
  const double s = line.subtotal();

  Json modifiers = Json::array();
  for (const auto& option : line.modifiers) {
    // Null options are skipped, so the array can be shorter than the line's modifier list.
    if (!option) continue;
    Json entry = Json::object();
    entry["id"] = text(option->id);
    entry["name"] = text(option->name);
    entry["priceDelta"] = _round3(option->priceDelta);
    modifiers.push_back(std::move(entry));
  }

  Json json = Json::object();
  json["gifted"] = line.gifted;
  json["itemId"] = text(item ? item->id : QString());
  json["lineId"] = text(line.id);
  // Rounded once from the exact sum, not added up from the rounded parts. A subtotal of 1.0004 at
  // a rate of 0.5 is written as 1.000 with tax 0.500, yet the line total is 1.5006 and becomes
  // 1.501.
  json["lineTotal"] = _round3(s + s * rate);
  json["modifiers"] = std::move(modifiers);
  json["name"] = text(item ? item->name : QString());
  json["quantity"] = line.quantity;
  json["returned"] = line.returned;
  json["subtotal"] = _round3(s);
  json["tax"] = _round3(s * rate);
  json["taxRate"] = rate;
  json["unitPrice"] = _round3(line.unitPrice());
  return json;
}

Json paymentObject(const models::TicketPayment& payment) {
  Json json = Json::object();
  json["amount"] = _round3(payment.amount);
  json["changeDue"] = _round3(payment.changeDue);
  json["id"] = text(payment.id);
  json["paidAt"] = utcTime(payment.paidAt);
  json["tenderedAmount"] = _round3(payment.tenderedAmount);
  json["type"] = core::toStd(core::enumName(payment.type));
  return json;
}

// The balance is taken from the unrounded total and paid amounts and rounded afterwards. A total
// of 10 with 12 paid gives -2.
Json totalsObject(const models::Ticket& ticket) {
  const double total = ticket.total();
  const double paid = ticket.paid();
  Json totals = Json::object();
  totals["balance"] = _round3(total - paid);  // not clamped: an unpaid rest stays visible
  totals["discount"] = _round3(ticket.discount);
  totals["paid"] = _round3(paid);
  totals["serviceCharge"] = _round3(ticket.serviceCharge);
  totals["subtotal"] = _round3(ticket.subtotal());
  totals["tax"] = _round3(ticket.tax());
  totals["total"] = _round3(total);
  return totals;
}

}  // namespace

const GccEInvoiceService& gccEInvoiceService() {
  static const GccEInvoiceService service;
  return service;
}

// The value none in the settings means "no choice made", so the settings cannot switch off the
// model a tax profile brings.
models::EInvoiceSubmissionModel effectiveEInvoiceSubmissionModel(
    const models::PosSettings& settings) {
  if (settings.eInvoiceSubmissionModel != models::EInvoiceSubmissionModel::none) {
    return settings.eInvoiceSubmissionModel;
  }
  return gccEInvoiceProfileSpec(settings.taxAuthorityProfile).submissionModel;
}

double _round3(double x) {
  // A value that is not finite has no three-decimal text; it goes on as it is (and the canonical
  // text writes it as null).
  if (!std::isfinite(x)) return x;
  // Rounds by way of the decimal text: 2.3457 becomes "2.346" and is read back as the double
  // nearest to it. from_chars does not depend on the locale, so the decimal point is read alike
  // everywhere.
  const std::string fixed = core::amountText(x, 3).toStdString();
  double value = 0.0;
  std::from_chars(fixed.data(), fixed.data() + fixed.size(), value);
  // The text of a small negative value is "0.000"; the sign belongs to the value.
  return std::copysign(value, x);
}

QString canonicalize(const Json& value) { return core::canonicalJson(value); }

// Null lines and payments are left out, and a ticket without any gives empty arrays. The order of
// the assignments does not matter, since the canonical text sorts the keys. The payload holds the
// previous invoice's hash but not its own, which can only be computed once the payload is
// complete.
Json GccEInvoiceService::canonicalInvoicePayload(
    const models::Ticket& ticket, const models::PosSettings& settings,
    const models::RestaurantBranch* branch, const models::BusinessLocation* location, int sequence,
    const QString& uuid, const core::DateTime& issuedAt, const QString& previousInvoiceHash) const {
  Json lines = Json::array();
  for (const auto& line : ticket.lines) {
    if (line) lines.push_back(lineObject(*line));
  }
  Json payments = Json::array();
  for (const auto& payment : ticket.payments) {
    if (payment) payments.push_back(paymentObject(*payment));
  }

  Json payload = Json::object();
  payload["customerReference"] = customerReferenceObject(ticket);
  payload["invoice"] =
      invoiceObject(ticket, settings, sequence, uuid, issuedAt, previousInvoiceHash);
  payload["lines"] = std::move(lines);
  payload["note"] = trimmed(ticket.note);
  payload["payments"] = std::move(payments);
  payload["profile"] = profileObject(settings);
  // Part of the hashed text like any other member, so raising it changes the hash of otherwise
  // equal invoices.
  payload["schemaVersion"] = 1;
  payload["seller"] = sellerObject(ticket, settings, branch, location);
  payload["totals"] = totalsObject(ticket);
  return payload;
}

QString GccEInvoiceService::hashCanonicalPayload(const Json& payload) const {
  // Hashes the very text the ticket stores, so the stored hash always matches the stored text.
  const QByteArray utf8 = canonicalize(payload).toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex());
}

}  // namespace einvoice
