#include "persistence/record_text_cache.h"

#include <QElapsedTimer>
#include <QString>
#include <bit>
#include <cstring>
#include <optional>

#include "codecs/menu_codec.h"
#include "codecs/restaurant_codec.h"
#include "core/json_text.h"
#include "core/text.h"
#include "store/pos_store.h"

namespace persistence {
namespace {

// A record that gains a field must have it added to its fingerprint below (and then the size here
// changed): a field left out would let a changed record keep its old text.
static_assert(sizeof(void*) != 8 || sizeof(models::Ticket) == 1040,
              "Ticket changed: add the new field to ticketPrint");
static_assert(sizeof(void*) != 8 || sizeof(models::TicketLine) == 104,
              "TicketLine changed: add the new field to ticketPrint");
static_assert(sizeof(void*) != 8 || sizeof(models::TicketPayment) == 72,
              "TicketPayment changed: add the new field to ticketPrint");
static_assert(sizeof(void*) != 8 || sizeof(models::ModifierOption) == 56,
              "ModifierOption changed: add the new field to ticketPrint");

// A 64-bit fingerprint of a sequence of values: each word goes through a full 64x64->128
// multiply, so that any change of a value changes the result but by a chance of about 2^-64.
class Print {
 public:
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
  void number(double v) { word(std::bit_cast<std::uint64_t>(v)); }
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
  void text(const QString& v) { bytes(v.constData(), static_cast<std::size_t>(v.size()) * 2); }
  void text(const std::optional<QString>& v) {
    boolean(v.has_value());
    if (v) text(*v);
  }
  void time(const core::DateTime& v) {
    integer(v.microsecondsSinceEpoch());
    boolean(v.isUtc());
  }
  void time(const std::optional<core::DateTime>& v) {
    boolean(v.has_value());
    if (v) time(*v);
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

RecordTextCache::RecordTextCache() = default;
RecordTextCache::~RecordTextCache() = default;

RecordTextCache::Pass::Pass(RecordTextCache& cache, const models::PosSettings& settings)
    : cache_(cache), settings_(settings), pass_(++cache.passes_) {
  // What the export object reads of the settings.
  Print p;
  p.enumeration(settings.taxAuthorityProfile);
  p.text(settings.currency);
  settingsPrint_ = p.value();
}

RecordTextCache::Pass::~Pass() = default;

void RecordTextCache::Pass::dropUnmet() {
  std::erase_if(cache_.entries_, [this](const auto& entry) { return entry.second.seen != pass_; });
}

std::uint64_t RecordTextCache::Pass::itemPrint(const models::MenuItem* item) {
  if (item == nullptr) return 0;
  auto [it, isNew] = itemPrints_.try_emplace(item);
  if (isNew) {
    // The object the ticket writer takes for its lines, built once for both.
    auto [object, built] = objects_.items.try_emplace(item);
    if (built) object->second = codecs::menuItemToJson(*item);
    it->second = printOfText(core::writeJsonUtf8(object->second));
  }
  return it->second;
}

std::uint64_t RecordTextCache::Pass::userPrint(const models::AppUser* user) {
  auto [it, isNew] = userPrints_.try_emplace(user);
  if (isNew) {
    static const models::AppUser kNoUser;
    auto [object, built] = objects_.users.try_emplace(user);
    if (built) object->second = codecs::userToJson(user ? *user : kNoUser);
    it->second = printOfText(core::writeJsonUtf8(object->second));
  }
  return it->second;
}

std::uint64_t RecordTextCache::Pass::ticketPrint(const models::Ticket& t) {
  Print p;
  p.text(t.id);
  p.text(t.number);
  p.time(t.openedAt);
  p.word(userPrint(t.openedBy.get()));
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
  p.word(t.lines.size());
  for (const auto& line : t.lines) {
    p.boolean(line != nullptr);
    if (!line) continue;
    p.text(line->id);
    p.boolean(line->item != nullptr);
    p.word(itemPrint(line->item.get()));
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

RecordTextCache::Entry& RecordTextCache::Pass::entryOf(
    const std::shared_ptr<models::Ticket>& ticket) {
  Entry& entry = cache_.entries_[ticket.get()];
  if (!entry.ticket) entry.ticket = ticket;
  entry.seen = pass_;
  if (entry.printPass != pass_) {
    entry.print = ticketPrint(*ticket);
    entry.printPass = pass_;
  }
  return entry;
}

const QByteArray& RecordTextCache::Pass::ticket(const std::shared_ptr<models::Ticket>& ticket) {
  Entry& entry = entryOf(ticket);
  if (!entry.hasText || entry.textPrint != entry.print) {
    entry.text = core::writeJsonUtf8(codecs::ticketToJson(*ticket, &objects_));
    entry.textPrint = entry.print;
    entry.hasText = true;
    ++encoded_;
  }
  return entry.text;
}

const QByteArray& RecordTextCache::Pass::invoice(const std::shared_ptr<models::Ticket>& ticket) {
  Entry& entry = entryOf(ticket);
  Print p;
  p.word(entry.print);
  p.word(settingsPrint_);
  const std::uint64_t print = p.value();
  if (!entry.hasInvoice || entry.invoicePrint != print) {
    entry.invoice = core::writeJsonUtf8(codecs::ticketEInvoiceToJson(*ticket, settings_));
    entry.invoicePrint = print;
    entry.hasInvoice = true;
    ++encoded_;
  }
  return entry.invoice;
}

bool RecordTextCache::fill(const store::InMemoryPosStore& store, std::size_t& next,
                           std::chrono::nanoseconds budget) {
  QElapsedTimer timer;
  timer.start();
  Pass pass(*this, store.settings);
  const auto& tickets = store.tickets;
  while (next < tickets.size()) {
    if (std::chrono::nanoseconds(timer.nsecsElapsed()) >= budget) return false;
    if (const auto& ticket = tickets[next]) {
      pass.ticket(ticket);
      if (!core::isBlank(ticket->invoiceUuid)) pass.invoice(ticket);
    }
    ++next;
  }
  return true;
}

}  // namespace persistence
