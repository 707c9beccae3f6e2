#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <coroutine>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "cloud/cloud_error.h"

// The cloud services are written as coroutines: each step awaits a cloud call and goes on when
// its answer is back on the UI thread. A `Task<T>` is the coroutine's result; it becomes the
// QFuture<T> the caller holds.
namespace cloud {

// What a call was made for: the store that was current when it started, and how to ask for the
// store that is current now. A call whose store has been replaced stops at its next step, so an
// answer never reaches a store it was not made for. Empty: always current.
struct CallScope {
  QPointer<const QObject> madeFor;
  std::function<const QObject*()> current;

  bool isCurrent() const {
    if (!current) return true;
    return !madeFor.isNull() && madeFor.data() == current();
  }
};

template <typename T>
class Task;

namespace detail {

// Resumes the coroutine through the event loop once the future is finished, whatever thread
// finished it.
template <typename T>
struct FutureAwaiter {
  QFuture<T> future;
  const CallScope* scope;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    auto* watcher = new QFutureWatcher<T>();
    if (QCoreApplication::instance()) watcher->moveToThread(QCoreApplication::instance()->thread());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, h] {
      watcher->deleteLater();
      h.resume();
    });
    watcher->setFuture(future);
  }
  T await_resume() {
    if (scope && !scope->isCurrent()) throw CallOutdated{};
    future.waitForFinished();  // rethrows the call's error
    if (future.isCanceled()) throw CloudError::documents(QStringLiteral("cancelled"));
    if constexpr (!std::is_void_v<T>) return future.result();
  }
};

template <typename T>
struct PromiseBase {
  QPromise<T> promise;
  const CallScope* scope = nullptr;

  PromiseBase() = default;
  // A coroutine whose first argument is a scope (or holds one as `scope`) checks it after every
  // step.
  template <typename First, typename... Rest>
  explicit PromiseBase(const First& first, const Rest&...) {
    if constexpr (std::is_same_v<First, CallScope>) {
      scope = &first;
    } else if constexpr (requires { first.scope; }) {
      if constexpr (std::is_same_v<std::decay_t<decltype(first.scope)>, CallScope>)
        scope = &first.scope;
    }
  }

  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }

  void unhandled_exception() {
    try {
      throw;
    } catch (const CallOutdated&) {
      promise.future().cancel();
      promise.finish();
    } catch (...) {
      promise.setException(std::current_exception());
      promise.finish();
    }
  }

  template <typename U>
  FutureAwaiter<U> await_transform(QFuture<U> f) {
    return {std::move(f), scope};
  }
  template <typename U>
  FutureAwaiter<U> await_transform(Task<U> t) {
    return {t.future(), scope};
  }
};

}  // namespace detail

template <typename T>
class Task {
 public:
  struct promise_type : detail::PromiseBase<T> {
    using detail::PromiseBase<T>::PromiseBase;
    Task get_return_object() {
      this->promise.start();
      return Task(this->promise.future());
    }
    template <typename U>
    void return_value(U&& value) {
      this->promise.addResult(T(std::forward<U>(value)));
      this->promise.finish();
    }
  };

  QFuture<T> future() const { return future_; }
  operator QFuture<T>() const { return future_; }

 private:
  explicit Task(QFuture<T> f) : future_(std::move(f)) {}
  QFuture<T> future_;
};

template <>
class Task<void> {
 public:
  struct promise_type : detail::PromiseBase<void> {
    using detail::PromiseBase<void>::PromiseBase;
    Task get_return_object() {
      this->promise.start();
      return Task(this->promise.future());
    }
    void return_void() { this->promise.finish(); }
  };

  QFuture<void> future() const { return future_; }
  operator QFuture<void>() const { return future_; }

 private:
  explicit Task(QFuture<void> f) : future_(std::move(f)) {}
  QFuture<void> future_;
};

// A future that is already finished with a value or with an error.
template <typename T>
QFuture<T> readyFuture(T value) {
  QPromise<T> p;
  p.start();
  p.addResult(std::move(value));
  p.finish();
  return p.future();
}

inline QFuture<void> readyFuture() {
  QPromise<void> p;
  p.start();
  p.finish();
  return p.future();
}

template <typename T>
QFuture<T> failedFuture(const CloudError& error) {
  QPromise<T> p;
  p.start();
  p.setException(std::make_exception_ptr(error));
  p.finish();
  return p.future();
}

}  // namespace cloud

// Note for coroutine code: g++ 12 destroys the temporaries of a co_await expression twice, so
// every argument of an awaited call is a named local, never a temporary built in place.
