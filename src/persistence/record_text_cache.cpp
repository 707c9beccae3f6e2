/*
 * Keeps the JSON text of tickets and other store records between snapshots, so that a pass encodes
 * a record only when it is named as changed or has no text yet. Entries are found by the record's
 * address and hold on to the record, which keeps that address from being reused. A Pass takes a
 * number, stamps the entries it meets and, when it covers the whole store, can drop the others.
 * After a load, fillAll can take slices of the text just read instead of encoding;
 * LoadedTextCheck::run then reads and encodes those elements apart, and takeFindings mends or
 * drops the slices that differ. Fingerprints tie the steps together: they tell whether a ticket is
 * still the one its text was made from.
 */
#include "persistence/record_text_cache.h"

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "codecs/menu_codec.h"
#include "codecs/operational_codec.h"
#include "codecs/restaurant_codec.h"
#include "core/json_text.h"
#include "core/text.h"
#include "persistence/shares.h"
#include "persistence/store_snapshot.h"
#include "store/pos_store.h"

namespace persistence {
namespace {

// A record that gains a field must have it added to the tickets' fingerprint below (and then the
// size here changed): the check of kept texts and the check of texts taken at a load would miss a
// change of a field left out.
static_assert(sizeof(void*) != 8 || sizeof(models::Ticket) == 1072,
              "Ticket changed: add the new field to ticketPrint");
// A ticket's fingerprint walks into its lines, payments and modifiers, so their sizes are pinned
// as well as the ticket's own. The sizes hold for 8-byte pointers; with another pointer size the
// condition is true at once and nothing is compared.
static_assert(sizeof(void*) != 8 || sizeof(models::TicketLine) == 104,
              "TicketLine changed: add the new field to ticketPrint");
static_assert(sizeof(void*) != 8 || sizeof(models::TicketPayment) == 72,
              "TicketPayment changed: add the new field to ticketPrint");
static_assert(sizeof(void*) != 8 || sizeof(models::ModifierOption) == 56,
              "ModifierOption changed: add the new field to ticketPrint");
// The types from here on are mixed in by Prints::item, whose result goes into the print of each
// ticket that has a line of the item.
static_assert(sizeof(void*) != 8 || sizeof(models::MenuItem) == 640,
              "MenuItem changed: add the new field to itemPrint");
static_assert(sizeof(void*) != 8 || sizeof(models::MenuChannelOverride) == 120,
              "MenuChannelOverride changed: add the new field to itemPrint");
static_assert(sizeof(void*) != 8 || sizeof(models::DeliveryRiderPrice) == 112,
              "DeliveryRiderPrice changed: add the new field to itemPrint");
static_assert(sizeof(void*) != 8 || sizeof(models::MenuItemSizeOption) == 56,
              "MenuItemSizeOption changed: add the new field to itemPrint");
static_assert(sizeof(void*) != 8 || sizeof(models::MenuIngredient) == 64,
              "MenuIngredient changed: add the new field to itemPrint");

// A 64-bit fingerprint of a sequence of values: each word goes through a full 64x64->128
// multiply, so that any change of a value changes the result but by a chance of about 2^-64.
class Print {
 public:
  // The state so far goes into the multiply with the new word, so the order of the words counts.
  // Folding the high half of the product onto the low half lets the upper bits of the input reach
  // the whole result.
  void word(std::uint64_t v) {
    const unsigned __int128 r =
        static_cast<unsigned __int128>(h_ ^ v ^ 0xa0761d6478bd642fULL) * 0xe7037ed1a0b428dbULL;
    h_ = static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
  }
  void boolean(bool v) { word(v ? 0x11 : 0x10); }
  void integer(std::int64_t v) { word(static_cast<std::uint64_t>(v)); }
  template <typename E>
  void enumeration(E v) {
    integer(static_cast<std::int64_t>(v));
  }
  // Compares bits, not values: 0.0 and -0.0 give different prints, while a NaN matches a NaN of
  // the same bits, which == would not.
  void number(double v) { word(std::bit_cast<std::uint64_t>(v)); }
  // The length goes in first, so that the zero padding of the last word cannot make two inputs
  // alike: 3 bytes and the same 3 bytes plus a zero byte fill the same padded word but start with
  // 3 and 4. An input of 11 bytes gives three words: 11, the first 8 bytes, and the last 3 padded
  // with zeros. The memcpy allows data at an unaligned address.
  void bytes(const void* data, std::size_t size) {
    word(size);
    const auto* p = static_cast<const unsigned char*>(data);
    for (; size >= 8; size -= 8, p += 8) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      word(v);
    }
    if (size != 0) {
      std::uint64_t v = 0;
      std::memcpy(&v, p, size);
      word(v);
    }
  }
  // A QString holds 16-bit units, hence the doubled size: "abc" is mixed in as 6 bytes. A null and
  // an empty string give the same print.
  void text(const QString& v) { bytes(v.constData(), static_cast<std::size_t>(v.size()) * 2); }
  // The flag keeps a missing value apart from an empty one: nullopt adds the single word for
  // false, an empty string the word for true and then a length of 0.
  void text(const std::optional<QString>& v) {
    boolean(v.has_value());
    if (v) text(*v);
  }
  // The same instant held as UTC and as local time gives two prints, since the flag is mixed in
  // beside the microseconds.
  void time(const core::DateTime& v) {
    integer(v.microsecondsSinceEpoch());
    boolean(v.isUtc());
  }
  void time(const std::optional<core::DateTime>& v) {
    boolean(v.has_value());
    if (v) time(*v);
  }
  void number(const std::optional<double>& v) {
    boolean(v.has_value());
    if (v) number(*v);
  }
  // The count in front keeps neighbouring lists apart: without it, an id moved from the end of one
  // list to the start of the next would leave the sequence of words unchanged.
  template <typename List>
  void texts(const List& list) {
    word(static_cast<std::uint64_t>(list.size()));
    for (const QString& v : list) text(v);
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0x243f6a8885a308d3ULL;
};

std::uint64_t printOfText(const QByteArray& text) {
  Print p;
  p.bytes(text.constData(), static_cast<std::size_t>(text.size()));
  return p.value();
}

}  // namespace

// The fingerprints of records, each shared record (a menu item, a user) taken once.
struct RecordTextCache::Prints {
  std::uint64_t item(const models::MenuItem* item);
  std::uint64_t user(const models::AppUser* user);
  std::uint64_t ticket(const models::Ticket& ticket);

