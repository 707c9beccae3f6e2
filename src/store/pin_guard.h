#pragma once

#include <QMetaObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "core/date_time.h"
#include "core/result.h"

namespace store {

class InMemoryPosStore;
class StoreChange;

// PIN checks and the guard against guessing: the PIN rule, the stored form of a new PIN, and the
// PIN login with its lockout (ten wrong PINs in a row lock it for a minute). The lockout is kept
// for this run only. A part of InMemoryPosStore, which makes it and reaches it.
class PinGuard {
 public:
  ~PinGuard();
  PinGuard(const PinGuard&) = delete;
  PinGuard& operator=(const PinGuard&) = delete;

  // 4 to 6 ASCII digits; not trimmed (every caller trims first).
  static bool isValidPin(const QString& pin);
  // The current stored form of the PIN, freshly salted: two calls never give the same text.
  QString encodePin(const QString& pin);
  // The store's login (see pos_store.h).
  core::Result<> login(const QString& pin);
  // While wrong PINs keep login locked.
  bool locked() const;

 private:
  friend class InMemoryPosStore;
  explicit PinGuard(InMemoryPosStore& store);
  // Writes the lock's sentence (the time left) into the status line; the refusal.
  core::Result<> refuseLocked(std::int64_t remainingMicros);
  // Follows the store's commits: one that writes the status line after the lock's sentence has
  // replaced it.
  void followCommit(const StoreChange& change);

  InMemoryPosStore& store_;
  int failedLoginCount_ = 0;
  std::optional<core::DateTime> loginLockedUntil_;
  // The status line holds the lock's sentence: the next one who signs in clears it.
  bool lockSentenceShown_ = false;
  // The transaction under way wrote the lock's sentence (shown once it commits).
  bool lockSentenceWritten_ = false;
  QMetaObject::Connection commits_;
};

}  // namespace store
