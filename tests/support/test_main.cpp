#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/test_exit.h"

// Every test program gets a Qt application, so that event loops, timers and sockets work.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  testsupport::settleBeforeExit();
  return result;
}