  // Memos by address: a record met once is not read again for the life of this object. A Prints
  // must therefore not be used across a change made to a record in place, or it would return the
  // print from before the change.
  std::unordered_map<const models::MenuItem*, std::uint64_t> items;
  std::unordered_map<const models::AppUser*, std::uint64_t> users;
};

RecordTextCache::RecordTextCache() = default;
RecordTextCache::~RecordTextCache() = default;

// The raised pass number differs from the stamp of the entries met by earlier passes, which is
// what dropUnmet relies on. The memo of prints is new for each pass, so a menu item changed
// between two passes is read again.
RecordTextCache::Pass::Pass(RecordTextCache& cache, const models::PosSettings& settings)
    : cache_(cache),
      settings_(settings),
      pass_(++cache.passes_),
      prints_(std::make_unique<Prints>()) {
  // What the export object reads of the settings.
  Print p;
  // A setting that ticketEInvoiceToJson comes to read has to be added here: invoice() compares
  // this print to decide whether a kept export text still fits, and would go on returning the old
  // text otherwise.
  p.enumeration(settings.taxAuthorityProfile);
  p.text(settings.currency);
  settingsPrint_ = p.value();
}

// Defined here because destroying the unique_ptr needs the full definition of Prints, which exists
// only in this source file.
RecordTextCache::Pass::~Pass() = default;

// The two values are set together. fillAll resets the snapshot but not the print, so the print
// means something only while last_ holds a text.
void RecordTextCache::remember(const SnapshotText& text, std::uint64_t settingsPrint) {
  last_ = text;
  lastSettingsPrint_ = settingsPrint;
}

// Stored numbers count from a movable origin, so that adding at the front need not renumber the
// rest. With A and B stored as 0 and 1 and first at 0, adding C in front stores it as -1 and sets
// first to -1: C is then at place 0, A at 0 - (-1) = 1 and B at 2. While valid is false the answer
// cannot be relied on, as an id that stands twice keeps only the number inserted last.
std::optional<std::size_t> RecordTextCache::Places::placeOf(const QString& id) const {
  const auto it = byId.constFind(id);
  if (it == byId.cend()) return std::nullopt;
  return static_cast<std::size_t>(it.value() - first);
}

// An empty list is valid, since it has no empty or repeated id. This and index() are the two ways
// here back from valid being false.
void RecordTextCache::Places::clear() {
  records.clear();
  ids.clear();
  byId.clear();
  first = 0;
  listed = true;
  valid = true;
}

void RecordTextCache::Places::pushBack(const QString& id, const void* record) {
  // An id that stands twice cannot say which it is: the list is walked each time then.
  if (id.isEmpty() || byId.contains(id)) valid = false;
  // Taken before the push, when the size is the new record's own place: with first at -1 and 3
  // records it is stored as 2, and placeOf gives 2 - (-1) = 3.
  byId.insert(id, first + static_cast<long long>(records.size()));
  records.push_back(record);
  ids.push_back(id);
}

void RecordTextCache::Places::pushFront(const QString& id, const void* record) {
  if (id.isEmpty() || byId.contains(id)) valid = false;
  // Lowered before the insert, so that the new id gets the new origin and place 0. The other
  // stored numbers stay, and each of their places grows by one.
  --first;
  byId.insert(id, first);
  records.push_front(record);
  ids.push_front(id);
}

// Rebuilds the lookup from ids alone, for use after ids has been changed other than by a push.
// Validity is judged afresh, so a list whose repeated id has gone becomes valid again. The records
// list is not touched and must already match ids.
void RecordTextCache::Places::index() {
  byId.clear();
  byId.reserve(static_cast<qsizetype>(ids.size()));
  first = 0;
  valid = true;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i].isEmpty() || byId.contains(ids[i])) valid = false;
    byId.insert(ids[i], static_cast<long long>(i));
  }
}

