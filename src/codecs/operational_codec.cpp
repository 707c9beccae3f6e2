/*
 * Turns the day-to-day records around the tickets, from stock, customers and cash to sync changes
 * and print jobs, into JSON objects and back. A writer creates an object and puts the record's
 * fields under fixed keys. The matching reader is a template that looks up the same keys and fills
 * gaps with defaults; two thin overloads run it for core::Json and core::JsonView, so both inputs
 * get identical rules. A key renamed on one side only would therefore not raise an error but load
 * as its default. No state is kept between calls; readers that need a time for a missing date take
 * it from the clock passed in.
 */
#include "codecs/operational_codec.h"

#include <cmath>
#include <limits>

#include "codecs/codec_support.h"
#include "codecs/secret_protection.h"
#include "codecs/ticket_codec.h"
#include "core/text.h"
#include "models/restaurant.h"

namespace codecs {

using core::Json;
using core::lenient::field;

namespace {

// Both directions of the apiKey field take their purpose from here, so protecting and unprotecting
// use the same text. A changed constant would no longer match the purpose that already stored keys
// were protected with. fromUtf16 is called without a length, so the constant must end in a zero
// unit.
QString apiKeyPurpose() { return QString::fromUtf16(kApiKeyPurpose); }

}  // namespace

// --- Inventory items ---

Json inventoryItemToJson(const models::InventoryItem& item) {
  // The argument equals the number of keys put below: seven fixed ones, plus openingCost when the
  // item has it. The other writers pass a fixed count in the same way; keep it in step when a
  // field is added or removed.
  Json out = objectJson(item.openingCost ? 8 : 7);
  put(out, "id", jsonText(item.id));
  put(out, "name", jsonText(item.name));
  put(out, "unit", enumJson(item.unit));
  put(out, "onHand", doubleJson(item.onHand));
  put(out, "reorderAt", doubleJson(item.reorderAt));
  put(out, "lastCost", doubleJson(item.lastCost));
  put(out, "branchId", jsonText(item.branchId));
  // Only when kept: an item stored without it is written as it was.
  if (item.openingCost) put(out, "openingCost", doubleJson(*item.openingCost));
  return out;
}

// Kept only when it reads as a number: missing, null or anything else is none.
template <typename J>
std::optional<double> openingCostField(const J& map) {
  // NaN serves as the mark for "no number here". A fallback of 0 could not do that, because a
  // stored 0 is a real opening cost and must stay distinct from none.
  const double cost =
      core::lenient::asDouble(field(map, "openingCost"), std::numeric_limits<double>::quiet_NaN());
  // The NaN fallback fails this test and becomes nullopt, as an infinity would. A stored 12.5
  // comes back as 12.5, and a stored 0 as an optional holding 0, which inventoryItemToJson writes
  // again because it tests for presence and not for the value.
  return std::isfinite(cost) ? std::optional<double>(cost) : std::nullopt;
}

// One body serves both input types, so a field added or a default changed here takes effect for
// both overloads below.
template <typename J>
std::shared_ptr<models::InventoryItem> inventoryItemFromJson(const J& map) {
  // Designated initialisers must follow the order in which the struct declares its members, which
  // is why branchId stands before onHand here but comes last among the fixed keys in the writer.
  // The difference is harmless, as fields are found by key. A missing branchId puts the item in
  // the main branch.
  return std::make_shared<models::InventoryItem>(models::InventoryItem{
      .id = textField(map, "id"),
      .name = textField(map, "name"),
      .unit = enumField(map, "unit", models::InventoryUnit::each),
      .branchId = textField(map, "branchId", mainBranchId()),
      .onHand = doubleField(map, "onHand"),
      .reorderAt = doubleField(map, "reorderAt"),
      .lastCost = doubleField(map, "lastCost"),
      .openingCost = openingCostField(map),
  });
}

std::shared_ptr<models::InventoryItem> inventoryItemFromJson(const core::Json& map) {
  // The explicit template argument is needed. A plain inventoryItemFromJson(map) would prefer this
  // non-template overload over the template and call itself without end. The same holds for the
  // other pairs of overloads in this file.
  return inventoryItemFromJson<core::Json>(map);
}

std::shared_ptr<models::InventoryItem> inventoryItemFromJson(const core::JsonView& map) {
  return inventoryItemFromJson<core::JsonView>(map);
}

// --- Customers ---

Json customerToJson(const models::Customer& customer) {
  Json out = objectJson(5);
  put(out, "id", jsonText(customer.id));
  put(out, "name", jsonText(customer.name));
  put(out, "phone", jsonText(customer.phone));
  put(out, "email", jsonText(customer.email));
  // Integers and booleans are put directly, while text, enums, doubles and dates go through a
  // helper that makes the JSON value.
  put(out, "loyaltyPoints", customer.loyaltyPoints);
  return out;
}

// A customer has neither a date nor a branch, so this reader needs no clock and the result depends
// on the object alone.
template <typename J>
std::shared_ptr<models::Customer> customerFromJson(const J& map) {
  return std::make_shared<models::Customer>(models::Customer{
      .id = textField(map, "id"),
      .name = textField(map, "name"),
      .phone = textField(map, "phone"),
      .email = textField(map, "email"),
      .loyaltyPoints = intField(map, "loyaltyPoints"),
  });
}

std::shared_ptr<models::Customer> customerFromJson(const core::Json& map) {
  return customerFromJson<core::Json>(map);
}

std::shared_ptr<models::Customer> customerFromJson(const core::JsonView& map) {
  return customerFromJson<core::JsonView>(map);
}

// --- Cash movements ---

Json cashMovementToJson(const models::CashMovement& movement) {
  // The amount is written just as the record holds it; the direction of the movement lies in type,
  // so the two keys have to be read together.
  Json out = objectJson(7);
  put(out, "id", jsonText(movement.id));
  put(out, "type", enumJson(movement.type));
  put(out, "amount", doubleJson(movement.amount));
  put(out, "note", jsonText(movement.note));
  put(out, "createdAt", dateJson(movement.createdAt));
  put(out, "userName", jsonText(movement.userName));
  put(out, "branchId", jsonText(movement.branchId));
  return out;
}

template <typename J>
std::shared_ptr<models::CashMovement> cashMovementFromJson(const J& map, const core::Clock& clock) {
  // A missing type reads as cashIn, so an entry that lost its type counts as money coming in.
  // clock.now() is an ordinary argument and is evaluated on each call, but it matters only when
  // createdAt is missing. Such an entry gets the time of reading, so loading it twice before it is
  // saved again can give two different times.
  return std::make_shared<models::CashMovement>(models::CashMovement{
      .id = textField(map, "id"),
      .type = enumField(map, "type", models::CashMovementType::cashIn),
      .amount = doubleField(map, "amount"),
      .note = textField(map, "note"),
      .createdAt = dateField(map, "createdAt", clock.now()),
      .userName = textField(map, "userName", QStringLiteral("System")),
      .branchId = textField(map, "branchId", mainBranchId()),
  });
}

std::shared_ptr<models::CashMovement> cashMovementFromJson(const core::Json& map,
                                                           const core::Clock& clock) {
  return cashMovementFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::CashMovement> cashMovementFromJson(const core::JsonView& map,
                                                           const core::Clock& clock) {
  return cashMovementFromJson<core::JsonView>(map, clock);
}

// --- Stock movements ---

Json stockMovementToJson(const models::StockMovement& movement) {
  Json out = objectJson(8);
  put(out, "id", jsonText(movement.id));
  // The entry carries the item's name and no inventory item id, so this text is the sole link to
  // the item that a stored movement has.
  put(out, "itemName", jsonText(movement.itemName));
  put(out, "type", enumJson(movement.type));
  put(out, "quantity", doubleJson(movement.quantity));
  put(out, "unitCost", doubleJson(movement.unitCost));
  put(out, "note", jsonText(movement.note));
  put(out, "createdAt", dateJson(movement.createdAt));
  put(out, "branchId", jsonText(movement.branchId));
  return out;
}

template <typename J>
std::shared_ptr<models::StockMovement> stockMovementFromJson(const J& map,
                                                             const core::Clock& clock) {
  // Without a type the movement reads as adjustmentIn, which makes the default an increase and not
  // a decrease. The quantity is taken as stored and is not adjusted to the type.
  return std::make_shared<models::StockMovement>(models::StockMovement{
      .id = textField(map, "id"),
      .itemName = textField(map, "itemName"),
      .type = enumField(map, "type", models::StockMovementType::adjustmentIn),
      .quantity = doubleField(map, "quantity"),
      .unitCost = doubleField(map, "unitCost"),
      .note = textField(map, "note"),
      .createdAt = dateField(map, "createdAt", clock.now()),
      .branchId = textField(map, "branchId", mainBranchId()),
  });
}

std::shared_ptr<models::StockMovement> stockMovementFromJson(const core::Json& map,
                                                             const core::Clock& clock) {
  return stockMovementFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::StockMovement> stockMovementFromJson(const core::JsonView& map,
                                                             const core::Clock& clock) {
  return stockMovementFromJson<core::JsonView>(map, clock);
}

// --- Phone-menu visits ---

Json quorvelSessionToJson(const models::QuorvelSession& session) {
  // A visit has no id key; its token is what identifies the stored entry.
  Json out = objectJson(8);
  put(out, "token", jsonText(session.token));
  put(out, "locationId", jsonText(session.locationId));
  put(out, "tableName", jsonText(session.tableName));
  put(out, "createdAt", dateJson(session.createdAt));
  put(out, "expiresAt", dateJson(session.expiresAt));
  put(out, "customerLabel", jsonText(session.customerLabel));
  put(out, "clientIp", jsonText(session.clientIp));
  put(out, "clientMac", jsonText(session.clientMac));
  return out;
}

template <typename J>
std::shared_ptr<models::QuorvelSession> quorvelSessionFromJson(const J& map,
                                                               const core::Clock& clock) {
  // The clock is read once, so that two missing dates get exactly the same moment. Two separate
  // calls could put expiresAt a little after createdAt.
  const core::DateTime now = clock.now();
  // An entry without expiresAt gets the time of reading and so no time left to run, instead of an
  // open-ended visit. If createdAt is missing too, both are equal and the visit has zero length.
  // customerLabel comes last because the struct declares it after the client fields, although the
  // writer puts it before them.
  return std::make_shared<models::QuorvelSession>(models::QuorvelSession{
      .token = textField(map, "token"),
      .locationId = textField(map, "locationId", QStringLiteral("loc1")),
      .tableName = textField(map, "tableName"),
      .createdAt = dateField(map, "createdAt", now),
      .expiresAt = dateField(map, "expiresAt", now),
      .clientIp = textField(map, "clientIp"),
      .clientMac = textField(map, "clientMac"),
      .customerLabel = textField(map, "customerLabel", QStringLiteral("Parking guest")),
  });
}

std::shared_ptr<models::QuorvelSession> quorvelSessionFromJson(const core::Json& map,
                                                               const core::Clock& clock) {
  return quorvelSessionFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::QuorvelSession> quorvelSessionFromJson(const core::JsonView& map,
                                                               const core::Clock& clock) {
  return quorvelSessionFromJson<core::JsonView>(map, clock);
}

// --- Online order drafts ---

Json onlineOrderDraftToJson(const models::OnlineOrderDraft& draft) {
  Json out = objectJson(5);
  put(out, "id", jsonText(draft.id));
  put(out, "source", jsonText(draft.source));
  put(out, "customerName", jsonText(draft.customerName));
  put(out, "createdAt", dateJson(draft.createdAt));
  // The total is stored as a figure of its own. A draft holds no order lines in this form, so it
  // could not be worked out again after loading.
  put(out, "total", doubleJson(draft.total));
  return out;
}

template <typename J>
std::shared_ptr<models::OnlineOrderDraft> onlineOrderDraftFromJson(const J& map,
                                                                   const core::Clock& clock) {
  // Source and customer name have no text default of their own here, unlike the labels of visits
  // and alerts further up and down, so a caller must expect them to be blank.
  return std::make_shared<models::OnlineOrderDraft>(models::OnlineOrderDraft{
      .id = textField(map, "id"),
      .source = textField(map, "source"),
      .customerName = textField(map, "customerName"),
      .createdAt = dateField(map, "createdAt", clock.now()),
      .total = doubleField(map, "total"),
  });
}

std::shared_ptr<models::OnlineOrderDraft> onlineOrderDraftFromJson(const core::Json& map,
                                                                   const core::Clock& clock) {
  return onlineOrderDraftFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::OnlineOrderDraft> onlineOrderDraftFromJson(const core::JsonView& map,
                                                                   const core::Clock& clock) {
  return onlineOrderDraftFromJson<core::JsonView>(map, clock);
}

// --- API integrations ---

template <typename J>
QString deliveryProviderKey(const J& name) {
  // A name that does not read as text starts out as "generic". Trimming comes first, so that both
  // normalisers below see the same text without outer spaces.
  const QString text = core::trimText(core::lenient::asString(name, QStringLiteral("generic")));
  // A name that normalises to the channel key "delivery" says only that it is a delivery channel
  // and not which provider runs it, so it is filed under "generic". The test has to come before
  // the provider lookup, which would otherwise make a provider key out of that name.
  if (models::normalizeMenuChannelKey(text) == u"delivery") return QStringLiteral("generic");
  return models::normalizeDeliveryProviderKey(text);
}

// When the reader below works on core::Json, its unqualified call lands on this overload, which
// passes on to the template by explicit argument. With core::JsonView the call deduces the
// template directly; both ways apply the same rules.
QString deliveryProviderKey(const Json& name) { return deliveryProviderKey<Json>(name); }

Json apiIntegrationToJson(const models::ApiIntegration& integration) {
  Json out = objectJson(14);
  put(out, "id", jsonText(integration.id));
  put(out, "name", jsonText(integration.name));
  put(out, "apiLink", jsonText(integration.apiLink));
  // The key is passed through protectLocalSecret before it enters the object, so the stored text
  // is not the record's own value. apiIntegrationFromJson undoes this with the same purpose; a
  // change to one call needs the same change in the other.
  put(out, "apiKey", jsonText(protectLocalSecret(integration.apiKey, apiKeyPurpose())));
  put(out, "active", integration.active);
  put(out, "provider", jsonText(integration.provider));
  put(out, "storeId", jsonText(integration.storeId));
  put(out, "menuSyncEnabled", integration.menuSyncEnabled);
  put(out, "orderWebhookEnabled", integration.orderWebhookEnabled);
  put(out, "priceMarkupPercent", doubleJson(integration.priceMarkupPercent));
  put(out, "webhookPath", jsonText(integration.webhookPath));
  put(out, "syncStatus", jsonText(integration.syncStatus));
  // The two last-seen dates can be none, and their keys are put in that case as well. That keeps
  // the number of keys at fourteen whatever the state of the integration.
  put(out, "lastMenuSyncAt", nullableDateJson(integration.lastMenuSyncAt));
  put(out, "lastOrderReceivedAt", nullableDateJson(integration.lastOrderReceivedAt));
  return out;
}

template <typename J>
std::shared_ptr<models::ApiIntegration> apiIntegrationFromJson(const J& map) {
  // A const reference works whether field returns a reference or a temporary, since binding to it
  // extends a temporary's life to the end of this function.
  const auto& provider = field(map, "provider");
  // A stored provider that is a string is kept without passing through deliveryProviderKey, even
  // when it is empty. Only a missing or non-string provider is derived from the name, so later
  // changes to the normalising rules leave stored providers as they are. The switches default to
  // true, so an entry without them reads as active with both menu sync and order webhook on.
  // Missing sync dates stay none; the time of reading would wrongly suggest a sync or order that
  // never took place.
  return std::make_shared<models::ApiIntegration>(models::ApiIntegration{
      .id = textField(map, "id"),
      .name = textField(map, "name"),
      .apiLink = textField(map, "apiLink"),
      .apiKey = unprotectLocalSecret(textField(map, "apiKey"), apiKeyPurpose()),
      .active = boolField(map, "active", true),
      .provider = provider.is_string() ? core::lenient::asString(provider)
                                       : deliveryProviderKey(field(map, "name")),
      .storeId = textField(map, "storeId"),
      .menuSyncEnabled = boolField(map, "menuSyncEnabled", true),
      .orderWebhookEnabled = boolField(map, "orderWebhookEnabled", true),
      .priceMarkupPercent = doubleField(map, "priceMarkupPercent"),
      .webhookPath = textField(map, "webhookPath"),
      .syncStatus = textField(map, "syncStatus", QStringLiteral("Not connected")),
      .lastMenuSyncAt = nullableDateField(map, "lastMenuSyncAt"),
      .lastOrderReceivedAt = nullableDateField(map, "lastOrderReceivedAt"),
  });
}

std::shared_ptr<models::ApiIntegration> apiIntegrationFromJson(const core::Json& map) {
  return apiIntegrationFromJson<core::Json>(map);
}

std::shared_ptr<models::ApiIntegration> apiIntegrationFromJson(const core::JsonView& map) {
  return apiIntegrationFromJson<core::JsonView>(map);
}

// --- Vendors ---

Json vendorToJson(const models::Vendor& vendor) {
  Json out = objectJson(11);
  put(out, "id", jsonText(vendor.id));
  put(out, "name", jsonText(vendor.name));
  put(out, "phone", jsonText(vendor.phone));
  put(out, "email", jsonText(vendor.email));
  put(out, "address", jsonText(vendor.address));
  put(out, "taxNumber", jsonText(vendor.taxNumber));
  put(out, "openingBalance", doubleJson(vendor.openingBalance));
  put(out, "branchId", jsonText(vendor.branchId));
  put(out, "active", vendor.active);
  put(out, "createdAt", dateJson(vendor.createdAt));
  put(out, "updatedAt", dateJson(vendor.updatedAt));
  return out;
}

template <typename J>
std::shared_ptr<models::Vendor> vendorFromJson(const J& map, const core::Clock& clock) {
  // Shared by both timestamps, so a vendor stored without them reads as created and updated at the
  // same moment.
  const core::DateTime now = clock.now();
  // The fields travel in an aggregate, since make_shared cannot take designated initialisers
  // itself, and the Vendor constructor receives them together with the clock. Both timestamps
  // already have a value by then. A vendor without an active flag counts as active, and one
  // without a branch belongs to the main branch.
  return std::make_shared<models::Vendor>(
      models::VendorFields{
          .id = textField(map, "id"),
          .name = textField(map, "name"),
          .phone = textField(map, "phone"),
          .email = textField(map, "email"),
          .address = textField(map, "address"),
          .taxNumber = textField(map, "taxNumber"),
          .openingBalance = doubleField(map, "openingBalance"),
          .branchId = textField(map, "branchId", mainBranchId()),
          .active = boolField(map, "active", true),
          .createdAt = dateField(map, "createdAt", now),
          .updatedAt = dateField(map, "updatedAt", now),
      },
      clock);
}

std::shared_ptr<models::Vendor> vendorFromJson(const core::Json& map, const core::Clock& clock) {
  return vendorFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::Vendor> vendorFromJson(const core::JsonView& map,
                                               const core::Clock& clock) {
  return vendorFromJson<core::JsonView>(map, clock);
}

// --- Purchase bills ---

Json purchaseBillToJson(const models::PurchaseBill& bill) {
  Json out = objectJson(13);
  put(out, "id", jsonText(bill.id));
  put(out, "billNo", jsonText(bill.billNo));
  put(out, "vendorId", jsonText(bill.vendorId));
  // The name is stored beside the id, so a bill can show its vendor without looking the vendor up.
  // It is a second copy, and nothing in this codec compares it with the vendor's current name.
  put(out, "vendorName", jsonText(bill.vendorName));
  put(out, "billDate", dateJson(bill.billDate));
  put(out, "dueDate", dateJson(bill.dueDate));
  // Only subtotal, tax and paid are stored. No total or balance is written, so a stored bill
  // cannot contradict its own parts.
  put(out, "subtotal", doubleJson(bill.subtotal));
  put(out, "tax", doubleJson(bill.tax));
  put(out, "paid", doubleJson(bill.paid));
  put(out, "note", jsonText(bill.note));
  put(out, "branchId", jsonText(bill.branchId));
  put(out, "createdAt", dateJson(bill.createdAt));
  put(out, "updatedAt", dateJson(bill.updatedAt));
  return out;
}

template <typename J>
std::shared_ptr<models::PurchaseBill> purchaseBillFromJson(const J& map, const core::Clock& clock) {
  const core::DateTime now = clock.now();
  // Read ahead of the other fields because the due date falls back on it.
  const core::DateTime billDate = dateField(map, "billDate", now);
  // A missing due date becomes the bill date and not the time of reading: a bill dated ten days
  // ago without a dueDate is due on that same day, ten days ago, and not today. If both dates are
  // missing, both take the one clock value read above. Reading dueDate as an optional first is
  // what lets the two cases be told apart.
  return std::make_shared<models::PurchaseBill>(
      models::PurchaseBillFields{
          .id = textField(map, "id"),
          .billNo = textField(map, "billNo"),
          .vendorId = textField(map, "vendorId"),
          .vendorName = textField(map, "vendorName"),
          .billDate = billDate,
          .dueDate = nullableDateField(map, "dueDate").value_or(billDate),
          .subtotal = doubleField(map, "subtotal"),
          .tax = doubleField(map, "tax"),
          .paid = doubleField(map, "paid"),
          .note = textField(map, "note"),
          .branchId = textField(map, "branchId", mainBranchId()),
          .createdAt = dateField(map, "createdAt", now),
          .updatedAt = dateField(map, "updatedAt", now),
      },
      clock);
}

std::shared_ptr<models::PurchaseBill> purchaseBillFromJson(const core::Json& map,
                                                           const core::Clock& clock) {
  return purchaseBillFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::PurchaseBill> purchaseBillFromJson(const core::JsonView& map,
                                                           const core::Clock& clock) {
  return purchaseBillFromJson<core::JsonView>(map, clock);
}

// --- Database action logs ---

Json databaseActionToJson(const models::DatabaseActionLog& action) {
  Json out = objectJson(4);
  put(out, "id", jsonText(action.id));
  put(out, "type", enumJson(action.type));
  put(out, "message", jsonText(action.message));
  put(out, "createdAt", dateJson(action.createdAt));
  return out;
}

template <typename J>
std::shared_ptr<models::DatabaseActionLog> databaseActionFromJson(const J& map,
                                                                  const core::Clock& clock) {
  // An entry without a type reads as createLocal, so that value in a loaded log does not prove
  // that such an action was recorded.
  return std::make_shared<models::DatabaseActionLog>(models::DatabaseActionLog{
      .id = textField(map, "id"),
      .type = enumField(map, "type", models::DatabaseActionType::createLocal),
      .message = textField(map, "message"),
      .createdAt = dateField(map, "createdAt", clock.now()),
  });
}

std::shared_ptr<models::DatabaseActionLog> databaseActionFromJson(const core::Json& map,
                                                                  const core::Clock& clock) {
  return databaseActionFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::DatabaseActionLog> databaseActionFromJson(const core::JsonView& map,
                                                                  const core::Clock& clock) {
  return databaseActionFromJson<core::JsonView>(map, clock);
}

// --- App error logs ---

Json appErrorLogToJson(const models::AppErrorLog& log) {
  // The message and the underlying error, stack trace and context are separate text keys, so one
  // can be blank without affecting the others.
  Json out = objectJson(8);
  put(out, "id", jsonText(log.id));
  put(out, "severity", enumJson(log.severity));
  put(out, "source", jsonText(log.source));
  put(out, "message", jsonText(log.message));
  put(out, "error", jsonText(log.error));
  put(out, "stackTrace", jsonText(log.stackTrace));
  put(out, "context", jsonText(log.context));
  put(out, "occurredAt", dateJson(log.occurredAt));
  return out;
}

template <typename J>
std::shared_ptr<models::AppErrorLog> appErrorLogFromJson(const J& map, const core::Clock& clock) {
  // Missing severity reads as error and missing source as "Application", so an incomplete entry
  // still shows up as an error from the application in general.
  return std::make_shared<models::AppErrorLog>(models::AppErrorLog{
      .id = textField(map, "id"),
      .severity = enumField(map, "severity", models::AppErrorSeverity::error),
      .source = textField(map, "source", QStringLiteral("Application")),
      .message = textField(map, "message"),
      .error = textField(map, "error"),
      .stackTrace = textField(map, "stackTrace"),
      .context = textField(map, "context"),
      .occurredAt = dateField(map, "occurredAt", clock.now()),
  });
}

std::shared_ptr<models::AppErrorLog> appErrorLogFromJson(const core::Json& map,
                                                         const core::Clock& clock) {
  return appErrorLogFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::AppErrorLog> appErrorLogFromJson(const core::JsonView& map,
                                                         const core::Clock& clock) {
  return appErrorLogFromJson<core::JsonView>(map, clock);
}

// --- Incoming-order alerts ---

Json incomingOrderAlertToJson(const models::IncomingOrderAlert& alert) {
  Json out = objectJson(11);
  put(out, "id", jsonText(alert.id));
  put(out, "ticketId", jsonText(alert.ticketId));
  put(out, "ticketNumber", jsonText(alert.ticketNumber));
  put(out, "saleType", enumJson(alert.saleType));
  put(out, "sourceLabel", jsonText(alert.sourceLabel));
  put(out, "vehicleLabel", jsonText(alert.vehicleLabel));
  // The count and the total are copies kept in the alert itself. They are written as they stand
  // and are not recomputed from the ticket named by ticketId.
  put(out, "itemCount", alert.itemCount);
  put(out, "total", doubleJson(alert.total));
  put(out, "createdAt", dateJson(alert.createdAt));
  put(out, "branchId", jsonText(alert.branchId));
  put(out, "seen", alert.seen);
  return out;
}

template <typename J>
std::shared_ptr<models::IncomingOrderAlert> incomingOrderAlertFromJson(const J& map,
                                                                       const core::Clock& clock) {
  // The sale type goes through saleTypeFromJson instead of enumField, with online as its fallback,
  // in line with the "Online" source label. itemCount is read as a 64-bit integer and is 0 when
  // missing. An alert without a seen flag comes back as unseen, so it is shown once too often
  // rather than missed.
  return std::make_shared<models::IncomingOrderAlert>(models::IncomingOrderAlert{
      .id = textField(map, "id"),
      .ticketId = textField(map, "ticketId"),
      .ticketNumber = textField(map, "ticketNumber"),
      .saleType = saleTypeFromJson(field(map, "saleType"), models::SaleType::online),
      .sourceLabel = textField(map, "sourceLabel", QStringLiteral("Online")),
      .vehicleLabel = textField(map, "vehicleLabel"),
      .itemCount = core::lenient::asInt64(field(map, "itemCount"), 0),
      .total = doubleField(map, "total"),
      .createdAt = dateField(map, "createdAt", clock.now()),
      .branchId = textField(map, "branchId", mainBranchId()),
      .seen = boolField(map, "seen", false),
  });
}

std::shared_ptr<models::IncomingOrderAlert> incomingOrderAlertFromJson(const core::Json& map,
                                                                       const core::Clock& clock) {
  return incomingOrderAlertFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::IncomingOrderAlert> incomingOrderAlertFromJson(const core::JsonView& map,
                                                                       const core::Clock& clock) {
  return incomingOrderAlertFromJson<core::JsonView>(map, clock);
}

// --- Pending sync changes ---

Json pendingSyncChangeToJson(const models::PendingSyncChange& change) {
  // An entry names its record by kind and targetId and holds none of the record's data, so the
  // content to send has to come from elsewhere when the change is processed.
  Json out = objectJson(8);
  put(out, "id", jsonText(change.id));
  put(out, "kind", enumJson(change.kind));
  put(out, "action", enumJson(change.action));
  put(out, "targetId", jsonText(change.targetId));
  put(out, "createdAt", dateJson(change.createdAt));
  put(out, "updatedAt", dateJson(change.updatedAt));
  put(out, "attemptCount", change.attemptCount);
  put(out, "lastError", jsonText(change.lastError));
  return out;
}

template <typename J>
std::shared_ptr<models::PendingSyncChange> pendingSyncChangeFromJson(const J& map,
                                                                     const core::Clock& clock) {
  // One reading of the clock keeps createdAt and updatedAt equal when both are missing, as for a
  // change that was never updated.
  const core::DateTime now = clock.now();
  // Missing kind and action read as an upsert of an order. An action that was lost can therefore
  // never turn into anything but an upsert.
  return std::make_shared<models::PendingSyncChange>(models::PendingSyncChange{
      .id = textField(map, "id"),
      .kind = enumField(map, "kind", models::PendingSyncChangeKind::order),
      .action = enumField(map, "action", models::PendingSyncAction::upsert),
      .targetId = textField(map, "targetId"),
      .createdAt = dateField(map, "createdAt", now),
      .updatedAt = dateField(map, "updatedAt", now),
      .attemptCount = intField(map, "attemptCount"),
      .lastError = textField(map, "lastError"),
  });
}

std::shared_ptr<models::PendingSyncChange> pendingSyncChangeFromJson(const core::Json& map,
                                                                     const core::Clock& clock) {
  return pendingSyncChangeFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::PendingSyncChange> pendingSyncChangeFromJson(const core::JsonView& map,
                                                                     const core::Clock& clock) {
  return pendingSyncChangeFromJson<core::JsonView>(map, clock);
}

// --- Print jobs ---

Json printJobToJson(const models::PrintJob& job) {
  // The content is stored with the job, so a job that is loaded again has its text at hand. The
  // printer names and the last error are kept beside it, which preserves where a job was sent and
  // why it failed.
  Json out = objectJson(11);
  put(out, "id", jsonText(job.id));
  put(out, "type", enumJson(job.type));
  put(out, "title", jsonText(job.title));
  put(out, "printerName", jsonText(job.printerName));
  put(out, "createdAt", dateJson(job.createdAt));
  put(out, "content", jsonText(job.content));
  put(out, "branchId", jsonText(job.branchId));
  put(out, "backupPrinterName", jsonText(job.backupPrinterName));
  put(out, "failoverFromPrinter", jsonText(job.failoverFromPrinter));
  put(out, "attempt", job.attempt);
  put(out, "lastError", jsonText(job.lastError));
  return out;
}

template <typename J>
std::shared_ptr<models::PrintJob> printJobFromJson(const J& map, const core::Clock& clock) {
  // The attempt number starts at 1, so a job stored without one reads as being on its first
  // attempt. Type falls back to receipt and the branch to the main branch, while the printer names
  // get no substitute here.
  return std::make_shared<models::PrintJob>(models::PrintJob{
      .id = textField(map, "id"),
      .type = enumField(map, "type", models::PrintJobType::receipt),
      .title = textField(map, "title"),
      .printerName = textField(map, "printerName"),
      .createdAt = dateField(map, "createdAt", clock.now()),
      .content = textField(map, "content"),
      .branchId = textField(map, "branchId", mainBranchId()),
      .backupPrinterName = textField(map, "backupPrinterName"),
      .failoverFromPrinter = textField(map, "failoverFromPrinter"),
      .attempt = intField(map, "attempt", 1),
      .lastError = textField(map, "lastError"),
  });
}

std::shared_ptr<models::PrintJob> printJobFromJson(const core::Json& map,
                                                   const core::Clock& clock) {
  return printJobFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::PrintJob> printJobFromJson(const core::JsonView& map,
                                                   const core::Clock& clock) {
  return printJobFromJson<core::JsonView>(map, clock);
}

}  // namespace codecs
