/*
 * Signs in, restores, sets up and verifies the single operator account, whose identity is held by
 * the one document system/superAdmin. An account is the operator when its uid equals the uid in
 * that document, so a correct password alone is not enough. Login reuses the session check after
 * signing in, and setup creates an account first and then claims the document in a transaction.
 * Expected failures are returned as refusals with a code and a sentence, but
 * signedInAccountIsOperator lets errors other than a denied read through to its caller.
 */
#include "cloud/super_admin_auth_service.h"

#include <stdexcept>

#include "core/text.h"

namespace cloud {

namespace {

const QString kSuperAdminPath = QStringLiteral("system/superAdmin");

using OperatorRefusalCode = SuperAdminRefusal;

core::Refusal notConnected() {
  return {OperatorRefusalCode::kCloudUnavailable, QStringLiteral("Firebase is not connected yet.")};
}
QString incorrect() { return QStringLiteral("Username and password is incorrect."); }

// A refused sign-in of the authentication client, with the code its sentence stands for.
core::Refusal authRefusal(const CloudError& error) {
  // Lower-casing lets codes match in any letter case; friendlyAuthMessage does the same, so code
  // and sentence are picked for the same case.
  const QString code = error.code().toLower();
  const QString sentence = SuperAdminAuthService::friendlyAuthMessage(error);
  if (code == QStringLiteral("email-already-in-use")) return {OperatorRefusalCode::kOperatorExists, sentence};
  if (code == QStringLiteral("weak-password")) return {OperatorRefusalCode::kWeakPassword, sentence};
  if (code == QStringLiteral("invalid-email")) return {OperatorRefusalCode::kUsernameIncorrect, sentence};
  if (code == QStringLiteral("network-request-failed")) return {OperatorRefusalCode::kNoNetwork, sentence};
  // Every other authentication error is reported as wrong credentials, so an unknown username and
  // a wrong password look alike.
  return {OperatorRefusalCode::kCredentialsIncorrect, sentence};
}

// The operator's document is readable by the account it names only: a refused read of it means
// that the signed-in account is not the operator.
bool refusedAsNotOperator(const CloudError& e) {
  // Authentication errors are excluded first because the code alone does not say which service
  // raised it. Other failures, such as a lost connection, prove nothing about the account and must
  // not count as "not the operator".
  return !e.isAuth() && e.code() == QLatin1String("permission-denied");
}

// At start-up the client may still be loading a saved sign-in, and a plain currentUser() would
// then wrongly report nobody.
Task<std::optional<CloudUser>> currentUserAfterRestore(CloudContext ctx) {
  Auth& auth = ctx.auth();
  if (auto user = auth.currentUser()) co_return user;
  // The wait happens only while a restore is running. The user is read again afterwards, and the
  // result may still be empty.
  if (auth.restoring()) co_await nextUserChange(auth, 3000);
  co_return auth.currentUser();
}

// False means that the cloud is unavailable or that a read succeeded and found no document. A
// failed read answers true, since a document the caller may not read can still exist.
Task<bool> profileExistsTask(CloudContext ctx) {
  if (!ctx.firebaseAvailable()) co_return false;
  try {
    const DocumentSnapshot doc = co_await ctx.documents().get(kSuperAdminPath);
    co_return doc.exists;
  } catch (const std::exception&) {
  }
  co_return true;
}

// Separates three outcomes: nobody signed in, signed in as someone else, and not verifiable at the
// moment. It does not sign anyone out itself; loginTask does that.
Task<SuperAdminAuthResult> currentSessionTask(CloudContext ctx) {
  if (!ctx.firebaseAvailable()) co_return notConnected();
  bool notOperator = false;
  try {
    const std::optional<CloudUser> account = co_await currentUserAfterRestore(ctx);
    if (!account)
      co_return core::Refusal{OperatorRefusalCode::kNoSession, QStringLiteral("No active Super Admin session.")};
    const DocumentSnapshot doc = co_await ctx.documents().get(kSuperAdminPath);
    // A document without a uid does not match a signed-in account, and a missing document ends in
    // the same refusal as a different uid.
    if (doc.exists && trimmedTextOr(doc.data.find(QStringLiteral("uid"))) == account->uid) {
      // The name is taken from the document, then from the account's display name, then from the
      // fixed text. A display name of blanks is trimmed first, so it does not count as a name.
      const QString displayName = core::trimText(account->displayName);
      SuperAdminAccount operatorAccount;
      operatorAccount.name =
          trimmedTextOr(doc.data.find(QStringLiteral("name")),
                        displayName.isEmpty() ? QStringLiteral("Super Admin") : displayName);
      operatorAccount.email = trimmedTextOr(doc.data.find(QStringLiteral("email")), account->email);
      co_return operatorAccount;
    }
    co_return core::Refusal{OperatorRefusalCode::kNotOperator, incorrect()};
  } catch (const CloudError& e) {
    if (refusedAsNotOperator(e)) notOperator = true;
  } catch (const std::exception&) {
  }
  // A denied read is a definite answer and gets the credentials sentence. The remaining errors
  // fall through to the retry sentence, so a network problem is not presented as a wrong account.
  if (notOperator) co_return core::Refusal{OperatorRefusalCode::kNotOperator, incorrect()};
  co_return core::Refusal{
      OperatorRefusalCode::kUnverified,
      QStringLiteral("Super Admin session could not be verified. Check internet and refresh.")};
}

// The username is used as the sign-in e-mail. Blank input gets the same refusal as wrong
// credentials, without a cloud call.
Task<SuperAdminAuthResult> loginTask(CloudContext ctx, QString username, QString password) {
  if (!ctx.firebaseAvailable()) co_return notConnected();
  const QString u = core::trimText(username).toLower();
  const QString p = core::trimText(password);
  if (u.isEmpty() || p.isEmpty()) co_return core::Refusal{OperatorRefusalCode::kCredentialsIncorrect, incorrect()};
  bool authError = false;
  try {
    co_await ctx.auth().signInWithPassword(u, p);
    // currentSessionTask turns its own errors into refusals, so a document that could not be read
    // also arrives here as not ok and ends signed out.
    const SuperAdminAuthResult session = co_await currentSessionTask(ctx);
    // A correct password of an account that is not the operator ends signed out.
    if (!session.ok()) co_await ctx.auth().signOut();
    co_return session;
  } catch (const CloudError& e) {
    authError = e.isAuth();
  } catch (const std::exception&) {
  }
  // Only authentication errors blame the credentials; anything else asks the user to try again.
  if (authError) co_return core::Refusal{OperatorRefusalCode::kCredentialsIncorrect, incorrect()};
  co_return core::Refusal{OperatorRefusalCode::kLoginIncomplete,
                          QStringLiteral("Super Admin login could not be completed. Try again.")};
}

// Sends the mail without checking that the address belongs to the operator. Authentication errors
// go through authRefusal, so an invalid address, for example, is reported as an incorrect
// username.
Task<core::Result<>> resetTask(CloudContext ctx, QString username) {
  if (!ctx.firebaseAvailable()) co_return notConnected();
  const QString u = core::trimText(username).toLower();
  if (u.isEmpty())
    co_return core::Refusal{OperatorRefusalCode::kUsernameIncorrect, QStringLiteral("Username is incorrect.")};
  std::optional<CloudError> authError;
  try {
    co_await ctx.auth().sendPasswordResetEmail(u);
    co_return core::Result<>::done();
  } catch (const CloudError& e) {
    if (e.isAuth()) authError = e;
  } catch (const std::exception&) {
  }
  if (authError) co_return authRefusal(*authError);
  co_return core::Refusal{OperatorRefusalCode::kResetNotSent,
                          QStringLiteral("Password reset email could not be sent.")};
}

// Raised inside the setup's transaction when an operator exists already.
struct OperatorExists : std::runtime_error {
  OperatorExists() : std::runtime_error("operator exists") {}
};

QString alreadyExists() {
  return QStringLiteral("Super Admin account already exists. Use Login or Forgot password.");
}

// The read and the write belong to one transaction, so two setups running together cannot both
// find the document absent and claim it. Throwing before set() leaves the existing operator in
// place.
Task<void> claimOperatorDocument(Transaction* tx, ValueMap document) {
  const DocumentSnapshot existing = co_await tx->get(kSuperAdminPath);
  if (existing.exists) throw OperatorExists();
  tx->set(kSuperAdminPath, std::move(document));
}

// The uid field is the one the operator checks compare; name and email are what currentSessionTask
// shows.
ValueMap operatorDocument(const QString& uid, const QString& name, const QString& email) {
  ValueMap doc;
  doc.set(QStringLiteral("uid"), uid);
  doc.set(QStringLiteral("name"), name);
  doc.set(QStringLiteral("email"), email);
  doc.set(QStringLiteral("createdAt"), Value::serverTimestamp());
  doc.set(QStringLiteral("updatedAt"), Value::serverTimestamp());
  doc.set(QStringLiteral("authMode"), QStringLiteral("email-password-admin-panel"));
  return doc;
}

// Create-only: the read inside the transaction (and the rules) keep an existing operator.
QFuture<void> claimOperator(const CloudContext& ctx, const QString& uid, const QString& name,
                            const QString& email) {
  // The transaction runs after this function may have returned, so the lambda shares ownership of
  // the document. Each run passes a copy, because claimOperatorDocument moves its argument away
  // and a repeated run needs it whole.
  auto document = std::make_shared<ValueMap>(operatorDocument(uid, name, email));
  return ctx.documents().runTransaction([document](Transaction& tx) -> QFuture<void> {
    return claimOperatorDocument(&tx, *document);
  });
}

// The account has to exist before the document can be claimed, because the document stores its
// uid. The flags record how far the steps came, and the refusal is chosen from them afterwards.
Task<SuperAdminAuthResult> createAccountTask(CloudContext ctx, QString name, QString username,
                                             QString password, QString confirmation) {
  if (!ctx.firebaseAvailable()) co_return notConnected();
  const QString n = core::trimText(name);
  const QString u = core::trimText(username).toLower();
  const QString p = core::trimText(password);
  // The username must contain "@" because it serves as the e-mail. Both passwords are trimmed
  // before they are compared, so a trailing space in one of them does not matter.
  if (n.isEmpty() || !u.contains(QLatin1Char('@')) || p.size() < 8 ||
      p != core::trimText(confirmation))
    co_return core::Refusal{
        OperatorRefusalCode::kSetupInvalid,
        QStringLiteral("Enter name, username, and matching password of at least 8 characters.")};
  std::optional<CloudError> authError;
  bool signedInAccount = false;
  bool exists = false;
  bool created = false;
  try {
    const CloudUser user = co_await ctx.auth().createUser(u, p);
    if (!user.uid.isEmpty()) {
      // Set straight after the account is known, so that a failure in either of the next two calls
      // leads to the sign-out below. If createUser itself fails, it stays false and whoever was
      // signed in before is left alone.
      signedInAccount = true;
      co_await ctx.auth().updateDisplayName(n);
      co_await claimOperator(ctx, user.uid, n, u);
      created = true;
    }
  } catch (const OperatorExists&) {
    // The co_await for the sign-out has to wait until after the handlers, since C++ does not allow
    // co_await inside a catch block.
    exists = true;
  } catch (const CloudError& e) {
    if (e.isAuth()) authError = e;
    // Another account's operator document is not even readable.
    if (signedInAccount && refusedAsNotOperator(e)) exists = true;
  } catch (const std::exception&) {
  }
  if (created) co_return SuperAdminAccount{n, u};
  // A new account that did not become the operator does not stay signed in.
  if (signedInAccount) {
    // A failing sign-out is swallowed so that the caller still learns why the setup failed.
    try {
      co_await ctx.auth().signOut();
    } catch (const std::exception&) {
    }
  }
  // An existing operator is reported before other errors. An address already in use reaches the
  // same code through authRefusal.
  if (exists) co_return core::Refusal{OperatorRefusalCode::kOperatorExists, alreadyExists()};
  if (authError) co_return authRefusal(*authError);
  co_return core::Refusal{OperatorRefusalCode::kAccountNotCreated,
                          QStringLiteral("Super Admin account could not be created.")};
}

// Takes the current user as it is, without waiting for a restore, and does not test the
// connection; ownerTask and staffTask do that before calling.
Task<bool> operatorTask(CloudContext ctx) {
  const std::optional<CloudUser> user = ctx.auth().currentUser();
  if (!user || user->anonymous || user->uid.isEmpty()) co_return false;
  try {
    const DocumentSnapshot doc = co_await ctx.documents().get(kSuperAdminPath);
    co_return doc.exists&& trimmedTextOr(doc.data.find(QStringLiteral("uid"))) == user->uid;
  } catch (const CloudError& e) {
    // A denied read means "not the operator" and ends in false. Other errors are raised again, so
    // a creation fails with an error rather than being refused for a missing role.
    if (!refusedAsNotOperator(e)) throw;
  }
  co_return false;
}

}  // namespace

// Null pointers, null values and blank texts all give the fallback: "  Ann " gives "Ann", and "
// " gives the fallback. The fallback itself is returned untrimmed.
QString trimmedTextOr(const Value* value, const QString& fallback) {
  if (!value || value->isNull()) return fallback;
  const QString text = core::trimText(value->textForm());
  return text.isEmpty() ? fallback : text;
}

QFuture<bool> SuperAdminAuthService::profileExists() const { return profileExistsTask(context_); }

QFuture<SuperAdminAuthResult> SuperAdminAuthService::currentSession() const {
  return currentSessionTask(context_);
}

QFuture<SuperAdminAuthResult> SuperAdminAuthService::login(const QString& username,
                                                           const QString& password) const {
  return loginTask(context_, username, password);
}

QFuture<core::Result<>> SuperAdminAuthService::sendPasswordResetEmail(
    const QString& username) const {
  return resetTask(context_, username);
}

QFuture<SuperAdminAuthResult> SuperAdminAuthService::createAccount(
    const QString& name, const QString& username, const QString& password,
    const QString& confirmation) const {
  return createAccountTask(context_, name, username, password, confirmation);
}

// Without a connection a finished future is returned, so callers need no separate case.
QFuture<void> SuperAdminAuthService::signOut() const {
  if (!context_.firebaseAvailable()) return readyFuture();
  return context_.auth().signOut();
}

QFuture<std::optional<CloudUser>> SuperAdminAuthService::_currentUserAfterPersistenceRestore()
    const {
  return currentUserAfterRestore(context_);
}

// Serves authRefusal with sentences worded for the operator. The raw message of the error is not
// shown, unlike in the restaurant service; unlisted codes get the credentials sentence.
QString SuperAdminAuthService::friendlyAuthMessage(const CloudError& error) {
  const QString code = error.code().toLower();
  if (code == QStringLiteral("email-already-in-use")) return alreadyExists();
  if (code == QStringLiteral("weak-password"))
    return QStringLiteral("Password must be at least 8 characters.");
  if (code == QStringLiteral("invalid-email")) return QStringLiteral("Username is incorrect.");
  if (code == QStringLiteral("network-request-failed"))
    return QStringLiteral("Internet connection is required for Super Admin login.");
  return incorrect();
}

QString SuperAdminAuthService::passwordResetSentMessage() {
  return QStringLiteral("Password reset email sent. Open your email to set a new password.");
}

// The restaurant service calls this before it creates logins. The answer is read anew from the
// document on each call, and the future can raise when that read fails.
QFuture<bool> signedInAccountIsOperator(const CloudContext& context) {
  return operatorTask(context);
}

}  // namespace cloud