void RecordTextCache::Pass::dropUnmet() {
  // In a pass over part of the store, an entry that was not met says nothing about whether its
  // record is still there, so nothing may be dropped.
  if (!whole_) return;
  const auto unmet = [this](const auto& entry) { return entry.second.seen != pass_; };
  // Each met ticket counted once (a ticket listed twice at most keeps a stale entry alive).
  if (met_ < cache_.entries_.size()) std::erase_if(cache_.entries_, unmet);
  // The counts spare the scan in the usual case: with 1000 entries and 1000 records met there is
  // nothing to look for, with 998 met the scan erases the entries of older passes.
  if (flatMet_ < cache_.flatEntries_.size()) std::erase_if(cache_.flatEntries_, unmet);
}

// Returns the kept text unless the caller says the record is fresh or it is met for the first
// time. A record changed in place keeps its address, so the caller has to pass fresh for it, or
// the old text is returned. The record must not be null. The reference points into the cache and
// is good until the entry is made again or dropped.
template <typename T, typename Encode>
const QByteArray& RecordTextCache::Pass::flat(const std::shared_ptr<const T>& record, bool fresh,
                                              Encode encode) {
  // The lookup creates an empty entry for a new address; its unset record is what marks it as not
  // yet encoded.
  FlatEntry& entry = cache_.flatEntries_[record.get()];
  if (fresh || !entry.record) {
    entry.record = record;
    entry.text = core::writeJsonUtf8(encode(*record));
    ++encoded_;
  }
  entry.seen = pass_;
  ++flatMet_;
  return entry.text;
}

// The overloads of record differ in their encoder only. They can share one map, because two live
// records of different types never have the same address.
const QByteArray& RecordTextCache::Pass::record(const std::shared_ptr<const models::PrintJob>& job,
                                                bool fresh) {
  return flat(job, fresh, codecs::printJobToJson);
}

const QByteArray& RecordTextCache::Pass::record(
    const std::shared_ptr<const models::CashMovement>& movement, bool fresh) {
  return flat(movement, fresh, codecs::cashMovementToJson);
}

const QByteArray& RecordTextCache::Pass::record(
    const std::shared_ptr<const models::StockMovement>& movement, bool fresh) {
  return flat(movement, fresh, codecs::stockMovementToJson);
}

const QByteArray& RecordTextCache::Pass::record(
    const std::shared_ptr<const models::PendingSyncChange>& change, bool fresh) {
  return flat(change, fresh, codecs::pendingSyncChangeToJson);
}

const QByteArray& RecordTextCache::Pass::record(
    const std::shared_ptr<const models::QuorvelSession>& session, bool fresh) {
  return flat(session, fresh, codecs::quorvelSessionToJson);
}

const QByteArray& RecordTextCache::Pass::record(
    const std::shared_ptr<const models::DatabaseActionLog>& action, bool fresh) {
  return flat(action, fresh, codecs::databaseActionToJson);
}

const QByteArray& RecordTextCache::Pass::record(
    const std::shared_ptr<const models::AppErrorLog>& log, bool fresh) {
  return flat(log, fresh, codecs::appErrorLogToJson);
}

const QByteArray& RecordTextCache::Pass::record(
    const std::shared_ptr<const models::IncomingOrderAlert>& alert, bool fresh) {
  return flat(alert, fresh, codecs::incomingOrderAlertToJson);
}

// The order of the fields is free, as both prints compared come from this code, but it has to be
// the same for each item. Lists add their count and nullable elements a presence flag, so that a
// value cannot pass for one of the next field.
std::uint64_t RecordTextCache::Prints::item(const models::MenuItem* item) {
  if (item == nullptr) return 0;
  auto [it, isNew] = items.try_emplace(item);
  if (!isNew) return it->second;
  const models::MenuItem& m = *item;
  Print p;
  p.text(m.id);
  p.text(m.categoryId);
  p.text(m.name);
  p.text(m.nameAr);
  p.text(m.description);
  p.text(m.descriptionAr);
  p.number(m.price);
  p.number(m.cost);
  p.text(m.localImagePath);
  p.word(m.ingredients.size());
  for (const auto& ingredient : m.ingredients) {
    p.boolean(ingredient != nullptr);
    if (!ingredient) continue;
    p.text(ingredient->inventoryItemId);
    p.text(ingredient->name);
    p.number(ingredient->quantity);
    p.number(ingredient->unitCost);
  }
  p.number(m.taxRate);
  p.texts(m.modifierGroupIds);
  p.word(m.sizeOptions.size());
  for (const auto& size : m.sizeOptions) {
    p.boolean(size != nullptr);
    if (!size) continue;
    p.text(size->id);
    p.text(size->name);
    p.number(size->price);
  }
  p.boolean(m.available);
  p.boolean(m.externalOrderingEnabled);
  p.word(m.externalOrderingWeekdays.size());
  for (int day : m.externalOrderingWeekdays) p.integer(day);
  p.text(m.externalOrderingStartTime);
  p.text(m.externalOrderingEndTime);
  p.word(m.channelOverrides.size());
  for (const auto& [key, setting] : m.channelOverrides) {
    p.text(key);
    p.boolean(setting.enabled);
    p.number(setting.priceOverride);
    p.text(setting.externalItemId);
    p.text(setting.syncStatus);
    p.time(setting.lastSyncedAt);
    p.text(setting.lastError);
  }
  p.word(m.deliveryRiderPrices.size());
  for (const auto& price : m.deliveryRiderPrices) {
    p.boolean(price != nullptr);
    if (!price) continue;
    p.text(price->id);
    p.text(price->riderName);
    p.text(price->providerKey);
    p.number(price->priceOverride);
    p.text(price->externalItemId);
  }
  p.texts(m.branchIds);
  it->second = p.value() | 1;  // never 0, the print of no item
  return it->second;
}

