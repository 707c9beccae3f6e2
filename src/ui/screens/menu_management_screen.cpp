/*
 * Shows the store's categories as a row of pills and the active branch's items as a grid of cards.
 * refresh() turns each item into a row of ready-made texts with the menu_text functions, the model
 * keeps the rows, and the delegate measures and paints from them without asking the store. A click
 * comes back with a tile or category id, which is looked up in the store again before a dialog
 * opens or an item is removed. Edits need no direct redraw: a store watch calls refresh() when
 * relevant records change.
 */
#include "ui/screens/menu_management_screen.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/pos_store_scope.h"
#include "core/amount.h"
#include "core/text.h"
#include "store/pos_store.h"
#include "ui/screens/menu_management_screen_dialogs.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_focus.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/menu_tiles.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/store_watch.h"

namespace ui {

// ------------------------------------------------------------------------------------ texts

namespace menu_text {

// The order of this list is the order in which outsideOrderingSummary() names the channels. The
// list is built on the first call and kept, so the returned reference stays valid.
const QStringList& outsideChannels() {
  static const QStringList channels = {QStringLiteral("quorvel"), QStringLiteral("staffOrders"),
                                       QStringLiteral("delivery")};
  return channels;
}

// Weekdays count from 1 for Monday to 7 for Sunday, so 1 gives "Mon". Any other number gives an
// empty string, which callers can use to leave the day out.
QString weekdayName(int weekday) {
  static const QStringList names = {
      QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu"),
      QStringLiteral("Fri"), QStringLiteral("Sat"), QStringLiteral("Sun")};
  return weekday >= 1 && weekday <= 7 ? names[weekday - 1] : QString();
}

// The values are 0xAARRGGBB with full alpha, the layout QColor::fromRgba() reads in makePill().
const std::vector<std::uint32_t>& categoryColors() {
  static const std::vector<std::uint32_t> colors = {0xFF2563EB, 0xFF16A34A, 0xFFDC2626, 0xFF9333EA,
                                                    0xFFEA580C, 0xFF0891B2, 0xFF64748B, 0xFF0F766E};
  return colors;
}

// Finds a category by id, or returns null when the store has none, as for an item whose category
// is gone. The shared pointer keeps the found category alive for the caller even if the store lets
// go of it.
std::shared_ptr<const models::MenuCategory> categoryFor(const store::InMemoryPosStore& store,
                                                        const QString& categoryId) {
  for (const auto& category : store.categories()) {
    if (category->id == categoryId) return category;
  }
  return nullptr;
}

// The category is looked at first: with manual amounts neither sizes nor the item's price matter.
// A null category counts as one with fixed prices. Sizes come next and replace the item's own
// price entirely.
QString menuItemPriceLabel(const models::MenuItem& item, const models::MenuCategory* category,
                           const QString& currency) {
  if (category && !category->fixedPrice) return QStringLiteral("Manual amount");
  if (!item.sizeOptions.empty()) {
    std::vector<double> prices;
    // The sizes may come in any order, so the prices are sorted to find both ends. The list is not
    // empty here, which front() and back() depend on.
    for (const auto& size : item.sizeOptions) prices.push_back(size->price);
    std::sort(prices.begin(), prices.end());
    const double low = prices.front();
    const double high = prices.back();
    // Prices closer than 0.001 count as equal, so rounding noise does not produce a range with the
    // same amount at both ends. Sizes at 5 and 7.5 give a range, two sizes at 5 give a single
    // price.
    if (high - low >= 0.001) {
      return currency + QLatin1Char(' ') + core::amountText(low) + QStringLiteral(" - ") +
             core::amountText(high);
    }
    return currency + QLatin1Char(' ') + core::amountText(low);
  }
  return currency + QLatin1Char(' ') + core::amountText(item.price);
}

// An empty list of branches means the item is sold everywhere. Otherwise the known branches are
// named in the store's order and ids without a branch are passed over; if none of them is known,
// the text speaks of the current branch.
QString branchSummary(const store::InMemoryPosStore& store, const models::MenuItem& item) {
  if (item.branchIds.empty()) return QStringLiteral("Branches: all");
  QStringList names;
  for (const auto& branch : store.branches()) {
    if (item.branchIds.contains(branch->id)) names << branch->name;
  }
  if (names.isEmpty()) return QStringLiteral("Branches: current branch");
  return QStringLiteral("Branches: ") + names.join(QStringLiteral(", "));
}

// Builds one line from the days, the hours and the channels that differ from the default. An item
// for days 1 and 2 from "09:00" with no end time reads "Outside ordering: Mon, Tue, 9:00 AM to
// midnight". The parts about hidden channels and prices are added only when there is something to
// list.
QString outsideOrderingSummary(const models::MenuItem& item) {
  if (!item.externalOrderingEnabled) return QStringLiteral("Outside ordering: disabled");
  QStringList hidden;
  QStringList prices;
  for (const QString& channel : outsideChannels()) {
    // Overrides are stored under normalized keys, so the channel's name has to be normalized
    // before the search or its entry would be missed.
    const auto stored = item.channelOverrides.find(models::normalizeMenuChannelKey(channel));
    if (stored == item.channelOverrides.end()) continue;  // enabled, no price
    if (!stored->second.enabled) hidden << models::menuChannelLabel(channel);
    // A price of zero or next to it counts as no override. The test does not depend on the one
    // above, so a channel that is hidden and has its own price appears in both lists.
    if (stored->second.priceOverride && *stored->second.priceOverride > 0.0001) {
      prices << models::menuChannelLabel(channel) + QLatin1Char(' ') +
                    core::amountText(*stored->second.priceOverride);
    }
  }
  QStringList days;
  for (const int weekday : item.externalOrderingWeekdays) {
    const QString name = weekdayName(weekday);
    if (!name.isEmpty()) days << name;
  }
  // No weekdays stored means no restriction, so this is tested on the item's own list and not on
  // the names collected from it.
  const QString dayText = item.externalOrderingWeekdays.empty() ? QStringLiteral("every day")
                                                                : days.join(QStringLiteral(", "));
  const QString start = item.externalOrderingStartTime.isEmpty()
                            ? QStringLiteral("opening")
                            : displayTime(item.externalOrderingStartTime);
  const QString end = item.externalOrderingEndTime.isEmpty()
                          ? QStringLiteral("midnight")
                          : displayTime(item.externalOrderingEndTime);
  QString text = QStringLiteral("Outside ordering: ") + dayText + QStringLiteral(", ") + start +
                 QStringLiteral(" to ") + end;
  if (!hidden.isEmpty()) text += QStringLiteral(" - hidden: ") + hidden.join(QStringLiteral(", "));
  if (!prices.isEmpty()) text += QStringLiteral(" - prices: ") + prices.join(QStringLiteral(", "));
  return text;
}

// Reads a 24-hour time with one or two hour digits and exactly two minute digits: "9:05" gives 9
// and 5, "23:59" gives 23 and 59. "24:00", "9:5" and text with spaces around it give no value.
// Both numbers are in range when a value is returned.
std::optional<std::pair<int, int>> timeOfDayFromText(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^([01]?\\d|2[0-3]):([0-5]\\d)$"));
  // "$" would also match before a final line feed; the whole text must be the time.
  if (text.endsWith(QLatin1Char('\n'))) return std::nullopt;
  const auto match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return std::make_pair(match.captured(1).toInt(), match.captured(2).toInt());
}

// Turns a stored 24-hour time into a 12-hour one: "00:05" becomes "12:05 AM", "12:00" becomes
// "12:00 PM" and "13:07" becomes "1:07 PM". Text that is no valid time comes back unchanged, so
// the card shows what is stored.
QString displayTime(const QString& text) {
  const auto time = timeOfDayFromText(text);
  if (!time) return text;
  // The remainder is 0 at midnight and at noon, and both are written as 12 on a 12-hour clock.
  const int hour = time->first % 12 == 0 ? 12 : time->first % 12;
  return QString::number(hour) + QLatin1Char(':') +
         QStringLiteral("%1").arg(time->second, 2, 10, QLatin1Char('0')) +
         (time->first >= 12 ? QStringLiteral(" PM") : QStringLiteral(" AM"));
}

}  // namespace menu_text

// ------------------------------------------------------------------------------------ model

MenuManagementItemModel::MenuManagementItemModel(std::shared_ptr<app::ImageFetcher> fetcher,
                                                 QObject* parent)
    : MenuRowsModel(std::move(fetcher), parent) {}

// Serves the name, the picture and the id through roles. The rest of a row has no role of its own:
// the delegate reads it through rows(), which is why it needs this model type and not just any
// model.
QVariant MenuManagementItemModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const MenuManagementRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return row.name;
    case Qt::DecorationRole:
      return pictureOf(row);
    case itemIdRole:
      // The id and not the row number identifies an item to the click handler, since rows can
      // shift when the model is refilled.
      return row.itemId;
    default:
      return {};
  }
}

