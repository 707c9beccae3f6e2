// Taking up another installation's copy of the restaurant's data: record by record, each where
// the copy's is newer than this installation's own (by its stamp), never over what changed here
// since the copy was written, tickets merged so that no payment is ever dropped, and records
// removed on purpose (tombstones) removed here only when the removal is the newer.

#include <QSet>
#include <algorithm>

#include "core/text.h"
#include "store/pos_store.h"

namespace store {

namespace {

using models::Ticket;

bool changedHereSince(const RecordStamp& mine, const QString& here,
                      const std::optional<core::DateTime>& writtenAt) {
  return !here.isEmpty() && mine.installationId == here && writtenAt && *writtenAt < mine.changedAt;
}

// Whether the copy's version is the one to keep: it is dated, later than the one here (a record
// without a stamp is older than any), and the one here has not changed since the copy was made.
bool copyIsNewer(const std::optional<RecordStamp>& theirs, const std::optional<RecordStamp>& mine,
                 const QString& here, const std::optional<core::DateTime>& writtenAt) {
  if (!theirs) return false;
  if (mine && changedHereSince(*mine, here, writtenAt)) return false;
  return !mine || theirs->newerThan(*mine);
}

bool holdsPayment(const Ticket& ticket, const QString& id) {
  return std::any_of(ticket.payments.begin(), ticket.payments.end(),
                     [&id](const auto& p) { return p && p->id == id; });
}

// Whether `ticket` holds a payment that `other` lacks.
bool holdsPaymentsBeyond(const Ticket& ticket, const Ticket& other) {
  return std::any_of(ticket.payments.begin(), ticket.payments.end(),
                     [&other](const auto& p) { return p && !holdsPayment(other, p->id); });
}

// A ticket of the copy as one of this store's own: its lines and payments its own objects.
std::shared_ptr<Ticket> ownTicketCopy(const Ticket& ticket) {
  auto out = std::make_shared<Ticket>(ticket);
  for (auto& line : out->lines)
    if (line) line = std::make_shared<models::TicketLine>(*line);
  for (auto& payment : out->payments)
    if (payment) payment = std::make_shared<models::TicketPayment>(*payment);
  return out;
}

template <typename T>
QHash<QString, std::size_t> positionsById(const RecordList<T>& list) {
  QHash<QString, std::size_t> out;
  out.reserve(static_cast<qsizetype>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i]) out.insert(RecordTraits<T>::idOf(*list[i]), i);  // the last one of an id
  }
  return out;
}

}  // namespace

// One take-up (or, without `apply`, what it would do): the decisions per record and, when
// applied, the changes inside the transaction that the caller holds open.
struct InMemoryPosStore::TakeUpRun {
  InMemoryPosStore& store;
  const InMemoryPosStore& copy;
  std::optional<core::DateTime> writtenAt;
  bool apply;
  QString here;
  TakeUpCounts counts;

  TakeUpRun(InMemoryPosStore& s, const InMemoryPosStore& c, std::optional<core::DateTime> at,
            bool applying)
      : store(s),
        copy(c),
        writtenAt(std::move(at)),
        apply(applying),
        here(core::trimText(s.settings_.installedDeviceId)) {}

  std::optional<RecordStamp> mine(RecordKind kind, const QString& id) const {
    return store.stampOf(kind, id);
  }
  std::optional<RecordStamp> theirs(RecordKind kind, const QString& id) const {
    return copy.stampOf(kind, id);
  }
  bool newer(RecordKind kind, const QString& id) const {
    return copyIsNewer(theirs(kind, id), mine(kind, id), here, writtenAt);
  }
  // The stamp of a version made here of two (each side lacked what the other held): later than
  // both, so that every installation takes it.
  RecordStamp freshStamp(RecordKind kind, const QString& id) const {
    core::DateTime at = store.now();
    for (const auto& s : {mine(kind, id), theirs(kind, id)})
      if (s && !(s->changedAt < at)) at = s->changedAt.addMicroseconds(1);
    return RecordStamp{at, here, false};
  }
  // Whether a record of the copy that this store does not hold comes in (not when it was removed
  // here later than the copy's version), counted; false too when nothing is applied.
  bool comesIn(RecordKind kind, const QString& id) {
    const auto m = mine(kind, id);
    if (m && m->removed && !newer(kind, id)) return false;
    ++counts.added;
    return apply;
  }
  // The record keeps the copy's stamp (none when the copy has none).
  void takeStamp(RecordKind kind, const QString& id) {
    if (const auto s = theirs(kind, id)) {
      store._tx().stamp(kind, id, *s);
    } else {
      store._tx().leaveUnstamped(kind, id);
    }
  }

