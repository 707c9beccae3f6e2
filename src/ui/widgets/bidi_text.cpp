#include "ui/widgets/bidi_text.h"

#include <QWidget>

namespace ui {

namespace {
constexpr QChar kFirstStrongIsolate(0x2068);
constexpr QChar kPopIsolate(0x2069);
}  // namespace

QString isolated(const QString& part) { return kFirstStrongIsolate + part + kPopIsolate; }

QString isolatedParts(const QString& text, const QString& separator) {
  QStringList parts = text.split(separator);
  for (QString& part : parts) part = isolated(part);
  return parts.join(separator);
}

QString withoutIsolates(QString text) {
  text.remove(kFirstStrongIsolate);
  text.remove(kPopIsolate);
  return text;
}

void layOutByContent(QWidget* widget, const QString& text) {
  const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  if (widget->layoutDirection() != direction || !widget->testAttribute(Qt::WA_SetLayoutDirection)) {
    widget->setLayoutDirection(direction);
  }
}

}  // namespace ui
