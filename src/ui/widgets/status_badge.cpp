/*
 * Paints a tinted pill and lets QLabel write the text over it. The constructor sets text and
 * colour through setBadge() too, which touches only what differs.
 */
#include "ui/widgets/status_badge.h"

#include <QPainter>

#include "ui/theme/theme.h"

namespace ui {

StatusBadge::StatusBadge(const QString& text, const QColor& color, QWidget* parent)
    : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setTextStyle(this, TextStyle::bodySmall, 800);
  setContentsMargins(10, 5, 10, 5);
  setAlignment(Qt::AlignCenter);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setBadge(text, color);
}

void StatusBadge::setBadge(const QString& text, const QColor& color) {
  if (text != this->text()) setText(text);
  // color_ starts as an invalid QColor, so the first valid colour counts as a change.
  if (color != color_) {
    color_ = color;
    setTextColor(this, color);
    update();
  }
}

void StatusBadge::paintEvent(QPaintEvent* event) {
  {
    // The inner scope ends this painter before QLabel::paintEvent() paints the same widget; two
    // painters may not be active on it at once.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color_, 0.12));
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  }
  QLabel::paintEvent(event);
}

}  // namespace ui
