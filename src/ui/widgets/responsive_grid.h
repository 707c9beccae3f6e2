#pragma once

// A grid whose number of columns follows the width it is given (not the window's): tiles,
// module cards, menu items, tables of the floor.
//
// Use:
//   auto* grid = new ui::ResponsiveGrid({{0, 1}, {600, 2}, {900, 3}, {1200, 4}});
//   grid->setWidgets({tileA, tileB, tileC});    // again on refresh: kept widgets are not remade
//   grid->columns();                            // 2 at a width of 700
// A breakpoint {minWidth, columns} applies from its width up; the widest one that fits wins.
// Columns share the width equally; rows take their tallest widget's height.

#include <QList>
#include <QWidget>
#include <vector>

namespace ui {

struct GridBreakpoint {
  int minWidth;
  int columns;
};

class ResponsiveGrid : public QWidget {
  Q_OBJECT

 public:
  explicit ResponsiveGrid(std::vector<GridBreakpoint> breakpoints, int spacing = 12,
                          QWidget* parent = nullptr);

  // The grid shows exactly these widgets, in this order; widgets it held that are not in the
  // list are deleted.
  void setWidgets(const QList<QWidget*>& widgets);
  void addWidget(QWidget* widget);
  const QList<QWidget*>& widgets() const { return widgets_; }
  // The columns of the last arrangement (0 before the grid is first laid out).
  int columns() const { return columns_; }

  static int columnsForWidth(int width, const std::vector<GridBreakpoint>& breakpoints);

 Q_SIGNALS:
  void columnsChanged(int columns);

 private:
  class Layout;
  void relayout();
  void setColumns(int columns);

  std::vector<GridBreakpoint> breakpoints_;
  Layout* layout_;
  QList<QWidget*> widgets_;
  int columns_ = 0;
};

}  // namespace ui