// Takes the print of the encoded text rather than of the fields, so a new field counts as soon as
// userToJson writes it, with no size check needed above. No user gives the same print as a
// default-constructed one. The print is memoised, as many tickets can share a user.
std::uint64_t RecordTextCache::Prints::user(const models::AppUser* user) {
  auto [it, isNew] = users.try_emplace(user);
  if (isNew) {
    static const models::AppUser kNoUser;
    it->second = printOfText(core::writeJsonUtf8(codecs::userToJson(user ? *user : kNoUser)));
  }
  return it->second;
}

// Covers the opener and the contents of the lines' menu items, not their addresses, so a price
// changed on an item changes the print of each ticket that has a line of it. The ticket itself is
// not memoised: each call reads it again, while its items and user are read once per Prints.
std::uint64_t RecordTextCache::Prints::ticket(const models::Ticket& t) {
  Print p;
  p.text(t.id);
  p.text(t.number);
  p.time(t.openedAt);
  p.word(user(t.openedBy.get()));
  p.text(t.branchId);
  p.text(t.tableId);
  p.text(t.customerId);
  p.enumeration(t.saleType);
  p.text(t.onlineSourceName);
  p.text(t.portalSessionToken);
  p.text(t.portalSessionTimestamp);
  p.text(t.portalSessionSignature);
  p.text(t.portalClientIp);
  p.text(t.portalClientMac);
  p.text(t.carPlate);
  p.text(t.carColorHex);
  p.text(t.whatsAppNumber);
  p.boolean(t.whatsAppConsent);
  p.time(t.whatsAppConsentAt);
  p.text(t.whatsAppConsentSource);
  p.enumeration(t.readyNotificationStatus);
  p.time(t.readyNotificationQueuedAt);
  p.enumeration(t.receiptNotificationStatus);
  p.time(t.receiptNotificationQueuedAt);
  p.text(t.cashCounterNumber);
  p.enumeration(t.taxInvoiceKind);
  p.text(t.invoiceUuid);
  p.integer(t.invoiceSequence);
  p.text(t.previousInvoiceHash);
  p.text(t.invoiceHash);
  p.text(t.invoicePayloadJson);
  p.text(t.invoiceXmlPayload);
  p.text(t.invoiceQrPayload);
  p.enumeration(t.invoiceQrFormat);
  p.enumeration(t.eInvoiceSubmissionModel);
  p.enumeration(t.eInvoiceStatus);
  p.text(t.eInvoiceResponsePayload);
  p.text(t.eInvoiceProviderReference);
  p.text(t.eInvoiceAuthorityReference);
  p.text(t.eInvoiceRejectionReason);
  p.time(t.eInvoiceSubmittedAt);
  p.time(t.eInvoiceAcceptedAt);
  p.time(t.invoiceIssuedAt);
  p.boolean(t.invoiceLocked);
  p.text(t.creditNoteForInvoiceUuid);
  p.text(t.creditNoteForOrderNumber);
  p.text(t.guestOrderKey);
  p.boolean(t.notConfirmedToGuest);
  p.word(t.lines.size());
  for (const auto& line : t.lines) {
    p.boolean(line != nullptr);
    if (!line) continue;
    p.text(line->id);
    p.boolean(line->item != nullptr);
    p.word(item(line->item.get()));
    p.integer(line->quantity);
    p.word(line->modifiers.size());
    for (const auto& option : line->modifiers) {
      p.boolean(option != nullptr);
      if (!option) continue;
      p.text(option->id);
      p.text(option->name);
      p.number(option->priceDelta);
    }
    p.text(line->note);
    p.boolean(line->sentToKitchen);
    p.boolean(line->gifted);
    p.boolean(line->returned);
  }
  p.word(t.payments.size());
  for (const auto& payment : t.payments) {
    p.boolean(payment != nullptr);
    if (!payment) continue;
    p.text(payment->id);
    p.enumeration(payment->type);
    p.number(payment->amount);
    p.time(payment->paidAt);
    p.number(payment->tenderedAmount);
    p.number(payment->changeDue);
  }
  p.number(t.discount);
  p.number(t.serviceCharge);
  p.boolean(t.stockDeducted);
  p.enumeration(t.status);
  p.text(t.note);
  return p.value();
}

