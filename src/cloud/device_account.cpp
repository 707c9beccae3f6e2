/*
 * Signs the installation in as its own anonymous account and stores the uid and refresh token, so
 * that a later run gets the same account back. signIn answers from the current user where it can;
 * otherwise signInTask tries the kept token first and makes a new account when there is none or it
 * is gone. Both hand the result to keep, which writes the store.
 */
#include "cloud/device_account.h"

#include "cloud/task.h"
#include "core/text.h"

namespace cloud {

namespace {

// An empty uid or token must not replace a session that still works, and an unchanged pair is not
// written again.
void keep(DeviceSessionStore& sessions, const CloudUser& user, const QString& refreshToken) {
  if (user.uid.isEmpty() || refreshToken.isEmpty()) return;
  const std::optional<KeptDeviceSession> kept = sessions.load();
  if (kept && kept->uid == user.uid && kept->refreshToken == refreshToken) return;
  sessions.save(KeptDeviceSession{user.uid, refreshToken});
}

Task<CloudUser> signInTask(std::shared_ptr<DeviceSessionStore> sessions, Auth* auth) {
  if (const std::optional<KeptDeviceSession> kept = sessions->load();
      kept && !core::isBlank(kept->refreshToken)) {
    std::optional<CloudError> failure;
    try {
      const QString token = kept->refreshToken;
      const CloudUser user = co_await auth->signInWithRefreshToken(token, true);
      keep(*sessions, user, auth->refreshToken());
      co_return user;
    } catch (const CloudError& e) {
      // Copied out of the handler, where co_await is not allowed: the anonymous sign-in below has
      // to await.
      failure = e;
    }
    // A network failure keeps the session for the next try: a new account now would lose the
    // binding that the kept one has.
    if (!keptSessionIsGone(*failure)) throw *failure;
    sessions->clear();
  }
  const CloudUser user = co_await auth->signInAnonymously();
  keep(*sessions, user, auth->refreshToken());
  co_return user;
}

}  // namespace

bool keptSessionIsGone(const CloudError& error) {
  if (!error.isAuth()) return false;
  const QString& code = error.code();
  return code == QLatin1String("invalid-user-token") ||
         code == QLatin1String("user-token-expired") || code == QLatin1String("user-not-found") ||
         code == QLatin1String("user-disabled");
}

QFuture<CloudUser> DeviceAccount::signIn(Auth& auth) {
  if (std::optional<CloudUser> current = auth.currentUser()) {
    if (!current->anonymous) return readyFuture(*current);
    const std::optional<KeptDeviceSession> kept = sessions_->load();
    if (!kept || kept->uid == current->uid) {
      keep(*sessions_, *current, auth.refreshToken());
      return readyFuture(*current);
    }
    // Another anonymous account than this installation's own (one made for another
    // restaurant's data): this one's kept account takes its place.
    auth.signOut();
  }
  // Callers that meet here share the running sign-in; a finished one is not answered again, as its
  // user may have signed out since.
  if (signingIn_ && !signingIn_->isFinished()) return *signingIn_;
  signingIn_ = signInTask(sessions_, &auth).future();
  return *signingIn_;
}

void DeviceAccount::keepCurrent(Auth& auth) {
  const std::optional<CloudUser> current = auth.currentUser();
  if (!current || !current->anonymous) return;
  const std::optional<KeptDeviceSession> kept = sessions_->load();
  if (kept && kept->uid != current->uid) return;
  keep(*sessions_, *current, auth.refreshToken());
}

}  // namespace cloud
