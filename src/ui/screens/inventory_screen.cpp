/*
 * Shows the selected branch's stock: a cash switch, two summary tiles, a table of items with
 * editable reorder levels and row actions, and a list of movement cards. Data comes from the store
 * through refresh, which syncs two models row by row, and the delegates paint what the models'
 * roles return. Changes go the other way: the reorder field passes through the delegate and
 * setData to the store, a row action opens a dialog, and the store watcher calls refresh. Both
 * views are as tall as their rows, so the page has one vertical scroll, and this holds only while
 * the row heights painted and the heights summed come from the same constants.
 */
#include "ui/screens/inventory_screen.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <array>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "app/pos_store_scope.h"
#include "core/amount.h"
#include "core/lenient.h"
#include "core/text.h"
#include "store/pos_store.h"
#include "ui/screens/inventory_screen_dialogs.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/back_office_parts.h"
#include "ui/widgets/responsive_grid.h"
#include "ui/widgets/store_watch.h"
#include "ui/widgets/summary_tile.h"
#include "ui/widgets/switch_tile.h"

namespace ui {

namespace {

constexpr QRgb kLowStockOrange = 0xFFEA580C;
// Used both as the fixed section size of the table and as the factor in fitHeight; if the two
// differed, rows would be cut off or leave a gap.
constexpr int kItemRowHeight = 52;
// The delegate's size hint and the list's own height both use this value. Of the 80, the card
// takes 72 and the margins above and below it 4 each.
constexpr int kMovementRowHeight = 80;
// Three buttons need 4 + 3 * 36 + 2 * 4 = 120, which fits the actions column of 132. A fourth
// button or a larger size needs a wider column.
constexpr int kActionSize = 36;
constexpr int kActionGap = 4;
constexpr int kItemColumnMinimum = 150;

// These values are the model's column numbers and also index kColumnWidths and the header titles,
// so a new or moved column must change all of them, and columnCount as well.
enum Column { itemColumn, onHandColumn, reorderColumn, costColumn, statusColumn, actionsColumn };
// The item column's 0 is a placeholder, as fitColumns gives it the width that is left. The other
// five add up to 576.
constexpr std::array<int, 6> kColumnWidths = {0, 120, 116, 104, 104, 132};

// The roles start above Qt::UserRole to stay clear of the ones Qt itself asks for.
enum Role { badgeColorRole = Qt::UserRole + 1, titleRole, subtitleRole, valueRole };

// Ties a button in the actions column to its glyph, its tooltip and the movement type its dialog
// opens with.
struct RowAction {
  InventoryScreen::RowAction action;
  const char* icon;
  const char* tooltip;
  models::StockMovementType type;
};
// runRowAction indexes this array with the numeric value of the action, so the entries must stand
// in the order of the InventoryScreen::RowAction values.
constexpr std::array<RowAction, 3> kActions = {{
    {InventoryScreen::RowAction::purchase, "add_shopping_cart", "Purchase",
     models::StockMovementType::purchase},
    {InventoryScreen::RowAction::adjust, "tune", "Adjust", models::StockMovementType::adjustmentIn},
    {InventoryScreen::RowAction::waste, "delete_outline", "Waste",
     models::StockMovementType::waste},
}};

// An item is low at or below its reorder level; a level or stock that is no number is never low.
bool isLow(const models::InventoryItem& item) { return item.onHand <= item.reorderAt; }

// A list model over store records that changes its rows in place (removals, insertions and moves
// by record, then the values), so that scroll position and editors stay where they are.
template <typename T>
class RecordRowsModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // The model is flat: a valid parent is a cell, and cells have no children.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  // Returns null for a row out of range, such as the -1 of an invalid index, so callers test the
  // result instead of the row.
  std::shared_ptr<const T> record(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)] : nullptr;
  }

  // Turns the current rows into fresh in three steps: drop what is gone, walk the target order
  // while moving or inserting, then announce new values. Records are matched by pointer, and fresh
  // must hold each one once and no nulls. For example, rows A B C and fresh C A D: B is removed, C
  // moves to the front, A already fits, and D is inserted at row 2.
  void sync(const std::vector<std::shared_ptr<const T>>& fresh) {
    std::unordered_set<const T*> wanted;
    for (const auto& r : fresh) wanted.insert(r.get());
    // Going backwards keeps the lower row numbers valid while rows are erased. Neighbouring
    // unwanted rows are joined into one range, so views get one removal signal per run.
    for (int i = rowCount() - 1; i >= 0; --i) {
      if (wanted.count(rows_[static_cast<std::size_t>(i)].get())) continue;
      const int last = i;
      while (i > 0 && !wanted.count(rows_[static_cast<std::size_t>(i - 1)].get())) --i;
      beginRemoveRows({}, i, last);
      rows_.erase(rows_.begin() + i, rows_.begin() + last + 1);
      endRemoveRows();
    }
    std::unordered_set<const T*> present;
    for (const auto& r : rows_) present.insert(r.get());
    const int count = static_cast<int>(fresh.size());
    for (int i = 0; i < count; ++i) {
      const auto& want = fresh[static_cast<std::size_t>(i)];
      if (i < rowCount() && rows_[static_cast<std::size_t>(i)] == want) continue;
      if (present.count(want.get())) {
        const auto at = std::find(rows_.begin() + i, rows_.end(), want);
        const int from = static_cast<int>(at - rows_.begin());
        // Rows before i are already in place and row i holds another record, so from is greater
        // than i. Qt refuses a move onto the row's own position, and that case cannot come up
        // here.
        beginMoveRows({}, from, from, {}, i);
        rows_.erase(at);
        // The erase invalidated the iterator, so the position is taken from begin() again; want
        // refers into fresh and is not affected.
        rows_.insert(rows_.begin() + i, want);
        endMoveRows();
        continue;
      }
      // Counts the new records that follow each other in fresh, so that they arrive as one
      // insertion. The loop then skips to the last of them, and its own increment passes it.
      int run = 1;
      while (i + run < count && !present.count(fresh[static_cast<std::size_t>(i + run)].get())) {
        ++run;
      }
      beginInsertRows({}, i, i + run - 1);
      rows_.insert(rows_.begin() + i, fresh.begin() + i, fresh.begin() + i + run);
      endInsertRows();
      for (int k = i; k < i + run; ++k) present.insert(fresh[static_cast<std::size_t>(k)].get());
      i += run - 1;
    }
    // A record may have new values behind the same pointer, which the comparison above cannot see,
    // so every cell is reported as changed. An empty model has no valid index to report.
    if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }

 protected:
  // Rows in display order. The shared pointers keep a shown record alive even after the store has
  // let go of it.
  std::vector<std::shared_ptr<const T>> rows_;
};

