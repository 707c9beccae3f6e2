#include <gtest/gtest.h>

#include <QApplication>

// Screen tests need a QApplication (a QCoreApplication aborts at the first widget). They run on
// the offscreen platform unless the caller chose another one, e.g. xcb under xvfb-run.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
