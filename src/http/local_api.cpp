/*
 * Builds the JSON bodies of the guests' menu, the phone orders and the customer display from the
 * store, and turns a posted JSON body into a ticket. A post goes through two steps:
 * checkGuestOrder reads the body without the store and records the first broken rule instead of
 * throwing it, then guestOrderOf matches the lines against the menu on offer and throws whichever
 * refusal comes first in the rules' order. The three answers are also kept as text. Such a text is
 * rebuilt on request once storeChanged has marked it stale or the minute has passed, so
 * storeChanged has to see the store's commits or a kept text stays outdated until the next minute.
 */
#include "http/local_api.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/enum_names.h"
#include "core/json_text.h"
#include "core/lenient.h"
#include "core/text.h"
#include "http/http_message.h"
#include "models/enums.h"
#include "models/order_limits.h"
#include "store/pos_store.h"

namespace http {
namespace {

// Used for both the availability check and the price lookup, so a listed item and its price belong
// to the same channel.
const QString kChannel = QStringLiteral("quorvel");

// Longest texts kept from a posted order, shared with the ordering screens.
constexpr int kReferenceLength = models::kOrderReferenceLength;
// Posted texts under this limit and the next two are cut, not refused as a long reference is. They
// pass the kMaxTextLength check first, so 501 characters are refused while a shorter text over its
// own limit is shortened.
constexpr int kColorLength = models::kOrderColorLength;
constexpr int kAddressLength = models::kOrderAddressLength;
constexpr int kSessionFieldLength = models::kOrderSessionFieldLength;
constexpr int kMaxQuantity = models::kMaxOrderQuantity;

// What one posted order may hold. A phone's cart never comes near these; without them a single
// post of thousands of lines or of megabytes of text holds the counter's thread and fills the
// store, its prints and its saves. Refused, not cut, so that the guest learns what was not taken.
constexpr int kMaxOrderLines = 100;
constexpr int kMaxTextLength = 500;           // any text of the body
constexpr int kOrderingPageNoteLength = 140;  // the ordering page's note field
const char kTooManyLines[] = "An order can have at most 100 lines.";
const char kReferenceTooLong[] = "Car plate or table number can have at most 24 characters.";
const char kNoteTooLong[] = "Order note can have at most 140 characters.";
const char kTextTooLong[] = "A text of the order is too long (at most 500 characters).";
// The 24 is also written out in kReferenceTooLong, so the build stops if the shared limit moves
// without the message. The 100, 140 and 500 in the other messages have no such check: change them
// together with their constants.
static_assert(kReferenceLength == 24 && kMaxTextLength >= kReferenceLength);

// A missing key, a null value and a parent that is not an object all come back as null, so callers
// need no presence check of their own.
core::Json field(const core::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? core::Json() : *it;
}

// "" for none, else the value's text form, trimmed (the number 4821 gives "4821").
QString _string(const core::Json& value) {
  // A field that is absent or null ends here as an empty text, which the body rules read as "not
  // sent".
  if (value.is_null()) return QString();
  return core::trimText(core::lenient::textForm(value));
}

// `_string`, refusing a text longer than `maxLength` with `message`.
QString boundedString(const core::Json& value, int maxLength = kMaxTextLength,
                      const char* message = kTextTooLong) {
  // The length is taken after trimming, so spaces around the text do not count. It is in UTF-16
  // units, so an emoji outside the basic plane counts as two.
  QString s = _string(value);
  if (s.size() > maxLength) throw FormatError(QString::fromUtf8(message));
  return s;
}

// An integer as it is, another number rounded half away from zero, a text parsed as an integer;
// 0 for anything else, and for values that are not finite or do not fit.
int _int(const core::Json& value) {
  // A double holds both int limits exactly, so the range test below is exact and the cast cannot
  // overflow.
  constexpr auto lo = static_cast<double>(std::numeric_limits<int>::min());
  constexpr auto hi = static_cast<double>(std::numeric_limits<int>::max());
  if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float()) {
    const double d = value.get<double>();
    // NaN has to be caught before the range test: its comparisons are false, so it would pass as
    // in range and reach the cast, which is undefined for it.
    if (!std::isfinite(d)) return 0;
    const double r = std::round(d);
    // 2.5 gives 3, -2.5 gives -3 and 3000000000 gives 0, which the quantity rule then drops.
    return r < lo || r > hi ? 0 : static_cast<int>(r);
  }
  // The text is parsed into 64 bits, so the int limits are tested before the value is narrowed.
  const std::optional<std::int64_t> parsed = core::lenient::parseIntText(_string(value));
  if (!parsed || *parsed < std::numeric_limits<int>::min() ||
      *parsed > std::numeric_limits<int>::max())
    return 0;
  return static_cast<int>(*parsed);
}

// Anything that is not an array counts as an empty list. Posted "items" of another type therefore
// give no lines, and guestOrderOf answers that an item must be selected.
core::Json _list(const core::Json& value) { return value.is_array() ? value : core::Json::array(); }

// Anything that is not an object counts as one without fields: such an order element has no id and
// is skipped, and such a body fails on the missing reference.
core::Json _map(const core::Json& value) {
  return value.is_object() ? value : core::Json::object();
}

core::Json text(const QString& s) { return core::jsonText(s); }

// For the phone orders and the answer to a post. The customer display sends the enum name without
// this upper-casing.
QString upperStatus(models::TicketStatus status) { return core::enumName(status).toUpper(); }

// Returns the name untrimmed, for the menu and for the comparison in storeChanged. The customer
// display takes the trimmed form from _displayRestaurantName.
QString restaurantNameAsStored(const store::InMemoryPosStore& store) {
  const QString& name = store.restaurantAccount().restaurantName;
  return core::isBlank(name) ? store.settings().businessName : name;
}

QString _displayRestaurantName(const store::InMemoryPosStore& store) {
  const QString name = core::trimText(store.restaurantAccount().restaurantName);
  return name.isEmpty() ? store.settings().businessName : name;
}

QString activeBranchId(const store::InMemoryPosStore& store) {
  const auto branch = store.activeBranch();
  return branch ? branch->id : QString();
}

QString activeBranchName(const store::InMemoryPosStore& store) {
  const auto branch = store.activeBranch();
  return branch ? branch->name : QString();
}

std::shared_ptr<const models::MenuCategory> _categoryForItem(const store::InMemoryPosStore& store,
                                                             const models::MenuItem& item) {
  for (const auto& category : store.categories()) {
    if (category && category->id == item.categoryId) return category;
  }
  return nullptr;
}

bool isFixedPrice(const store::InMemoryPosStore& store, const models::MenuItem& item) {
  const auto category = _categoryForItem(store, item);
  // An item whose category is not found counts as fixed price and can still be offered.
  // _menuItemJson repeats this rule for its "fixedPrice" field.
  return !category || category->fixedPrice;
}

// What the guests' menu offers: on the phone-menu channel in the active branch at `now` (local
// time, taken once per answer), and of a fixed-price category.
bool _isCustomerFacingItem(const store::InMemoryPosStore& store, const models::MenuItem& item,
                           const QString& branchId, const models::MenuItem::LocalMoment& now) {
  return item.isAvailableForOrderChannel(kChannel, branchId, now) && isFixedPrice(store, item);
}

models::MenuItem::LocalMoment localMoment(const store::InMemoryPosStore& store) {
  return models::MenuItem::LocalMoment::of(store.now().toLocal());
}

QString _menuImageSource(const models::MenuItem& item) {
  const QString path = core::trimText(item.localImagePath);
  if (path.startsWith(QLatin1String("data:image/")) || path.startsWith(QLatin1String("http://")) ||
      path.startsWith(QLatin1String("https://")))
    return path;
  return QString();
}

core::Json _menuItemJson(const store::InMemoryPosStore& store, const models::MenuItem& item) {
  const auto category = _categoryForItem(store, item);
  core::Json sizes = core::Json::array();
  for (const auto& size : item.sizeOptions) {
    if (!size) continue;
    core::Json s = core::Json::object();
    s["id"] = text(size->id);
    s["name"] = text(size->name);
    s["price"] = size->price;
    sizes.push_back(std::move(s));
  }
  core::Json weekdays = core::Json::array();
  for (int day : item.externalOrderingWeekdays) weekdays.push_back(day);
  core::Json j = core::Json::object();
  j["id"] = text(item.id);
  j["name"] = text(item.name);
  j["nameAr"] = text(item.nameAr);
  j["description"] = text(item.description);
  j["descriptionAr"] = text(item.descriptionAr);
  // guestOrderOf reads the same channel price for an order without a size, so the price listed
  // here and the one ordered come from one place. "basePrice" is the item's own price.
  j["price"] = item.priceForOrderChannel(kChannel);
  j["basePrice"] = item.price;
  j["category"] = text(category ? category->name : QStringLiteral("Food"));
  j["imageSource"] = text(_menuImageSource(item));
  j["fixedPrice"] = !category || category->fixedPrice;
  j["sizes"] = std::move(sizes);
  j["available"] = item.available;
  j["externalOrderingEnabled"] = item.externalOrderingEnabled;
  j["externalOrderingWeekdays"] = std::move(weekdays);
  j["externalOrderingStartTime"] = text(item.externalOrderingStartTime);
  j["externalOrderingEndTime"] = text(item.externalOrderingEndTime);
  return j;
}

// There is no default case, so a compiler that checks enum switches can point out a sale type
// added without a label. The return after the switch serves only a value outside the listed ones.
QString _displaySaleTypeLabel(models::SaleType type) {
  switch (type) {
    case models::SaleType::table:
      return QStringLiteral("Table Sales");
    case models::SaleType::quick:
      return QStringLiteral("Quick Sales");
    case models::SaleType::online:
      return QStringLiteral("Online Sales");
    case models::SaleType::quorvel:
      return QStringLiteral("Quorvel Sales");
    case models::SaleType::staffOrders:
      return QStringLiteral("Staff Order Sales");
    case models::SaleType::driveThru:
      return QStringLiteral("Drive Thru Sales");
  }
  return QString();
}

}  // namespace

