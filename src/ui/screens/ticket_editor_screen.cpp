/*
 * Shows the active ticket for editing, with the menu as a grid of cards next to or above the order
 * panel, or a plain notice when no ticket is active. Everything shown comes from refresh(), which
 * reads the store and passes the result down to the menu panel and the order panel; store changes,
 * a picked category and startOver() all lead there. The menu panel hands its items to a list
 * model, which works out the smallest row changes, and a delegate paints the cards from that
 * model. A click goes the other way: addMenuItem() adds to the store at once or first asks for
 * size and price in a dialog. menuStale_ and the last shown category, branch and editable state
 * decide whether the cards must be compared again, so ordinary ticket changes stay cheap.
 */
#include "ui/screens/ticket_editor_screen.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QHideEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/pos_store_scope.h"
#include "core/amount.h"
#include "models/ticket.h"
#include "store/pos_store.h"
#include "ui/screens/ticket_editor_dialogs.h"
#include "ui/screens/ticket_order_panel.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/dialog_focus.h"
#include "ui/widgets/fitted_text.h"
#include "ui/widgets/menu_item_image.h"
#include "ui/widgets/order_cart.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/store_watch.h"

namespace ui {

namespace {

using models::MenuCategory;
using models::MenuItem;
using ItemList = store::RecordList<MenuItem>;

constexpr int kSideBySideWidth = 920;
constexpr int kOrderPanelWidth = 420;
// Split evenly around a card: the delegate insets its cell by half of this on each side, so
// neighbouring cards end up 10 apart.
constexpr int kCardGap = 10;
constexpr int kPictureSide = 58;

// Draws a circle of 16 centred in a transparent square of 24, which leaves an even margin of 4
// around it. The alpha of argb is kept, so a translucent colour gives a translucent dot.
QIcon colourDot(std::uint32_t argb) {
  QPixmap dot(24, 24);
  dot.fill(Qt::transparent);
  QPainter painter(&dot);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(argb));
  painter.drawEllipse(QRectF(4, 4, 16, 16));
  return QIcon(dot);
}

// The items of the grid, as a list model over the store's own records. A store change updates
// rows in place, so the grid keeps its scroll position.
class MenuItemListModel final : public QAbstractListModel {
 public:
  enum Role { ItemIdRole = Qt::UserRole + 1 };

