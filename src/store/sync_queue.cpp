// The pending-sync queue: the changes waiting for the cloud, and the sync status they make.

#include <QHash>
#include <QSet>
#include <algorithm>
#include <optional>

#include "core/enum_names.h"
#include "core/text.h"
#include "store/pos_store.h"
#include "store/record_index.h"

namespace store {

namespace {

bool isHybrid(const models::PosSettings& settings) {
  return settings.databaseMode == models::DatabaseMode::hybridOfflineFirst;
}

using Queue = RecordList<models::PendingSyncChange>;

}  // namespace

// Where the first queued change of each record sits, so that requeueing every record of a large
// store looks each one up instead of walking the queue for it.
class QueuePositions {
 public:
  explicit QueuePositions(const Queue& queue) {
    positions_.reserve(static_cast<qsizetype>(queue.size()));
    for (std::size_t i = 0; i < queue.size(); ++i) add(*queue[i], i);
  }
  std::optional<std::size_t> find(models::PendingSyncChangeKind kind, const QString& target) const {
    const auto it = positions_.constFind({static_cast<int>(kind), target});
    if (it == positions_.cend()) return std::nullopt;
    return *it;
  }
  // The first change of a record keeps its place.
  void add(const models::PendingSyncChange& change, std::size_t position) {
    const std::pair<int, QString> key{static_cast<int>(change.kind), change.targetId};
    if (!positions_.contains(key)) positions_.insert(key, position);
  }

 private:
  QHash<std::pair<int, QString>, std::size_t> positions_;
};

namespace {

// The record's first queued change takes the new time and action; a record without one gets a
// new change at the end. `positions`, when given, is kept up to date.
// The id of the change it made or refreshed; "" for a blank target.
QString queueChange(Queue& queue, QueuePositions* positions, models::PendingSyncChangeKind kind,
                    const QString& targetId, const core::DateTime& time,
                    models::PendingSyncAction action) {
  const QString target = core::trimText(targetId);
  if (target.isEmpty()) return QString();
  std::optional<std::size_t> position;
  if (positions) {
    position = positions->find(kind, target);
  } else {
    const auto it = std::find_if(queue.begin(), queue.end(), [&](const auto& change) {
      return change->kind == kind && change->targetId == target;
    });
    if (it != queue.end()) position = static_cast<std::size_t>(it - queue.begin());
  }
  if (position) {
    auto& change = queue[*position];
    // A copy: the upload under way holds the entry as it was.
    auto copy = std::make_shared<models::PendingSyncChange>(*change);
    copy->action = action;
    copy->updatedAt = time;
    change = copy;
    return copy->id;
  }
  auto change = std::make_shared<models::PendingSyncChange>();
  change->id =
      QStringLiteral("sync-%1-%2-%3")
          .arg(core::enumName(kind), target, QString::number(time.microsecondsSinceEpoch()));
  change->kind = kind;
  change->action = action;
  change->targetId = target;
  change->createdAt = time;
  change->updatedAt = time;
  change->attemptCount = 0;
  change->lastError = QString();
  queue.push_back(change);
  if (positions) positions->add(*change, queue.size() - 1);
  return change->id;
}

}  // namespace

namespace {

// The kind of queued change a record of the store is uploaded as, if any (menu items are queued
// by their edits themselves).
std::optional<models::PendingSyncChangeKind> uploadKindOf(RecordKind kind) {
  switch (kind) {
    case RecordKind::ticket:
      return models::PendingSyncChangeKind::order;
    case RecordKind::cashMovement:
      return models::PendingSyncChangeKind::cashMovement;
    case RecordKind::stockMovement:
      return models::PendingSyncChangeKind::stockMovement;
    default:
      return std::nullopt;
  }
}

// The store's kind of the record a queued change names.
RecordKind recordKindOfUpload(models::PendingSyncChangeKind kind) {
  switch (kind) {
    case models::PendingSyncChangeKind::order:
      return RecordKind::ticket;
    case models::PendingSyncChangeKind::menuItem:
      return RecordKind::menuItem;
    case models::PendingSyncChangeKind::stockMovement:
      return RecordKind::stockMovement;
    case models::PendingSyncChangeKind::cashMovement:
      return RecordKind::cashMovement;
  }
  return RecordKind::ticket;
}

}  // namespace

void InMemoryPosStore::markLocalChangePending(const StoreChange& change) {
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation, Announce::withNext);
  _queueLocalChange(change);
}

