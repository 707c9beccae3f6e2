/*
 * Turns tickets, their lines and their payments into JSON and back, and builds a separate invoice
 * export object from a ticket and the settings. Writing goes from the ticket down to its lines and
 * payments; a line embeds a full copy of its menu item beside the item's id, as the ticket does
 * for the user who opened it. Reading looks these ids up in maps the caller passes in, so the maps
 * have to be filled before tickets are read. Writer and reader name their keys separately, so a
 * key added or renamed on one side needs the same change on the other.
 */
#include "persistence/codecs/ticket_codec.h"

#include "core/text.h"
#include "persistence/codecs/codec_support.h"
#include "persistence/codecs/menu_codec.h"
#include "persistence/codecs/restaurant_codec.h"

namespace codecs {

using core::Json;
using core::lenient::_field;
using core::lenient::_map;
using core::lenient::_nullableString;

namespace {

// The invoice fields that the ticket object and the export object share, in their order.
void writeInvoiceFields(Json& out, const models::Ticket& ticket) {
  // Adds to an object the caller has already begun, so the place of the call decides where this
  // block stands among the other keys. The invoice's own UUID is not in the block: both callers
  // write it themselves just before.
  out["invoiceSequence"] = ticket.invoiceSequence;
  out["previousInvoiceHash"] = textJson(ticket.previousInvoiceHash);
  out["invoiceHash"] = textJson(ticket.invoiceHash);
  out["invoicePayloadJson"] = textJson(ticket.invoicePayloadJson);
  out["invoiceXmlPayload"] = textJson(ticket.invoiceXmlPayload);
  out["invoiceQrPayload"] = textJson(ticket.invoiceQrPayload);
  out["invoiceQrFormat"] = enumJson(ticket.invoiceQrFormat);
  out["eInvoiceSubmissionModel"] = enumJson(ticket.eInvoiceSubmissionModel);
  out["eInvoiceStatus"] = enumJson(ticket.eInvoiceStatus);
  out["eInvoiceResponsePayload"] = textJson(ticket.eInvoiceResponsePayload);
  out["eInvoiceProviderReference"] = textJson(ticket.eInvoiceProviderReference);
  out["eInvoiceAuthorityReference"] = textJson(ticket.eInvoiceAuthorityReference);
  out["eInvoiceRejectionReason"] = textJson(ticket.eInvoiceRejectionReason);
  out["eInvoiceSubmittedAt"] = nullableDateJson(ticket.eInvoiceSubmittedAt);
  out["eInvoiceAcceptedAt"] = nullableDateJson(ticket.eInvoiceAcceptedAt);
  out["invoiceIssuedAt"] = nullableDateJson(ticket.invoiceIssuedAt);
  out["invoiceLocked"] = ticket.invoiceLocked;
  out["creditNoteForInvoiceUuid"] = textJson(ticket.creditNoteForInvoiceUuid);
  out["creditNoteForOrderNumber"] = textJson(ticket.creditNoteForOrderNumber);
}

// The record of the same document when one has the id, else a record of its own read from the
// copy, which the store's lists do not get.
std::shared_ptr<models::AppUser> resolvedUser(const Json& map, const UsersById& users) {
  // A match hands out the very object held in the map, so the ticket shares it and later changes
  // to that user show on the ticket as well. An entry that holds a null pointer counts as no match
  // and falls through to the embedded copy.
  const QString id = textField(map, "openedById");
  if (const auto it = users.constFind(id); it != users.constEnd() && it.value()) return it.value();
  return _userFromJson(_map(_field(map, "openedBy")));
}

// Works like resolvedUser, for the menu item of a line. The clock is needed only for the embedded
// copy, whose reader takes it; an item found by id is returned as it stands, even where the
// embedded copy differs from it.
std::shared_ptr<models::MenuItem> resolvedItem(const Json& map, const MenuItemsById& menuItems,
                                               const core::Clock& clock) {
  const QString id = textField(map, "itemId");
  if (const auto it = menuItems.constFind(id); it != menuItems.constEnd() && it.value()) {
    return it.value();
  }
  return _menuItemFromJson(_map(_field(map, "item")), clock);
}

}  // namespace

// Lines and payments are built first as arrays and moved into the object at their place in the key
// order. Null pointers in either list are left out, so the stored array can be shorter than the
// list in memory.
Json _ticketToJson(const models::Ticket& ticket) {
  Json lines = Json::array();
  for (const auto& line : ticket.lines) {
    if (line) lines.push_back(_ticketLineToJson(*line));
  }
  Json payments = Json::array();
  for (const auto& payment : ticket.payments) {
    if (payment) payments.push_back(_paymentToJson(*payment));
  }
  // A ticket without a user is written with a default one, so "openedBy" is still a full object.
  // "openedById" is taken from this same value, which keeps the id and the embedded copy in
  // agreement.
  const models::AppUser openedBy = ticket.openedBy ? *ticket.openedBy : models::AppUser();

  Json out = Json::object();
  out["id"] = textJson(ticket.id);
  out["number"] = textJson(ticket.number);
  out["openedAt"] = dateJson(ticket.openedAt);
  out["openedById"] = textJson(openedBy.id);
  out["openedBy"] = _userToJson(openedBy);
  out["branchId"] = textJson(ticket.branchId);
  // The table, the customer and the portal session token are optional and go through the nullable
  // writer, unlike the plain texts around them. The reader uses _nullableString for the same keys,
  // so both sides must change together.
  out["tableId"] = nullableTextJson(ticket.tableId);
  out["customerId"] = nullableTextJson(ticket.customerId);
  out["saleType"] = enumJson(ticket.saleType);
  out["onlineSourceName"] = textJson(ticket.onlineSourceName);
  out["portalSessionToken"] = nullableTextJson(ticket.portalSessionToken);
  out["portalSessionTimestamp"] = textJson(ticket.portalSessionTimestamp);
  out["portalSessionSignature"] = textJson(ticket.portalSessionSignature);
  out["portalClientIp"] = textJson(ticket.portalClientIp);
  out["portalClientMac"] = textJson(ticket.portalClientMac);
  out["carPlate"] = textJson(ticket.carPlate);
  out["carColorHex"] = textJson(ticket.carColorHex);
  out["whatsAppNumber"] = textJson(ticket.whatsAppNumber);
  out["whatsAppConsent"] = ticket.whatsAppConsent;
  out["whatsAppConsentAt"] = nullableDateJson(ticket.whatsAppConsentAt);
  out["whatsAppConsentSource"] = textJson(ticket.whatsAppConsentSource);
  out["readyNotificationStatus"] = enumJson(ticket.readyNotificationStatus);
  out["readyNotificationQueuedAt"] = nullableDateJson(ticket.readyNotificationQueuedAt);
  out["receiptNotificationStatus"] = enumJson(ticket.receiptNotificationStatus);
  out["receiptNotificationQueuedAt"] = nullableDateJson(ticket.receiptNotificationQueuedAt);
  out["cashCounterNumber"] = textJson(ticket.cashCounterNumber);
  out["taxInvoiceKind"] = enumJson(ticket.taxInvoiceKind);
  out["invoiceUuid"] = textJson(ticket.invoiceUuid);
  // The shared block sits between "invoiceUuid" and "lines". Moving this call changes the order of
  // keys in the stored ticket.
  writeInvoiceFields(out, ticket);
  out["lines"] = std::move(lines);
  out["payments"] = std::move(payments);
  out["discount"] = doubleJson(ticket.discount);
  out["serviceCharge"] = doubleJson(ticket.serviceCharge);
  out["stockDeducted"] = ticket.stockDeducted;
  out["status"] = enumJson(ticket.status);
  out["note"] = textJson(ticket.note);
  return out;
}

// A line without an item is written with a default item, so "itemId" and "item" come from one
// value and cannot disagree. Null modifiers are dropped, like null lines in the ticket.
Json _ticketLineToJson(const models::TicketLine& line) {
  const models::MenuItem item = line.item ? *line.item : models::MenuItem();
  Json modifiers = Json::array();
  for (const auto& option : line.modifiers) {
    if (option) modifiers.push_back(_modifierOptionToJson(*option));
  }
  Json out = Json::object();
  out["id"] = textJson(line.id);
  out["itemId"] = textJson(item.id);
  out["item"] = _menuItemToJson(item);
  out["quantity"] = line.quantity;
  out["modifiers"] = std::move(modifiers);
  out["note"] = textJson(line.note);
  out["sentToKitchen"] = line.sentToKitchen;
  out["gifted"] = line.gifted;
  out["returned"] = line.returned;
  return out;
}

// Amount, tendered amount and change are stored as three separate numbers. Nothing here derives
// one from another, so they are written just as the payment holds them.
Json _paymentToJson(const models::TicketPayment& payment) {
  Json out = Json::object();
  out["id"] = textJson(payment.id);
  out["type"] = enumJson(payment.type);
  out["amount"] = doubleJson(payment.amount);
  out["tenderedAmount"] = doubleJson(payment.tenderedAmount);
  out["changeDue"] = doubleJson(payment.changeDue);
  out["paidAt"] = dateJson(payment.paidAt);
  return out;
}

// Builds a new ticket from whatever the map holds. Fields that are missing take the defaults named
// here, and the lists start empty. The ticket may share its user and its items with the maps
// passed in, so it does not own them alone.
std::shared_ptr<models::Ticket> _ticketFromJson(const Json& map, const UsersById& users,
                                                const MenuItemsById& menuItems,
                                                const core::Clock& clock) {
  using models::WhatsAppDeliveryStatus;
  // Read once for the ticket's own opening time. Payments without a usable time ask the clock
  // again in _paymentFromJson, so the two times need not be equal.
  const core::DateTime now = clock.now();
  auto ticket = std::make_shared<models::Ticket>();
  models::Ticket& t = *ticket;
  t.id = textField(map, "id");
  t.number = textField(map, "number");
  t.openedAt = dateField(map, "openedAt", now);
  t.openedBy = resolvedUser(map, users);
  // A ticket that names no branch is put under the main branch instead of being left without one.
  t.branchId = textField(map, "branchId", QString::fromUtf16(models::kMainBranchId));
  t.tableId = _nullableString(_field(map, "tableId"));
  t.customerId = _nullableString(_field(map, "customerId"));
  // Sale types go through their own reader because some stored names are not the enum's names.
  // With no usable name the ticket becomes a table sale.
  t.saleType = _saleTypeFromJson(_field(map, "saleType"), models::SaleType::table);
  t.onlineSourceName = textField(map, "onlineSourceName");
  t.portalSessionToken = _nullableString(_field(map, "portalSessionToken"));
  t.portalSessionTimestamp = textField(map, "portalSessionTimestamp");
  t.portalSessionSignature = textField(map, "portalSessionSignature");
  t.portalClientIp = textField(map, "portalClientIp");
  t.portalClientMac = textField(map, "portalClientMac");
  t.carPlate = textField(map, "carPlate");
  t.carColorHex = textField(map, "carColorHex");
  t.whatsAppNumber = textField(map, "whatsAppNumber");
  t.whatsAppConsent = boolField(map, "whatsAppConsent", false);
  t.whatsAppConsentAt = nullableDateField(map, "whatsAppConsentAt");
  t.whatsAppConsentSource = textField(map, "whatsAppConsentSource");
  // Both notification states fall back to "not requested", so a ticket that says nothing about
  // messages does not appear to have one queued.
  t.readyNotificationStatus =
      enumField(map, "readyNotificationStatus", WhatsAppDeliveryStatus::notRequested);
  t.readyNotificationQueuedAt = nullableDateField(map, "readyNotificationQueuedAt");
  t.receiptNotificationStatus =
      enumField(map, "receiptNotificationStatus", WhatsAppDeliveryStatus::notRequested);
  t.receiptNotificationQueuedAt = nullableDateField(map, "receiptNotificationQueuedAt");
  t.cashCounterNumber = textField(map, "cashCounterNumber");
  t.taxInvoiceKind = enumField(map, "taxInvoiceKind", models::TaxInvoiceKind::simplifiedB2c);
  t.invoiceUuid = textField(map, "invoiceUuid");
  t.invoiceSequence = intField(map, "invoiceSequence");
  t.previousInvoiceHash = textField(map, "previousInvoiceHash");
  t.invoiceHash = textField(map, "invoiceHash");
  t.invoicePayloadJson = textField(map, "invoicePayloadJson");
  t.invoiceXmlPayload = textField(map, "invoiceXmlPayload");
  t.invoiceQrPayload = textField(map, "invoiceQrPayload");
  t.invoiceQrFormat = enumField(map, "invoiceQrFormat", models::EInvoiceQrFormat::none);
  t.eInvoiceSubmissionModel =
      enumField(map, "eInvoiceSubmissionModel", models::EInvoiceSubmissionModel::none);
  t.eInvoiceStatus = enumField(map, "eInvoiceStatus", models::EInvoiceStatus::notRequired);
  t.eInvoiceResponsePayload = textField(map, "eInvoiceResponsePayload");
  t.eInvoiceProviderReference = textField(map, "eInvoiceProviderReference");
  t.eInvoiceAuthorityReference = textField(map, "eInvoiceAuthorityReference");
  t.eInvoiceRejectionReason = textField(map, "eInvoiceRejectionReason");
  t.eInvoiceSubmittedAt = nullableDateField(map, "eInvoiceSubmittedAt");
  t.eInvoiceAcceptedAt = nullableDateField(map, "eInvoiceAcceptedAt");
  t.invoiceIssuedAt = nullableDateField(map, "invoiceIssuedAt");
  t.invoiceLocked = boolField(map, "invoiceLocked", false);
  t.creditNoteForInvoiceUuid = textField(map, "creditNoteForInvoiceUuid");
  t.creditNoteForOrderNumber = textField(map, "creditNoteForOrderNumber");
  // Anything but an array leaves the ticket without lines. Inside an array no element is skipped:
  // one that is not an object still yields a line, filled with defaults, so the number and order
  // of lines follow the array.
  if (const Json& list = _field(map, "lines"); list.is_array()) {
    for (const Json& element : list) {
      t.lines.push_back(_ticketLineFromJson(_map(element), menuItems, clock));
    }
  }
  // The same rule as for lines: one payment for each element, and no payments when the value is
  // not an array.
  if (const Json& list = _field(map, "payments"); list.is_array()) {
    for (const Json& element : list) t.payments.push_back(_paymentFromJson(_map(element), clock));
  }
  t.discount = doubleField(map, "discount");
  t.serviceCharge = doubleField(map, "serviceCharge");
  t.stockDeducted = boolField(map, "stockDeducted", false);
  t.status = enumField(map, "status", models::TicketStatus::open);
  t.note = textField(map, "note");
  return ticket;
}

// Reads one line and resolves its item through the same map the ticket was given, so two lines
// with the same known item id point to one shared item.
std::shared_ptr<models::TicketLine> _ticketLineFromJson(const Json& map,
                                                        const MenuItemsById& menuItems,
                                                        const core::Clock& clock) {
  auto line = std::make_shared<models::TicketLine>();
  line->id = textField(map, "id");
  line->item = resolvedItem(map, menuItems, clock);
  // A line that does not give its quantity counts as one piece. _ticketTotal, which works on the
  // raw JSON, uses the same default; changing one alone would make the totals differ.
  line->quantity = intField(map, "quantity", 1);
  if (const Json& list = _field(map, "modifiers"); list.is_array()) {
    for (const Json& element : list)
      line->modifiers.push_back(_modifierOptionFromJson(_map(element)));
  }
  line->note = textField(map, "note");
  line->sentToKitchen = boolField(map, "sentToKitchen", false);
  line->gifted = boolField(map, "gifted", false);
  line->returned = boolField(map, "returned", false);
  return line;
}

// The initializers follow the order in which the struct declares its members, as C++ requires for
// designated initializers; that is why paidAt stands before tenderedAmount here though the writer
// puts it last.
std::shared_ptr<models::TicketPayment> _paymentFromJson(const Json& map, const core::Clock& clock) {
  return std::make_shared<models::TicketPayment>(models::TicketPayment{
      .id = textField(map, "id"),
      .type = enumField(map, "type", models::PaymentType::cash),
      .amount = doubleField(map, "amount"),
      .paidAt = dateField(map, "paidAt", clock.now()),
      .tenderedAmount = doubleField(map, "tenderedAmount"),
      .changeDue = doubleField(map, "changeDue"),
  });
}

// Maps the alternative names first, then tries the enum's own names, then gives the fallback. For
// example "waiter" and "staff_orders" both become staffOrders, and "drivethru" becomes driveThru.
// These comparisons are exact, so upper and lower case matter.
models::SaleType _saleTypeFromJson(const Json& raw, models::SaleType fallback) {
  // A value that is not a string becomes an empty name instead of raising an error, which get_ref
  // would do on the wrong type.
  const QString name =
      raw.is_string() ? core::fromStd(raw.get_ref<const std::string&>()) : QString();
  if (name == u"waiter" || name == u"staff_orders") return models::SaleType::staffOrders;
  if (name == u"drive_thru" || name == u"drivethru") return models::SaleType::driveThru;
  return core::enumFromName<models::SaleType>(name).value_or(fallback);
}

// Builds the export from the ticket's invoice data and the settings' tax profile and currency. It
// carries no lines and no payments, only the totals, and the invoice's UUID appears twice, as "id"
// and as "invoiceUuid".
Json _ticketEInvoiceToJson(const models::Ticket& ticket, const models::PosSettings& settings) {
  Json out = Json::object();
  out["id"] = textJson(ticket.invoiceUuid);
  out["ticketId"] = textJson(ticket.id);
  out["ticketNumber"] = textJson(ticket.number);
  out["branchId"] = textJson(ticket.branchId);
  out["saleType"] = enumJson(ticket.saleType);
  // Profile, country code and currency come from the settings passed in, not from the ticket, so
  // exporting the same ticket under other settings gives another object.
  out["profile"] = enumJson(settings.taxAuthorityProfile);
  out["countryCode"] = textJson(models::taxAuthorityCountryCode(settings.taxAuthorityProfile));
  out["invoiceKind"] = enumJson(ticket.taxInvoiceKind);
  out["invoiceUuid"] = textJson(ticket.invoiceUuid);
  writeInvoiceFields(out, ticket);
  // Total and tax are computed by the ticket at the time of the call; they are not taken from the
  // stored invoice payload.
  out["total"] = doubleJson(ticket.total());
  out["tax"] = doubleJson(ticket.tax());
  out["currency"] = textJson(settings.currency);
  return out;
}

}  // namespace codecs