// The returned function holds a reference to the store, so the store must outlive it. Many
// neighbouring arguments are plain QStrings: two of them swapped would still compile and land in
// the wrong fields of the ticket.
GuestOrderIntake storeOrderIntake(store::InMemoryPosStore& store) {
  return [&store](const GuestOrder& order) {
    return store.createQuorvelOrder(order.carColorHex, order.reference, order.clientIp,
                                    order.clientMac, order.customerLabel, order.notes,
                                    order.selections, order.sessionSignature,
                                    order.sessionTimestamp, false, QString(), order.orderKey);
  };
}

// An empty intake is replaced here, so _createOrderPayload can call intake_ without a test. The
// branch and name are read at once to give the first storeChanged something real to compare with.
LocalApi::LocalApi(store::InMemoryPosStore& store, GuestOrderIntake intake,
                   std::function<QFuture<void>()> stored)
    : store_(store),
      intake_(intake ? std::move(intake) : storeOrderIntake(store)),
      stored_(std::move(stored)),
      answeredBranch_(activeBranchId(store)),
      answeredName_(restaurantNameAsStored(store)) {}

// While the phone menu is off the answer keeps its full shape, with "enabled" false and no items,
// instead of failing as a posted order does.
core::Json LocalApi::_menuPayload() const {
  const bool enabled = store_.settings().quorvelPortalConnected;
  core::Json items = core::Json::array();
  if (enabled) {
    const QString branchId = activeBranchId(store_);
    const models::MenuItem::LocalMoment now = localMoment(store_);
    for (const auto& item : store_.activeBranchMenuItems()) {
      if (_isCustomerFacingItem(store_, *item, branchId, now)) {
        items.push_back(_menuItemJson(store_, *item));
      }
    }
  }
  core::Json j = core::Json::object();
  j["enabled"] = enabled;
  j["restaurantName"] = text(restaurantNameAsStored(store_));
  j["branchId"] = text(activeBranchId(store_));
  j["branchName"] = text(activeBranchName(store_));
  j["currency"] = text(store_.settings().currency);
  j["language"] = text(store_.settings().languageCode);
  j["items"] = std::move(items);
  return j;
}

