/*
 * Draws a check box as a track with a knob, and builds a row that sets a title and subtitle beside
 * it. The check box holds the only on/off state: the tile reads it, sets it silently in
 * setChecked(), and passes a click on its own area to the switch, whose clicked signal becomes the
 * tile's toggled.
 */
#include "ui/widgets/switch_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/theme/theme.h"

namespace ui {

namespace {
constexpr int kTrackWidth = 52;
constexpr int kTrackHeight = 32;
}  // namespace

SwitchButton::SwitchButton(QWidget* parent) : QCheckBox(parent) {
  setTristate(false);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::StrongFocus);
}

QSize SwitchButton::sizeHint() const { return QSize(kTrackWidth, kTrackHeight); }
QSize SwitchButton::minimumSizeHint() const { return sizeHint(); }

// QCheckBox by itself answers only over its indicator and text, which are not what is drawn here.
bool SwitchButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void SwitchButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The track keeps its size and is centred if the widget is larger. One pixel comes off each side
  // so that the 2-pixel outline is not cut, which leaves 50 by 30.
  const QRectF track =
      QRectF(0, 0, kTrackWidth, kTrackHeight)
          .translated((width() - kTrackWidth) / 2.0, (height() - kTrackHeight) / 2.0)
          .adjusted(1, 1, -1, -1);
  const bool on = isChecked();
  const qreal opacity = isEnabled() ? 1.0 : 0.38;
  painter.setOpacity(opacity);
  if (on) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(colors::primary));
  } else {
    painter.setPen(QPen(QColor(colors::outline), 2));
    painter.setBrush(QColor(0xFFE1E2EC));
  }
  painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);

  // Right to left the knob's "on" place is the left end.
  const bool atRight = on != (layoutDirection() == Qt::RightToLeft);
  // The knob grows when on. In the 30-high track the margin is 3 for 24 and 7 for 16, so in a
  // widget 52 wide, left to right, x is 24 when on and 8 when off.
  const qreal diameter = on ? 24 : 16;
  const qreal margin = (track.height() - diameter) / 2;
  const qreal x = atRight ? track.right() - margin - diameter : track.left() + margin;
  painter.setPen(Qt::NoPen);
  painter.setBrush(on ? QColor(colors::onPrimary) : QColor(colors::outline));
  painter.drawEllipse(QRectF(x, track.top() + margin, diameter, diameter));
}

SwitchTile::SwitchTile(const QString& title, const QString& subtitle, const QString& switchName,
                       QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(16);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = makeLabel(title, TextStyle::bodyLarge, 0, QColor(colors::onSurface), this);
  subtitle_ = makeLabel(subtitle, TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant), this);
  // A hidden label takes no room in the layout, so a title alone stays centred beside the switch.
  subtitle_->setVisible(!subtitle.isEmpty());
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  switch_ = new SwitchButton(this);
  switch_->setObjectName(switchName);
  switch_->setAccessibleName(title);
  row->addWidget(switch_, 0, Qt::AlignVCenter);
  // clicked comes from the mouse, the keyboard or click(), but not from setChecked(), so a state
  // set by code does not reach toggled here.
  connect(switch_, &SwitchButton::clicked, this, [this](bool checked) { Q_EMIT toggled(checked); });
}

bool SwitchTile::isChecked() const { return switch_->isChecked(); }

void SwitchTile::setChecked(bool checked) {
  if (switch_->isChecked() == checked) return;
  // This silences the switch's own toggled as well, for listeners connected through
  // switchButton().
  const QSignalBlocker block(switch_);
  switch_->setChecked(checked);
  switch_->update();
}

void SwitchTile::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the tile changes nothing. A click on the texts arrives here because plain
  // labels pass mouse events to their parent.
  if (event->button() == Qt::LeftButton && isEnabled() &&
      rect().contains(event->position().toPoint())) {
    // click() flips the state and emits clicked, so this path reports the change just as a click
    // on the switch does.
    switch_->click();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace ui
