/*
 * Turns tickets, with their lines and payments, into JSON and back, and also handles two other
 * invoice layouts: an export object and the invoice part of an order document. A written ticket
 * carries full copies of its user and items beside their ids, so writing can reuse built copies
 * through a TicketJsonCache. Reading goes over the members in a single pass, sets simple fields at
 * once and holds back those that depend on others. It then resolves them in a fixed order: branch,
 * invoice hashes, user, payments and finally lines. TicketCopies, when given, lets equal texts and
 * records be shared between tickets.
 */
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
  // These 19 keys sit between invoiceUuid and whatever the caller writes next. Both callers rely
  // on the names, so renaming one here changes the stored ticket and the export together, and
  // ticketFromJson must follow.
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

// The record of the index under the id, else under the copy's id (asked only then), else null.
template <typename Index, typename CopyId>
typename Index::mapped_type recordOf(const Index& index, const QString& id, CopyId copyId) {
  // An entry whose pointer is null counts as not found, so the search goes on to the copy's id
  // instead of returning null early.
  if (const auto it = index.constFind(id); it != index.constEnd() && it.value()) return it.value();
  if (const auto it = index.constFind(copyId()); it != index.constEnd() && it.value()) {
    return it.value();
  }
  return nullptr;
}

// A copy of a record that tickets carry, read once per document: a copy of the very same values
// as one met before (for a parsed document, by a fingerprint of its value as written) is the
// record that one became, and copies read apart that hold the same values become one record.
template <typename Record, typename J, typename Read, typename Same>
std::shared_ptr<Record> sharedCopy(const J& copyValue, RecordCopies<Record>* copies, Read read,
                                   Same same) {
  // Without a store for copies nothing is shared, and each call reads a record of its own.
  if (copies == nullptr) return read();
  // Used only for a JsonView. With core::Json the sharing rests on the id and the comparison of
  // values below.
  std::uint64_t print = 0;
  if constexpr (std::is_same_v<J, core::JsonView>) {
    // A hit here saves reading the record at all, which is the cheap path for many tickets
    // carrying the same copy.
    print = core::fingerprintAsWritten(copyValue);
    if (const auto it = copies->byPrint.constFind(print); it != copies->byPrint.constEnd()) {
      return it.value();
    }
  }
  // The result is dereferenced for its id right away, so read must return a record and not null.
  std::shared_ptr<Record> record = read();
  // Grouping by id keeps the comparison to a few candidates. One id can hold several records,
  // because a copy taken before an edit differs from one taken after it, and both must survive.
  auto& seen = copies->byId[record->id];
  const auto known = std::find_if(seen.begin(), seen.end(), [&record, &same](const auto& other) {
    return same(*other, *record);
  });
  if (known == seen.end()) {
    seen.push_back(record);
  } else {
    // Drops the record just read in favour of the earlier one, so that both tickets point at the
    // same object. An edit through one ticket is therefore seen by the others that share it.
    record = *known;
  }
  // Stored even when the record was matched by value. Suppose two copies hold equal values but are
  // written differently: the second misses by fingerprint, is read and matched to the first, and
  // then both fingerprints lead to that one record.
  if constexpr (std::is_same_v<J, core::JsonView>) copies->byPrint.insert(print, record);
  return record;
}

// The UTF-8 bytes of a text value, none for any other value.
std::optional<std::string_view> utf8Of(const core::Json& value) {
  if (!value.is_string()) return std::nullopt;
  // The view points into the string owned by the JSON value and is valid only as long as that
  // value is alive and unchanged. get_ref avoids copying the text.
  return std::string_view(value.get_ref<const std::string&>());
}

std::optional<std::string_view> utf8Of(const core::JsonView& value) {
  if (!value.is_string()) return std::nullopt;
  return value.string();
}

// A text field that tickets share with other records (see SharedTexts).
template <typename J>
QString sharedText(const J& value, const TicketCopies* copies, const QString& fallback = {}) {
  // The fallback is for values that are not text. An empty text is a value and comes back empty.
  const auto utf8 = utf8Of(value);
  if (!utf8) return fallback;
  return copies ? copies->texts.text(*utf8) : core::lenient::fromView(*utf8);
}

