#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <utility>

namespace core {

// Runs `callback` with the finished future on `owner`'s thread, on a later turn of its event
// loop. The watcher is the owner's child, so an owner destroyed first simply drops the callback
// (a result that arrives after its screen or service is gone is not delivered).
template <typename T, typename Callback>
void whenFinished(const QFuture<T>& future, QObject* owner, Callback callback) {
  auto* watcher = new QFutureWatcher<T>(owner);
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                   [watcher, callback = std::move(callback)]() mutable {
                     watcher->deleteLater();
                     callback(watcher->future());
                   });
  watcher->setFuture(future);
}

}  // namespace core
