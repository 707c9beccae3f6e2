/*
 * Supplies a table of typed columns in three parts: a model base that turns cell texts into Qt's
 * roles, a delegate that paints each cell by its column's kind, and a view that sizes itself to
 * its rows. A model reports changed rows through applyChange(); the resulting row signals make the
 * view refit its height. Columns share out the view's width again on each resize. Buttons are
 * painted rather than real widgets, so the view turns a mouse release over an enabled one into
 * buttonClicked.
 */
#include "ui/widgets/record_table.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "ui/theme/theme.h"

namespace ui {

namespace {

// As the header's sections, so that cells line up under their titles.
constexpr int kCellPadding = 8;

// Text of 50 by 16 in a cell of 100 by 40 gives a pill of min(84, 74) = 74 by min(32, 24) = 24. In
// a cell narrower than its two paddings the width would go negative, hence the floor of 0.
// Centring settles the vertical place; the move after it shifts the pill to the side where the
// row's direction starts.
QRect pillRect(const QRect& cell, const QSize& text, Qt::LayoutDirection direction) {
  const int width = std::min(cell.width() - 2 * kCellPadding, text.width() + 24);
  const int height = std::min(cell.height() - 8, text.height() + 8);
  QRect pill(0, 0, std::max(0, width), std::max(0, height));
  pill.moveCenter(cell.center());
  if (direction == Qt::RightToLeft) {
    pill.moveRight(cell.right() - kCellPadding);
  } else {
    pill.moveLeft(cell.left() + kCellPadding);
  }
  return pill;
}

// Paints text cells with the header's inner margin, badge cells as pills and button cells as
// buttons.
class RecordCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paintText(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // With the text emptied, the style draws just the background and the selection; the text
    // follows by hand, with the padding and direction wanted here.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);  // background, selection
    const QRect box = opt.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                         : QPalette::Text));
    // The cell sits where the table's direction puts it; its text reads in its own direction,
    // so "1010 Card Clearing" keeps its order in an Arabic layout.
    const Qt::Alignment alignment =
        QStyle::visualAlignment(opt.direction, opt.displayAlignment) | Qt::AlignAbsolute;
    painter->setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // The alignment is already resolved for the table's direction, and AlignAbsolute keeps
    // drawText from mirroring it again when the painter runs right to left. The text is shortened
    // to the padded box, not to the whole cell.
    painter->drawText(box, alignment,
                      opt.fontMetrics.elidedText(text, Qt::ElideRight, box.width()));
    painter->restore();
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const auto* model = qobject_cast<const RecordTableBase*>(index.model());
    // An index from another kind of model is painted as plain text. That is also why the badge and
    // button code below can use `model` without a null test.
    const RecordColumn::Kind kind =
        model ? model->columns()[index.column()].kind : RecordColumn::Kind::text;
    if (kind != RecordColumn::Kind::badge && kind != RecordColumn::Kind::button) {
      paintText(painter, option, index);
      return;
    }
    const QString text = model->cellText(index.row(), index.column());
    QFont font = textFont(TextStyle::labelMedium, 700);
    const QFontMetrics metrics(font);
    const QRect pill = pillRect(
        option.rect, QSize(metrics.horizontalAdvance(text), metrics.height()), option.direction);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(font);
    QColor ink;
    if (kind == RecordColumn::Kind::badge) {
      const QColor color = model->cellColor(index.row(), index.column());
      painter->setPen(Qt::NoPen);
      // One colour serves both parts of a badge: faint as the fill, full as the ink.
      painter->setBrush(withOpacity(color, 0.12));
      painter->drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
      ink = color;
    } else {
      const bool enabled = model->cellEnabled(index.row(), index.column());
      painter->setPen(Qt::NoPen);
      painter->setBrush(enabled ? QColor(colors::primary) : withOpacity(colors::onSurface, 0.12));
      painter->drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
      ink = enabled ? QColor(colors::onPrimary) : withOpacity(colors::onSurface, 0.38);
    }
    painter->setPen(ink);
    // The text stops 8 pixels short of the pill's width to stay clear of the rounded ends; the
    // floor covers a pill of width 0.
    painter->drawText(pill, Qt::AlignCenter,
                      metrics.elidedText(text, Qt::ElideRight, std::max(0, pill.width() - 8)));
    painter->restore();
  }
};

}  // namespace

