/*
 * Builds the errors that cloud calls raise and turns errors back into readable sentences. A text
 * from the sign-in REST service goes through authErrorFromRest, which looks its name up in
 * kRestCodes and makes an auth error; where the service gave no detail, the sentence comes from
 * messages() by client code. errorSentence works from the other end, from a caught exception to
 * the text to show. The two tables are linked only by the client code strings, so a change to one
 * may need a change to the other.
 */
#include "cloud/cloud_error.h"

#include <QHash>

namespace cloud {

namespace {

// Several REST names may share one client code, as EMAIL_NOT_FOUND and USER_NOT_FOUND do, so the
// pairs can be read from REST to client but not back.
struct RestCode {
  const char* rest;
  const char* client;
};

// The REST service's codes and the client codes they stand for.
constexpr RestCode kRestCodes[] = {
    {"EMAIL_EXISTS", "email-already-in-use"},
    {"INVALID_PASSWORD", "wrong-password"},
    {"INVALID_LOGIN_CREDENTIALS", "invalid-credential"},
    {"INVALID_IDP_RESPONSE", "invalid-credential"},
    {"EMAIL_NOT_FOUND", "user-not-found"},
    {"USER_NOT_FOUND", "user-not-found"},
    {"WEAK_PASSWORD", "weak-password"},
    {"INVALID_EMAIL", "invalid-email"},
    {"MISSING_EMAIL", "missing-email"},
    {"MISSING_PASSWORD", "missing-password"},
    {"USER_DISABLED", "user-disabled"},
    {"TOO_MANY_ATTEMPTS_TRY_LATER", "too-many-requests"},
    {"OPERATION_NOT_ALLOWED", "operation-not-allowed"},
    {"PASSWORD_LOGIN_DISABLED", "operation-not-allowed"},
    {"ADMIN_ONLY_OPERATION", "admin-restricted-operation"},
    {"INVALID_ID_TOKEN", "invalid-user-token"},
    {"INVALID_REFRESH_TOKEN", "invalid-user-token"},
    {"MISSING_REFRESH_TOKEN", "invalid-user-token"},
    {"TOKEN_EXPIRED", "user-token-expired"},
    {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", "requires-recent-login"},
    {"INVALID_API_KEY", "invalid-api-key"},
    {"API_KEY_INVALID", "invalid-api-key"},
    {"PROJECT_NOT_FOUND", "invalid-api-key"},
    {"QUOTA_EXCEEDED", "quota-exceeded"},
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Every client code in kRestCodes has a row here; a new one without a row would get the general
// sentence of defaultMessageForCode.
const QHash<QString, QString>& messages() {
  static const QHash<QString, QString> m = {
      {"email-already-in-use", "The email address is already in use by another account."},
      {"wrong-password", "The password is incorrect."},
      {"invalid-credential", "The email or password is incorrect."},
      {"user-not-found", "There is no account with this email address."},
      {"weak-password", "The password is too weak."},
      {"invalid-email", "The email address is badly formatted."},
      {"missing-email", "An email address is required."},
      {"missing-password", "A password is required."},
      {"user-disabled", "This account has been disabled."},
      {"too-many-requests", "Too many attempts. Try again later."},
      {"operation-not-allowed", "This sign-in method is not enabled."},
      {"admin-restricted-operation", "This operation is restricted to administrators."},
      {"invalid-user-token", "The sign-in has expired. Sign in again."},
      {"user-token-expired", "The sign-in has expired. Sign in again."},
      {"requires-recent-login", "Sign in again to complete this operation."},
      {"invalid-api-key", "The cloud API key is not valid."},
      {"quota-exceeded", "The cloud quota is exceeded."},
      {"network-request-failed", "The cloud could not be reached."},
      {"internal-error", "The sign-in service failed."},
      {"permission-denied", "Missing or insufficient permissions."},
      {"unavailable", "The cloud service is unavailable."},
      {"unauthenticated", "The request has no valid sign-in."},
      {"not-found", "The document was not found."},
      {"aborted", "The transaction was aborted by a concurrent change."},
      {"deadline-exceeded", "The cloud did not answer in time."},
      {"cancelled", "The call was cancelled."},
      {"invalid-argument", "The request was not valid."},
      {"failed-precondition", "The request does not fit the cloud's state."},
      {"already-exists", "The document already exists."},
      {"resource-exhausted", "The cloud quota is exceeded."},
  };
  return m;
}

}  // namespace

// The base class is initialised before the members, so toStdString() reads the message before
// std::move takes it away.
CloudError::CloudError(Source source, QString code, QString message)
    : std::runtime_error(message.toStdString()),
      source_(source),
      code_(std::move(code)),
      message_(std::move(message)) {}

// An empty message is replaced while the error is built, so what() and message() carry the code's
// sentence too, not just sentence().
CloudError CloudError::auth(const QString& code, const QString& message) {
  return CloudError(Source::auth, code, message.isEmpty() ? defaultMessageForCode(code) : message);
}

CloudError CloudError::documents(const QString& code, const QString& message) {
  return CloudError(Source::documents, code,
                    message.isEmpty() ? defaultMessageForCode(code) : message);
}

// The fallback matters for errors made with an empty message by the constructor or service();
// auth() and documents() have already filled theirs in.
QString CloudError::sentence() const {
  return message_.isEmpty() ? defaultMessageForCode(code_) : message_;
}

// Rethrows the stored exception to learn its type, so the pointer must hold one: rethrowing a null
// exception_ptr is undefined.
QString errorSentence(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CloudError& e) {
    // This handler must stay ahead of the next one, because a CloudError is also a std::exception
    // and the first match wins.
    return e.sentence();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    // A CallOutdated passed in ends here as well, since it is no std::exception.
    return QStringLiteral("Unknown error.");
  }
}

// The code "failed" has no row in messages(), so with an empty message sentence() gives the
// general text.
CloudError CloudError::service(const QString& message) {
  return CloudError(Source::service, QStringLiteral("failed"), message);
}

QString defaultMessageForCode(const QString& code) {
  return messages().value(code, QStringLiteral("The cloud call failed."));
}

// "WEAK_PASSWORD : Too short" splits into the name "WEAK_PASSWORD" and the detail "Too short",
// giving weak-password with that message. A bare "EMAIL_EXISTS" has no colon, so the detail is
// empty and auth() supplies the table's sentence.
CloudError authErrorFromRest(const QString& restMessage) {
  const QString trimmed = restMessage.trimmed();
  // Only the first colon separates; later ones stay in the detail.
  const int sep = trimmed.indexOf(QLatin1Char(':'));
  const QString name = (sep < 0 ? trimmed : trimmed.left(sep)).trimmed();
  const QString detail = sep < 0 ? QString() : trimmed.mid(sep + 1).trimmed();
  for (const auto& c : kRestCodes) {
    if (name == QLatin1String(c.rest)) return CloudError::auth(QLatin1String(c.client), detail);
  }
  // An unlisted name is dropped here and only its detail survives in the error.
  return CloudError::auth(QStringLiteral("internal-error"), detail);
}

}  // namespace cloud
