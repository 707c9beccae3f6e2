/*
 * Builds a row of checkable buttons in a styled frame and keeps one key as the selection. Clicks
 * and calls from code both go through the same setter, which derives every button's checked state
 * from that key; the click handler alone adds the signal.
 */
#include "ui/widgets/segmented_choice.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

namespace ui {

SegmentedChoice::SegmentedChoice(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("segmentedChoice"));
  setProperty("segmented", true);
  setAttribute(Qt::WA_StyledBackground);
  const auto css = [](QRgb color) { return QColor(color).name(); };
  setStyleSheet(
      QStringLiteral("QFrame[segmented=\"true\"] { background: %1; border: 1px solid %2;"
                     " border-radius: 20px; }"
                     "QPushButton[segment=\"true\"] { background: transparent; color: %3;"
                     " border-radius: 17px; padding: 6px 14px; }"
                     "QPushButton[segment=\"true\"]:checked { background: %4; color: %5; }")
          .arg(css(colors::surface), css(colors::outline), css(colors::onSurface),
               css(colors::secondaryContainer), css(colors::onSecondaryContainer)));
  // As wide as its segments: a stretched button parts its icon from its text when laid out
  // right to left.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(2, 2, 2, 2);
  row_->setSpacing(2);
}

QPushButton* SegmentedChoice::addSegment(const QString& key, const QString& text,
                                         const QString& iconName) {
  auto* button = new QPushButton(text, this);
  // Set before the button is first shown, since the frame's style sheet picks out segments by this
  // property.
  button->setProperty("segment", true);
  button->setCheckable(true);
  button->setCursor(Qt::PointingHandCursor);
  setTextStyle(button, TextStyle::labelLarge);
  if (!iconName.isEmpty()) button->setIcon(materialIcon(iconName, QColor(colors::onSurface)));
  row_->addWidget(button);
  segments_.push_back({key, button});
  // A click on the segment already chosen would uncheck it; the setter checks it again. The signal
  // is emitted for such a click too.
  connect(button, &QPushButton::clicked, this, [this, key] {
    setSelectedKey(key);
    Q_EMIT selectionChanged(key);
  });
  // The first segment becomes the default unless a key was set beforehand.
  if (segments_.size() == 1 && selected_.isEmpty()) setSelectedKey(key);
  return button;
}

void SegmentedChoice::setSelectedKey(const QString& key) {
  selected_ = key;
  // A key that matches no segment leaves all of them unchecked. setChecked does not emit clicked,
  // so this cannot loop back into the click handler.
  for (const Segment& segment : segments_) segment.button->setChecked(segment.key == key);
}

}  // namespace ui