core::Json LocalApi::_quorvelOrdersPayload() const {
  core::Json list = core::Json::array();
  const QString language = store_.settings().languageCode;
  for (const auto& ticket : store_.activeBranchTickets()) {
    // Only the sale type is filtered, not the status: a cancelled phone order is listed for as
    // long as the store returns it among the branch's tickets.
    if (!ticket || ticket->saleType != models::SaleType::quorvel) continue;
    core::Json lines = core::Json::array();
    for (const auto& line : ticket->lines) {
      if (!line) continue;
      core::Json l = core::Json::object();
      // A line without an item keeps its quantity and prices and gets empty names, so the lines
      // sent still cover the amounts.
      l["name"] = text(line->item ? line->item->nameForLanguage(language) : QString());
      l["nameEn"] = text(line->item ? line->item->name : QString());
      l["nameAr"] = text(line->item ? line->item->nameAr : QString());
      l["quantity"] = line->quantity;
      l["price"] = line->unitPrice();
      l["lineTotal"] = line->subtotal();
      lines.push_back(std::move(l));
    }
    core::Json j = core::Json::object();
    j["id"] = text(ticket->id);
    j["orderNo"] = text(ticket->number);
    j["source"] = "quorvel";
    j["customerRef"] = text(ticket->carPlate);
    j["notes"] = text(models::customerOrderNote(*ticket));
    j["status"] = text(upperStatus(ticket->status));
    j["total"] = ticket->total();
    j["createdAt"] = text(ticket->openedAt.toLocal().toIso8601());
    j["items"] = std::move(lines);
    list.push_back(std::move(j));
  }
  return list;
}

