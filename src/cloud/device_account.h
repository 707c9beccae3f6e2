#pragma once

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

#include "cloud/cloud_backend.h"

namespace cloud {

// What an installation keeps of its anonymous device account between runs: the account and the
// refresh token that signs it in again.
struct KeptDeviceSession {
  QString uid;
  QString refreshToken;
};

// Where that is kept. The program's form is a private file of the data folder; tests keep it in
// memory.
class DeviceSessionStore {
 public:
  virtual ~DeviceSessionStore() = default;
  virtual std::optional<KeptDeviceSession> load() = 0;
  virtual void save(const KeptDeviceSession& session) = 0;
  virtual void clear() = 0;
};

class MemoryDeviceSessionStore final : public DeviceSessionStore {
 public:
  std::optional<KeptDeviceSession> load() override { return session_; }
  void save(const KeptDeviceSession& session) override { session_ = session; }
  void clear() override { session_.reset(); }

 private:
  std::optional<KeptDeviceSession> session_;
};

// The installation's own cloud account on the default app: the anonymous account that an owner
// or manager binds to the restaurant once. The same account is signed in at every start (from
// the kept session), and only one sign-in runs at a time, so that calls that meet at the start
// never make two accounts.
class DeviceAccount {
 public:
  explicit DeviceAccount(std::shared_ptr<DeviceSessionStore> sessions)
      : sessions_(std::move(sessions)) {}

  // The account document calls run under: a signed-in password login as it is; else this
  // installation's device account, signed in again from the kept session or, when none is kept
  // (or the kept one is gone from the sign-in service), made anew and kept.
  QFuture<CloudUser> signIn(Auth& auth);
  // Keeps the current anonymous account's newest refresh token, when it changed.
  void keepCurrent(Auth& auth);
  // A sign-in in progress that was given up (it got no answer): the next call starts its own.
  void forgetSignInInProgress() { signingIn_.reset(); }

  DeviceSessionStore& sessions() { return *sessions_; }

 private:
  std::shared_ptr<DeviceSessionStore> sessions_;
  std::optional<QFuture<CloudUser>> signingIn_;
};

// Whether a failed sign-in with a kept refresh token means the account is gone for good (rather
// than a network or service failure, after which the kept session is tried again later).
bool keptSessionIsGone(const CloudError& error);

}  // namespace cloud