// Finds or creates the ticket's entry and stamps it as met. The reference stays good while other
// entries are added, which ticketRecords needs: it collects pointers to entries while still
// creating more.
RecordTextCache::Entry& RecordTextCache::Pass::entryOf(
    const std::shared_ptr<const models::Ticket>& ticket) {
  Entry& entry = cache_.entries_[ticket.get()];
  if (!entry.ticket) entry.ticket = ticket;
  entry.seen = pass_;
  return entry;
}

void RecordTextCache::Pass::encodeText(Entry& entry, const models::Ticket& ticket,
                                       codecs::TicketJsonCache& objects, Prints& prints) {
  entry.text = core::writeJsonUtf8(codecs::ticketToJson(ticket, &objects));
  entry.hasText = true;
  entry.textTaken = false;
  // The print costs a walk over the whole ticket, so it is taken only when unnamed changes are
  // checked for. Without it, keptStillHolds falls back to comparing texts.
  entry.printKnown = cache_.checkUnnamed_;
  if (entry.printKnown) entry.print = prints.ticket(ticket);
}

// Works in three steps: entries are looked up on the calling thread, because the map must not grow
// under several threads; the texts are encoded in shares; the records are then listed in the order
// of the tickets. Null tickets are left out, so the result can be shorter than the input.
std::vector<SnapshotText::Record> RecordTextCache::Pass::ticketRecords(
    const std::vector<std::shared_ptr<const models::Ticket>>& tickets,
    const std::function<bool(const models::Ticket&)>& fresh) {
  const std::size_t count = tickets.size();
  std::vector<Entry*> entries(count, nullptr);
  std::vector<std::size_t> toEncode;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& ticket = tickets[i];
    if (!ticket) continue;
    Entry& entry = entryOf(ticket);
    ++met_;
    entries[i] = &entry;
    if (fresh(*ticket) || !entry.hasText) toEncode.push_back(i);
  }
  // Encoded by several threads on a large store, each with its own memo of the shared records;
  // the store does not change meanwhile (the UI thread is here), and each entry has one writer.
  const std::size_t shares = shareCount(toEncode.size(), 1024);
  std::vector<std::unique_ptr<codecs::TicketJsonCache>> objects;
  std::vector<std::unique_ptr<Prints>> prints;
  // The first share uses the memos of the pass, which later calls go on using, and share n uses
  // the extra pair at n - 1: three shares need two pairs.
  for (std::size_t share = 1; share < shares; ++share) {
    objects.push_back(std::make_unique<codecs::TicketJsonCache>());
    prints.push_back(std::make_unique<Prints>());
  }
  runShares(shares, [&](std::size_t share) {
    const auto [from, to] = shareRange(toEncode.size(), share, shares);
    codecs::TicketJsonCache& ownObjects = share == 0 ? objects_ : *objects[share - 1];
    Prints& ownPrints = share == 0 ? *prints_ : *prints[share - 1];
    for (std::size_t k = from; k < to; ++k) {
      const std::size_t i = toEncode[k];
      encodeText(*entries[i], *tickets[i], ownObjects, ownPrints);
    }
  });
  // Counted once after the shares are done, as a counter raised inside them would be written by
  // several threads at once.
  encoded_ += static_cast<int>(toEncode.size());

  std::vector<SnapshotText::Record> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i] != nullptr) out.push_back({tickets[i]->id, entries[i]->text});
  }
  return out;
}

const QByteArray& RecordTextCache::Pass::ticket(const std::shared_ptr<const models::Ticket>& ticket,
                                                bool fresh) {
  Entry& entry = entryOf(ticket);
  ++met_;
  if (fresh || !entry.hasText) {
    encodeText(entry, *ticket, objects_, *prints_);
    ++encoded_;
  }
  return entry.text;
}

// The export text depends on the ticket and on the settings, so it is made again when either
// changes: a new currency remakes the text of each ticket asked for, even one not named as
// changed.
const QByteArray& RecordTextCache::Pass::invoice(
    const std::shared_ptr<const models::Ticket>& ticket, bool fresh) {
  // met_ is not raised here, since the export text lives in the ticket's own entry, which ticket()
  // and ticketRecords() count. Counted twice, 6 tickets with 5 export texts would make 11 and hide
  // 4 stale entries among 10 from dropUnmet.
  Entry& entry = entryOf(ticket);
  if (fresh || !entry.hasInvoice || entry.invoiceSettings != settingsPrint_) {
    entry.invoice = core::writeJsonUtf8(codecs::ticketEInvoiceToJson(*ticket, settings_));
    entry.hasInvoice = true;
    entry.invoiceTaken = false;
    entry.invoiceSettings = settingsPrint_;
    entry.invoicePrintKnown = cache_.checkUnnamed_;
    if (entry.invoicePrintKnown) entry.invoicePrint = prints_->ticket(*ticket);
    ++encoded_;
  }
  return entry.invoice;
}