// Mirrors a rectangle laid out left to right within the cell when the layout runs right to left.
// In a cell 104 wide, a box at 8 with width 50 then starts at 104 - 8 - 50 = 46.
QRect insetForDirection(const QStyleOptionViewItem& option, const QRect& logical) {
  return QStyle::visualRect(option.direction, option.rect, logical);
}

Qt::Alignment leading(const QStyleOptionViewItem& option) {
  return QStyle::visualAlignment(option.direction, Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace

// ------------------------------------------------------------------------------ number texts

QString fixedNumberText(double value, int decimals) {
  // NaN and the infinities are answered first, because the magnitude test below lets NaN through
  // and would send infinity to the scientific branch.
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value))
    return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  // From 1e21 on, the decimals are ignored and the shortest scientific form that reads back as the
  // same value is used, such as 1e+21.
  if (std::fabs(value) >= 1e21) {
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // to_chars writes no terminating zero, so the length comes from its end pointer. The shortest
    // form of a double takes at most 24 characters, well within the buffer.
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
  }
  return core::amountText(value, decimals);
}

// --------------------------------------------------------------------------------- the models

class InventoryItemsModel : public RecordRowsModel<models::InventoryItem> {
 public:
  InventoryItemsModel(app::PosStoreScope& scope, QObject* parent)
      : RecordRowsModel(parent), scope_(scope) {}

  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : 6;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const std::array<const char*, 6> titles = {"Item", "On hand", "Reorder at",
                                                      "Cost", "Status",  "Actions"};
    return section >= 0 && section < 6 ? QString::fromLatin1(titles[section]) : QVariant();
  }

  // Display and edit roles return the same text, so the reorder field opens with the level as the
  // cell shows it, to one decimal. The badge colour and the status text come from the same low
  // test and cannot disagree.
  QVariant data(const QModelIndex& index, int role) const override {
    const auto item = record(index.row());
    if (!item) return {};
    const bool low = isLow(*item);
    if (role == badgeColorRole && index.column() == statusColumn) {
      return QColor(low ? kLowStockOrange : colors::success);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (index.column()) {
      case itemColumn:
        return item->name;
      case onHandColumn:
        return fixedNumberText(item->onHand, 1) + QLatin1Char(' ') + core::enumName(item->unit);
      case reorderColumn:
        return fixedNumberText(item->reorderAt, 1);
      case costColumn:
        return fixedNumberText(item->lastCost, 3);
      case statusColumn:
        return low ? QStringLiteral("Reorder") : QStringLiteral("OK");
      default:
        return {};
    }
  }

  // Since the reorder column alone is editable, the table's broad edit triggers have no effect in
  // the other columns.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (index.column() == reorderColumn) f |= Qt::ItemIsEditable;
    return f;
  }

  // The submitted reorder level: a text that is no number keeps the level.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    // False means nothing was written: the row has no record, or the role or column is not the
    // editable one.
    const auto item = record(index.row());
    if (!item || role != Qt::EditRole || index.column() != reorderColumn) return false;
    // A text that does not parse is replaced by the present level, so the store call below still
    // runs, with an unchanged value.
    const double level =
        core::lenient::parseDoubleText(core::trimText(value.toString())).value_or(item->reorderAt);
    // No dataChanged is emitted here; the new level reaches the view when the store watcher runs
    // refresh and sync reports the cells.
    return scope_.store().updateReorderAt(item, level).ok();
  }

 private:
  app::PosStoreScope& scope_;
};

