/*
 * Lays out the rows of a model as equal tiles and lets a delegate paint them and place buttons in
 * them. Tile positions are not stored: painting, hit testing and scrolling each work them out
 * afresh from the viewport width, through geometryFor and tileRect, so they agree with one
 * another. Row changes and resizes run updateGeometries, which sets the scroll range or asks the
 * parent layout for a new height, and reports a changed column count. Mouse events go the other
 * way, from a point through indexAt and the delegate's buttonAt to a button number.
 */
#include "ui/widgets/tile_grid_view.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace ui {

// Disabled buttons are passed over, so they get no hand cursor, tool tip or click. Where two
// enabled buttons overlap, the lower number wins.
int TileDelegate::buttonAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                           const QPoint& point) const {
  for (int button = 0; button < buttonCount(); ++button) {
    if (buttonEnabled(index, button) && buttonRect(option, index, button).contains(point)) {
      return button;
    }
  }
  return -1;
}

// The rule must hold a callable, since geometryFor calls it without a check and an empty
// std::function throws.
TileGridView::TileGridView(ShapeRule rule, int spacing, Height height, QWidget* parent)
    : QAbstractItemView(parent), rule_(std::move(rule)), spacing_(spacing), height_(height) {
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // verticalOffset uses the scroll bar's value directly as pixels, so the bar must not count in
  // items.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Without tracking, mouseMoveEvent would run only while a button is held, and the cursor would
  // not change on hover.
  setMouseTracking(true);
  // The tiles draw their own cards; the grid itself has no background or border.
  setStyleSheet(QStringLiteral("QAbstractItemView { background: transparent; border: none; }"));
  viewport()->setAutoFillBackground(false);
  if (height_ == Height::content) {
    // As tall as the rows at the width the layout gives, worked out by the layout itself in the
    // same pass (a height set after the fact would lag one layout behind).
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes the parent layout ask heightForWidth for the height at the width it is about to give.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumHeight(0);
  }
}

void TileGridView::setModel(QAbstractItemModel* model) {
  QAbstractItemView::setModel(model);
  if (!model) return;
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(model, signal, this, &TileGridView::contentsChanged);
  }
  connect(model, &QAbstractItemModel::modelReset, this, &TileGridView::contentsChanged);
  connect(model, &QAbstractItemModel::layoutChanged, this, &TileGridView::contentsChanged);
  contentsChanged();
}

// Runs the rule on each call, and a paint calls it once per row, so the rule should be cheap and
// give the same answer for the same width. At width 400 with 3 columns, spacing 12 and ratio 0.72,
// the tile width is (400 - 24) / 3 = 125.33 and the height 174.
TileGridView::Geometry TileGridView::geometryFor(int width) const {
  const Shape shape = rule_(width);
  Geometry g;
  // At least one column, because the count is a divisor here, in contentHeight and in tileRect.
  g.columns = std::max(1, shape.columns);
  g.tileWidth = std::max(0.0, (width - (g.columns - 1) * spacing_) / double(g.columns));
  const double ratio = shape.aspectRatio > 0 ? shape.aspectRatio : 1.0;
  g.tileHeight = static_cast<int>(std::lround(g.tileWidth / ratio));
  return g;
}

int TileGridView::heightForWidth(int width) const {
  return contentHeight(width - 2 * frameWidth());
}

QSize TileGridView::sizeHint() const {
  if (height_ != Height::content) return QAbstractItemView::sizeHint();
  const int width = std::max(viewport()->width(), 1);
  return {QAbstractItemView::sizeHint().width(), contentHeight(width) + 2 * frameWidth()};
}

int TileGridView::columns() const { return geometryFor(viewport()->width()).columns; }

int TileGridView::contentHeight(int width) const {
  const int rows = model() ? model()->rowCount(rootIndex()) : 0;
  if (rows == 0) return 0;
  const Geometry g = geometryFor(width);
  // Rounds up so that a partly filled last line counts: 7 rows in 3 columns make (7 + 2) / 3 = 3
  // lines, with 2 gaps between them.
  const int lines = (rows + g.columns - 1) / g.columns;
  return lines * g.tileHeight + (lines - 1) * spacing_;
}

