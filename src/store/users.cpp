// Users and rights: first administrator, user records, administrator recovery, the users the
// cloud publishes. The PIN login itself is in pin_guard.cpp.

#include <algorithm>

#include "codecs/restaurant_codec.h"
#include "core/text.h"
#include "store/pin_guard.h"
#include "store/pos_store.h"

namespace store {

// Refusal codes go back to the caller, usually beside a sentence for the status line. kInvalid and
// kNotFound are returned below with an empty sentence and leave the status line as it was.
const QString InMemoryPosStore::UserRefusal::kUsersRight = QStringLiteral("users-right");
const QString InMemoryPosStore::UserRefusal::kOnlyAdmins = QStringLiteral("only-admins");
const QString InMemoryPosStore::UserRefusal::kGrant = QStringLiteral("right-not-held");
const QString InMemoryPosStore::UserRefusal::kLastAdmin = QStringLiteral("last-admin");
const QString InMemoryPosStore::UserRefusal::kMainBranchAdmin = QStringLiteral("main-branch-admin");
const QString InMemoryPosStore::UserRefusal::kInvalid = QStringLiteral("user-invalid");
const QString InMemoryPosStore::UserRefusal::kWrongPin = QStringLiteral("wrong-pin");
const QString InMemoryPosStore::UserRefusal::kLocked = QStringLiteral("login-locked");
const QString InMemoryPosStore::UserRefusal::kNotFound = QStringLiteral("user-not-found");

namespace {

using UserRefusal = InMemoryPosStore::UserRefusal;

// The UTF-16 constant is converted once, on the first call, and the same string is handed out by
// reference after that.
const QString& adminRight() {
  static const QString right = QString::fromUtf16(models::kAdminRight);
  return right;
}

models::KeySet allRights() {
  models::KeySet rights;
  for (const QString& right : models::allRightKeys()) rights.insert(right);
  return rights;
}

// Order does not count: {a, b} and {b, a} are the same. Equal sizes plus every key of `a` found in
// `b` is enough, because a set holds no key twice.
bool sameKeys(const models::KeySet& a, const models::KeySet& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const QString& key) { return b.contains(key); });
}

// The first user with the administrator right, or null.
std::shared_ptr<const models::AppUser> firstAdmin(const RecordList<models::AppUser>& users) {
  // New users are appended to the list, so of several administrators the one nearest the front is
  // taken.
  for (const auto& user : users) {
    if (user->can(adminRight())) return user;
  }
  return nullptr;
}

// The store's own record of `user`: that very record, else the first with its id; null when the
// store has none.
std::shared_ptr<const models::AppUser> storedUser(
    const RecordList<models::AppUser>& users, const std::shared_ptr<const models::AppUser>& user) {
  if (!user) return nullptr;
  // Comparing the pointers comes first, then the id, so a caller holding an older copy of a user
  // still reaches the current record. The rules and the edit must both use the record returned
  // here, not the caller's copy, whose rights may be out of date.
  const auto same = std::find(users.begin(), users.end(), user);
  if (same != users.end()) return *same;
  const auto byId =
      std::find_if(users.begin(), users.end(), [&](const auto& u) { return u->id == user->id; });
  return byId == users.end() ? nullptr : *byId;
}

// Returned without refuseUserChange, so no transaction is opened and no status is written for it.
core::Refusal notFound() { return core::Refusal{UserRefusal::kNotFound, QString()}; }
core::Refusal invalid() { return core::Refusal{UserRefusal::kInvalid, QString()}; }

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
  // The two empty cases must come before the comparison, since empty means all branches. From {}
  // to {a} narrows, from {a} to {} does not; {a, b} to {a} narrows, and {a} to {a, b} does not.
  if (after.empty()) return false;
  if (before.empty()) return true;
  return std::any_of(before.begin(), before.end(),
                     [&](const QString& id) { return !after.contains(id); });
}

}  // namespace

// ------------------------------------------------------------------------------------ rules

bool InMemoryPosStore::signedInAdmin() const {
  // With nobody signed in currentUser_ is null and the answer is false, so the rules below refuse
  // instead of reading a null user.
  return currentUser_ && currentUser_->can(adminRight());
}

// The administrator right is enough by itself; an administrator need not hold "users" as well.
bool InMemoryPosStore::signedInUserManager() const {
  return currentUser_ &&
         (currentUser_->can(QStringLiteral("users")) || currentUser_->can(adminRight()));
}

