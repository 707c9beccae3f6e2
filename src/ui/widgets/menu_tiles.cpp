/*
 * Supplies and paints the tiles of a menu grid. The model hands out each row's texts and picture
 * by role, and the delegate turns them into one set of rectangles from which it paints. Asking for
 * a picture can start a fetch and yield null at first; when the fetch succeeds, the cache's signal
 * makes the model report the row as changed, so that a view can ask again. Painting, button
 * rectangles and title rectangles come from the same layout function, so they agree for the same
 * option and index.
 */
#include "ui/widgets/menu_tiles.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLayout>
#include <algorithm>

#include "app/app_services.h"
#include "core/text.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/menu_item_image.h"

namespace ui {

// ------------------------------------------------------------------------------------ pictures

MenuPictureCache::MenuPictureCache(std::shared_ptr<app::ImageFetcher> fetcher, QObject* parent)
    : QObject(parent), fetcher_(std::move(fetcher)) {}

// Sources are trimmed before they serve as keys, and pictureReady() carries the trimmed text. The
// rows model therefore trims its own sources before comparing them with the signal's.
QPixmap MenuPictureCache::picture(const QString& source) {
  const QString s = core::trimText(source);
  if (!MenuItemImage::canShowSource(s)) return {};
  // A stored null pixmap counts as found, so a source that failed once is not decoded or fetched
  // again by this cache.
  if (const auto found = pictures_.constFind(s); found != pictures_.constEnd()) return *found;
  if (const auto bytes = MenuItemImage::decodeDataImage(s)) {
    QPixmap pixmap;
    pixmap.loadFromData(*bytes);
    pictures_.insert(s, pixmap);
    return pixmap;
  }
  // A data address that did not decode, or no way to fetch: the fallback, for good.
  if (s.startsWith(QStringLiteral("data:")) || !fetcher_) {
    pictures_.insert(s, QPixmap());
    return {};
  }
  // Repaints can ask for the same source many times while its fetch runs; the pending set keeps
  // that to one fetch.
  if (pending_.contains(s)) return {};
  pending_.insert(s);
  fetcher_->fetch(s, this, [this, s](std::optional<QByteArray> bytes) {
    pending_.remove(s);
    QPixmap pixmap;
    if (bytes) pixmap.loadFromData(*bytes);
    pictures_.insert(s, pixmap);
    // After a failure there is nothing to repaint, as the earlier null answer already led to the
    // fallback icon.
    if (!pixmap.isNull()) Q_EMIT pictureReady(s);
  });
  return {};
}

// --------------------------------------------------------------------------------------- model

MenuTileModel::MenuTileModel(std::shared_ptr<app::ImageFetcher> fetcher, QObject* parent)
    : MenuRowsModel(std::move(fetcher), parent) {}

QVariant MenuTileModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const MenuTileRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return row.name;
    // Reading this role is more than a lookup: it may decode the picture or start its fetch.
    case Qt::DecorationRole:
      return pictureOf(row);
    case itemIdRole:
      return row.itemId;
    case descriptionRole:
      return row.description;
    case categoryRole:
      return row.categoryName;
    case priceRole:
      return row.priceLabel;
    case quantityRole:
      return row.quantity;
    default:
      return {};
  }
}

void MenuTileModel::setRows(std::vector<MenuTileRow> next) { followRows(std::move(next)); }

// ------------------------------------------------------------------------------------ delegate