core::Json LocalApi::customerDisplayPayload() { return _customerDisplayPayload(); }

void LocalApi::guestOrderAnswered(const QString& ticketId, bool confirmed) {
  store_.recordGuestAnswer(ticketId, confirmed);
}

LocalApi::Touched LocalApi::touchedBy(const store::StoreChange& change, const Moved& moved) {
  using K = store::RecordKind;
  // What each answer is made of, beside the local minute. Of the store's own fields and the
  // session only the branch chosen, the restaurant's name and the ticket open count: the order
  // counter moves with every order and changes no answer but the order's.
  const bool shared = moved.branch || change.touchesAny({K::settings, K::branch});
  // A commit that touches only tickets gives orders and display but not menu, so taking orders
  // does not force the menu to be rebuilt. The restaurant's name is left out of orders because
  // that answer does not contain it.
  return Touched{
      .menu =
          shared || moved.name || change.touchesAny({K::menuItem, K::category, K::modifierGroup}),
      .orders = shared || change.touches(K::ticket),
      .display = shared || moved.name ||
                 change.touchesAny({K::ticket, K::menuItem, K::category, K::session}),
  };
}

LocalApi::Touched LocalApi::storeChanged(const store::StoreChange& change) {
  // A change that may be anything counts both as moved without comparing.
  Moved moved{.branch = change.isEverything(), .name = change.isEverything()};
  // The branch and the name are read again only when the store's fields or the session were
  // touched. Both are compared with the last remembered values before those are replaced;
  // replacing them first would hide the move.
  if (change.touchesAny({store::RecordKind::storeFields, store::RecordKind::session})) {
    QString branch = activeBranchId(store_);
    QString name = restaurantNameAsStored(store_);
    moved.branch = moved.branch || branch != answeredBranch_;
    moved.name = moved.name || name != answeredName_;
    answeredBranch_ = std::move(branch);
    answeredName_ = std::move(name);
  }
  const Touched touched = touchedBy(change, moved);
  // Only the flag is cleared. The text is built at the next request, so ten commits in a row cost
  // one build at most.
  if (touched.menu) menuText_.valid = false;
  if (touched.orders) ordersText_.valid = false;
  if (touched.display) displayText_.valid = false;
  return touched;
}

// Shared by the three texts, with `build` naming the payload method to run. The flag and the
// minute are set after the build, so if it throws the next request builds again instead of
// answering a half-made or old text.
QByteArray LocalApi::keptOrBuilt(KeptText& kept, core::Json (LocalApi::*build)() const) {
  const std::int64_t micros = store_.now().microsecondsSinceEpoch();
  // Rounds down, where C++ division rounds towards zero. 90000000 microseconds give minute 1; -1
  // gives 0 from the division and -1 after the correction. Without it the minutes on both sides of
  // the epoch would share the number 0.
  const std::int64_t minute = micros / 60000000 - (micros % 60000000 < 0 ? 1 : 0);
  if (!kept.valid || kept.minute != minute) {
    ++kept.builds;
    kept.text = core::writeJsonUtf8((this->*build)());
    kept.minute = minute;
    kept.valid = true;
  }
  return kept.text;
}

QByteArray LocalApi::menuText() { return keptOrBuilt(menuText_, &LocalApi::_menuPayload); }

QByteArray LocalApi::ordersText() {
  return keptOrBuilt(ordersText_, &LocalApi::_quorvelOrdersPayload);
}