void MenuManagementItemModel::setRows(std::vector<MenuManagementRow> next) {
  followRows(std::move(next));
}

// --------------------------------------------------------------------------------- delegate

namespace {

constexpr int kPad = 10;
// A picture strip, every line of a full card and the buttons.
constexpr double kMinimumCardHeight = 330;
// buttonRect() and paint() both measure from kPad and this size. They share the constants so that
// the texts end above the buttons and the painted buttons lie where clicks are expected.
constexpr int kButton = 30;

// Breaks a text into at most maxLines lines of the given width, and ends the last one with an
// ellipsis if the rest does not fit. Empty text or a width of zero or less gives no lines at all.
// maxLines must be at least 1, or the limit below is not met.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  if (text.isEmpty() || width <= 0) return lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // On the last permitted line the whole remaining text is elided instead of the part that the
    // layout put there; otherwise the text would simply stop without a sign that more follows.
    // With maxLines 1 this applies to the first line, and a text that fits comes back whole.
    if (lines.size() == maxLines - 1) {
      lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight,
                                             width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

// The card's text lines, top to bottom, each with its font and colour.
struct CardLine {
  QString text;
  QFont font;
  QColor color;
  int maxLines;
};

// Lists the card's lines in drawing order. The local name, description, picture path and sizes are
// left out when empty, so they take no height. With all ten entries present and both two-line ones
// full, a card has twelve lines of text.
std::vector<CardLine> cardLines(const MenuManagementRow& row) {
  const QFont small = textFont(TextStyle::bodySmall);
  const QColor muted(colors::muted);
  std::vector<CardLine> lines;
  lines.push_back({row.name, textFont(TextStyle::titleSmall, 700), QColor(colors::onSurface), 1});
  if (!row.localName.isEmpty()) lines.push_back({row.localName, small, muted, 1});
  if (!row.description.isEmpty()) lines.push_back({row.description, small, muted, 2});
  lines.push_back(
      {row.categoryName, textFont(TextStyle::labelSmall, 600), QColor(colors::primary), 1});
  if (!row.picture.isEmpty()) lines.push_back({row.picture, small, muted, 1});
  lines.push_back(
      {row.priceLabel, textFont(TextStyle::bodyMedium, 700), QColor(colors::onSurface), 1});
  if (!row.sizesLine.isEmpty()) lines.push_back({row.sizesLine, small, muted, 1});
  lines.push_back({row.outsideLine, small, muted, 2});
  lines.push_back({row.branchLine, small, muted, 1});
  lines.push_back({row.ingredientsLine, small, muted, 1});
  return lines;
}

// Paints a card and tells the base class where its two buttons are. It keeps no state between
// cards; positions are worked out from the option's rectangle each time, so painting and hit
// testing agree.
class MenuItemCardDelegate final : public TileDelegate {
 public:
  using TileDelegate::TileDelegate;

  int buttonCount() const override { return 2; }
  bool buttonEnabled(const QModelIndex&, int) const override { return true; }
  QString buttonToolTip(int button) const override {
    // Any button other than editButton is the remove button, the same reading as in the screen's
    // click handler. The icons in paint() rely on edit being drawn at index 0 and delete at index
    // 1.
    return button == MenuManagementScreen::editButton ? QStringLiteral("Edit item")
                                                      : QStringLiteral("Remove item");
  }

  QRect buttonRect(const QStyleOptionViewItem& option, const QModelIndex&,
                   int button) const override {
    const QRect card = option.rect;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. With a bottom of 329
    // the button starts at 290 and ends at 319, which leaves the full padding of 10 rows below it.
    const int top = card.bottom() - kPad - kButton + 1;
    // Leading edge first, so the buttons mirror right to left.
    const bool rtl = option.direction == Qt::RightToLeft;
    // Button 0 starts 10 pixels from the leading edge, button 1 at 10 + 36 = 46. Right to left the
    // same offset is measured from the right edge.
    const int offset = kPad + button * (kButton + 6);
    const int x = rtl ? card.right() - offset - kButton + 1 : card.left() + offset;
    return QRect(x, top, kButton, kButton);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // The view sets the size of the tiles, so the hint hands back the rectangle it was given and
    // asks for nothing else.
    return option.rect.size();
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const auto* model = qobject_cast<const MenuManagementItemModel*>(index.model());
    if (!model) return;
    const MenuManagementRow& row = model->rows()[static_cast<std::size_t>(index.row())];
    // One pixel less on the right and at the bottom, so that the border line drawn along this
    // rectangle stays inside the tile.
    const QRect card = option.rect.adjusted(0, 0, -1, -1);
    const bool rtl = option.direction == Qt::RightToLeft;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(card, 8, 8);
    painter->fillPath(outline, QColor(colors::surface));
    painter->setPen(QColor(colors::cardBorder));
    painter->drawPath(outline);

    // Texts first, from the bottom up to the buttons, so that the picture gets what is left.
    const int textWidth = card.width() - 2 * kPad;
    struct Placed {
      QStringList lines;
      // Points into the lines vector declared just below. That vector must not grow or be
      // reassigned once the placing has begun, or these pointers would dangle.
      const CardLine* line;
    };
    std::vector<CardLine> lines = cardLines(row);
    std::vector<Placed> placed;
    int textHeight = 0;
    for (const auto& line : lines) {
      Placed p{wrappedLines(line.text, line.font, textWidth, line.maxLines), &line};
      // Counts height the same way the drawing loop advances y: one font height per line and 2
      // pixels after each entry. If one changes, the other has to follow, or the texts run into
      // the buttons or leave a gap.
      textHeight += static_cast<int>(p.lines.size()) * QFontMetrics(line.font).height() + 2;
      placed.push_back(std::move(p));
    }
    const int buttonsTop = card.bottom() - kPad - kButton;
    const int minPicture = 36;
    // The 6 is the gap between picture and first text. With a card top of 0, a buttonsTop of 288
    // and 200 pixels of text, the picture gets 288 - 200 - 6 = 82.
    int pictureHeight = buttonsTop - card.top() - textHeight - 6;
    // A card with too little room keeps a strip of 36 for the picture. The texts then need more
    // height than is left, and the clip further down cuts them off above the buttons.
    pictureHeight = std::max(minPicture, pictureHeight);
    const QRect pictureRect(card.left() + 1, card.top() + 1, card.width() - 1, pictureHeight);

    QPainterPath pictureClip;
    pictureClip.addRoundedRect(pictureRect, 7, 7);
    painter->setClipPath(pictureClip);
    const QPixmap picture = index.data(Qt::DecorationRole).value<QPixmap>();
    if (!picture.isNull()) {
      painter->fillRect(pictureRect, QColor(colors::grey100));
      // Scaling smoothly on each repaint would be slow, so the result is cached. The pixmap's
      // cacheKey() identifies its content and the size is part of the key, so a new picture or a
      // resized card finds no stale entry.
      const QString key = QStringLiteral("menuCard:%1:%2x%3")
                              .arg(picture.cacheKey())
                              .arg(pictureRect.width())
                              .arg(pictureRect.height());
      QPixmap scaled;
      if (!QPixmapCache::find(key, &scaled)) {
        // The picture is enlarged until it covers the strip, and the overhang is cropped evenly on
        // both sides. A square picture for a strip of 180 by 90 is scaled to 180 by 180, and the
        // offset of 45 shows its middle.
        scaled = picture.scaled(pictureRect.size(), Qt::KeepAspectRatioByExpanding,
                                Qt::SmoothTransformation);
        QPixmapCache::insert(key, scaled);
      }
      const QPoint offset((scaled.width() - pictureRect.width()) / 2,
                          (scaled.height() - pictureRect.height()) / 2);
      painter->drawPixmap(pictureRect.topLeft(), scaled, QRect(offset, pictureRect.size()));
    } else {
      painter->fillRect(pictureRect, QColor(0xFFE0E0E0));
      // The icon shrinks with a low strip: at the minimum height of 36 it is 32 pixels, and from a
      // height of 50 it stays at 46.
      const int size = std::min(46, pictureRect.height() - 4);
      painter->drawPixmap(
          QRect(pictureRect.center().x() - size / 2, pictureRect.center().y() - size / 2, size,
                size),
          materialPixmap(QStringLiteral("fastfood"), size, QColor(colors::grey600)));
    }
    painter->setClipping(false);

    // The texts, clipped above the buttons.
    painter->setClipRect(QRect(card.left(), pictureRect.bottom() + 1, card.width(),
                               buttonsTop - pictureRect.bottom() - 1));
    int y = pictureRect.bottom() + 6;
    const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    for (const auto& p : placed) {
      painter->setFont(p.line->font);
      painter->setPen(p.line->color);
      const int h = QFontMetrics(p.line->font).height();
      for (const QString& text : p.lines) {
        // Each text in its own direction, aligned to the card's start edge.
        painter->setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        // Qt swaps left and right alignment when the painter's direction is right to left.
        // AlignAbsolute stops that, so an Arabic name on a left-to-right card still starts at the
        // card's left edge.
        painter->drawText(QRect(card.left() + kPad, y, textWidth, h), align | Qt::AlignAbsolute,
                          text);
        y += h;
      }
      y += 2;
    }
    painter->setClipping(false);

    // The buttons.
    const char* icons[] = {"edit", "delete"};
    const QColor iconColors[] = {QColor(colors::primary), QColor(colors::error)};
    for (int b = 0; b < 2; ++b) {
      const QRect r = buttonRect(option, index, b);
      painter->setPen(Qt::NoPen);
      painter->setBrush(withOpacity(iconColors[b].rgba(), 0.10));
      painter->drawRoundedRect(r, 6, 6);
      // Insets of 6 on each side leave 18 of the button's 30 pixels, the size the icon is
      // requested in, so it is not scaled while drawing.
      painter->drawPixmap(r.adjusted(6, 6, -6, -6),
                          materialPixmap(QLatin1String(icons[b]), kButton - 12, iconColors[b]));
    }
    painter->restore();
  }
};

}  // namespace

// ----------------------------------------------------------------------------------- screen

MenuManagementScreen::MenuManagementScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("menuManagementScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("menuManagementScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* page = new QWidget;
  fillBackground(page, QColor(colors::pageBackground));
  scroll->setWidget(page);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  // Adds a title with its button at the far end directly to the page's column. The calls below
  // therefore fix the order of the sections.
  auto heading = [&](const QString& text, QPushButton* button) {
    auto* row = new QHBoxLayout;
    auto* label = makeLabel(text, TextStyle::titleLarge, 700);
    label->setWordWrap(false);
    row->addWidget(label, 1);
    row->addWidget(button);
    column->addLayout(row);
  };

  auto* addCategory =
      makeButton(QStringLiteral("Add Category"), ButtonKind::tonal, QStringLiteral("add"));
  addCategory->setObjectName(QStringLiteral("addCategoryButton"));
  // A null category or item asks the dialog functions for a new entry. The edit buttons pass an
  // existing one to the same functions.
  connect(addCategory, &QPushButton::clicked, this, [this] { showCategoryDialog(nullptr); });
  heading(QStringLiteral("Categories"), addCategory);

  pillBox_ = new QWidget;
  pillBox_->setObjectName(QStringLiteral("categoryPills"));
  pills_ = new FlowLayout(pillBox_, 8);
  column->addWidget(pillBox_);

  auto* addItem = makeButton(QStringLiteral("Add Item"), ButtonKind::filled,
                             QStringLiteral("add_photo_alternate"));
  addItem->setObjectName(QStringLiteral("addItemButton"));
  connect(addItem, &QPushButton::clicked, this, [this] { showItemDialog(nullptr); });
  heading(QStringLiteral("Menu Items"), addItem);

  model_ = new MenuManagementItemModel(scope_.services().imageFetcher, this);
  grid_ = new TileGridView(
      [](int width) {
        const int columns = width > 1000 ? 4 : width > 680 ? 3 : 2;
        // Cards keep their 0.78 shape unless that would cut their texts (narrow windows).
        const double cardWidth = double(width - 12 * (columns - 1)) / columns;
        // The second number is width over height. At a width of 700 there are three columns of
        // about 225, and 225 / 330 is about 0.68, so the cards become taller than the usual shape.
        // From a card width of about 257 the 0.78 applies.
        return TileGridView::Shape{columns, std::min(0.78, cardWidth / kMinimumCardHeight)};
      },
      12, TileGridView::Height::content);
  grid_->setObjectName(QStringLiteral("menuItemGrid"));
  grid_->setModel(model_);
  grid_->setItemDelegate(new MenuItemCardDelegate(grid_));
  connect(grid_, &TileGridView::tileButtonClicked, this,
          [this](const QModelIndex& index, int button) {
            // The tile carries just the id, and the item is fetched from the store at the time of
            // the click. If it has disappeared in the meantime the click does nothing. The search
            // covers all items, not just those of the active branch.
            const QString id = index.data(MenuManagementItemModel::itemIdRole).toString();
            std::shared_ptr<const models::MenuItem> item;
            for (const auto& candidate : scope_.store().menuItems()) {
              if (candidate->id == id) item = candidate;
            }
            if (!item) return;
            if (button == editButton) {
              showItemDialog(item);
            } else {
              // Removal goes straight to the store without a dialog in between. The grid is not
              // touched here; the store watch brings it up to date.
              scope_.store().removeMenuItem(item);
            }
          });
  column->addWidget(grid_);
  column->addStretch(1);

  using store::RecordKind;
  // The categories and the active branch's items, in the counter's language and currency, with
  // the branches they are sold in; of the store's own fields only the choice of branch counts
  // (every new order moves the order counter).
  auto* watcher = watchStore(scope_, this,
                             {RecordKind::category, RecordKind::menuItem, RecordKind::branch,
                              RecordKind::settings, RecordKind::storeFields},
                             [this] {
                               refresh();
                               // Remembered after the redraw, so that the filter below compares
                               // against the branch whose items are on screen.
                               shownBranchId_ = scope_.store().selectedBranchId();
                             });
  watcher->watchOnly(RecordKind::storeFields, [this](const QString&) {
    return scope_.store().selectedBranchId() != shownBranchId_;
  });
  // The filter needs a starting value, as the watch callback may not have run yet. Without it a
  // later change of the store's fields would be compared with an unset branch.
  shownBranchId_ = scope_.store().selectedBranchId();
  refresh();
}

// Rebuilds all rows from the store and hands them to the model in one piece. The texts are
// finished here because the language, currency, branches and categories they depend on are at
// hand; the watched record kinds match those sources.
void MenuManagementScreen::refresh() {
  refreshCategories();
  const auto& store = scope_.store();
  const QString language = store.settings().languageCode;
  std::vector<MenuManagementRow> rows;
  for (const auto& item : store.activeBranchMenuItems()) {
    const auto category = menu_text::categoryFor(store, item->categoryId);
    MenuManagementRow row;
    row.itemId = item->id;
    row.name = item->name;
    const QString local = item->nameForLanguage(language);
    // The second name is set only if it differs from the main one. Otherwise the card would print
    // the same name twice for items without a translation.
    if (local != item->name) row.localName = local;
    row.description = item->descriptionForLanguage(language);
    // An item can point to a category that is not in the store. It still gets a card, with a
    // substitute name, and its price is treated as fixed.
    row.categoryName = category ? category->name : QStringLiteral("Uncategorized");
    row.picture = item->localImagePath;
    row.priceLabel =
        menu_text::menuItemPriceLabel(*item, category.get(), store.settings().currency);
    if (!item->sizeOptions.empty()) {
      row.sizesLine = QString::number(item->sizeOptions.size()) + QStringLiteral(" size option(s)");
    }
    row.outsideLine = menu_text::outsideOrderingSummary(*item);
    row.branchLine = menu_text::branchSummary(store, *item);
    row.ingredientsLine =
        QString::number(item->ingredients.size()) + QStringLiteral(" ingredients");
    rows.push_back(std::move(row));
  }
  model_->setRows(std::move(rows));
}

// Rebuilds the pills only if something visible in them has changed. The filled key describes all
// of them at once, and comparing it avoids replacing buttons under the mouse for changes that
// concern other parts of the menu.
void MenuManagementScreen::refreshCategories() {
  const auto& store = scope_.store();
  std::vector<std::pair<std::shared_ptr<const models::MenuCategory>, int>> entries;
  const auto items = store.activeBranchMenuItems();
  QString key;
  for (const auto& category : store.categories()) {
    const int count =
        static_cast<int>(std::count_if(items.begin(), items.end(), [&](const auto& item) {
          return item->categoryId == category->id;
        }));
    entries.emplace_back(category, count);
    // The control characters separate fields and categories. Without them an id "a1" with the name
    // "b" and an id "a" with the name "1b" would give the same key. Anything new that a pill shows
    // has to be added here, or its change would go unnoticed.
    key += category->id + QLatin1Char('\x1f') + category->name + QLatin1Char('\x1f') +
           QString::number(category->color) + QLatin1Char('\x1f') +
           QString::number(category->fixedPrice) + QLatin1Char('\x1f') + QString::number(count) +
           QLatin1Char('\x1e');
  }
  // With no categories the key is empty and equals the initial one, which is right because there
  // are no pills either.
  if (key == pillsKey_) return;
  pillsKey_ = key;
  while (QLayoutItem* old = pills_->takeAt(0)) {
    if (QWidget* widget = old->widget()) {
      // takeAt() releases the layout item but not its widget. Deletion waits for the event loop,
      // as a click in this very pill may still be on the call stack; hiding it at once keeps it
      // from being seen until then.
      widget->hide();
      widget->deleteLater();
    }
    delete old;
  }
  for (const auto& [category, count] : entries) pills_->addWidget(makePill(*category, count));
}

QWidget* MenuManagementScreen::makePill(const models::MenuCategory& category, int itemCount) {
  auto* pill = new QFrame;
  pill->setObjectName(QStringLiteral("categoryPill-") + category.id);
  // The selector names this one pill. QLabel derives from QFrame, so a plain QFrame rule would
  // draw the same border and background around the labels inside it.
  pill->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid #E2E8F0;"
                                     " border-radius: 18px; }")
                          .arg(pill->objectName()));
  auto* row = new QHBoxLayout(pill);
  row->setContentsMargins(12, 4, 6, 4);
  row->setSpacing(8);
  auto* dot = new QLabel;
  dot->setFixedSize(12, 12);
  // QColor::name() writes #rrggbb and drops the alpha, so the dot is opaque whatever the
  // category's colour holds.
  dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;")
                         .arg(QColor::fromRgba(category.color).name()));
  row->addWidget(dot);
  auto* name = new QLabel;
  name->setObjectName(QStringLiteral("categoryName"));
  setTextStyle(name, TextStyle::labelLarge, 700);
  // The name is cut to 170 pixels with the font set just before, so the style has to come first.
  // The tooltip carries the full name.
  name->setText(QFontMetrics(name->font()).elidedText(category.name, Qt::ElideRight, 170));
  name->setToolTip(category.name);
  row->addWidget(name);
  auto* count = new QLabel(QString::number(itemCount));
  count->setObjectName(QStringLiteral("categoryCount"));
  setTextStyle(count, TextStyle::labelMedium, 0, QColor(colors::muted));
  row->addWidget(count);
  auto* kind = new QLabel(category.fixedPrice ? QStringLiteral("Fixed") : QStringLiteral("Manual"));
  kind->setObjectName(QStringLiteral("categoryKind"));
  setTextStyle(kind, TextStyle::labelMedium, 0, QColor(colors::muted));
  row->addWidget(kind);
  // Makes one icon button and adds it to the row at once, so the calls below decide the order. The
  // colour serves both for the icon and, at a tenth of its opacity, for the background.
  auto iconButton = [&](const QString& icon, const QString& tip, const QString& name, QRgb color) {
    auto* button = new QPushButton;
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setIcon(materialIcon(icon, QColor(color)));
    button->setFixedSize(30, 30);
    // As the item cards' buttons: a rounded square on a tint of the icon's colour. Without its
    // own padding and height the style sheet's button grew to 40 high, over the pill's border.
    const QColor tint = withOpacity(color, 0.10);
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { padding: 0; min-height: 30px; max-height: 30px; border-radius: 6px; "
            "background: rgba(%1,%2,%3,%4); }")
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue())
            .arg(tint.alphaF()));
    row->addWidget(button, 0, Qt::AlignVCenter);
    return button;
  };
  // The handlers keep a copy of the id, not the category reference, which is only certain to be
  // valid during this call. Each click then looks up the category as it is at that moment.
  const QString id = category.id;
  connect(iconButton(QStringLiteral("edit"), QStringLiteral("Edit category"),
                     QStringLiteral("editCategory-") + id, colors::primary),
          &QPushButton::clicked, this,
          [this, id] { showCategoryDialog(menu_text::categoryFor(scope_.store(), id)); });
  connect(iconButton(QStringLiteral("delete"), QStringLiteral("Delete category"),
                     QStringLiteral("deleteCategory-") + id, colors::error),
          &QPushButton::clicked, this, [this, id] {
            // showDeleteCategoryDialog() reads the category's id without a null check, so a
            // category that has vanished must be caught here.
            if (auto category = menu_text::categoryFor(scope_.store(), id)) {
              showDeleteCategoryDialog(category);
            }
          });
  return pill;
}

