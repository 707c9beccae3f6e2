#include "models/ticket.h"

#include <QStringList>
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

double TicketLine::subtotal() const {
  if (gifted) return 0.0;
  const double value = unitPrice() * quantity;
  return returned ? -value : value;
}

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
  return code;
}

QString customerOrderNote(const Ticket& ticket) {
  const QString note = core::trimText(ticket.note);
  const qsizetype at = note.indexOf(QLatin1String("Notes:"));
  if (at < 0) return QString();
  return core::trimText(note.mid(at + 6));
}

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
