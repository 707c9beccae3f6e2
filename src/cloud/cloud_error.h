#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace cloud {

// A failed cloud call. `code` is the client code the services' message tables use: for sign-in
// the lower-case codes of the authentication client ("email-already-in-use", "wrong-password",
// "network-request-failed", ...), for documents the status names ("permission-denied",
// "unavailable", "aborted", ...). `message` is a short English sentence; it never carries a
// token, key or password.
class CloudError : public std::runtime_error {
 public:
  enum class Source { auth, documents, service };

  CloudError(Source source, QString code, QString message);

  Source source() const { return source_; }
  bool isAuth() const { return source_ == Source::auth; }
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  // The sentence shown for this error: its message, else the one its code stands for.
  QString sentence() const;

  static CloudError auth(const QString& code, const QString& message = QString());
  static CloudError documents(const QString& code, const QString& message = QString());
  // A fixed refusal of a service step (its message is the text the caller shows).
  static CloudError service(const QString& message);

 private:
  Source source_;
  QString code_;
  QString message_;
};

// The one mapping from the sign-in service's REST error texts ("EMAIL_EXISTS",
// "WEAK_PASSWORD : Password should be at least 6 characters", ...) to the client's error, with
// the detail after " : " as its message where the service gives one.
CloudError authErrorFromRest(const QString& restMessage);

// The sentence of a client code, for errors that come without a message of their own.
QString defaultMessageForCode(const QString& code);

// The sentence shown for any error a cloud call raised: a cloud error's `sentence()`, another
// error's own text, "Unknown error." for anything else.
QString errorSentence(const std::exception_ptr& error);

// Thrown inside a service's steps when the store the call was made for has been replaced; the
// call then ends without an answer. Not a std::exception, so "any other error" handlers let it
// pass.
struct CallOutdated {};

}  // namespace cloud