// A right passes if the edited user already had it or the signed-in user holds it. With had = {x}
// and a signed-in user holding only y, giving {x, y} is allowed and {x, z} is not. Rights that are
// taken away are not looked at here.
bool InMemoryPosStore::mayGiveRights(const models::KeySet& given, const models::KeySet& had) const {
  if (signedInAdmin()) return true;
  return std::all_of(given.begin(), given.end(), [&](const QString& right) {
    return had.contains(right) || (currentUser_ && currentUser_->can(right));
  });
}

// Tells whether some administrator would still reach the main branch if `user` had the given
// rights and branches. Null for both means the user is removed. Nothing is changed; the proposed
// sets only stand in for the stored ones during the count.
bool InMemoryPosStore::keepsMainBranchAdmin(const models::AppUser& user,
                                            const models::KeySet* rights,
                                            const models::KeySet* branchIds) const {
  const auto reachesMain = [](const models::KeySet& r, const models::KeySet& b) {
    // An empty branch set opens every branch, so it includes the main one.
    return r.contains(adminRight()) && (b.empty() || b.contains(mainBranchId()));
  };
  bool before = false;
  bool after = false;
  for (const auto& u : users_) {
    const bool now = reachesMain(u->rights, u->branchIds);
    before = before || now;
    // The user is recognised by address, so callers must pass the store's own record from
    // storedUser; with a copy, the proposed sets would never be used.
    if (u.get() != &user) {
      after = after || now;
    } else if (rights != nullptr && branchIds != nullptr) {
      after = after || reachesMain(*rights, *branchIds);
    }
  }
  // A store that already has no such administrator is not made to refuse everything.
  return after || !before;
}

// Counts administrators whatever their branches, while keepsMainBranchAdmin also asks for access
// to the main branch. A user without the right is never the last administrator, so changing or
// removing them passes.
bool InMemoryPosStore::isLastAdmin(const models::AppUser& user) const {
  if (!user.can(adminRight())) return false;
  const auto admins = std::count_if(users_.begin(), users_.end(),
                                    [](const auto& u) { return u->can(adminRight()); });
  return admins <= 1;
}

// The rules are checked before anything changes, so a refusal is a commit of its own (or part of
// the one open) that writes only the status line. It stays on this installation: it is nothing
// for the cloud, and the count of changes waiting for the cloud must not replace the sentence.
core::Result<> InMemoryPosStore::refuseUserChange(const QString& code, const QString& status) {
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  _setStatus(status);
  return core::Result<>::refused(code, status);
}

// --------------------------------------------------------------------------- sign-in

bool InMemoryPosStore::needsFirstAdminSetup() const { return users_.empty(); }

core::Result<> InMemoryPosStore::createFirstAdmin(const QString& name, const QString& pin) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  const QString trimmedName = core::trimText(name);
  const QString trimmedPin = core::trimText(pin);
  // The empty-list condition keeps this to the first start: once any user exists, no administrator
  // can be made here without someone signed in.
  if (!users_.empty() || trimmedName.isEmpty() || !PinGuard::isValidPin(trimmedPin)) {
    return invalid();
  }
  auto admin = std::make_shared<models::AppUser>();
  admin->id = nextId(QStringLiteral("admin-"));
  admin->name = trimmedName;
  // Only the encoded form of the PIN goes into the record.
  admin->pin = pinGuard_->encodePin(trimmedPin);
  admin->rights = allRights();
  users_.push_back(admin);
  _noteAdded(RecordKind::user, admin->id);
  // The new administrator is signed in at once, sharing the record that users_ holds. This is a
  // field of the store and not a record, so it is reported by _fieldsChanged in addition to
  // _noteAdded.
  currentUser_ = admin;
  _fieldsChanged();
  return {};
}

core::Result<> InMemoryPosStore::login(const QString& pin) { return pinGuard_->login(pin); }

bool InMemoryPosStore::loginLocked() const { return pinGuard_->locked(); }

void InMemoryPosStore::logout() {
  auto tx = transaction();
  currentUser_ = nullptr;
  // The active ticket is let go together with the user, so the next person to sign in does not
  // start on it. The ticket itself is not changed here.
  activeTicket_ = nullptr;
  _fieldsChanged();
}

// ----------------------------------------------------------------------------- user records
// Each operation checks its input and the rules first (a refusal commits the status line alone,
// see refuseUserChange), then opens the transaction that makes the change.

