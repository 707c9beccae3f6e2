#pragma once

#include <QObject>
#include <map>
#include <memory>

#include "cloud/cloud_backend.h"
#include "cloud/cloud_options.h"

namespace grpc {
class Channel;
}

namespace cloud {

// The real cloud: sign-in over the REST API, documents over gRPC, one channel shared by every
// app instance. Made on the UI thread; `start` asks both services once whether they answer.
class FirebaseBackend final : public QObject, public CloudBackend {
  Q_OBJECT

 public:
  explicit FirebaseBackend(CloudOptions options, QObject* parent = nullptr);
  ~FirebaseBackend() override;

  // Resolves true once the options are complete and both services answered; the backend is
  // then available for the rest of the run. A start that failed may be tried again.
  QFuture<bool> start();

  bool available() const override { return answered_; }
  CloudApp& defaultApp() override;
  CloudApp& app(const QString& name) override;
  QFuture<bool> probe() override;

 private:
  CloudOptions options_;
  std::shared_ptr<grpc::Channel> channel_;
  std::map<QString, std::unique_ptr<CloudApp>> apps_;
  bool answered_ = false;
};

}  // namespace cloud
