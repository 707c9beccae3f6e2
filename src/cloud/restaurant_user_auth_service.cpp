/*
 * Restaurant logins are opened, restored and created here, and each is tied to a restaurant
 * through the restaurantUsers document stored under its uid. A login signs in on the default app,
 * reads that document and signs out again if it gives no active session for the slug. A creation
 * checks inputs and the caller's authority first, then makes the account on a second app, and last
 * writes documents through the default context, because the path needs the new uid.
 * sessionFromDocument and restaurantUserDocument are the two directions of the same mapping, so
 * their field names must agree. The public methods are thin wrappers that start the coroutines of
 * the unnamed namespace.
 */
#include "cloud/restaurant_user_auth_service.h"

#include "cloud/super_admin_auth_service.h"
#include "core/text.h"
#include "identity/restaurant_codes.h"

namespace cloud {

namespace {

using UserRefusalCode = RestaurantUserRefusal;

core::Refusal identityNotConnected() {
  return {UserRefusalCode::kNotConnected, QStringLiteral("Online identity is not connected yet.")};
}

// A missing value is true; numbers are true unless zero; texts only when they say "true".
bool readBool(const Value* v) {
  // A document without the field therefore counts as active. The type matters for the rest: the
  // number 1 is true, but the text "1" is false, while "TRUE" passes because of the lower-casing.
  if (!v || v->isNull()) return true;
  if (v->isBool()) return v->toBool();
  if (v->isNumber()) return v->toDouble() != 0;
  return v->textForm().toLower() == QStringLiteral("true");
}

// A missing value or one that is not a list gives an empty set, and null entries are dropped.
// Other entries are stored by their text form, so the number 7 and the text "7" can end up as the
// same key.
models::KeySet readKeySet(const Value* v) {
  models::KeySet out;
  if (!v || !v->isList()) return out;
  for (const auto& e : v->toList())
    if (!e.isNull()) out.insert(e.textForm());
  return out;
}

ValueList keyList(const models::KeySet& keys) {
  ValueList out;
  for (const auto& k : keys) out.push_back(Value(k));
  return out;
}

// Slugs are compared and used in document paths, so reading and writing must share this one form:
// " Cafe-One " and "cafe-one" both become "cafe-one".
QString normalizedSlug(const QString& slug) { return core::trimText(slug).toLower(); }

// The coroutines here take their arguments by value because the caller's references may be gone
// when they resume after a co_await. An absent document, an empty one and one of another
// restaurant all give no session; a failed read is not caught and reaches the caller.
Task<std::optional<RestaurantUserSession>> sessionTask(CloudContext ctx, QString uid,
                                                       QString slug) {
  const QString path = QStringLiteral("restaurantUsers/") + uid;
  const DocumentSnapshot doc = co_await ctx.documents().get(path);
  if (!doc.exists || doc.data.empty()) co_return std::nullopt;
  co_return sessionFromDocument(uid, doc.data, slug);
}

// The account is authenticated first and its restaurant is checked second, since the document can
// be found only by the uid that the sign-in returns. Blank inputs are refused before any cloud
// call.
Task<RestaurantUserAuthResult> loginTask(CloudContext ctx, QString email, QString password,
                                         QString slug) {
  if (!ctx.firebaseAvailable()) co_return identityNotConnected();
  const QString s = normalizedSlug(slug);
  const QString e = core::trimText(email).toLower();
  const QString p = core::trimText(password);
  if (s.isEmpty() || e.isEmpty() || p.isEmpty())
    co_return core::Refusal{UserRefusalCode::kCredentialsMissing,
                            QStringLiteral("Restaurant username and password are required.")};
  // The handlers just store the error, and one place below turns it into a refusal. Exceptions
  // that are not a CloudError are wrapped as service errors, so both kinds can be asked isAuth().
  std::optional<CloudError> failure;
  try {
    const CloudUser user = co_await ctx.auth().signInWithPassword(e, p);
    if (user.uid.isEmpty())
      co_return core::Refusal{UserRefusalCode::kLoginFailed, QStringLiteral("Restaurant login failed.")};
    const std::optional<RestaurantUserSession> session = co_await sessionTask(ctx, user.uid, s);
    // No session covers both a missing user document and a password that is right for an account
    // of a different restaurant. Both get the same answer as a deactivated user.
    if (!session || !session->active) {
      // The sign-in has already succeeded at this point, so without this call the refused account
      // would remain the current user and later calls would act as it.
      co_await ctx.auth().signOut();
      co_return core::Refusal{UserRefusalCode::kUserInactive,
                              QStringLiteral("This user is not active for this restaurant.")};
    }
    co_return *session;
  } catch (const CloudError& error) {
    failure = error;
  } catch (const std::exception& error) {
    failure = CloudError::service(QString::fromUtf8(error.what()));
  }
  // Authentication errors share one sentence, which does not tell whether the e-mail or the
  // password was wrong. Other errors, such as a failed document read, keep their own message.
  if (failure->isAuth())
    co_return core::Refusal{UserRefusalCode::kCredentialsIncorrect,
                            QStringLiteral("Restaurant username or password is incorrect.")};
  // An account already signed in stays signed in.
  co_return core::Refusal{UserRefusalCode::kLoginFailed,
                          QStringLiteral("Restaurant login failed: ") + failure->message()};
}

// Restores a session without a password from the account the client still holds. Unlike loginTask
// it has no handlers, and it leaves the account signed in when the restaurant does not match.
Task<std::optional<RestaurantUserSession>> currentSessionTask(CloudContext ctx, QString slug) {
  if (!ctx.firebaseAvailable() || core::trimText(slug).isEmpty()) co_return std::nullopt;
  const std::optional<CloudUser> user = ctx.auth().currentUser();
  if (!user || user->anonymous) co_return std::nullopt;
  const QString s = normalizedSlug(slug);
  co_return co_await sessionTask(ctx, user->uid, s);
}

// Creates the account on the second app and signs that app out again; "" when no uid came.
Task<QString> createOnSecondary(Auth* secondary, QString email, QString password) {
  // The uid is copied into a local before the sign-out, so it does not depend on the second app's
  // current user. The Auth object is passed as a pointer and must outlive this coroutine.
  const CloudUser created = co_await secondary->createUser(email, password);
  co_await secondary->signOut();
  co_return core::trimText(created.uid);
}

// The write goes through ctx and not through the second app, so it is made under the creator's
// login rather than the new account's. session.uid must be set, as it names the document.
Task<void> saveRestaurantUser(CloudContext ctx, QString localUserId, QString localUserName,
                              models::AdminRestaurantRecord record, RestaurantUserSession session) {
  const QString path = QStringLiteral("restaurantUsers/") + session.uid;
  const ValueMap doc =
      restaurantUserDocument(localUserId, localUserName, record, session, ctx.nowText());
  co_await ctx.documents().merge(path, doc);
}

// What a login creation takes from its inputs: the restaurant's slug, the e-mail trimmed and
// lower-cased, the password trimmed; usable when the e-mail is set and the password has 8.
struct CreationInputs {
  QString slug;
  QString email;
  QString password;
  // The length is taken after trimming and counts UTF-16 units: "abcdefg " has eight characters as
  // typed but seven here, so it is refused.
  bool usable() const { return !email.isEmpty() && password.size() >= 8; }
};

// Owner and staff creation both prepare their values here, so the slug, e-mail and password are
// cleaned in the same way as loginTask cleans them. A password stored untrimmed could not be
// entered again, because the login trims it.
CreationInputs creationInputs(const models::AdminRestaurantRecord& record, const QString& email,
                              const QString& password) {
  return {normalizedSlug(identity::cloudRestaurantSlug(record)), core::trimText(email).toLower(),
          core::trimText(password)};
}

// The failure of a creation: an authentication error through the friendly table, any other
// error after the step's prefix.
core::Refusal creationFailure(const CloudError& error, const QString& prefix) {
  // A service error says little without its step: with the owner prefix, a message "timeout"
  // becomes "Owner cloud login failed: timeout". Authentication sentences below stand on their own
  // and get no prefix.
  if (!error.isAuth()) return {UserRefusalCode::kLoginNotCreated, prefix + error.message()};
  const QString& code = error.code();
  // The sentence and the refusal code are chosen separately from the same error code. A new error
  // code with its own sentence needs an entry both in friendlyAuthMessage and in the chain below.
  const QString sentence = RestaurantUserAuthService::friendlyAuthMessage(error);
  if (code == QStringLiteral("email-already-in-use")) return {UserRefusalCode::kEmailInUse, sentence};
  if (code == QStringLiteral("invalid-email")) return {UserRefusalCode::kEmailInvalid, sentence};
  if (code == QStringLiteral("weak-password")) return {UserRefusalCode::kWeakPassword, sentence};
  if (code == QStringLiteral("wrong-password") || code == QStringLiteral("invalid-credential"))
    return {UserRefusalCode::kCredentialsIncorrect, sentence};
  // Authentication errors not listed above still get a refusal, with the general creation code and
  // the sentence friendlyAuthMessage found for them.
  return {UserRefusalCode::kLoginNotCreated, sentence};
}

// The steps run from cheap to lasting: local checks, the operator check, the account, the user
// document, and then the restaurant's client document. A refusal from the first two groups leaves
// nothing created.
Task<RestaurantUserAuthResult> ownerTask(CloudContext ctx, QString email, QString password,
                                         models::AdminRestaurantRecord record) {
  if (!ctx.firebaseAvailable()) co_return identityNotConnected();
  const CreationInputs in = creationInputs(record, email, password);
  // These are short names for members of the local struct, which lives in the coroutine frame and
  // so stays valid across each co_await.
  const QString& s = in.slug;
  const QString& e = in.email;
  const QString& p = in.password;
  if (!in.usable())
    co_return core::Refusal{
        UserRefusalCode::kCredentialsInvalid,
        QStringLiteral("Owner email and password of at least 8 characters are required.")};
  if (e != core::trimText(record.email).toLower())
    co_return core::Refusal{UserRefusalCode::kOwnerEmailMismatch,
                            QStringLiteral("Use the approved owner email for this restaurant.")};
  const QString prefix = QStringLiteral("Owner cloud login failed: ");
  std::optional<CloudError> failure;
  try {
    // Only the operator, checked now against system/superAdmin, creates owner logins.
    const bool isOperator = co_await signedInAccountIsOperator(ctx);
    if (!isOperator)
      co_return core::Refusal{UserRefusalCode::kNotOperator,
                              QStringLiteral("Sign in as Super Admin to create owner logins.")};
    // Creating a user signs that user in on the app used, as createAccountTask of the operator
    // service relies on. Using a separate app keeps the operator current on the default one, which
    // the document writes below need.
    Auth& secondary =
        ctx.backend->app(QLatin1String(RestaurantUserAuthService::kAccountCreatorApp)).auth();
    const QString uid = co_await createOnSecondary(&secondary, e, p);
    if (uid.isEmpty())
      co_return core::Refusal{UserRefusalCode::kLoginNotCreated,
                              QStringLiteral("Owner cloud login could not be created.")};
    // The session returned to the caller is the same object the stored document is built from, so
    // the answer and the next login agree. branchIds stays empty, which gives the owner every
    // branch.
    RestaurantUserSession session;
    session.uid = uid;
    session.email = e;
    session.restaurantSlug = s;
    session.role = QStringLiteral("owner");
    // This right matters later: staffCreatorAllowed skips the comparison of rights for a creator
    // who holds it.
    session.rights.insert(QStringLiteral("admin"));
    session.active = true;
    // The owner gets this fixed local id, while staffTask passes the id of the given user.
    const QString ownerUserId = QStringLiteral("owner");
    co_await saveRestaurantUser(ctx, ownerUserId, record.ownerName, record, session);
    // The second write records the login on the restaurant itself. It comes after the user
    // document, so ownerUid is not published before the document that a login under that uid
    // needs.
    ValueMap owner;
    owner.set(QStringLiteral("ownerUid"), uid);
    owner.set(QStringLiteral("ownerEmail"), e);
    owner.set(QStringLiteral("cloudAuthEnabled"), true);
    owner.set(QStringLiteral("cloudUpdatedAt"), ctx.nowText());
    const QString clientPath = QStringLiteral("restaurantClients/") + s;
    co_await ctx.documents().merge(clientPath, owner);
    co_return session;
  } catch (const CloudError& error) {
    failure = error;
  } catch (const std::exception& error) {
    failure = CloudError::service(QString::fromUtf8(error.what()));
  }
  co_return creationFailure(*failure, prefix);
}

// Whether the account signed in on the default app may create this staff login: it must be the
// operator or an active owner or manager of the restaurant, and the login's rights and branches
// must stay within its own.
Task<core::Result<>> staffCreatorAllowed(CloudContext ctx, QString slug, models::AppUser user) {
  const core::Refusal notManager{
      UserRefusalCode::kNotManager,
      QStringLiteral(
          "Sign in with an owner or manager login of this restaurant to create staff logins.")};
  // The permission follows the account currently signed in, not the e-mail being created. An
  // anonymous account is turned away before any document is read.
  const std::optional<CloudUser> writer = ctx.auth().currentUser();
  if (!writer || writer->anonymous) co_return notManager;
  // The operator is tested first because that account needs no restaurantUsers document, and no
  // limits on rights or branches apply to it.
  const bool isOperator = co_await signedInAccountIsOperator(ctx);
  if (isOperator) co_return core::Result<>::done();
  // The document is looked up with the target restaurant's slug, so an owner or manager of another
  // restaurant gets no session here and is refused.
  const std::optional<RestaurantUserSession> own = co_await sessionTask(ctx, writer->uid, slug);
  if (!own || !own->active ||
      (own->role != QStringLiteral("owner") && own->role != QStringLiteral("manager")))
    co_return notManager;
  const core::Refusal beyond{
      UserRefusalCode::kBeyondOwnRights,
      QStringLiteral("A staff login cannot have rights or branches beyond your own.")};
  // Without "admin", each requested right must be among the creator's: a creator with {a, b} may
  // give {a} but not {a, c}. This also stops such a creator from giving "admin" itself.
  if (!own->rights.contains(QStringLiteral("admin"))) {
    for (const auto& right : user.rights)
      if (!own->rights.contains(right)) co_return beyond;
  }
  // An empty set means every branch, so a creator without listed branches has no limit to apply.
  // The check is separate from the rights, so a creator with "admin" but limited branches is still
  // held to them.
  if (!own->branchIds.empty()) {
    // The loop below would accept an empty set, although it stands for every branch. A creator
    // limited to {b1, b2} must therefore name branches for the new login.
    if (user.branchIds.empty()) co_return beyond;
    for (const auto& branch : user.branchIds)
      if (!own->branchIds.contains(branch)) co_return beyond;
  }
  co_return core::Result<>::done();
}

// Follows the path of ownerTask, but the authority check also depends on the rights and branches
// asked for, and the client document is not touched.
Task<RestaurantUserAuthResult> staffTask(CloudContext ctx, QString email, QString password,
                                         models::AdminRestaurantRecord record,
                                         models::AppUser user) {
  if (!ctx.firebaseAvailable()) co_return identityNotConnected();
  const CreationInputs in = creationInputs(record, email, password);
  const QString& s = in.slug;
  const QString& e = in.email;
  const QString& p = in.password;
  if (!in.usable())
    co_return core::Refusal{
        UserRefusalCode::kCredentialsInvalid,
        QStringLiteral("Staff email and password of at least 8 characters are required.")};
  const QString prefix = QStringLiteral("Staff cloud login failed: ");
  std::optional<CloudError> failure;
  try {
    // This has to finish before the account is created, because a refusal afterwards would leave
    // an account behind. Errors raised while checking land in the handlers below and get the staff
    // prefix.
    const core::Result<> allowed = co_await staffCreatorAllowed(ctx, s, user);
    if (!allowed) co_return allowed.refusal();
    Auth& secondary =
        ctx.backend->app(QLatin1String(RestaurantUserAuthService::kAccountCreatorApp)).auth();
    const QString uid = co_await createOnSecondary(&secondary, e, p);
    if (uid.isEmpty())
      co_return core::Refusal{UserRefusalCode::kLoginNotCreated,
                              QStringLiteral("Staff cloud login could not be created.")};
    RestaurantUserSession session;
    session.uid = uid;
    session.email = e;
    session.restaurantSlug = s;
    // The role is derived from the rights rather than chosen: {"admin", x} gives "manager" and {x}
    // gives "staff". The role in turn decides whether this login may create further staff logins.
    session.role = user.rights.contains(QStringLiteral("admin")) ? QStringLiteral("manager")
                                                                 : QStringLiteral("staff");
    session.rights = user.rights;
    session.active = true;
    session.branchIds = user.branchIds;
    co_await saveRestaurantUser(ctx, user.id, user.name, record, session);
    co_return session;
  } catch (const CloudError& error) {
    failure = error;
  } catch (const std::exception& error) {
    failure = CloudError::service(QString::fromUtf8(error.what()));
  }
  co_return creationFailure(*failure, prefix);
}

}  // namespace

// Builds the stored form without any cloud call. E-mail and slug are normalised again here, so
// callers that did not go through creationInputs store the same form.
ValueMap restaurantUserDocument(const QString& localUserId, const QString& localUserName,
                                const models::AdminRestaurantRecord& record,
                                const RestaurantUserSession& session, const QString& now) {
  ValueMap d;
  d.set(QStringLiteral("uid"), session.uid);
  d.set(QStringLiteral("email"), core::trimText(session.email).toLower());
  d.set(QStringLiteral("restaurantSlug"), normalizedSlug(session.restaurantSlug));
  d.set(QStringLiteral("restaurantName"), record.restaurantName);
  d.set(QStringLiteral("role"), session.role);
  d.set(QStringLiteral("rights"), keyList(session.rights));
  d.set(QStringLiteral("branchIds"), keyList(session.branchIds));
  d.set(QStringLiteral("active"), session.active);
  d.set(QStringLiteral("localUserId"), localUserId);
  d.set(QStringLiteral("localUserName"), localUserName);
  d.set(QStringLiteral("updatedAt"), now);
  // The creation time is a marker for the server to fill in, whereas updatedAt is the text the
  // caller passed as now.
  d.set(QStringLiteral("createdAt"), Value::serverTimestamp());
  return d;
}

// Reads back what restaurantUserDocument writes, except for the names, the local user id and the
// times, which a session does not carry. The uid comes from the argument, not from the document's
// own field.
std::optional<RestaurantUserSession> sessionFromDocument(const QString& uid, const ValueMap& data,
                                                         const QString& restaurantSlug) {
  const QString slug = trimmedTextOr(data.find(QStringLiteral("restaurantSlug"))).toLower();
  // Both sides are trimmed and lower-cased, so "Cafe-One" in the document matches " cafe-one".
  // This comparison is what binds a login to its restaurant, and it comes before other fields are
  // used.
  if (slug != normalizedSlug(restaurantSlug)) return std::nullopt;
  RestaurantUserSession s;
  s.uid = uid;
  s.email = trimmedTextOr(data.find(QStringLiteral("email")));
  s.restaurantSlug = slug;
  // A missing or blank role becomes "staff", which staffCreatorAllowed does not accept as a
  // creator.
  s.role = trimmedTextOr(data.find(QStringLiteral("role")), QStringLiteral("staff"));
  s.rights = readKeySet(data.find(QStringLiteral("rights")));
  s.active = readBool(data.find(QStringLiteral("active")));
  s.branchIds = readKeySet(data.find(QStringLiteral("branchIds")));
  return s;
}

QFuture<RestaurantUserAuthResult> RestaurantUserAuthService::login(const QString& email,
                                                                   const QString& password,
                                                                   const QString& slug) const {
  return loginTask(context_, email, password, slug);
}

QFuture<std::optional<RestaurantUserSession>> RestaurantUserAuthService::currentSession(
    const QString& slug) const {
  return currentSessionTask(context_, slug);
}

// Without a connection there is nothing to sign out, so the caller gets a finished future and can
// wait on it in the same way.
QFuture<void> RestaurantUserAuthService::signOut() const {
  if (!context_.firebaseAvailable()) return readyFuture();
  return context_.auth().signOut();
}

QFuture<RestaurantUserAuthResult> RestaurantUserAuthService::createOwnerLoginFromAdmin(
    const QString& email, const QString& password,
    const models::AdminRestaurantRecord& record) const {
  return ownerTask(context_, email, password, record);
}

QFuture<RestaurantUserAuthResult> RestaurantUserAuthService::createStaffLogin(
    const QString& email, const QString& password, const models::AdminRestaurantRecord& record,
    const models::AppUser& user) const {
  return staffTask(context_, email, password, record, user);
}

QFuture<std::optional<RestaurantUserSession>> RestaurantUserAuthService::_sessionForUser(
    const QString& uid, const QString& slug) const {
  return sessionTask(context_, uid, slug);
}

Auth& RestaurantUserAuthService::_secondaryAuth() const {
  return context_.backend->app(QLatin1String(kAccountCreatorApp)).auth();
}

// Gives the sentence alone; creationFailure pairs it with a refusal code. Unlisted codes show the
// error's own message, or a general sentence when that is empty.
QString RestaurantUserAuthService::friendlyAuthMessage(const CloudError& error) {
  const QString& code = error.code();
  if (code == QStringLiteral("email-already-in-use"))
    return QStringLiteral("This email already has a login.");
  if (code == QStringLiteral("invalid-email"))
    return QStringLiteral("Enter a valid email address.");
  if (code == QStringLiteral("weak-password")) return QStringLiteral("Use a stronger password.");
  if (code == QStringLiteral("wrong-password") || code == QStringLiteral("invalid-credential"))
    return QStringLiteral("Username or password is incorrect.");
  return error.message().isEmpty() ? QStringLiteral("Cloud login failed.") : error.message();
}

}  // namespace cloud
