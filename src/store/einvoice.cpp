// The e-invoice of a paid ticket, chained per branch (the EInvoiceChain part of the store,
// einvoice_chain.h).

#include <QObject>
#include <algorithm>
#include <cstdint>
#include <limits>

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

EInvoiceChain::EInvoiceChain(InMemoryPosStore& store) : store_(store) {
  // Told of every commit before anyone else, whichever thread the store is on; the chain is
  // the store's own and goes with it.
  QObject::connect(
      &store, &InMemoryPosStore::committed, &store,
      [this](const StoreChange& change) { committed(change); }, Qt::DirectConnection);
}

void EInvoiceChain::ensureEInvoicePrepared(models::Ticket& ticket) {
  const models::PosSettings& settings = store_.settings();
  if (!settings.eInvoiceAutoQueueEnabled) return;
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
  const core::Json payload = service.canonicalInvoicePayload(
      ticket, settings, branch.get(), location.get(), sequence, uuid, issuedAt, previousHash);
  const QString payloadText = einvoice::canonicalize(payload);
  const einvoice::GccEInvoiceProfileSpec& profile =
      einvoice::gccEInvoiceProfileSpec(settings.taxAuthorityProfile);

  ticket.invoiceUuid = uuid;
  ticket.invoiceSequence = sequence;
  ticket.previousInvoiceHash = previousHash;
  ticket.invoicePayloadJson = payloadText;
  ticket.invoiceXmlPayload = QString();
  ticket.invoiceQrPayload = QString();
  ticket.invoiceQrFormat = profile.qrFormat;
  ticket.eInvoiceSubmissionModel = einvoice::effectiveEInvoiceSubmissionModel(settings);
  ticket.invoiceHash = service.hashCanonicalPayload(payload);
  ticket.eInvoiceStatus = models::EInvoiceStatus::generated;
  ticket.invoiceIssuedAt = issuedAt;
  ticket.invoiceLocked = true;
  noteIssued(ticket);
  store_._keepItemsAsSold(ticket);
  store_._note(RecordKind::ticket, ticket.id);

  if (settings.databaseMode == models::DatabaseMode::hybridOfflineFirst) {
    // Queued at the time of issue (the queue step notes its entry).
    store_._queuePendingSyncChange(models::PendingSyncChangeKind::order, ticket.id, issuedAt);
    store_.pendingSyncChangeCount_ = static_cast<int>(store_.pendingSyncChanges_.size());
    store_._fieldsChanged();
  }
}

int EInvoiceChain::blockOfInstallation(int installationNumber) {
  constexpr int kLastBlock = std::numeric_limits<int>::max() / kInvoiceBlock - 1;
  return std::clamp(installationNumber - 1, 0, kLastBlock);
}

QString EInvoiceChain::chainStart(int block) {
  return QString::number(block, 16).rightJustified(64, QLatin1Char('0'));
}

int EInvoiceChain::ownBlock() const {
  return blockOfInstallation(store_.settings().installationNumber);
}

void EInvoiceChain::fold(const models::Ticket& ticket, bool inOrder) const {
  // A ticket without a sequence raises no chain (and starts none).
  if (ticket.invoiceSequence <= 0) return;
  BranchChain& chain = chains_[ChainKey{ticket.branchId, blockOfSequence(ticket.invoiceSequence)}];
  if (ticket.invoiceSequence > chain.highest) {
    chain.highest = ticket.invoiceSequence;
    chain.highestId = ticket.id;
  }
  if (core::isBlank(ticket.invoiceHash)) return;
  // On equal sequences (possible only for tickets that came from elsewhere) the later ticket in
  // store order wins, which only a walk of the list can tell for a ticket out of order.
  const bool head = chain.headSequence > 0;
  if (!inOrder && head && ticket.invoiceSequence == chain.headSequence &&
      ticket.id != chain.headId) {
    dirty_ = true;
    return;
  }
  if (!head || ticket.invoiceSequence >= chain.headSequence) {
    chain.headId = ticket.id;
    chain.headSequence = ticket.invoiceSequence;
    chain.headHash = ticket.invoiceHash;
  }
}

void EInvoiceChain::rebuildChains() const {
  chains_.clear();
  const RecordList<models::Ticket>& tickets = store_.tickets();
  for (const auto& ticket : tickets) {
    if (ticket) fold(*ticket, /*inOrder=*/true);
  }
  folded_ = tickets.size();
  dirty_ = false;
}

