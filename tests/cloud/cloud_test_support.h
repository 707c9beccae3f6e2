#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QThread>
#include <functional>
#include <ostream>

#include "cloud/cloud_backend.h"
#include "support/qstring_print.h"

namespace cloud {

inline void PrintTo(const Value& v, std::ostream* os) {
  *os << "Value(kind " << static_cast<int>(v.kind()) << ", " << v.toJson().dump() << ')';
}

inline void PrintTo(const ValueMap& m, std::ostream* os) { *os << mapToJson(m).dump(); }

}  // namespace cloud

namespace cloud::testing {

// Runs the event loop until `done` holds (at most `ms`); answers whether it did.
inline bool runUntil(const std::function<bool()>& done, int ms = 15'000) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return done();
}

// Runs the event loop until the future is finished, then answers its value (rethrowing its
// error). A future that never finishes fails the test.
template <typename T>
T await(QFuture<T> future, int ms = 15'000) {
  const bool finished = runUntil([&] { return future.isFinished(); }, ms);
  if (!finished) throw std::runtime_error("the call did not finish in time");
  future.waitForFinished();
  if constexpr (!std::is_void_v<T>) return future.result();
}

// The error a future ended with; fails the test when it succeeded.
template <typename T>
CloudError awaitError(QFuture<T> future) {
  try {
    await(future);
  } catch (const CloudError& e) {
    return e;
  }
  ADD_FAILURE() << "the call succeeded where it should fail";
  return CloudError::service(QStringLiteral("no error"));
}

// Lets queued answers (listeners, late deliveries) arrive.
inline void settle(int ms = 50) {
  runUntil([] { return false; }, ms);
}

}  // namespace cloud::testing