  MenuItemListModel(std::shared_ptr<app::ImageFetcher> fetcher, QObject* parent)
      : QAbstractListModel(parent), fetcher_(std::move(fetcher)) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    // The list is flat: a valid parent is one of the rows, and Qt expects it to have no children.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const MenuItem& item = *items_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
      return item.nameForLanguage(language_);
    }
    if (role == ItemIdRole) return item.id;
    return {};
  }

  // Does not check the row. The reference points into items_, so it lasts only until show() next
  // changes the rows; copy the pointer to keep the item longer.
  const std::shared_ptr<const MenuItem>& itemAt(int row) const {
    return items_[static_cast<std::size_t>(row)];
  }
  const QString& language() const { return language_; }
  const QString& currency() const { return currency_; }
  const MenuCategory* category() const { return category_.get(); }

  // Follows the store: removed items leave, new ones come in at their place, and rows whose
  // shown values changed are repainted. A list in another order, or one with nothing in common
  // with the shown one (another category), is taken whole.
  void show(ItemList items, std::shared_ptr<const MenuCategory> category, const QString& currency,
            const QString& language) {
    // Worked out before the members below are overwritten. A change of category, currency or
    // language alters the price or name on every card although the items are the same. The flag is
    // compared with the remembered fixedPrice_ because a category edited in place keeps its
    // pointer, and category_ would then already show the new value.
    const bool contextChanged = category_ != category || currency_ != currency ||
                                language_ != language ||
                                (category && category->fixedPrice != fixedPrice_);
    category_ = std::move(category);
    fixedPrice_ = category_ && category_->fixedPrice;
    currency_ = currency;
    language_ = language;
    // Brings the rows in line with the new list. When that cannot be done in place, a reset
    // replaces everything, including shown_, which must keep one entry per row in the same order.
    if (!followInPlace(items)) {
      beginResetModel();
      items_ = std::move(items);
      shown_.clear();
      for (const auto& item : items_) shown_.push_back(Shown::of(*item));
      endResetModel();
      return;
    }
    // Only the rows that look different are drawn again.
    int first = -1;
    // Goes one step past the last row on purpose: that extra pass counts as unchanged and so
    // closes a run that reaches the end. With rows 1, 2 and 4 of five changed, it reports 1 to 2
    // and then 4 to 4.
    for (int row = 0; row <= rowCount(); ++row) {
      bool changed = false;
      if (row < rowCount()) {
        // Catches records edited in place: they keep their pointer, so followInPlace() sees no
        // difference, and only the comparison with the values last shown reveals the edit.
        Shown now = Shown::of(*items_[static_cast<std::size_t>(row)]);
        changed = contextChanged || !(now == shown_[static_cast<std::size_t>(row)]);
        if (changed) shown_[static_cast<std::size_t>(row)] = std::move(now);
      }
      if (changed && first < 0) first = row;
      if (!changed && first >= 0) {
        Q_EMIT dataChanged(index(first), index(row - 1));
        first = -1;
      }
    }
  }

  // The picture of an item, scaled for its card; null while it loads and when it cannot be shown.
  QPixmap picture(const QString& rawSource, qreal ratio) {
    const QString source = rawSource.trimmed();
    if (!MenuItemImage::canShowSource(source)) return {};
    const auto cached = pictures_.constFind(source);
    // A null pixmap in the cache is an answer as well: it marks a source that could not be shown,
    // so it is not decoded or fetched again at each paint.
    if (cached != pictures_.constEnd()) return *cached;
    // Inline images are decoded on the spot. One that begins with "data:" but cannot be decoded is
    // stored as null below, since there is nothing to fetch for it.
    if (auto bytes = MenuItemImage::decodeDataImage(source)) {
      return remember(source, *bytes, ratio);
    }
    if (source.startsWith(QStringLiteral("data:")) || !fetcher_) {
      pictures_.insert(source, QPixmap());
      return {};
    }
    // Painting asks for the picture each time the card is drawn, so a source already on its way
    // must not be requested again. The entry is made before fetch() and removed when the answer
    // arrives.
    if (!pending_.contains(source)) {
      pending_.insert(source);
      QPointer<MenuItemListModel> self(this);
      fetcher_->fetch(source, this, [self, source, ratio](std::optional<QByteArray> bytes) {
        // The answer may come after the model is gone; the QPointer is then null and nothing is
        // touched.
        if (!self) return;
        self->pending_.remove(source);
        // A failed fetch gives empty bytes, which remember() stores as a null pixmap, so the card
        // keeps its placeholder icon.
        self->remember(source, bytes.value_or(QByteArray()), ratio);
        self->repaintSource(source);
      });
    }
    return {};
  }

 private:
  // What a card shows of its item, to tell which rows a store change touched.
  struct Shown {
    QString name, nameAr, description, descriptionAr, picture;
    double price = 0;
    // Prices only, because the price label is all that a card shows of the sizes.
    std::vector<double> sizes;

    static Shown of(const MenuItem& item) {
      Shown s{item.name,  item.nameAr, item.description, item.descriptionAr, item.localImagePath,
              item.price, {}};
      // A null size counts as 0 instead of being left out, so the other prices keep their
      // positions and the comparison stays one to one.
      for (const auto& size : item.sizeOptions) s.sizes.push_back(size ? size->price : 0);
      return s;
    }
    bool operator==(const Shown&) const = default;
  };

  bool followInPlace(const ItemList& next) {
    // An identical list needs no row changes, but show() still goes on to compare the values, as
    // the records behind the same pointers may have been edited.
    if (next == items_) return true;
    // In place only while the items that stay keep their order, and some stay.
    std::vector<const MenuItem*> kept;
    // Collects the rows that stay, once in the old order and once in the new, and compares the
    // two. From A B C D to A C E D both give A C D, so B is removed and E inserted at row 2. From
    // A B C to A C B they differ, and show() resets. Items match by pointer, so a record replaced
    // by a new object counts as one removed and one added.
    for (const auto& item : items_) {
      if (std::find(next.begin(), next.end(), item) != next.end()) kept.push_back(item.get());
    }
    if (kept.empty()) return false;
    std::vector<const MenuItem*> keptNext;
    for (const auto& item : next) {
      if (std::find(items_.begin(), items_.end(), item) != items_.end()) {
        keptNext.push_back(item.get());
      }
    }
    if (kept != keptNext) return false;
    // From the last row up, so that a removal does not shift the rows still to be checked.
    for (int row = rowCount() - 1; row >= 0; --row) {
      if (std::find(next.begin(), next.end(), items_[static_cast<std::size_t>(row)]) ==
          next.end()) {
        // The view must hear of each row change around the moment it happens; items_ and shown_
        // change together between the two calls so that their indexes keep matching.
        beginRemoveRows({}, row, row);
        items_.erase(items_.begin() + row);
        shown_.erase(shown_.begin() + row);
        endRemoveRows();
      }
    }
    // After the removals items_ holds just the staying items in their new order, so a mismatch at
    // i can only be an item that is missing there. Inserting it lines up the rest, and at the end
    // items_ equals next.
    for (std::size_t i = 0; i < next.size(); ++i) {
      if (i < items_.size() && items_[i] == next[i]) continue;
      const int row = static_cast<int>(i);
      beginInsertRows({}, row, row);
      items_.insert(items_.begin() + row, next[i]);
      shown_.insert(shown_.begin() + row, Shown::of(*next[i]));
      endInsertRows();
    }
    return true;
  }

  QPixmap remember(const QString& source, const QByteArray& bytes, qreal ratio) {
    QPixmap loaded;
    if (!bytes.isEmpty()) loaded.loadFromData(bytes);
    if (!loaded.isNull()) {
      // Cover the card's box: scale the short side to it and cut the rest, centred.
      const int side = qRound(kPictureSide * ratio);
      loaded = loaded.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      // With a ratio of 1.5 the side is 87 pixels: a picture of 200 by 100 is scaled to 174 by 87,
      // and 43 pixels are cut from the left. Setting the ratio afterwards makes the result measure
      // 58 again in the painter's units.
      loaded = loaded.copy((loaded.width() - side) / 2, (loaded.height() - side) / 2, side, side);
      loaded.setDevicePixelRatio(ratio);
    }
    pictures_.insert(source, loaded);
    return loaded;
  }

  void repaintSource(const QString& source) {
    // Goes through all rows, as several items may share one picture. The path is trimmed here
    // because the cache key is.
    for (int row = 0; row < rowCount(); ++row) {
      if (items_[static_cast<std::size_t>(row)]->localImagePath.trimmed() == source) {
        Q_EMIT dataChanged(index(row), index(row));
      }
    }
  }

  std::shared_ptr<app::ImageFetcher> fetcher_;
  ItemList items_;
  std::vector<Shown> shown_;  // per row, as last drawn
  std::shared_ptr<const MenuCategory> category_;
  // A copy of the flag as last shown, kept apart from category_ so that show() can notice an edit
  // made inside the same category record.
  bool fixedPrice_ = true;
  QString currency_;
  QString language_;
  // Keyed by the trimmed source. Entries outlive a change of category, so coming back to a
  // category draws its pictures at once.
  QHash<QString, QPixmap> pictures_;
  QSet<QString> pending_;
};