void EInvoiceChain::foldAppended() const {
  const RecordList<models::Ticket>& tickets = store_.tickets();
  if (tickets.size() < folded_) {
    dirty_ = true;  // a removal not committed yet
    return;
  }
  for (std::size_t i = folded_; i < tickets.size(); ++i) {
    if (tickets[i]) fold(*tickets[i], /*inOrder=*/true);
  }
  folded_ = tickets.size();
}

bool EInvoiceChain::stillHolds(const ChainKey& key, const BranchChain& chain) const {
  if (chain.highest > 0) {
    const auto holder = store_.ticketById(chain.highestId);
    if (!holder || holder->branchId != key.branchId || holder->invoiceSequence != chain.highest) {
      return false;
    }
  }
  if (chain.headSequence > 0) {
    const auto head = store_.ticketById(chain.headId);
    if (!head || head->branchId != key.branchId || head->invoiceSequence != chain.headSequence ||
        head->invoiceHash != chain.headHash) {
      return false;
    }
  }
  return true;
}

const EInvoiceChain::BranchChain& EInvoiceChain::chainFor(const ChainKey& key) const {
  if (!dirty_) foldAppended();
  if (dirty_) {
    rebuildChains();
  } else {
    const auto it = chains_.constFind(key);
    if (it != chains_.constEnd() && !stillHolds(key, *it)) rebuildChains();
  }
  static const BranchChain none;
  const auto found = chains_.constFind(key);
  return found == chains_.constEnd() ? none : *found;
}

void EInvoiceChain::noteIssued(const models::Ticket& ticket) {
  if (dirty_) return;  // the next look starts from all tickets anyway
  const auto stored = store_.ticketById(ticket.id);
  // Not stored yet: the commit that stores it, or the next look, folds it in.
  if (!stored) return;
  if (stored.get() == &ticket) {
    fold(ticket, /*inOrder=*/false);
  } else {
    dirty_ = true;  // another record of that id comes first
  }
}

void EInvoiceChain::committed(const StoreChange& change) {
  if (dirty_ || !change.touches(RecordKind::ticket)) return;
  if (change.touchesAll(RecordKind::ticket)) {
    dirty_ = true;
    return;
  }
  for (const StoreChange::Entry& entry : change.entries()) {
    if (entry.kind == RecordKind::ticket &&
        (entry.actions & static_cast<std::uint8_t>(ChangeAction::removed))) {
      dirty_ = true;  // positions moved, and a holder of the chain may be gone
      return;
    }
  }
  foldAppended();
  // What the tickets named hold now may raise their branch's chain (a holder that lost its
  // values is caught at the next look). Those appended were folded in order just now; folding
  // them again changes nothing.
  for (const QString& id : change.ids(RecordKind::ticket)) {
    if (dirty_) return;
    if (const auto ticket = store_.ticketById(id)) fold(*ticket, /*inOrder=*/false);
  }
}

int EInvoiceChain::nextInvoiceSequenceForBranch(const QString& branchId) const {
  const int block = ownBlock();
  return std::max(chainFor(ChainKey{branchId, block}).highest, block * kInvoiceBlock) + 1;
}

QString EInvoiceChain::previousInvoiceHashForBranch(const QString& branchId,
                                                    const QString& ticketId) const {
  const int block = ownBlock();
  const BranchChain& chain = chainFor(ChainKey{branchId, block});
  if (chain.headSequence <= 0) return chainStart(block);
  if (chain.headId != ticketId) return core::trimText(chain.headHash);
  // The ticket itself ends the chain: the latest before it takes a walk.
  const models::Ticket* latest = nullptr;
  for (const auto& ticket : store_.tickets()) {
    if (ticket->branchId != branchId || ticket->id == ticketId) continue;
    if (ticket->invoiceSequence <= 0 || core::isBlank(ticket->invoiceHash)) continue;
    if (blockOfSequence(ticket->invoiceSequence) != block) continue;
    if (!latest || ticket->invoiceSequence >= latest->invoiceSequence) latest = ticket.get();
  }
  if (!latest) return chainStart(block);
  return core::trimText(latest->invoiceHash);
}

std::shared_ptr<const models::BusinessLocation> EInvoiceChain::locationForTicket(
    const models::Ticket& ticket) const {
  QString locationId;
  if (ticket.tableId) {
    if (const auto table = store_.tableById(*ticket.tableId)) locationId = table->locationId;
  }
  if (core::isBlank(locationId)) locationId = store_.selectedLocationId();

  const RecordList<models::BusinessLocation>& locations = store_.locations();
  for (const auto& location : locations) {
    if (location->id == locationId && location->branchId == ticket.branchId) return location;
  }
  for (const auto& location : locations) {
    if (location->branchId == ticket.branchId) return location;
  }
  return locations.empty() ? nullptr : locations.front();
}

}  // namespace store
