// The pending-sync queue: the changes waiting for the cloud, and the sync status they make.

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <optional>

#include "codecs/menu_codec.h"
#include "codecs/operational_codec.h"
#include "codecs/ticket_codec.h"
#include "core/enum_names.h"
#include "core/json_text.h"
#include "core/text.h"
#include "store/pos_store.h"
#include "store/record_index.h"

namespace store {

namespace {

bool isHybrid(const models::PosSettings& settings) {
  return settings.databaseMode == models::DatabaseMode::hybridOfflineFirst;
}

using Queue = RecordList<models::PendingSyncChange>;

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

// The record's first queued change takes the new time and action; a record without one gets a
// new change at the end. `positions`, when given, is kept up to date.
void queueChange(Queue& queue, QueuePositions* positions, models::PendingSyncChangeKind kind,
                 const QString& targetId, const core::DateTime& time,
                 models::PendingSyncAction action) {
  const QString target = core::trimText(targetId);
  if (target.isEmpty()) return;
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
    auto copy = std::make_shared<models::PendingSyncChange>(*change);
    copy->action = action;
    copy->updatedAt = time;
    change = copy;
    return;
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
}

}  // namespace

void InMemoryPosStore::markLocalChangePending() {
  // Outside the hybrid mode the notes wait: switched on later, the changes made meanwhile still
  // go up.
  if (!isHybrid(settings)) return;
  const core::DateTime time = now();
  auto noted = std::exchange(syncNoted_, {});
  syncNotedKeys_.clear();
  for (const auto& [kind, target] : noted) {
    const auto print = _syncPrint(kind, target);
    if (!print) continue;  // not stored (a draft, or removed): nothing to upload
    const SyncKey key{static_cast<int>(kind), target};
    const auto synced = syncedPrints_.constFind(key);
    if (synced != syncedPrints_.cend() && *synced == *print) continue;  // the cloud has it so
    // Queued already with this very text: its entry keeps its stamp.
    const auto queued = queuedPrints_.constFind(key);
    if (queued != queuedPrints_.cend() && *queued == *print &&
        syncQueueIndex_.find(pendingSyncChanges, target))
      continue;
    const long long position = syncQueueIndex_.positionOf(pendingSyncChanges, target);
    if (position >= 0 && pendingSyncChanges[static_cast<std::size_t>(position)]->kind == kind) {
      auto& change = pendingSyncChanges[static_cast<std::size_t>(position)];
      auto copy = std::make_shared<models::PendingSyncChange>(*change);
      copy->action = models::PendingSyncAction::upsert;
      copy->updatedAt = time;
      change = copy;
    } else {
      queueChange(pendingSyncChanges, nullptr, kind, target, time,
                  models::PendingSyncAction::upsert);
    }
    queuedPrints_.insert(key, *print);
  }
  pendingSyncChangeCount = static_cast<int>(pendingSyncChanges.size());
  if (pendingSyncChangeCount >= 1) {
    settings.backupStatus =
        QStringLiteral("Offline first: %1 pending sync %2.")
            .arg(pendingSyncChangeCount)
            .arg(pendingSyncChangeCount == 1 ? QStringLiteral("item") : QStringLiteral("items"));
  }
}

void InMemoryPosStore::ensurePendingSyncQueueForOnlineSync() {
  if (!isHybrid(settings)) return;
  if (!pendingSyncChanges.empty()) return;
  if (pendingSyncChangeCount <= 0 && lastSuccessfulSyncAt) return;
  _rebuildPendingSyncQueue(now());
  pendingSyncChangeCount = static_cast<int>(pendingSyncChanges.size());
}

RecordList<models::PendingSyncChange> InMemoryPosStore::pendingSyncChangesForUpload() const {
  return pendingSyncChanges;
}

void InMemoryPosStore::markSyncedChanges(const QStringList& ids) {
  if (ids.isEmpty()) return;
  const QSet<QString> leaving(ids.cbegin(), ids.cend());
  std::erase_if(pendingSyncChanges, [&](const auto& change) {
    if (!leaving.contains(change->id)) return false;
    // The cloud now has the record as it was queued; without that text's fingerprint nothing
    // is known of what it has.
    const SyncKey key{static_cast<int>(change->kind), change->targetId};
    if (const auto queued = queuedPrints_.constFind(key); queued != queuedPrints_.cend()) {
      syncedPrints_.insert(key, *queued);
      queuedPrints_.erase(queued);
    } else {
      syncedPrints_.remove(key);
    }
    return true;
  });
  pendingSyncChangeCount = static_cast<int>(pendingSyncChanges.size());
  pendingSyncSkip = true;
}

void InMemoryPosStore::markSyncChangeFailures(
    const std::vector<std::pair<QString, std::optional<QString>>>& failures) {
  if (failures.empty()) return;
  // The first change of each id takes the failure.
  const IdIndex<models::PendingSyncChange> index;
  for (const auto& [id, error] : failures) {
    const long long position = index.positionOf(pendingSyncChanges, id);
    if (position < 0) continue;
    auto& change = pendingSyncChanges[static_cast<std::size_t>(position)];
    auto copy = std::make_shared<models::PendingSyncChange>(*change);
    copy->attemptCount += 1;
    if (error) copy->lastError = *error;
    change = copy;
  }
  pendingSyncChangeCount = static_cast<int>(pendingSyncChanges.size());
  pendingSyncSkip = true;
}

void InMemoryPosStore::markOnlineSyncSuccess(const QString& message) {
  const core::DateTime at = now();
  lastSyncAttemptAt = at;
  lastSuccessfulSyncAt = at;
  pendingSyncChangeCount = static_cast<int>(pendingSyncChanges.size());
  const QString text = core::trimText(message);
  if (!text.isEmpty()) settings.backupStatus = text;
  pendingSyncSkip = true;
  notifyListeners();
}

void InMemoryPosStore::markOnlineSyncFailure(const QString& message) {
  lastSyncAttemptAt = now();
  const QString text = core::trimText(message);
  if (!text.isEmpty()) settings.backupStatus = text;
  pendingSyncSkip = true;
  notifyListeners();
}

void InMemoryPosStore::_queueAllMenuItemsForSync() {
  if (!isHybrid(settings)) return;
  const core::DateTime time = now();
  QueuePositions positions(pendingSyncChanges);
  for (const auto& item : menuItems) {
    queueChange(pendingSyncChanges, &positions, models::PendingSyncChangeKind::menuItem, item->id,
                time, models::PendingSyncAction::upsert);
  }
  pendingSyncChangeCount = static_cast<int>(pendingSyncChanges.size());
}

void InMemoryPosStore::_queueMenuItemSyncChange(const QString& menuItemId,
                                                models::PendingSyncAction action) {
  if (!isHybrid(settings)) return;
  _queuePendingSyncChange(models::PendingSyncChangeKind::menuItem, menuItemId, now(), action);
  pendingSyncChangeCount = static_cast<int>(pendingSyncChanges.size());
}

void InMemoryPosStore::_queuePendingSyncChange(models::PendingSyncChangeKind kind,
                                               const QString& targetId, const core::DateTime& time,
                                               models::PendingSyncAction action) {
  queueChange(pendingSyncChanges, nullptr, kind, targetId, time, action);
}

void InMemoryPosStore::_rebuildPendingSyncQueue(const core::DateTime& time) {
  using Kind = models::PendingSyncChangeKind;
  QueuePositions positions(pendingSyncChanges);
  const auto queue = [&](Kind kind, const QString& id) {
    // What this run uploaded or received is not sent again.
    if (syncedPrints_.contains(SyncKey{static_cast<int>(kind), id})) return;
    queueChange(pendingSyncChanges, &positions, kind, id, time, models::PendingSyncAction::upsert);
  };
  for (const auto& ticket : tickets) queue(Kind::order, ticket->id);
  // Menu and drawer records change only under a signed-in operator.
  if (!currentUser) return;
  for (const auto& item : menuItems) queue(Kind::menuItem, item->id);
  for (const auto& movement : stockMovements) queue(Kind::stockMovement, movement->id);
  for (const auto& movement : cashMovements) queue(Kind::cashMovement, movement->id);
}

void InMemoryPosStore::_noteSyncChange(models::PendingSyncChangeKind kind,
                                       const QString& targetId) {
  const QString target = core::trimText(targetId);
  if (target.isEmpty()) return;
  if (!syncNotedKeys_.contains(SyncKey{static_cast<int>(kind), target})) {
    syncNotedKeys_.insert(SyncKey{static_cast<int>(kind), target});
    syncNoted_.emplace_back(kind, target);
  }
}

void InMemoryPosStore::_noteForSync(RecordKind kind, const QString& id) {
  using Kind = models::PendingSyncChangeKind;
  switch (kind) {
    case RecordKind::ticket:
      _noteSyncChange(Kind::order, id);
      return;
    case RecordKind::cashMovement:
      _noteSyncChange(Kind::cashMovement, id);
      return;
    case RecordKind::stockMovement:
      _noteSyncChange(Kind::stockMovement, id);
      return;
    default:
      return;  // menu items are queued by their edits themselves
  }
}

void InMemoryPosStore::_noteTicketsForSync(
    const std::function<bool(const models::Ticket&)>& embeds) {
  for (const auto& ticket : tickets)
    if (ticket && embeds(*ticket))
      _noteSyncChange(models::PendingSyncChangeKind::order, ticket->id);
}

void InMemoryPosStore::_keepReceivedForSync(models::PendingSyncChangeKind kind,
                                            const QString& targetId) {
  if (const auto print = _syncPrint(kind, targetId))
    syncedPrints_.insert(SyncKey{static_cast<int>(kind), targetId}, *print);
}

namespace {

std::uint64_t printOf(const core::Json& json) {
  const QByteArray digest =
      QCryptographicHash::hash(core::writeJsonUtf8(json), QCryptographicHash::Sha256);
  std::uint64_t out = 0;
  std::memcpy(&out, digest.constData(), sizeof out);
  return out;
}

template <typename T>
std::shared_ptr<T> firstWithId(const RecordList<T>& list, const QString& id) {
  const auto it = std::find_if(list.begin(), list.end(),
                               [&](const auto& record) { return record && record->id == id; });
  return it == list.end() ? nullptr : *it;
}

}  // namespace

std::optional<std::uint64_t> InMemoryPosStore::_syncPrint(models::PendingSyncChangeKind kind,
                                                          const QString& targetId) const {
  using Kind = models::PendingSyncChangeKind;
  switch (kind) {
    case Kind::order: {
      const auto ticket = ticketById(targetId);
      if (!ticket) return std::nullopt;
      core::Json json = codecs::ticketToJson(*ticket);
      // The cloud copy names who opened the order, not that user's whole record.
      const models::AppUser* by = ticket->openedBy.get();
      json["openedBy"] = {{"id", by ? core::toStd(by->id) : std::string()},
                          {"name", by ? core::toStd(by->name) : std::string()}};
      return printOf(json);
    }
    case Kind::menuItem: {
      const auto item = menuItemById(targetId);
      if (!item) return std::nullopt;
      return printOf(codecs::menuItemToJson(*item));
    }
    case Kind::stockMovement: {
      const auto movement = firstWithId(stockMovements, targetId);
      if (!movement) return std::nullopt;
      return printOf(codecs::stockMovementToJson(*movement));
    }
    case Kind::cashMovement: {
      const auto movement = firstWithId(cashMovements, targetId);
      if (!movement) return std::nullopt;
      return printOf(codecs::cashMovementToJson(*movement));
    }
  }
  return std::nullopt;
}

}  // namespace store