template <typename J>
std::optional<QString> sharedNullableText(const J& value, const TicketCopies* copies) {
  const auto utf8 = utf8Of(value);
  // Here an empty text means no value, unlike in sharedText, so a tableId of "" reads as no table.
  if (!utf8 || utf8->empty()) return std::nullopt;
  return copies ? copies->texts.text(*utf8) : core::lenient::fromView(*utf8);
}

// Decides whether two user copies become one record. A field added to AppUser has to be compared
// here too, or copies that differ only in that field would be merged and the later value lost.
bool sameUser(const models::AppUser& a, const models::AppUser& b) {
  return a.id == b.id && a.name == b.name && a.pin == b.pin && a.rights == b.rights &&
         a.cloudEmail == b.cloudEmail && a.cloudUid == b.cloudUid && a.cloudRole == b.cloudRole &&
         a.cloudActive == b.cloudActive && a.cashierNumber == b.cashierNumber &&
         a.branchIds == b.branchIds;
}

// The record of the same document, by the object's id or else by its copy's (what writing the
// ticket again names); else a record read from the copy, which the store's lists do not get and
// which the tickets with the same copy share.
template <typename J>
std::shared_ptr<models::AppUser> resolvedUser(const J& id, const J& copyValue,
                                              const UsersById& users, TicketCopies* copies) {
  // Tries the user list by the id, then by the id inside the copy, and reads the copy only when
  // both fail. A user found in the list is returned as it is now, even if the copy in the ticket
  // holds older values.
  const auto& copy = mapView(copyValue);
  if (auto user =
          recordOf(users, core::lenient::asString(id), [&copy] { return textField(copy, "id"); })) {
    return user;
  }
  return sharedCopy<models::AppUser>(
      copyValue, copies ? &copies->users : nullptr, [&copy] { return userFromJson(copy); },
      sameUser);
}

// Picks the item of a line in one of two ways. For an open ticket the menu's current record comes
// first and the copy is the fallback. For a ticket that keeps its items as sold, the copy comes
// first, and the menu is asked only if there is no copy.
template <typename J>
std::shared_ptr<models::MenuItem> resolvedItem(const J& itemId, const J& copyValue,
                                               const MenuItemsById& menuItems,
                                               const core::Clock& clock, bool asSold,
                                               TicketCopies* copies) {
  const auto& copy = mapView(copyValue);
  const auto read = [&copy, &clock] { return menuItemFromJson(copy, clock); };
  RecordCopies<models::MenuItem>* items = copies ? &copies->items : nullptr;
  // A sold line with a copy skips the menu lookup altogether. Otherwise a later change to the menu
  // would alter what an already settled ticket shows as sold.
  if (!asSold || !copyValue.is_object()) {
    auto item = recordOf(menuItems, core::lenient::asString(itemId),
                         [&copy] { return textField(copy, "id"); });
    // The item is no longer in the menu, so the copy is the only source left. The new record is
    // not added to menuItems.
    if (!item) return sharedCopy<models::MenuItem>(copyValue, items, read, models::sameMenuItem);
    // A settled line without a copy of its own takes the menu's record as it is now.
    return asSold ? models::soldItemCopy(*item) : item;
  }
  return sharedCopy<models::MenuItem>(copyValue, items, read, models::sameMenuItem);
}

// Listed in the order in which ticketToJson writes them, with the two optional keys at the end. A
// new ticket field needs a key here, a case in ticketFromJson and a put in the writer. The list is
// constexpr because the case labels are computed from it.
constexpr RecordKeys kTicketKeys(
    "id", "number", "openedAt", "openedById", "openedBy", "branchId", "tableId", "customerId",
    "saleType", "onlineSourceName", "portalSessionToken", "portalSessionTimestamp",
    "portalSessionSignature", "portalClientIp", "portalClientMac", "carPlate", "carColorHex",
    "whatsAppNumber", "whatsAppConsent", "whatsAppConsentAt", "whatsAppConsentSource",
    "readyNotificationStatus", "readyNotificationQueuedAt", "receiptNotificationStatus",
    "receiptNotificationQueuedAt", "cashCounterNumber", "taxInvoiceKind", "invoiceUuid",
    "invoiceSequence", "previousInvoiceHash", "invoiceHash", "invoicePayloadJson",
    "invoiceXmlPayload", "invoiceQrPayload", "invoiceQrFormat", "eInvoiceSubmissionModel",
    "eInvoiceStatus", "eInvoiceResponsePayload", "eInvoiceProviderReference",
    "eInvoiceAuthorityReference", "eInvoiceRejectionReason", "eInvoiceSubmittedAt",
    "eInvoiceAcceptedAt", "invoiceIssuedAt", "invoiceLocked", "creditNoteForInvoiceUuid",
    "creditNoteForOrderNumber", "lines", "payments", "discount", "serviceCharge", "stockDeducted",
    "status", "note", "guestOrderKey", "notConfirmedToGuest");

