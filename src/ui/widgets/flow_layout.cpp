/*
 * Lays items out in rows and starts a new row when the next item would pass the right edge.
 * Measuring and placing share arrange(): heightForWidth() runs it without moving anything,
 * setGeometry() runs it for real, so the promised height matches the rows drawn. Items are owned
 * here until takeAt() hands one out.
 */
#include "ui/widgets/flow_layout.h"

#include <QWidget>

namespace ui {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
int FlowLayout::count() const { return static_cast<int>(items_.size()); }
QLayoutItem* FlowLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* FlowLayout::takeAt(int index) {
  // The null past the end is also what stops the destructor's loop.
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }
bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  // Wrapping can leave each item alone on its row, so the largest single item sets the minimum.
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // One row of everything: what the items would like when nothing wraps.
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    if (width > 0) width += spacing();
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  const bool rightToLeft = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    // An item wider than the area is narrowed to it.
    QSize hint = item->sizeHint().boundedTo(QSize(std::max(1, area.width()), QWIDGETSIZE_MAX));
    // The first item of a row never wraps, which avoids an empty row. With width 100, spacing 8
    // and items 40 wide, the third would span 96 to 136 and moves down.
    if (x > area.x() && x + hint.width() > area.x() + area.width()) {
      x = area.x();
      y += rowHeight + spacing();
      rowHeight = 0;
    }
    if (apply) {
      QRect place(QPoint(x, y), hint);
      // Mirrors the finished place inside the area: with x 0 and width 100, an item at 0 to 29
      // lands at 70 to 99.
      if (rightToLeft) place.moveLeft(area.x() + area.right() - place.right());
      item->setGeometry(place);
    }
    x += hint.width() + spacing();
    rowHeight = std::max(rowHeight, hint.height());
  }
  return y + rowHeight - rect.y() + m.bottom();
}

}  // namespace ui