// Has a single column whose cell carries a whole card: title, subtitle and value are separate
// roles that MovementDelegate reads one by one.
class StockMovementsModel : public RecordRowsModel<models::StockMovement> {
 public:
  using RecordRowsModel::RecordRowsModel;

  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : 1;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    const auto m = record(index.row());
    if (!m) return {};
    switch (role) {
      case titleRole:
      case Qt::DisplayRole:
        return m->itemName + QStringLiteral(" - ") + core::enumName(m->type);
      case subtitleRole:
        return fixedNumberText(m->quantity, 2) + QStringLiteral(" x ") +
               fixedNumberText(m->unitCost, 3) + QStringLiteral(" - ") + m->note;
      case valueRole:
        // Computed from the movement on each request and not stored: a quantity of 2 at a unit
        // cost of 1.5 gives 3.
        return fixedNumberText(m->quantity * m->unitCost, 3);
      default:
        return {};
    }
  }
};

namespace {

// --------------------------------------------------------------------------- the delegates

// The item table's cells: the reorder level as a small field that commits only on Enter, the
// status badge, and the three row actions.
class ItemsDelegate final : public QStyledItemDelegate {
 public:
  using Trigger = std::function<void(int row, InventoryScreen::RowAction action)>;
  // The delegate knows only row numbers and actions; what an action does is left to the callback,
  // which the screen supplies.
  ItemsDelegate(Trigger trigger, QObject* parent)
      : QStyledItemDelegate(parent), trigger_(std::move(trigger)) {}