QByteArray LocalApi::customerDisplayText() {
  return keptOrBuilt(displayText_, &LocalApi::_customerDisplayPayload);
}

core::Json customerDisplayPayloadForStore(const store::InMemoryPosStore& store) {
  const auto& ticket = store.activeTicket();
  core::Json j = core::Json::object();
  // A cancelled ticket shows the same idle screen as no ticket at all. A paid one stays on the
  // display while it is the active ticket.
  if (!ticket || ticket->status == models::TicketStatus::cancelled) {
    j["active"] = false;
    j["restaurantName"] = text(_displayRestaurantName(store));
    j["branchName"] = text(activeBranchName(store));
    j["currency"] = text(store.settings().currency);
    j["items"] = core::Json::array();
    return j;
  }
  const bool arabic = models::isArabicLanguage(store.settings().languageCode);
  core::Json items = core::Json::array();
  for (const auto& line : ticket->lines) {
    if (!line) continue;
    const QString name = line->item ? core::trimText(line->item->name) : QString();
    const QString nameAr = line->item ? core::trimText(line->item->nameAr) : QString();
    core::Json modifiers = core::Json::array();
    for (const auto& option : line->modifiers) {
      if (option) modifiers.push_back(text(option->name));
    }
    core::Json l = core::Json::object();
    // The Arabic name is used only when it is not blank, else the main name. "nameEn" and "nameAr"
    // carry the names untrimmed.
    l["name"] = text(arabic && !nameAr.isEmpty() ? nameAr : name);
    l["nameEn"] = text(line->item ? line->item->name : QString());
    l["nameAr"] = text(line->item ? line->item->nameAr : QString());
    l["quantity"] = line->quantity;
    l["unitPrice"] = line->unitPrice();
    l["lineTotal"] = line->subtotal();
    l["modifiers"] = std::move(modifiers);
    items.push_back(std::move(l));
  }
  // Each amount is read once, so the total, the balance and "paidInFull" agree with each other.
  const double total = ticket->total();
  const double paid = ticket->paid();
  j["active"] = true;
  j["restaurantName"] = text(_displayRestaurantName(store));
  j["branchName"] = text(activeBranchName(store));
  j["currency"] = text(store.settings().currency);
  j["orderNo"] = text(ticket->number);
  j["saleType"] = text(_displaySaleTypeLabel(ticket->saleType));
  j["vehicle"] = text(models::ticketVehicleSummary(*ticket));
  j["status"] = text(core::enumName(ticket->status));
  j["subtotal"] = ticket->subtotal();
  j["tax"] = ticket->tax();
  j["total"] = total;
  j["paid"] = paid;
  j["balance"] = total - paid;
  // The margin absorbs rounding in the doubles: with 30.00 due, 29.9995 paid counts as full and
  // 29.99 does not. An overpaid ticket counts too. A payment is required, so a new ticket with a
  // total of 0 is not shown as paid.
  j["paidInFull"] = !ticket->payments.empty() && total - paid <= 0.001;
  j["items"] = std::move(items);
  return j;
}