// Tells whether the kept texts still fit a ticket that no change record names. Equal prints settle
// it cheaply; otherwise the ticket is encoded and the bytes are compared, because a print can be
// unknown, or differ by a field that does not show in the text. A ticket with no entry holds, as
// nothing kept could be wrong. False speaks for both texts and replaces neither: the caller has to
// ask for them with fresh set.
bool RecordTextCache::Pass::keptStillHolds(const std::shared_ptr<const models::Ticket>& ticket) {
  const auto it = cache_.entries_.find(ticket.get());
  if (it == cache_.entries_.end()) return true;
  Entry& entry = it->second;
  const std::uint64_t now = prints_->ticket(*ticket);
  bool holds = true;
  if (entry.hasText && (!entry.printKnown || entry.print != now)) {
    const QByteArray fresh = core::writeJsonUtf8(codecs::ticketToJson(*ticket, &objects_));
    holds = fresh == entry.text;
    // The text is right although the print was unknown or different, so the current print is kept
    // and the next check need not encode.
    if (holds) {
      entry.printKnown = true;
      entry.print = now;
    }
  }
  // An export text made under other settings is passed over: invoice() makes it again in any case.
  if (holds && entry.hasInvoice && entry.invoiceSettings == settingsPrint_ &&
      (!entry.invoicePrintKnown || entry.invoicePrint != now)) {
    const QByteArray fresh = core::writeJsonUtf8(codecs::ticketEInvoiceToJson(*ticket, settings_));
    holds = fresh == entry.invoice;
    if (holds) {
      entry.invoicePrintKnown = true;
      entry.invoicePrint = now;
    }
  }
  if (!holds) {
    ++cache_.missed_;
    qWarning("Ticket %s changed without a change record naming it: its kept text is made again.",
             qPrintable(ticket->id));
  }
  return holds;
}

namespace {

// A view of `[span.begin, span.end)` of `whole` that shares its buffer (and keeps it while the
// view lives) instead of copying the bytes. A view holds no terminating zero; changing it copies
// it first, as for any shared array. Raw data that owns no buffer is copied.
QByteArray viewOf(QByteArray& whole, const ReadElements::Span& span) {
  const auto size = static_cast<qsizetype>(span.end - span.begin);
  QByteArray::DataPointer& all = whole.data_ptr();
  if (all.d_ptr() == nullptr) return QByteArray(whole.constData() + span.begin, size);
  // The DataPointer built below takes over one reference and gives it up when the view is
  // destroyed. Without this count, the buffer would be released while the whole text or other
  // views still use it.
  all.d_ptr()->ref();
  return QByteArray(QByteArray::DataPointer(all.d_ptr(), all.data() + span.begin, size));
}

bool sameAs(const QByteArray& text, const QByteArray& whole, const ReadElements::Span& span) {
  return QByteArrayView(text) == QByteArrayView(whole.constData() + span.begin,
                                                static_cast<qsizetype>(span.end - span.begin));
}

}  // namespace

// Works in two ways. Without a text read, each ticket is encoded. With one, each ticket takes its
// slice of that text, and then no ticket may be null, invoiceOf and check must be given, and
// check->items must already have one item per ticket, as the shares write to it by index without a
// lock.
void RecordTextCache::fillShares(const store::InMemoryPosStore& store, const ReadElements* read,
                                 const std::vector<std::ptrdiff_t>* invoiceOf, bool takeInvoices,
                                 LoadedTextCheck* check) {
  const auto& tickets = store.tickets();
  const std::size_t shares = shareCount(tickets.size(), 2048);
  // A handle of its own on the text read, that views are taken from.
  QByteArray whole = read != nullptr ? read->text : QByteArray();
  // Each share fills a cache of its own (the first this one) over the same share of each large
  // list; the caches are joined.
  std::vector<std::unique_ptr<RecordTextCache>> parts;
  // A cache per share, because entries are inserted while the shares run and one map cannot take
  // that from several threads. The flag is copied so that texts encoded in a part get a print on
  // the same terms as in this cache.
  for (std::size_t share = 1; share < shares; ++share) {
    parts.push_back(std::make_unique<RecordTextCache>());
    parts.back()->checkUnnamed_ = checkUnnamed_;
  }
  runShares(shares, [&](std::size_t share) {
    RecordTextCache& cache = share == 0 ? *this : *parts[share - 1];
    Pass pass(cache, store.settings());
    Prints prints;
    const auto [from, to] = shareRange(tickets.size(), share, shares);
    for (std::size_t i = from; i < to; ++i) {
      const auto& ticket = tickets[i];
      if (!ticket) continue;
      if (read == nullptr) {
        pass.ticket(ticket, false);
        if (!core::isBlank(ticket->invoiceUuid)) pass.invoice(ticket, false);
        continue;
      }
      // Taken at the ticket's fingerprint, which the check of what was taken compares with.
      Entry& entry = cache.entries_[ticket.get()];
      entry.ticket = ticket;
      entry.text = viewOf(whole, read->tickets[i]);
      entry.hasText = entry.textTaken = true;
      entry.print = prints.ticket(*ticket);
      entry.printKnown = true;
      LoadedTextCheck::Item& item = check->items[i];
      item.ticket = ticket.get();
      item.print = entry.print;
      // The address of the slice serves as its identity: takeFindings acts on a finding only while
      // the entry still holds the text at this address.
      item.text = entry.text.constData();
      const std::ptrdiff_t invoiceAt = (*invoiceOf)[i];
      if (invoiceAt >= 0 && takeInvoices) {
        entry.invoice = viewOf(whole, read->invoices[static_cast<std::size_t>(invoiceAt)]);
        entry.hasInvoice = entry.invoiceTaken = true;
        // Marks the slice as made under the current settings, so that invoice() keeps it until
        // they change. Whether the bytes really fit them is left to the check.
        entry.invoiceSettings = pass.settingsPrint();
        entry.invoicePrint = entry.print;
        entry.invoicePrintKnown = true;
        item.invoice = invoiceAt;
        item.invoiceText = entry.invoice.constData();
      } else if (invoiceAt >= 0) {
        // The export texts read could not be matched to the tickets, so this one is encoded here.
        // The check item gets no export text, as there is no slice to compare.
        pass.invoice(ticket, false);
      }
    }
    // The print queue can grow as long as the tickets where nothing prints.
    const auto [jobFrom, jobTo] = shareRange(store.printJobs().size(), share, shares);
    for (std::size_t i = jobFrom; i < jobTo; ++i) {
      if (const auto& job = store.printJobs()[i]) pass.record(job, false);
    }
  });
  // merge moves the nodes without copying the texts, so the addresses noted in the check items
  // stay right. Where a key is already present, the entry of this cache stays.
  for (auto& part : parts) {
    entries_.merge(part->entries_);
    flatEntries_.merge(part->flatEntries_);
    // The stamps of a part's entries come from that part's own count. The joined count must not be
    // below them, or a later pass could take a number that an unmet entry already carries.
    passes_ = std::max(passes_, part->passes_);
  }
}

