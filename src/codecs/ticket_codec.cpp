#include "codecs/ticket_codec.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "codecs/codec_support.h"
#include "codecs/menu_codec.h"
#include "codecs/restaurant_codec.h"
#include "core/json_fingerprint.h"
#include "core/text.h"

namespace codecs {

using core::Json;
using core::lenient::asNullableString;
using core::lenient::field;

namespace {

// The invoice fields that the ticket object and the export object share, in their order.
void writeInvoiceFields(Json& out, const models::Ticket& ticket) {
  put(out, "invoiceSequence", ticket.invoiceSequence);
  put(out, "previousInvoiceHash", jsonText(ticket.previousInvoiceHash));
  put(out, "invoiceHash", jsonText(ticket.invoiceHash));
  put(out, "invoicePayloadJson", jsonText(ticket.invoicePayloadJson));
  put(out, "invoiceXmlPayload", jsonText(ticket.invoiceXmlPayload));
  put(out, "invoiceQrPayload", jsonText(ticket.invoiceQrPayload));
  put(out, "invoiceQrFormat", enumJson(ticket.invoiceQrFormat));
  put(out, "eInvoiceSubmissionModel", enumJson(ticket.eInvoiceSubmissionModel));
  put(out, "eInvoiceStatus", enumJson(ticket.eInvoiceStatus));
  put(out, "eInvoiceResponsePayload", jsonText(ticket.eInvoiceResponsePayload));
  put(out, "eInvoiceProviderReference", jsonText(ticket.eInvoiceProviderReference));
  put(out, "eInvoiceAuthorityReference", jsonText(ticket.eInvoiceAuthorityReference));
  put(out, "eInvoiceRejectionReason", jsonText(ticket.eInvoiceRejectionReason));
  put(out, "eInvoiceSubmittedAt", nullableDateJson(ticket.eInvoiceSubmittedAt));
  put(out, "eInvoiceAcceptedAt", nullableDateJson(ticket.eInvoiceAcceptedAt));
  put(out, "invoiceIssuedAt", nullableDateJson(ticket.invoiceIssuedAt));
  put(out, "invoiceLocked", ticket.invoiceLocked);
  put(out, "creditNoteForInvoiceUuid", jsonText(ticket.creditNoteForInvoiceUuid));
  put(out, "creditNoteForOrderNumber", jsonText(ticket.creditNoteForOrderNumber));
}

// The record of the index under the first of the two ids that names one, else null.
template <typename Index>
typename Index::mapped_type recordOf(const Index& index, const QString& id, const QString& copyId) {
  for (const QString* key : {&id, &copyId}) {
    if (const auto it = index.constFind(*key); it != index.constEnd() && it.value()) {
      return it.value();
    }
  }
  return nullptr;
}

// The record of the same document, by the object's id or else by its copy's (what writing the
// ticket again names); else a record of its own read from the copy, which the store's lists do
// not get.
template <typename J>
std::shared_ptr<models::AppUser> resolvedUser(const J& map, const UsersById& users) {
  const auto& copy = mapView(field(map, "openedBy"));
  if (auto user = recordOf(users, textField(map, "openedById"), textField(copy, "id"))) return user;
  return userFromJson(copy);
}

template <typename J>
std::shared_ptr<models::MenuItem> resolvedItem(const J& map, const MenuItemsById& menuItems,
                                               const core::Clock& clock, bool asSold,
                                               SoldItemCopies* soldItems) {
  const auto& copyValue = field(map, "item");
  const auto& copy = mapView(copyValue);
  const QString copyId = textField(copy, "id");
  if (!asSold || !copyValue.is_object()) {
    auto item = recordOf(menuItems, textField(map, "itemId"), copyId);
    if (!item) return menuItemFromJson(copy, clock);
    // A settled line without a copy of its own takes the menu's record as it is now.
    return asSold ? models::soldItemCopy(*item) : item;
  }
  if (soldItems == nullptr) return menuItemFromJson(copy, clock);
  // A copy of the very same values as one read before reads as the record that one became.
  std::uint64_t print = 0;
  if constexpr (std::is_same_v<J, core::JsonView>) {
    print = core::fingerprintAsWritten(copyValue);
    if (const auto it = soldItems->byPrint.constFind(print); it != soldItems->byPrint.constEnd()) {
      return it.value();
    }
  }
  auto item = menuItemFromJson(copy, clock);
  auto& seen = soldItems->byId[copyId];
  const auto known = std::find_if(seen.begin(), seen.end(), [&item](const auto& other) {
    return models::sameMenuItem(*other, *item);
  });
  if (known == seen.end()) {
    seen.push_back(item);
  } else {
    item = *known;
  }
  if constexpr (std::is_same_v<J, core::JsonView>) soldItems->byPrint.insert(print, item);
  return item;
}

}  // namespace

Json ticketToJson(const models::Ticket& ticket) { return ticketToJson(ticket, nullptr); }

Json ticketToJson(const models::Ticket& ticket, TicketJsonCache* cache) {
  Json lines = Json::array();
  lines.get_ref<Json::array_t&>().reserve(ticket.lines.size());
  for (const auto& line : ticket.lines) {
    if (line) lines.push_back(ticketLineToJson(*line, cache));
  }
  Json payments = Json::array();
  payments.get_ref<Json::array_t&>().reserve(ticket.payments.size());
  for (const auto& payment : ticket.payments) {
    if (payment) payments.push_back(paymentToJson(*payment));
  }
  static const models::AppUser kNoUser;
  const models::AppUser& openedBy = ticket.openedBy ? *ticket.openedBy : kNoUser;

  Json out = objectJson(54);
  put(out, "id", jsonText(ticket.id));
  put(out, "number", jsonText(ticket.number));
  put(out, "openedAt", dateJson(ticket.openedAt));
  put(out, "openedById", jsonText(openedBy.id));
  if (cache != nullptr) {
    auto [it, isNew] = cache->users.try_emplace(ticket.openedBy.get());
    if (isNew) it->second = userToJson(openedBy);
    put(out, "openedBy", it->second);
  } else {
    put(out, "openedBy", userToJson(openedBy));
  }
  put(out, "branchId", jsonText(ticket.branchId));
  put(out, "tableId", nullableTextJson(ticket.tableId));
  put(out, "customerId", nullableTextJson(ticket.customerId));
  put(out, "saleType", enumJson(ticket.saleType));
  put(out, "onlineSourceName", jsonText(ticket.onlineSourceName));
  put(out, "portalSessionToken", nullableTextJson(ticket.portalSessionToken));
  put(out, "portalSessionTimestamp", jsonText(ticket.portalSessionTimestamp));
  put(out, "portalSessionSignature", jsonText(ticket.portalSessionSignature));
  put(out, "portalClientIp", jsonText(ticket.portalClientIp));
  put(out, "portalClientMac", jsonText(ticket.portalClientMac));
  put(out, "carPlate", jsonText(ticket.carPlate));
  put(out, "carColorHex", jsonText(ticket.carColorHex));
  put(out, "whatsAppNumber", jsonText(ticket.whatsAppNumber));
  put(out, "whatsAppConsent", ticket.whatsAppConsent);
  put(out, "whatsAppConsentAt", nullableDateJson(ticket.whatsAppConsentAt));
  put(out, "whatsAppConsentSource", jsonText(ticket.whatsAppConsentSource));
  put(out, "readyNotificationStatus", enumJson(ticket.readyNotificationStatus));
  put(out, "readyNotificationQueuedAt", nullableDateJson(ticket.readyNotificationQueuedAt));
  put(out, "receiptNotificationStatus", enumJson(ticket.receiptNotificationStatus));
  put(out, "receiptNotificationQueuedAt", nullableDateJson(ticket.receiptNotificationQueuedAt));
  put(out, "cashCounterNumber", jsonText(ticket.cashCounterNumber));
  put(out, "taxInvoiceKind", enumJson(ticket.taxInvoiceKind));
  put(out, "invoiceUuid", jsonText(ticket.invoiceUuid));
  writeInvoiceFields(out, ticket);
  put(out, "lines", std::move(lines));
  put(out, "payments", std::move(payments));
  put(out, "discount", doubleJson(ticket.discount));
  put(out, "serviceCharge", doubleJson(ticket.serviceCharge));
  put(out, "stockDeducted", ticket.stockDeducted);
  put(out, "status", enumJson(ticket.status));
  put(out, "note", jsonText(ticket.note));
  return out;
}

Json ticketLineToJson(const models::TicketLine& line) { return ticketLineToJson(line, nullptr); }

Json ticketLineToJson(const models::TicketLine& line, TicketJsonCache* cache) {
  static const models::MenuItem kNoItem;
  const models::MenuItem& item = line.item ? *line.item : kNoItem;
  Json modifiers = Json::array();
  modifiers.get_ref<Json::array_t&>().reserve(line.modifiers.size());
  for (const auto& option : line.modifiers) {
    if (option) modifiers.push_back(modifierOptionToJson(*option));
  }
  Json out = objectJson(9);
  put(out, "id", jsonText(line.id));
  put(out, "itemId", jsonText(item.id));
  if (cache != nullptr && line.item) {
    // Every line of an item writes the same object: built once per snapshot, copied after that.
    auto [it, isNew] = cache->items.try_emplace(line.item.get());
    if (isNew) it->second = menuItemToJson(item);
    put(out, "item", it->second);
  } else {
    put(out, "item", menuItemToJson(item));
  }
  put(out, "quantity", line.quantity);
  put(out, "modifiers", std::move(modifiers));
  put(out, "note", jsonText(line.note));
  put(out, "sentToKitchen", line.sentToKitchen);
  put(out, "gifted", line.gifted);
  put(out, "returned", line.returned);
  return out;
}

Json paymentToJson(const models::TicketPayment& payment) {
  Json out = objectJson(6);
  put(out, "id", jsonText(payment.id));
  put(out, "type", enumJson(payment.type));
  put(out, "amount", doubleJson(payment.amount));
  put(out, "tenderedAmount", doubleJson(payment.tenderedAmount));
  put(out, "changeDue", doubleJson(payment.changeDue));
  put(out, "paidAt", dateJson(payment.paidAt));
  return out;
}

template <typename J>
std::shared_ptr<models::Ticket> ticketFromJson(const J& map, const UsersById& users,
                                               const MenuItemsById& menuItems,
                                               const core::Clock& clock,
                                               SoldItemCopies* soldItems) {
  using models::WhatsAppDeliveryStatus;
  const core::DateTime now = clock.now();
  auto ticket = std::make_shared<models::Ticket>();
  models::Ticket& t = *ticket;
  t.id = textField(map, "id");
  t.number = textField(map, "number");
  t.openedAt = dateField(map, "openedAt", now);
  t.openedBy = resolvedUser(map, users);
  t.branchId = textField(map, "branchId", QString::fromUtf16(models::kMainBranchId));
  t.tableId = asNullableString(field(map, "tableId"));
  t.customerId = asNullableString(field(map, "customerId"));
  t.saleType = saleTypeFromJson(field(map, "saleType"), models::SaleType::table);
  t.onlineSourceName = textField(map, "onlineSourceName");
  t.portalSessionToken = asNullableString(field(map, "portalSessionToken"));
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
  // Payments first: they decide whether the lines keep their items as sold.
  if (const auto& list = field(map, "payments"); list.is_array()) {
    for (const auto& element : list) t.payments.push_back(paymentFromJson(mapView(element), clock));
  }
  const bool asSold = models::ticketKeepsItemsAsSold(t);
  if (const auto& list = field(map, "lines"); list.is_array()) {
    for (const auto& element : list) {
      t.lines.push_back(ticketLineFromJson(mapView(element), menuItems, clock, asSold, soldItems));
    }
  }
  t.discount = doubleField(map, "discount");
  t.serviceCharge = doubleField(map, "serviceCharge");
  t.stockDeducted = boolField(map, "stockDeducted", false);
  t.status = enumField(map, "status", models::TicketStatus::open);
  t.note = textField(map, "note");
  return ticket;
}

std::shared_ptr<models::Ticket> ticketFromJson(const core::Json& map, const UsersById& users,
                                               const MenuItemsById& menuItems,
                                               const core::Clock& clock,
                                               SoldItemCopies* soldItems) {
  return ticketFromJson<core::Json>(map, users, menuItems, clock, soldItems);
}

std::shared_ptr<models::Ticket> ticketFromJson(const core::JsonView& map, const UsersById& users,
                                               const MenuItemsById& menuItems,
                                               const core::Clock& clock,
                                               SoldItemCopies* soldItems) {
  return ticketFromJson<core::JsonView>(map, users, menuItems, clock, soldItems);
}

template <typename J>
std::shared_ptr<models::TicketLine> ticketLineFromJson(const J& map, const MenuItemsById& menuItems,
                                                       const core::Clock& clock, bool asSold,
                                                       SoldItemCopies* soldItems) {
  auto line = std::make_shared<models::TicketLine>();
  line->id = textField(map, "id");
  line->item = resolvedItem(map, menuItems, clock, asSold, soldItems);
  line->quantity = intField(map, "quantity", 1);
  if (const auto& list = field(map, "modifiers"); list.is_array()) {
    for (const auto& element : list)
      line->modifiers.push_back(modifierOptionFromJson(mapView(element)));
  }
  line->note = textField(map, "note");
  line->sentToKitchen = boolField(map, "sentToKitchen", false);
  line->gifted = boolField(map, "gifted", false);
  line->returned = boolField(map, "returned", false);
  return line;
}

std::shared_ptr<models::TicketLine> ticketLineFromJson(const core::Json& map,
                                                       const MenuItemsById& menuItems,
                                                       const core::Clock& clock, bool asSold,
                                                       SoldItemCopies* soldItems) {
  return ticketLineFromJson<core::Json>(map, menuItems, clock, asSold, soldItems);
}

std::shared_ptr<models::TicketLine> ticketLineFromJson(const core::JsonView& map,
                                                       const MenuItemsById& menuItems,
                                                       const core::Clock& clock, bool asSold,
                                                       SoldItemCopies* soldItems) {
  return ticketLineFromJson<core::JsonView>(map, menuItems, clock, asSold, soldItems);
}

template <typename J>
std::shared_ptr<models::TicketPayment> paymentFromJson(const J& map, const core::Clock& clock) {
  return std::make_shared<models::TicketPayment>(models::TicketPayment{
      .id = textField(map, "id"),
      .type = enumField(map, "type", models::PaymentType::cash),
      .amount = doubleField(map, "amount"),
      .paidAt = dateField(map, "paidAt", clock.now()),
      .tenderedAmount = doubleField(map, "tenderedAmount"),
      .changeDue = doubleField(map, "changeDue"),
  });
}

std::shared_ptr<models::TicketPayment> paymentFromJson(const core::Json& map,
                                                       const core::Clock& clock) {
  return paymentFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::TicketPayment> paymentFromJson(const core::JsonView& map,
                                                       const core::Clock& clock) {
  return paymentFromJson<core::JsonView>(map, clock);
}

template <typename J>
models::SaleType saleTypeFromJson(const J& raw, models::SaleType fallback) {
  const QString name = raw.is_string() ? core::lenient::asString(raw) : QString();
  if (name == u"waiter" || name == u"staff_orders") return models::SaleType::staffOrders;
  if (name == u"drive_thru" || name == u"drivethru") return models::SaleType::driveThru;
  return core::enumFromName<models::SaleType>(name).value_or(fallback);
}

models::SaleType saleTypeFromJson(const core::Json& raw, models::SaleType fallback) {
  return saleTypeFromJson<core::Json>(raw, fallback);
}

models::SaleType saleTypeFromJson(const core::JsonView& raw, models::SaleType fallback) {
  return saleTypeFromJson<core::JsonView>(raw, fallback);
}

Json ticketEInvoiceToJson(const models::Ticket& ticket, const models::PosSettings& settings) {
  Json out = objectJson(31);
  put(out, "id", jsonText(ticket.invoiceUuid));
  put(out, "ticketId", jsonText(ticket.id));
  put(out, "ticketNumber", jsonText(ticket.number));
  put(out, "branchId", jsonText(ticket.branchId));
  put(out, "saleType", enumJson(ticket.saleType));
  put(out, "profile", enumJson(settings.taxAuthorityProfile));
  put(out, "countryCode", jsonText(models::taxAuthorityCountryCode(settings.taxAuthorityProfile)));
  put(out, "invoiceKind", enumJson(ticket.taxInvoiceKind));
  put(out, "invoiceUuid", jsonText(ticket.invoiceUuid));
  writeInvoiceFields(out, ticket);
  put(out, "total", doubleJson(ticket.total()));
  put(out, "tax", doubleJson(ticket.tax()));
  put(out, "currency", jsonText(settings.currency));
  return out;
}

}  // namespace codecs
