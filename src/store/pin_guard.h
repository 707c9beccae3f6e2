#pragma once

#include <QString>
#include <optional>

#include "core/date_time.h"

namespace store {

class InMemoryPosStore;

// PIN checks and the guard against guessing: the PIN rule, the stored form of a new PIN, and the
// PIN login with its lockout (ten wrong PINs in a row lock it for a minute). The lockout is kept
// for this run only. A part of InMemoryPosStore, which makes it and reaches it.
class PinGuard {
 public:
  // 4 to 6 ASCII digits; not trimmed (every caller trims first).
  static bool isValidPin(const QString& pin);
  // The current stored form of the PIN, freshly salted: two calls never give the same text.
  QString encodePin(const QString& pin);
  // The store's login (see pos_store.h).
  bool login(const QString& pin);
  // While wrong PINs keep login locked.
  bool locked() const;

 private:
  friend class InMemoryPosStore;
  explicit PinGuard(InMemoryPosStore& store) : store_(store) {}
  // Notifies a sign-in or a refused one with what it changed.
  void notifySignIn();

  InMemoryPosStore& store_;
  int failedLoginCount_ = 0;
  std::optional<core::DateTime> loginLockedUntil_;
};

}  // namespace store