void RecordTextCache::fillAll(const store::InMemoryPosStore& store) {
  // The lists are made anew from this store: nothing of an earlier pass is taken again.
  last_.reset();
  places_.clear();
  invoicePlaces_.clear();
  fillShares(store, nullptr, nullptr, false, nullptr);
  // The flat lists, in one whole pass that takes the texts just made (nothing changed since).
  const store::StoreChange nothing;
  // An empty change names no record, so the texts made above are found and returned, and the
  // records that have none yet are encoded.
  storeSnapshotText(store, this, &nothing);
}

// Fills the cache from the text read at a load. The caller gets the check of the slices to run and
// has to hand its findings to takeFindings. Null means nothing is left to check: either the
// elements did not line up with the tickets and all was encoded, or checkNow had the check done
// here.
std::unique_ptr<LoadedTextCheck> RecordTextCache::fillAll(const store::InMemoryPosStore& store,
                                                          const ReadElements& read, bool checkNow) {
  const auto& tickets = store.tickets();
  // The elements stand for the tickets when there is one per ticket (and no ticket is null), and
  // the export objects when there is one per ticket that has one.
  bool lined = !read.tickets.empty() && read.tickets.size() == tickets.size() &&
               static_cast<bool>(read.makeReader);
  std::vector<std::ptrdiff_t> invoiceOf;
  std::ptrdiff_t invoices = 0;
  if (lined) {
    invoiceOf.assign(tickets.size(), -1);
    for (std::size_t i = 0; i < tickets.size() && lined; ++i) {
      if (!tickets[i]) {
        lined = false;
      } else if (!core::isBlank(tickets[i]->invoiceUuid)) {
        // Numbers only the tickets that have an export object. With three tickets, the second
        // without an invoiceUuid, invoiceOf is 0, -1, 1 and the count is 2, so the export texts
        // are taken only if exactly 2 were read.
        invoiceOf[i] = invoices++;
      }
    }
  }
  if (!lined) {
    fillAll(store);
    return nullptr;
  }
  const bool takeInvoices =
      read.hasInvoices && read.invoices.size() == static_cast<std::size_t>(invoices);
  auto check = std::make_unique<LoadedTextCheck>();
  // The check gets its own copy of what was read and of the settings. Its run works from these and
  // from its items, and compares the ticket addresses in them without following them, so it does
  // not touch the store.
  check->read = read;
  check->settings = store.settings();
  check->items.resize(tickets.size());
  last_.reset();
  places_.clear();
  invoicePlaces_.clear();
  fillShares(store, &read, &invoiceOf, takeInvoices, check.get());
  // The flat lists, in one whole pass that takes the texts just taken.
  const store::StoreChange nothing;
  storeSnapshotText(store, this, &nothing);
  if (checkNow) {
    const std::atomic<bool> never{false};
    takeFindings(check->run(never, 8));
    // What was mended or dropped: the pass below reads the tickets again (and takes the flag).
    if (readAgain_) storeSnapshotText(store, this, &nothing);
    check.reset();
  }
  return check;
}

