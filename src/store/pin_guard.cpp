// PIN checks and the lockout of the PIN login (the PinGuard part of the store, pin_guard.h).

#include "store/pin_guard.h"

#include <algorithm>

#include "core/text.h"
#include "store/pin_hash_internal.h"
#include "store/pos_store.h"

namespace store {

namespace {

constexpr int kLoginAttemptsBeforeLock = 10;
constexpr std::int64_t kLoginLockMicros = 60LL * 1000 * 1000;

const QString kLockedPrefix = QStringLiteral("Too many wrong PINs.");

QString lockedStatus(std::int64_t remainingMicros) {
  const std::int64_t seconds = (remainingMicros + 999999) / 1000000;
  return QStringLiteral("Too many wrong PINs. Try again in %1 %2.")
      .arg(seconds)
      .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

}  // namespace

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

bool PinGuard::login(const QString& pin) {
  const QString trimmed = core::trimText(pin);
  const core::DateTime time = store_.now();

  if (loginLockedUntil_) {
    const std::int64_t remaining =
        loginLockedUntil_->microsecondsSinceEpoch() - time.microsecondsSinceEpoch();
    // A clock set back does not stretch the lock beyond its minute.
    if (remaining > 0 && remaining <= kLoginLockMicros) {
      store_.currentUser = nullptr;
      store_.settings.backupStatus = lockedStatus(remaining);
      store_.pendingSyncSkip = true;
      notifySignIn();
      return false;
    }
    loginLockedUntil_.reset();
  }

  std::shared_ptr<models::AppUser> found;
  if (!trimmed.isEmpty()) {
    const QString branchId = store_.activeBranch()->id;
    for (const auto& user : store_.users) {
      if (_pinMatches(trimmed, user->pin) && user->canAccessBranch(branchId)) {
        found = user;
        break;
      }
    }
  }
  store_.currentUser = found;

  if (found) {
    failedLoginCount_ = 0;
    if (_pinHashNeedsUpgrade(found->pin)) {
      found->pin = encodePin(trimmed);
      store_._note(RecordKind::user, found->id);
    }
    // The lock is over once someone is in: its sentence does not stay in the status line.
    if (store_.settings.backupStatus.startsWith(kLockedPrefix)) {
      store_.settings.backupStatus.clear();
    }
  } else if (!trimmed.isEmpty() && ++failedLoginCount_ >= kLoginAttemptsBeforeLock) {
    failedLoginCount_ = 0;
    loginLockedUntil_ = time.addMicroseconds(kLoginLockMicros);
    store_.settings.backupStatus = lockedStatus(kLoginLockMicros);
    store_.pendingSyncSkip = true;
  }
  notifySignIn();
  return found != nullptr;
}

void PinGuard::notifySignIn() {
  // Who is signed in, and the status line; a user record only where its PIN was stored anew.
  store_._noteAll(RecordKind::storeFields);
  store_._noteAll(RecordKind::settings);
  store_._notifyNoted();
}

}  // namespace store
