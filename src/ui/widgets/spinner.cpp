/*
 * Draws a faint full ring with a stronger arc over it, and turns the arc by repainting on a timer.
 * Showing the widget starts the timer and hiding it stops it; each tick advances the angle that
 * the next paint reads.
 */
#include "ui/widgets/spinner.h"

#include <QPainter>
#include <QTimer>

#include "ui/theme/theme.h"

namespace ui {

Spinner::Spinner(int diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter), color_(colors::primary), timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("spinner"));
  setFixedSize(diameter, diameter);
  timer_->setInterval(16);
  connect(timer_, &QTimer::timeout, this, [this] {
    // 6 degrees every 16 ms make 60 steps a turn, a little under a second; the modulo keeps the
    // angle within 0..359.
    angle_ = (angle_ + 6) % 360;
    update();
  });
}

void Spinner::setColor(const QColor& color) {
  color_ = color;
  update();
}

bool Spinner::isTurning() const { return timer_->isActive(); }

QSize Spinner::sizeHint() const { return QSize(diameter_, diameter_); }

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal stroke = std::max(2.0, diameter_ / 9.0);
  // A pen straddles its outline, so half a stroke comes off each side to keep the ring inside the
  // widget: at diameter 36 the stroke is 4 and the box 32 wide.
  const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  painter.setPen(QPen(withOpacity(color_, 0.15), stroke));
  painter.drawEllipse(box);
  painter.setPen(QPen(color_, stroke, Qt::SolidLine, Qt::RoundCap));
  // A quarter-and-a-bit arc that goes round.
  painter.drawArc(box, (90 - angle_) * 16, -100 * 16);
}

}  // namespace ui