namespace {

// Reads the rules of the body that need nothing of the store into `order`, in the rules' order;
// throws FormatError at the first it breaks. `afterItems` tells how far it got.
void readBodyRules(const core::Json& body, const QString& peerAddress, const QString& queryMac,
                   CheckedGuestOrder& order, bool& afterItems) {
  // The key has to be read first. `order` is filled in place, so the key survives a later refusal
  // and _createOrderPayload can still find the ticket of an order sent again.
  order.orderKey = boundedString(field(body, "orderKey"));
  // The second field is tried only when the first is empty. A "customerRef" that is too long is
  // refused even if "carPlate" would fit.
  order.reference = boundedString(field(body, "customerRef"), kReferenceLength, kReferenceTooLong);
  if (order.reference.isEmpty())
    order.reference = boundedString(field(body, "carPlate"), kReferenceLength, kReferenceTooLong);
  if (order.reference.isEmpty()) {
    throw FormatError(QStringLiteral("Car plate or table number is required."));
  }
  // Any other mode, or none, means an order for a car.
  order.table = core::asciiLower(boundedString(field(body, "orderMode"))) == QLatin1String("table");
  // For a table the posted colour is not even read, so one that is too long does not refuse the
  // order.
  order.carColorHex = order.table
                          ? QString()
                          : core::cutText(boundedString(field(body, "carColorHex")), kColorLength);

  const core::Json elements = _list(field(body, "items"));
  // Counts the raw elements before unusable ones are skipped, so 101 empty elements are refused as
  // well.
  if (elements.size() > static_cast<std::size_t>(kMaxOrderLines))
    throw FormatError(QString::fromUtf8(kTooManyLines));
  for (const core::Json& raw : elements) {
    const core::Json element = _map(raw);
    QString id = boundedString(field(element, "menuItemId"));
    if (id.isEmpty()) id = boundedString(field(element, "id"));
    // An element without an id is skipped and the rest of the order goes on. If nothing is left,
    // guestOrderOf refuses the order.
    if (id.isEmpty()) continue;
    const core::Json& quantityValue = field(element, "quantity");
    // Called only for its exception: a quantity sent as an overlong text refuses the order, and
    // its result is not needed.
    if (!quantityValue.is_number()) boundedString(quantityValue);
    const int quantity = _int(quantityValue);
    // Drops the line instead of clamping it. _int gives 0 for what it cannot read, so that ends
    // here too, as does 0.4, which rounds to 0.
    if (quantity <= 0 || quantity > kMaxQuantity) continue;
    CheckedGuestOrder::Line line{std::move(id), quantity, {}, false};
    const QString sizeId = _string(field(element, "sizeId"));
    // Only noted here, because a throw would refuse the whole order even when the line's item is
    // not on offer and the line would be skipped anyway.
    if (sizeId.size() > kMaxTextLength) {
      line.sizeIdTooLong = true;
    } else {
      line.sizeId = sizeId;
    }
    order.lines.push_back(std::move(line));
  }
  // Marks the border between the two groups of rules. A refusal from here on must wait for the
  // item rules of guestOrderOf, so moving this line changes which message a guest gets.
  afterItems = true;
  order.clientIp = core::cutText(boundedString(field(body, "clientIp")), kAddressLength);
  // The connection's address stands in only when the body names none; the MAC below falls back to
  // the query's value in the same way.
  if (order.clientIp.isEmpty()) order.clientIp = core::cutText(peerAddress, kAddressLength);
  order.clientMac = core::cutText(boundedString(field(body, "clientMac")), kAddressLength);
  if (order.clientMac.isEmpty()) order.clientMac = core::cutText(queryMac, kAddressLength);
  // Exactly 140 characters pass and 141 are refused, since cutting would lose part of what the
  // guest asked for without a word.
  order.notes = boundedString(field(body, "notes"), kOrderingPageNoteLength, kNoteTooLong);
  order.sessionSignature =
      core::cutText(boundedString(field(body, "sessionSignature")), kSessionFieldLength);
  order.sessionTimestamp =
      core::cutText(boundedString(field(body, "sessionTimestamp")), kSessionFieldLength);
}

}  // namespace

std::shared_ptr<const CheckedGuestOrder> LocalApi::checkGuestOrder(const core::Json& body,
                                                                   const QString& peerAddress,
                                                                   const QString& queryMac) {
  auto order = std::make_shared<CheckedGuestOrder>();
  bool afterItems = false;
  try {
    readBodyRules(_map(body), peerAddress, queryMac, *order, afterItems);
  } catch (const FormatError& e) {
    // A non-empty text is what marks the body as refused: guestOrderOf tests nothing else.
    order->refusal = QString::fromUtf8(e.what());
    order->refusalAfterItems = afterItems;
    // Lines read before an early refusal are incomplete and are dropped. After a late one they
    // stay, because guestOrderOf must first see whether any of them is on offer.
    if (!afterItems) order->lines.clear();
  }
  return order;
}

