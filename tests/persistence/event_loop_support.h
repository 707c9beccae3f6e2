#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QThread>

namespace persistence::testing {

// Runs the event loop until the future is done: the answers of loads, dialogs and time-outs
// come through it.
template <typename T>
QFuture<T> settled(QFuture<T> future) {
  QElapsedTimer waited;
  waited.start();
  while (!future.isFinished() && waited.elapsed() < 10'000) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  EXPECT_TRUE(future.isFinished());
  return future;
}

}  // namespace persistence::testing