  // The base class is not called, so no selection, hover or focus look is drawn. Each cell gets
  // its bottom line first and then the content for its column.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->setPen(QColor(colors::cardBorder));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
    switch (index.column()) {
      case reorderColumn:
        return paintField(painter, option, index);
      case statusColumn:
        return paintBadge(painter, option, index);
      case actionsColumn:
        return paintActions(painter, option);
      default:
        // Names read in their own direction; numbers with their units always left to right.
        return paintText(painter, option, index.data().toString(), index.column() != itemColumn);
    }
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("reorderEditor"));
    // This only suggests a keyboard layout to input methods; other characters can still be typed
    // or pasted, and setData deals with them.
    editor->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    editor->setStyleSheet(QStringLiteral("QLineEdit { padding: 2px 8px; border-radius: 6px; }"));
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The cast is sound because createEditor makes nothing but a QLineEdit.
    static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    // The returned success is not used: if the store refuses the level, the cell goes on showing
    // the stored one.
    model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex&) const override {
    // Uses the same rectangle as paintField, so the open editor lies exactly over the painted
    // field.
    editor->setGeometry(fieldRect(option.rect));
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (index.column() != actionsColumn) {
      return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    // Other events on the actions column are left unhandled. Press and double-click go on to the
    // hit test, so that those on a button are reported as handled.
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress &&
        event->type() != QEvent::MouseButtonDblClick) {
      return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    // The mouse position and option.rect are both in viewport coordinates, so they can be compared
    // directly, also when the table is scrolled sideways.
    const auto entry = actionAt(option, mouse->position().toPoint());
    if (!entry) return false;
    // The action runs on release; a press or double-click on a button is just consumed.
    if (event->type() == QEvent::MouseButtonRelease) trigger_(index.row(), entry->action);
    return true;
  }

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() == QEvent::ToolTip && index.column() == actionsColumn) {
      if (const auto entry = actionAt(option, event->pos())) {
        QToolTip::showText(event->globalPos(), QString::fromLatin1(entry->tooltip), view);
        return true;
      }
      // Between the buttons an earlier tooltip is taken down, and returning true keeps the default
      // tooltip handling out of this column.
      QToolTip::hideText();
      return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }

 protected:
  // Leaving the field, by a click elsewhere or Tab, changes nothing: only Enter submits.
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && event->type() == QEvent::FocusOut) {
      // Closes without emitting commitData, so setModelData is not called and the typed text is
      // dropped. The base filter would commit it on losing focus.
      Q_EMIT closeEditor(editor, NoHint);
      return false;
    }
    if (editor && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        Q_EMIT closeEditor(editor, NoHint);
        // Swallows the key; the base filter would otherwise commit the text and open the next
        // editor.
        return true;
      }
    }
    // Enter and Escape are handled by the base class: Enter commits and closes, Escape closes
    // without a commit.
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  // In a row of 52 the margins of 9 leave a field 34 high.
  static QRect fieldRect(const QRect& cell) { return cell.adjusted(6, 9, -6, -9); }

  // Finds the button under the point, or null in the gaps. The result points into the constant
  // table, so it stays valid.
  const RowAction* actionAt(const QStyleOptionViewItem& option, const QPoint& point) const {
    for (const RowAction& entry : kActions) {
      if (InventoryScreen::actionButtonRect(option.rect, entry.action, option.direction)
              .contains(point)) {
        return &entry;
      }
    }
    return nullptr;
  }

  static void paintText(QPainter* painter, const QStyleOptionViewItem& option, const QString& text,
                        bool number) {
    const QRect box = option.rect.adjusted(12, 0, -12, 0);
    const QFont font = textFont(TextStyle::bodyMedium);
    painter->save();
    painter->setFont(font);
    painter->setPen(QColor(colors::onSurface));
    // Without the forced direction, a number and its unit could swap places in a right-to-left
    // layout; the alignment still follows the layout.
    const int flags = int(leading(option)) | (number ? int(Qt::TextForceLeftToRight) : 0);
    painter->drawText(box, flags, QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
    painter->restore();
  }

  void paintField(QPainter* painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-wide pen on pixels, which keeps the border sharp and
    // inside the field.
    const QRectF box = QRectF(fieldRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(QColor(colors::outline), 1));
    painter->setBrush(QColor(colors::surface));
    painter->drawRoundedRect(box, 6, 6);
    painter->setPen(QColor(colors::onSurface));
    painter->setFont(textFont(TextStyle::bodyMedium));
    painter->drawText(box.adjusted(9, 0, -9, 0), int(leading(option)) | Qt::TextForceLeftToRight,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
  }

  void paintBadge(QPainter* painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    const QColor color = index.data(badgeColorRole).value<QColor>();
    const QFont font = textFont(TextStyle::bodySmall, 800);
    // The extra 20 gives the text 10 on each side within the pill.
    const int width = QFontMetrics(font).horizontalAdvance(text) + 20;
    // Laid out as for left to right, 8 from the cell's edge and 24 high around its middle; the
    // next line mirrors it when needed.
    const QRect logical(option.rect.left() + 8, option.rect.center().y() - 12, width, 24);
    const QRectF pill = QRectF(insetForDirection(option, logical)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(color, 0.12));
    painter->drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter->setPen(color);
    painter->setFont(font);
    painter->drawText(pill, Qt::AlignCenter, text);
    painter->restore();
  }

  void paintActions(QPainter* painter, const QStyleOptionViewItem& option) const {
    // The glyphs are rendered for the device's pixel ratio so that they stay sharp on scaled
    // screens; a painter without a device counts as 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    for (const RowAction& entry : kActions) {
      const QRect r =
          InventoryScreen::actionButtonRect(option.rect, entry.action, option.direction);
      const QPixmap glyph = materialPixmap(QString::fromLatin1(entry.icon), 22,
                                           QColor(colors::onSurfaceVariant), ratio);
      // The glyph is 22 wide, so stepping back 11 centres it in the 36 button. The area that
      // reacts to clicks is therefore larger than the icon.
      painter->drawPixmap(r.center() - QPoint(11, 11), glyph);
    }
  }

  Trigger trigger_;
};

