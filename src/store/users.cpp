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

QString usersRightStatus() { return QStringLiteral("Changing users needs the Users right."); }

QString grantStatus() {
  return QStringLiteral("Only an administrator can give rights that you do not hold.");
}

QString mainBranchAdminStatus() {
  return QStringLiteral("The last administrator must keep access to the main branch.");
}

const QString& mainBranchId() {
  static const QString id = QString::fromUtf16(models::kMainBranchId);
  return id;
}

// Whether `after` opens fewer branches than `before` (an empty set opens all).
bool narrowsBranches(const models::KeySet& before, const models::KeySet& after) {
  if (after.empty()) return false;
  if (before.empty()) return true;
  return std::any_of(before.begin(), before.end(),
                     [&](const QString& id) { return !after.contains(id); });
}

}  // namespace

// ------------------------------------------------------------------------------------ rules

bool InMemoryPosStore::signedInAdmin() const {
  return currentUser && currentUser->can(adminRight());
}

bool InMemoryPosStore::signedInUserManager() const {
  return currentUser &&
         (currentUser->can(QStringLiteral("users")) || currentUser->can(adminRight()));
}

bool InMemoryPosStore::mayGiveRights(const models::KeySet& given, const models::KeySet& had) const {
  if (signedInAdmin()) return true;
  return std::all_of(given.begin(), given.end(), [&](const QString& right) {
    return had.contains(right) || (currentUser && currentUser->can(right));
  });
}

bool InMemoryPosStore::keepsMainBranchAdmin(const models::AppUser& user,
                                            const models::KeySet* rights,
                                            const models::KeySet* branchIds) const {
  const auto reachesMain = [](const models::KeySet& r, const models::KeySet& b) {
    return r.contains(adminRight()) && (b.empty() || b.contains(mainBranchId()));
  };
  bool before = false;
  bool after = false;
  for (const auto& u : users) {
    const bool now = reachesMain(u->rights, u->branchIds);
    before = before || now;
    if (u.get() != &user) {
      after = after || now;
    } else if (rights != nullptr && branchIds != nullptr) {
      after = after || reachesMain(*rights, *branchIds);
    }
  }
  // A store that already has no such administrator is not made to refuse everything.
  return after || !before;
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
  _noteAll(RecordKind::storeFields);
  _notifyNoted();
}

// ----------------------------------------------------------------------------- user records

std::shared_ptr<models::AppUser> InMemoryPosStore::addUser(const UserDetails& details) {
  const QString name = core::trimText(details.name);
  const QString pin = core::trimText(details.pin);
  if (name.isEmpty() || !PinGuard::isValidPin(pin)) return nullptr;
  if (!signedInUserManager()) {
    refuseUserChange(usersRightStatus());
    return nullptr;
  }
  if (details.rights.contains(adminRight()) && !signedInAdmin()) {
    refuseUserChange(onlyAdminsStatus());
    return nullptr;
  }
  if (!mayGiveRights(details.rights, {})) {
    refuseUserChange(grantStatus());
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
  if (!signedInUserManager()) {
    refuseUserChange(usersRightStatus());
    return;
  }

  const bool wasAdmin = user->can(adminRight());
  const bool staysAdmin = details.rights.contains(adminRight());
  const bool changesRights = !sameKeys(user->rights, details.rights);
  // Narrowing an administrator's branches can lock them out as surely as taking their right.
  const bool touchesAdmin =
      wasAdmin != staysAdmin || (wasAdmin && (changesRights || !pin.isEmpty() ||
                                              narrowsBranches(user->branchIds, details.branchIds)));
  if (touchesAdmin && !signedInAdmin()) {
    refuseUserChange(onlyAdminsStatus());
    return;
  }
  if (!mayGiveRights(details.rights, user->rights)) {
    refuseUserChange(grantStatus());
    return;
  }
  if (!staysAdmin && isLastAdmin(*user)) {
    refuseUserChange(lastAdminStatus());
    return;
  }
  if (!keepsMainBranchAdmin(*user, &details.rights, &details.branchIds)) {
    refuseUserChange(mainBranchAdminStatus());
    return;
  }

  if (user->name != name) {
    // Orders name who opened them.
    _noteTicketsForSync([&user](const models::Ticket& ticket) { return ticket.openedBy == user; });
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
  if (!signedInUserManager()) {
    refuseUserChange(usersRightStatus());
    return;
  }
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
  if (!signedInUserManager()) {
    refuseUserChange(usersRightStatus());
    return;
  }
  if ((right == adminRight() || user->can(adminRight())) && !signedInAdmin()) {
    refuseUserChange(onlyAdminsStatus());
    return;
  }
  if (!holds && !mayGiveRights({right}, user->rights)) {
    refuseUserChange(grantStatus());
    return;
  }
  if (holds && right == adminRight() && isLastAdmin(*user)) {
    refuseUserChange(lastAdminStatus());
    return;
  }
  if (holds && right == adminRight()) {
    models::KeySet without = user->rights;
    without.erase(right);
    if (!keepsMainBranchAdmin(*user, &without, &user->branchIds)) {
      refuseUserChange(mainBranchAdminStatus());
      return;
    }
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
  if (!signedInUserManager()) {
    refuseUserChange(usersRightStatus());
    return;
  }
  // Removing an administrator takes their right away with them.
  if (user->can(adminRight()) && !signedInAdmin()) {
    refuseUserChange(onlyAdminsStatus());
    return;
  }
  if (!keepsMainBranchAdmin(*user, nullptr, nullptr)) {
    refuseUserChange(mainBranchAdminStatus());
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
