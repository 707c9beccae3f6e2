// Order intake from guests' phones, staff devices and cloud documents, and the incoming-order
// alerts.

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

#include "codecs/codec_support.h"
#include "codecs/menu_codec.h"
#include "codecs/ticket_codec.h"
#include "core/lenient.h"
#include "core/text.h"
#include "store/pos_store.h"

namespace store {

namespace {

using core::Json;
using core::lenient::asMap;
using core::lenient::field;
using models::SaleType;
using models::Ticket;

// Turns orders from three kinds of source into tickets and raises alerts for new ones. Phone and
// staff orders fill in a draft and pass through _storeIncomingOrder, which sets the lines, saves,
// alerts, deducts ingredients and queues prints in that order. A cloud document is parsed into a
// ticket first: an unknown id is added with similar follow-up steps, a known id is merged into the
// held ticket. A document for the ticket open in the editor waits in ordersWaitingForEditor_ until
// _takeOrdersWaitingForEditor imports it again. Alerts sit newest first in orderAlerts_, beside
// two unread counters.
constexpr std::size_t kMaxOrderAlerts = 30;
// Added to the creation time to give a session's expiry: 45 * 60 = 2700 seconds, so a session made
// at 12:00 expires at 12:45.
constexpr std::int64_t kQuorvelSessionSeconds = 45 * 60;

// WhatsApp consent counts only with a number to send to.
void applyWhatsAppConsent(Ticket& ticket, bool consent, const QString& number,
                          const QString& source, const core::DateTime& time) {
  // The trimmed number decides, so consent given with only spaces as number is stored as no
  // consent. The number itself is kept even when consent is false.
  ticket.whatsAppNumber = core::trimText(number);
  ticket.whatsAppConsent = consent && !ticket.whatsAppNumber.isEmpty();
  if (ticket.whatsAppConsent) {
    ticket.whatsAppConsentAt = time;
    ticket.whatsAppConsentSource = source;
  } else {
    // Time and source are cleared together with the consent, so that a ticket without consent
    // carries no trace of when or where it was given.
    ticket.whatsAppConsentAt = std::nullopt;
    ticket.whatsAppConsentSource = QString();
  }
}

// Text when the value is text (also when empty), else none.
std::optional<QString> textOf(const Json& value) {
  // get_ref needs a value that really holds a string, so the type test has to come first.
  if (!value.is_string()) return std::nullopt;
  return core::fromStd(value.get_ref<const std::string&>());
}

// When and on which installation the order of a document last changed, as the installation
// that uploaded it wrote in its sync fields (the UTC time first: local texts of two zones do not
// compare); none for a document without a readable time.
std::optional<RecordStamp> orderDocumentStamp(const Json& document) {
  const Json& queue = field(document, "syncQueue");
  // Candidates in order of preference. The pointers refer into values owned elsewhere, so the
  // document has to stay alive and unchanged until the loop below is done.
  std::vector<const Json*> times;
  QString installation;
  if (queue.is_object()) {
    times.push_back(&field(queue, "localChangedAtUtc"));
    times.push_back(&field(queue, "localChangedAt"));
    // Stays empty for a document without a syncQueue object. _heldOrderMerge then cannot take the
    // document for one of our own uploads.
    installation = core::trimText(codecs::textField(queue, "installationId"));
  }
  times.push_back(&field(document, "localChangedAt"));
  times.push_back(&field(document, "updatedAt"));
  // The first candidate that is text and also parses wins; an absent or unreadable one only passes
  // the turn on. With localChangedAtUtc missing and the queue's localChangedAt garbled, the
  // document's own localChangedAt is tried next, then updatedAt.
  for (const Json* time : times) {
    const std::optional<QString> text = textOf(*time);
    if (!text) continue;
    if (const auto parsed = core::DateTime::parse(*text)) return RecordStamp{*parsed, installation};
  }
  return std::nullopt;
}

// Whether the document names the bound device that wrote it (the cloud's rules hold a device to
// the truth and let no other writer name one).
bool namesItsDevice(const Json& document) {
  // A blank deviceUid counts as none. The answer decides in _ticketFromOnlineOrderDocument whether
  // payments, an ended status and the invoice are taken from the document.
  const Json& queue = field(document, "syncQueue");
  return queue.is_object() && !core::isBlank(codecs::textField(queue, "deviceUid"));
}

}  // namespace

// ---------------------------------------------------------------------- phone and staff orders

std::shared_ptr<const Ticket> InMemoryPosStore::createQuorvelOrder(
    const QString& carColorHex, const QString& reference, const QString& clientIp,
    const QString& clientMac, const QString& customerLabel, const QString& notes,
    const std::vector<models::MenuOrderSelection>& selections, const QString& portalSignature,
    const QString& portalTimestamp, bool whatsAppConsent, const QString& whatsAppNumber,
    const QString& guestOrderKey) {
  // Asked before the transaction opens and before a token is drawn, so a nullptr from here means
  // that neither session nor ticket was made.
  if (_refusedChange()) return nullptr;
  // The guard lives until the method returns, so session, ticket, alert, stock deduction and
  // prints all belong to one guest change.
  auto tx = transaction(ChangeOrigin::guest);
  // Read once, so that the session's start, its expiry and the time of consent agree with each
  // other.
  const core::DateTime time = now();
  const QString token = nextId(QStringLiteral("wifi-"));
  auto session = std::make_shared<models::QuorvelSession>(models::QuorvelSession{
      .token = token,
      .locationId = selectedLocationId_,
      .tableName = QStringLiteral("Parking / WiFi guest"),
      .createdAt = time,
      .expiresAt = time.addSeconds(kQuorvelSessionSeconds),
      .clientIp = core::trimText(clientIp),
      .clientMac = core::trimText(clientMac),
      .customerLabel = customerLabel,
  });
  quorvelSessions_.insert(quorvelSessions_.begin(), session);
  _noteAdded(RecordKind::quorvelSession, token);

  // The token links the ticket to the session just stored; both carry the same value.
  auto ticket = _newOrderDraft(SaleType::quorvel, {.portalSessionToken = token});
  // A blank colour is the only sign of a table order, and it decides how the reference is read:
  // "12" without a colour becomes "Quorvel order - Table 12", with a colour it is taken as a
  // plate.
  const bool fromTable = core::isBlank(carColorHex);
  QString note = fromTable
                     ? QStringLiteral("Quorvel order - Table ") + reference
                     : QStringLiteral("Quorvel order - Plate ") + reference +
                           QStringLiteral(" - Color ") + models::vehicleColorName(carColorHex);

  // The reference goes into carPlate for a table order too. The empty carColorHex then tells the
  // two kinds apart, and the alert's vehicle label shows the reference alone.
  ticket->carPlate = reference;
  ticket->carColorHex = fromTable ? QString() : carColorHex;
  ticket->portalClientIp = core::trimText(clientIp);
  ticket->portalClientMac = core::trimText(clientMac);
  ticket->portalSessionTimestamp = core::trimText(portalTimestamp);
  ticket->portalSessionSignature = core::trimText(portalSignature);
  applyWhatsAppConsent(*ticket, whatsAppConsent, whatsAppNumber,
                       QStringLiteral("quorvel_customer_checkout"), time);

  // The note grows in a fixed order: place, router details, guest's notes. An empty part is left
  // out with its separator, so table 12 with no router details and the note "no ice" gives
  // "Quorvel order - Table 12 - Notes: no ice".
  const QString router = _wifiRouterDetails(clientIp, clientMac);
  if (!router.isEmpty()) note += QStringLiteral(" - ") + router;
  const QString trimmedNotes = core::trimText(notes);
  if (!trimmedNotes.isEmpty()) note += QStringLiteral(" - Notes: ") + trimmedNotes;
  ticket->note = note;
  // Set before the ticket is stored, so that the stored ticket already carries the key by which
  // guestOrderWithKey recognises a repeat.
  ticket->guestOrderKey = guestOrderKey;
  _storeIncomingOrder(ticket, selections);
  return ticket;
}

std::shared_ptr<const Ticket> InMemoryPosStore::guestOrderWithKey(const QString& key) const {
  // An order sent without a key is never taken for a repeat of another one.
  if (key.isEmpty()) return nullptr;
  // A repeat follows its first sending closely: the newest tickets are looked at first.
  for (auto it = tickets_.rbegin(); it != tickets_.rend(); ++it) {
    const auto& t = *it;
    // Only Quorvel tickets can match, so the same key on a ticket of another sale type is passed
    // over.
    if (t && !t->guestOrderKey.isEmpty() && t->saleType == SaleType::quorvel &&
        t->guestOrderKey == key) {
      return t;
    }
  }
  return nullptr;
}

void InMemoryPosStore::recordGuestAnswer(const QString& ticketId, bool confirmed) {
  if (_refusedChange()) return;
  // The counter's own note, not the order's data: saved, never sent to the cloud.
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  const auto ticket = ticketById(ticketId);
  // The flag is the reverse of the answer. With confirmed true and the flag already false, both
  // sides are false and nothing is edited; the same goes for an id that no ticket has.
  if (!ticket || ticket->notConfirmedToGuest == !confirmed) return;
  _edit(ticket).notConfirmedToGuest = !confirmed;
}

std::shared_ptr<const Ticket> InMemoryPosStore::createStaffOrder(
    const QString& carColorHex, bool forCar, const QString& notes,
    const std::vector<models::MenuOrderSelection>& selections, const QString& staffName,
    const QString& reference, bool whatsAppConsent, const QString& whatsAppNumber) {
  if (_refusedChange()) return nullptr;
  // A missing right throws, while a refused change returns nullptr, so a caller has to handle
  // both.
  if (!canUseStaffOrders()) {
    throw std::invalid_argument("Current user does not have Staff Orders permission.");
  }
  auto tx = transaction(ChangeOrigin::staffDevice);
  const core::DateTime time = now();
  const QString ref = core::trimText(reference);
  const QString staff = core::trimText(staffName);
  // A colour passed along with a table order is dropped here, so that neither the note nor the
  // alert shows a car.
  const QString colour = forCar ? core::trimText(carColorHex) : QString();

  // Parts are collected and joined with " - " at the end, so an empty one leaves no stray
  // separator. Reference 7 for a table, staff name "Bar" and no notes give "Staff order - Table 7
  // - Staff: Bar".
  QStringList noteParts;
  noteParts << (forCar ? QStringLiteral("Staff order - Plate ") + ref +
                             QStringLiteral(" - Color ") + models::vehicleColorName(colour)
                       : QStringLiteral("Staff order - Table ") + ref);
  if (!staff.isEmpty()) noteParts << QStringLiteral("Staff: ") + staff;
  const QString trimmedNotes = core::trimText(notes);
  if (!trimmedNotes.isEmpty()) noteParts << QStringLiteral("Notes: ") + trimmedNotes;

  // The staff name goes into onlineSourceName, which _incomingAlertSourceLabel shows for staff
  // orders. "Staff" fills in for a blank name, so that the field is not empty.
  auto ticket =
      _newOrderDraft(SaleType::staffOrders,
                     {.onlineSourceName = staff.isEmpty() ? QStringLiteral("Staff") : staff});
  ticket->carPlate = ref;
  ticket->carColorHex = colour;
  applyWhatsAppConsent(*ticket, whatsAppConsent, whatsAppNumber, QStringLiteral("staff_order"),
                       time);
  ticket->note = noteParts.join(QStringLiteral(" - "));
  _storeIncomingOrder(ticket, selections);
  return ticket;
}

// Shared last part of createQuorvelOrder and createStaffOrder. It opens no transaction of its own
// and relies on the one its caller holds. The lines have to be set first: the alert takes its item
// count and total from them, and raises nothing for a ticket without lines.
void InMemoryPosStore::_storeIncomingOrder(
    const std::shared_ptr<Ticket>& ticket,
    const std::vector<models::MenuOrderSelection>& selections) {
  ticket->lines = _ticketLinesForMenuSelections(selections);
  _ensureOrderPersisted(ticket);  // noted as added: what follows is part of that
  _registerIncomingOrderAlert(*ticket);
  _deductTicketIngredients(*ticket);
  _queueConfiguredPrints(*ticket, false);
}

bool InMemoryPosStore::canUseStaffOrders(const std::shared_ptr<const models::AppUser>& user) const {
  // The given user is judged, or the signed-in one when none is given. Nobody signed in, or a user
  // who is not cloudActive, is turned down before any right is looked at, even an administrator.
  // After that either of the two rights is enough.
  const auto& who = user ? user : currentUser_;
  if (!who || !who->cloudActive) return false;
  return who->can(QString::fromUtf16(models::kAdminRight)) ||
         who->can(QString::fromUtf16(models::kStaffOrdersRight));
}

std::vector<std::shared_ptr<models::TicketLine>> InMemoryPosStore::_ticketLinesForMenuSelections(
    const std::vector<models::MenuOrderSelection>& selections) {
  std::vector<std::shared_ptr<models::TicketLine>> lines;
  for (const auto& selection : selections) {
    // A selection without an item or with a quantity outside 1 to kMaxLineQuantity is left out
    // without an error, and the others go on. The result can therefore be empty, in which case the
    // order is stored but raises no alert.
    if (!selection.item || selection.quantity < 1 ||
        selection.quantity > models::kMaxLineQuantity) {
      continue;
    }
    auto line = std::make_shared<models::TicketLine>();
    // lines.size() is read before the new line is added, so it is the line's position among those
    // kept: the first line for an item with id "tea" ends in "-0-tea". Two lines of the same item
    // thus differ in their ids.
    line->id = QStringLiteral("line-%1-%2-%3")
                   .arg(QString::number(nextIdMicros()), QString::number(lines.size()),
                        selection.item->id);
    line->item = selection.item;
    line->quantity = selection.quantity;
    // The menu item is shared with the menu and stays as it is. A manual price or a size is handed
    // to _orderModifiersFor, and the line carries what comes back.
    line->modifiers =
        _orderModifiersFor(*selection.item, selection.manualUnitPrice, selection.size);
    line->sentToKitchen = true;
    lines.push_back(std::move(line));
  }
  return lines;
}

QString InMemoryPosStore::_wifiRouterDetails(const QString& clientIp, const QString& clientMac) {
  QStringList parts;
  // Trimmed here because createQuorvelOrder passes the raw values. When both are blank the result
  // is empty, which the caller tests before adding a separator.
  const QString mac = core::trimText(clientMac);
  const QString ip = core::trimText(clientIp);
  if (!mac.isEmpty()) parts << QStringLiteral("MAC ") + mac;
  if (!ip.isEmpty()) parts << QStringLiteral("IP ") + ip;
  return parts.join(QStringLiteral(" - "));
}

// ---------------------------------------------------------------------------- online orders

int InMemoryPosStore::importOnlineOrderDocuments(const std::vector<core::Json>& documents,
                                                 const core::DateTime& since) {
  if (_refusedChange()) return 0;
  // These come from the cloud: saved here, nothing to send back.
  auto tx = transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
  const QString activeBranchId = activeBranch()->id;
  // Counts added orders only. Documents that are merged into a held order, wait for the editor or
  // are skipped do not raise it.
  int count = 0;
  for (const Json& document : documents) {
    // A document nested deeper than any order is unreadable; reading it could recurse per level.
    if (!core::jsonDepthWithin(document)) continue;
    // A document that names no branch is taken as belonging to the active one; one that names
    // another branch is left alone.
    const QString branchId = textOf(field(document, "branchId")).value_or(activeBranchId);
    if (branchId != activeBranchId) continue;
    const std::optional<QString> orderId = textOf(field(document, "orderId"));
    // The id has to be chosen exactly as in _ticketFromOnlineOrderDocument: orderId when it is
    // text, otherwise id. If the two differed, an order already held would not be found and would
    // be added a second time.
    const auto held = ticketById(orderId ? *orderId : codecs::textField(document, "id"));
    // The held ticket is passed along so that an end the document may not declare falls back to
    // the held status.
    auto ticket = _ticketFromOnlineOrderDocument(document, held.get());
    if (!ticket) continue;
    const std::optional<RecordStamp> stamp = orderDocumentStamp(document);
    // An order held here follows what another installation did with it since.
    if (held) {
      if (activeTicket_ && activeTicket_->id == held->id) {
        // Our own upload coming back, or a document that changes nothing here, does not wait.
        if (!_heldOrderMerge(held, *ticket, stamp)) continue;
        // Not changed under the cashier: taken in once the editor lets go of it. The editor
        // says that a change waits.
        if (!ordersWaitingForEditor_.contains(held->id))
          _note(RecordKind::session, kSessionRecordId);
        // A later document for the same order replaces the one already waiting, so only the last
        // one received is merged when the editor lets go.
        ordersWaitingForEditor_.insert(held->id, document);
        continue;
      }
      // True comes back only when the document counted as later, which needs a stamp, so the
      // dereference below has a value.
      if (_takeHeldOrderDocument(held, *ticket, stamp))
        tx.stamp(RecordKind::ticket, held->id, *stamp);
      continue;
    }
    // An order that arrives paid is settled business, like one paid at the counter.
    if (models::ticketKeepsItemsAsSold(*ticket)) _keepItemsAsSold(*ticket);
    tickets_.push_back(ticket);
    _noteAdded(RecordKind::ticket, ticket->id);
    // Stamped with the document's own time and installation, so that _heldOrderMerge later
    // compares against when the order was changed there, not when it arrived here.
    if (stamp) tx.stamp(RecordKind::ticket, ticket->id, *stamp);
    // Orders opened before the given time come in without an alert, but their ingredients are
    // deducted and their prints queued all the same. One opened exactly at that time still alerts.
    if (ticket->openedAt >= since) _registerIncomingOrderAlert(*ticket);
    _deductTicketIngredients(*ticket);
    _queueConfiguredPrints(*ticket, false);
    _keepReceivedForSync(models::PendingSyncChangeKind::order, ticket->id);
    ++count;
  }
  if (count > 0) _setStatus(QStringLiteral("Online database received %1 new order(s).").arg(count));
  return count;
}

std::optional<InMemoryPosStore::HeldOrderMerge> InMemoryPosStore::_heldOrderMerge(
    const std::shared_ptr<const Ticket>& held, Ticket& incoming,
    const std::optional<RecordStamp>& stamp) const {
  // The document carries no gift or return marks: a line it names keeps ours.
  for (const auto& line : incoming.lines) {
    // Lines are matched by id and the incoming ticket is changed in place, before the merge reads
    // it. Held lines are tested for null, while _onlineOrderLines never puts a null into the
    // incoming ones.
    for (const auto& mine : held->lines) {
      if (!mine || mine->id != line->id) continue;
      line->gifted = mine->gifted;
      line->returned = mine->returned;
      break;
    }
  }
  // Our own upload coming back is never later than what we hold; another's is when its change
  // is newer than ours. Whatever its age, a document's payments and end are taken.
  const QString here = core::trimText(settings_.installedDeviceId);
  // Without an installation id of our own, no document can be recognised as ours.
  const bool ours = stamp && !here.isEmpty() && stamp->installationId == here;
  const std::optional<RecordStamp> mine = stampOf(RecordKind::ticket, held->id);
  // A document without a readable time is never later, so only its settled parts are taken. A
  // foreign one with a time is later when we hold no stamp for the ticket at all.
  const bool later = stamp && !ours && (!mine || stamp->newerThan(*mine));
  // Works on a copy of the held ticket. The held one stays untouched, which is what lets
  // importOnlineOrderDocuments call this just to learn whether anything would change.
  HeldOrderMerge merge{*held, later};
  const bool changed = later ? models::takeLaterTicketVersion(merge.merged, incoming)
                             : models::takeSettledTicketParts(merge.merged, incoming);
  // No value means that the document brings nothing new, so a caller neither edits the ticket nor
  // makes the document wait.
  if (!changed) return std::nullopt;
  return merge;
}

bool InMemoryPosStore::_takeHeldOrderDocument(const std::shared_ptr<const Ticket>& held,
                                              Ticket& incoming,
                                              const std::optional<RecordStamp>& stamp) {
  std::optional<HeldOrderMerge> merge = _heldOrderMerge(held, incoming, stamp);
  if (!merge) return false;
  const bool later = merge->later;
  // Opened for editing only once the merge is known to change something, so a document without
  // news leaves no edit behind.
  Ticket& edited = _edit(held);
  // Replaces the whole record. The merged ticket began as a copy of the held one, so whatever the
  // merge did not touch keeps its value.
  edited = std::move(merge->merged);
  if (models::ticketKeepsItemsAsSold(edited)) _keepItemsAsSold(edited);
  // Comes after the assignment, so that the table is brought in line with the merged ticket and
  // not with its former state.
  _updateTableForTicket(edited);
  _keepReceivedForSync(models::PendingSyncChangeKind::order, edited.id);
  // A later version is stamped as its document says; taking only what an older one settled
  // is a change here.
  return later;
}

void InMemoryPosStore::_takeOrdersWaitingForEditor() {
  // The free documents are collected first and imported after the loop, because the import can
  // itself write to ordersWaitingForEditor_ and must not do so while it is being walked.
  std::vector<Json> free;
  for (auto it = ordersWaitingForEditor_.begin(); it != ordersWaitingForEditor_.end();) {
    if (activeTicket_ && activeTicket_->id == it.key()) {
      ++it;
      continue;
    }
    // Moved out before the erase, which destroys the entry; the erase returns the next position to
    // go on from.
    free.push_back(std::move(it.value()));
    it = ordersWaitingForEditor_.erase(it);
  }
  // Held orders only: no alert is raised for them.
  if (!free.empty())
    importOnlineOrderDocuments(free, core::DateTime::fromMicrosecondsSinceEpoch(
                                         std::numeric_limits<std::int64_t>::max(), true));
}

std::shared_ptr<Ticket> InMemoryPosStore::_ticketFromOnlineOrderDocument(const Json& document,
                                                                         const Ticket* held) {
  using codecs::textField;

  std::optional<QString> orderId = textOf(field(document, "orderId"));
  const QString id = orderId ? *orderId : textField(document, "id");
  // An order without an id could not be found again, so it gives no ticket and the import skips
  // it.
  if (id.isEmpty()) return nullptr;

  auto ticket = std::make_shared<Ticket>();
  ticket->id = id;

  const Json& openedBy = asMap(field(document, "openedBy"));
  const QString userId = textField(openedBy, "id", QStringLiteral("online"));
  if (const auto user = userById(userId)) {
    ticket->openedBy = user;
  } else {
    // Made for this ticket from the id and name in the document; it is not added to the store's
    // users.
    auto known = std::make_shared<models::AppUser>();
    known->id = userId;
    known->name = textField(openedBy, "name", QStringLiteral("Online Order"));
    ticket->openedBy = std::move(known);
  }

  // An order without a number of its own shows its id rather than a draft's empty number.
  const QString number = textField(document, "orderNumber");
  ticket->number = core::isBlank(number) ? id : number;
  // An order without a readable opening time counts as opened now, so the import normally treats
  // it as a fresh one that alerts.
  ticket->openedAt = core::lenient::asDate(field(document, "openedAt"), now());
  ticket->branchId = textField(document, "branchId", activeBranch()->id);
  // A known sale type name wins. A missing or unknown one falls back to the document's source,
  // which always yields some type.
  ticket->saleType =
      core::enumFromName<SaleType>(core::lenient::asString(field(document, "saleType")))
          .value_or(_saleTypeFromSource(textField(document, "source")));

  const Json& customer = asMap(field(document, "customer"));
  ticket->customerId = core::lenient::asNullableString(field(customer, "customerId"));
  ticket->onlineSourceName = textField(customer, "onlineSourceName");
  ticket->portalSessionToken =
      core::lenient::asNullableString(field(customer, "portalSessionToken"));
  ticket->portalSessionTimestamp = textField(customer, "portalSessionTimestamp");
  ticket->portalSessionSignature = textField(customer, "portalSessionSignature");
  ticket->portalClientIp = textField(customer, "clientIp");
  ticket->portalClientMac = textField(customer, "clientMac");

  const Json& vehicle = asMap(field(document, "vehicle"));
  ticket->carPlate = textField(vehicle, "plate");
  ticket->carColorHex = textField(vehicle, "colorHex");

  ticket->cashCounterNumber = textField(document, "cashCounterNumber", activeCashCounterNumber());
  ticket->lines = _onlineOrderLines(field(document, "items"));
  // Payments, an ended status and the invoice are taken only from a document that names its
  // device. From others the rest of the order is still read.
  const bool byDevice = namesItsDevice(document);
  const Json& payments = field(document, "payments");
  if (byDevice && payments.is_array()) {
    for (const Json& payment : payments) {
      ticket->payments.push_back(codecs::paymentFromJson(asMap(payment), clock()));
    }
  }
  const Json& totals = asMap(field(document, "totals"));
  ticket->discount = core::lenient::asDouble(field(totals, "discount"), 0);
  ticket->serviceCharge = core::lenient::asDouble(field(totals, "serviceCharge"), 0);
  ticket->status = core::lenient::enumByName(field(document, "status"), models::TicketStatus::open);
  // Has to follow the reading of the status. If a document without a device says the order has
  // ended, a held order keeps its own status and a new one comes in open.
  if (!byDevice && models::ticketHasEnded(*ticket))
    ticket->status = held ? held->status : models::TicketStatus::open;
  ticket->note = textField(document, "note");
  if (byDevice) codecs::readOrderDocumentInvoice(asMap(field(document, "eInvoice")), *ticket);
  // Everything else keeps a new draft's values: no WhatsApp consent, stock not yet deducted.
  return ticket;
}

std::vector<std::shared_ptr<models::TicketLine>> InMemoryPosStore::_onlineOrderLines(
    const Json& items) {
  using codecs::textField;

  std::vector<std::shared_ptr<models::TicketLine>> lines;
  // Items that are not a list give an order without lines, not a failure.
  if (!items.is_array()) return lines;
  for (const Json& element : items) {
    const Json& map = asMap(element);
    const QString itemId = textField(map, "itemId");
    // A missing quantity counts as 1, while a written 0 or -2 is kept as read and the line is
    // dropped by the range test.
    const int quantity = core::lenient::asInt(field(map, "quantity"), 1);
    // The quantities a guest's phone may send; a line outside them is no order line.
    if (quantity < 1 || quantity > models::kMaxLineQuantity) continue;
    const double unitPrice = core::lenient::asDouble(field(map, "unitPrice"), 0);

    // An item of our own menu is used as it stands. The price, tax, name and category in the
    // document serve only an item the menu does not know.
    std::shared_ptr<const models::MenuItem> item = menuItemById(itemId);
    if (!item) {
      // Known to this order only; the menu does not get it.
      const double gross = quantity * unitPrice;
      // The tax is the amount for the whole line and is turned into a rate: 2 at 10 make a gross
      // of 20, and a tax of 3 gives 3 / 20 = 0.15. A gross of zero or less gives rate 0, which
      // avoids dividing by zero.
      const double tax = core::lenient::asDouble(field(map, "tax"), 0);
      item = std::make_shared<models::MenuItem>(
          models::MenuItemFields{
              .id = itemId.isEmpty() ? nextId(QStringLiteral("online-menu-")) : itemId,
              .categoryId = textField(map, "categoryId", QStringLiteral("online")),
              .name = textField(map, "name", QStringLiteral("Online item")),
              .price = unitPrice,
              .cost = 0,
              .taxRate = gross > 0 ? tax / gross : 0,
          },
          clock());
    }

    auto line = std::make_shared<models::TicketLine>();
    // Line ids name lines for quantity changes and returns, so an empty one is made anew.
    const QString lineId = textField(map, "lineId");
    // An id that the document brings is kept unchanged, since _heldOrderMerge matches lines by it
    // to carry gift and return marks over.
    line->id = lineId.isEmpty()
                   ? QStringLiteral("line-%1-%2").arg(QString::number(nextIdMicros()), item->id)
                   : lineId;
    line->item = item;
    line->quantity = quantity;
    const Json& modifiers = field(map, "modifiers");
    if (modifiers.is_array()) {
      for (const Json& option : modifiers) {
        line->modifiers.push_back(codecs::modifierOptionFromJson(asMap(option)));
      }
    }
    line->note = textField(map, "note");
    line->sentToKitchen = codecs::boolField(map, "sentToKitchen", true);
    lines.push_back(std::move(line));
  }
  return lines;
}

// The comparison is exact, so case and spaces matter. Staff and drive-thru orders each have two
// accepted spellings, and anything else, an empty source included, counts as online.
SaleType InMemoryPosStore::_saleTypeFromSource(const QString& source) {
  if (source == u"quorvel") return SaleType::quorvel;
  if (source == u"waiter" || source == u"staff_orders") return SaleType::staffOrders;
  if (source == u"drive_thru" || source == u"drivethru") return SaleType::driveThru;
  return SaleType::online;
}

// ----------------------------------------------------------------------------------- alerts

void InMemoryPosStore::_registerIncomingOrderAlert(const Ticket& ticket) {
  if (ticket.lines.empty()) return;
  // One alert per ticket among those still listed, so a second call for the same ticket neither
  // repeats the alert nor raises the unread counts.
  const bool known = std::any_of(orderAlerts_.begin(), orderAlerts_.end(),
                                 [&](const auto& alert) { return alert->ticketId == ticket.id; });
  if (known) return;

  // Adds up quantities, not lines: 2 teas and 3 cakes are 5 items on two lines.
  std::int64_t itemCount = 0;
  for (const auto& line : ticket.lines) itemCount += line->quantity;
  // Number, labels, item count and total are taken as they are now; the alert does not read the
  // ticket again.
  auto alert = std::make_shared<models::IncomingOrderAlert>(models::IncomingOrderAlert{
      .id = QStringLiteral("alert-%1-%2").arg(QString::number(nextIdMicros()), ticket.id),
      .ticketId = ticket.id,
      .ticketNumber = ticket.number,
      .saleType = ticket.saleType,
      .sourceLabel = _incomingAlertSourceLabel(ticket),
      .vehicleLabel = _incomingAlertVehicleLabel(ticket),
      .itemCount = itemCount,
      .total = ticket.total(),
      .createdAt = now(),
      .branchId = ticket.branchId,
      .seen = false,
  });
  // Inserted in front to keep the list newest first. latestOrderAlert and the trimming below both
  // depend on that order.
  orderAlerts_.insert(orderAlerts_.begin(), alert);
  _noteAdded(RecordKind::orderAlert, alert->id);
  // The oldest leave when there are too many.
  for (std::size_t i = kMaxOrderAlerts; i < orderAlerts_.size(); ++i) {
    // Noted before the resize, while the entries and their ids are still there. With 31 alerts,
    // the one at index 30 is noted and then dropped.
    _noteRemoved(RecordKind::orderAlert, orderAlerts_[i]->id);
  }
  if (orderAlerts_.size() > kMaxOrderAlerts) orderAlerts_.resize(kMaxOrderAlerts);
  _fieldsChanged();  // the unread counts
  unreadOrderAlertCount_ += 1;
  // A Quorvel order raises both counters: the WiFi count is a part of the total, not an addition
  // to it.
  if (ticket.saleType == SaleType::quorvel) unreadWifiOrderCount_ += 1;
}

QString InMemoryPosStore::_incomingAlertSourceLabel(const Ticket& ticket) {
  // Only online and staff orders can show a source name; a blank one, or any other sale type,
  // shows the general label of the sale type.
  if (ticket.saleType == SaleType::online || ticket.saleType == SaleType::staffOrders) {
    const QString source = core::trimText(ticket.onlineSourceName);
    if (!source.isEmpty()) return source;
  }
  return models::saleTypeLabel(ticket.saleType);
}

// The colour comes first, then the plate, as in "Red - ABC 12". A table order has no colour and
// shows its reference alone; with neither, the label is empty.
QString InMemoryPosStore::_incomingAlertVehicleLabel(const Ticket& ticket) {
  QStringList parts;
  if (!core::isBlank(ticket.carColorHex)) parts << models::vehicleColorName(ticket.carColorHex);
  const QString plate = core::trimText(ticket.carPlate);
  if (!plate.isEmpty()) parts << plate;
  return parts.join(QStringLiteral(" - "));
}

// The list is newest first, so the first unseen alert of the active branch is also its latest.
std::shared_ptr<const models::IncomingOrderAlert> InMemoryPosStore::latestOrderAlert() const {
  const QString branchId = activeBranch()->id;
  for (const auto& alert : orderAlerts_) {
    if (!alert->seen && alert->branchId == branchId) return alert;
  }
  return nullptr;
}

// Counted from the list itself, because unreadOrderAlertCount_ is not kept per branch.
int InMemoryPosStore::activeBranchUnreadOrderAlertCount() const {
  const QString branchId = activeBranch()->id;
  return static_cast<int>(
      std::count_if(orderAlerts_.begin(), orderAlerts_.end(),
                    [&](const auto& a) { return !a->seen && a->branchId == branchId; }));
}

void InMemoryPosStore::markOrderAlertsSeen() {
  if (_refusedChange()) return;
  // What this counter has seen: saved, never sent to the cloud.
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  const QString branchId = activeBranch()->id;
  for (const auto& alert : orderAlerts_) {
    // Only unseen alerts are edited, so calling this again with nothing new edits no record.
    if (alert->branchId == branchId && !alert->seen) _edit(alert).seen = true;
  }
  if (unreadOrderAlertCount_ != 0 || unreadWifiOrderCount_ != 0) {
    unreadOrderAlertCount_ = 0;
    unreadWifiOrderCount_ = 0;
    _fieldsChanged();
  }
}

}  // namespace store