// One card per stock movement: icon, title over subtitle, and the value at the end.
class MovementDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(200, kMovementRowHeight);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The 4 left free above and below each card put 8 between neighbouring cards.
    const QRect card = option.rect.adjusted(0, 4, 0, -4);
    painter->setPen(QPen(QColor(colors::cardBorder), 1));
    painter->setBrush(QColor(colors::surface));
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    // Mirrors within the card for right-to-left layouts, so the positions below are all written as
    // for left to right.
    auto visual = [&](const QRect& logical) {
      return QStyle::visualRect(option.direction, card, logical);
    };
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QRect icon = visual(QRect(card.left() + 16, card.center().y() - 12, 24, 24));
    painter->drawPixmap(icon.topLeft(), materialPixmap(QStringLiteral("inventory_2"), 24,
                                                       QColor(colors::primary), ratio));

    const QFont valueFont = textFont(TextStyle::titleSmall, 700);
    const QString value = index.data(valueRole).toString();
    const int valueWidth = QFontMetrics(valueFont).horizontalAdvance(value);
    // The value is measured first because the title and subtitle share what it leaves. With a card
    // from 0 to 599 and a value 60 wide, the box starts at 523 and the texts get 523 - 16 - 56 =
    // 451.
    const QRect valueBox(card.right() - 16 - valueWidth, card.top(), valueWidth, card.height());
    painter->setFont(valueFont);
    painter->setPen(QColor(colors::onSurface));
    painter->drawText(visual(valueBox), Qt::AlignCenter | Qt::TextForceLeftToRight, value);

    // The 56 is the margin of 16, the icon of 24 and a gap of 16.
    const int textLeft = card.left() + 56;
    // On a very narrow card the difference turns negative; zero keeps the text boxes valid.
    const int textWidth = std::max(0, valueBox.left() - 16 - textLeft);
    const QFont titleFont = textFont(TextStyle::titleSmall);
    const QFont subtitleFont = textFont(TextStyle::bodySmall);
    const QString title = QFontMetrics(titleFont).elidedText(index.data(titleRole).toString(),
                                                             Qt::ElideRight, textWidth);
    const QString subtitle =
        QFontMetrics(subtitleFont)
            .elidedText(index.data(subtitleRole).toString(), Qt::ElideRight, textWidth);
    const Qt::Alignment align = leading(option);
    painter->setFont(titleFont);
    // The title takes 14 to 36 and the subtitle 38 to 58 of the card's 72, which leaves 14 free
    // above and below.
    painter->drawText(visual(QRect(textLeft, card.top() + 14, textWidth, 22)), align, title);
    painter->setFont(subtitleFont);
    painter->setPen(QColor(colors::onSurfaceVariant));
    painter->drawText(visual(QRect(textLeft, card.top() + 38, textWidth, 20)),
                      int(align) | Qt::TextForceLeftToRight, subtitle);
    painter->restore();
  }
};

