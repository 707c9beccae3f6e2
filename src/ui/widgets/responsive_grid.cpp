/*
 * Lays out child widgets row by row in equal columns, with a private layout that runs one routine
 * both to measure and to place. Changes to the widget list refill the layout's items in list
 * order; Qt then asks for a height and sets the geometry. Only that last step updates the stored
 * column count and emits the change signal, so measuring has no side effects.
 */
#include "ui/widgets/responsive_grid.h"

#include <QLayout>

namespace ui {

// Places the widgets in equal columns, as many as the width it is given allows, so that the
// height asked for a width is the height of that width's arrangement.
class ResponsiveGrid::Layout final : public QLayout {
 public:
  Layout(ResponsiveGrid* grid, int spacing) : QLayout(grid), grid_(grid) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
  }
  // Deletes the layout items only; the widgets belong to their parent.
  ~Layout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }

  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  // Gives null past the end, which is how QLayout's own loops know to stop.
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
  }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }

  QSize minimumSize() const override {
    int width = 0;
    for (const QLayoutItem* item : items_) width = std::max(width, item->minimumSize().width());
    return QSize(width, 0);
  }

  // Asks for the width of the widest single item, and for the height the grid would have at that
  // width.
  QSize sizeHint() const override {
    int width = 0;
    for (const QLayoutItem* item : items_) width = std::max(width, item->sizeHint().width());
    return QSize(width, heightForWidth(width));
  }

  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    arrange(rect, true);
    grid_->setColumns(columnsForWidth(rect.width(), grid_->breakpoints_));
  }

 private:
  int arrange(const QRect& rect, bool apply) const {
    const int columns = columnsForWidth(rect.width(), grid_->breakpoints_);
    const int gap = spacing();
    // At width 700 with 2 columns and a gap of 12 this is (700 - 12) / 2 = 344. The lower bound of
    // 1 covers a width smaller than the gaps.
    const int columnWidth = std::max(1, (rect.width() - (columns - 1) * gap) / columns);
    const bool rightToLeft = grid_->layoutDirection() == Qt::RightToLeft;
    int y = rect.y();
    for (qsizetype first = 0; first < items_.size(); first += columns) {
      const qsizetype end = std::min<qsizetype>(first + columns, items_.size());
      int rowHeight = 0;
      for (qsizetype i = first; i < end; ++i) {
        const QLayoutItem* item = items_[i];
        const int h = item->hasHeightForWidth() ? item->heightForWidth(columnWidth)
                                                : item->sizeHint().height();
        rowHeight = std::max({rowHeight, h, item->minimumSize().height()});
      }
      if (apply) {
        for (qsizetype i = first; i < end; ++i) {
          const int column = static_cast<int>(i - first);
          int x = rect.x() + column * (columnWidth + gap);
          // Mirrors the column within the rectangle: with x starting at 0, width 700 and columns
          // of 344, column 0 moves from 0 to 356.
          if (rightToLeft) x = rect.x() + rect.width() - (x - rect.x()) - columnWidth;
          items_[i]->setGeometry(QRect(x, y, columnWidth, rowHeight));
        }
      }
      // The gap goes between rows only, so the last row adds none to the height.
      y += rowHeight + (end < items_.size() ? gap : 0);
    }
    return y - rect.y();
  }

  ResponsiveGrid* grid_;
  QList<QLayoutItem*> items_;
};

ResponsiveGrid::ResponsiveGrid(std::vector<GridBreakpoint> breakpoints, int spacing,
                               QWidget* parent)
    : QWidget(parent), breakpoints_(std::move(breakpoints)), layout_(new Layout(this, spacing)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int ResponsiveGrid::columnsForWidth(int width, const std::vector<GridBreakpoint>& breakpoints) {
  int columns = 1;
  // Starts below 0 so that a breakpoint at 0 can win. Comparing with the best so far lets the list
  // come in any order; with equal widths the first one stays.
  int best = -1;
  for (const GridBreakpoint& b : breakpoints) {
    if (width >= b.minWidth && b.minWidth > best) {
      best = b.minWidth;
      // At least 1, because the arrangement divides by this number and steps through the items by
      // it.
      columns = std::max(1, b.columns);
    }
  }
  return columns;
}

void ResponsiveGrid::setWidgets(const QList<QWidget*>& widgets) {
  for (QWidget* old : widgets_) {
    if (!widgets.contains(old)) {
      layout_->removeWidget(old);
      old->hide();
      old->deleteLater();
    }
  }
  const bool same = widgets == widgets_;
  widgets_ = widgets;
  if (!same) relayout();
}

void ResponsiveGrid::addWidget(QWidget* widget) {
  widgets_.append(widget);
  relayout();
}

void ResponsiveGrid::setColumns(int columns) {
  if (columns == columns_) return;
  columns_ = columns;
  Q_EMIT columnsChanged(columns_);
}

// Items are appended, so emptying the layout before refilling it is what makes its order match the
// list.
void ResponsiveGrid::relayout() {
  for (QWidget* w : widgets_) layout_->removeWidget(w);
  for (QWidget* w : widgets_) layout_->addWidget(w);
}

}  // namespace ui