// Paints an item card: picture, name, description and price label.
class MenuItemDelegate final : public QStyledItemDelegate {
 public:
  MenuItemDelegate(MenuItemListModel* model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // The same size for each index, which is what setUniformItemSizes() on the grid relies on.
    // MenuGridView::relayout() sets it.
    return cellSize;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const MenuItem& item = *model_->itemAt(index.row());
    const Qt::LayoutDirection direction = option.direction;
    // From here on, rectangles are computed as for left to right and then mirrored inside inner by
    // visualRect(), which puts the picture on the right in a right-to-left layout.
    const QRect card =
        option.rect.adjusted(kCardGap / 2, kCardGap / 2, -kCardGap / 2, -kCardGap / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool hovered = enabled && (option.state & QStyle::State_MouseOver);
    painter->setPen(QPen(hovered ? QColor(colors::primary) : QColor(colors::cardBorder), 1));
    painter->setBrush(hovered ? withOpacity(colors::primary, 0.04) : QColor(colors::surface));
    // The half pixel puts the centre of the one pixel wide pen in the middle of a pixel, so the
    // straight edges come out sharp.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const QRect inner = card.adjusted(12, 12, -12, -12);
    const QRect pictureBox = QStyle::visualRect(
        direction, inner, QRect(inner.left(), inner.top(), kPictureSide, kPictureSide));
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(pictureBox), 8, 8);
    painter->setClipPath(rounded);
    painter->fillRect(pictureBox, QColor(colors::grey100));
    // May start a fetch and return null for now; the model repaints the row once the bytes are
    // there, and this runs again.
    const QPixmap picture =
        model_->picture(item.localImagePath, painter->device()->devicePixelRatioF());
    if (!picture.isNull()) {
      painter->drawPixmap(pictureBox, picture);
    } else {
      const int side = 28;
      painter->drawPixmap(pictureBox.center() - QPoint(side / 2, side / 2),
                          materialPixmap(QStringLiteral("fastfood"), side, QColor(colors::grey600),
                                         painter->device()->devicePixelRatioF()));
    }
    // Lifts the rounded clip of the picture, which would otherwise hide all of the text beside it.
    painter->setClipping(false);

    const int textLeft = inner.left() + kPictureSide + 12;
    const QRect textArea = QStyle::visualRect(
        direction, inner,
        QRect(textLeft, inner.top(), inner.right() - textLeft + 1, inner.height()));
    const QFont nameFont = textFont(TextStyle::titleSmall, 700);
    const QFont descriptionFont = textFont(TextStyle::bodySmall);
    const QFont priceFont = textFont(TextStyle::titleSmall, 900);
    const Qt::Alignment leading = Qt::AlignLeading;
    const QString price = menuItemPriceLabel(item, model_->category(), model_->currency());
    // A price range too wide for a card ("OMR 1.200 - 1.800") takes a second line rather than
    // being cut; the description gives up its room for it.
    const int priceHeight = drawElidedText(nullptr, QRect(0, 0, textArea.width(), 0), price,
                                           priceFont, 2, leading, direction);

    painter->setPen(QColor(colors::onSurface));
    int y = textArea.top();
    y += drawElidedText(painter, QRect(textArea.left(), y, textArea.width(), 0),
                        item.nameForLanguage(model_->language()), nameFont, 2, leading, direction);
    const QString description = item.descriptionForLanguage(model_->language());
    const int descriptionLine = QFontMetrics(descriptionFont).lineSpacing();
    // How many description lines fit between the name and the price. In an area 106 high, with a
    // name of 20, a price of 20 and lines of 16, it is (105 - 20 - 4 - 22) / 16 = 3, of which at
    // most 2 are drawn. With a name and a price of 40 each only 1 is left. Zero or less skips the
    // description.
    const int room = (textArea.bottom() - priceHeight - 4 - (y + 2)) / std::max(1, descriptionLine);
    if (!description.isEmpty() && room > 0) {
      painter->setPen(QColor(colors::muted));
      y += 2 + drawElidedText(painter, QRect(textArea.left(), y + 2, textArea.width(), 0),
                              description, descriptionFont, std::min(2, room), leading, direction);
    }
    painter->setPen(QColor(colors::onSurface));
    // The price follows 6 below the text but is pulled up if it would pass the bottom of the area;
    // the max() in the next call then keeps it from being drawn over the text above it.
    const int priceTop = std::min(textArea.bottom() - priceHeight + 1, y + 6);
    drawElidedText(painter, QRect(textArea.left(), std::max(priceTop, y), textArea.width(), 0),
                   price, priceFont, 2, leading, direction);
    painter->restore();
  }