  // Whether the record held here may go because the copy removed it: never what the counter
  // stands on (the signed-in user, the last administrator, the main or the last branch, the last
  // location or category, a table with an unfinished order).
  template <typename T>
  bool removable(const T& record) const {
    if constexpr (std::is_same_v<T, models::AppUser>) {
      return !(store.currentUser_ && store.currentUser_->id == record.id) &&
             !store.isLastAdmin(record);
    } else if constexpr (std::is_same_v<T, models::RestaurantBranch>) {
      return record.id != QString::fromUtf16(models::kMainBranchId) && store.branches_.size() > 1;
    } else if constexpr (std::is_same_v<T, models::BusinessLocation>) {
      return store.locations_.size() > 1;
    } else if constexpr (std::is_same_v<T, models::MenuCategory>) {
      return store.categories_.size() > 1;
    } else if constexpr (std::is_same_v<T, models::DiningTable>) {
      return std::none_of(store.tickets_.begin(), store.tickets_.end(), [&record](const auto& t) {
        return t && t->tableId == record.id && !models::ticketHasEnded(*t);
      });
    } else {
      return true;
    }
  }

  // What a record changed in place changes beside it: the texts of the tickets that embed it.
  template <typename T>
  void changedInPlace(const std::shared_ptr<const T>& record) {
    if constexpr (std::is_same_v<T, models::MenuItem>) {
      const models::MenuItem* item = record.get();
      store._noteTicketsThatEmbed([item](const Ticket& ticket) {
        return std::any_of(ticket.lines.begin(), ticket.lines.end(),
                           [item](const auto& line) { return line && line->item.get() == item; });
      });
    } else if constexpr (std::is_same_v<T, models::AppUser>) {
      store._noteTicketsOpenedBy(record);
    }
  }

  // The records of one list that is not tickets: the copy's newer versions replace those held
  // here in place (whoever holds them sees the change), new ones are put in (at the front of a
  // list kept newest first), and the copy's newer tombstones remove what is held here.
  template <typename T>
  void list(RecordList<T>& records, const RecordList<T>& theirList, bool newestFirst) {
    constexpr RecordKind kind = RecordTraits<T>::kind;
    const QHash<QString, std::size_t> at = positionsById(records);
    RecordList<T> added;
    QSet<QString> seen;
    for (const auto& record : theirList) {
      if (!record) continue;
      const QString& id = RecordTraits<T>::idOf(*record);
      if (seen.contains(id)) continue;
      seen.insert(id);
      const auto held = at.constFind(id);
      if (held == at.cend()) {
        if (!comesIn(kind, id)) continue;
        added.push_back(std::make_shared<T>(*record));
        store._noteAdded(kind, id);
        takeStamp(kind, id);
        continue;
      }
      if (!newer(kind, id)) continue;
      ++counts.modified;
      if (!apply) continue;
      const auto& ours = records[*held];
      store._tx().edit(ours) = *record;
      changedInPlace(ours);
      takeStamp(kind, id);
    }
    tombstones(records, at, kind);
    if (!apply || added.empty()) return;
    if (newestFirst) {
      records.insert(records.begin(), added.begin(), added.end());
    } else {
      records.insert(records.end(), added.begin(), added.end());
    }
  }

  template <typename T>
  void tombstones(RecordList<T>& records, const QHash<QString, std::size_t>& at, RecordKind kind) {
    QSet<QString> gone;
    for (auto it = copy.stamps_.cbegin(); it != copy.stamps_.cend(); ++it) {
      if (it.key().kind != kind || !it.value().removed) continue;
      const QString& id = it.key().id;
      const auto held = at.constFind(id);
      if (held == at.cend()) {
        // Not held here: the removal is kept, so that no older copy brings the record back.
        const auto m = mine(kind, id);
        if (m && !it.value().newerThan(*m)) continue;
        ++counts.restamped;
        if (!apply) continue;
        store._noteRemoved(kind, id);
        store._tx().stamp(kind, id, it.value());
        continue;
      }
      if (!newer(kind, id) || !removable(*records[*held])) continue;
      ++counts.removed;
      if (!apply) continue;
      gone.insert(id);
      store._noteRemoved(kind, id);
      store._tx().stamp(kind, id, it.value());
    }
    if (gone.isEmpty()) return;
    std::erase_if(records,
                  [&gone](const auto& r) { return r && gone.contains(RecordTraits<T>::idOf(*r)); });
  }

