#pragma once

#include <QApplication>

namespace ui {

// The program's application object. An exception that an event handler throws (a click, a key,
// a paint, a timer of a screen) is recorded in the app error log instead of ending the program;
// the event then counts as not handled.
class QuorvelApplication final : public QApplication {
  Q_OBJECT

 public:
  QuorvelApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ui
