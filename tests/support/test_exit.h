#pragma once

#include <QCoreApplication>
#include <QThreadPool>

namespace testsupport {

// What is still on its way when the tests are done runs before the application goes: the pool's
// work ends, and the events still posted are delivered. Left in the queue, an event holding a
// promise that was never fulfilled would cancel it while the application tears its queue down,
// and wait for that very queue for ever.
inline void settleBeforeExit() {
  QThreadPool::globalInstance()->waitForDone();
  for (int round = 0; round < 5; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

}  // namespace testsupport