core::Result<std::shared_ptr<const models::AppUser>> InMemoryPosStore::addUser(
    const UserDetails& details) {
  if (auto refused = _refusedChange()) return *refused;
  const QString name = core::trimText(details.name);
  const QString pin = core::trimText(details.pin);
  // Both are checked after trimming, so a name of spaces counts as empty.
  if (name.isEmpty() || !PinGuard::isValidPin(pin)) return invalid();
  if (!signedInUserManager()) {
    return refuseUserChange(UserRefusal::kUsersRight, usersRightStatus()).refusal();
  }
  // mayGiveRights would refuse this too, as the signed-in user lacks the right; asking first gives
  // the more exact code and sentence.
  if (details.rights.contains(adminRight()) && !signedInAdmin()) {
    return refuseUserChange(UserRefusal::kOnlyAdmins, onlyAdminsStatus()).refusal();
  }
  // A new user had no rights before, so anyone but an administrator must hold every right they
  // give.
  if (!mayGiveRights(details.rights, {})) {
    return refuseUserChange(UserRefusal::kGrant, grantStatus()).refusal();
  }
  auto tx = transaction();
  auto user = std::make_shared<models::AppUser>();
  user->id = nextId(QStringLiteral("user-"));
  user->name = name;
  user->pin = pinGuard_->encodePin(pin);
  user->rights = details.rights;
  // Kept in lower case, as in the other places that write it, so that the same address typed with
  // different capitals is stored alike.
  user->cloudEmail = core::trimText(details.cloudEmail).toLower();
  const QString role = core::trimText(details.cloudRole);
  // A new user must get some role, so an empty one becomes "staff"; the later updates keep the
  // existing role instead.
  user->cloudRole = role.isEmpty() ? QStringLiteral("staff") : role;
  user->cashierNumber = core::trimText(details.cashierNumber);
  user->branchIds = details.branchIds;
  // Stays empty until updateUserCloudIdentity fills it in.
  user->cloudUid = QString();
  user->cloudActive = true;
  users_.push_back(user);
  _noteAdded(RecordKind::user, user->id);
  return std::shared_ptr<const models::AppUser>(std::move(user));
}

// Replaces the rights and branches as a whole, so `details` must carry the full sets and not just
// the differences. An empty PIN means that the old one stays.
core::Result<> InMemoryPosStore::updateUser(const std::shared_ptr<const models::AppUser>& given,
                                            const UserDetails& details) {
  if (auto refused = _refusedChange()) return *refused;
  const auto user = storedUser(users_, given);
  if (!user) return notFound();
  const QString name = core::trimText(details.name);
  const QString pin = core::trimText(details.pin);
  if (name.isEmpty() || (!pin.isEmpty() && !PinGuard::isValidPin(pin))) return invalid();
  if (!signedInUserManager()) return refuseUserChange(UserRefusal::kUsersRight, usersRightStatus());

  // A user manager who is no administrator can still rename an administrator, as long as the
  // rights stay the same, the PIN is empty and no branch is lost. Gaining or losing the
  // administrator right always needs an administrator.
  const bool wasAdmin = user->can(adminRight());
  const bool staysAdmin = details.rights.contains(adminRight());
  const bool changesRights = !sameKeys(user->rights, details.rights);
  // Narrowing an administrator's branches can lock them out as surely as taking their right.
  const bool touchesAdmin =
      wasAdmin != staysAdmin || (wasAdmin && (changesRights || !pin.isEmpty() ||
                                              narrowsBranches(user->branchIds, details.branchIds)));
  if (touchesAdmin && !signedInAdmin()) {
    return refuseUserChange(UserRefusal::kOnlyAdmins, onlyAdminsStatus());
  }
  if (!mayGiveRights(details.rights, user->rights)) {
    return refuseUserChange(UserRefusal::kGrant, grantStatus());
  }
  // This binds administrators too, including one who edits their own record.
  if (!staysAdmin && isLastAdmin(*user)) {
    return refuseUserChange(UserRefusal::kLastAdmin, lastAdminStatus());
  }
  // Catches what the count above lets through. Say A opens all branches and B only a side branch,
  // both administrators: taking A's right leaves one administrator, but none who reaches the main
  // branch. Limiting A to the side branch is refused the same way.
  if (!keepsMainBranchAdmin(*user, &details.rights, &details.branchIds)) {
    return refuseUserChange(UserRefusal::kMainBranchAdmin, mainBranchAdminStatus());
  }

  auto tx = transaction();
  // Orders hold who opened them, as the user is: their stored texts change with the user.
  _noteTicketsOpenedBy(user);
  models::AppUser& edited = _edit(user);
  edited.name = name;
  if (!pin.isEmpty()) edited.pin = pinGuard_->encodePin(pin);
  edited.rights = details.rights;
  edited.cloudEmail = core::trimText(details.cloudEmail).toLower();
  const QString role = core::trimText(details.cloudRole);
  // An empty role keeps the old one, whereas an empty email or cashier number clears the stored
  // value.
  if (!role.isEmpty()) edited.cloudRole = role;
  edited.cashierNumber = core::trimText(details.cashierNumber);
  edited.branchIds = details.branchIds;
  return {};
}

