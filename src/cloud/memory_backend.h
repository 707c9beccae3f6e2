#pragma once

#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "cloud/cloud_backend.h"
#include "core/clock.h"

// The cloud in memory, for tests of the services: one document store and one account table
// shared by all app instances, the same query, merge, batch and transaction rules as the cloud
// and the same sign-in error codes. No access rules: those are the rules file's, tested against
// the emulator. Answers come on a later turn of the event loop, like the real ones.
namespace cloud {

class MemoryCloud;

class MemoryBackend final : public CloudBackend {
 public:
  explicit MemoryBackend(std::shared_ptr<core::Clock> clock = core::systemClock());
  ~MemoryBackend() override;

  bool available() const override { return available_; }
  void setAvailable(bool available) { available_ = available; }
  CloudApp& defaultApp() override;
  CloudApp& app(const QString& name) override;
  // Answered unless the cloud answers nothing or the document outage is one of no connection.
  QFuture<bool> probe() override;
  QStringList appNames() const;

  // --- For tests: the cloud as seen from outside the program ---
  QString addAccount(const QString& email, const QString& password,
                     const QString& displayName = QString());
  bool hasAccount(const QString& email) const;
  int anonymousAccountCount() const;
  // The account is gone (deleted in the console): its refresh token no longer signs in.
  void removeAccount(const QString& uid);
  void putDocument(const QString& path, ValueMap data);
  std::optional<ValueMap> document(const QString& path) const;
  // Paths of the stored documents whose path starts with the prefix, sorted.
  QStringList documentPaths(const QString& prefix = QString()) const;
  // The next document call (read or write) fails with this error and changes nothing.
  void failNextDocumentCall(const CloudError& error);
  // Every document call fails with this error until the outage is lifted (none).
  void setDocumentOutage(std::optional<CloudError> error);
  // While set, the cloud answers nothing: every call (documents and sign-in) stays unanswered
  // for good, also after it is lifted, and listeners get nothing until it is lifted.
  void setUnanswered(bool unanswered);
  // The live listeners of documents or collections under the prefix end with this error (no
  // further callback comes to them).
  void failListeners(const QString& pathPrefix, const CloudError& error);
  // The next sign-in call fails with this error.
  void failNextAuthCall(const CloudError& error);
  // Runs once in each transaction attempt after its body and before its commit; a write made
  // there to a document the body read makes the attempt fail and the body run again.
  void setBeforeTransactionCommit(std::function<void()> hook);
  int transactionAttempts() const;
  QStringList passwordResetEmails() const;
  // The document calls made, one line each ("get restaurantUsers/u1", "merge ..."), in order.
  QStringList documentCalls() const;

 private:
  std::shared_ptr<MemoryCloud> cloud_;
  std::map<QString, std::unique_ptr<CloudApp>> apps_;
  bool available_ = true;
};

}  // namespace cloud
