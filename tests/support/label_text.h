#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QRect>
#include <QSize>

namespace testsupport {

// What a word-wrapped label's text needs at the label's width and font: within the label's
// contents, the whole text is shown.
inline QSize wrappedTextSize(const QLabel& label) {
  const QRect room = label.contentsRect();
  return QFontMetrics(label.font())
      .boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, label.text())
      .size();
}

}  // namespace testsupport
