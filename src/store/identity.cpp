// Taking this device's identity from the restaurant's published record, and the clean slate of a
// change of restaurant.

#include <QMetaMethod>
#include <QSet>

#include "codecs/restaurant_codec.h"
#include "core/json_text.h"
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
    std::shared_ptr<const models::AdminRestaurantRecord> record,
    const std::vector<core::Json>& cloudUserMaps) {
  if (_refusedChange()) return;
  if (!record) return;
  const QString currentPath = core::trimText(settings_.firestoreRestaurantPath);
  const QString recordPath = core::trimText(record->firestorePath);
  const bool switching = !recordPath.isEmpty() && recordPath != currentPath;

  bool rescued = false;
  if (switching) {
    // Sales that may not have reached the cloud are handed to the owner before they are dropped;
    // told before the transaction opens, so that what the owner does is a change of its own.
    const bool holdsLocalData = !tickets_.empty() || !cashMovements_.empty() ||
                                !stockMovements_.empty() || !pendingSyncChanges_.empty() ||
                                pendingSyncChangeCount_ > 0;
    // The status line tells of a rescue copy only when an owner was there to keep one.
    if (holdsLocalData && isSignalConnected(QMetaMethod::fromSignal(
                              &InMemoryPosStore::operationalDataAboutToBeCleared))) {
      Q_EMIT operationalDataAboutToBeCleared();
      rescued = true;
    }
  }

  // What the cloud says this restaurant is: saved here, never sent back.
  auto tx = transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
  RecordList<models::AppUser> cloudUsers;
  for (const auto& map : cloudUserMaps)
    cloudUsers.push_back(codecs::userFromJson(core::lenient::asMap(map)));

  std::optional<QString> rememberedUserId;
  if (!switching && currentUser_) rememberedUserId = currentUser_->id;
  if (switching) _clearRestaurantOperationalData();

  directory_->upsertAdminRestaurantRecord(record);
  _applyAdminRecordToCurrentAccount(*record);
  using S = models::PosSettings;
  if (!recordPath.isEmpty()) _setSettingFromRestaurant(&S::firestoreRestaurantPath, recordPath);

  // A link without a real token (only its hash, or the placeholder) keeps the device's token.
  const QString token = core::trimText(identity::queryValueFromLink(record->customerMenuLink));
  if (!identity::isGenericQuorvelToken(token))
    _setSettingFromRestaurant(&S::customerMenuToken, token);

  _setSettingFromRestaurant(&S::quorvelPortalConnected, record->quorvelEnabled);
  _setSettingFromRestaurant(&S::databaseMode, models::DatabaseMode::hybridOfflineFirst);
  _setStatus(QStringLiteral("Restaurant cloud identity loaded."));

  RecordList<models::AppUser> selected;
  for (const auto& user : cloudUsers) {
    if (user && !core::isBlank(user->id) && !core::isBlank(user->pin)) selected.push_back(user);
  }
  if (!selected.empty()) {
    // The cloud's users replace this device's. One whose stored texts are those of the user at
    // the same place keeps that record; only what differs is noted.
    const auto storedText = [](const models::AppUser& user) {
      return core::compactJson(codecs::userToJson(user));
    };
    QSet<QString> previousIds;
    for (const auto& user : users_) previousIds.insert(user->id);
    QSet<QString> selectedIds;
    for (std::size_t i = 0; i < selected.size(); ++i) {
      const QString& id = selected[i]->id;
      selectedIds.insert(id);
      const auto& before = i < users_.size() ? users_[i] : nullptr;
      if (before && before->id == id && storedText(*before) == storedText(*selected[i])) {
        selected[i] = before;
      } else if (previousIds.contains(id)) {
        _note(RecordKind::user, id);
      } else {
        _noteAdded(RecordKind::user, id);
      }
    }
    for (const auto& user : users_) {
      if (!selectedIds.contains(user->id)) _noteRemoved(RecordKind::user, user->id);
    }
    users_ = std::move(selected);
    userIndex_.changed();  // records may stand in other places now
    std::shared_ptr<const models::AppUser> signedIn;
    if (rememberedUserId) {
      for (const auto& user : users_) {
        if (user->id == *rememberedUserId) {
          signedIn = user;
          break;
        }
      }
    }
    if (signedIn != currentUser_) {
      currentUser_ = std::move(signedIn);
      _fieldsChanged();
    }
  }

  if (record->hasPendingAdminPinReset()) {
    const QString hash = core::trimText(record->adminPinResetHash);
    const auto admin = _ensurePrimaryAdminUserFromHash(hash);
    _tx().edit(admin).pin = hash;
    // Tickets hold the user who opened them as stored: their texts change with the PIN.
    _noteTicketsThatEmbed(
        [&admin](const models::Ticket& ticket) { return ticket.openedBy == admin; });
    auto applied = std::make_shared<models::AdminRestaurantRecord>(*record);
    applied->adminPinResetAppliedAt = now();
    directory_->upsertAdminRestaurantRecord(applied);
    _setStatus(QStringLiteral("Cloud admin PIN reset applied."));
  }

  if (rescued) _setStatus(withRescueNote(settings_.backupStatus));
}

