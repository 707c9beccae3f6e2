#include "http/local_server_controller.h"

#include "store/pos_store.h"

namespace http {

QuorvelLocalServerController::QuorvelLocalServerController(store::InMemoryPosStore& s,
                                                           LocalServerHost& host,
                                                           LocalServerOptions options,
                                                           GuestOrderIntake intake)
    : store(s),
      host_(host),
      options_(std::move(options)),
      api_(s, std::move(intake), options_.stored) {}

QuorvelLocalServerController::~QuorvelLocalServerController() { stop(); }

void QuorvelLocalServerController::start() {
  if (server) return;
  host_.refreshQuorvelLocalServerHost();
  auto next = std::make_unique<LocalHttpServer>(api_, options_.limits);
  if (!next->listen(options_.address, options_.port)) {
    store.updateBackupStatus(QStringLiteral("Local Quorvel server could not start on port ") +
                             QString::number(options_.port) + QStringLiteral(". ") +
                             next->errorString());
    return;
  }
  server = std::move(next);
  host_.setLocalServerPort(server->port());
  store.updateBackupStatus(QStringLiteral("Local Quorvel server running: ") +
                           host_.quorvelLocalMenuUrl());
}

void QuorvelLocalServerController::stop() {
  std::unique_ptr<LocalHttpServer> old = std::move(server);
  if (old) old->close();
}

std::unique_ptr<QuorvelLocalServerController> createQuorvelLocalServerController(
    store::InMemoryPosStore& store, LocalServerHost& host, LocalServerOptions options,
    GuestOrderIntake intake) {
  return std::make_unique<QuorvelLocalServerController>(store, host, std::move(options),
                                                        std::move(intake));
}

}  // namespace http
