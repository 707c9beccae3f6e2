#include <gtest/gtest.h>

#include "support/test_exit.h"
#include "ui/quorvel_application.h"
#include "ui/theme/theme.h"

// The app's tests run under the program's own application class, so that an exception thrown by
// an event handler meets the same guard as in the program. (This main takes the place of the
// shared screen-test main, which the linker then leaves out.)
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::QuorvelApplication app(argc, argv);
  ui::applyLightTheme(app);  // the pictures show the program as it looks
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  testsupport::settleBeforeExit();
  return result;
}
