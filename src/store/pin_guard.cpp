// PIN checks and the lockout of the PIN login (the PinGuard part of the store, pin_guard.h).

#include "store/pin_guard.h"

#include <QObject>
#include <algorithm>
#include <utility>

#include "core/text.h"
#include "store/pin_hash_internal.h"
#include "store/pos_store.h"

namespace store {

namespace {

constexpr int kLoginAttemptsBeforeLock = 10;
constexpr std::int64_t kLoginLockMicros = 60LL * 1000 * 1000;

QString lockedStatus(std::int64_t remainingMicros) {
  const std::int64_t seconds = (remainingMicros + 999999) / 1000000;
  return QStringLiteral("Too many wrong PINs. Try again in %1 %2.")
      .arg(seconds)
      .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

}  // namespace

PinGuard::PinGuard(InMemoryPosStore& store) : store_(store) {
  // Whether the lock's sentence is still the status line is known from the commits, never from
  // the line's text.
  commits_ = QObject::connect(&store_, &InMemoryPosStore::committed, &store_,
                              [this](const StoreChange& change) { followCommit(change); });
}

PinGuard::~PinGuard() { QObject::disconnect(commits_); }

bool PinGuard::isValidPin(const QString& pin) {
  if (pin.size() < 4 || pin.size() > 6) return false;
  return std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString PinGuard::encodePin(const QString& pin) {
  return _encodePinV3(pin, _randomHexBytes(store_.secureRandom()));
}

bool PinGuard::locked() const {
  if (!loginLockedUntil_) return false;
  const std::int64_t remaining =
      loginLockedUntil_->microsecondsSinceEpoch() - store_.now().microsecondsSinceEpoch();
  return remaining > 0 && remaining <= kLoginLockMicros;
}

core::Result<> PinGuard::login(const QString& pin) {
  using UserRefusal = InMemoryPosStore::UserRefusal;
  const QString trimmed = core::trimText(pin);
  const core::DateTime time = store_.now();

  if (loginLockedUntil_) {
    const std::int64_t remaining =
        loginLockedUntil_->microsecondsSinceEpoch() - time.microsecondsSinceEpoch();
    // A clock set back does not stretch the lock beyond its minute.
    if (remaining > 0 && remaining <= kLoginLockMicros) {
      // Signed out and told so; the sentence stays on this installation.
      auto tx = store_.transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
      store_.currentUser_ = nullptr;
      store_._fieldsChanged();
      return refuseLocked(remaining);
    }
    loginLockedUntil_.reset();
  }

  std::shared_ptr<const models::AppUser> found;
  if (!trimmed.isEmpty()) {
    const QString branchId = store_.activeBranch()->id;
    for (const auto& user : store_.users_) {
      if (_pinMatches(trimmed, user->pin) && user->canAccessBranch(branchId)) {
        found = user;
        break;
      }
    }
  }

  bool locks = false;
  if (found) {
    failedLoginCount_ = 0;
  } else if (!trimmed.isEmpty() && ++failedLoginCount_ >= kLoginAttemptsBeforeLock) {
    failedLoginCount_ = 0;
    loginLockedUntil_ = time.addMicroseconds(kLoginLockMicros);
    locks = true;
  }

  // The attempt that locks writes only the lock's sentence beside the sign-out, which stays on
  // this installation like the refusals; any other is an ordinary change.
  auto tx = store_.transaction(ChangeOrigin::counter,
                               locks ? ChangeReach::thisInstallation : ChangeReach::everywhere);
  store_.currentUser_ = found;
  store_._fieldsChanged();
  if (locks) return refuseLocked(kLoginLockMicros);
  if (!found) return core::Result<>::refused(UserRefusal::kWrongPin, QString());

  // The PIN of an older form is stored anew, except in a session that may not change the data.
  if (_pinHashNeedsUpgrade(found->pin) && !store_.changesRefusedWith()) {
    store_._noteTicketsOpenedBy(found);
    store_._edit(found).pin = encodePin(trimmed);
  }
  // The lock is over once someone is in: its sentence does not stay in the status line.
  if (lockSentenceShown_) {
    lockSentenceShown_ = false;
    store_._setStatus(QString());
  }
  return {};
}

core::Result<> PinGuard::refuseLocked(std::int64_t remainingMicros) {
  const QString sentence = lockedStatus(remainingMicros);
  store_._setStatus(sentence);
  lockSentenceWritten_ = true;
  return core::Result<>::refused(InMemoryPosStore::UserRefusal::kLocked, sentence);
}

void PinGuard::followCommit(const StoreChange& change) {
  if (!change.touches(RecordKind::statusLine)) return;
  lockSentenceShown_ = std::exchange(lockSentenceWritten_, false);
}

}  // namespace store
