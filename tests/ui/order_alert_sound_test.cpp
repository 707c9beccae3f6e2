#include "ui/platform/order_alert_sound.h"

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTest>

namespace {

bool finishesWithin(const QFuture<void>& future, int ms) {
  QElapsedTimer waited;
  waited.start();
  while (!future.isFinished() && waited.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return future.isFinished();
}

// The real sound on this machine: it plays, or it finishes at once with the reason, and never
// hangs the counter.
TEST(OrderAlertSound, PlaysOrSaysWhyNot) {
  auto sound = ui::makeOrderAlertSound();
  EXPECT_TRUE(sound->unlocked());
  EXPECT_EQ(sound->lastError(), "");
  ASSERT_TRUE(finishesWithin(sound->play(), 5000));
  if (QMediaDevices::audioOutputs().isEmpty()) {
    EXPECT_EQ(sound->lastError(), "No audio output device is available.");
  }
  QFuture<bool> unlocked = sound->unlock();
  ASSERT_TRUE(finishesWithin(QFuture<void>(unlocked), 5000));
  EXPECT_TRUE(unlocked.result());
  // Qt Multimedia loads the sample on a thread of its own; let it finish before the program
  // ends, or its buffers still in flight count as leaks on a busy machine.
  sound.reset();
  QTest::qWait(1500);
}

}  // namespace