// The same order as in ticketLineToJson, with a case for each key in ticketLineFromJson.
constexpr RecordKeys kLineKeys("id", "itemId", "item", "quantity", "modifiers", "note",
                               "sentToKitchen", "gifted", "returned");

constexpr RecordKeys kPaymentKeys("id", "type", "amount", "tenderedAmount", "changeDue", "paidAt");

}  // namespace

void SharedTexts::add(const QString& text) {
  // The first text added under given bytes stays, and adding an equal one later changes nothing.
  // Readers then get copies of one QString, which share its buffer through Qt's implicit sharing.
  // Empty texts are not worth an entry.
  if (!text.isEmpty()) texts_.try_emplace(text.toStdString(), text);
}

// Looks up by the raw bytes, so a hit needs no conversion to QString. A miss returns a fresh text
// and does not remember it: only add() fills the table.
QString SharedTexts::text(std::string_view utf8) const {
  if (const auto it = texts_.find(utf8); it != texts_.end()) return it->second;
  return core::lenient::fromView(utf8);
}

// Invoices of a branch form a chain in which one stores the hash of the one before. If the last
// ticket read for a branch had the hash "h1" and this one names "h1" as its previous hash, it gets
// the same QString instead of a second copy. Tickets read in another order still get the right
// text, only without sharing.
QString SharedTexts::previousInvoiceHash(const QString& branchId, std::string_view utf8) const {
  if (const auto it = latestInvoiceHash_.constFind(branchId);
      it != latestInvoiceHash_.constEnd() && it->first == utf8) {
    return it->second;
  }
  return core::lenient::fromView(utf8);
}

void SharedTexts::noteInvoiceHash(const QString& branchId, std::string_view utf8,
                                  const QString& hash) {
  // Replaces the entry of the branch, so only its latest hash is held and memory does not grow
  // with the number of tickets. An empty hash leaves the earlier entry in place, so a ticket
  // without an invoice does not interrupt the chain.
  if (!hash.isEmpty()) latestInvoiceHash_.insert(branchId, {std::string(utf8), hash});
}

Json ticketToJson(const models::Ticket& ticket) { return ticketToJson(ticket, nullptr); }

