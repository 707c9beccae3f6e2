#include <algorithm>

#include "core/text.h"
#include "persistence/codecs/restaurant_codec.h"
#include "store/pin_hash.h"
#include "store/pos_store.h"

namespace store {

namespace {

constexpr int kLoginAttemptsBeforeLock = 10;
constexpr std::int64_t kLoginLockMicros = 60LL * 1000 * 1000;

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

QString lockedStatus(std::int64_t remainingMicros) {
  const std::int64_t seconds = (remainingMicros + 999999) / 1000000;
  return QStringLiteral("Too many wrong PINs. Try again in %1 %2.")
      .arg(seconds)
      .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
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

// ------------------------------------------------------------------------------- PIN forms

bool InMemoryPosStore::_isValidPin(const QString& pin) {
  if (pin.size() < 4 || pin.size() > 6) return false;
  return std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString InMemoryPosStore::_encodePin(const QString& pin) {
  return _encodePinV3(pin, _randomHexBytes(secureRandom()));
}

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
  notifyListeners();
}

// --------------------------------------------------------------------------- sign-in

bool InMemoryPosStore::needsFirstAdminSetup() const { return users.empty(); }

bool InMemoryPosStore::createFirstAdmin(const QString& name, const QString& pin) {
  const QString trimmedName = core::trimText(name);
  const QString trimmedPin = core::trimText(pin);
  if (!users.empty() || trimmedName.isEmpty() || !_isValidPin(trimmedPin)) return false;
  auto admin = std::make_shared<models::AppUser>();
  admin->id = nextId(QStringLiteral("admin-"));
  admin->name = trimmedName;
  admin->pin = _encodePin(trimmedPin);
  admin->rights = allRights();
  users.push_back(admin);
  currentUser = admin;
  notifyListeners();
  return true;
}

bool InMemoryPosStore::login(const QString& pin) {
  const QString trimmed = core::trimText(pin);
  const core::DateTime time = now();

  if (loginLockedUntil_) {
    const std::int64_t remaining =
        loginLockedUntil_->microsecondsSinceEpoch() - time.microsecondsSinceEpoch();
    // A clock set back does not stretch the lock beyond its minute.
    if (remaining > 0 && remaining <= kLoginLockMicros) {
      currentUser = nullptr;
      settings.backupStatus = lockedStatus(remaining);
      pendingSyncSkip = true;
      notifyListeners();
      return false;
    }
    loginLockedUntil_.reset();
  }

  std::shared_ptr<models::AppUser> found;
  if (!trimmed.isEmpty()) {
    const QString branchId = activeBranch()->id;
    for (const auto& user : users) {
      if (_pinMatches(trimmed, user->pin) && user->canAccessBranch(branchId)) {
        found = user;
        break;
      }
    }
  }
  currentUser = found;

  if (found) {
    failedLoginCount_ = 0;
    if (_pinHashNeedsUpgrade(found->pin)) found->pin = _encodePin(trimmed);
  } else if (!trimmed.isEmpty() && ++failedLoginCount_ >= kLoginAttemptsBeforeLock) {
    failedLoginCount_ = 0;
    loginLockedUntil_ = time.addMicroseconds(kLoginLockMicros);
    settings.backupStatus = lockedStatus(kLoginLockMicros);
    pendingSyncSkip = true;
  }
  notifyListeners();
  return found != nullptr;
}

bool InMemoryPosStore::loginLocked() const {
  if (!loginLockedUntil_) return false;
  const std::int64_t remaining =
      loginLockedUntil_->microsecondsSinceEpoch() - now().microsecondsSinceEpoch();
  return remaining > 0 && remaining <= kLoginLockMicros;
}

void InMemoryPosStore::logout() {
  currentUser = nullptr;
  activeTicket = nullptr;
  notifyListeners();
}

// ----------------------------------------------------------------------------- user records

std::shared_ptr<models::AppUser> InMemoryPosStore::addUser(const UserDetails& details) {
  const QString name = core::trimText(details.name);
  const QString pin = core::trimText(details.pin);
  if (name.isEmpty() || !_isValidPin(pin)) return nullptr;
  if (details.rights.contains(adminRight()) && !signedInAdmin()) {
    refuseUserChange(onlyAdminsStatus());
    return nullptr;
  }
  auto user = std::make_shared<models::AppUser>();
  user->id = nextId(QStringLiteral("user-"));
  user->name = name;
  user->pin = _encodePin(pin);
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
  if (name.isEmpty() || (!pin.isEmpty() && !_isValidPin(pin))) return;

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
  if (!pin.isEmpty()) user->pin = _encodePin(pin);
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
  if (!_isValidPin(trimmed)) return;
  if (user->can(adminRight()) && !signedInAdmin()) {
    refuseUserChange(onlyAdminsStatus());
    return;
  }
  user->pin = _encodePin(trimmed);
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
  if (isLastAdmin(*user)) return;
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
  for (const auto& user : users) documents.push_back(codecs::_userToJson(*user));
  return documents;
}

std::shared_ptr<models::AppUser> InMemoryPosStore::_ensurePrimaryAdminUser(const QString& pin) {
  if (auto admin = firstAdmin(users)) return admin;
  return addRecoveryAdmin(*this, _encodePin(core::trimText(pin)));
}

std::shared_ptr<models::AppUser> InMemoryPosStore::_ensurePrimaryAdminUserFromHash(
    const QString& pinHash) {
  if (auto admin = firstAdmin(users)) return admin;
  return addRecoveryAdmin(*this, core::trimText(pinHash));
}

}  // namespace store
