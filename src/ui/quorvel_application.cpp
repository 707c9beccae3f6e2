/*
 * Hands every event delivery to app::guardedNotify as a callback, so that wrapper encloses the
 * normal QApplication delivery.
 */
#include "ui/quorvel_application.h"

#include "app/error_capture.h"

namespace ui {

QuorvelApplication::QuorvelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QuorvelApplication::notify(QObject* receiver, QEvent* event) {
  return app::guardedNotify(receiver, event, [&] { return QApplication::notify(receiver, event); });
}

}  // namespace ui