  // The copy's tickets: new ones are put in; one held here takes from a newer version of the copy
  // what the rule of later versions gives (payments by id, none dropped; an ended order stays
  // ended; lines while open), and from an older one its payments that are missing here. A merge
  // that holds payments neither side had alone is a new version, stamped as one.
  void tickets() {
    constexpr RecordKind kind = RecordKind::ticket;
    const QHash<QString, std::size_t> at = positionsById(store.tickets_);
    const QString editing = store.activeTicket_ ? store.activeTicket_->id : QString();
    QSet<QString> seen;
    for (const auto& record : copy.tickets_) {
      if (!record) continue;
      const QString& id = record->id;
      // The order open in the editor is not changed under the cashier: a later take-up has it.
      if (seen.contains(id) || (!editing.isEmpty() && id == editing)) continue;
      seen.insert(id);
      const auto held = at.constFind(id);
      if (held == at.cend()) {
        if (!comesIn(kind, id)) continue;
        auto ticket = ownTicketCopy(*record);
        relink(*ticket);
        store.tickets_.push_back(ticket);
        store._noteAdded(kind, id);
        takeStamp(kind, id);
        store._keepReceivedForSync(models::PendingSyncChangeKind::order, id);
        continue;
      }
      const auto& ours = store.tickets_[*held];
      Ticket merged = *ours;
      if (newer(kind, id)) {
        const bool changed = models::takeLaterTicketVersion(merged, *record);
        // Unchanged, it is dated as the copy dates it, so the next copy has nothing newer; with
        // payments the copy lacks it is a version of its own, newer than both.
        ++(changed ? counts.modified : counts.restamped);
        if (!apply) continue;
        if (changed) {
          relink(merged);
          store._tx().edit(ours) = merged;
        } else {
          store._note(kind, id);
        }
        if (holdsPaymentsBeyond(merged, *record)) {
          store._tx().stamp(kind, id, freshStamp(kind, id));
        } else {
          takeStamp(kind, id);
        }
        store._keepReceivedForSync(models::PendingSyncChangeKind::order, id);
        continue;
      }
      if (!holdsPaymentsBeyond(*record, *ours)) continue;
      ++counts.modified;
      if (!apply) continue;
      for (const auto& payment : record->payments)
        if (payment && !holdsPayment(merged, payment->id))
          merged.payments.push_back(std::make_shared<models::TicketPayment>(*payment));
      const RecordStamp stamp = freshStamp(kind, id);
      store._tx().edit(ours) = merged;
      store._tx().stamp(kind, id, stamp);
    }
    tombstones(store.tickets_, at, kind);
  }

  // The lines of a ticket from the copy hold this store's menu items and users where it has
  // them; a settled ticket keeps its items as sold.
  void relink(Ticket& ticket) const {
    const bool asSold = models::ticketKeepsItemsAsSold(ticket);
    for (const auto& line : ticket.lines) {
      if (!line || !line->item || asSold) continue;
      if (const auto item = store.menuItemById(line->item->id)) line->item = item;
    }
    if (ticket.openedBy) {
      if (const auto user = store.userById(ticket.openedBy->id)) ticket.openedBy = user;
    }
  }

  void settings() {
    constexpr RecordKind kind = RecordKind::settings;
    if (!newer(kind, kSettingsRecordId)) return;
    ++counts.modified;
    if (!apply) return;
    // This installation's own link to the cloud, and its status line, stay as they are.
    models::PosSettings next = copy.settings_;
    keepOwnSettings(next, store.settings_);
    store._settings() = std::move(next);
    takeStamp(kind, kSettingsRecordId);
  }

  // The store's own fields that records of the copy depend on: the order numbers go on past the
  // copy's, and restaurants the operator removed there stay removed.
  void fields() {
    bool changed = false;
    if (copy.ticketCounter_ > store.ticketCounter_) {
      changed = true;
      if (apply) store.ticketCounter_ = copy.ticketCounter_;
    }
    for (const QString& id : copy.deletedAdminRestaurantIds_) {
      if (store.deletedAdminRestaurantIds_.contains(id)) continue;
      changed = true;
      if (apply) store.deletedAdminRestaurantIds_.insert(id);
    }
    if (changed && apply) store._fieldsChanged();
  }

  void run() {
    settings();
    list(store.branches_, copy.branches_, false);
    list(store.locations_, copy.locations_, false);
    list(store.tables_, copy.tables_, false);
    list(store.categories_, copy.categories_, false);
    list(store.modifierGroups_, copy.modifierGroups_, false);
    list(store.menuItems_, copy.menuItems_, false);
    list(store.inventory_, copy.inventory_, false);
    list(store.users_, copy.users_, false);
    list(store.customers_, copy.customers_, false);
    list(store.apiIntegrations_, copy.apiIntegrations_, false);
    list(store.vendors_, copy.vendors_, false);
    list(store.purchaseBills_, copy.purchaseBills_, false);
    list(store.printers_, copy.printers_, false);
    list(store.adminRestaurants_, copy.adminRestaurants_, true);
    list(store.cashMovements_, copy.cashMovements_, true);
    list(store.stockMovements_, copy.stockMovements_, true);
    tickets();  // last: their lines take the menu items and users as they now are
    fields();
    if (!apply) return;
    store._reindex();
    // A branch or location that went is no longer the one chosen.
    if (std::none_of(store.branches_.begin(), store.branches_.end(),
                     [&](const auto& b) { return b && b->id == store.selectedBranchId_; })) {
      store.selectedBranchId_ = QString::fromUtf16(models::kMainBranchId);
      store._fieldsChanged();
    }
    if (!store.locations_.empty() &&
        std::none_of(store.locations_.begin(), store.locations_.end(),
                     [&](const auto& l) { return l && l->id == store.selectedLocationId_; })) {
      store.selectedLocationId_ = store.locations_.front()->id;
      store._fieldsChanged();
    }
  }
};