// Replaces a slice whose right text is known and drops one whose text could not be confirmed. The
// result is true only when something was dropped and has to be encoded again; a replacement alone
// shows in readAgain_. Findings for entries that have gone are ignored.
bool RecordTextCache::takeFindings(const std::vector<LoadedTextCheck::Finding>& findings) {
  bool dropped = false;
  for (const LoadedTextCheck::Finding& found : findings) {
    const auto it = entries_.find(found.ticket);
    if (it == entries_.end()) continue;
    Entry& entry = it->second;
    QByteArray& text = found.invoice ? entry.invoice : entry.text;
    bool& has = found.invoice ? entry.hasInvoice : entry.hasText;
    bool& taken = found.invoice ? entry.invoiceTaken : entry.textTaken;
    // A text made again since it was taken is this cache's own.
    if (!has || !taken || text.constData() != found.taken) continue;
    readAgain_ = true;
    // The text is now this cache's own, so a second finding about the same slice is passed over.
    taken = false;
    if (found.known) {
      // The print in the entry needs no change: a known text comes from a ticket whose print
      // matched the one noted at the load.
      text = found.fresh;
    } else {
      text = QByteArray();
      // With the flag down, the next ticket() or invoice() call encodes the text from the store's
      // ticket.
      has = false;
      dropped = true;
    }
  }
  return dropped;
}

namespace {

// The findings that drop the texts taken for an item.
void cannotVouch(const LoadedTextCheck::Item& item, std::vector<LoadedTextCheck::Finding>& out) {
  out.push_back({item.ticket, false, item.text, false, {}});
  // The export text falls with the ticket's text, since both would have been judged by the same
  // ticket read apart.
  if (item.invoice >= 0) out.push_back({item.ticket, true, item.invoiceText, false, {}});
}

}  // namespace

// Gives up all the slices without reading anything: handed to takeFindings, it makes each text
// still held as taken be encoded again.
std::vector<LoadedTextCheck::Finding> LoadedTextCheck::noneVouchedFor() const {
  std::vector<Finding> out;
  for (const Item& item : items) cannotVouch(item, out);
  return out;
}

// Checks each element in two steps. The ticket read from it must have the print noted for the
// store's ticket; if not, both texts are given up. If so, its encoding is what the store's ticket
// would give, and is compared with the element byte by byte. An element spaced otherwise than the
// encoder does it passes the first step and fails the second, and is reported with the right text.
// A slice that is right gives no finding.
std::vector<LoadedTextCheck::Finding> LoadedTextCheck::run(const std::atomic<bool>& stop,
                                                           unsigned threads) const {
  const std::size_t shares = shareCount(items.size(), 1024, threads);
  std::vector<std::vector<Finding>> found(shares);
  runShares(shares, [&](std::size_t share) {
    // The reader, the memos and the list of findings belong to one share, so the shares need no
    // lock.
    const ReadElements::Reader reader = read.makeReader();
    RecordTextCache::Prints prints;
    codecs::TicketJsonCache objects;
    std::vector<Finding>& out = found[share];
    const auto [from, to] = shareRange(items.size(), share, shares);
    // A run that is stopped returns the findings of the items it reached and is silent about the
    // rest, so its result must not be read as confirming them.
    for (std::size_t i = from; i < to && !stop.load(std::memory_order_relaxed); ++i) {
      const Item& item = items[i];
      const ReadElements::Span span = read.tickets[i];
      const std::shared_ptr<models::Ticket> ticket =
          reader(read.text.constData() + span.begin, span.end - span.begin);
      // The ticket as read apart is the one in the store when it has its fingerprint: its text
      // is then the one the store's ticket encodes to.
      if (!ticket || prints.ticket(*ticket) != item.print) {
        cannotVouch(item, out);
        continue;
      }
      QByteArray text = core::writeJsonUtf8(codecs::ticketToJson(*ticket, &objects));
      if (!sameAs(text, read.text, span)) {
        out.push_back({item.ticket, false, item.text, true, std::move(text)});
      }
      if (item.invoice >= 0) {
        // Encoded under the settings noted at the load, the same whose print the entry holds. If
        // the settings have changed since, invoice() sees the older print and makes the text
        // again.
        QByteArray invoice = core::writeJsonUtf8(codecs::ticketEInvoiceToJson(*ticket, settings));
        if (!sameAs(invoice, read.text, read.invoices[static_cast<std::size_t>(item.invoice)])) {
          out.push_back({item.ticket, true, item.invoiceText, true, std::move(invoice)});
        }
      }
    }
  });
  std::vector<Finding> all;
  for (auto& part : found) {
    for (Finding& finding : part) all.push_back(std::move(finding));
  }
  return all;
}

// Fills the cache in slices of time. The caller keeps next between calls, starting at 0; false
// means the budget ran out, true that the end of the list was reached. The clock is read before
// each ticket, so a call can overrun by the time one ticket takes, and a budget of 0 makes no
// progress while tickets are left.
bool RecordTextCache::fill(const store::InMemoryPosStore& store, std::size_t& next,
                           std::chrono::nanoseconds budget) {
  QElapsedTimer timer;
  timer.start();
  // Each slice is a pass with a number of its own, and dropUnmet is not called: the entries filled
  // by earlier slices carry older numbers and would count as unmet.
  Pass pass(*this, store.settings());
  const auto& tickets = store.tickets();
  while (next < tickets.size()) {
    if (std::chrono::nanoseconds(timer.nsecsElapsed()) >= budget) return false;
    if (const auto& ticket = tickets[next]) {
      pass.ticket(ticket, false);
      if (!core::isBlank(ticket->invoiceUuid)) pass.invoice(ticket, false);
    }
    ++next;
  }
  return true;
}

}  // namespace persistence