// Rounds both edges from the exact position instead of adding up rounded widths, so the error does
// not grow along the line. With tiles of 125.33 and spacing 12, the columns span 0 to 125, 137 to
// 263 and 275 to 400: widths differ by a pixel, but the last tile ends at the view's edge.
QRect TileGridView::tileRect(int row, const Geometry& g, int width) const {
  const int column = row % g.columns;
  const int line = row / g.columns;
  const double step = g.tileWidth + spacing_;
  const int left = static_cast<int>(std::lround(column * step));
  const int right = static_cast<int>(std::lround(column * step + g.tileWidth));
  int x = left;
  // Mirrors the tile about the viewport: at width 400, the tile spanning 0 to 125 starts at 400 -
  // 125 = 275.
  if (isRightToLeft()) x = width - right;
  const int y = line * (g.tileHeight + spacing_) - verticalOffset();
  return QRect(x, y, right - left, g.tileHeight);
}

QRect TileGridView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.parent() != rootIndex()) return {};
  const int width = viewport()->width();
  return tileRect(index.row(), geometryFor(width), width);
}

QModelIndex TileGridView::indexAt(const QPoint& point) const {
  if (!model()) return {};
  const int width = viewport()->width();
  const Geometry g = geometryFor(width);
  const int rows = model()->rowCount(rootIndex());
  // Only one line of tiles can hold the point, so only its columns are tested. The gap below a
  // line counts to that line, and tileRect then rejects points in it; the max avoids a division by
  // zero when height and spacing are both 0.
  const int line = (point.y() + verticalOffset()) / std::max(1, g.tileHeight + spacing_);
  for (int column = 0; column < g.columns; ++column) {
    const int row = line * g.columns + column;
    if (row < 0 || row >= rows) continue;
    if (tileRect(row, g, width).contains(point)) return model()->index(row, 0, rootIndex());
  }
  return {};
}

// Moves just far enough to bring the tile into view, whatever hint is passed. With Height::content
// there is nothing to scroll, and an invalid index gives an empty rectangle that meets neither
// condition.
void TileGridView::scrollTo(const QModelIndex& index, ScrollHint) {
  if (height_ != Height::own) return;
  const QRect rect = visualRect(index);
  if (rect.top() < 0) {
    verticalScrollBar()->setValue(verticalScrollBar()->value() + rect.top());
  } else if (rect.bottom() > viewport()->height()) {
    verticalScrollBar()->setValue(verticalScrollBar()->value() + rect.bottom() -
                                  viewport()->height());
  }
}

QModelIndex TileGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  if (!model()) return {};
  const int rows = model()->rowCount(rootIndex());
  // An empty model must leave here, since the clamp below needs an upper bound of at least 0.
  if (rows == 0) return {};
  int row = currentIndex().isValid() ? currentIndex().row() : 0;
  const int columns = this->columns();
  switch (action) {
    case MoveLeft:
    case MovePrevious:
      // Only the arrow keys mirror: in a right-to-left layout MoveLeft goes to the next row, while
      // MovePrevious still goes back by one.
      row -= isRightToLeft() && action == MoveLeft ? -1 : 1;
      break;
    case MoveRight:
    case MoveNext:
      row += isRightToLeft() && action == MoveRight ? -1 : 1;
      break;
    case MoveUp:
      row -= columns;
      break;
    case MoveDown:
      row += columns;
      break;
    case MoveHome:
      row = 0;
      break;
    case MoveEnd:
      row = rows - 1;
      break;
    default:
      break;
  }
  return model()->index(std::clamp(row, 0, rows - 1), 0, rootIndex());
}

int TileGridView::verticalOffset() const {
  return height_ == Height::own ? verticalScrollBar()->value() : 0;
}

void TileGridView::updateGeometries() {
  QAbstractItemView::updateGeometries();
  if (height_ == Height::own) {
    const int content = contentHeight(viewport()->width());
    // The range is the part that does not fit: 546 pixels of content in a viewport of 400 scroll
    // from 0 to 146.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(24);
  } else {
    const int wanted = contentHeight(viewport()->width());
    // updateGeometry makes the parent layout run again, which can resize this view and lead back
    // here. Asking only when the height differs ends that loop.
    if (wanted != lastContentHeight_) {
      lastContentHeight_ = wanted;
      updateGeometry();
    }
  }
  const int columns = this->columns();
  // The stored count starts at 0 and a real one is at least 1, so the first pass emits the signal
  // too.
  if (columns != lastColumns_) {
    lastColumns_ = columns;
    Q_EMIT columnsChanged(columns);
  }
}

