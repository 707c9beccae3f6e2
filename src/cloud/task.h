#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "cloud/cloud_backend.h"
#include "cloud/cloud_error.h"

// The cloud services are written as coroutines: each step awaits a cloud call and goes on when
// its answer is back on the UI thread. A `Task<T>` is the coroutine's result; it becomes the
// QFuture<T> the caller holds.
namespace cloud {

// What a call was made for: the store that was current when it started, and how to ask for the
// store that is current now. A call whose store has been replaced stops at its next step, so an
// answer never reaches a store it was not made for. Empty: always current.
//
// A scope may also bound the silence of the cloud: a call awaited for `quiet` while the cloud
// answered none of the program's calls (`health` counts them) is given up, and so is every later
// call made under the same scope, each failing with notAnsweredInTime(). A step that keeps
// getting answers is waited for however long it takes; one whose answer never comes ends.
struct CallSilence {
  QPointer<CallHealth> health;
  std::chrono::milliseconds quiet{0};
  bool givenUp = false;
};

struct CallScope {
  QPointer<const QObject> madeFor;
  std::function<const QObject*()> current;
  // Shared by every copy of the scope: the calls of one step are given up together.
  std::shared_ptr<CallSilence> silence{};

  bool isCurrent() const {
    if (!current) return true;
    return !madeFor.isNull() && madeFor.data() == current();
  }
  bool givenUp() const { return silence && silence->givenUp; }
};

// What a call given up for the cloud's silence fails with.
inline CloudError notAnsweredInTime() {
  return CloudError::documents(QStringLiteral("deadline-exceeded"),
                               QStringLiteral("The cloud did not answer in time."));
}

template <typename T>
class Task;

namespace detail {

// Resumes the coroutine through the event loop once the future is finished, whatever thread
// finished it.
// Whether the coroutine waiting for one call went on, and why.
struct AwaitState {
  bool resumed = false;
  bool silenced = false;
};

// Gives the call up once the cloud has answered nothing for the scope's quiet time: the
// coroutine goes on at once (and the call's later answer, if any, is dropped).
void watchSilence(QObject* watcher, std::coroutine_handle<> h,
                  const std::shared_ptr<AwaitState>& state,
                  const std::shared_ptr<CallSilence>& silence);

template <typename T>
struct FutureAwaiter {
  QFuture<T> future;
  const CallScope* scope;
  std::shared_ptr<AwaitState> state{};

  // A scope given up already: the call is not waited for.
  bool await_ready() const noexcept { return scope && scope->givenUp(); }
  void await_suspend(std::coroutine_handle<> h) {
    state = std::make_shared<AwaitState>();
    auto* watcher = new QFutureWatcher<T>();
    if (QCoreApplication::instance()) watcher->moveToThread(QCoreApplication::instance()->thread());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, h, s = state] {
      watcher->deleteLater();
      if (std::exchange(s->resumed, true)) return;
      h.resume();
    });
    if (scope && scope->silence && scope->silence->quiet.count() > 0)
      watchSilence(watcher, h, state, scope->silence);
    watcher->setFuture(future);
  }
  T await_resume() {
    if ((state && state->silenced) || (scope && scope->givenUp())) throw notAnsweredInTime();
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