void InMemoryPosStore::_applyAdminRecordToCurrentAccount(
    const models::AdminRestaurantRecord& record) {
  restaurantAccount_.restaurantName = record.restaurantName;
  restaurantAccount_.ownerName = record.ownerName;
  restaurantAccount_.email = record.email;
  restaurantAccount_.phone = record.phone;
  restaurantAccount_.address = record.address;
  restaurantAccount_.domain = record.domain;
  _fieldsChanged();
  using S = models::PosSettings;
  _setSettingFromRestaurant(&S::quorvelPortalConnected, record.quorvelEnabled);
  _setSettingFromRestaurant(&S::databaseMode, models::DatabaseMode::hybridOfflineFirst);
  _setSettingFromRestaurant(&S::syncMode, QStringLiteral("Hybrid First Offline"));
  _setStatus(
      record.quorvelEnabled
          ? QStringLiteral("Hybrid First Offline active. Quorvel and cloud sync are enabled.")
          : QStringLiteral("Hybrid First Offline active. Quorvel is disabled."));
}

void InMemoryPosStore::_clearRestaurantOperationalData() {
  // Each record dropped is noted by its id.
  const auto drop = [this](auto& list) {
    for (const auto& record : list) {
      if (record) _tx().removed(*record);
    }
    list.clear();
  };
  drop(users_);
  drop(branches_);
  auto mainBranch = std::make_shared<models::RestaurantBranch>(
      models::RestaurantBranchFields{.id = QString::fromUtf16(models::kMainBranchId),
                                     .name = QString::fromUtf16(models::kMainBranchName)},
      clock());
  branches_.push_back(mainBranch);
  _noteAdded(RecordKind::branch, mainBranch->id);
  drop(tables_);
  drop(menuItems_);
  drop(modifierGroups_);
  drop(inventory_);
  drop(customers_);
  drop(tickets_);
  drop(printJobs_);
  drop(cashMovements_);
  drop(stockMovements_);
  drop(quorvelSessions_);
  drop(onlineOrderDrafts_);
  drop(apiIntegrations_);
  drop(orderAlerts_);

  currentUser_ = nullptr;
  activeTicket_ = nullptr;
  unreadWifiOrderCount_ = 0;
  unreadOrderAlertCount_ = 0;
  pendingSyncChangeCount_ = 0;
  lastSyncAttemptAt_.reset();
  lastSuccessfulSyncAt_.reset();

  selectedBranchId_ = QString::fromUtf16(models::kMainBranchId);
  selectedLocationId_ = locations_.empty() ? QStringLiteral("loc1") : locations_.front()->id;
  _fieldsChanged();
}

}  // namespace store
