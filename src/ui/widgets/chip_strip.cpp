/*
 * Holds a chip group in a scroll area and fixes the strip's height to the row, recomputing it when
 * chips, row height or width change.
 */
#include "ui/widgets/chip_strip.h"

#include <QScrollBar>
#include <algorithm>

#include "ui/widgets/chips.h"

namespace ui {

ChipStrip::ChipStrip(QWidget* parent)
    : QScrollArea(parent), group_(new ChipGroup(ChipGroup::Selection::single)) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setWidget(group_);
  chipsChanged();
}

void ChipStrip::chipsChanged() {
  // One row: the group may not be narrower than all its chips side by side.
  group_->setMinimumWidth(group_->sizeHint().width());
  fitHeight();
}

void ChipStrip::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fitHeight();
}

void ChipStrip::setRowHeight(int height) {
  rowHeight_ = height;
  fitHeight();
}

// The group's own margins are subtracted first, so that centring from an earlier call is not
// counted as chip height.
void ChipStrip::fitHeight() {
  const QMargins margins = group_->contentsMargins();
  const int chips = group_->sizeHint().height() - margins.top() - margins.bottom();
  // Chips 32 high in a row of 45 leave 13: 6 above and 7 below, the odd pixel going to the bottom.
  const int extra = std::max(0, rowHeight_ - chips);
  if (margins.top() != extra / 2 || margins.bottom() != extra - extra / 2) {
    group_->setContentsMargins(0, extra / 2, 0, extra - extra / 2);
  }
  const bool scrolls = group_->minimumWidth() > width();
  const int wanted = chips + extra + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0);
  // Setting the height only when it differs keeps resizeEvent() from causing needless further
  // resizes.
  if (height() != wanted) setFixedHeight(wanted);
}

}  // namespace ui