// ------------------------------------------------------------------------------------ model

RecordTableBase::RecordTableBase(std::vector<RecordColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

int RecordTableBase::columnCount(const QModelIndex& parent) const {
  // The table is flat, so a cell, which is a valid parent, has no columns beneath it.
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant RecordTableBase::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
    // The tooltip carries the full text, which helps where the painted one was cut with an
    // ellipsis.
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
      return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
      // Amounts go to the trailing edge, the right one in a left-to-right layout. headerData()
      // applies the same rule, so a title lines up with its cells.
      return QVariant::fromValue((columns_[index.column()].kind == RecordColumn::Kind::amount
                                      ? Qt::AlignTrailing
                                      : Qt::AlignLeading) |
                                 Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant RecordTableBase::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return columns_[section].title;
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue((columns_[section].kind == RecordColumn::Kind::amount
                                    ? Qt::AlignTrailing
                                    : Qt::AlignLeading) |
                               Qt::AlignVCenter);
  }
  return {};
}

Qt::ItemFlags RecordTableBase::flags(const QModelIndex& index) const {
  // Cells of a disabled button stay enabled for Qt, so their row can still be selected;
  // cellEnabled() decides their look and whether a click counts.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void RecordTableBase::refreshAll() {
  // The guard is needed because an empty table has no last row to name. Unlike a model reset,
  // dataChanged leaves the selection and the scroll position alone.
  if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Replaces the rows between an unchanged head and an unchanged tail; head + tail must not exceed
// either count. From 10 rows to 12 with head 3 and tail 5 the middles are 2 and 4: assign(3, 2)
// rewrites rows 3 and 4, then insert(5, 2) adds rows 5 and 6. From 5 to 3 with head 1 and tail 1
// it is assign(1, 1), then remove(2, 2).
void RecordTableBase::applyChange(int oldCount, int newCount, int head, int tail,
                                  const std::function<void(int, int)>& assign,
                                  const std::function<void(int, int)>& insert,
                                  const std::function<void(int, int)>& remove) {
  const int oldMiddle = oldCount - head - tail;
  const int newMiddle = newCount - head - tail;
  const int common = std::min(oldMiddle, newMiddle);
  if (common > 0) {
    // The new values must be in place before dataChanged, because views read the cells again in
    // answer to it.
    assign(head, common);
    Q_EMIT dataChanged(index(head, 0), index(head + common - 1, columnCount() - 1));
  }
  if (newMiddle > oldMiddle) {
    // Qt wants the rows announced before the data changes and the end call after it, so `insert`
    // and `remove` must alter the row count in between and not earlier. The last row named is
    // inclusive, hence the - 1.
    beginInsertRows({}, head + common, head + newMiddle - 1);
    insert(head + common, newMiddle - common);
    endInsertRows();
  } else if (oldMiddle > newMiddle) {
    beginRemoveRows({}, head + common, head + oldMiddle - 1);
    remove(head + common, oldMiddle - common);
    endRemoveRows();
  }
}

// ------------------------------------------------------------------------------------- view

RecordTableView::RecordTableView(QWidget* parent) : QTableView(parent) {
  // setItemDelegate() does not take ownership, so the delegate gets the view as its parent.
  setItemDelegate(new RecordCellDelegate(this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setShowGrid(false);
  setCornerButtonEnabled(false);
  setFocusPolicy(Qt::NoFocus);
  setTextStyle(this, TextStyle::bodyMedium);
  // Measured after the text style is applied. One fixed height for all rows lets wantedHeight()
  // multiply instead of asking each row.
  rowHeight_ = QFontMetrics(font()).height() + 18;
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(rowHeight_);
  verticalHeader()->setMinimumSectionSize(rowHeight_);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// `model` must not be null, as its signals are connected at once. Inserted or removed rows change
// only the height; the column widths depend on the columns and the view's width.
void RecordTableView::setRecordModel(RecordTableBase* model) {
  model_ = model;
  setModel(model);
  auto refit = [this] { fitHeight(); };
  connect(model, &QAbstractItemModel::rowsInserted, this, refit);
  connect(model, &QAbstractItemModel::rowsRemoved, this, refit);
  connect(model, &QAbstractItemModel::modelReset, this, refit);
  fitColumns();
  fitHeight();
}

void RecordTableView::setVisibleRowLimit(int rows) {
  // At least one row is allowed for, so the limit cannot hide the rows altogether.
  visibleRows_ = std::max(1, rows);
  fitHeight();
}

// Adds up frame, header, the rows up to the limit and, if the columns cannot fit at their minimum
// widths, the horizontal scroll bar, which would otherwise cover part of the last row. With 20
// rows and a limit of 8 it makes room for 8 and the rest scroll. Without a model only the frame
// and header remain.
int RecordTableView::wantedHeight() const {
  const int rows = model_ ? std::min(model_->rowCount(), visibleRows_) : 0;
  int minimum = 0;
  if (model_) {
    for (const auto& column : model_->columns()) minimum += column.minimumWidth;
  }
  const int scrollBar = minimum > viewport()->width() || minimum > width() - 2 * frameWidth()
                            ? horizontalScrollBar()->sizeHint().height()
                            : 0;
  return 2 * frameWidth() + horizontalHeader()->sizeHint().height() + rows * rowHeight_ + scrollBar;
}

QSize RecordTableView::sizeHint() const { return {480, wantedHeight()}; }
QSize RecordTableView::minimumSizeHint() const { return {120, wantedHeight()}; }

void RecordTableView::fitHeight() {
  const int height = wantedHeight();
  // resizeEvent() calls this, and setFixedHeight() can cause another resize; doing nothing once
  // the height is right ends that cycle. The minimum is tested too, since a height may match
  // without being fixed yet.
  if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
}

void RecordTableView::fitColumns() {
  if (!model_) return;
  const auto& columns = model_->columns();
  int minimum = 0;
  for (const auto& column : columns) minimum += column.minimumWidth;
  const int available = viewport()->width();
  // Minimum widths of 100, 100 and 100 in 400 pixels give a factor of 1.333: the first two columns
  // get 133 and the last takes the remaining 134. When the room is too small the factor stays 1.0,
  // so the columns keep their minimum widths and the table scrolls sideways.
  const double stretch =
      minimum > 0 && available > minimum ? static_cast<double>(available) / minimum : 1.0;
  int used = 0;
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    int width = static_cast<int>(columns[c].minimumWidth * stretch);
    // The last column takes the pixels the rounding left, so the row ends at the edge.
    if (c + 1 == static_cast<int>(columns.size()) && stretch > 1.0) width = available - used;
    horizontalHeader()->resizeSection(c, width);
    used += width;
  }
}

void RecordTableView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  fitColumns();
  // The height depends on the width as well, because a narrower view may come to need the scroll
  // bar.
  fitHeight();
}

void RecordTableView::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  if (!model_ || event->button() != Qt::LeftButton) return;
  // The event's position is in viewport coordinates, which is what indexAt() expects. A release
  // below the last row gives an invalid index and is ignored.
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  if (model_->columns()[index.column()].kind != RecordColumn::Kind::button) return;
  if (!model_->cellEnabled(index.row(), index.column())) return;
  // Sent last, after the base class has dealt with the release; a handler may change the model,
  // since the index is not used afterwards.
  Q_EMIT buttonClicked(index.row(), index.column());
}

}  // namespace ui
