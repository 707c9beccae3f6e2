#include "support/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace testsupport {

QString saveScreenshot(QWidget& widget, const QString& name, ScreenSize size) {
  widget.resize(size.width, size.height);
  if (!widget.isVisible()) widget.show();
  // Two rounds: the first lays out, the second paints what the layout changed.
  QApplication::processEvents();
  QApplication::processEvents();
  const QString dir = QStringLiteral(QV_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  const QString file = dir + QLatin1Char('/') + name + QLatin1Char('_') +
                       QString::fromLatin1(size.name) + QStringLiteral(".png");
  return widget.grab().save(file) ? file : QString();
}

}  // namespace testsupport