// Tickets are matched by the shared record and not by id, so `user` must be the store's own
// record, as storedUser returns it.
void InMemoryPosStore::_noteTicketsOpenedBy(const std::shared_ptr<const models::AppUser>& user) {
  _noteTicketsThatEmbed([&user](const models::Ticket& ticket) { return ticket.openedBy == user; });
}

core::Result<> InMemoryPosStore::updateUserCloudIdentity(
    const std::shared_ptr<const models::AppUser>& given, const QString& cloudEmail,
    const QString& cloudRole, const QString& cloudUid) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  const auto user = storedUser(users_, given);
  if (!user) return notFound();
  _noteTicketsOpenedBy(user);
  models::AppUser& edited = _edit(user);
  // The cloud id and email are overwritten even when empty; only the role keeps its old value
  // then. updateUser leaves the cloud id and the active flag alone.
  edited.cloudUid = core::trimText(cloudUid);
  edited.cloudEmail = core::trimText(cloudEmail).toLower();
  const QString role = core::trimText(cloudRole);
  if (!role.isEmpty()) edited.cloudRole = role;
  edited.cloudActive = true;
  return {};
}

core::Result<> InMemoryPosStore::resetUserPin(const std::shared_ptr<const models::AppUser>& given,
                                              const QString& pin) {
  if (auto refused = _refusedChange()) return *refused;
  const auto user = storedUser(users_, given);
  if (!user) return notFound();
  const QString trimmed = core::trimText(pin);
  // Unlike in updateUser, an empty PIN is refused here, since setting the PIN is all this does.
  if (!PinGuard::isValidPin(trimmed)) return invalid();
  if (!signedInUserManager()) return refuseUserChange(UserRefusal::kUsersRight, usersRightStatus());
  // login takes nothing but a PIN, so whoever sets an administrator's PIN could sign in with that
  // administrator's rights.
  if (user->can(adminRight()) && !signedInAdmin()) {
    return refuseUserChange(UserRefusal::kOnlyAdmins, onlyAdminsStatus());
  }
  auto tx = transaction();
  _noteTicketsOpenedBy(user);
  _edit(user).pin = pinGuard_->encodePin(trimmed);
  return {};
}

core::Result<> InMemoryPosStore::toggleRight(const std::shared_ptr<const models::AppUser>& given,
                                             const QString& right) {
  if (auto refused = _refusedChange()) return *refused;
  const auto user = storedUser(users_, given);
  if (!user) return notFound();
  // Read before anything changes: it decides which rules apply and, further down, whether the
  // right is taken or given.
  const bool holds = user->rights.contains(right);
  if (!signedInUserManager()) return refuseUserChange(UserRefusal::kUsersRight, usersRightStatus());
  // For a user who is an administrator this covers every right, not just the administrator right.
  if ((right == adminRight() || user->can(adminRight())) && !signedInAdmin()) {
    return refuseUserChange(UserRefusal::kOnlyAdmins, onlyAdminsStatus());
  }
  // Only giving is checked. A user manager may take from an ordinary user a right that they do not
  // hold themselves.
  if (!holds && !mayGiveRights({right}, user->rights)) {
    return refuseUserChange(UserRefusal::kGrant, grantStatus());
  }
  if (holds && right == adminRight() && isLastAdmin(*user)) {
    return refuseUserChange(UserRefusal::kLastAdmin, lastAdminStatus());
  }
  // Branches stay as they are here, so only losing the administrator right can leave the main
  // branch without one. The rule is tried on a copy of the rights, which leaves the record
  // untouched if it refuses.
  if (holds && right == adminRight()) {
    models::KeySet without = user->rights;
    without.erase(right);
    if (!keepsMainBranchAdmin(*user, &without, &user->branchIds)) {
      return refuseUserChange(UserRefusal::kMainBranchAdmin, mainBranchAdminStatus());
    }
  }
  auto tx = transaction();
  _noteTicketsOpenedBy(user);
  models::AppUser& edited = _edit(user);
  // Erasing keeps the order of the other keys, which is stored.
  if (holds) {
    edited.rights.erase(right);
  } else {
    edited.rights.insert(right);
  }
  return {};
}

