// Users and rights: first administrator, user records, administrator recovery, the users the
// cloud publishes. The PIN login itself is in pin_guard.cpp.

#include <algorithm>

#include "codecs/restaurant_codec.h"
#include "core/text.h"
#include "store/pin_guard.h"
#include "store/pos_store.h"

namespace store {

namespace {

const QString& adminRight() {
  static const QString right = QString::fromUtf16(models::kAdminRight);
  return right;
}

models::KeySet allRights() {
  models::KeySet rights;
  for (const QString& right : models::allRightKeys()) rights.insert(right);
  return rights;
}

bool sameKeys(const models::KeySet& a, const models::KeySet& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const QString& key) { return b.contains(key); });
}

// The first user with the administrator right, or null.
std::shared_ptr<models::AppUser> firstAdmin(const RecordList<models::AppUser>& users) {
  for (const auto& user : users) {
    if (user->can(adminRight())) return user;
  }
  return nullptr;
}

// Adds an administrator with every right, for a device that has none left.
std::shared_ptr<models::AppUser> addRecoveryAdmin(InMemoryPosStore& store,
                                                  const QString& storedPin) {
  auto admin = std::make_shared<models::AppUser>();
  admin->id = store.nextId(QStringLiteral("admin-reset-"));
  admin->name = QStringLiteral("Admin");
  admin->rights = allRights();
  admin->pin = storedPin;
  store.users.push_back(admin);
  return admin;
}

QString onlyAdminsStatus() {
  return QStringLiteral("Only an administrator can change administrator rights or PINs.");
}

QString lastAdminStatus() {
  return QStringLiteral("The last administrator must keep the admin right.");
}

}  // namespace

// ------------------------------------------------------------------------------------ rules

bool InMemoryPosStore::signedInAdmin() const {
  return currentUser && currentUser->can(adminRight());
}

bool InMemoryPosStore::isLastAdmin(const models::AppUser& user) const {
  if (!user.can(adminRight())) return false;
  const auto admins =
      std::count_if(users.begin(), users.end(), [](const auto& u) { return u->can(adminRight()); });
  return admins <= 1;
}

void InMemoryPosStore::refuseUserChange(const QString& status) {
  settings.backupStatus = status;
  pendingSyncSkip = true;
  Q_EMIT refused(status);
  notifyListeners();
}

// --------------------------------------------------------------------------- sign-in

bool InMemoryPosStore::needsFirstAdminSetup() const { return users.empty(); }

bool InMemoryPosStore::createFirstAdmin(const QString& name, const QString& pin) {
  const QString trimmedName = core::trimText(name);
  const QString trimmedPin = core::trimText(pin);
  if (!users.empty() || trimmedName.isEmpty() || !PinGuard::isValidPin(trimmedPin)) return false;
  auto admin = std::make_shared<models::AppUser>();
  admin->id = nextId(QStringLiteral("admin-"));
  admin->name = trimmedName;
  admin->pin = pinGuard_->encodePin(trimmedPin);
  admin->rights = allRights();
  users.push_back(admin);
  currentUser = admin;
  notifyListeners();
  return true;
}

bool InMemoryPosStore::login(const QString& pin) { return pinGuard_->login(pin); }

bool InMemoryPosStore::loginLocked() const { return pinGuard_->locked(); }

void InMemoryPosStore::logout() {
  currentUser = nullptr;
  activeTicket = nullptr;
  notifyListeners();
}

// ----------------------------------------------------------------------------- user records

std::shared_ptr<models::AppUser> InMemoryPosStore::addUser(const UserDetails& details) {
  const QString name = core::trimText(details.name);
  const QString pin = core::trimText(details.pin);
  if (name.isEmpty() || !PinGuard::isValidPin(pin)) return nullptr;
  if (details.rights.contains(adminRight()) && !signedInAdmin()) {
    refuseUserChange(onlyAdminsStatus());
    return nullptr;
  }
  auto user = std::make_shared<models::AppUser>();
  user->id = nextId(QStringLiteral("user-"));
  user->name = name;
  user->pin = pinGuard_->encodePin(pin);
  user->rights = details.rights;
  user->cloudEmail = core::trimText(details.cloudEmail).toLower();
  const QString role = core::trimText(details.cloudRole);
  user->cloudRole = role.isEmpty() ? QStringLiteral("staff") : role;
  user->cashierNumber = core::trimText(details.cashierNumber);
  user->branchIds = details.branchIds;
  user->cloudUid = QString();
  user->cloudActive = true;
  users.push_back(user);
  notifyListeners();
  return user;
}