// --------------------------------------------------------------------------- fitted views

// The item table as tall as its rows, inside the screen's one scrolling list; the item column
// takes the width that is left, and below that the table scrolls sideways.
class FittedTableView final : public QTableView {
 public:
  explicit FittedTableView(QWidget* parent) : QTableView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }

  // The rows, the header and, when the columns do not fit, the sideways scroll bar.
  void fitHeight() {
    const int rows = model() ? model()->rowCount() : 0;
    // Before the table is first laid out, the header's height may not be set yet, so its size hint
    // serves as the lower bound.
    const int header =
        std::max(horizontalHeader()->height(), horizontalHeader()->sizeHint().height());
    int h = header + rows * kItemRowHeight + 2 * frameWidth();
    // When the columns need more than the inner width, the sideways bar appears inside the view,
    // and without this extra height it would cover the last row.
    if (requiredWidth() > width() - 2 * frameWidth())
      h += horizontalScrollBar()->sizeHint().height();
    // resizeEvent calls this method and setFixedHeight can cause another resize, so an unchanged
    // height must not be set again.
    if (h != height() || minimumHeight() != h) setFixedHeight(h);
  }

  void fitColumns() {
    int others = 0;
    for (int c = onHandColumn; c <= actionsColumn; ++c) {
      setColumnWidth(c, kColumnWidths[static_cast<std::size_t>(c)]);
      others += kColumnWidths[static_cast<std::size_t>(c)];
    }
    // With a viewport of 1000 the item column gets 1000 - 576 = 424. At 600 it stays at its
    // minimum of 150, and the total of 726 makes the table scroll.
    setColumnWidth(itemColumn, std::max(kItemColumnMinimum, viewport()->width() - others));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    fitColumns();
    fitHeight();
  }

 private:
  // The least width at which all columns show without scrolling, 150 + 576 = 726. It does not
  // depend on the current column widths, so fitHeight can use it at any time.
  static int requiredWidth() {
    int w = kItemColumnMinimum;
    for (int c = onHandColumn; c <= actionsColumn; ++c)
      w += kColumnWidths[static_cast<std::size_t>(c)];
    return w;
  }
};

// Unlike the table, the list sets no fixed height but reports it through its size hints, so a new
// row count takes effect once updateGeometry is called.
class FittedListView final : public QListView {
 public:
  explicit FittedListView(QWidget* parent) : QListView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  QSize sizeHint() const override {
    const int rows = model() ? model()->rowCount() : 0;
    return QSize(200, rows * kMovementRowHeight + 2 * frameWidth());
  }
  // The minimum height equals the full height, so the layout cannot squeeze the list, which has no
  // scroll bar to reach hidden rows.
  QSize minimumSizeHint() const override { return QSize(120, sizeHint().height()); }
};

QLabel* heading(const QString& text, QWidget* parent) {
  return makeLabel(text, TextStyle::headlineSmall, 700, QColor(colors::onSurface), parent);
}

}  // namespace

// ------------------------------------------------------------------------------ the screen

QRect InventoryScreen::actionButtonRect(const QRect& cell, RowAction action,
                                        Qt::LayoutDirection direction) {
  // Painting, clicks and tooltips all use this method, so they agree on where a button is. The
  // action's value is its place: in a left-to-right cell the buttons start at 4, 44 and 84.
  const int i = static_cast<int>(action);
  // The + 1 makes up for the centre being rounded down: in a cell of 52 from 0 the centre is 25,
  // so the button starts at 8 and has 8 free above and below.
  const QRect logical(cell.left() + 4 + i * (kActionSize + kActionGap),
                      cell.center().y() - kActionSize / 2 + 1, kActionSize, kActionSize);
  return QStyle::visualRect(direction, cell, logical);
}

