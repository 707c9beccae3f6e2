#pragma once

// A view of a list model as a grid of equal tiles whose number of columns and shape follow the
// width given to the view (menu items of the ordering screens). Tiles are painted by the view's
// TileDelegate, which may draw buttons in them; a click on one emits tileButtonClicked. Rows
// are laid out leading edge first, so the grid mirrors in a right-to-left layout.
//
// Use:
//   auto* grid = new ui::TileGridView([](int width) { return ui::TileGridView::Shape{2, 0.72}; },
//                                     12, ui::TileGridView::Height::content);
//   grid->setModel(model);
//   grid->setItemDelegate(new MyTileDelegate(grid));   // a ui::TileDelegate
//   connect(grid, &ui::TileGridView::tileButtonClicked, ...);
// With Height::content the view is exactly as tall as its rows (for a grid inside a page that
// scrolls as a whole); with Height::own it takes the height it is given and scrolls itself.

#include <QAbstractItemView>
#include <QStyledItemDelegate>
#include <functional>

namespace ui {

// A delegate whose tiles hold buttons, numbered from 0 by the delegate.
class TileDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The rectangle of a button inside the tile of option.rect, or an empty one when the tile has
  // no such button now.
  virtual QRect buttonRect(const QStyleOptionViewItem& option, const QModelIndex& index,
                           int button) const = 0;
  virtual bool buttonEnabled(const QModelIndex& index, int button) const = 0;
  virtual int buttonCount() const = 0;
  // The tool tip of a button ("" for none).
  virtual QString buttonToolTip(int) const { return {}; }
  // Where the tile's title (the item's name) is drawn, or an empty rectangle.
  virtual QRect titleRect(const QStyleOptionViewItem&, const QModelIndex&) const { return {}; }

  // The enabled button under the point, or -1.
  int buttonAt(const QStyleOptionViewItem& option, const QModelIndex& index,
               const QPoint& point) const;
};

class TileGridView : public QAbstractItemView {
  Q_OBJECT

 public:
  struct Shape {
    int columns;
    double aspectRatio;  // tile width divided by tile height
  };
  using ShapeRule = std::function<Shape(int width)>;
  enum class Height { own, content };

  TileGridView(ShapeRule rule, int spacing, Height height, QWidget* parent = nullptr);

  // The columns at the present width.
  int columns() const;
  // The rectangle of a button of a row's tile, in viewport coordinates (for tests and hit tests).
  QRect buttonRect(int row, int button) const;
  // Where a row's tile draws its title, in viewport coordinates.
  QRect titleRect(int row) const;
  // The height of all rows at a viewport width.
  int contentHeight(int width) const;

  bool hasHeightForWidth() const override { return height_ == Height::content; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void setModel(QAbstractItemModel* model) override;

 Q_SIGNALS:
  void tileButtonClicked(const QModelIndex& index, int button);
  void columnsChanged(int columns);

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
  QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
  void updateGeometries() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;

 private:
  struct Geometry {
    int columns = 1;
    double tileWidth = 0;
    int tileHeight = 0;
  };
  Geometry geometryFor(int width) const;
  QRect tileRect(int row, const Geometry& geometry, int width) const;
  QStyleOptionViewItem optionFor(const QModelIndex& index) const;
  TileDelegate* tileDelegate(const QModelIndex& index) const;
  void contentsChanged();

  ShapeRule rule_;
  int spacing_;
  Height height_;
  int lastColumns_ = 0;
  int lastContentHeight_ = -1;
};

}  // namespace ui
