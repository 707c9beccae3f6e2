// The e-invoice of a paid ticket, chained per branch (the EInvoiceChain part of the store,
// einvoice_chain.h).

#include "core/text.h"
#include "einvoice/gcc_einvoice_profile.h"
#include "einvoice/gcc_einvoice_service.h"
#include "store/einvoice_chain.h"
#include "store/pos_store.h"

namespace store {

namespace {

// A random (version 4, variant 10) UUID in its 36-character lower-case text form.
QString _newUuidV4(core::SecureRandom& random) {
  unsigned char bytes[16];
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random.bounded(256));
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  QString text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += QLatin1Char('-');
    text += QLatin1Char(hex[bytes[i] >> 4]);
    text += QLatin1Char(hex[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace

void EInvoiceChain::ensureEInvoicePrepared(models::Ticket& ticket) {
  if (!store_.settings.eInvoiceAutoQueueEnabled) return;
  if (!core::isBlank(ticket.invoiceUuid)) return;  // an invoice is issued once
  // Written so that a total that is not a number counts as not above zero.
  if (ticket.lines.empty() || !(ticket.total() > 0)) return;

  const core::DateTime issuedAt = store_.now();
  const QString uuid = _newUuidV4(store_.secureRandom());
  const int sequence = nextInvoiceSequenceForBranch(ticket.branchId);
  const QString previousHash = previousInvoiceHashForBranch(ticket.branchId, ticket.id);
  const auto branch = store_._branchForTicket(ticket);
  const auto location = locationForTicket(ticket);

  const einvoice::GccEInvoiceService& service = einvoice::gccEInvoiceService();
  const core::Json payload =
      service.canonicalInvoicePayload(ticket, store_.settings, branch.get(), location.get(),
                                      sequence, uuid, issuedAt, previousHash);
  const QString payloadText = einvoice::canonicalize(payload);
  const einvoice::GccEInvoiceProfileSpec& profile =
      einvoice::gccEInvoiceProfileSpec(store_.settings.taxAuthorityProfile);

  ticket.invoiceUuid = uuid;
  ticket.invoiceSequence = sequence;
  ticket.previousInvoiceHash = previousHash;
  ticket.invoicePayloadJson = payloadText;
  ticket.invoiceXmlPayload = QString();
  ticket.invoiceQrPayload = QString();
  ticket.invoiceQrFormat = profile.qrFormat;
  ticket.eInvoiceSubmissionModel = einvoice::effectiveEInvoiceSubmissionModel(store_.settings);
  ticket.invoiceHash = service.hashCanonicalPayload(payload);
  ticket.eInvoiceStatus = models::EInvoiceStatus::generated;
  ticket.invoiceIssuedAt = issuedAt;
  ticket.invoiceLocked = true;
  noteIssued(ticket);
  store_._keepItemsAsSold(ticket);
  store_._note(RecordKind::ticket, ticket.id);

  if (store_.settings.databaseMode == models::DatabaseMode::hybridOfflineFirst) {
    store_._queuePendingSyncChange(models::PendingSyncChangeKind::order, ticket.id, issuedAt);
    store_.pendingSyncChangeCount = static_cast<int>(store_.pendingSyncChanges.size());
    store_._noteAll(RecordKind::pendingSyncChange);
    store_._noteAll(RecordKind::storeFields);
  }
}

void EInvoiceChain::fold(const std::shared_ptr<models::Ticket>& ticket) const {
  if (!ticket) return;
  BranchChain& chain = chains_[ticket->branchId];
  if (ticket->invoiceSequence > chain.highest) chain.highest = ticket->invoiceSequence;
  if (ticket->invoiceSequence <= 0 || core::isBlank(ticket->invoiceHash)) return;
  // On equal sequences (possible only for tickets that came from elsewhere) the later ticket in
  // store order wins.
  if (!chain.head || ticket->invoiceSequence >= chain.headSequence) {
    chain.head = ticket;
    chain.headSequence = ticket->invoiceSequence;
    chain.headHash = ticket->invoiceHash;
  }
}

void EInvoiceChain::rebuildChains() const {
  chains_.clear();
  for (const auto& ticket : store_.tickets) fold(ticket);
  shape_.remember(store_.tickets);
  dirty_ = false;
}

const EInvoiceChain::BranchChain& EInvoiceChain::chainFor(const QString& branchId) const {
  std::size_t from = 0;
  const auto change = shape_.compare(store_.tickets, from);
  if (dirty_ || change == ListShape<models::Ticket>::Change::other) {
    rebuildChains();
  } else if (change == ListShape<models::Ticket>::Change::appended) {
    for (std::size_t i = from; i < store_.tickets.size(); ++i) fold(store_.tickets[i]);
    shape_.remember(store_.tickets);
  }
  const auto it = chains_.constFind(branchId);
  if (it != chains_.constEnd() && it->head &&
      (it->head->invoiceSequence != it->headSequence || it->head->invoiceHash != it->headHash ||
       it->head->branchId != branchId)) {
    rebuildChains();  // the head was changed in place
  }
  static const BranchChain none;
  const auto found = chains_.constFind(branchId);
  return found == chains_.constEnd() ? none : *found;
}

void EInvoiceChain::noteIssued(const models::Ticket& ticket) {
  std::size_t from = 0;
  const auto stored = store_.ticketById(ticket.id);
  if (dirty_ || shape_.compare(store_.tickets, from) != ListShape<models::Ticket>::Change::none ||
      !stored) {
    // Not seen yet in the list as it is now (or not stored yet): the next look folds it in.
    if (stored) dirty_ = true;
    return;
  }
  if (stored.get() == &ticket) {
    fold(stored);
  } else {
    dirty_ = true;  // another record of that id comes first
  }
}

int EInvoiceChain::nextInvoiceSequenceForBranch(const QString& branchId) const {
  return chainFor(branchId).highest + 1;
}

QString EInvoiceChain::previousInvoiceHashForBranch(const QString& branchId,
                                                    const QString& ticketId) const {
  const BranchChain& chain = chainFor(branchId);
  if (!chain.head) return QString(64, QLatin1Char('0'));
  if (chain.head->id != ticketId) return core::trimText(chain.head->invoiceHash);
  // The ticket itself ends the chain: the latest before it takes a walk.
  const models::Ticket* latest = nullptr;
  for (const auto& ticket : store_.tickets) {
    if (ticket->branchId != branchId || ticket->id == ticketId) continue;
    if (ticket->invoiceSequence <= 0 || core::isBlank(ticket->invoiceHash)) continue;
    if (!latest || ticket->invoiceSequence >= latest->invoiceSequence) latest = ticket.get();
  }
  if (!latest) return QString(64, QLatin1Char('0'));
  return core::trimText(latest->invoiceHash);
}

std::shared_ptr<models::BusinessLocation> EInvoiceChain::locationForTicket(
    const models::Ticket& ticket) const {
  QString locationId;
  if (ticket.tableId) {
    if (const auto table = store_.tableById(*ticket.tableId)) locationId = table->locationId;
  }
  if (core::isBlank(locationId)) locationId = store_.selectedLocationId;

  for (const auto& location : store_.locations) {
    if (location->id == locationId && location->branchId == ticket.branchId) return location;
  }
  for (const auto& location : store_.locations) {
    if (location->branchId == ticket.branchId) return location;
  }
  return store_.locations.empty() ? nullptr : store_.locations.front();
}

}  // namespace store