void InMemoryPosStore::_queueLocalChange(const StoreChange& change) {
  // What the cloud gave, a load, and bookkeeping are not sent up.
  if (change.pendingSyncSkip() || change.isEverything() || change.from(ChangeOrigin::cloud) ||
      change.from(ChangeOrigin::load))
    return;
  // Outside the hybrid mode the changes wait: switched on later, what was changed meanwhile
  // still goes up.
  syncWaiting_.merge(change);
  if (!isHybrid(settings_)) return;
  const StoreChange waiting = std::exchange(syncWaiting_, StoreChange());
  const core::DateTime time = now();
  bool queued = false;
  const auto queue = [&](models::PendingSyncChangeKind kind, const QString& target) {
    queued = true;
    syncedThisRun_.remove(RecordKey{recordKindOfUpload(kind), target});
    const long long position = syncQueueIndex_.positionOf(pendingSyncChanges_, target);
    if (position >= 0 && pendingSyncChanges_[static_cast<std::size_t>(position)]->kind == kind) {
      auto& entry = pendingSyncChanges_[static_cast<std::size_t>(position)];
      // A copy: the upload under way holds the entry as it was.
      auto copy = std::make_shared<models::PendingSyncChange>(*entry);
      copy->action = models::PendingSyncAction::upsert;
      copy->updatedAt = time;
      entry = copy;
      _note(RecordKind::pendingSyncChange, copy->id);
      return;
    }
    const std::size_t before = pendingSyncChanges_.size();
    queueChange(pendingSyncChanges_, nullptr, kind, target, time,
                models::PendingSyncAction::upsert);
    if (pendingSyncChanges_.size() > before)
      _noteAdded(RecordKind::pendingSyncChange, pendingSyncChanges_.back()->id);
  };
  const auto stored = [this](RecordKind kind, const QString& id) {
    switch (kind) {
      case RecordKind::ticket:
        return ticketById(id) != nullptr;  // a draft, or a dropped order: nothing to upload
      case RecordKind::cashMovement:
        return std::any_of(cashMovements_.begin(), cashMovements_.end(),
                           [&id](const auto& m) { return m && m->id == id; });
      case RecordKind::stockMovement:
        return std::any_of(stockMovements_.begin(), stockMovements_.end(),
                           [&id](const auto& m) { return m && m->id == id; });
      default:
        return false;
    }
  };
  for (const RecordKind kind :
       {RecordKind::ticket, RecordKind::cashMovement, RecordKind::stockMovement}) {
    if (waiting.touchesAll(kind)) {
      _forEachIdOf(kind, [&](const QString& id) { queue(*uploadKindOf(kind), id); });
    }
  }
  for (const StoreChange::Entry& entry : waiting.entries()) {
    const auto uploadKind = uploadKindOf(entry.kind);
    if (!uploadKind || waiting.touchesAll(entry.kind) || entry.embeddedOnly()) continue;
    if (entry.actions & static_cast<std::uint8_t>(ChangeAction::removed)) continue;
    if (!stored(entry.kind, entry.id)) continue;
    queue(*uploadKind, entry.id);
  }
  // A change that queues nothing leaves the count and the status line alone: inside the change's
  // own commit they would be a change of their own, and tell the cloud of one.
  if (!queued) return;
  pendingSyncChangeCount_ = static_cast<int>(pendingSyncChanges_.size());
  _fieldsChanged();
  if (pendingSyncChangeCount_ >= 1) {
    _setStatus(
        QStringLiteral("Offline first: %1 pending sync %2.")
            .arg(pendingSyncChangeCount_)
            .arg(pendingSyncChangeCount_ == 1 ? QStringLiteral("item") : QStringLiteral("items")));
  }
}

void InMemoryPosStore::ensurePendingSyncQueueForOnlineSync() {
  if (!isHybrid(settings_)) return;
  if (!pendingSyncChanges_.empty()) return;
  if (pendingSyncChangeCount_ <= 0 && lastSuccessfulSyncAt_) return;
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation, Announce::withNext);
  _rebuildPendingSyncQueue(now());
  pendingSyncChangeCount_ = static_cast<int>(pendingSyncChanges_.size());
  _fieldsChanged();
}

RecordList<models::PendingSyncChange> InMemoryPosStore::pendingSyncChangesForUpload() const {
  return pendingSyncChanges_;
}

void InMemoryPosStore::markSyncedChanges(const QStringList& ids) {
  if (ids.isEmpty()) return;
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation, Announce::withNext);
  const QSet<QString> leaving(ids.cbegin(), ids.cend());
  std::vector<QString> removed;
  std::erase_if(pendingSyncChanges_, [&](const auto& change) {
    if (!leaving.contains(change->id)) return false;
    // The cloud has the record as it was queued: a refresh from all records leaves it out.
    syncedThisRun_.insert(RecordKey{recordKindOfUpload(change->kind), change->targetId});
    removed.push_back(change->id);
    return true;
  });
  for (const QString& id : removed) _noteRemoved(RecordKind::pendingSyncChange, id);
  pendingSyncChangeCount_ = static_cast<int>(pendingSyncChanges_.size());
  _fieldsChanged();
}