CopyStamps InMemoryPosStore::copyStamps() const {
  CopyStamps out;
  QSet<RecordKey> held;
  for (int k = 0; k < kRecordKindCount; ++k) {
    const auto kind = static_cast<RecordKind>(k);
    if (!sharedAcrossInstallations(kind)) continue;
    _forEachIdOf(kind, [&](const QString& id) {
      const RecordKey key{kind, id};
      held.insert(key);
      const auto it = stamps_.constFind(key);
      if (it != stamps_.cend() && !it->removed) {
        out.stamps.insert(key, *it);
      } else {
        out.unstamped.insert(key);
      }
    });
  }
  for (auto it = stamps_.cbegin(); it != stamps_.cend(); ++it) {
    if (it->removed && sharedAcrossInstallations(it.key().kind) && !held.contains(it.key()))
      out.stamps.insert(it.key(), *it);
  }
  return out;
}

bool InMemoryPosStore::copyHoldsNewer(const CopyStamps& copy,
                                      const std::optional<core::DateTime>& writtenAt,
                                      const QSet<RecordKind>& besides) const {
  const QString here = core::trimText(settings_.installedDeviceId);
  const auto looked = [&besides](RecordKind kind) {
    return sharedAcrossInstallations(kind) && !besides.contains(kind);
  };
  QSet<RecordKey> held;
  for (int k = 0; k < kRecordKindCount; ++k) {
    const auto kind = static_cast<RecordKind>(k);
    if (looked(kind))
      _forEachIdOf(kind, [&](const QString& id) { held.insert(RecordKey{kind, id}); });
  }
  for (auto it = copy.stamps.cbegin(); it != copy.stamps.cend(); ++it) {
    if (!looked(it.key().kind)) continue;
    const auto m = stampOf(it.key().kind, it.key().id);
    const bool isHeld = held.contains(it.key());
    if (it->removed) {
      if (isHeld && copyIsNewer(*it, m, here, writtenAt)) return true;
      if (!isHeld && (!m || it->newerThan(*m))) return true;  // a tombstone to keep
      continue;
    }
    if (!isHeld) {
      if (!(m && m->removed && !copyIsNewer(*it, m, here, writtenAt))) return true;
      continue;
    }
    if (copyIsNewer(*it, m, here, writtenAt)) return true;
  }
  for (const RecordKey& key : copy.unstamped) {
    if (!looked(key.kind) || held.contains(key)) continue;
    const auto m = stampOf(key.kind, key.id);
    if (!(m && m->removed)) return true;
  }
  return false;
}

std::vector<RecordKey> InMemoryPosStore::changedHereBeyond(const CopyStamps& copy) const {
  std::vector<RecordKey> out;
  const QString here = core::trimText(settings_.installedDeviceId);
  if (here.isEmpty()) return out;
  for (auto it = stamps_.cbegin(); it != stamps_.cend(); ++it) {
    if (it->installationId != here || !sharedAcrossInstallations(it.key().kind)) continue;
    const auto theirs = copy.stamps.constFind(it.key());
    if (theirs == copy.stamps.cend() || it->newerThan(*theirs)) out.push_back(it.key());
  }
  return out;
}

InMemoryPosStore::TakeUpCounts InMemoryPosStore::plannedTakeUp(
    const InMemoryPosStore& copy, const std::optional<core::DateTime>& writtenAt) const {
  // Nothing is changed without `apply`: the run only reads.
  TakeUpRun run(const_cast<InMemoryPosStore&>(*this), copy, writtenAt, false);
  run.run();
  return run.counts;
}

InMemoryPosStore::TakeUpCounts InMemoryPosStore::takeUpCopy(
    const InMemoryPosStore& copy, const std::optional<core::DateTime>& writtenAt) {
  if (_refusedChange()) return {};
  // What the copy gave is saved here; it came from the cloud, so nothing goes back up.
  auto tx = transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
  TakeUpRun run(*this, copy, writtenAt, true);
  run.run();
  return run.counts;
}

}  // namespace store