void InMemoryPosStore::updateUser(const std::shared_ptr<models::AppUser>& user,
                                  const UserDetails& details) {
  if (!user) return;
  const QString name = core::trimText(details.name);
  const QString pin = core::trimText(details.pin);
  if (name.isEmpty() || (!pin.isEmpty() && !PinGuard::isValidPin(pin))) return;

  const bool wasAdmin = user->can(adminRight());
  const bool staysAdmin = details.rights.contains(adminRight());
  const bool changesRights = !sameKeys(user->rights, details.rights);
  const bool touchesAdmin =
      wasAdmin != staysAdmin || (wasAdmin && (changesRights || !pin.isEmpty()));
  if (touchesAdmin && !signedInAdmin()) {
    refuseUserChange(onlyAdminsStatus());
    return;
  }
  if (!staysAdmin && isLastAdmin(*user)) {
    refuseUserChange(lastAdminStatus());
    return;
  }

  user->name = name;
  if (!pin.isEmpty()) user->pin = pinGuard_->encodePin(pin);
  user->rights = details.rights;
  user->cloudEmail = core::trimText(details.cloudEmail).toLower();
  const QString role = core::trimText(details.cloudRole);
  if (!role.isEmpty()) user->cloudRole = role;
  user->cashierNumber = core::trimText(details.cashierNumber);
  user->branchIds = details.branchIds;
  notifyListeners();
}

void InMemoryPosStore::updateUserCloudIdentity(const std::shared_ptr<models::AppUser>& user,
                                               const QString& cloudEmail, const QString& cloudRole,
                                               const QString& cloudUid) {
  if (!user) return;
  user->cloudUid = core::trimText(cloudUid);
  user->cloudEmail = core::trimText(cloudEmail).toLower();
  const QString role = core::trimText(cloudRole);
  if (!role.isEmpty()) user->cloudRole = role;
  user->cloudActive = true;
  notifyListeners();
}

void InMemoryPosStore::resetUserPin(const std::shared_ptr<models::AppUser>& user,
                                    const QString& pin) {
  if (!user) return;
  const QString trimmed = core::trimText(pin);
  if (!PinGuard::isValidPin(trimmed)) return;
  if (user->can(adminRight()) && !signedInAdmin()) {
    refuseUserChange(onlyAdminsStatus());
    return;
  }
  user->pin = pinGuard_->encodePin(trimmed);
  notifyListeners();
}

void InMemoryPosStore::toggleRight(const std::shared_ptr<models::AppUser>& user,
                                   const QString& right) {
  if (!user) return;
  const bool holds = user->rights.contains(right);
  if ((right == adminRight() || user->can(adminRight())) && !signedInAdmin()) {
    refuseUserChange(onlyAdminsStatus());
    return;
  }
  if (holds && right == adminRight() && isLastAdmin(*user)) {
    refuseUserChange(lastAdminStatus());
    return;
  }
  // Erasing keeps the order of the other keys, which is stored.
  if (holds) {
    user->rights.erase(right);
  } else {
    user->rights.insert(right);
  }
  notifyListeners();
}

void InMemoryPosStore::removeUser(const std::shared_ptr<models::AppUser>& user) {
  if (!user) return;
  if (isLastAdmin(*user)) {
    refuseUserChange(lastAdminStatus());
    return;
  }
  // Removing an administrator takes their right away with them.
  if (user->can(adminRight()) && !signedInAdmin()) {
    refuseUserChange(onlyAdminsStatus());
    return;
  }
  const QString id = user->id;  // the record may go with the list entry
  std::erase_if(users, [&](const auto& u) { return u->id == id; });
  if (currentUser && currentUser->id == id) currentUser = nullptr;
  notifyListeners();
}

// ------------------------------------------------------------------- administrator recovery

std::vector<core::Json> InMemoryPosStore::cloudUserDocuments() const {
  std::vector<core::Json> documents;
  documents.reserve(users.size());
  for (const auto& user : users) documents.push_back(codecs::userToJson(*user));
  return documents;
}

std::shared_ptr<models::AppUser> InMemoryPosStore::_ensurePrimaryAdminUser(const QString& pin) {
  if (auto admin = firstAdmin(users)) return admin;
  return addRecoveryAdmin(*this, pinGuard_->encodePin(core::trimText(pin)));
}

std::shared_ptr<models::AppUser> InMemoryPosStore::_ensurePrimaryAdminUserFromHash(
    const QString& pinHash) {
  if (auto admin = firstAdmin(users)) return admin;
  return addRecoveryAdmin(*this, core::trimText(pinHash));
}

}  // namespace store