  // A starting value only; the grid replaces it as soon as it knows its width.
  QSize cellSize{200, 140};
  bool enabled = true;

 private:
  MenuItemListModel* model_;
};

}  // namespace

// --------------------------------------------------------------------------------- texts

QString orderTitle(const models::Ticket& ticket) {
  const QString type = models::saleTypeLabel(ticket.saleType);
  // A ticket without a number yet is titled as new, by its sale type alone.
  if (!ticket.number.isEmpty()) return QStringLiteral("Order ") + ticket.number + " - " + type;
  return QStringLiteral("New ") + type + QStringLiteral(" Order");
}

QString menuItemPriceLabel(const MenuItem& item, const MenuCategory* category,
                           const QString& currency) {
  // Tested first, so the sizes and prices of an item in a manual category are not shown. A missing
  // category falls through and shows the item's price.
  if (category && !category->fixedPrice) return QStringLiteral("Manual amount");
  if (!item.sizeOptions.empty()) {
    std::vector<double> prices;
    for (const auto& size : item.sizeOptions) {
      if (size) prices.push_back(size->price);
    }
    std::sort(prices.begin(), prices.end());
    if (!prices.empty()) {
      const double low = prices.front();
      const double high = prices.back();
      // Sizes that differ by less than 0.001 show one price, since a range would read as the same
      // figure twice. If all size entries are null, the item's own price below is used.
      if (high - low >= 0.001) {
        return currency + u' ' + core::amountText(low) + QStringLiteral(" - ") +
               core::amountText(high);
      }
      return currency + u' ' + core::amountText(low);
    }
  }
  return currency + u' ' + core::amountText(item.price);
}

int menuGridColumns(int panelWidth) {
  // Gives 1 column up to 519, 2 from 520 to 620, 3 from 621 to 980 and 4 above that. The test for
  // 980 must come before the one for 620, which is true for those widths as well.
  if (panelWidth < 520) return 1;
  if (panelWidth > 980) return 4;
  if (panelWidth > 620) return 3;
  return 2;
}

// Width divided by height. The single-column case starts at the same 520 as in menuGridColumns(),
// so the two limits have to change together; its wide cards are kept low.
double menuCardAspectRatio(int panelWidth) { return panelWidth < 520 ? 2.95 : 1.45; }

// ------------------------------------------------------------------------------ menu panel

namespace {

// The item grid: cells as wide as the columns of the panel's width allow, as high as the card
// shape asks. Room for the scroll bar is always kept, so that its coming and going never changes
// the columns.
class MenuGridView final : public QListView {
 public:
  // Takes the delegate pointer by reference because the view is built first: the delegate needs
  // the view as its parent. The view sees the pointer once the panel assigns it, and until then
  // relayout() does nothing.
  MenuGridView(MenuItemDelegate*& delegate, QWidget* panel, QWidget* parent)
      : QListView(parent), delegate_(delegate), panel_(panel) {}