namespace {

constexpr int kRadius = 8;

QFont nameFont() { return textFont(TextStyle::titleSmall, 700); }
QFont descriptionFont() { return textFont(TextStyle::bodySmall); }
QFont pillFont() { return textFont(TextStyle::labelSmall, 600); }
QFont priceFont() { return textFont(TextStyle::bodyMedium, 700); }
QFont quantityFont() { return textFont(TextStyle::titleMedium, 700); }

// The text broken into at most maxLines lines of the width; the last one shown is cut with an
// ellipsis when text is left over.
QStringList wrapLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  // With line feeds turned into spaces the text is one paragraph, broken by the width alone, and
  // the elided last line stays a single line.
  const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (core::isBlank(flat) || width <= 0 || maxLines <= 0) return lines;
  QTextLayout layout(flat, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetrics metrics(font);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The last allowed line takes all the remaining text, not just what fits, and elidedText()
    // shortens it only when it is too wide. With maxLines 2 this happens once one line is stored.
    if (lines.size() == maxLines - 1) {
      lines << metrics.elidedText(flat.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
      break;
    }
    lines << flat.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

int lineHeight(const QFont& font) { return QFontMetrics(font).height(); }

}  // namespace

// The rectangles of one tile, in the coordinates of option.rect and already mirrored for the
// layout direction. A part the tile does not have, such as the check of an unchosen item or the
// bin of a portal card, keeps a null rectangle. The buttons are indexed by the Button values.
struct MenuTileDelegate::Layout {
  QRect picture;
  QRect name;
  QStringList nameLines;
  QRect check;
  QRect description;
  QStringList descriptionLines;
  QRect pill;
  QString pillText;
  QRect price;
  QRect quantity;
  QRect buttons[3];
  bool compact = false;
};

MenuTileDelegate::MenuTileDelegate(Style style, QObject* parent)
    : TileDelegate(parent), style_(style) {}

// The answer depends on option.widget being the grid itself; with another widget or none the tile
// is laid out upright. Portal cards are upright at any column count.
bool MenuTileDelegate::compact(const QStyleOptionViewItem& option) const {
  const auto* grid = qobject_cast<const TileGridView*>(option.widget);
  return style_ == Style::staff && grid && grid->columns() == 1;
}

// The tile takes whatever size the option offers, so its contents do not influence the size.
QSize MenuTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return option.rect.size();
}

// The horizontal split comes first, because the text widths decide how many lines there are. The
// text height then fixes the vertical places: the picture's height in an upright tile, the
// centring in a compact one. The controls' buttons are placed after that, and mirroring comes
// last, so all sums before it may assume left to right.
MenuTileDelegate::Layout MenuTileDelegate::layoutFor(const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const {
  // Worked out left to right in the tile, then mirrored for a right-to-left layout.
  Layout l;
  const QRect tile = option.rect;
  const bool selected = index.data(MenuTileModel::quantityRole).toInt() > 0;
  const QString name = index.data(Qt::DisplayRole).toString();
  const QString description = index.data(MenuTileModel::descriptionRole).toString();
  const QString category = index.data(MenuTileModel::categoryRole).toString();
  const QString price = index.data(MenuTileModel::priceRole).toString();
  l.compact = compact(option);

  const int pad = style_ == Style::staff ? 10 : 8;
  const int button = l.compact ? 32 : (style_ == Style::staff ? 36 : 32);
  const int quantityWidth = 30;
  const QFontMetrics priceMetrics(priceFont());
  const QFontMetrics pillMetrics(pillFont());

  // The quantity controls: [-] n [+] and, for the staff, the bin.
  int controlsWidth = 2 * button + quantityWidth + (style_ == Style::staff ? button + 4 : 0);
  QRect controls;
  QRect details;
  bool stacked = false;  // compact, with the controls below the texts
  if (l.compact) {
    const int pictureSize = std::min(86, tile.height() - 2 * pad);
    l.picture = QRect(tile.left() + pad, tile.top() + (tile.height() - pictureSize) / 2,
                      pictureSize, pictureSize);
    const int left = l.picture.right() + 12;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 here and in the sums
    // below. In a tile from 0 to 359 with an 86 pixel picture, left is 95 + 12 = 107 and the room
    // is 359 - 10 - 107 + 1 = 243.
    const int room = tile.right() - pad - left + 1;
    // On a phone a row of texts and controls leaves the texts too little room: the controls go
    // under the texts instead.
    stacked = room - controlsWidth - 8 < 170;
    // Compact controls take 2 * 32 + 30 + 36 = 130 pixels. A room of 308 leaves the texts exactly
    // 170 and keeps one row; 307 stacks. When stacked, controls stays unset here, since its top
    // depends on the text height measured below.
    if (stacked) {
      details = QRect(left, tile.top() + pad, room, tile.height() - 2 * pad);
    } else {
      controls = QRect(tile.right() - pad - controlsWidth + 1,
                       tile.top() + (tile.height() - button) / 2, controlsWidth, button);
      details = QRect(left, tile.top() + pad, controls.left() - 8 - left, tile.height() - 2 * pad);
    }
  } else {
    controlsWidth = tile.width() - 2 * pad;
    controls = QRect(tile.left() + pad, tile.bottom() - pad - button + 1, controlsWidth, button);
    // In an upright tile only the left edge and the width of details are read, so the height can
    // be 0; the top of the texts follows from the picture.
    details = QRect(tile.left() + pad, tile.top() + pad, tile.width() - 2 * pad, 0);
  }

  // The texts, top to bottom.
  const int checkSize = style_ == Style::staff && selected ? 18 : 0;
  // The check and its gap take 18 + 4 = 22 pixels from the name only; the description keeps the
  // full width.
  const int nameWidth = details.width() - (checkSize ? checkSize + 4 : 0);
  l.nameLines = wrapLines(name, nameFont(), nameWidth, 2);
  // A blank name gives no lines but still reserves the height of one, so the parts below keep
  // their places.
  const int nameHeight = std::max<int>(1, l.nameLines.size()) * lineHeight(nameFont());
  l.descriptionLines = wrapLines(description, descriptionFont(), details.width(), 2);
  const int descriptionHeight =
      static_cast<int>(l.descriptionLines.size()) * lineHeight(descriptionFont());
  int pillRowHeight = priceMetrics.height();
  bool pillOwnRow = false;
  // A little room over the measured width: the painter's rounding must not cut the price.
  const int priceWidth = std::min(priceMetrics.horizontalAdvance(price) + 4, details.width());
  if (style_ == Style::staff) {
    const int pillHeight = pillMetrics.height() + 6;
    // Two pixels over the measure, as for the price: "Food" must not be cut to "Fo...".
    const int pillWidth = std::min(pillMetrics.horizontalAdvance(category) + 18, details.width());
    // Pill and price share a row only if both fit with the gap: in a width of 120, a pill of 70
    // and a price of 50 need 128, so the price moves below the pill.
    pillOwnRow = pillWidth + 8 + priceWidth > details.width();
    pillRowHeight = pillOwnRow ? pillHeight + 4 + priceMetrics.height()
                               : std::max(pillHeight, priceMetrics.height());
    // Only the size is known yet; the pill is moved to its place once y has passed the name and
    // description.
    l.pill = QRect(0, 0, pillWidth, pillHeight);
    l.pillText = pillMetrics.elidedText(category, Qt::ElideRight, pillWidth - 16);
  }
  // These gaps (4 above the description, 6 above the pill or price row) must match the steps of y
  // below, or the controls and the picture are placed for a wrong height. A name of 40, a
  // description of 32 and a last row of 22 make 40 + 4 + 32 + 6 + 22 = 104.
  const int textHeight =
      nameHeight + (descriptionHeight ? 4 + descriptionHeight : 0) + 6 + pillRowHeight;

  int y = 0;
  if (stacked) {
    const int height = textHeight + 8 + button;
    // Texts and controls are centred as one block; if they are taller than the room, the block
    // starts at the top and runs over at the bottom.
    y = details.top() + std::max(0, (details.height() - height) / 2);
    controls = QRect(details.left(), y + textHeight + 8, controlsWidth, button);
  } else if (l.compact) {
    y = details.top() + std::max(0, (details.height() - textHeight) / 2);
  } else {
    // The picture takes the free height up to a share of the tile's width, so that a tall tile
    // of a wide grid still shows the item's name near its top (on a counter the grid starts low,
    // under the order form).
    const int free = std::max(0, tile.height() - 2 * pad - button - 8 - textHeight - 8);
    // For a staff tile of 200 x 300 with 104 of text, free is 300 - 20 - 36 - 8 - 104 - 8 = 124
    // and the picture gets min(124, 100) = 100, so the texts start 10 + 100 + 8 = 118 below the
    // tile's top. With nothing free the height is 0 and paint() skips the picture.
    const int pictureHeight = style_ == Style::staff ? std::min(free, tile.width() / 2) : free;
    l.picture = QRect(tile.left() + pad, tile.top() + pad, tile.width() - 2 * pad, pictureHeight);
    y = l.picture.bottom() + 1 + 8;
  }
  l.name = QRect(details.left(), y, nameWidth, nameHeight);
  if (checkSize) l.check = QRect(details.right() - checkSize + 1, y + 1, checkSize, checkSize);
  y += nameHeight;
  if (descriptionHeight) {
    l.description = QRect(details.left(), y + 4, details.width(), descriptionHeight);
    y += 4 + descriptionHeight;
  }
  y += 6;
  if (style_ == Style::staff) {
    l.pill.moveTopLeft(QPoint(details.left(), y));
    if (pillOwnRow) {
      l.price = QRect(details.left(), l.pill.bottom() + 1 + 4, priceWidth, priceMetrics.height());
    } else {
      l.price = QRect(l.pill.right() + 1 + 8, y + (l.pill.height() - priceMetrics.height()) / 2,
                      priceWidth, priceMetrics.height());
    }
  } else {
    l.price = QRect(details.left(), y, details.width(), priceMetrics.height());
  }

  // Controls: remove at the start, add (and the bin) at the end, the quantity between.
  const int cy = controls.top();
  // Only the staff style can be compact, so the bin is placed here without asking for the style.
  if (l.compact) {
    l.buttons[removeButton] = QRect(controls.left(), cy, button, button);
    l.quantity = QRect(controls.left() + button, cy, quantityWidth, button);
    l.buttons[addButton] = QRect(l.quantity.right() + 1, cy, button, button);
    l.buttons[deleteButton] = QRect(l.buttons[addButton].right() + 1 + 4, cy, button, button);
  } else {
    l.buttons[removeButton] = QRect(controls.left(), cy, button, button);
    // Add sits one gap of 4 before the bin. With controls from 10 to 189 and buttons of 36, add
    // starts at 189 - 36 - 4 - 36 + 1 = 114 and the bin at 154; the quantity gets the 68 pixels
    // from 46 up to add.
    const int end = style_ == Style::staff ? controls.right() - button - 4 - button + 1
                                           : controls.right() - button + 1;
    l.buttons[addButton] = QRect(end, cy, button, button);
    if (style_ == Style::staff) {
      l.buttons[deleteButton] = QRect(controls.right() - button + 1, cy, button, button);
    }
    const int qLeft = l.buttons[removeButton].right() + 1;
    l.quantity = QRect(qLeft, cy, l.buttons[addButton].left() - qLeft, button);
  }

  // Right to left, a rectangle swaps its distances to the tile's two sides: in a tile 200 wide,
  // one at 10 with width 36 moves to 154. Left to right it stays as it is.
  const auto mirror = [&](QRect& r) {
    if (!r.isNull()) r = QStyle::visualRect(option.direction, tile, r);
  };
  for (QRect* r : {&l.picture, &l.name, &l.check, &l.description, &l.pill, &l.price, &l.quantity,
                   &l.buttons[0], &l.buttons[1], &l.buttons[2]}) {
    mirror(*r);
  }
  return l;
}

// Nothing is kept between calls: the whole layout is computed again, so the option must have the
// same rectangle, widget and direction as for painting. An index past the style's buttons, such as
// the bin of a portal card, gives a null rectangle.
QRect MenuTileDelegate::buttonRect(const QStyleOptionViewItem& option, const QModelIndex& index,
                                   int button) const {
  if (button < 0 || button >= buttonCount()) return {};
  return layoutFor(option, index).buttons[button];
}

QRect MenuTileDelegate::titleRect(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  return layoutFor(option, index).name;
}

QString MenuTileDelegate::buttonToolTip(int button) const {
  // The waiter's tile names its buttons; the guest's card shows plain minus and plus.
  if (style_ != Style::staff) return {};
  switch (button) {
    case removeButton:
      return QStringLiteral("Remove");
    case addButton:
      return QStringLiteral("Add");
    case deleteButton:
      return QStringLiteral("Delete item");
    default:
      return {};
  }
}

// Adding is possible from zero; removing and deleting need a quantity above zero.
bool MenuTileDelegate::buttonEnabled(const QModelIndex& index, int button) const {
  if (button == addButton) return true;
  return index.data(MenuTileModel::quantityRole).toInt() > 0;
}

void MenuTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  const Layout l = layoutFor(option, index);
  const int quantity = index.data(MenuTileModel::quantityRole).toInt();
  const bool selected = quantity > 0;
  const Qt::Alignment leading = QStyle::visualAlignment(option.direction, Qt::AlignLeft);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setLayoutDirection(option.direction);

  // The card; a chosen staff tile is raised and ringed in the primary colour.
  const QRectF card = QRectF(option.rect).adjusted(1, 1, -1, -1);
  const bool raised = style_ == Style::staff && selected;
  if (raised) {
    painter->setPen(Qt::NoPen);
    // The shadow is three stacked shapes, the widest and faintest first: opacities 0.03, 0.06 and
    // 0.09 at offsets of 3, 2 and 1 pixels. The card is painted over them afterwards.
    for (int i = 3; i >= 1; --i) {
      painter->setBrush(withOpacity(0xFF000000, 0.03 * (4 - i)));
      painter->drawRoundedRect(card.translated(0, i).adjusted(-i / 2.0, 0, i / 2.0, 0), kRadius + i,
                               kRadius + i);
    }
  }
  painter->setBrush(QColor(colors::surface));
  painter->setPen(raised ? QPen(QColor(colors::primary), 1.5)
                         : QPen(QColor(colors::cardBorder), 1));
  painter->drawRoundedRect(card, kRadius, kRadius);

  // The picture, or its fallback icon.
  if (!l.picture.isEmpty()) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(l.picture), kRadius, kRadius);
    // This inner save and its restore confine the rounded clip to the picture; without them the
    // texts and buttons would be clipped away too.
    painter->save();
    painter->setClipPath(clip);
    painter->fillRect(l.picture, QColor(colors::grey100));
    const QPixmap picture = index.data(Qt::DecorationRole).value<QPixmap>();
    if (!picture.isNull()) {
      // The key joins the pixmap's own cache key with the box size, so another picture or a
      // resized tile gets its own scaled copy. The cache may drop entries, in which case the
      // picture is scaled again.
      const QString key = QStringLiteral("menuTile:%1:%2x%3")
                              .arg(picture.cacheKey())
                              .arg(l.picture.width())
                              .arg(l.picture.height());
      QPixmap scaled;
      if (!QPixmapCache::find(key, &scaled)) {
        scaled = picture.scaled(l.picture.size(), Qt::KeepAspectRatioByExpanding,
                                Qt::SmoothTransformation);
        QPixmapCache::insert(key, scaled);
      }
      // The scaled picture covers the box and its middle is cut out. For a 180 x 100 box a 400 x
      // 300 picture becomes 180 x 135, and the offset is (0, 17).
      const QPoint offset((scaled.width() - l.picture.width()) / 2,
                          (scaled.height() - l.picture.height()) / 2);
      painter->drawPixmap(l.picture.topLeft(), scaled, QRect(offset, l.picture.size()));
    } else {
      const int size = style_ == Style::portal ? 42 : (l.compact ? 30 : 42);
      const QString icon =
          style_ == Style::portal ? QStringLiteral("fastfood") : QStringLiteral("restaurant_menu");
      const QPixmap glyph = materialPixmap(icon, size, QColor(colors::grey600),
                                           painter->device()->devicePixelRatioF());
      // The target rectangle is in logical units, so the icon keeps its size whatever number of
      // pixels the pixmap has.
      const QRect at(QPoint(0, 0), QSize(size, size));
      painter->drawPixmap(at.translated(l.picture.center() - at.center()), glyph);
    }
    painter->restore();
  }

  // The lines were already broken by layoutFor(), which used the same line height for the box, so
  // they fill it exactly and need no wrapping here.
  const auto drawLines = [&](const QRect& box, const QStringList& lines, const QFont& font,
                             const QColor& color) {
    painter->setFont(font);
    painter->setPen(color);
    const int height = lineHeight(font);
    for (int i = 0; i < lines.size(); ++i) {
      painter->drawText(QRect(box.left(), box.top() + i * height, box.width(), height),
                        int(leading | Qt::AlignVCenter), lines[i]);
    }
  };
  drawLines(l.name, l.nameLines, nameFont(), QColor(colors::onSurface));
  if (!l.check.isNull()) {
    painter->drawPixmap(
        l.check, materialPixmap(QStringLiteral("check_circle"), l.check.width(),
                                QColor(colors::primary), painter->device()->devicePixelRatioF()));
  }
  drawLines(l.description, l.descriptionLines, descriptionFont(), QColor(colors::muted));
  if (style_ == Style::staff && !l.pill.isEmpty()) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(colors::primary, 0.12));
    painter->drawRoundedRect(QRectF(l.pill), l.pill.height() / 2.0, l.pill.height() / 2.0);
    painter->setFont(pillFont());
    painter->setPen(QColor(colors::primary));
    painter->drawText(l.pill, Qt::AlignCenter, l.pillText);
  }
  painter->setFont(priceFont());
  painter->setPen(QColor(colors::onSurface));
  painter->drawText(l.price, int(leading | Qt::AlignVCenter),
                    QFontMetrics(priceFont())
                        .elidedText(index.data(MenuTileModel::priceRole).toString(), Qt::ElideRight,
                                    l.price.width()));

  // The buttons and the quantity.
  const char* icons[3] = {"remove", "add", "delete"};
  // The counter indexes the icons and the rectangles alike, so the icon order must follow the
  // Button values. A disabled button is still drawn, only fainter.
  for (int b = 0; b < buttonCount(); ++b) {
    const QRect r = l.buttons[b];
    if (r.isEmpty()) continue;
    const bool enabled = buttonEnabled(index, b);
    painter->setPen(Qt::NoPen);
    painter->setBrush(enabled ? QColor(colors::secondaryContainer) : withOpacity(0xFF000000, 0.04));
    painter->drawEllipse(QRectF(r).adjusted(2, 2, -2, -2));
    const QColor color =
        enabled ? QColor(b == deleteButton ? colors::red700 : colors::onSecondaryContainer)
                : withOpacity(colors::onSurface, 0.3);
    // Integer division: a button of 36 gets an icon of 20, one of 32 an icon of 17.
    const int size = r.width() * 5 / 9;
    const QPixmap glyph = materialPixmap(QString::fromLatin1(icons[b]), size, color,
                                         painter->device()->devicePixelRatioF());
    const QRect at(QPoint(0, 0), QSize(size, size));
    painter->drawPixmap(at.translated(r.center() - at.center()), glyph);
  }
  painter->setFont(quantityFont());
  painter->setPen(QColor(colors::onSurface));
  // The number is drawn at zero too, so a tile looks the same apart from its state before and
  // after a first add.
  painter->drawText(l.quantity, Qt::AlignCenter, QString::number(quantity));
  painter->restore();
}

}  // namespace ui