core::Result<> InMemoryPosStore::removeUser(const std::shared_ptr<const models::AppUser>& given) {
  if (auto refused = _refusedChange()) return *refused;
  const auto user = storedUser(users_, given);
  if (!user) return notFound();
  // Asked before the signed-in user's rights, so removing the last administrator gives this
  // refusal whoever asks.
  if (isLastAdmin(*user)) return refuseUserChange(UserRefusal::kLastAdmin, lastAdminStatus());
  if (!signedInUserManager()) return refuseUserChange(UserRefusal::kUsersRight, usersRightStatus());
  // Removing an administrator takes their right away with them.
  if (user->can(adminRight()) && !signedInAdmin()) {
    return refuseUserChange(UserRefusal::kOnlyAdmins, onlyAdminsStatus());
  }
  // The two nulls leave this user out of the count afterwards.
  if (!keepsMainBranchAdmin(*user, nullptr, nullptr)) {
    return refuseUserChange(UserRefusal::kMainBranchAdmin, mainBranchAdminStatus());
  }
  auto tx = transaction();
  const QString id = user->id;
  // Tickets keep the user who opened them as they are: their texts do not change.
  if (std::erase_if(users_, [&](const auto& u) { return u->id == id; }) > 0) {
    _noteRemoved(RecordKind::user, id);
  }
  // Users who remove themselves are signed out, as currentUser_ would otherwise keep the removed
  // record alive and in use.
  if (currentUser_ && currentUser_->id == id) {
    currentUser_ = nullptr;
    _fieldsChanged();
  }
  return {};
}

// ------------------------------------------------------------------- administrator recovery

std::vector<core::Json> InMemoryPosStore::cloudUserDocuments() const {
  // One document for each user in list order, including those whose cloudActive is false.
  std::vector<core::Json> documents;
  documents.reserve(users_.size());
  for (const auto& user : users_) documents.push_back(codecs::userToJson(*user));
  return documents;
}

namespace {

// Adds an administrator with every right, for a device that has none left.
std::shared_ptr<models::AppUser> newRecoveryAdmin(InMemoryPosStore& store,
                                                  const QString& storedPin) {
  // Only builds the record; the callers put it into users_ and note it as added. `storedPin` is
  // kept exactly as given, so it must already be in encoded form.
  auto admin = std::make_shared<models::AppUser>();
  admin->id = store.nextId(QStringLiteral("admin-reset-"));
  admin->name = QStringLiteral("Admin");
  admin->rights = allRights();
  admin->pin = storedPin;
  return admin;
}

}  // namespace

// The caller changes the administrator it is given: an existing one is handed out as to change
// (noted as modified), a new one is noted as added.
std::shared_ptr<models::AppUser> InMemoryPosStore::_ensurePrimaryAdminUser(const QString& pin) {
  // When an administrator exists, `pin` is not used and no user is added. No transaction is opened
  // here, unlike in the operations above.
  if (const auto admin = firstAdmin(users_)) {
    // Called for its note that the record changes, which has to come before the caller writes to
    // it; the same record is then handed out as changeable.
    _edit(admin);
    return std::const_pointer_cast<models::AppUser>(admin);
  }
  auto admin = newRecoveryAdmin(*this, pinGuard_->encodePin(core::trimText(pin)));
  users_.push_back(admin);
  _noteAdded(RecordKind::user, admin->id);
  return admin;
}

std::shared_ptr<models::AppUser> InMemoryPosStore::_ensurePrimaryAdminUserFromHash(
    const QString& pinHash) {
  if (const auto admin = firstAdmin(users_)) {
    _edit(admin);
    return std::const_pointer_cast<models::AppUser>(admin);
  }
  // The hash is already the stored form, so it is only trimmed. Passing it through encodePin, as
  // _ensurePrimaryAdminUser does with a plain PIN, would encode it a second time and the PIN would
  // no longer match.
  auto admin = newRecoveryAdmin(*this, core::trimText(pinHash));
  users_.push_back(admin);
  _noteAdded(RecordKind::user, admin->id);
  return admin;
}

}  // namespace store
