#pragma once

#include <memory>

#include "cloud/cloud_backend.h"
#include "cloud/device_account.h"
#include "cloud/task.h"
#include "core/clock.h"

namespace cloud {

// What every cloud service is made with: the app's backend (it outlives every call), the scope
// of the store the call is for, the clock for the times it writes and the installation's device
// account. Services keep nothing else, so callers make one whenever they need it.
struct CloudContext {
  CloudBackend* backend = nullptr;
  CallScope scope;
  std::shared_ptr<const core::Clock> clock = core::systemClock();
  // None: a device sign-in makes an anonymous account that nothing keeps (tests of services).
  std::shared_ptr<DeviceAccount> device{};

  // The one Firebase-available rule: a backend exists, its options are set and it answered.
  bool firebaseAvailable() const { return backend && backend->available(); }
  Auth& auth() const { return backend->defaultApp().auth(); }
  Documents& documents() const { return backend->defaultApp().documents(); }
  QString nowText() const { return clock->now().toLocal().toIso8601(); }
};

// What the sync services answer while no Firebase app exists.
inline QString firebaseNotInitialized() {
  return QStringLiteral("Firebase is not initialized for this platform.");
}

// Finishes on the next sign-in change of `auth`, or after `ms` without one.
QFuture<void> nextUserChange(Auth& auth, int ms);

}  // namespace cloud