  void relayout() {
    if (!delegate_) return;
    const int panelWidth = panel_->width();
    const int columns = menuGridColumns(panelWidth);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // For a panel of 700 the grid is 686 wide; with no frame and a scroll bar of 10 this gives
    // 675, so 3 columns of 225. The card is then 215 wide, and 215 / 1.45 plus the gap makes the
    // cell 158 high.
    const int available = std::max(1, width() - 2 * frameWidth() - scrollBar - 1);
    const int cellWidth = std::max(1, available / columns);
    const int cardWidth = cellWidth - kCardGap;
    const int cellHeight = static_cast<int>(cardWidth / menuCardAspectRatio(panelWidth)) + kCardGap;
    // A card never gets lower than its picture with 12 of padding above and below, which with the
    // gap is 92. In a panel of 200 the ratio alone would give only 65.
    const QSize cell(cellWidth, std::max(cellHeight, kPictureSide + 24 + kCardGap));
    columns_ = columns;
    // Setting the grid size makes the view lay out again, so it is left alone while the cell stays
    // the same. This also makes it harmless that both the grid and the panel call relayout() when
    // they are resized.
    if (cell == delegate_->cellSize) return;
    delegate_->cellSize = cell;
    setGridSize(cell);
  }

  int columns() const { return columns_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QListView::resizeEvent(event);
    relayout();
  }

 private:
  MenuItemDelegate*& delegate_;
  QWidget* panel_;
  int columns_ = 1;
};

}  // namespace