InventoryScreen::InventoryScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("inventoryScreen"));
  QVBoxLayout* column = makeScrollingColumn(this, QStringLiteral("inventoryScroll"), 16);
  QWidget* page = column->parentWidget();
  page->setObjectName(QStringLiteral("inventoryPage"));

  auto* top = new QHBoxLayout;
  top->addWidget(heading(QStringLiteral("Stocks"), page), 1);
  auto* add =
      makeButton(QStringLiteral("Add Stock Item"), ButtonKind::filled, QStringLiteral("add"), page);
  add->setObjectName(QStringLiteral("addStockItem"));
  connect(add, &QPushButton::clicked, this, [this] { openAddStockItemDialog(this, scope_); });
  top->addWidget(add, 0, Qt::AlignVCenter);
  column->addLayout(top);

  auto* switchCard = makeCard(page);
  auto* switchLayout = new QVBoxLayout(switchCard);
  switchLayout->setContentsMargins(16, 8, 16, 8);
  deduction_ = new SwitchTile(
      QStringLiteral("Deduct stock purchases from Cash on Hand"),
      QStringLiteral("Turn off while entering existing stock. Turn on for new purchases so cost "
                     "reduces accounting cash."),
      QStringLiteral("deductStockPurchases"), switchCard);
  connect(deduction_, &SwitchTile::toggled, this,
          [this](bool on) { scope_.store().toggleStockCashDeduction(on); });
  switchLayout->addWidget(deduction_);
  column->addWidget(switchCard);

  tiles_ = new ResponsiveGrid({{0, 1}, {480, 2}}, 12, page);
  itemsTile_ = new SummaryTile(QStringLiteral("Inventory Items"), QStringLiteral("0"),
                               QStringLiteral("inventory_2"));
  itemsTile_->setObjectName(QStringLiteral("inventoryItemsTile"));
  lowTile_ = new SummaryTile(QStringLiteral("Low Stock"), QStringLiteral("0"),
                             QStringLiteral("warning_amber"), QColor(kLowStockOrange));
  lowTile_->setObjectName(QStringLiteral("lowStockTile"));
  tiles_->setWidgets({itemsTile_, lowTile_});
  column->addWidget(tiles_);

  // A view does not take ownership of its model, so the screen is made the parent of this one and
  // of the movements model.
  itemsModel_ = new InventoryItemsModel(scope_, this);
  auto* table = new FittedTableView(page);
  itemsView_ = table;
  table->setObjectName(QStringLiteral("inventoryTable"));
  table->setModel(itemsModel_);
  // setItemDelegate does not take ownership either; the table passed as parent frees the delegate.
  table->setItemDelegate(
      new ItemsDelegate([this](int row, RowAction action) { runRowAction(row, action); }, table));
  table->setSelectionMode(QAbstractItemView::NoSelection);
  // CurrentChanged opens the field as soon as the keyboard or mouse makes a reorder cell current.
  table->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                         QAbstractItemView::AnyKeyPressed);
  table->setShowGrid(false);
  table->setWordWrap(false);
  table->setTextElideMode(Qt::ElideRight);
  table->setMouseTracking(true);
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(kItemRowHeight);
  // Fixed sections keep the user from resizing rows, which would break the height that fitHeight
  // works out.
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->horizontalHeader()->setHighlightSections(false);
  // A click on a reorder level opens its field, also when it is the current cell already.
  connect(table, &QTableView::clicked, table, [table](const QModelIndex& index) {
    if (index.column() == reorderColumn) table->edit(index);
  });
  // Gives the table a first size before any resize event; the row signals connected below keep the
  // height right after that.
  table->fitColumns();
  table->fitHeight();
  column->addWidget(table);

  column->addWidget(heading(QStringLiteral("Stock Movements"), page));
  noMovements_ = makeCard(page);
  noMovements_->setObjectName(QStringLiteral("noStockMovements"));
  auto* emptyLayout = new QVBoxLayout(noMovements_);
  emptyLayout->setContentsMargins(16, 16, 16, 16);
  emptyLayout->addWidget(
      makeLabel(QStringLiteral("No purchases or stock adjustments recorded yet."),
                TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant), noMovements_));
  column->addWidget(noMovements_);

  movementsModel_ = new StockMovementsModel(this);
  auto* list = new FittedListView(page);
  movementsView_ = list;
  list->setObjectName(QStringLiteral("stockMovementsList"));
  list->setModel(movementsModel_);
  list->setItemDelegate(new MovementDelegate(list));
  list->setSelectionMode(QAbstractItemView::NoSelection);
  // The view may measure one row for all, which holds because the delegate returns the same size
  // for each.
  list->setUniformItemSizes(true);
  list->setFrameShape(QFrame::NoFrame);
  list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  column->addWidget(list);
  // Takes up spare height at the end, so the content stays at the top of a tall window.
  column->addStretch(1);

  for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(itemsModel_),
                                    static_cast<QAbstractItemModel*>(movementsModel_)}) {
    // The heights depend on the number of rows alone, so moves and value changes need no
    // connection. They are connected before the first refresh so that its insertions count too.
    connect(model, &QAbstractItemModel::rowsInserted, this, &InventoryScreen::fitListHeights);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &InventoryScreen::fitListHeights);
  }
  using store::RecordKind;
  // The branch's stock and its movements; of the store's own fields the choice of branch and
  // the drawer switch (not the order counter that every new order moves).
  auto* watcher = watchStore(scope_, this,
                             {RecordKind::inventoryItem, RecordKind::stockMovement,
                              RecordKind::branch, RecordKind::storeFields},
                             [this] {
                               refresh();
                               // Noted after the refresh, so that the filter below compares with
                               // the branch that is on screen.
                               shownBranchId_ = scope_.store().selectedBranchId();
                             });
  watcher->watchOnly(RecordKind::storeFields, [this](const QString&) {
    const store::InMemoryPosStore& store = scope_.store();
    // True when the branch or the switch differs from what is shown. Other changes to the store's
    // fields then cause no refresh.
    return store.selectedBranchId() != shownBranchId_ ||
           store.deductStockPurchasesFromCash() != deduction_->isChecked();
  });
  // refresh does not set this itself, so it needs a start value before the first change comes in.
  shownBranchId_ = scope_.store().selectedBranchId();
  refresh();
}

