#include "cloud/cloud_context.h"

#include <QTimer>

namespace cloud {

QFuture<void> nextUserChange(Auth& auth, int ms) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  // The receiver dies with the first of the two events, which disconnects the other.
  auto* receiver = new QObject(&auth);
  auto finish = [promise, receiver] {
    if (promise->future().isFinished()) return;
    promise->finish();
    receiver->deleteLater();
  };
  QObject::connect(&auth, &Auth::userChanged, receiver, finish);
  QTimer::singleShot(ms, receiver, finish);
  return promise->future();
}

}  // namespace cloud