// Shows the categories as chips above the item grid. It does not decide what is selected or added:
// clicks go out through the two callbacks, and the selection comes back in through showMenu().
class MenuPanel final : public QWidget {
 public:
  MenuPanel(app::PosStoreScope& scope, std::function<void(const QString&)> selectCategory,
            std::function<void(const std::shared_ptr<const MenuItem>&)> addItem, QWidget* parent)
      : QWidget(parent), selectCategory_(std::move(selectCategory)), addItem_(std::move(addItem)) {
    setObjectName(QStringLiteral("menuPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    strip_ = new QScrollArea(this);
    strip_->setObjectName(QStringLiteral("categoryChips"));
    strip_->setFixedHeight(kStripHeight);
    strip_->setWidgetResizable(true);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Chips wider than the panel (four on a phone, more on a counter) scroll sideways: the strip
    // then grows by its scroll bar, which took the lower part of the chips.
    strip_->horizontalScrollBar()->installEventFilter(this);
    auto* chipsBox = new QWidget(strip_);
    chipsRow_ = new QHBoxLayout(chipsBox);
    chipsRow_->setContentsMargins(12, 10, 12, 10);
    chipsRow_->setSpacing(8);
    chipsRow_->addStretch(1);
    strip_->setWidget(chipsBox);
    column->addWidget(strip_);

    model_ = new MenuItemListModel(scope.services().imageFetcher, this);
    // Passes delegate_ while it is still null; its initialiser in the class matters, as the view
    // tests the pointer before using it.
    grid_ = new MenuGridView(delegate_, this, this);
    grid_->setObjectName(QStringLiteral("menuItemGrid"));
    grid_->setModel(model_);
    delegate_ = new MenuItemDelegate(model_, grid_);
    grid_->setItemDelegate(delegate_);
    grid_->setViewMode(QListView::ListMode);
    grid_->setFlow(QListView::LeftToRight);
    grid_->setWrapping(true);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setUniformItemSizes(true);
    grid_->setMovement(QListView::Static);
    // A click on a card adds the item and leaves no selection behind; NoFocus keeps the keyboard
    // focus where it was.
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setMouseTracking(true);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setFrameShape(QFrame::NoFrame);
    // Flat and light: no frame or fill of its own, and a thin scroll bar that is cheap to draw.
    grid_->setStyleSheet(QStringLiteral(
        "QListView { border: none; background: transparent; }"
        "QScrollBar:vertical { width: 10px; background: transparent; margin: 0px; }"
        "QScrollBar::handle:vertical { background: #CBD5E1; border-radius: 4px; min-height: 32px;"
        " margin: 1px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    connect(grid_, &QListView::clicked, this, [this](const QModelIndex& index) {
      // Checked at the time of the click, so a ticket that is no longer editable ignores its cards
      // although they are still shown.
      if (!editable_ || !index.isValid()) return;
      addItem_(model_->itemAt(index.row()));
    });
    auto* gridBox = new QWidget(this);
    auto* gridMargins = new QVBoxLayout(gridBox);
    gridMargins->setContentsMargins(7, 0, 7, 7);
    gridMargins->addWidget(grid_);
    column->addWidget(gridBox, 1);
  }

  void showMenu(const store::InMemoryPosStore& store, const QString& selectedId, ItemList items,
                bool editable) {
    // Chips, in store order, kept by id.
    std::vector<Chip*> next;
    // Looks up the existing chip of each category by its object name and makes one only for a new
    // category, so a refresh updates chips in place and keeps their connections.
    for (const auto& category : store.categories()) {
      if (!category) continue;
      const QString name = QStringLiteral("category-") + category->id;
      Chip* chip = nullptr;
      for (Chip* c : chips_) {
        if (c->objectName() == name) chip = c;
      }
      if (!chip) {
        chip = new Chip(category->name, {}, strip_->widget());
        chip->setObjectName(name);
        // The id is copied into the handler, so the chip does not depend on the category record
        // staying alive.
        const QString id = category->id;
        connect(chip, &QPushButton::clicked, this, [this, id] { selectCategory_(id); });
      }
      syncText(chip, category->name);
      // An unset property reads as 0, so a new chip whose category colour is 0 would seem up to
      // date; the validity test makes it get its dot too. Otherwise the icon is drawn again only
      // when the colour changes.
      if (chip->property("dot").toUInt() != category->color || !chip->property("dot").isValid()) {
        chip->setProperty("dot", category->color);
        chip->setIcon(colourDot(category->color));
      }
      chip->setChecked(category->id == selectedId);
      next.push_back(chip);
    }
    syncLayoutWidgets(chipsRow_, chips_, std::move(next));

    // Stays null when no category has the selected id; the price label then treats the items as
    // having fixed prices.
    std::shared_ptr<const MenuCategory> category;
    for (const auto& c : store.categories()) {
      if (c && c->id == selectedId) category = c;
    }
    editable_ = editable;
    delegate_->enabled = editable;
    grid_->setCursor(editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    model_->show(std::move(items), category, store.settings().currency,
                 store.settings().languageCode);
  }

  int columns() const { return grid_->columns(); }
  void scrollToTop() { grid_->scrollToTop(); }

  bool chipsScrollSideways() const { return strip_->horizontalScrollBar()->isVisible(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The column count depends on the panel's width, not on the grid's, so a resized panel has the
    // grid work out its cells again.
    grid_->relayout();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Reacts only to the bar appearing or going. The added height comes from the bar's size hint,
    // so a bar of 14 makes the strip 72 high, and hiding it brings back 58. The event is still
    // passed on.
    if (watched == strip_->horizontalScrollBar() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
      const int bar =
          event->type() == QEvent::Show ? strip_->horizontalScrollBar()->sizeHint().height() : 0;
      strip_->setFixedHeight(kStripHeight + bar);
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  static constexpr int kStripHeight = 58;  // the chips and their margins
  std::function<void(const QString&)> selectCategory_;
  std::function<void(const std::shared_ptr<const MenuItem>&)> addItem_;
  QScrollArea* strip_;
  QHBoxLayout* chipsRow_;
  std::vector<Chip*> chips_;
  MenuItemListModel* model_;
  MenuItemDelegate* delegate_ = nullptr;
  MenuGridView* grid_;
  bool editable_ = false;
};

// -------------------------------------------------------------------------------- editor body

// The menu and order panels: side by side from 920 wide, else the order panel below with a
// height that follows the body's.
class EditorBody final : public QWidget {
 public:
  EditorBody(QWidget* menu, QWidget* order, QWidget* parent)
      : QWidget(parent), menu_(menu), order_(order), divider_(new QWidget(this)) {
    setObjectName(QStringLiteral("editorBody"));
    // There is no layout here: arrange() places the three children by hand, so they must be direct
    // children of this widget.
    menu_->setParent(this);
    order_->setParent(this);
    fillBackground(divider_, QColor(colors::cardBorder));
  }

  bool sideBySide() const { return width() >= kSideBySideWidth; }

 protected:
  void resizeEvent(QResizeEvent*) override { arrange(); }
  void changeEvent(QEvent* event) override {
    // The positions are mirrored by direction only when arrange() runs, and a change of direction
    // alone brings no resize.
    if (event->type() == QEvent::LayoutDirectionChange) arrange();
    QWidget::changeEvent(event);
  }

 private:
  void arrange() {
    const int w = width();
    const int h = height();
    const Qt::LayoutDirection direction = layoutDirection();
    const QRect all = rect();
    if (sideBySide()) {
      // The 1 is the divider. At a width of 1000 the menu gets 579, the divider sits at 579 and
      // the order panel takes 580 to the end.
      const int menuWidth = std::max(0, w - kOrderPanelWidth - 1);
      menu_->setGeometry(QStyle::visualRect(direction, all, QRect(0, 0, menuWidth, h)));
      divider_->setGeometry(QStyle::visualRect(direction, all, QRect(menuWidth, 0, 1, h)));
      order_->setGeometry(
          QStyle::visualRect(direction, all, QRect(menuWidth + 1, 0, kOrderPanelWidth, h)));
      return;
    }
    // Narrow screens give the order more height, not less.
    const double share = w >= 600 ? 0.62 : 0.54;
    const int low = w >= 600 ? 360 : 380;
    const int high = w >= 600 ? 430 : 450;
    // At a width of 700 and a height of 650 the share gives 403, which is used as it is; at a
    // height of 800 it gives 496 and is held to 430. The menu takes what is left, and never less
    // than 0.
    const int orderHeight = std::clamp(static_cast<int>(share * h), low, high);
    const int menuHeight = std::max(0, h - orderHeight - 1);
    menu_->setGeometry(0, 0, w, menuHeight);
    divider_->setGeometry(0, menuHeight, w, 1);
    order_->setGeometry(0, menuHeight + 1, w, orderHeight);
  }

  QWidget* menu_;
  QWidget* order_;
  QWidget* divider_;
};

// ------------------------------------------------------------------------------------ editor

TicketEditorScreen::TicketEditorScreen(app::PosStoreScope& scope, std::function<void()> onClose,
                                       QWidget* parent)
    : QWidget(parent), scope_(scope), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("ticketEditor"));
  // Without a callback, closing the editor closes the active ticket in the store.
  if (!onClose_) onClose_ = [this] { scope_.store().closeActiveTicketEditor(); };

  faces_ = new QStackedLayout(this);
  auto* empty = makeLabel(QStringLiteral("No active order"), TextStyle::titleMedium, 600,
                          QColor(colors::muted), this);
  empty->setObjectName(QStringLiteral("noActiveOrder"));
  empty->setAlignment(Qt::AlignCenter);
  // Must be added first: refresh() switches the faces by number, with 0 for this notice and 1 for
  // the editor.
  faces_->addWidget(empty);

  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QFrame(content);
  header->setObjectName(QStringLiteral("ticketHeader"));
  fillBackground(header, QColor(colors::surface));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 10, 8, 10);
  title_ = makeLabel(QString(), TextStyle::titleLarge, 900, QColor(colors::onSurface), header);
  title_->setObjectName(QStringLiteral("ticketEditorTitle"));
  headerRow->addWidget(title_, 1);
  close_ = new QToolButton(header);
  close_->setObjectName(QStringLiteral("closeEditor"));
  close_->setToolTip(QStringLiteral("Close editor"));
  close_->setIcon(materialIcon(QStringLiteral("close"), QColor(colors::onSurfaceVariant)));
  close_->setIconSize(QSize(24, 24));
  close_->setAutoRaise(true);
  close_->setFixedSize(40, 40);
  connect(close_, &QToolButton::clicked, this, [this] { onClose_(); });
  headerRow->addWidget(close_);
  column->addWidget(header);
  auto* rule = new QWidget(content);
  rule->setFixedHeight(1);
  fillBackground(rule, QColor(colors::cardBorder));
  column->addWidget(rule);
  // Another counter changed the order meanwhile: the change waits until the order is left here.
  waitingChange_ = new QFrame(content);
  waitingChange_->setObjectName(QStringLiteral("waitingChangeNotice"));
  fillBackground(waitingChange_, withOpacity(colors::orange500, 0.16));
  auto* noticeRow = new QHBoxLayout(waitingChange_);
  noticeRow->setContentsMargins(16, 8, 16, 8);
  noticeRow->setSpacing(10);
  noticeRow->addWidget(
      new IconView(QStringLiteral("sync_problem"), 20, QColor(colors::orange600), waitingChange_),
      0, Qt::AlignTop);
  auto* noticeText = makeLabel(
      QStringLiteral("This order was changed on another counter. The change is taken in once you "
                     "leave the order."),
      TextStyle::bodyMedium, 600, QColor(colors::onSurface), waitingChange_);
  noticeText->setWordWrap(true);
  noticeRow->addWidget(noticeText, 1);
  waitingChange_->hide();
  column->addWidget(waitingChange_);

  menu_ = new MenuPanel(
      scope_,
      [this](const QString& id) {
        // Only records the choice. refresh() then finds it different from shownCategoryId_ and
        // fills the grid anew.
        selectedCategoryId_ = id;
        refresh();
      },
      [this](const std::shared_ptr<const MenuItem>& item) { addMenuItem(item); }, content);
  order_ = new OrderPanel(scope_, content);
  // Takes both panels over from content as its own children and places them.
  body_ = new EditorBody(menu_, order_, content);
  column->addWidget(body_, 1);
  faces_->addWidget(content);

  using store::RecordKind;
  // The cards show the menu's items of the active branch in the counter's currency and
  // language; the order panel shows the active ticket.
  watcher_ = watchStore(scope_, this,
                        {RecordKind::ticket, RecordKind::session, RecordKind::menuItem,
                         RecordKind::category, RecordKind::branch, RecordKind::settings},
                        [this](const store::StoreChange& change) {
                          if (change.isEverything() ||
                              change.touchesAny({RecordKind::menuItem, RecordKind::category,
                                                 RecordKind::branch, RecordKind::settings})) {
                            menuStale_ = true;
                          }
                          refresh();
                        });
  // Of the orders, only the active one is shown.
  watcher_->watchOnly(RecordKind::ticket, [this](const QString& id) {
    const auto& ticket = scope_.store().activeTicket();
    return ticket && ticket->id == id;
  });
  // Comes last because it uses the panels and labels built above.
  refresh();
}

bool TicketEditorScreen::sideBySide() const { return body_->sideBySide(); }

void TicketEditorScreen::startOver() {
  // Cleared rather than set to an id: refresh() then picks the first category the store has at
  // that moment.
  selectedCategoryId_.reset();
  menu_->scrollToTop();
  order_->startOver();
  // The floor starts over for the commit that opened the order: the refresh waiting for that
  // commit is this one.
  if (watcher_->pending()) {
    watcher_->flush();
  } else {
    refresh();
  }
}

void TicketEditorScreen::rejectOpenDialogs() {
  // A dialog opened for the order that went away has nothing left to act on.
  for (QDialog* dialog : findChildren<QDialog*>()) {
    // The search covers dialogs at each level below this screen. One that has just finished can
    // still be a child until it is deleted, and being hidden it is skipped. Rejecting does not
    // emit accepted(), so nothing is added to the order.
    if (dialog->isVisible()) dialog->reject();
  }
}

// A spontaneous hide comes from the window system, for instance when the window is minimised; the
// dialogs then stay open for the return.
void TicketEditorScreen::hideEvent(QHideEvent* event) {
  // Hidden: the floor took its place (its order closed or went away), and what a dialog would
  // do is no longer on screen.
  if (!event->spontaneous()) rejectOpenDialogs();
  QWidget::hideEvent(event);
}

void TicketEditorScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  const auto ticket = store.activeTicket();
  if (!ticket) {
    faces_->setCurrentIndex(0);
    rejectOpenDialogs();
    // Leaves the record of the shown cards untouched, so the next order with the same category and
    // branch can reuse the grid.
    return;
  }
  faces_->setCurrentIndex(1);
  // Runs only while nothing is chosen, so a category the user picked survives later refreshes.
  // With no categories the selection stays unset and the grid is empty.
  if (!selectedCategoryId_ && !store.categories().empty() && store.categories().front()) {
    selectedCategoryId_ = store.categories().front()->id;
  }
  const QString selected = selectedCategoryId_.value_or(QString());
  const auto branch = store.activeBranch();
  const QString branchId = branch ? branch->id : QString();
  // In other states the order can be viewed, but the cards stop reacting.
  const bool editable =
      ticket->status == models::TicketStatus::open || ticket->status == models::TicketStatus::ready;
  // Filtering a big menu and comparing every card is most of an opening: done again only when
  // what the cards show may have changed.
  if (menuStale_ || selected != shownCategoryId_ || branchId != shownBranchId_ ||
      editable != editable_) {
    ItemList items;
    if (selectedCategoryId_) {
      for (const auto& item : store.activeBranchMenuItems()) {
        if (item->categoryId == selected && item->available) items.push_back(item);
      }
    }
    menu_->showMenu(store, selected, std::move(items), editable);
    // Cleared only after the cards were filled, together with the ids they were filled for, so
    // these members always describe what the grid holds.
    menuStale_ = false;
    shownCategoryId_ = selected;
    shownBranchId_ = branchId;
  }
  // Assigned only now, since the condition above needs the old value to notice that the ticket
  // became editable or stopped being so.
  editable_ = editable;
  syncText(title_, orderTitle(*ticket));
  setShown(waitingChange_, store.activeTicketHasWaitingChange());
  order_->showTicket(ticket, editable_);
}

void TicketEditorScreen::addMenuItem(const std::shared_ptr<const MenuItem>& item) {
  store::InMemoryPosStore& store = scope_.store();
  const MenuCategory* category = categoryOf(store, *item);
  // With a fixed price and no sizes there is nothing to ask, so the item is added at once. A
  // manual price or at least one size opens the dialog instead.
  if (isFixedPriceItem(category) && item->sizeOptions.empty()) {
    runTicketOperation(this, [&store, &item] { return store.addItem(item); });
    return;
  }
  auto* dialog = new MenuItemOrderDialog(item, category, store.settings().currency,
                                         store.settings().languageCode, this);
  // The item is captured by value, so its record lives as long as the dialog even if the menu
  // changes meanwhile. The store is taken from the scope again when the dialog is accepted.
  connect(dialog, &QDialog::accepted, this, [this, dialog, item] {
    const auto selection = dialog->selection();
    if (!selection) return;
    store::InMemoryPosStore& s = scope_.store();
    runTicketOperation(
        this, [&] { return s.addItem(item, selection->manualUnitPrice, selection->size); });
  });
  openInFirstField(dialog);
}

}  // namespace ui