// Reads everything afresh from the store, so it can be called at any time and as often as needed.
void InventoryScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  deduction_->setChecked(store.deductStockPurchasesFromCash());

  const auto items = store.activeBranchInventory();
  itemsModel_->sync(items);
  // Counts with the same test that the badges use, so the tile matches the number of Reorder
  // badges.
  const auto low =
      std::count_if(items.begin(), items.end(), [](const auto& i) { return isLow(*i); });
  itemsTile_->setValue(QString::number(items.size()));
  lowTile_->setValue(QString::number(low));

  const auto movements = store.activeBranchStockMovements();
  movementsModel_->sync(movements);
  const bool none = movements.empty();
  // Exactly one of the card and the list is visible.
  noMovements_->setVisible(none);
  movementsView_->setVisible(!none);
}

void InventoryScreen::fitListHeights() {
  // The constructor made this view as a FittedTableView, which the cast relies on. The row signals
  // arrive after the model has changed, so the row count read there is the new one.
  static_cast<FittedTableView*>(itemsView_)->fitHeight();
  movementsView_->updateGeometry();
}

void InventoryScreen::runRowAction(int row, RowAction action) {
  // The row is turned into its record before the dialog opens, so later moves in the table do not
  // change which item it is for. A row that no longer exists does nothing.
  const auto item = itemsModel_->record(row);
  if (!item) return;
  openStockMovementDialog(this, scope_, item, kActions[static_cast<std::size_t>(action)].type);
}

}  // namespace ui
