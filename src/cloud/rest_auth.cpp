/*
 * Signs users in over a REST identity service, keeps the single current session in session_, and
 * hands out its ID token, renewing it shortly before expiry. A public call that needs the service
 * creates a promise, posts through postJson or postForm, and settles the promise in the reply
 * callbacks; both helpers end in send, which sorts replies into a JSON object or a CloudError.
 * Sign-ins start their session in adopt and usually complete the profile with a second request.
 * Since replies come later, callbacks that change an existing session first check that it still
 * belongs to the uid they started with.
 */
#include "cloud/rest_auth.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QUrl>
#include <QUrlQuery>

#include "core/json_text.h"
#include "core/lenient.h"

namespace cloud {

namespace {

constexpr int kTransferTimeoutMs = 20'000;
// A token this close to its expiry is refreshed before use.
constexpr qint64 kRefreshMarginMs = 5 * 60 * 1000;

QString text(const core::Json& answer, const char* key) {
  return core::lenient::asString(core::lenient::field(answer, key));
}

// The lifetime arrives as text in seconds; "1800" gives 1,800,000 ms, and text that does not parse
// counts as one hour.
qint64 expiresInMs(const core::Json& answer, const char* key) {
  const auto seconds = core::lenient::parseIntText(text(answer, key));
  return (seconds ? *seconds : 3600) * 1000;
}

// QPromise can only be moved, so it is shared for the success and failure callbacks to hold the
// same one.
template <typename T>
std::shared_ptr<QPromise<T>> startedPromise() {
  auto p = std::make_shared<QPromise<T>>();
  p->start();
  return p;
}

template <typename T>
void fail(const std::shared_ptr<QPromise<T>>& p, const CloudError& e) {
  // The exception must be set before finish(), since a finished promise takes no more. result() on
  // the future then rethrows it as a CloudError.
  p->setException(std::make_exception_ptr(e));
  p->finish();
}

}  // namespace

RestAuth::RestAuth(CloudOptions options, QObject* parent)
    : Auth(parent), options_(std::move(options)), network_(this) {}

RestAuth::~RestAuth() = default;

std::optional<CloudUser> RestAuth::currentUser() const {
  if (!session_) return std::nullopt;
  return session_->user;
}

// Runs exactly one of ok and fail for a finished reply. Both are called from the event loop, after
// the calling method has returned.
void RestAuth::send(const QString& url, const QByteArray& contentType, const QByteArray& body,
                    Ok ok, Fail fail) {
  QUrl target(url);
  // Starting from the URL's existing query keeps parameters it already has; the key is added to
  // them.
  QUrlQuery query(target);
  query.addQueryItem(QStringLiteral("key"), options_.apiKey);
  target.setQuery(query);
  QNetworkRequest request(target);
  request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  // A stalled transfer is aborted after 20 seconds; finished is emitted then too, so a waiting
  // promise still gets settled.
  request.setTransferTimeout(kTransferTimeoutMs);
  QNetworkReply* reply = network_.post(request, body);
  connect(reply, &QNetworkReply::finished, this,
          [this, reply, ok = std::move(ok), fail = std::move(fail)] {
            // The reply is still emitting its signal here, so it may only be deleted once control
            // is back in the event loop.
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const auto answer = core::parseJson(reply->readAll());
            // Without an HTTP response the attribute is unset and converts to 0. probe() relies on
            // the error code chosen here to tell unreachable from refused.
            if (status == 0) {
              if (health_) health_->noteUnreached();
              fail(CloudError::auth(QStringLiteral("network-request-failed")));
              return;
            }
            // Any HTTP status counts as answered, a 400 or 500 too, because the service was
            // reached.
            if (health_) health_->noteAnswered();
            // A 2xx reply whose body is not a JSON object fails as well, so ok callbacks can read
            // fields without checking the type. Such a reply normally has no error message and
            // becomes internal-error.
            if (status < 200 || status >= 300 || !answer || !answer->is_object()) {
              const QString message =
                  text(core::lenient::field(answer ? *answer : core::Json(), "error"), "message");
              fail(message.isEmpty() ? CloudError::auth(QStringLiteral("internal-error"))
                                     : authErrorFromRest(message));
              return;
            }
            ok(*answer);
          });
}

void RestAuth::postJson(const QString& method, const core::Json& body, Ok ok, Fail fail) {
  // The method name is joined with a colon, so "signUp" posts to ".../accounts:signUp".
  send(options_.identityToolkitUrl + QStringLiteral("/accounts:") + method, "application/json",
       core::writeJsonUtf8(body), std::move(ok), std::move(fail));
}

void RestAuth::postForm(const QString& url, const QByteArray& form, Ok ok, Fail fail) {
  send(url, "application/x-www-form-urlencoded", form, std::move(ok), std::move(fail));
}

// Replaces the whole session with one built from a sign-in style answer. Callers check the uid
// beforehand, as nothing is validated here.
void RestAuth::adopt(const core::Json& answer, bool anonymous) {
  Session s;
  s.user.uid = text(answer, "localId");
  s.user.email = text(answer, "email");
  s.user.displayName = text(answer, "displayName");
  s.user.anonymous = anonymous;
  s.idToken = text(answer, "idToken");
  s.refreshToken = text(answer, "refreshToken");
  s.expiresAtMs = QDateTime::currentMSecsSinceEpoch() + expiresInMs(answer, "expiresIn");
  // Must be worked out before session_ is overwritten. Signing in again as the same uid renews the
  // tokens without a userChanged signal.
  const bool changed = !session_ || session_->user.uid != s.user.uid;
  session_ = std::move(s);
  // A refresh still running was started for the previous session, so later idToken() calls must
  // not wait on it.
  refreshing_.reset();
  // Emitted last, so slots that call currentUser() already see the new user.
  if (changed) Q_EMIT userChanged();
}

// Shared path of the password, sign-up and anonymous sign-ins: post, adopt the session, look up
// the profile, then finish. The future resolves only after the lookup, although the session is
// usable from adopt on.
QFuture<CloudUser> RestAuth::signIn(const QString& method, const core::Json& body, bool anonymous) {
  auto p = startedPromise<CloudUser>();
  postJson(
      method, body,
      [this, p, anonymous](const core::Json& answer) {
        if (text(answer, "localId").isEmpty()) {
          fail(p, CloudError::auth(QStringLiteral("internal-error")));
          return;
        }
        adopt(answer, anonymous);
        // The sign-in answer may leave the profile out; the account's own record has it.
        const QString uid = session_->user.uid;
        // The lookup only enriches the user; if it fails, the sign-in still succeeds with the data
        // from the first answer.
        postJson(
            QStringLiteral("lookup"), {{"idToken", core::toStd(session_->idToken)}},
            [this, p, uid](const core::Json& found) {
              const core::Json& users = core::lenient::field(found, "users");
              if (session_ && session_->user.uid == uid && users.is_array() && !users.empty()) {
                const QString name = text(users.front(), "displayName");
                const QString email = text(users.front(), "email");
                // Empty lookup values are skipped so they don't erase a name or email the sign-in
                // answer did supply.
                if (!name.isEmpty()) session_->user.displayName = name;
                if (!email.isEmpty()) session_->user.email = email;
              }
              finishWithUser(p, uid);
            },
            [this, p, uid](const CloudError&) { finishWithUser(p, uid); });
      },
      [p](const CloudError& e) { fail(p, e); });
  return p->future();
}

void RestAuth::finishWithUser(const std::shared_ptr<QPromise<CloudUser>>& p, const QString& uid) {
  // A sign-out or a different sign-in may have happened during the lookup; the caller then gets an
  // error instead of somebody else's user.
  if (!session_ || session_->user.uid != uid) {
    fail(p, CloudError::auth(QStringLiteral("user-token-expired")));
    return;
  }
  p->addResult(session_->user);
  p->finish();
}

QFuture<CloudUser> RestAuth::createUser(const QString& email, const QString& password) {
  return signIn(QStringLiteral("signUp"),
                {{"email", core::toStd(email)},
                 {"password", core::toStd(password)},
                 {"returnSecureToken", true}},
                false);
}

QFuture<CloudUser> RestAuth::signInWithPassword(const QString& email, const QString& password) {
  return signIn(QStringLiteral("signInWithPassword"),
                {{"email", core::toStd(email)},
                 {"password", core::toStd(password)},
                 {"returnSecureToken", true}},
                false);
}

QFuture<CloudUser> RestAuth::signInAnonymously() {
  // A sign-up without email and password creates an anonymous account.
  return signIn(QStringLiteral("signUp"), {{"returnSecureToken", true}}, true);
}

// Restores a session from a saved refresh token, as refreshToken() returns it. The caller says
// whether the account is anonymous, since that flag is not read from the answer.
QFuture<CloudUser> RestAuth::signInWithRefreshToken(const QString& refreshToken, bool anonymous) {
  auto p = startedPromise<CloudUser>();
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
  form.addQueryItem(QStringLiteral("refresh_token"), refreshToken);
  postForm(
      options_.secureTokenUrl + QStringLiteral("/token"),
      form.toString(QUrl::FullyEncoded).toUtf8(),
      [this, p, anonymous](const core::Json& answer) {
        const QString uid = text(answer, "user_id");
        if (uid.isEmpty() || text(answer, "id_token").isEmpty()) {
          fail(p, CloudError::auth(QStringLiteral("invalid-user-token")));
          return;
        }
        // The token answer names its fields apart from a sign-in's.
        adopt({{"localId", core::toStd(uid)},
               {"idToken", core::toStd(text(answer, "id_token"))},
               {"refreshToken", core::toStd(text(answer, "refresh_token"))},
               {"expiresIn", core::toStd(text(answer, "expires_in"))}},
              anonymous);
        // Anonymous sessions skip the profile lookup and finish with what adopt stored.
        if (anonymous) {
          finishWithUser(p, uid);
          return;
        }
        postJson(
            QStringLiteral("lookup"), {{"idToken", core::toStd(session_->idToken)}},
            [this, p, uid](const core::Json& found) {
              const core::Json& users = core::lenient::field(found, "users");
              if (session_ && session_->user.uid == uid && users.is_array() && !users.empty()) {
                // Assigned without an emptiness check, unlike in signIn: the token answer passed
                // to adopt carried no name or email to preserve.
                session_->user.displayName = text(users.front(), "displayName");
                session_->user.email = text(users.front(), "email");
              }
              finishWithUser(p, uid);
            },
            [this, p, uid](const CloudError&) { finishWithUser(p, uid); });
      },
      [p](const CloudError& e) { fail(p, e); });
  return p->future();
}

QString RestAuth::refreshToken() const { return session_ ? session_->refreshToken : QString(); }

QFuture<void> RestAuth::updateDisplayName(const QString& name) {
  auto p = startedPromise<void>();
  if (!session_) {
    fail(p, CloudError::auth(QStringLiteral("invalid-user-token")));
    return p->future();
  }
  const QString uid = session_->user.uid;
  // Going through idToken() renews a token about to expire first. The continuation takes the
  // QFuture rather than a QString so that it also runs when the refresh failed; result() then
  // throws and the catch passes the error on.
  idToken().then(this, [this, p, name, uid](QFuture<QString> token) {
    try {
      const QString idToken = token.result();
      postJson(
          QStringLiteral("update"),
          {{"idToken", core::toStd(idToken)},
           {"displayName", core::toStd(name)},
           {"returnSecureToken", false}},
          [this, p, name, uid](const core::Json&) {
            // The local name changes only after the service accepted it, and only if the same user
            // is still signed in; the promise finishes either way.
            if (session_ && session_->user.uid == uid) session_->user.displayName = name;
            p->finish();
          },
          [p](const CloudError& e) { fail(p, e); });
    } catch (const CloudError& e) {
      fail(p, e);
    }
  });
  return p->future();
}

QFuture<void> RestAuth::sendPasswordResetEmail(const QString& email) {
  auto p = startedPromise<void>();
  postJson(
      QStringLiteral("sendOobCode"),
      {{"requestType", "PASSWORD_RESET"}, {"email", core::toStd(email)}},
      [p](const core::Json&) { p->finish(); }, [p](const CloudError& e) { fail(p, e); });
  return p->future();
}

// Yields an empty string rather than an error when nobody is signed in. Otherwise it returns the
// cached token, joins a running refresh or starts one; a forced call may join a running one too.
QFuture<QString> RestAuth::idToken(bool forceRefresh) {
  if (!session_) {
    QPromise<QString> p;
    p.start();
    p.addResult(QString());
    p.finish();
    return p.future();
  }
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // A one-hour token is served from the cache for 55 minutes; with exactly 300,000 ms left it is
  // already refreshed.
  if (!forceRefresh && session_->expiresAtMs - now > kRefreshMarginMs) {
    QPromise<QString> p;
    p.start();
    p.addResult(session_->idToken);
    p.finish();
    return p.future();
  }
  // One refresh at a time; callers in the meantime wait for the same one.
  if (refreshing_ && !refreshing_->isFinished()) return *refreshing_;
  auto p = startedPromise<QString>();
  const QString uid = session_->user.uid;
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
  form.addQueryItem(QStringLiteral("refresh_token"), session_->refreshToken);
  postForm(
      options_.secureTokenUrl + QStringLiteral("/token"),
      form.toString(QUrl::FullyEncoded).toUtf8(),
      [this, p, uid](const core::Json& answer) {
        // The session may have ended or changed hands while the request ran; writing these tokens
        // into another user's session would mix the two accounts.
        if (!session_ || session_->user.uid != uid) {
          fail(p, CloudError::auth(QStringLiteral("user-token-expired")));
          return;
        }
        session_->idToken = text(answer, "id_token");
        // The refresh token is replaced along with the ID token, so a copy saved earlier through
        // refreshToken() can fall behind.
        session_->refreshToken = text(answer, "refresh_token");
        session_->expiresAtMs =
            QDateTime::currentMSecsSinceEpoch() + expiresInMs(answer, "expires_in");
        p->addResult(session_->idToken);
        p->finish();
      },
      [p](const CloudError& e) { fail(p, e); });
  // Storing it after the post is early enough, as the reply arrives through the event loop. A
  // failed future left here blocks nothing: it is finished, so the next call starts a new request.
  refreshing_ = p->future();
  return p->future();
}

// Purely local, with no request sent. Lookups and refreshes still in flight find the session gone
// and fail with user-token-expired. Signing out twice emits userChanged once.
QFuture<void> RestAuth::signOut() {
  const bool had = session_.has_value();
  session_.reset();
  refreshing_.reset();
  if (had) Q_EMIT userChanged();
  QPromise<void> p;
  p.start();
  p.finish();
  return p.future();
}

QFuture<bool> RestAuth::probe() {
  auto p = startedPromise<bool>();
  // Looking up an empty token is refused by the service, which is the answer we need.
  postJson(
      QStringLiteral("lookup"), {{"idToken", ""}},
      [p](const core::Json&) {
        p->addResult(true);
        p->finish();
      },
      [p](const CloudError& e) {
        // A refusal means the service is reachable and gives true; only the code send() uses for a
        // missing HTTP response gives false. The future therefore never carries a CloudError.
        p->addResult(e.code() != QStringLiteral("network-request-failed"));
        p->finish();
      });
  return p->future();
}

}  // namespace cloud