Json ticketToJson(const models::Ticket& ticket, TicketJsonCache* cache) {
  Json lines = Json::array();
  // The JSON type offers no reserve of its own, so the underlying array is reached through
  // get_ref.
  lines.get_ref<Json::array_t&>().reserve(ticket.lines.size());
  for (const auto& line : ticket.lines) {
    // Null lines are left out, so the array can be shorter than ticket.lines.
    if (line) lines.push_back(ticketLineToJson(*line, cache));
  }
  Json payments = Json::array();
  payments.get_ref<Json::array_t&>().reserve(ticket.payments.size());
  for (const auto& payment : ticket.payments) {
    if (payment) payments.push_back(paymentToJson(*payment));
  }
  // Lets a ticket without a user still write openedById and openedBy, filled from a default user,
  // so the object keeps its full set of keys.
  static const models::AppUser kNoUser;
  const models::AppUser& openedBy = ticket.openedBy ? *ticket.openedBy : kNoUser;

  // The count covers the keys written for any ticket: 28 before the shared invoice fields, 19 in
  // them and 7 after. guestOrderKey and notConfirmedToGuest come on top when set.
  Json out = objectJson(54);
  put(out, "id", jsonText(ticket.id));
  put(out, "number", jsonText(ticket.number));
  put(out, "openedAt", dateJson(ticket.openedAt));
  put(out, "openedById", jsonText(openedBy.id));
  if (cache != nullptr) {
    // Keyed by the address of the user. The cache must therefore not outlive the users or be kept
    // across an edit to one, or it would supply an outdated object. Tickets without a user share
    // the entry under the null pointer.
    auto [it, isNew] = cache->users.try_emplace(ticket.openedBy.get());
    if (isNew) it->second = userToJson(openedBy);
    // Passed without std::move, since the entry has to stay intact for the next ticket with the
    // same user.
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
  // Has to stay between invoiceUuid and lines to keep the written order equal to that of
  // kTicketKeys.
  writeInvoiceFields(out, ticket);
  put(out, "lines", std::move(lines));
  put(out, "payments", std::move(payments));
  put(out, "discount", doubleJson(ticket.discount));
  put(out, "serviceCharge", doubleJson(ticket.serviceCharge));
  put(out, "stockDeducted", ticket.stockDeducted);
  put(out, "status", enumJson(ticket.status));
  put(out, "note", jsonText(ticket.note));
  // Written only when set, so that every other ticket keeps the form it always had.
  if (!ticket.guestOrderKey.isEmpty()) put(out, "guestOrderKey", jsonText(ticket.guestOrderKey));
  // False is the value a reader gets when the key is absent, so leaving it out loses nothing.
  if (ticket.notConfirmedToGuest) put(out, "notConfirmedToGuest", true);
  return out;
}

Json ticketLineToJson(const models::TicketLine& line) { return ticketLineToJson(line, nullptr); }

Json ticketLineToJson(const models::TicketLine& line, TicketJsonCache* cache) {
  static const models::MenuItem kNoItem;
  // A line without an item writes a default item, so itemId and item are still present.
  const models::MenuItem& item = line.item ? *line.item : kNoItem;
  Json modifiers = Json::array();
  modifiers.get_ref<Json::array_t&>().reserve(line.modifiers.size());
  for (const auto& option : line.modifiers) {
    if (option) modifiers.push_back(modifierOptionToJson(*option));
  }
  Json out = objectJson(9);
  put(out, "id", jsonText(line.id));
  put(out, "itemId", jsonText(item.id));
  // The test on line.item keeps the default item out of the cache. The pointers are the keys here
  // as well, so the cache must not be used after an item has been edited.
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

// Writes the six keys of kPaymentKeys in the same order. The amounts are written as held:
// changeDue is not worked out from the other two.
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

// Needs the users and menu items to be loaded already, because the ticket is linked to their
// records. Bad values never reject the ticket: they become fallbacks, and a record is returned in
// any case.
template <typename J>
std::shared_ptr<models::Ticket> ticketFromJson(const J& map, const UsersById& users,
                                               const MenuItemsById& menuItems,
                                               const core::Clock& clock, TicketCopies* copies) {
  using core::lenient::asBool;
  using core::lenient::asDate;
  using core::lenient::asDouble;
  using core::lenient::asInt;
  using core::lenient::asNullableDate;
  using core::lenient::asString;
  using core::lenient::enumByName;
  using models::WhatsAppDeliveryStatus;
  constexpr const auto& k = kTicketKeys;
  // Read once, so that a missing and an unreadable openedAt give the same moment.
  const core::DateTime now = clock.now();
  auto ticket = std::make_shared<models::Ticket>();
  models::Ticket& t = *ticket;
  // The defaults of a missing key where they are not the record's own.
  t.openedAt = now;
  // Held until the whole object has been seen, because members may come in any order and these
  // depend on one another. The writer itself puts lines before payments, although the payments are
  // needed to read the lines.
  HeldValue<J> openedById, openedBy, branchId, lines, payments, previousHash, hash;
  std::size_t next = 0;
  forEachMemberAsWritten(map, [&](std::string_view key, const J& v) {
    switch (k.find(key, next)) {
      case k("id"):
        t.id = asString(v);
        break;
      case k("number"):
        t.number = asString(v);
        break;
      case k("openedAt"):
        t.openedAt = asDate(v, now);
        break;
      case k("openedById"):
        openedById.keep(v);
        break;
      case k("openedBy"):
        openedBy.keep(v);
        break;
      case k("branchId"):
        branchId.keep(v);
        break;
      case k("tableId"):
        // Goes through the shared texts because many tickets can name the same table. The texts
        // special to one ticket, such as its id, are read with asString.
        t.tableId = sharedNullableText(v, copies);
        break;
      case k("customerId"):
        t.customerId = sharedNullableText(v, copies);
        break;
      case k("saleType"):
        // Not enumByName, because older spellings of the sale types have to be understood too.
        t.saleType = saleTypeFromJson(v, models::SaleType::table);
        break;
      case k("onlineSourceName"):
        t.onlineSourceName = asString(v);
        break;
      case k("portalSessionToken"):
        t.portalSessionToken = asNullableString(v);
        break;
      case k("portalSessionTimestamp"):
        t.portalSessionTimestamp = asString(v);
        break;
      case k("portalSessionSignature"):
        t.portalSessionSignature = asString(v);
        break;
      case k("portalClientIp"):
        t.portalClientIp = asString(v);
        break;
      case k("portalClientMac"):
        t.portalClientMac = asString(v);
        break;
      case k("carPlate"):
        t.carPlate = asString(v);
        break;
      case k("carColorHex"):
        t.carColorHex = asString(v);
        break;
      case k("whatsAppNumber"):
        t.whatsAppNumber = asString(v);
        break;
      case k("whatsAppConsent"):
        t.whatsAppConsent = asBool(v, false);
        break;
      case k("whatsAppConsentAt"):
        t.whatsAppConsentAt = asNullableDate(v);
        break;
      case k("whatsAppConsentSource"):
        t.whatsAppConsentSource = asString(v);
        break;
      case k("readyNotificationStatus"):
        t.readyNotificationStatus = enumByName(v, WhatsAppDeliveryStatus::notRequested);
        break;
      case k("readyNotificationQueuedAt"):
        t.readyNotificationQueuedAt = asNullableDate(v);
        break;
      case k("receiptNotificationStatus"):
        t.receiptNotificationStatus = enumByName(v, WhatsAppDeliveryStatus::notRequested);
        break;
      case k("receiptNotificationQueuedAt"):
        t.receiptNotificationQueuedAt = asNullableDate(v);
        break;
      case k("cashCounterNumber"):
        t.cashCounterNumber = sharedText(v, copies);
        break;
      case k("taxInvoiceKind"):
        t.taxInvoiceKind = enumByName(v, models::TaxInvoiceKind::simplifiedB2c);
        break;
      case k("invoiceUuid"):
        t.invoiceUuid = asString(v);
        break;
      case k("invoiceSequence"):
        t.invoiceSequence = asInt(v, 0);
        break;
      case k("previousInvoiceHash"):
        previousHash.keep(v);
        break;
      case k("invoiceHash"):
        hash.keep(v);
        break;
      case k("invoicePayloadJson"):
        t.invoicePayloadJson = asString(v);
        break;
      case k("invoiceXmlPayload"):
        t.invoiceXmlPayload = asString(v);
        break;
      case k("invoiceQrPayload"):
        t.invoiceQrPayload = asString(v);
        break;
      case k("invoiceQrFormat"):
        t.invoiceQrFormat = enumByName(v, models::EInvoiceQrFormat::none);
        break;
      case k("eInvoiceSubmissionModel"):
        t.eInvoiceSubmissionModel = enumByName(v, models::EInvoiceSubmissionModel::none);
        break;
      case k("eInvoiceStatus"):
        t.eInvoiceStatus = enumByName(v, models::EInvoiceStatus::notRequired);
        break;
      case k("eInvoiceResponsePayload"):
        t.eInvoiceResponsePayload = asString(v);
        break;
      case k("eInvoiceProviderReference"):
        t.eInvoiceProviderReference = asString(v);
        break;
      case k("eInvoiceAuthorityReference"):
        t.eInvoiceAuthorityReference = asString(v);
        break;
      case k("eInvoiceRejectionReason"):
        t.eInvoiceRejectionReason = asString(v);
        break;
      case k("eInvoiceSubmittedAt"):
        t.eInvoiceSubmittedAt = asNullableDate(v);
        break;
      case k("eInvoiceAcceptedAt"):
        t.eInvoiceAcceptedAt = asNullableDate(v);
        break;
      case k("invoiceIssuedAt"):
        t.invoiceIssuedAt = asNullableDate(v);
        break;
      case k("invoiceLocked"):
        t.invoiceLocked = asBool(v, false);
        break;
      case k("creditNoteForInvoiceUuid"):
        t.creditNoteForInvoiceUuid = asString(v);
        break;
      case k("creditNoteForOrderNumber"):
        t.creditNoteForOrderNumber = asString(v);
        break;
      case k("lines"):
        lines.keep(v);
        break;
      case k("payments"):
        payments.keep(v);
        break;
      case k("discount"):
        t.discount = asDouble(v, 0);
        break;
      case k("serviceCharge"):
        t.serviceCharge = asDouble(v, 0);
        break;
      case k("stockDeducted"):
        t.stockDeducted = asBool(v, false);
        break;
      case k("status"):
        t.status = enumByName(v, models::TicketStatus::open);
        break;
      case k("note"):
        t.note = asString(v);
        break;
      case k("guestOrderKey"):
        t.guestOrderKey = asString(v);
        break;
      case k("notConfirmedToGuest"):
        t.notConfirmedToGuest = asBool(v, false);
        break;
      default:
        break;  // a key tickets do not have
    }
  });
  // A missing or null branch, or one that is not text, becomes the main branch. An empty text is
  // kept as it is. This comes before the hashes, since they are looked up by branch.
  t.branchId = branchId.get().is_null()
                   ? QString::fromUtf16(models::kMainBranchId)
                   : sharedText(branchId.get(), copies, QString::fromUtf16(models::kMainBranchId));
  t.invoiceHash = asString(hash.get());
  // Must run before this ticket's own hash is noted below. Noting it first would replace the hash
  // of the preceding invoice, and the lookup here would miss it.
  if (const auto utf8 = utf8Of(previousHash.get()); utf8 && copies) {
    t.previousInvoiceHash = copies->texts.previousInvoiceHash(t.branchId, *utf8);
  } else {
    t.previousInvoiceHash = asString(previousHash.get());
  }
  // Leaves this ticket's hash ready for the next ticket of the branch. The QString stored is the
  // one held by the ticket, so the two share one buffer.
  if (const auto utf8 = utf8Of(hash.get()); utf8 && copies) {
    copies->texts.noteInvoiceHash(t.branchId, *utf8, t.invoiceHash);
  }
  t.openedBy = resolvedUser(openedById.get(), openedBy.get(), users, copies);
  // Payments first: they decide whether the lines keep their items as sold.
  if (const auto& list = payments.get(); list.is_array()) {
    // A value that is no array leaves the list empty, while an element that is no object still
    // yields a payment with default values.
    t.payments.reserve(list.size());
    for (const auto& element : list) t.payments.push_back(paymentFromJson(mapView(element), clock));
  }
  // Asked when the ticket has its other fields and its payments but no lines yet, so the answer
  // cannot depend on the lines. It is the same for the whole ticket, so one answer serves all
  // lines.
  const bool asSold = models::ticketKeepsItemsAsSold(t);
  if (const auto& list = lines.get(); list.is_array()) {
    t.lines.reserve(list.size());
    for (const auto& element : list) {
      t.lines.push_back(ticketLineFromJson(mapView(element), menuItems, clock, asSold, copies));
    }
  }
  return ticket;
}

// The type is named because a plain call would choose this overload again and never reach the
// template. The same holds for the other overloads below.
std::shared_ptr<models::Ticket> ticketFromJson(const core::Json& map, const UsersById& users,
                                               const MenuItemsById& menuItems,
                                               const core::Clock& clock, TicketCopies* copies) {
  return ticketFromJson<core::Json>(map, users, menuItems, clock, copies);
}

std::shared_ptr<models::Ticket> ticketFromJson(const core::JsonView& map, const UsersById& users,
                                               const MenuItemsById& menuItems,
                                               const core::Clock& clock, TicketCopies* copies) {
  return ticketFromJson<core::JsonView>(map, users, menuItems, clock, copies);
}

// Reads one line. The itemId and the item copy are only collected in the loop, as resolvedItem
// needs both and either may come first. The result has an item even when the menu does not know
// it.
template <typename J>
std::shared_ptr<models::TicketLine> ticketLineFromJson(const J& map, const MenuItemsById& menuItems,
                                                       const core::Clock& clock, bool asSold,
                                                       TicketCopies* copies) {
  using core::lenient::asBool;
  using core::lenient::asString;
  constexpr const auto& k = kLineKeys;
  auto line = std::make_shared<models::TicketLine>();
  models::TicketLine& l = *line;
  HeldValue<J> itemId, item;
  std::size_t next = 0;
  forEachMemberAsWritten(map, [&](std::string_view key, const J& v) {
    switch (k.find(key, next)) {
      case k("id"):
        l.id = asString(v);
        break;
      case k("itemId"):
        itemId.keep(v);
        break;
      case k("item"):
        item.keep(v);
        break;
      case k("quantity"):
        // The 1 applies to a value that is present but unreadable. For a missing key the default
        // of TicketLine stays.
        l.quantity = core::lenient::asInt(v, 1);
        break;
      case k("modifiers"):
        // Cleared first so that a repeated key replaces the earlier list instead of adding to it.
        // A value that is no array leaves the line without modifiers.
        l.modifiers.clear();
        if (v.is_array()) {
          l.modifiers.reserve(v.size());
          for (const auto& element : v)
            l.modifiers.push_back(modifierOptionFromJson(mapView(element)));
        }
        break;
      case k("note"):
        l.note = asString(v);
        break;
      case k("sentToKitchen"):
        l.sentToKitchen = asBool(v, false);
        break;
      case k("gifted"):
        l.gifted = asBool(v, false);
        break;
      case k("returned"):
        l.returned = asBool(v, false);
        break;
      default:
        break;
    }
  });
  // After the loop, when both values are known whatever their order in the object.
  l.item = resolvedItem(itemId.get(), item.get(), menuItems, clock, asSold, copies);
  return line;
}

std::shared_ptr<models::TicketLine> ticketLineFromJson(const core::Json& map,
                                                       const MenuItemsById& menuItems,
                                                       const core::Clock& clock, bool asSold,
                                                       TicketCopies* copies) {
  return ticketLineFromJson<core::Json>(map, menuItems, clock, asSold, copies);
}

std::shared_ptr<models::TicketLine> ticketLineFromJson(const core::JsonView& map,
                                                       const MenuItemsById& menuItems,
                                                       const core::Clock& clock, bool asSold,
                                                       TicketCopies* copies) {
  return ticketLineFromJson<core::JsonView>(map, menuItems, clock, asSold, copies);
}

template <typename J>
std::shared_ptr<models::TicketPayment> paymentFromJson(const J& map, const core::Clock& clock) {
  using core::lenient::asDouble;
  constexpr const auto& k = kPaymentKeys;
  auto payment = std::make_shared<models::TicketPayment>();
  models::TicketPayment& p = *payment;
  const core::DateTime now = clock.now();
  // Set before the loop to cover a missing key, and the same moment is the fallback for an
  // unreadable one below.
  p.paidAt = now;
  std::size_t next = 0;
  forEachMemberAsWritten(map, [&](std::string_view key, const J& v) {
    switch (k.find(key, next)) {
      case k("id"):
        p.id = core::lenient::asString(v);
        break;
      case k("type"):
        // A payment type this program does not know is read as cash, and the amounts stay as
        // stored.
        p.type = core::lenient::enumByName(v, models::PaymentType::cash);
        break;
      case k("amount"):
        p.amount = asDouble(v, 0);
        break;
      case k("tenderedAmount"):
        p.tenderedAmount = asDouble(v, 0);
        break;
      case k("changeDue"):
        p.changeDue = asDouble(v, 0);
        break;
      case k("paidAt"):
        p.paidAt = core::lenient::asDate(v, now);
        break;
      default:
        break;
    }
  });
  return payment;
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
  // Anything but text becomes an empty name, which then ends in the fallback.
  const QString name = raw.is_string() ? core::lenient::asString(raw) : QString();
  // Older names are tested before the enum's own. For example, "waiter" gives staffOrders and
  // "drivethru" gives driveThru, while an unknown "kiosk" read with the fallback table gives
  // table. The comparison is exact, so "Waiter" is not caught here.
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
  // Made up of 9 keys ahead of the shared invoice fields, 19 in them and 3 after.
  Json out = objectJson(31);
  // The export object is identified by the invoice's UUID, which is written again under
  // invoiceUuid. The ticket's own id goes to ticketId.
  put(out, "id", jsonText(ticket.invoiceUuid));
  put(out, "ticketId", jsonText(ticket.id));
  put(out, "ticketNumber", jsonText(ticket.number));
  put(out, "branchId", jsonText(ticket.branchId));
  put(out, "saleType", enumJson(ticket.saleType));
  // Profile, country code and currency come from the settings passed in, as the ticket does not
  // hold them. An export made after a change of settings shows the new values.
  put(out, "profile", enumJson(settings.taxAuthorityProfile));
  put(out, "countryCode", jsonText(models::taxAuthorityCountryCode(settings.taxAuthorityProfile)));
  put(out, "invoiceKind", enumJson(ticket.taxInvoiceKind));
  put(out, "invoiceUuid", jsonText(ticket.invoiceUuid));
  writeInvoiceFields(out, ticket);
  // Computed from the ticket at this moment, and not stored in the ticket object, so it follows
  // any later change to the lines.
  put(out, "total", doubleJson(ticket.total()));
  put(out, "tax", doubleJson(ticket.tax()));
  put(out, "currency", jsonText(settings.currency));
  return out;
}

// Fills the invoice fields of an existing ticket from a layout with shorter key names, such as
// "sequence" for invoiceSequence and "hash" for invoiceHash. The two credit note fields are not
// touched.
void readOrderDocumentInvoice(const Json& eInvoice, models::Ticket& t) {
  using core::lenient::asBool;
  using core::lenient::asInt;
  using core::lenient::asNullableDate;
  using core::lenient::asString;
  using core::lenient::enumByName;
  const QString uuid = core::trimText(asString(field(eInvoice, "uuid")));
  // The UUID marks whether there is an invoice at all. If it is missing or blank the ticket stays
  // exactly as it was, so earlier invoice data is not wiped by an empty object.
  if (uuid.isEmpty()) return;
  // From here on the fields are overwritten even where their key is missing. With a UUID but no
  // "sequence", an invoiceSequence of 7 becomes 0, so the object has to be complete and cannot
  // serve as a partial update.
  t.taxInvoiceKind =
      enumByName(field(eInvoice, "invoiceKind"), models::TaxInvoiceKind::simplifiedB2c);
  t.invoiceUuid = uuid;
  t.invoiceSequence = asInt(field(eInvoice, "sequence"), 0);
  t.previousInvoiceHash = asString(field(eInvoice, "previousHash"));
  t.invoiceHash = asString(field(eInvoice, "hash"));
  t.invoicePayloadJson = asString(field(eInvoice, "payloadJson"));
  t.invoiceXmlPayload = asString(field(eInvoice, "xmlPayload"));
  t.invoiceQrPayload = asString(field(eInvoice, "qrPayload"));
  t.invoiceQrFormat = enumByName(field(eInvoice, "qrFormat"), models::EInvoiceQrFormat::none);
  t.eInvoiceSubmissionModel =
      enumByName(field(eInvoice, "submissionModel"), models::EInvoiceSubmissionModel::none);
  t.eInvoiceStatus = enumByName(field(eInvoice, "status"), models::EInvoiceStatus::notRequired);
  t.invoiceIssuedAt = asNullableDate(field(eInvoice, "issuedAt"));
  t.eInvoiceSubmittedAt = asNullableDate(field(eInvoice, "submittedAt"));
  t.eInvoiceAcceptedAt = asNullableDate(field(eInvoice, "acceptedAt"));
  t.invoiceLocked = asBool(field(eInvoice, "locked"), false);
  t.eInvoiceProviderReference = asString(field(eInvoice, "providerReference"));
  t.eInvoiceAuthorityReference = asString(field(eInvoice, "authorityReference"));
  t.eInvoiceRejectionReason = asString(field(eInvoice, "rejectionReason"));
  t.eInvoiceResponsePayload = asString(field(eInvoice, "responsePayload"));
}

}  // namespace codecs
