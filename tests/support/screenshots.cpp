#include "support/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace testsupport {

QString saveScreenshot(QWidget& widget, const QString& name, ScreenSize size) {
  widget.resize(size.width, size.height);
  if (!widget.isVisible()) widget.show();
  // Rounds of layout and paint: views that rearrange themselves at a width (rows that stack
  // below a breakpoint) make their parents lay out once more, a level per round.
  for (int round = 0; round < 4; ++round) QApplication::processEvents();
  const QString dir = QStringLiteral(QV_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  const QString file = dir + QLatin1Char('/') + name + QLatin1Char('_') +
                       QString::fromLatin1(size.name) + QStringLiteral(".png");
  return widget.grab().save(file) ? file : QString();
}

}  // namespace testsupport
