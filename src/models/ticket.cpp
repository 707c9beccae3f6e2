/*
 * Works out what a ticket costs and owes, merges two copies of one ticket, and builds the texts
 * that describe its table or car. Amounts are computed anew from the lines and payments: line
 * subtotals feed the tax and the total, and the total less the payments gives the balance and
 * payment state. Merging changes the held ticket in place and returns whether anything changed;
 * takeLaterTicketVersion starts with takeSettledTicketParts, which takes the invoice through
 * takeInvoiceRecord.
 */
#include "models/ticket.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/text.h"

namespace models {

double TicketLine::unitPrice() const {
  // A line always has its item; a missing one counts as a free item rather than a crash.
  // The deltas are summed first and then added to the price: the order of the additions shows
  // in the last digits, and the e-invoice hash depends on them.
  double deltas = 0.0;
  for (const auto& option : modifiers) {
    if (option) deltas += option->priceDelta;
  }
  return (item ? item->price : 0.0) + deltas;
}

// Gifted is tested first, so a gifted line is 0 even when also returned. A returned line counts
// against the ticket: 3 at 1.5 give -4.5.
double TicketLine::subtotal() const {
  if (gifted) return 0.0;
  const double value = unitPrice() * quantity;
  return returned ? -value : value;
}

// Takes the sign of the subtotal, so a return gives its tax back: -4.5 at a rate of 0.05 is
// -0.225.
double TicketLine::tax() const { return subtotal() * (item ? item->taxRate : 0.0); }

double Ticket::subtotal() const {
  double sum = 0.0;
  for (const auto& line : lines) {
    if (line) sum += line->subtotal();
  }
  return sum;
}

double Ticket::tax() const {
  double sum = 0.0;
  for (const auto& line : lines) {
    if (line) sum += line->tax();
  }
  return sum;
}

// Service charge and discount come in after the tax and do not alter it: 10 + 0.5 + 1 - 2 = 9.5.
double Ticket::total() const { return subtotal() + tax() + serviceCharge - discount; }

double Ticket::paid() const {
  double sum = 0.0;
  for (const auto& payment : payments) {
    if (payment) sum += payment->amount;
  }
  return sum;
}

double Ticket::balance() const { return total() - paid(); }

bool ticketKeepsItemsAsSold(const Ticket& ticket) {
  return !ticket.payments.empty() || ticket.invoiceLocked || !core::isBlank(ticket.invoiceUuid);
}

bool ticketHasEnded(const Ticket& ticket) {
  return ticket.status == TicketStatus::closed || ticket.status == TicketStatus::cancelled;
}

namespace {

// Compares position by position, so the same modifiers in another order differ. The entries must
// not be null.
bool sameModifiers(const TicketLine& a, const TicketLine& b) {
  if (a.modifiers.size() != b.modifiers.size()) return false;
  for (std::size_t i = 0; i < a.modifiers.size(); ++i) {
    if (!(*a.modifiers[i] == *b.modifiers[i])) return false;
  }
  return true;
}

// The item is compared by id alone: a new price on the same item does not make the lines differ.
bool sameLine(const TicketLine& a, const TicketLine& b) {
  const QString itemA = a.item ? a.item->id : QString();
  const QString itemB = b.item ? b.item->id : QString();
  return a.id == b.id && itemA == itemB && a.quantity == b.quantity && a.note == b.note &&
         a.sentToKitchen == b.sentToKitchen && a.gifted == b.gifted && a.returned == b.returned &&
         sameModifiers(a, b);
}

bool sameLines(const Ticket& a, const Ticket& b) {
  if (a.lines.size() != b.lines.size()) return false;
  for (std::size_t i = 0; i < a.lines.size(); ++i) {
    if (!sameLine(*a.lines[i], *b.lines[i])) return false;
  }
  return true;
}

}  // namespace

// Overwrites the whole record without a check, blank values included, so the caller decides
// whether held may lose its own. The hash, sequence and payloads describe one invoice and must
// move together.
void takeInvoiceRecord(Ticket& held, const Ticket& issued) {
  held.taxInvoiceKind = issued.taxInvoiceKind;
  held.invoiceUuid = issued.invoiceUuid;
  held.invoiceSequence = issued.invoiceSequence;
  held.previousInvoiceHash = issued.previousInvoiceHash;
  held.invoiceHash = issued.invoiceHash;
  held.invoicePayloadJson = issued.invoicePayloadJson;
  held.invoiceXmlPayload = issued.invoiceXmlPayload;
  held.invoiceQrPayload = issued.invoiceQrPayload;
  held.invoiceQrFormat = issued.invoiceQrFormat;
  held.eInvoiceSubmissionModel = issued.eInvoiceSubmissionModel;
  held.eInvoiceStatus = issued.eInvoiceStatus;
  held.eInvoiceResponsePayload = issued.eInvoiceResponsePayload;
  held.eInvoiceProviderReference = issued.eInvoiceProviderReference;
  held.eInvoiceAuthorityReference = issued.eInvoiceAuthorityReference;
  held.eInvoiceRejectionReason = issued.eInvoiceRejectionReason;
  held.eInvoiceSubmittedAt = issued.eInvoiceSubmittedAt;
  held.eInvoiceAcceptedAt = issued.eInvoiceAcceptedAt;
  held.invoiceIssuedAt = issued.invoiceIssuedAt;
  held.invoiceLocked = issued.invoiceLocked;
}

bool takeSettledTicketParts(Ticket& held, const Ticket& other) {
  bool changed = false;
  // An invoice issued elsewhere is the order's invoice here too: issuing another for the same
  // order would give it two.
  if (core::isBlank(held.invoiceUuid) && !core::isBlank(other.invoiceUuid)) {
    takeInvoiceRecord(held, other);
    changed = true;
  }
  for (const auto& payment : other.payments) {
    // Matched by id alone: a payment already held keeps its own amount. The list grows during the
    // loop, so an id repeated in the other ticket is added once.
    const bool known = std::any_of(held.payments.begin(), held.payments.end(),
                                   [&](const auto& mine) { return mine->id == payment->id; });
    if (known) continue;
    held.payments.push_back(std::make_shared<TicketPayment>(*payment));
    changed = true;
  }
  // The first ending stands: a closed ticket does not become cancelled.
  if (!ticketHasEnded(held) && ticketHasEnded(other)) {
    held.status = other.status;
    changed = true;
  }
  return changed;
}

bool takeLaterTicketVersion(Ticket& held, const Ticket& newer) {
  // As held before this version: an invoice that comes with it comes with its lines.
  const bool ended = ticketHasEnded(held);
  const bool locked = held.invoiceLocked;
  // This call can end or lock held. Testing the flags after it would drop the newer lines: an open
  // ticket with 2 lines meeting a closed, invoiced version with 3 would keep its 2.
  bool changed = takeSettledTicketParts(held, newer);
  if (!ended && !locked && !sameLines(held, newer)) {
    held.lines.clear();
    for (const auto& line : newer.lines) held.lines.push_back(std::make_shared<TicketLine>(*line));
    changed = true;
  }
  // An ended newer version has already passed on its status above, so only moves between unended
  // states remain.
  if (!ticketHasEnded(held) && held.status != newer.status) {
    held.status = newer.status;
    changed = true;
  }
  return changed;
}

// A colour marks a car even for these sale types; without one, ticketVehicleSummary shows carPlate
// as a table.
bool ticketUsesTableReference(const Ticket& ticket) {
  return (ticket.saleType == SaleType::quorvel || ticket.saleType == SaleType::staffOrders) &&
         core::isBlank(ticket.carColorHex);
}

bool ticketHasVehicleInfo(const Ticket& ticket) {
  return !core::isBlank(ticket.carPlate) || !core::isBlank(ticket.carColorHex);
}

QString vehicleColorName(const QString& hex) {
  static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 10> kNames{{
      {u"#FFFFFF", u"White"},
      {u"#000000", u"Black"},
      {u"#C0C0C0", u"Silver"},
      {u"#808080", u"Gray"},
      {u"#FF0000", u"Red"},
      {u"#0000FF", u"Blue"},
      {u"#008000", u"Green"},
      {u"#FFFF00", u"Yellow"},
      {u"#A52A2A", u"Brown"},
      {u"#FFA500", u"Orange"},
  }};
  const QString code = core::trimText(hex).toUpper();
  if (code.isEmpty()) return QString();
  for (const auto& [text, name] : kNames) {
    if (QStringView(text.data(), static_cast<qsizetype>(text.size())) == code) {
      return QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
    }
  }
  // A code outside the table comes back upper-cased: " #12ab34" gives "#12AB34".
  return code;
}

QString customerOrderNote(const Ticket& ticket) {
  const QString note = core::trimText(ticket.note);
  const qsizetype at = note.indexOf(QLatin1String("Notes:"));
  if (at < 0) return QString();
  // Skips the 6 characters of the first "Notes:", so "Table 4 Notes: no ice" gives "no ice".
  return core::trimText(note.mid(at + 6));
}

// Plate "ab 12" with colour "#ff0000" gives "Plate AB 12 - Red"; a table reference "t4" gives
// "Table T4".
QString ticketVehicleSummary(const Ticket& ticket) {
  const bool tableReference = ticketUsesTableReference(ticket);
  QStringList parts;
  const QString plate = core::trimText(ticket.carPlate).toUpper();
  if (!plate.isEmpty()) {
    parts.append((tableReference ? QStringLiteral("Table ") : QStringLiteral("Plate ")) + plate);
  }
  if (!tableReference) {
    const QString color = vehicleColorName(ticket.carColorHex);
    if (!color.isEmpty()) parts.append(color);
  }
  return parts.join(QStringLiteral(" - "));
}

// Without payments the state is unpaid even at a total of 0. Otherwise up to 0.001 may be missing:
// 4.9995 of 5 is paid, 4.998 is partial.
TicketPaymentState ticketPaymentState(const Ticket& ticket) {
  if (ticket.payments.empty()) return TicketPaymentState::unpaid;
  // Written so that a difference that is not a number counts as not paid.
  return ticket.total() - ticket.paid() <= 0.001 ? TicketPaymentState::paid
                                                 : TicketPaymentState::partial;
}

bool ticketIsPaid(const Ticket& ticket) {
  return ticketPaymentState(ticket) == TicketPaymentState::paid;
}

}  // namespace models
