// The pending-sync queue: the changes waiting for the cloud, and the sync status they make.

#include "core/enum_names.h"
#include "core/text.h"
#include "store/pos_store.h"

namespace store {

namespace {

bool isHybrid(const models::PosSettings& settings) {
  return settings.databaseMode == models::DatabaseMode::hybridOfflineFirst;
}

}  // namespace

void InMemoryPosStore::markLocalChangePending() {
  if (!isHybrid(settings)) return;
  _rebuildPendingSyncQueue(now());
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
  std::erase_if(pendingSyncChanges, [&](const auto& change) { return ids.contains(change->id); });
  pendingSyncChangeCount = static_cast<int>(pendingSyncChanges.size());
  pendingSyncSkip = true;
}

void InMemoryPosStore::markSyncChangeFailures(
    const std::vector<std::pair<QString, std::optional<QString>>>& failures) {
  if (failures.empty()) return;
  for (const auto& [id, error] : failures) {
    for (auto& change : pendingSyncChanges) {
      if (change->id != id) continue;
      auto copy = std::make_shared<models::PendingSyncChange>(*change);
      copy->attemptCount += 1;
      if (error) copy->lastError = *error;
      change = copy;
      break;
    }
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
  for (const auto& item : menuItems) {
    _queuePendingSyncChange(models::PendingSyncChangeKind::menuItem, item->id, time);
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
  const QString target = core::trimText(targetId);
  if (target.isEmpty()) return;
  for (auto& change : pendingSyncChanges) {
    if (change->kind != kind || change->targetId != target) continue;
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
  pendingSyncChanges.push_back(change);
}

void InMemoryPosStore::_rebuildPendingSyncQueue(const core::DateTime& time) {
  using Kind = models::PendingSyncChangeKind;
  for (const auto& ticket : tickets) _queuePendingSyncChange(Kind::order, ticket->id, time);
  // Menu and drawer records change only under a signed-in operator.
  if (!currentUser) return;
  for (const auto& item : menuItems) _queuePendingSyncChange(Kind::menuItem, item->id, time);
  for (const auto& movement : stockMovements) {
    _queuePendingSyncChange(Kind::stockMovement, movement->id, time);
  }
  for (const auto& movement : cashMovements) {
    _queuePendingSyncChange(Kind::cashMovement, movement->id, time);
  }
}

}  // namespace store