GuestOrder LocalApi::guestOrderOf(const CheckedGuestOrder& checked) const {
  // The order of the checks is the order of the messages: menu off, early refusal, overlong size
  // id, nothing on offer, late refusal.
  checkEnabled();
  if (!checked.refusal.isEmpty() && !checked.refusalAfterItems) {
    throw FormatError(checked.refusal);
  }
  GuestOrder order;
  order.orderKey = checked.orderKey;
  order.reference = checked.reference;
  order.carColorHex = checked.carColorHex;

  const store::RecordList<models::MenuItem> offered = store_.activeBranchMenuItems();
  const QString branchId = activeBranchId(store_);
  const models::MenuItem::LocalMoment now = localMoment(store_);
  for (const CheckedGuestOrder::Line& line : checked.lines) {
    std::shared_ptr<const models::MenuItem> item;  // _firstMenuItem
    // The first item with the id wins. A line whose item is not found or is no longer on offer is
    // left out silently, and the others are still ordered.
    for (const auto& candidate : offered) {
      if (candidate->id == line.itemId) {
        item = candidate;
        break;
      }
    }
    // Only what the guests' menu lists can be ordered, so a phone cannot order an item of a
    // manual-amount category and name its own price.
    if (!item || !_isCustomerFacingItem(store_, *item, branchId, now)) continue;
    if (line.sizeIdTooLong) throw FormatError(QString::fromUtf8(kTextTooLong));
    std::shared_ptr<models::MenuItemSizeOption> size;
    // A size id that matches none of the item's sizes leaves `size` null, and the line goes on as
    // one without a size.
    if (!line.sizeId.isEmpty()) {
      for (const auto& option : item->sizeOptions) {
        if (option && option->id == line.sizeId) {
          size = option;
          break;
        }
      }
    }
    // A phone-menu price of its own reaches the order as a manual price; a size keeps its own.
    std::optional<double> manualUnitPrice;
    const double channelPrice = item->priceForOrderChannel(kChannel);
    // With an item price of 20, a channel price of 18 becomes the manual price 18, while 20.0005
    // is within the margin and sets none.
    if (!size && std::abs(channelPrice - item->price) > 0.001) manualUnitPrice = channelPrice;
    // A channel price of 0 or less is not passed on as a manual price.
    if (manualUnitPrice && !(*manualUnitPrice > 0)) manualUnitPrice.reset();
    order.selections.push_back(
        models::MenuOrderSelection{item, line.quantity, size, manualUnitPrice});
  }
  if (order.selections.empty()) {
    throw FormatError(QStringLiteral("Please select at least one menu item."));
  }
  // A note of 200 characters is reported here only if some item was on offer; with none, the guest
  // has already been told to select an item.
  if (!checked.refusal.isEmpty()) throw FormatError(checked.refusal);
  // The default colour is for cars only; an order for a table keeps an empty colour.
  if (!checked.table && order.carColorHex.isEmpty()) order.carColorHex = QStringLiteral("#FFFFFF");
  order.clientIp = checked.clientIp;
  order.clientMac = checked.clientMac;
  order.customerLabel = order.reference;
  order.notes = checked.notes;
  order.sessionSignature = checked.sessionSignature;
  order.sessionTimestamp = checked.sessionTimestamp;
  return order;
}

void LocalApi::checkEnabled() const {
  if (!store_.settings().quorvelPortalConnected) {
    throw FormatError(QStringLiteral("Quorvel is disabled."));
  }
}

core::Json LocalApi::_createOrderPayload(const PostedOrder& posted) {
  // A body read elsewhere than by readOrder is checked here.
  std::shared_ptr<const CheckedGuestOrder> own;
  // `checked` is a plain pointer, either into `posted` or into the order that `own` keeps alive
  // until the end of the method.
  const auto* checked = dynamic_cast<const CheckedGuestOrder*>(&posted);
  if (checked == nullptr) {
    own = checkGuestOrder(posted.body, posted.peerAddress, posted.queryMac);
    checked = own.get();
  }
  // Comes before the search by key, so an order sent again while the menu is off gets the refusal
  // and not its ticket. guestOrderOf checks again because readGuestOrder reaches it without
  // passing here.
  checkEnabled();
  // Sent again (its answer was lost, or told that it could not be saved): the order it made.
  std::shared_ptr<const models::Ticket> ticket = store_.guestOrderWithKey(checked->orderKey);
  // When the key finds a ticket, guestOrderOf is not run: a refusal kept in `checked` goes untold
  // and no second ticket is made.
  if (!ticket) ticket = intake_(guestOrderOf(*checked));
  // Not a FormatError, the type that carries messages for the guest: here the intake gave back no
  // ticket, which is no mistake in the body.
  if (!ticket) throw std::runtime_error("the order was not stored");
  core::Json j = core::Json::object();
  j["id"] = text(ticket->id);
  j["orderNo"] = text(ticket->number);
  j["total"] = ticket->total();
  j["status"] = text(upperStatus(ticket->status));
  return j;
}

}  // namespace http