void TileGridView::contentsChanged() {
  updateGeometries();
  viewport()->update();
}

void TileGridView::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  updateGeometries();
}

// Repaints without a geometry pass, because tile sizes depend on the width and the number of rows,
// not on what the rows hold.
void TileGridView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles) {
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  viewport()->update();
}

QStyleOptionViewItem TileGridView::optionFor(const QModelIndex& index) const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  option.direction = layoutDirection();
  return option;
}

// Null for a delegate of another class: its tiles are still painted, but have no buttons or title
// rectangle.
TileDelegate* TileGridView::tileDelegate(const QModelIndex& index) const {
  return qobject_cast<TileDelegate*>(itemDelegateForIndex(index));
}

QRect TileGridView::buttonRect(int row, int button) const {
  if (!model() || row < 0 || row >= model()->rowCount(rootIndex())) return {};
  const QModelIndex index = model()->index(row, 0, rootIndex());
  const TileDelegate* delegate = tileDelegate(index);
  return delegate ? delegate->buttonRect(optionFor(index), index, button) : QRect();
}

QRect TileGridView::titleRect(int row) const {
  if (!model() || row < 0 || row >= model()->rowCount(rootIndex())) return {};
  const QModelIndex index = model()->index(row, 0, rootIndex());
  const TileDelegate* delegate = tileDelegate(index);
  return delegate ? delegate->titleRect(optionFor(index), index) : QRect();
}

void TileGridView::paintEvent(QPaintEvent* event) {
  if (!model()) return;
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const int rows = model()->rowCount(rootIndex());
  for (int row = 0; row < rows; ++row) {
    const QModelIndex index = model()->index(row, 0, rootIndex());
    QStyleOptionViewItem option = optionFor(index);
    // Skips tiles outside the area to repaint, including those scrolled out of view.
    if (!option.rect.intersects(event->rect())) continue;
    if (QAbstractItemDelegate* delegate = itemDelegateForIndex(index)) {
      delegate->paint(&painter, option, index);
    }
  }
}

void TileGridView::mouseMoveEvent(QMouseEvent* event) {
  QAbstractItemView::mouseMoveEvent(event);
  const QPoint point = event->position().toPoint();
  const QModelIndex index = indexAt(point);
  const TileDelegate* delegate = index.isValid() ? tileDelegate(index) : nullptr;
  const bool onButton = delegate && delegate->buttonAt(optionFor(index), index, point) >= 0;
  viewport()->setCursor(onButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool TileGridView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const TileDelegate* delegate = index.isValid() ? tileDelegate(index) : nullptr;
    // buttonAt is at least 0 only with a delegate, so the uses of delegate below are guarded by
    // the button number and the non-empty tip.
    const int button = delegate ? delegate->buttonAt(optionFor(index), index, help->pos()) : -1;
    const QString tip = button >= 0 ? delegate->buttonToolTip(button) : QString();
    if (tip.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), tip, viewport(),
                         delegate->buttonRect(optionFor(index), index, button));
    }
    return true;
  }
  return QAbstractItemView::viewportEvent(event);
}

void TileGridView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const QModelIndex index = indexAt(point);
  // The button is looked up before the base class handles the release, because handlers run from
  // there may change the rows and so what lies under the point.
  int button = -1;
  if (event->button() == Qt::LeftButton && index.isValid()) {
    if (const TileDelegate* delegate = tileDelegate(index)) {
      button = delegate->buttonAt(optionFor(index), index, point);
    }
  }
  // A persistent index follows its row when others are inserted or removed, and becomes invalid if
  // the row itself goes; the signal is then not sent.
  const QPersistentModelIndex clicked(index);
  QAbstractItemView::mouseReleaseEvent(event);
  // Last: the click may change the store, and with it this view's rows.
  if (button >= 0 && clicked.isValid()) Q_EMIT tileButtonClicked(clicked, button);
}

}  // namespace ui