// Opens the editor for an item, or for a new one when item is null. With no categories at all
// there is nothing to file an item under, so a message is shown instead; this applies to editing
// as well.
void MenuManagementScreen::showItemDialog(const std::shared_ptr<const models::MenuItem>& item) {
  if (scope_.store().categories().empty()) {
    showSnackBar(this, QStringLiteral("Add a category before adding items."));
    return;
  }
  openInFirstField(new MenuItemEditorDialog(scope_, item, this));
}

void MenuManagementScreen::showCategoryDialog(
    const std::shared_ptr<const models::MenuCategory>& category) {
  openInFirstField(new CategoryDialog(scope_, category, this));
}

// Gathers what the dialog needs: how many items of the active branch are in the category, and
// which other categories exist. Items of other branches are not in the count, in line with the
// number on the pill.
void MenuManagementScreen::showDeleteCategoryDialog(
    const std::shared_ptr<const models::MenuCategory>& category) {
  const auto& store = scope_.store();
  int count = 0;
  for (const auto& item : store.activeBranchMenuItems()) {
    if (item->categoryId == category->id) ++count;
  }
  std::vector<std::shared_ptr<const models::MenuCategory>> others;
  for (const auto& candidate : store.categories()) {
    if (candidate->id != category->id) others.push_back(candidate);
  }
  // The last category cannot be deleted. The test comes before the dialog is created, so the
  // dialog always receives at least one other category.
  if (others.empty()) {
    showSnackBar(this, QStringLiteral("At least one category is required."));
    return;
  }
  openInFirstField(new DeleteCategoryDialog(scope_, category, count, others, this));
}

}  // namespace ui
