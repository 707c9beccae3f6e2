#pragma once

#include <QObject>
#include <memory>

#include "cloud/cloud_backend.h"
#include "cloud/cloud_options.h"

namespace grpc {
class Channel;
}

namespace cloud {

// The gRPC channel to the document service of the options (TLS, or plain for an emulator).
std::shared_ptr<grpc::Channel> makeFirestoreChannel(const CloudOptions& options);

// Documents over the Firestore v1 gRPC API. Calls block on worker threads (listeners on a
// thread each) and their answers come back to the UI thread as queued calls; each call carries
// the token of `auth`'s account at the time it starts. Each call's outcome, and each listener's
// stream that breaks or delivers, is told to `health` when there is one.
std::unique_ptr<Documents> makeGrpcDocuments(const CloudOptions& options,
                                             std::shared_ptr<grpc::Channel> channel, Auth& auth,
                                             CallHealth* health = nullptr);

// Whether the document service answers at all (a refusal counts as an answer).
QFuture<bool> probeFirestore(const CloudOptions& options, std::shared_ptr<grpc::Channel> channel);

}  // namespace cloud
