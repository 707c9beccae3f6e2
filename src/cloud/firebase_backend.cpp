#include "cloud/firebase_backend.h"

#include <grpcpp/grpcpp.h>

#include "cloud/firestore_grpc.h"
#include "cloud/rest_auth.h"
#include "cloud/task.h"

namespace cloud {

namespace {

class FirebaseApp final : public CloudApp {
 public:
  FirebaseApp(const CloudOptions& options, std::shared_ptr<grpc::Channel> channel,
              CallHealth& health)
      : auth_(options), documents_(makeGrpcDocuments(options, std::move(channel), auth_, &health)) {
    auth_.setHealth(&health);
  }
  ~FirebaseApp() override {
    // Documents first: their calls and listeners hold the sign-in.
    documents_.reset();
  }
  Auth& auth() override { return auth_; }
  Documents& documents() override { return *documents_; }
  RestAuth& restAuth() { return auth_; }

 private:
  RestAuth auth_;
  std::unique_ptr<Documents> documents_;
};

Task<bool> probeBoth(QPointer<FirebaseBackend> self, QFuture<bool> auth, QFuture<bool> documents) {
  const bool authAnswered = co_await auth;
  const bool documentsAnswered = co_await documents;
  co_return self&& authAnswered&& documentsAnswered;
}

}  // namespace

FirebaseBackend::FirebaseBackend(CloudOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  if (options_.isComplete()) channel_ = makeFirestoreChannel(options_);
}

FirebaseBackend::~FirebaseBackend() = default;

QFuture<bool> FirebaseBackend::start() {
  if (answered_) return readyFuture(true);
  if (!options_.isComplete()) return readyFuture(false);
  auto& app = static_cast<FirebaseApp&>(defaultApp());
  QPointer<FirebaseBackend> self(this);
  QFuture<bool> answered =
      probeBoth(self, app.restAuth().probe(), probeFirestore(options_, channel_)).future();
  return answered.then(this, [this](bool ok) {
    if (ok) {
      answered_ = true;
      health().noteAnswered();
    } else {
      health().noteUnreached();
    }
    return ok;
  });
}

QFuture<bool> FirebaseBackend::probe() {
  if (!options_.isComplete()) return readyFuture(false);
  // Through a channel of its own: a channel whose connection broke asks for a new one only when
  // a call of its own wants it, while a new channel asks at once, and the connection it gets is
  // shared with the channel of the apps (gRPC keeps one per address and arguments).
  return probeFirestore(options_, makeFirestoreChannel(options_)).then(this, [this](bool answered) {
    if (answered) health().noteAnswered();
    return answered;
  });
}

CloudApp& FirebaseBackend::defaultApp() { return app(QStringLiteral("[DEFAULT]")); }

CloudApp& FirebaseBackend::app(const QString& name) {
  auto& slot = apps_[name];
  if (!slot) {
    if (!channel_) channel_ = makeFirestoreChannel(options_);
    slot = std::make_unique<FirebaseApp>(options_, channel_, health());
  }
  return *slot;
}

}  // namespace cloud