void InMemoryPosStore::markSyncChangeFailures(
    const std::vector<std::pair<QString, std::optional<QString>>>& failures) {
  if (failures.empty()) return;
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation, Announce::withNext);
  // The first change of each id takes the failure.
  IdIndex<models::PendingSyncChange> index;
  for (const auto& [id, error] : failures) {
    const long long position = index.positionOf(pendingSyncChanges_, id);
    if (position < 0) continue;
    auto& change = pendingSyncChanges_[static_cast<std::size_t>(position)];
    auto copy = std::make_shared<models::PendingSyncChange>(*change);
    copy->attemptCount += 1;
    if (error) copy->lastError = *error;
    change = copy;
    _note(RecordKind::pendingSyncChange, copy->id);
  }
  pendingSyncChangeCount_ = static_cast<int>(pendingSyncChanges_.size());
  _fieldsChanged();
}

void InMemoryPosStore::markOnlineSyncSuccess(const QString& message) {
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  const core::DateTime at = now();
  lastSyncAttemptAt_ = at;
  lastSuccessfulSyncAt_ = at;
  pendingSyncChangeCount_ = static_cast<int>(pendingSyncChanges_.size());
  _fieldsChanged();
  const QString text = core::trimText(message);
  if (!text.isEmpty()) _setStatus(text);
}

void InMemoryPosStore::markOnlineSyncFailure(const QString& message) {
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  lastSyncAttemptAt_ = now();
  _fieldsChanged();
  const QString text = core::trimText(message);
  if (!text.isEmpty()) _setStatus(text, StatusTone::issue);
}

void InMemoryPosStore::_queueAllMenuItemsForSync() {
  if (!isHybrid(settings_)) return;
  const core::DateTime time = now();
  QueuePositions positions(pendingSyncChanges_);
  for (const auto& item : menuItems_) {
    _queuePendingSyncChange(models::PendingSyncChangeKind::menuItem, item->id, time,
                            models::PendingSyncAction::upsert, &positions);
  }
  pendingSyncChangeCount_ = static_cast<int>(pendingSyncChanges_.size());
  _fieldsChanged();
}

void InMemoryPosStore::_queueMenuItemSyncChange(const QString& menuItemId,
                                                models::PendingSyncAction action) {
  if (!isHybrid(settings_)) return;
  _queuePendingSyncChange(models::PendingSyncChangeKind::menuItem, menuItemId, now(), action);
  pendingSyncChangeCount_ = static_cast<int>(pendingSyncChanges_.size());
  _fieldsChanged();
}

void InMemoryPosStore::_queuePendingSyncChange(models::PendingSyncChangeKind kind,
                                               const QString& targetId, const core::DateTime& time,
                                               models::PendingSyncAction action) {
  _queuePendingSyncChange(kind, targetId, time, action, nullptr);
}

void InMemoryPosStore::_queuePendingSyncChange(models::PendingSyncChangeKind kind,
                                               const QString& targetId, const core::DateTime& time,
                                               models::PendingSyncAction action,
                                               QueuePositions* positions) {
  const std::size_t before = pendingSyncChanges_.size();
  const QString touched = queueChange(pendingSyncChanges_, positions, kind, targetId, time, action);
  if (touched.isEmpty()) return;
  if (pendingSyncChanges_.size() > before) {
    _noteAdded(RecordKind::pendingSyncChange, touched);
  } else {
    _note(RecordKind::pendingSyncChange, touched);
  }
}

void InMemoryPosStore::_rebuildPendingSyncQueue(const core::DateTime& time) {
  using Kind = models::PendingSyncChangeKind;
  QueuePositions positions(pendingSyncChanges_);
  const auto queue = [&](Kind kind, const QString& id) {
    // What this run uploaded or received is not sent again.
    if (syncedThisRun_.contains(RecordKey{recordKindOfUpload(kind), id})) return;
    _queuePendingSyncChange(kind, id, time, models::PendingSyncAction::upsert, &positions);
  };
  for (const auto& ticket : tickets_) queue(Kind::order, ticket->id);
  // Menu and drawer records change only under a signed-in operator.
  if (!currentUser_) return;
  for (const auto& item : menuItems_) queue(Kind::menuItem, item->id);
  for (const auto& movement : stockMovements_) queue(Kind::stockMovement, movement->id);
  for (const auto& movement : cashMovements_) queue(Kind::cashMovement, movement->id);
}

void InMemoryPosStore::_noteTicketsThatEmbed(
    const std::function<bool(const models::Ticket&)>& embeds) {
  const auto note = [this](const QString& id) {
    _tx().note(RecordKind::ticket, id, ChangeAction::embedded);
  };
  for (const auto& ticket : tickets_)
    if (ticket && embeds(*ticket)) note(ticket->id);
  if (activeTicket_ && embeds(*activeTicket_)) note(activeTicket_->id);
}

void InMemoryPosStore::_keepReceivedForSync(models::PendingSyncChangeKind kind,
                                            const QString& targetId) {
  syncedThisRun_.insert(RecordKey{recordKindOfUpload(kind), targetId});
}

}  // namespace store
