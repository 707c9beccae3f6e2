#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <utility>

#include "app/error_capture.h"
#include "core/when_finished.h"

// Small helpers of the app state's asynchronous steps.
namespace app::steps {

// Runs `callback` with the finished future on the owner's thread, on a later turn of the event
// loop and through the guard; an owner destroyed first drops it.
template <typename T, typename Callback>
void whenFinished(const QFuture<T>& future, QObject* owner, Callback callback) {
  core::whenFinished(future, owner, [callback = std::move(callback)](QFuture<T> finished) mutable {
    guarded([&] { callback(std::move(finished)); });
  });
}

// The error of a finished future, or "" when it succeeded.
template <typename T>
QString failureOf(QFuture<T> future) {
  try {
    future.waitForFinished();
  } catch (...) {
    const QString text = exceptionText(std::current_exception());
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
  }
  return QString();
}

// The future of a callback: finished when the last step holding it is done (or dropped), so a
// screen that waits on it is never left hanging by an error on the way.
class Completion {
 public:
  Completion() { promise_.start(); }
  ~Completion() { promise_.finish(); }
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  QFuture<void> future() { return promise_.future(); }

 private:
  QPromise<void> promise_;
};

inline QFuture<void> done() { return QtFuture::makeReadyFuture(); }

// Sets a flag for the length of a scope, also when an error leaves it.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace app::steps
