#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>

#include "support/test_exit.h"

// Screen tests need a QApplication (a QCoreApplication aborts at the first widget). They run on
// the offscreen platform unless the caller chose another one, e.g. xcb under xvfb-run.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // Background work of the screens (picture reads and scaling) runs on the global pool: its
  // threads end before the process does, so the leak check at exit never meets a thread that is
  // still going away.
  testsupport::settleBeforeExit();
  return result;
}
