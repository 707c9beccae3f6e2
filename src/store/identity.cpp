// Taking this device's identity from the restaurant's published record, and the clean slate of a
// change of restaurant.

#include <QMetaMethod>

#include "codecs/restaurant_codec.h"
#include "core/lenient.h"
#include "core/text.h"
#include "identity/restaurant_codes.h"
#include "store/pos_store.h"
#include "store/restaurant_directory.h"

namespace store {

namespace {

const QString& rescueNote() {
  static const QString note =
      QStringLiteral("; the previous restaurant's local data was kept in a rescue backup.");
  return note;
}

// The status sentence with the rescue note in place of its final full stop.
QString withRescueNote(const QString& status) {
  QString text = status;
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text + rescueNote();
}

}  // namespace

void InMemoryPosStore::applyCloudRestaurantIdentity(
    std::shared_ptr<models::AdminRestaurantRecord> record,
    const std::vector<core::Json>& cloudUserMaps) {
  if (!record) return;
  RecordList<models::AppUser> cloudUsers;
  for (const auto& map : cloudUserMaps)
    cloudUsers.push_back(codecs::userFromJson(core::lenient::asMap(map)));
  const QString currentPath = core::trimText(settings.firestoreRestaurantPath);
  const QString recordPath = core::trimText(record->firestorePath);
  const bool switching = !recordPath.isEmpty() && recordPath != currentPath;

  std::optional<QString> rememberedUserId;
  if (!switching && currentUser) rememberedUserId = currentUser->id;

  bool rescued = false;
  if (switching) {
    // Sales that may not have reached the cloud are handed to the owner before they are dropped.
    const bool holdsLocalData = !tickets.empty() || !cashMovements.empty() ||
                                !stockMovements.empty() || !pendingSyncChanges.empty() ||
                                pendingSyncChangeCount > 0;
    // The status line tells of a rescue copy only when an owner was there to keep one.
    if (holdsLocalData && isSignalConnected(QMetaMethod::fromSignal(
                              &InMemoryPosStore::operationalDataAboutToBeCleared))) {
      Q_EMIT operationalDataAboutToBeCleared();
      rescued = true;
    }
    _clearRestaurantOperationalData();
  }

  directory_->upsertAdminRestaurantRecord(record);
  _applyAdminRecordToCurrentAccount(*record);
  if (!recordPath.isEmpty()) settings.firestoreRestaurantPath = recordPath;

  // A link without a real token (only its hash, or the placeholder) keeps the device's token.
  const QString token = core::trimText(identity::queryValueFromLink(record->customerMenuLink));
  if (!identity::isGenericQuorvelToken(token)) settings.customerMenuToken = token;

  settings.quorvelPortalConnected = record->quorvelEnabled;
  settings.databaseMode = models::DatabaseMode::hybridOfflineFirst;
  settings.backupStatus = QStringLiteral("Restaurant cloud identity loaded.");

  RecordList<models::AppUser> selected;
  for (const auto& user : cloudUsers) {
    if (user && !core::isBlank(user->id) && !core::isBlank(user->pin)) selected.push_back(user);
  }
  if (!selected.empty()) {
    users = selected;
    currentUser = nullptr;
    if (rememberedUserId) {
      for (const auto& user : users) {
        if (user->id == *rememberedUserId) {
          currentUser = user;
          break;
        }
      }
    }
  }

  if (record->hasPendingAdminPinReset()) {
    const QString hash = core::trimText(record->adminPinResetHash);
    const auto admin = _ensurePrimaryAdminUserFromHash(hash);
    admin->pin = hash;
    record->adminPinResetAppliedAt = now();
    directory_->upsertAdminRestaurantRecord(record);
    settings.backupStatus = QStringLiteral("Cloud admin PIN reset applied.");
  }

  if (rescued) settings.backupStatus = withRescueNote(settings.backupStatus);
  pendingSyncSkip = true;
  notifyListeners();
}

void InMemoryPosStore::_applyAdminRecordToCurrentAccount(
    const models::AdminRestaurantRecord& record) {
  restaurantAccount.restaurantName = record.restaurantName;
  restaurantAccount.ownerName = record.ownerName;
  restaurantAccount.email = record.email;
  restaurantAccount.phone = record.phone;
  restaurantAccount.address = record.address;
  restaurantAccount.domain = record.domain;
  settings.quorvelPortalConnected = record.quorvelEnabled;
  settings.databaseMode = models::DatabaseMode::hybridOfflineFirst;
  settings.syncMode = QStringLiteral("Hybrid First Offline");
  settings.backupStatus =
      record.quorvelEnabled
          ? QStringLiteral("Hybrid First Offline active. Quorvel and cloud sync are enabled.")
          : QStringLiteral("Hybrid First Offline active. Quorvel is disabled.");
}

void InMemoryPosStore::_clearRestaurantOperationalData() {
  users.clear();
  branches.clear();
  branches.push_back(std::make_shared<models::RestaurantBranch>(
      models::RestaurantBranchFields{.id = QString::fromUtf16(models::kMainBranchId),
                                     .name = QString::fromUtf16(models::kMainBranchName)},
      clock()));
  tables.clear();
  menuItems.clear();
  modifierGroups.clear();
  inventory.clear();
  customers.clear();
  tickets.clear();
  printJobs.clear();
  cashMovements.clear();
  stockMovements.clear();
  quorvelSessions.clear();
  onlineOrderDrafts.clear();
  apiIntegrations.clear();
  orderAlerts.clear();

  currentUser = nullptr;
  activeTicket = nullptr;
  unreadWifiOrderCount = 0;
  unreadOrderAlertCount = 0;
  pendingSyncChangeCount = 0;
  lastSyncAttemptAt.reset();
  lastSuccessfulSyncAt.reset();

  selectedBranchId = QString::fromUtf16(models::kMainBranchId);
  selectedLocationId = locations.empty() ? QStringLiteral("loc1") : locations.front()->id;
}

}  // namespace store
