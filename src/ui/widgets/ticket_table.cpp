/*
 * Draws a list of orders as a table, or as a column of cards when the view is narrow, and lets the
 * user tap a row or pick a new status from its chip. The model keeps one entry per order with a
 * fingerprint of what its row shows; a refresh compares entries and signals the rows that differ,
 * between ticketsAboutToChange and ticketsChanged. The view saves a scroll anchor at the first of
 * these, measures the touched rows, and restores the anchor at the second. Measuring, painting and
 * hit testing use the same geometry helpers, so a change to one helper must suit its other
 * callers. layoutColumns sets fonts and widths and empties the caches that depend on them.
 */
#include "ui/widgets/ticket_table.h"

#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_set>

#include "core/amount.h"
#include "core/enum_names.h"
#include "core/text.h"
#include "models/ticket.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/vehicle_info.h"

namespace ui {

namespace {

// Material colours of the chips and their 700 shades (red, green, grey and orange 500 are the
// theme's).
constexpr QRgb kRed700 = 0xFFD32F2F;
constexpr QRgb kAmber = 0xFFFFC107, kAmber700 = 0xFFFFA000;
constexpr QRgb kGreen700 = 0xFF388E3C;
constexpr QRgb kGrey700 = 0xFF616161;
constexpr QRgb kOrange700 = 0xFFF57C00;
// The highest surface container of the light scheme, behind the header row.
constexpr QRgb kHeaderBackground = 0xFFE1E2EC;
constexpr int kCardRadius = 7;  // inside the card's 1 px border
// An order drawn as a card: its margins in the view, its corners and its padding.
constexpr int kOrderCardSide = 8;
constexpr int kOrderCardGap = 8;  // between two cards
constexpr int kOrderCardRadius = 10;
constexpr int kOrderCardPadH = 14;
constexpr int kOrderCardPadV = 12;

// The most separate runs of removed and inserted rows that applyRuns carries out in place. A run
// counts once however many rows it spans: 10 removed runs with 6 inserted ones are still done in
// place, and one run more makes setEntries reset the model.
constexpr int kMaxRunsInPlace = 16;

// Under the items of a guest's order whose guest was told it could not be saved.
const QString& guestMarkText() {
  static const QString text = QStringLiteral("not confirmed to the guest");
  return text;
}

const QString& statusTooltip() {
  static const QString text = QStringLiteral("Change order status");
  return text;
}

// Mixes a value into a running hash so that the order of the values counts. A plain exclusive or
// would give the same result for two swapped lines of an order, and two equal values would cancel
// out.
void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// --- Wrapped text: measured and drawn by the same layout, so rows fit their texts exactly ---

// `textDirection` is that of the paragraph (automatic: from its first strong letter); the text
// starts at the right edge when `alignRight`.
QTextOption wrapOption(Qt::LayoutDirection textDirection, bool alignRight) {
  QTextOption option;
  // As the screens of phones do: words wrap, and a word longer than the line is broken.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(textDirection);
  // Without AlignAbsolute, Qt swaps left and right for a right-to-left paragraph, and alignRight
  // would then put Arabic text on the wrong side.
  option.setAlignment((alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
  return option;
}

// Lays the text out with the same wrapping rules as drawing uses, so the height holds every line
// that will be drawn. The alignment is fixed to the left here because it moves lines sideways and
// does not change how many there are.
int slowTextHeight(const QString& text, const QFont& font, int width,
                   Qt::LayoutDirection direction) {
  return ParagraphLayouts(text, font, wrapOption(direction, false), width, false).height();
}

// Text that Noto Sans draws by itself (no fallback font with other line metrics).
bool isPlainLatin(const QString& text) {
  // Works on code units: "é" (U+00E9) passes, an Arabic letter such as U+0627 fails, and so does
  // an en dash (U+2013). A text that fails costs a full layout in TextHeights::measure, but its
  // height is still right.
  for (const QChar c : text) {
    if (c.unicode() >= 0x0590) return false;
  }
  return true;
}

// Identifies one laid-out text in PaintCache. The font's family is not in the key, so the cache
// relies on being cleared when layoutColumns sets the fonts. The colour is left out as well,
// because it is set on the painter at each draw.
struct LayoutKey {
  QString text;
  int width;
  int pixelSize;
  int weight;
  Qt::LayoutDirection textDirection;
  bool alignRight;
  bool operator==(const LayoutKey&) const = default;
};

size_t qHash(const LayoutKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.text, key.width, key.pixelSize, key.weight,
                    static_cast<int>(key.textDirection), key.alignRight);
}

// Identifies one measured height in TextHeights. As with LayoutKey the family is left out, and the
// heights are cleared in layoutColumns.
struct MeasureKey {
  QString text;
  int width;
  int pixelSize;
  int weight;
  bool rightToLeft;
  bool operator==(const MeasureKey&) const = default;
};

size_t qHash(const MeasureKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.text, key.width, key.pixelSize, key.weight, key.rightToLeft);
}

// --- Chips ---

struct ChipKey {
  QString text;
  QRgb color;
  QRgb ink;
  QSize size;
  bool arrow;
  bool rightToLeft;
  int tintPermille;
  int pixelSize;
  int weight;
  qreal ratio;
  bool operator==(const ChipKey&) const = default;
};

// The ink and the pixel ratio take part in equality but not in the hash. Two chips that differ in
// just those land in the same bucket and are still told apart, so the cost is an extra comparison
// and not a wrong picture.
size_t qHash(const ChipKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.text, key.color, key.size.width(), key.size.height(), key.arrow,
                    key.rightToLeft, key.tintPermille, key.pixelSize, key.weight);
}

struct ChipBox {
  QRect rect;
  ChipLook look;
  bool arrow;
};

// Unlike the other keys this one has the font's family in it, because the sizes are held in a
// static table that outlives a view's layout and is not cleared when fonts change.
struct ChipSizeKey {
  QString text;
  QString family;
  int pixelSize;
  int weight;
  bool arrow;
  bool operator==(const ChipSizeKey&) const = default;
};

size_t qHash(const ChipSizeKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.text, key.family, key.pixelSize, key.weight, key.arrow);
}

QSize chipSize(const QString& text, const QFont& font, bool arrow) {
  // Every row on screen lays out its chips at every paint: the few texts are measured once.
  static QHash<ChipSizeKey, QSize> sizes;
  ChipSizeKey key{text, font.family(), font.pixelSize(), font.weight(), arrow};
  const auto found = sizes.constFind(key);
  if (found != sizes.constEnd()) return *found;
  const QFontMetrics metrics(font);
  // With a 13 px font the padding is max(6, 9) = 9 on each side. A text 60 wide then gives 60 + 18
  // + 2 = 80, and 80 + 15 = 95 with the arrow. paintChip computes the same padding and arrow side,
  // so the two must be changed together or texts get cut short.
  const int padH = std::max(6, font.pixelSize() - 4);
  const int padV = 4;
  // Two pixels to spare: glyphs may reach a little beyond their advance.
  int width = metrics.horizontalAdvance(text) + 2 * padH + 2;
  if (arrow) width += font.pixelSize() + 2;
  const QSize size(width, metrics.height() + 2 * padV);
  if (sizes.size() > 256) sizes.clear();
  sizes.insert(std::move(key), size);
  return size;
}

// The status chip and the payment badge in a wrapping row, from the leading edge of `content`.
std::pair<ChipBox, ChipBox> layoutChips(const models::Ticket& ticket, const QRect& content,
                                        const QFont& font, int spacing,
                                        Qt::LayoutDirection direction) {
  ChipBox status{{}, ticketStatusChip(ticket.status), true};
  ChipBox payment{{}, ticketPaymentBadge(ticket), false};
  // A chip wider than the content is cut to its width and paintChip then elides the text. The
  // expansion to 1 by 1 keeps the size positive when a column has no room at all.
  const QSize a =
      chipSize(status.look.text, font, true).boundedTo(content.size().expandedTo({1, 1}));
  const QSize b = chipSize(payment.look.text, font, false)
                      .boundedTo(QSize(std::max(1, content.width()), QWIDGETSIZE_MAX));
  QRect first(content.topLeft(), QSize(a.width(), a.height()));
  QRect second;
  // The badge goes beside the status chip if both fit, otherwise below it. With chips of 95 and 70
  // and a spacing of 6 the row needs 171 pixels: a content of 171 keeps one line, a content of 170
  // makes two and so a taller row.
  if (a.width() + spacing + b.width() <= content.width()) {
    second = QRect(QPoint(content.left() + a.width() + spacing, content.top()), b);
  } else {
    second = QRect(QPoint(content.left(), content.top() + a.height() + spacing), b);
  }
  if (direction == Qt::RightToLeft) {
    // Reflects a chip inside the content. QRect's right edge is inclusive: in a content from 0 to
    // 99, a chip from 0 to 39 moves to 0 + 99 - 39 = 60 and ends at 99.
    auto mirror = [&](QRect& r) { r.moveLeft(content.left() + content.right() - r.right()); };
    mirror(first);
    mirror(second);
  }
  status.rect = first;
  payment.rect = second;
  return {status, payment};
}

// Draws a pill with a tinted fill and the text in the ink colour, inside chip.rect. The painter's
// layout direction decides the arrow's side, so a caller that paints onto a pixmap has to set that
// direction on the new painter first.
void paintChip(QPainter* painter, const ChipBox& chip, const QFont& font, double tint) {
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(withOpacity(chip.look.color, tint));
  const QRectF box = QRectF(chip.rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter->drawRoundedRect(box, box.height() / 2, box.height() / 2);
  painter->setFont(font);
  painter->setPen(chip.look.ink);
  const int padH = std::max(6, font.pixelSize() - 4);
  QRect text = chip.rect.adjusted(padH, 0, -padH, 0);
  const bool rtl = painter->layoutDirection() == Qt::RightToLeft;
  if (chip.arrow) {
    // The arrow takes its room from the text's end and reaches 2 pixels into the padding. For a 95
    // px chip at 0 with a 13 px font, the text spans 9 to 85, the 15 px icon moves to 73 to 87,
    // and the text is left with 9 to 72, or 64 pixels.
    const int side = font.pixelSize() + 2;
    QRect icon(0, chip.rect.center().y() - side / 2, side, side);
    if (rtl) {
      icon.moveLeft(text.left() - 2);
      text.setLeft(icon.right() + 1);
    } else {
      icon.moveRight(text.right() + 2);
      text.setRight(icon.left() - 1);
    }
    painter->drawPixmap(icon, materialPixmap(QStringLiteral("arrow_drop_down"), side, chip.look.ink,
                                             painter->device()->devicePixelRatioF()));
  }
  const QFontMetrics metrics(font);
  // Elision is for chips that layoutChips had to narrow. A chip of its full chipSize has room for
  // its text and takes the first branch.
  const QString shown = metrics.horizontalAdvance(chip.look.text) <= text.width()
                            ? chip.look.text
                            : metrics.elidedText(chip.look.text, Qt::ElideRight, text.width());
  painter->drawText(text, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

}  // namespace

// ------------------------------------------------------------------------------------- rules

QString ticketFilterLabel(TicketFilter filter) {
  switch (filter) {
    case TicketFilter::all:
      return QStringLiteral("All Orders");
    case TicketFilter::open:
      return QStringLiteral("Open");
    case TicketFilter::ready:
      return QStringLiteral("Ready");
    case TicketFilter::closed:
      return QStringLiteral("Closed");
    case TicketFilter::cancelled:
      return QStringLiteral("Cancelled");
    case TicketFilter::paid:
      return QStringLiteral("Paid");
    case TicketFilter::unpaid:
      return QStringLiteral("Unpaid");
  }
  return QString();
}

// The entries are added in the order of kTicketFilters, and the chosen index is looked up in the
// same array. The activated signal comes from a user's choice, so filterChosen is not sent when
// code sets the index.
TicketFilterBox::TicketFilterBox(QWidget* parent) : QComboBox(parent) {
  for (TicketFilter f : kTicketFilters) addItem(ticketFilterLabel(f));
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(kTicketFilters.size())) return;
    Q_EMIT filterChosen(kTicketFilters[static_cast<std::size_t>(index)]);
  });
}

// Uses the filter's enum value as the index, while the constructor fills the box from
// kTicketFilters. The array must therefore list the filters in the order of the enum, or the box
// shows a different entry than the filter in force.
void TicketFilterBox::showFilter(TicketFilter filter) {
  const int index = static_cast<int>(filter);
  if (currentIndex() == index) return;
  const QSignalBlocker quiet(this);
  setCurrentIndex(index);
}

// Four of the filters compare the status, while paid and unpaid look at the payments whatever the
// status. An order can therefore match one status filter and one payment filter: a closed order
// that is paid is in both of those lists.
bool ticketFilterMatches(TicketFilter filter, const models::Ticket& ticket) {
  using models::TicketStatus;
  switch (filter) {
    case TicketFilter::all:
      return true;
    case TicketFilter::open:
      return ticket.status == TicketStatus::open;
    case TicketFilter::ready:
      return ticket.status == TicketStatus::ready;
    case TicketFilter::closed:
      return ticket.status == TicketStatus::closed;
    case TicketFilter::cancelled:
      return ticket.status == TicketStatus::cancelled;
    case TicketFilter::paid:
      return models::ticketIsPaid(ticket);
    case TicketFilter::unpaid:
      return !models::ticketIsPaid(ticket);
  }
  return true;
}

void sortNewestFirst(TicketList& tickets) {
  auto newer = [](const std::shared_ptr<const models::Ticket>& a,
                  const std::shared_ptr<const models::Ticket>& b) {
    return a->openedAt > b->openedAt;
  };
  // The store keeps tickets in the order they were stored, which is nearly always oldest first:
  // turned round, they are already in order and need no sort (and of two orders of the same
  // moment, the one stored last comes first).
  std::reverse(tickets.begin(), tickets.end());
  // Orders stored as A at 9:00, B at 9:05 and C at 9:05 are now C, B, A, which passes this check
  // because equal times count as sorted. The sort below is stable so that B and C keep that order
  // even if another order was out of place.
  if (std::is_sorted(tickets.begin(), tickets.end(), newer)) return;
  std::stable_sort(tickets.begin(), tickets.end(), newer);
}

// Builds the text of the details cell, one line per item, such as "2 x Burger" and then "1 x Tea",
// followed by the customer's note and the guest mark when asked for. Null lines are skipped, and a
// line without an item keeps its quantity with an empty name. Texts made with isolateParts contain
// invisible direction marks, so they are for drawing and measuring and the plain form is for
// reading out.
QString ticketOrderDetails(const models::Ticket& ticket, const QString& languageCode,
                           bool withCustomerNote, bool isolateParts, bool withGuestMark) {
  // Drawn, the quantity and the name are isolated: an English name in an Arabic line (or an
  // Arabic one in an English line) keeps its place after the quantity.
  auto part = [isolateParts](const QString& text) { return isolateParts ? isolated(text) : text; };
  QString text;
  if (ticket.lines.empty()) {
    text = QStringLiteral("No items");
  } else {
    for (const auto& line : ticket.lines) {
      if (!line) continue;
      if (!text.isEmpty()) text += QLatin1Char('\n');
      text += part(QString::number(line->quantity)) + QStringLiteral(" x ") +
              part(line->item ? line->item->nameForLanguage(languageCode) : QString());
    }
  }
  if (withCustomerNote) {
    const QString note = models::customerOrderNote(ticket);
    if (!note.isEmpty()) {
      const QString label = QStringLiteral("Order note:");
      text += QLatin1Char('\n') +
              (isolateParts ? labelledValue(label, note) : label + QLatin1Char(' ') + note);
    }
  }
  if (withGuestMark && ticket.notConfirmedToGuest) {
    text += QLatin1Char('\n') + part(guestMarkText());
  }
  return text;
}

// Gives the label, the fill colour and the darker ink of a status. The labels are also the entries
// of the status menu and are measured in keepUnbreakableColumns, so a longer label widens the
// status column too.
ChipLook ticketStatusChip(models::TicketStatus status) {
  switch (status) {
    case models::TicketStatus::open:
      return {QStringLiteral("Open"), QColor(colors::red500), QColor(kRed700)};
    case models::TicketStatus::ready:
      return {QStringLiteral("Ready"), QColor(kAmber), QColor(kAmber700)};
    case models::TicketStatus::closed:
      return {QStringLiteral("Close"), QColor(colors::green500), QColor(kGreen700)};
    case models::TicketStatus::cancelled:
      return {QStringLiteral("Cancelled"), QColor(colors::grey500), QColor(kGrey700)};
  }
  return {};
}

// Gives the badge for the payment state. keepUnbreakableColumns repeats these three words to
// reserve the column's width: a changed or added word must be changed there as well, or the badge
// may be elided.
ChipLook ticketPaymentBadge(const models::Ticket& ticket) {
  switch (models::ticketPaymentState(ticket)) {
    case models::TicketPaymentState::paid:
      return {QStringLiteral("Paid"), QColor(colors::green500), QColor(kGreen700)};
    case models::TicketPaymentState::partial:
      return {QStringLiteral("Partial"), QColor(colors::orange500), QColor(kOrange700)};
    case models::TicketPaymentState::unpaid:
      return {QStringLiteral("Unpaid"), QColor(colors::red500), QColor(kRed700)};
  }
  return {};
}

// Stacks a caption over the combo box in a new widget of fixed width. The combo box becomes a
// child of that widget, so it is deleted with it and the caller should not give it another owner.
QWidget* makeLabelledComboBox(const QString& label, QComboBox* combo, int width, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* caption = makeLabel(label, TextStyle::labelMedium, 0, QColor(colors::onSurfaceVariant));
  caption->setWordWrap(false);
  column->addWidget(caption);
  column->addWidget(combo);
  combo->setParent(box);
  box->setFixedWidth(width);
  return box;
}

// -------------------------------------------------------------------------------------- page

namespace {
constexpr int kPageMargin = 12;
constexpr int kPageSpacing = 12;
}  // namespace

TicketTablePage::TicketTablePage(QWidget* top, QWidget* table, QWidget* parent)
    : QScrollArea(parent), top_(top), table_(table) {
  setObjectName(QStringLiteral("ticketTablePage"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("ticketTablePageContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
  column->setSpacing(kPageSpacing);
  column->addWidget(top);
  column->addWidget(table);
  setWidget(content);
  viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  // The height of the upper part decides how much is left for the table. Its layout requests and
  // resizes are watched because they can come without a resize of the page itself, for example
  // when its controls wrap onto another line.
  top->installEventFilter(this);
}

void TicketTablePage::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fit();
}

bool TicketTablePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == top_ &&
      (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
    fit();
  }
  return QScrollArea::eventFilter(watched, event);
}

// Gives the table the height left under the upper part, but at least three fifths of the page. In
// a viewport 600 high with 100 on top, 600 - 24 - 12 - 100 = 464 is used. With 300 on top just 264
// would be left, so the table gets 360 and the page scrolls. The flag stops a nested call, since
// changing the table's height can send layout events back here.
void TicketTablePage::fit() {
  if (fitting_) return;
  fitting_ = true;
  const int width = std::max(1, viewport()->width() - 2 * kPageMargin);
  const int top =
      top_->hasHeightForWidth() ? top_->heightForWidth(width) : top_->sizeHint().height();
  const int shown = viewport()->height();
  const int rest = shown - 2 * kPageMargin - kPageSpacing - top;
  const int height = std::max(rest, shown * 3 / 5);
  // The minimum is compared too, because the table can have the wanted height by chance without
  // being fixed to it, and the layout could then still change it.
  if (table_->height() != height || table_->minimumHeight() != height)
    table_->setFixedHeight(height);
  fitting_ = false;
}

// ------------------------------------------------------------------------------------- model

TicketTableModel::TicketTableModel(TimeFormat timeFormat, QObject* parent)
    : QAbstractTableModel(parent), timeFormat_(std::move(timeFormat)) {}

// New texts can change what a row shows without touching the order, such as the currency, which is
// not in the fingerprint. So the whole table is reported as changed. The fingerprints are taken
// again because the note and guest mark options decide what goes into them; otherwise the next
// refresh would compare against values made under the old options.
void TicketTableModel::setTexts(const Texts& texts) {
  if (texts == texts_) return;
  Q_EMIT ticketsAboutToChange();
  texts_ = texts;
  itemHashes_.fill({});
  for (Entry& row : rows_) row.fingerprint = fingerprintOf(*row.ticket);
  reportChangedRows(nullptr);
  Q_EMIT ticketsChanged();
}

// To be called before a round of changes. setTexts returns early when the texts are the same and
// then leaves the item cache alone, so the cache is emptied here in either case.
void TicketTableModel::beginRefresh(const Texts& texts) {
  setTexts(texts);
  itemHashes_.fill({});  // names and prices may have changed since the last refresh
}

// The fingerprint is taken before the pointer is moved into the entry, since the move leaves the
// parameter null. The ticket itself must not be null.
TicketTableModel::Entry TicketTableModel::entryFor(
    std::shared_ptr<const models::Ticket> ticket) const {
  const std::size_t fingerprint = fingerprintOf(*ticket);
  return {std::move(ticket), fingerprint};
}

std::size_t TicketTableModel::fingerprintOf(const models::Ticket& t) const {
  // Everything a row shows, cheaply: a changed status, payment, line, price, name, note or
  // reference changes it. The inputs of the amounts are taken rather than the amounts, which
  // would walk the lines twice; the names of an item are hashed once per refresh.
  auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
  // The store gives a ticket's texts new values, it never edits them where they lie: a text
  // that is still the same block of characters has not changed. Reading the characters of
  // every ticket would cost more than the rest together on a busy day.
  auto same = [](const QString& text) {
    std::size_t v = reinterpret_cast<std::uintptr_t>(text.constData());
    combine(v, static_cast<std::size_t>(text.size()));
    return v;
  };
  std::size_t h = same(t.number);
  // The status fills the low four bits and the sale type the bits above: values 2 and 3 give 2 |
  // 48 = 50. A status value of 16 or more would overlap the sale type.
  combine(h, static_cast<std::size_t>(t.status) | static_cast<std::size_t>(t.saleType) << 4);
  combine(h, static_cast<std::size_t>(t.openedAt.microsecondsSinceEpoch()));
  combine(h, same(t.carPlate));
  combine(h, same(t.carColorHex));
  if (texts_.withCustomerNote) combine(h, same(t.note));
  if (texts_.withGuestMark) combine(h, static_cast<std::size_t>(t.notConfirmedToGuest));
  combine(h, bits(t.discount));
  combine(h, bits(t.serviceCharge));
  combine(h, t.payments.size());
  for (const auto& payment : t.payments) {
    if (payment) combine(h, bits(payment->amount));
  }
  combine(h, t.lines.size());
  for (const auto& line : t.lines) {
    if (!line) continue;
    // The two flags take the lowest bits and the quantity is shifted above them. A gifted line of
    // 3 that was not returned gives 12 | 2 = 14, and the same line returned gives 15.
    combine(h, static_cast<std::size_t>(line->quantity) << 2 | std::size_t(line->gifted) << 1 |
                   std::size_t(line->returned));
    for (const auto& option : line->modifiers) {
      if (option) combine(h, bits(option->priceDelta));
    }
    const models::MenuItem* item = line->item.get();
    if (!item) continue;
    // A small direct-mapped cache: a menu has far fewer items than a day has lines.
    ItemHash& slot =
        itemHashes_[(reinterpret_cast<std::uintptr_t>(item) >> 4) % itemHashes_.size()];
    // A slot is recognised by the item's address alone, so a renamed or repriced item at the same
    // address would give its old hash. That is why each refresh empties the cache first. Two items
    // that share a slot replace each other, which costs a new hash but does not change the result.
    if (slot.item != item) {
      std::size_t names = ::qHash(item->name);
      combine(names, ::qHash(item->nameAr));
      combine(names, bits(item->price));
      combine(names, bits(item->taxRate));
      slot = {item, names};
    }
    combine(h, slot.hash);
  }
  return h;
}

// Replaces the whole list, in the order given. The item cache is emptied before the fingerprints
// are taken, so that they reflect the menu's present names and prices. The tickets must not be
// null.
void TicketTableModel::setTickets(TicketList tickets) {
  itemHashes_.fill({});
  std::vector<Entry> entries;
  entries.reserve(tickets.size());
  for (auto& ticket : tickets) entries.push_back(entryFor(std::move(ticket)));
  setEntries(std::move(entries));
}

// Takes the cheapest way that leads to the new list: report changed rows if the tickets are the
// same, insert and remove runs if some came or went, or reset the model. The view saves its scroll
// anchor and selected ticket at the first signal, so that signal has to come before any change of
// rows_.
void TicketTableModel::setEntries(std::vector<Entry> next) {
  Q_EMIT ticketsAboutToChange();
  const bool same = next.size() == rows_.size() &&
                    std::equal(next.begin(), next.end(), rows_.begin(),
                               [](const Entry& a, const Entry& b) { return a.ticket == b.ticket; });
  // When applyRuns succeeds, rows_ holds the same tickets as next in the same order, which is what
  // reportChangedRows needs. Inserted rows already have their new fingerprints, so just the orders
  // that stayed can be reported there.
  if (same || applyRuns(next)) {
    reportChangedRows(&next);
  } else {
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
  }
  Q_EMIT ticketsChanged();
}

// Opens a series of refreshTicketAt, insertTicket and removeTicketAt calls, which endEdit closes.
// The view saves its scroll position here and restores it once at the end, so an edit outside such
// a pair would leave the list shifted by the height of the rows added or removed above.
void TicketTableModel::beginEdit() {
  Q_EMIT ticketsAboutToChange();
  itemHashes_.fill({});
}

// Takes the order's fingerprint again and signals just when it differs, so a notification that
// changed nothing visible costs neither a measurement nor a repaint. A row out of range is
// ignored.
void TicketTableModel::refreshTicketAt(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  Entry& entry = rows_[static_cast<std::size_t>(row)];
  const std::size_t fingerprint = fingerprintOf(*entry.ticket);
  if (fingerprint == entry.fingerprint) return;
  entry.fingerprint = fingerprint;
  Q_EMIT dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

// The row is clamped, so a number past the end appends and a negative one inserts at the top. Qt
// needs beginInsertRows before the container changes and endInsertRows after it. The view measures
// the new row during the latter, so the entry must be complete by then.
void TicketTableModel::insertTicket(int row, std::shared_ptr<const models::Ticket> ticket) {
  row = std::clamp(row, 0, static_cast<int>(rows_.size()));
  beginInsertRows(QModelIndex(), row, row);
  rows_.insert(rows_.begin() + row, entryFor(std::move(ticket)));
  endInsertRows();
}

void TicketTableModel::removeTicketAt(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  beginRemoveRows(QModelIndex(), row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void TicketTableModel::endEdit() { Q_EMIT ticketsChanged(); }

// Turns rows_ into next by removing and inserting runs, or returns false with rows_ untouched.
// From A B C D to A C X D, the head is A and the tail is D. B is in the old middle alone, so row 1
// is removed; C is kept; X is new, so row 2 is inserted. All checks come before the first change,
// because the caller answers false with a reset.
bool TicketTableModel::applyRuns(const std::vector<Entry>& next) {
  // Only the part between the common head and tail can differ.
  std::size_t head = 0;
  while (head < rows_.size() && head < next.size() && rows_[head].ticket == next[head].ticket)
    ++head;
  // Both limits leave out the head, so the head and tail cannot claim the same row. From A B to A
  // B X B the head is 2 and no old row is left for a tail. Without the limit B would count twice
  // and the middle would get a negative length.
  std::size_t tail = 0;
  while (tail < rows_.size() - head && tail < next.size() - head &&
         rows_[rows_.size() - 1 - tail].ticket == next[next.size() - 1 - tail].ticket) {
    ++tail;
  }
  const std::size_t oldEnd = rows_.size() - tail;
  const std::size_t newEnd = next.size() - tail;

  // Both sets hold just the middle parts, so for one new order in a long list they have a handful
  // of entries. Orders are compared by address, as elsewhere in the model: a replaced ticket
  // object counts as one order gone and another come, even with the same number.
  std::unordered_set<const models::Ticket*> inNext;
  inNext.reserve(newEnd - head);
  for (std::size_t j = head; j < newEnd; ++j) inNext.insert(next[j].ticket.get());
  std::unordered_set<const models::Ticket*> inOld;
  inOld.reserve(oldEnd - head);
  for (std::size_t i = head; i < oldEnd; ++i) inOld.insert(rows_[i].ticket.get());

  std::vector<std::pair<int, int>> removals;
  std::vector<const models::Ticket*> kept;
  for (std::size_t i = head; i < oldEnd; ++i) {
    const models::Ticket* t = rows_[i].ticket.get();
    if (inNext.count(t)) {
      kept.push_back(t);
    } else if (!removals.empty() && removals.back().second == static_cast<int>(i) - 1) {
      removals.back().second = static_cast<int>(i);
    } else {
      removals.emplace_back(static_cast<int>(i), static_cast<int>(i));
    }
  }
  std::vector<std::pair<int, int>> insertions;
  std::size_t k = 0;
  for (std::size_t j = head; j < newEnd; ++j) {
    const models::Ticket* t = next[j].ticket.get();
    if (k < kept.size() && kept[k] == t) {
      ++k;
    } else if (inOld.count(t)) {
      return false;  // moved: not a matter of inserting and removing
    } else if (!insertions.empty() && insertions.back().second == static_cast<int>(j) - 1) {
      insertions.back().second = static_cast<int>(j);
    } else {
      insertions.emplace_back(static_cast<int>(j), static_cast<int>(j));
    }
  }
  // Reached with orders left over when one stood twice in the old middle and stands once in the
  // new one. Removing by membership would keep both copies, so this case also goes to the reset.
  if (k != kept.size()) return false;
  if (removals.size() + insertions.size() > kMaxRunsInPlace) return false;

  // The runs are row numbers of the old list. Going from the last to the first, each removal
  // shifts just rows that are already dealt with, and the earlier numbers stay valid.
  for (auto run = removals.rbegin(); run != removals.rend(); ++run) {
    beginRemoveRows(QModelIndex(), run->first, run->second);
    rows_.erase(rows_.begin() + run->first, rows_.begin() + run->second + 1);
    endRemoveRows();
  }
  // These are row numbers of the finished list. Going upwards, everything above a run is already
  // in its final place when that run is inserted. The other direction would put rows in at wrong
  // places or past the end.
  for (const auto& [first, last] : insertions) {
    beginInsertRows(QModelIndex(), first, last);
    rows_.insert(rows_.begin() + first, next.begin() + first, next.begin() + last + 1);
    endInsertRows();
  }
  return true;
}

void TicketTableModel::reportChangedRows(const std::vector<Entry>* next) {
  // With `next` (the same tickets as the rows, in order), the rows whose fingerprint differs;
  // without, every row.
  const int n = static_cast<int>(rows_.size());
  if (!next) {
    if (n > 0) Q_EMIT dataChanged(index(0, 0), index(n - 1, kColumnCount - 1));
    return;
  }
  int runStart = -1;
  // Goes one step past the last row, with changed false, to close a run that reaches the end. With
  // 8 rows of which 2, 3 and 7 differ, it sends one signal for 2 to 3 and one for 7, the latter
  // when r is 8. Joining neighbours spares the view a signal per row.
  for (int r = 0; r <= n; ++r) {
    bool changed = false;
    if (r < n) {
      const std::size_t fingerprint = (*next)[r].fingerprint;
      changed = fingerprint != rows_[r].fingerprint;
      rows_[r].fingerprint = fingerprint;
    }
    if (changed && runStart < 0) runStart = r;
    if (!changed && runStart >= 0) {
      Q_EMIT dataChanged(index(runStart, 0), index(r - 1, kColumnCount - 1));
      runStart = -1;
    }
  }
}

std::shared_ptr<const models::Ticket> TicketTableModel::ticketAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return rows_[row].ticket;
}

// Searches from the top and compares addresses without reading the ticket, so the view can look up
// an order that it remembered as a bare pointer. Returns -1 for null or for an order no longer
// shown.
int TicketTableModel::rowOfTicket(const models::Ticket* ticket) const {
  if (!ticket) return -1;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].ticket.get() == ticket) return static_cast<int>(i);
  }
  return -1;
}

// The text as it is drawn, which differs from cellText in the details column: there the quantity
// and the name are isolated for mixed directions. Heights must be measured with this same string,
// since the marks can change where a mixed line breaks.
QString TicketTableModel::shownText(int row, int column) const {
  if (column != detailsColumn) return cellText(row, column);
  const auto ticket = ticketAt(row);
  return ticket ? ticketOrderDetails(*ticket, texts_.languageCode, texts_.withCustomerNote, true,
                                     texts_.withGuestMark)
                : QString();
}

QString TicketTableModel::cellText(int row, int column) const {
  const auto ticket = ticketAt(row);
  if (!ticket) return QString();
  const models::Ticket& t = *ticket;
  switch (column) {
    case numberColumn:
      return t.number;
    case dateColumn:
      return timeText(t.openedAt);
    case detailsColumn:
      return ticketOrderDetails(t, texts_.languageCode, texts_.withCustomerNote, false,
                                texts_.withGuestMark);
    case saleTypeColumn:
      return models::saleTypeLabel(t.saleType);
    case vehicleColumn: {
      const QStringList lines = vehicleInfoLines(t);
      return lines.isEmpty() ? QStringLiteral("-") : lines.join(QLatin1Char('\n'));
    }
    case totalColumn:
      return texts_.currency + QLatin1Char(' ') + core::amountText(t.total());
    case statusColumn:
      return ticketStatusChip(t.status).text + QLatin1Char('\n') + ticketPaymentBadge(t).text;
    default:
      return QString();
  }
}

// Remembers formatted times. The key is twice the microseconds plus one for UTC, so the same
// moment as local time and as UTC gets two entries: 5 microseconds give 10 and 11. The table is
// emptied past 20000 entries to bound its memory.
QString TicketTableModel::timeText(const core::DateTime& time) const {
  // Drawn for every row on screen at every paint, and reading a local time is slow.
  const std::int64_t key = time.microsecondsSinceEpoch() * 2 + (time.isUtc() ? 1 : 0);
  const auto found = timeTexts_.constFind(key);
  if (found != timeTexts_.constEnd()) return *found;
  const QString text = timeFormat_ ? timeFormat_(time) : time.toIso8601();
  if (timeTexts_.size() > 20000) timeTexts_.clear();
  timeTexts_.insert(key, text);
  return text;
}

int TicketTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TicketTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant TicketTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    return cellText(index.row(), index.column());
  }
  return {};
}

QString TicketTableModel::headerText(int column) {
  static const char* const kHeaders[] = {
      "Order No.", "Date and time", "Order Details", "Sales Type", "Vehicle", "Total", "Status"};
  if (column < 0 || column >= kColumnCount) return QString();
  return QString::fromLatin1(kHeaders[column]);
}

QVariant TicketTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return headerText(section);
}

// ---------------------------------------------------------------------------- delegate, header

// Heights of texts at a width. Plain Latin lines that fit take the font's line height without a
// layout; everything else is laid out once and remembered.
class TicketTableView::TextHeights {
 public:
  // Returns the height that a text takes at this width, trying the cheap ways first: empty is 0, a
  // short run of digits is one line, then the cache, then a measurement. Digits that do not fit on
  // one line go on to the general way, which wraps them.
  int height(const QString& text, const QFont& font, int width, Qt::LayoutDirection direction) {
    if (text.isEmpty()) return 0;
    // Order numbers: digits of one width, no shaping needed.
    if (std::all_of(text.begin(), text.end(),
                    [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; })) {
      // Counts each digit at the width of the widest one, so the estimate errs towards too wide.
      // With an advance of 9, "10234" needs 45 pixels: a column of 45 takes the shortcut, one of
      // 44 is measured properly.
      const int digits = static_cast<int>(text.size()) * digitAdvance(font);
      if (digits <= width) return lineHeight(font);
    }
    // Measuring shapes the text, which costs far more than a look-up: the texts of a day's
    // orders repeat ("2 x Burger", "Quick", "OMR 2.500"), so each is measured once.
    MeasureKey key{text, width, font.pixelSize(), font.weight(), direction == Qt::RightToLeft};
    const auto found = cache_.constFind(key);
    if (found != cache_.constEnd()) return *found;
    if (cache_.size() > 50000) cache_.clear();
    const int h = measure(text, font, width, direction);
    cache_.insert(std::move(key), h);
    return h;
  }

  // The height of one line, remembered by size and weight: 13 px bold (700) has the key 13700. It
  // comes from the same layout as the wrapped texts, so rows that took a shortcut are as high as
  // rows that were laid out.
  int lineHeight(const QFont& font) {
    const int key = font.pixelSize() * 1000 + font.weight();
    auto found = lineHeights_.constFind(key);
    if (found != lineHeights_.constEnd()) return *found;
    const int h = slowTextHeight(QStringLiteral("Xg"), font, 1000, Qt::LeftToRight);
    lineHeights_.insert(key, h);
    return h;
  }

  void clear() { cache_.clear(); }

 private:
  // Plain Latin lines that fit take the font's line height without a layout.
  int measure(const QString& text, const QFont& font, int width, Qt::LayoutDirection direction) {
    // Counts the lines separated by line breaks, as long as each fits the width: "2 x Burger" over
    // "1 x Tea" gives two line heights. A single line that is too wide sends the whole text to the
    // layout, because its wrapping cannot be told from its width.
    if (isPlainLatin(text)) {
      const QFontMetrics metrics(font);
      int lines = 0;
      bool fits = true;
      for (const QStringView paragraph : QStringView(text).split(QLatin1Char('\n'))) {
        if (metrics.horizontalAdvance(paragraph.toString()) > width) {
          fits = false;
          break;
        }
        ++lines;
      }
      if (fits) return lines * lineHeight(font);
    }
    return slowTextHeight(text, font, width, direction);
  }

  // The extra pixel leaves room for rounding, as a too small value here would let a number pass as
  // one line that the drawing then breaks in two.
  int digitAdvance(const QFont& font) {
    const int key = font.pixelSize() * 1000 + font.weight();
    auto found = digitAdvances_.constFind(key);
    if (found != digitAdvances_.constEnd()) return *found;
    // The widest digit, so that a number that fits here fits however it is written.
    int widest = 0;
    const QFontMetrics metrics(font);
    for (char c = '0'; c <= '9'; ++c)
      widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(c)));
    digitAdvances_.insert(key, widest + 1);
    return widest + 1;
  }

  QHash<MeasureKey, int> cache_;
  QHash<int, int> lineHeights_;
  QHash<int, int> digitAdvances_;
};

// What the rows draw, kept between paints: a table painted again after a new order (every row
// on screen moves down by one) draws the same texts at the same widths and the same few chips,
// and laying out and shaping them again would be most of the paint.
class TicketTableView::PaintCache {
 public:
  // Draws a text from its remembered layout, making it at first use. The key has the width but not
  // the position, so a row that moved down finds its texts again. The font and width must match
  // those used for measuring, or the lines break elsewhere than the row's height allows for.
  void drawText(QPainter* painter, const QRect& rect, const QString& text, const QFont& font,
                const QColor& color, Qt::LayoutDirection textDirection, bool alignRight) {
    if (text.isEmpty()) return;
    LayoutKey key{text, rect.width(), font.pixelSize(), font.weight(), textDirection, alignRight};
    auto found = layouts_.constFind(key);
    if (found == layouts_.constEnd()) {
      // Two generations: the texts drawn lately stay, the others go without a burst of work.
      if (layouts_.size() >= kMostLayouts) olderLayouts_ = std::exchange(layouts_, {});
      // When the current generation reaches 2000 layouts it becomes the older one, and the
      // previous older one is dropped. A text still in use is taken back from the older generation
      // instead of being laid out again, so at most about 4000 layouts are held.
      std::shared_ptr<ParagraphLayouts> layout = olderLayouts_.take(key);
      if (!layout) {
        layout = std::make_shared<ParagraphLayouts>(
            text, font, wrapOption(textDirection, alignRight), rect.width(), true);
      }
      found = layouts_.insert(std::move(key), std::move(layout));
    }
    painter->setPen(color);
    (*found)->draw(painter, rect);
  }

  void drawChip(QPainter* painter, const ChipBox& chip, const QFont& font, double tint) {
    if (chip.rect.isEmpty()) return;
    const qreal ratio = painter->device()->devicePixelRatioF();
    const bool rightToLeft = painter->layoutDirection() == Qt::RightToLeft;
    ChipKey key{chip.look.text,
                chip.look.color.rgba(),
                chip.look.ink.rgba(),
                chip.rect.size(),
                chip.arrow,
                rightToLeft,
                static_cast<int>(std::lround(tint * 1000)),
                font.pixelSize(),
                font.weight(),
                ratio};
    auto found = chips_.constFind(key);
    if (found == chips_.constEnd()) {
      if (chips_.size() > kMostChips) chips_.clear();
      // The pixmap has the chip's size in device pixels: 95 by 25 at a ratio of 2 becomes 190 by
      // 50. With the ratio set on it, the painter below still works in the chip's own coordinates
      // and the result is sharp on dense screens.
      QPixmap pixmap(chip.rect.size() * ratio);
      pixmap.setDevicePixelRatio(ratio);
      pixmap.fill(Qt::transparent);
      QPainter onPixmap(&pixmap);
      onPixmap.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
      ChipBox atOrigin = chip;
      // The chip is painted at the origin, so that one pixmap serves every row with the same look,
      // and its place in the row matters just when the pixmap is drawn.
      atOrigin.rect.moveTopLeft(QPoint(0, 0));
      paintChip(&onPixmap, atOrigin, font, tint);
      onPixmap.end();
      found = chips_.insert(std::move(key), std::move(pixmap));
    }
    painter->drawPixmap(chip.rect.topLeft(), *found);
  }

  void clear() {
    layouts_.clear();
    olderLayouts_.clear();
    chips_.clear();
  }

 private:
  static constexpr qsizetype kMostLayouts = 2000;
  static constexpr qsizetype kMostChips = 200;
  QHash<LayoutKey, std::shared_ptr<ParagraphLayouts>> layouts_;
  QHash<LayoutKey, std::shared_ptr<ParagraphLayouts>> olderLayouts_;
  QHash<ChipKey, QPixmap> chips_;
};

class TicketTableView::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(TicketTableView* view) : QStyledItemDelegate(view), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const Metrics& m = view_->metrics();
    const TicketTableModel* model = view_->ticketModel();
    const auto ticket = model ? model->ticketAt(index.row()) : nullptr;
    if (!ticket) return;
    painter->save();
    painter->setLayoutDirection(option.direction);
    if (view_->cards_) {
      // In card mode the columns after the first are hidden, and the one visible cell spans the
      // row. The card is therefore painted from column 0, with none of the cell code below.
      if (index.column() == 0) paintCard(painter, option, index.row(), *ticket);
      painter->restore();
      return;
    }
    if (option.state & QStyle::State_Selected) {
      painter->fillRect(option.rect, withOpacity(colors::primary, 0.08));
    }
    painter->fillRect(QRect(option.rect.left(), option.rect.top(), option.rect.width(), 1),
                      QColor(colors::cardBorder));
    const QRect content = view_->cellContent(option.rect, index.column(), option.direction);
    const QColor ink(colors::onSurface);
    switch (index.column()) {
      case TicketTableModel::statusColumn: {
        // The same call with the same font and spacing is made in measureRow for the height and in
        // statusChipRect for taps. A different spacing here would draw the chip away from the
        // place that reacts to a press.
        const auto [status, payment] =
            layoutChips(*ticket, content, m.boldFont, m.statusSpacing, option.direction);
        view_->paintCache_->drawChip(painter, status, m.boldFont, 0.14);
        view_->paintCache_->drawChip(painter, payment, m.boldFont, 0.12);
        break;
      }
      case TicketTableModel::vehicleColumn: {
        QRect text = content;
        if (const auto swatch = view_->swatchFor(*ticket)) {
          // The side of 14 or 18 and the gap of 7 are the numbers that measureRow takes off the
          // column's width. With a 14 px circle at 0 the text starts at 21. If one place changes
          // without the other, the plate may wrap into a line that the row has no height for.
          const int side = m.compact ? 14 : 18;
          const int lineHeight = view_->heights_->lineHeight(m.vehicleFont);
          QRect circle(0, content.top() + std::max(0, (lineHeight - side) / 2), side, side);
          if (option.direction == Qt::RightToLeft) {
            circle.moveRight(content.right());
            text.setRight(circle.left() - 7);
          } else {
            circle.moveLeft(content.left());
            text.setLeft(circle.right() + 1 + 7);
          }
          painter->setRenderHint(QPainter::Antialiasing);
          painter->setBrush(*swatch);
          painter->setPen(QPen(withOpacity(QColor(Qt::black), 0.38), 1));
          painter->drawEllipse(QRectF(circle).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        view_->paintCache_->drawText(painter, text, model->cellText(index.row(), index.column()),
                                     m.vehicleFont, ink, Qt::LayoutDirectionAuto,
                                     option.direction == Qt::RightToLeft);
        break;
      }
      default: {
        const Qt::LayoutDirection direction = view_->directionOf(index.column());
        view_->paintCache_->drawText(
            painter, content, model->shownText(index.row(), index.column()), m.font, ink, direction,
            direction == Qt::RightToLeft || option.direction == Qt::RightToLeft);
      }
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return QSize(view_->columnWidth(index.column()), view_->rowHeight(index.row()));
  }

 private:
  // Paints the parts that cardParts placed. That function also gives measureRow the card's height,
  // so a new part belongs there first: something drawn here alone would overlap or be cut off.
  void paintCard(QPainter* painter, const QStyleOptionViewItem& option, int row,
                 const models::Ticket& ticket) const {
    const Metrics& m = view_->metrics();
    const TicketTableModel* model = view_->ticketModel();
    const CardParts parts = view_->cardParts(ticket, row, option.rect, option.direction);
    const bool rtl = option.direction == Qt::RightToLeft;
    PaintCache& cache = *view_->paintCache_;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor(colors::cardBorder), 1));
    painter->setBrush(QColor(colors::surface));
    painter->drawRoundedRect(QRectF(parts.box).adjusted(0.5, 0.5, -0.5, -0.5), kOrderCardRadius,
                             kOrderCardRadius);
    const QColor ink(colors::onSurface);
    cache.drawText(painter, parts.number, model->cellText(row, TicketTableModel::numberColumn),
                   m.boldFont, ink, Qt::LayoutDirectionAuto, rtl);
    cache.drawText(painter, parts.total, model->cellText(row, TicketTableModel::totalColumn),
                   m.boldFont, ink, Qt::LayoutDirectionAuto, !rtl);
    cache.drawText(painter, parts.meta, view_->cardMetaText(row), m.font,
                   QColor(colors::onSurfaceVariant), Qt::LayoutDirectionAuto, rtl);
    const Qt::LayoutDirection details = view_->directionOf(TicketTableModel::detailsColumn);
    cache.drawText(painter, parts.details, model->shownText(row, TicketTableModel::detailsColumn),
                   m.font, ink, details, details == Qt::RightToLeft || rtl);
    if (!parts.swatch.isEmpty()) {
      if (const auto swatch = view_->swatchFor(ticket)) {
        painter->setBrush(*swatch);
        painter->setPen(QPen(withOpacity(QColor(Qt::black), 0.38), 1));
        painter->drawEllipse(QRectF(parts.swatch).adjusted(0.5, 0.5, -0.5, -0.5));
      }
    }
    if (!parts.vehicle.isEmpty()) {
      cache.drawText(painter, parts.vehicle, model->cellText(row, TicketTableModel::vehicleColumn),
                     m.vehicleFont, ink, Qt::LayoutDirectionAuto, rtl);
    }
    cache.drawChip(painter, {parts.statusChip, ticketStatusChip(ticket.status), true}, m.boldFont,
                   0.14);
    cache.drawChip(painter, {parts.paymentBadge, ticketPaymentBadge(ticket), false}, m.boldFont,
                   0.12);
  }

  TicketTableView* view_;
};

class TicketTableView::Header : public QHeaderView {
 public:
  explicit Header(TicketTableView* view) : QHeaderView(Qt::Horizontal, view), view_(view) {
    setSectionResizeMode(QHeaderView::Fixed);
    setMinimumSectionSize(1);
    setSectionsClickable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
  }

  // Keeps the height that layoutColumns worked out and asks for a new geometry when it differs.
  // The equality check avoids laying out the view again for the same height.
  void setHeight(int height) {
    if (height == height_) return;
    height_ = height;
    updateGeometry();
  }

  QSize sizeHint() const override {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(height_);
    return size;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setLayoutDirection(layoutDirection());
    int left = INT_MAX;
    int right = INT_MIN;
    for (int i = 0; i < count(); ++i) {
      const int x = sectionViewportPosition(i);
      left = std::min(left, x);
      right = std::max(right, x + sectionSize(i));
    }
    if (left >= right) return;
    // Rounded on top, square where the rows begin.
    const QRectF band(left, 0, right - left, height());
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // The union of a band with four round corners and a rectangle over its lower half has round
    // corners at the top and square ones below. The winding fill is what makes the overlap count
    // as filled instead of as a hole.
    path.addRoundedRect(band, kCardRadius, kCardRadius);
    path.addRect(band.adjusted(0, band.height() / 2, 0, 0));
    painter.fillPath(path.simplified(), QColor(kHeaderBackground));
    const Metrics& m = view_->metrics();
    for (int i = 0; i < count(); ++i) {
      const QRect section(sectionViewportPosition(i), 0, sectionSize(i), height());
      const QRect content = view_->cellContent(section, i, layoutDirection());
      const QString text = TicketTableModel::headerText(i);
      view_->paintCache_->drawText(&painter, content, text, m.boldFont, QColor(colors::onSurface),
                                   Qt::LayoutDirectionAuto, layoutDirection() == Qt::RightToLeft);
    }
  }

 private:
  TicketTableView* view_;
  int height_ = 0;
};

// -------------------------------------------------------------------------------------- view

namespace {

// A scroll bar that is drawn again only when it would look different. A new order changes the
// range of a long list by one row, which moves the handle by less than a pixel: drawing the bar
// again for it cost as much as the rows that did change.
class StillScrollBar final : public QScrollBar {
 public:
  StillScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

 protected:
  // Passes a change of range or value on when the handle's rectangle or the state of an arrow
  // differs from what was last shown. Other kinds of change go straight to the base class.
  void sliderChange(SliderChange change) override {
    if (change == SliderRangeChange || change == SliderValueChange) {
      const Look now = look();
      if (now == shown_) return;
      shown_ = now;
    }
    QScrollBar::sliderChange(change);
  }

  void paintEvent(QPaintEvent* event) override {
    // Notes the look at each paint as well, since a resize or a new style repaints the bar without
    // going through sliderChange, and the next comparison must be with what is on screen.
    shown_ = look();
    QScrollBar::paintEvent(event);
  }

 private:
  struct Look {
    QRect handle;
    bool atStart = false;  // the arrows are drawn enabled or not by these
    bool atEnd = false;
    bool operator==(const Look&) const = default;
  };

  Look look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() <= minimum(), value() >= maximum()};
  }

  Look shown_;
};

}  // namespace

TicketTableView::TicketTableView(TicketTableStyle style, QWidget* parent)
    : QTableView(parent),
      style_(style),
      heights_(std::make_unique<TextHeights>()),
      paintCache_(std::make_unique<PaintCache>()),
      delegate_(new Delegate(this)),
      header_(new Header(this)) {
  setHorizontalHeader(header_);
  setVerticalScrollBar(new StillScrollBar(Qt::Vertical, this));
  setItemDelegate(delegate_);
  verticalHeader()->hide();
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setFrameShape(QFrame::NoFrame);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setTabKeyNavigation(false);
  // Move events are needed with no button down: mouseMoveEvent sets the cursor over a chip from
  // them, and notices from them that a press has ended whose release did not arrive.
  setMouseTracking(true);
  setStyleSheet(QStringLiteral("QTableView { border: none; border-radius: 0; background: %1; }")
                    .arg(QColor(colors::surface).name()));
  // The rows paint every pixel of the viewport (paintEvent fills it first), so what lies beneath
  // it is not painted too: a new order repaints the rows on screen, not the page, the card and
  // the screen under them as well.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // A press on a status chip is not handed to the base class, so it leads to no clicked signal,
  // and a tap on a chip does not also count as a tap on the row.
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (model_ && index.isValid()) Q_EMIT rowTapped(model_->ticketAt(index.row()));
  });
  layoutColumns(true);
}

TicketTableView::~TicketTableView() = default;

// Connects the view to the model after setModel, and this order matters. Qt calls slots in the
// order of their connection, so the headers have made the sections for new rows by the time
// measureRows sets their heights.
void TicketTableView::setTicketModel(TicketTableModel* model) {
  model_ = model;
  setModel(model);
  // Saves where the list is and which order is selected while the rows are still the old ones.
  // Both are remembered by ticket and not by row number, because the numbers shift when orders
  // come or go.
  connect(model, &TicketTableModel::ticketsAboutToChange, this, [this] {
    anchor_ = captureAnchor();
    const QModelIndexList selected =
        selectionModel() ? selectionModel()->selectedRows() : QModelIndexList{};
    selected_ = selected.isEmpty() ? nullptr : model_->ticketAt(selected.front().row()).get();
  });
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { measureRows(first, last); });
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            measureRows(topLeft.row(), bottomRight.row());
          });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    measureRows(0, model_->rowCount() - 1);
    // The reset dropped the selection: take the same ticket again when it is still shown.
    const int row = model_->rowOfTicket(selected_);
    if (row >= 0) {
      selectionModel()->select(model_->index(row, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
  });
  // Comes after the rows were inserted, removed and measured, so the anchor's new position is
  // computed from final heights.
  connect(model, &TicketTableModel::ticketsChanged, this, [this] { restoreAnchor(anchor_); });
  layoutColumns(true);
}

// Gives the part of a cell that holds its text, for the header and the rows alike. The gap between
// two columns is split between them: of 13 pixels, 6 go after the left column and 7 before the
// right one. The outer sides of the first and last columns take the left inset. layoutColumns adds
// the same numbers to the section widths, so both have to change together.
QRect TicketTableView::cellContent(const QRect& section, int column,
                                   Qt::LayoutDirection direction) const {
  const int insetH = metrics_.insets.left();
  const int lead = column == 0 ? insetH : metrics_.gap - metrics_.gap / 2;
  const int trail = column == TicketTableModel::kColumnCount - 1 ? insetH : metrics_.gap / 2;
  QRect r = section.adjusted(0, metrics_.insets.top(), 0, -metrics_.insets.bottom());
  if (direction == Qt::RightToLeft) {
    r.adjust(trail, 0, -lead, 0);
  } else {
    r.adjust(lead, 0, -trail, 0);
  }
  // The last section also fills what is left of the viewport; its cells keep their width.
  if (column == TicketTableModel::kColumnCount - 1 && r.width() > contentWidths_[column]) {
    // The start edge stays and the surplus is left empty at the end. Otherwise the chips would be
    // laid out in more width than measureRow assumed, and could stand in one line in a row that
    // was made high enough for two.
    if (direction == Qt::RightToLeft) {
      r.setLeft(r.right() - contentWidths_[column] + 1);
    } else {
      r.setWidth(contentWidths_[column]);
    }
  }
  return r;
}

QString TicketTableView::cardMetaText(int row) const {
  return model_->cellText(row, TicketTableModel::dateColumn) + QStringLiteral(" - ") +
         model_->cellText(row, TicketTableModel::saleTypeColumn);
}

// Places the parts of one order's card in rowRect, from top to bottom, and finds the card's height
// on the way. Just the position and width of rowRect matter, so measureRow can pass a height of 1
// and read the bottom of the box. Swatch and vehicle stay null rectangles for an order without
// them.
TicketTableView::CardParts TicketTableView::cardParts(const models::Ticket& ticket, int row,
                                                      const QRect& rowRect,
                                                      Qt::LayoutDirection direction) const {
  // Laid out from the left, then mirrored for a right-to-left window.
  const Metrics& m = metrics_;
  CardParts p;
  p.box = QRect(rowRect.left() + kOrderCardSide, rowRect.top() + kOrderCardGap / 2,
                std::max(1, rowRect.width() - 2 * kOrderCardSide), 1);
  const QRect inner = p.box.adjusted(kOrderCardPadH, kOrderCardPadV, -kOrderCardPadH, 0);
  const int width = std::max(1, inner.width());
  const int boldLine = heights_->lineHeight(m.boldFont);
  int y = inner.top();

  // The number at the start, the total at the end of the first line.
  const QString total = model_->cellText(row, TicketTableModel::totalColumn);
  const int totalWidth = std::min(width, QFontMetrics(m.boldFont).horizontalAdvance(total) + 2);
  // In a row 400 wide the box is 384 and its inside 356. A total of 78 + 2 = 80 pixels leaves 356
  // - 80 - 12 = 264 for the number, which wraps if it is longer. The total takes its room first,
  // as it is drawn on a single line.
  const int numberWidth = std::max(1, width - totalWidth - 12);
  const int numberHeight =
      std::max(boldLine, heights_->height(model_->cellText(row, TicketTableModel::numberColumn),
                                          m.boldFont, numberWidth, Qt::LayoutDirectionAuto));
  p.number = QRect(inner.left(), y, numberWidth, numberHeight);
  p.total = QRect(inner.right() - totalWidth + 1, y, totalWidth, boldLine);
  y += numberHeight + 4;

  const int metaHeight =
      heights_->height(cardMetaText(row), m.font, width, Qt::LayoutDirectionAuto);
  p.meta = QRect(inner.left(), y, width, metaHeight);
  y += metaHeight + 8;

  const int detailsHeight =
      heights_->height(model_->shownText(row, TicketTableModel::detailsColumn), m.font, width,
                       directionOf(TicketTableModel::detailsColumn));
  p.details = QRect(inner.left(), y, width, detailsHeight);
  y += detailsHeight + 8;

  if (!vehicleInfoLines(ticket).isEmpty()) {
    int left = inner.left();
    int textWidth = width;
    int swatchSide = 0;
    if (swatchFor(ticket)) {
      swatchSide = 14;
      const int line = heights_->lineHeight(m.vehicleFont);
      p.swatch = QRect(left, y + std::max(0, (line - swatchSide) / 2), swatchSide, swatchSide);
      left += swatchSide + 7;
      textWidth = std::max(1, textWidth - swatchSide - 7);
    }
    const int vehicleHeight =
        heights_->height(model_->cellText(row, TicketTableModel::vehicleColumn), m.vehicleFont,
                         textWidth, Qt::LayoutDirectionAuto);
    p.vehicle = QRect(left, y, textWidth, vehicleHeight);
    y += std::max(vehicleHeight, swatchSide) + 8;
  }

  // The height given is far larger than a chip, so that it does not limit the chips and just the
  // width decides whether the badge goes to a second line. The direction is left-to-right because
  // the mirroring below covers these two parts as well.
  const auto [status, payment] = layoutChips(ticket, QRect(inner.left(), y, width, 1 << 20),
                                             m.boldFont, m.statusSpacing, Qt::LeftToRight);
  p.statusChip = status.rect;
  p.paymentBadge = payment.rect;
  y = std::max(status.rect.bottom(), payment.rect.bottom()) + 1;
  // The box began with a height of 1 and gets its real bottom now that the last part is placed.
  // The 1 is taken off because QRect's bottom edge is inclusive.
  p.box.setBottom(y + kOrderCardPadV - 1);

  if (direction == Qt::RightToLeft) {
    // Mirrors about the middle of the box. For a box from 8 to 391 the axis is 399, and a part
    // from 22 to 101 moves to 399 - 101 = 298 and ends at 377, which leaves the same 14 pixels of
    // padding on the right. Null rectangles are skipped so that they stay recognisable as absent.
    const int axis = p.box.left() + p.box.right();
    for (QRect* r : {&p.number, &p.total, &p.meta, &p.details, &p.swatch, &p.vehicle, &p.statusChip,
                     &p.paymentBadge}) {
      if (!r->isNull()) r->moveLeft(axis - r->right());
    }
  }
  return p;
}

// The paragraph direction of a column's text. Order details follow the language they are shown in,
// so a line that begins with a number or a Latin name still runs from the right; elsewhere the
// text itself decides.
Qt::LayoutDirection TicketTableView::directionOf(int column) const {
  if (column == TicketTableModel::detailsColumn && model_ && model_->texts().detailsRightToLeft) {
    return Qt::RightToLeft;
  }
  return Qt::LayoutDirectionAuto;
}

// Returns no colour when the order has no vehicle details, refers to a table, or has a blank
// colour. Measuring and painting both ask here, so the room beside the text is reserved exactly
// when a circle is drawn.
std::optional<QColor> TicketTableView::swatchFor(const models::Ticket& ticket) const {
  if (!models::ticketHasVehicleInfo(ticket) || models::ticketUsesTableReference(ticket) ||
      core::isBlank(ticket.carColorHex)) {
    return std::nullopt;
  }
  return vehicleSwatchColor(ticket.carColorHex);
}

// Adjusts the widths that layoutColumns shared out by flex. It first finds the least width of each
// column, then moves spare width from the date and details columns to those that fall short, and
// finally raises whatever is still too narrow. Needs the fonts in metrics_, layoutWidth_ and the
// widest words to be up to date.
void TicketTableView::keepUnbreakableColumns() {
  // The order number, the total ("OMR 12.390") and the status chips are never broken: on a narrow
  // table those columns keep the width of their texts and the wrapping columns give it up.
  const QFontMetrics metrics(metrics_.font);
  const QString currency = model_ ? model_->texts().currency : QString();
  std::array<int, TicketTableModel::kColumnCount> least{};
  least[TicketTableModel::numberColumn] = metrics.horizontalAdvance(QStringLiteral("00000")) + 2;
  least[TicketTableModel::totalColumn] =
      metrics.horizontalAdvance(currency + QStringLiteral(" 0000.000")) + 2;
  int chips = 0;
  using models::TicketStatus;
  for (const TicketStatus status :
       {TicketStatus::open, TicketStatus::ready, TicketStatus::closed, TicketStatus::cancelled}) {
    chips =
        std::max(chips, chipSize(ticketStatusChip(status).text, metrics_.boldFont, true).width());
  }
  // The badge texts are written out because ticketPaymentBadge needs an order to give one. They
  // must match its labels.
  for (const QString& badge :
       {QStringLiteral("Paid"), QStringLiteral("Partial"), QStringLiteral("Unpaid")}) {
    chips = std::max(chips, chipSize(badge, metrics_.boldFont, false).width());
  }
  least[TicketTableModel::statusColumn] = chips;
  // The words of the sale types and the vehicle's labels are not broken either ("Quorv" over
  // "el"): those columns keep their widest word, the vehicle's beside its colour swatch.
  const auto widestWord = [](const QFontMetrics& m, const QString& text) {
    int widest = 0;
    for (const QStringView word : QStringView(text).split(QLatin1Char(' '))) {
      widest = std::max(widest, m.horizontalAdvance(word.toString()));
    }
    return widest + 2;
  };
  using models::SaleType;
  for (const SaleType type : {SaleType::table, SaleType::quick, SaleType::online, SaleType::quorvel,
                              SaleType::staffOrders, SaleType::driveThru}) {
    least[TicketTableModel::saleTypeColumn] = std::max(
        least[TicketTableModel::saleTypeColumn], widestWord(metrics, models::saleTypeLabel(type)));
  }
  const QFontMetrics vehicle(metrics_.vehicleFont);
  // The plates of the orders shown are kept whole too, up to two fifths of the table (a longer
  // word than that is broken rather than squeeze every other column).
  const int plates = std::min(widestVehicleWord_, layoutWidth_ * 2 / 5);
  // Room for the colour circle and its gap is added even if no order shown has one. With 14 + 7 =
  // 21 and a widest word of 60 the column keeps 81 pixels, so a first order with a colour does not
  // make the plates wrap.
  least[TicketTableModel::vehicleColumn] =
      (metrics_.compact ? 14 : 18) + 7 +
      std::max({widestWord(vehicle, QStringLiteral("Plate")),
                widestWord(vehicle, QStringLiteral("Table")), plates});
  // The order details and the time wrap, but only between words: an item's name (up to two
  // fifths of the table, as a plate) and the words of the guest mark ("not confirmed to the
  // guest") stay whole, as do the time's two words however its digits are written.
  int details = std::min(widestDetailsWord_, layoutWidth_ * 2 / 5);
  if (model_ && model_->texts().withGuestMark) {
    details = std::max(details, widestWord(metrics, guestMarkText()));
  }
  least[TicketTableModel::detailsColumn] = details;
  if (model_ && model_->rowCount() > 0) {
    // The first row's time stands for the others. With each digit replaced by the widest one,
    // "11:11" and "20:08" come out equally wide, so the column does not depend on which time
    // happens to be on top.
    QChar widestDigit = QLatin1Char('0');
    for (char c = '1'; c <= '9'; ++c) {
      if (metrics.horizontalAdvance(QLatin1Char(c)) > metrics.horizontalAdvance(widestDigit)) {
        widestDigit = QLatin1Char(c);
      }
    }
    QString time = model_->cellText(0, TicketTableModel::dateColumn);
    for (QChar& c : time) {
      if (c.isDigit()) c = widestDigit;
    }
    least[TicketTableModel::dateColumn] = widestWord(metrics, time);
  }
  const auto wraps = [](int column) {
    return column == TicketTableModel::dateColumn || column == TicketTableModel::detailsColumn;
  };
  // The wrapping columns give what they have above their words (and a few letters) to the
  // columns that miss some; what they cannot give widens the table, which then scrolls sideways.
  constexpr int kWrappingLeast = 24;
  int missing = 0;
  int giving = 0;
  std::array<int, TicketTableModel::kColumnCount> spare{};
  for (int i = 0; i < TicketTableModel::kColumnCount; ++i) {
    // Adds up what the columns lack and what the wrapping ones can spare. A wrapping column gives
    // just what it has above both its widest word and 24 pixels, so it does not end up narrower
    // than its own least width through this.
    missing += std::max(0, least[i] - contentWidths_[i]);
    if (wraps(i)) spare[i] = std::max(0, contentWidths_[i] - std::max(kWrappingLeast, least[i]));
    giving += spare[i];
  }
  if (missing == 0) return;
  const int taken = std::min(missing, giving);
  int left = taken;
  for (int i = 0; i < TicketTableModel::kColumnCount && left > 0 && giving > 0; ++i) {
    // Each wrapping column gives in proportion to its spare width. If 30 pixels are missing and
    // the date has 20 to spare and the details 40, the date gives 30 * 20 / 60 = 10 and the
    // details give 20. The limit to what is left keeps rounding from taking more than was asked
    // for.
    const int share =
        std::min(left, static_cast<int>(std::lround(double(taken) * spare[i] / giving)));
    contentWidths_[i] -= share;
    spare[i] -= share;
    left -= share;
  }
  // What the rounding left over, from whichever column still has some.
  for (int i = 0; i < TicketTableModel::kColumnCount && left > 0; ++i) {
    const int share = std::min(left, spare[i]);
    contentWidths_[i] -= share;
    left -= share;
  }
  for (int i = 0; i < TicketTableModel::kColumnCount; ++i) {
    // Done whether or not enough was given. Where it was not, the widths now add up to more than
    // the layout width, and the table becomes wider than the view.
    contentWidths_[i] = std::max(contentWidths_[i], least[i]);
  }
}

// Works out mode, fonts, column widths and row heights for the present width. The order of the
// steps matters: fonts before word widths, word widths before column widths, and column widths
// before the rows are measured. Without force it returns when neither the mode nor the available
// width changed; force is for changes that this check cannot see, such as a new font or a wider
// word.
void TicketTableView::layoutColumns(bool force) {
  const bool cards = width() < style_.cardsBelow;
  const bool compact = cards || width() < style_.compactBelow;
  // Room for the scroll bar is always kept, so that its coming and going never changes the
  // columns (and with them the heights that made it come).
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const int inside = width() - 2 * frameWidth() - scrollBar;
  const int available = cards ? std::max(1, inside) : std::max(style_.minimumWidth, inside);
  if (!force && compact == compact_ && cards == cards_ && available == layoutWidth_) return;
  const bool cardsChanged = cards != cards_ || force;
  compact_ = compact;
  cards_ = cards;
  layoutWidth_ = available;
  if (cardsChanged) {
    // Cards fill the one first column; the header and the other columns are not shown.
    header_->setVisible(!cards);
    setHorizontalScrollBarPolicy(cards ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    for (int i = 1; i < TicketTableModel::kColumnCount; ++i) setColumnHidden(i, cards);
  }

  metrics_.compact = compact;
  metrics_.insets = compact ? style_.compactInsets : style_.insets;
  metrics_.gap = compact ? style_.compactGap : style_.gap;
  metrics_.statusSpacing = style_.statusSpacing;
  QFont font = textFont(TextStyle::bodySmall);
  font.setPixelSize(scaledTextSize(compact ? style_.compactFontSize : style_.fontSize));
  metrics_.font = font;
  metrics_.boldFont = font;
  metrics_.boldFont.setWeight(QFont::Bold);
  metrics_.vehicleFont = compact ? metrics_.boldFont : font;
  // Size and weight in one number, to tell whether the remembered word widths still apply. If the
  // key is the same they are kept, so a resize that changes just the column widths does not walk
  // the orders for their plates again.
  const int vehicleFontKey =
      metrics_.vehicleFont.pixelSize() * 1000 + metrics_.vehicleFont.weight();
  if (vehicleFontKey != vehicleWordFont_) {
    // The plates' widths in the new font, all at once.
    vehicleWordFont_ = vehicleFontKey;
    vehicleWordWidths_.clear();
    widestVehicleWord_ = 0;
    for (int row = 0; model_ && row < model_->rowCount(); ++row) {
      widestVehicleWord_ = std::max(widestVehicleWord_, vehicleWordWidth(row));
    }
  }
  const int detailsFontKey = font.pixelSize() * 1000 + font.weight();
  // Skipped for cards, where the details take the card's whole width and no column depends on the
  // names. Orders that came meanwhile are noted when measureRows goes through the rows in table
  // mode.
  if (detailsFontKey != detailsWordFont_ && !cards) {
    // And the names' widths.
    detailsWordFont_ = detailsFontKey;
    detailsWordWidths_.clear();
    widestDetailsWord_ = 0;
    for (int row = 0; model_ && row < model_->rowCount(); ++row) {
      widestDetailsWord_ = std::max(widestDetailsWord_, detailsWordWidth(row));
    }
  }
  // Heights and layouts were made for the old widths and fonts, and their keys do not tell two
  // font families apart. They are dropped before anything below measures again. The date height is
  // reset with them, as it holds for one column width.
  heights_->clear();
  paintCache_->clear();
  dateHeight_ = -1;

  const int columns = TicketTableModel::kColumnCount;
  const int insetH = metrics_.insets.left();
  // Leaves at least one pixel per column, so a very narrow view gives no negative widths for the
  // flex shares.
  const int inner = std::max(columns, available - 2 * insetH - (columns - 1) * metrics_.gap);
  int totalFlex = 0;
  for (int f : style_.flex) totalFlex += f;
  int cumulative = 0;
  int previous = 0;
  for (int i = 0; i < columns; ++i) {
    cumulative += style_.flex[i];
    // Rounds the running edge and not each width, so the widths add up to exactly inner. Three
    // equal shares of 100 have their edges at 33, 67 and 100 and get 33, 34 and 33, whereas
    // rounding each alone would lose a pixel.
    const int edge = static_cast<int>(std::lround(double(inner) * cumulative / totalFlex));
    contentWidths_[i] = edge - previous;
    previous = edge;
  }
  keepUnbreakableColumns();
  for (int i = 0; i < columns; ++i) {
    const int lead = i == 0 ? insetH : metrics_.gap - metrics_.gap / 2;
    const int trail = i == columns - 1 ? insetH : metrics_.gap / 2;
    // The section is the content plus the same lead and trail that cellContent takes off again.
    // For cards the first section is then set to the whole available width and the others to
    // nothing.
    sectionWidths_[i] = contentWidths_[i] + lead + trail;
    if (cards) sectionWidths_[i] = i == 0 ? available : 0;
    if (!cards || i == 0) header_->resizeSection(i, sectionWidths_[i]);
  }
  fillLastColumn();

  int headerText = 0;
  for (int i = 0; i < columns; ++i) {
    const QString text = TicketTableModel::headerText(i);
    headerText = std::max(headerText, heights_->height(text, metrics_.boldFont, contentWidths_[i],
                                                       Qt::LayoutDirectionAuto));
  }
  header_->setHeight(metrics_.insets.top() + headerText + metrics_.insets.bottom());
  verticalHeader()->setDefaultSectionSize(metrics_.insets.top() + metrics_.insets.bottom() +
                                          heights_->lineHeight(font));
  if (model_) {
    // The new heights move the rows, so the position is taken while the old ones are still in
    // force and set again after the measuring. A list that was scrolled then keeps the same order
    // at the top through a resize.
    const Anchor anchor = captureAnchor();
    measureRows(0, model_->rowCount() - 1);
    restoreAnchor(anchor);
  }
  updateGeometries();
  viewport()->update();
}

// The height a row needs: the highest of its cells plus the insets, or the height of its card.
// Each text is measured in the font, width and direction that the delegate draws it with, and a
// cell drawn differently must be changed in both places. A row without an order gets 1.
int TicketTableView::measureRow(int row) const {
  const auto ticket = model_->ticketAt(row);
  if (!ticket) return 1;
  if (cards_) {
    const CardParts parts =
        cardParts(*ticket, row, QRect(0, 0, sectionWidths_[0], 1), Qt::LeftToRight);
    // The box starts half a gap below the row's top, and the other half is added under it. With a
    // gap of 8, a box from 4 to 103 makes a row of 104 + 4 = 108, and two cards stand 8 apart.
    return parts.box.bottom() + 1 + (kOrderCardGap - kOrderCardGap / 2);
  }
  // Every time text has the same form and digits of one width, so it wraps alike on every row:
  // it is measured once per layout (reading local times is slow where the zone is looked up).
  if (dateHeight_ < 0) {
    dateHeight_ =
        heights_->height(model_->cellText(row, TicketTableModel::dateColumn), metrics_.font,
                         contentWidths_[TicketTableModel::dateColumn], Qt::LayoutDirectionAuto);
  }
  int content = dateHeight_;
  for (int column : {TicketTableModel::numberColumn, TicketTableModel::detailsColumn,
                     TicketTableModel::saleTypeColumn, TicketTableModel::totalColumn}) {
    content = std::max(content, heights_->height(model_->shownText(row, column), metrics_.font,
                                                 contentWidths_[column], directionOf(column)));
  }
  {
    int width = contentWidths_[TicketTableModel::vehicleColumn];
    int swatch = 0;
    if (swatchFor(*ticket)) {
      swatch = metrics_.compact ? 14 : 18;
      // Takes off the same circle and gap that the delegate leaves before the text. The circle
      // also counts for the height below, so it is not cut off beside a single line of small text.
      width -= swatch + 7;
    }
    content = std::max(
        content,
        std::max(swatch, heights_->height(model_->cellText(row, TicketTableModel::vehicleColumn),
                                          metrics_.vehicleFont, width, Qt::LayoutDirectionAuto)));
  }
  {
    const QRect area(0, 0, contentWidths_[TicketTableModel::statusColumn], QWIDGETSIZE_MAX);
    const auto [status, payment] =
        layoutChips(*ticket, area, metrics_.boldFont, metrics_.statusSpacing, Qt::LeftToRight);
    content = std::max(content, std::max(status.rect.bottom(), payment.rect.bottom()) + 1);
  }
  return metrics_.insets.top() + content + metrics_.insets.bottom();
}

// Sets the heights of the rows from first to last and notes their widest words. An empty model
// gives 0 to -1, which returns at once. A hidden view just sets a flag, and showEvent then
// measures all rows, so several changes while hidden cost one measurement.
void TicketTableView::measureRows(int first, int last) {
  if (!model_ || last < first) return;
  // A hidden table is measured when it is shown, at the width it is shown at.
  if (!isVisible()) {
    measureLater_ = true;
    return;
  }
  QHeaderView* rows = verticalHeader();
  // Each resize of a shown header asks for section positions, which are counted afresh after
  // every resize: many rows at once are sized with its updates off.
  const bool bulk = last - first > 32;
  if (bulk) rows->setUpdatesEnabled(false);
  for (int row = first; row <= last; ++row) {
    const int height = measureRow(row);
    // Setting an equal height is skipped because each resize makes the header and the view do
    // work. After a changed status most rows keep their height.
    if (rows->sectionSize(row) != height) rows->resizeSection(row, height);
    if (!cards_) noteRowWords(row);
  }
  if (bulk) {
    rows->setUpdatesEnabled(true);
    viewport()->update();
  }
}

// The widest single word of the vehicle cell, split at spaces and line breaks. It is remembered by
// the whole text, since plates and labels come back with each measurement, and gets 2 pixels to
// spare like the other least widths.
int TicketTableView::vehicleWordWidth(int row) {
  const QString text = model_->cellText(row, TicketTableModel::vehicleColumn);
  auto found = vehicleWordWidths_.constFind(text);
  if (found != vehicleWordWidths_.constEnd()) return *found;
  if (vehicleWordWidths_.size() > 4096) vehicleWordWidths_.clear();
  const QFontMetrics metrics(metrics_.vehicleFont);
  int widest = 0;
  for (const QStringView word : QStringView(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    for (const QStringView part : word.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      widest = std::max(widest, metrics.horizontalAdvance(part.toString()) + 2);
    }
  }
  vehicleWordWidths_.insert(text, widest);
  return widest;
}

// The widest word among the item names of an order. Widths are remembered per name and not per
// order, as the same items recur in many orders. Quantities, notes and the guest mark are left
// out; keepUnbreakableColumns adds the mark itself.
int TicketTableView::detailsWordWidth(int row) {
  const auto ticket = model_->ticketAt(row);
  if (!ticket) return 0;
  const QFontMetrics metrics(metrics_.font);
  int widest = 0;
  for (const auto& line : ticket->lines) {
    if (!line || !line->item) continue;
    const QString name = line->item->nameForLanguage(model_->texts().languageCode);
    auto found = detailsWordWidths_.constFind(name);
    if (found == detailsWordWidths_.constEnd()) {
      if (detailsWordWidths_.size() > 4096) detailsWordWidths_.clear();
      int width = 0;
      for (const QStringView word : QStringView(name).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        width = std::max(width, metrics.horizontalAdvance(word.toString()) + 2);
      }
      found = detailsWordWidths_.insert(name, width);
    }
    widest = std::max(widest, *found);
  }
  return widest;
}

// Widens the noted words when a row has a longer one, and has the columns shared out again. The
// widths grow until the font changes and do not shrink when the order leaves. This also ends the
// cycle: the queued layout measures the same rows, finds no wider word, and queues nothing more.
void TicketTableView::noteRowWords(int row) {
  const int vehicle = vehicleWordWidth(row);
  const int details = detailsWordWidth(row);
  if (vehicle <= widestVehicleWord_ && details <= widestDetailsWord_) return;
  widestVehicleWord_ = std::max(widestVehicleWord_, vehicle);
  widestDetailsWord_ = std::max(widestDetailsWord_, details);
  // A wider word than its column holds: the columns are shared out again once this turn of the
  // event loop is over (not in the middle of measuring rows).
  if (relayoutQueued_) return;
  // One queued layout serves all rows measured in this turn. The flag is cleared before
  // layoutColumns runs, so a word found wider during that layout can queue another.
  relayoutQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        relayoutQueued_ = false;
        layoutColumns(true);
      },
      Qt::QueuedConnection);
}

// Remembers the topmost visible order and how far its top lies from the viewport's. The offset is
// negative when the row is partly scrolled out: -12 means that 12 pixels of it are hidden. An
// empty anchor means that restoreAnchor leaves the scroll bar alone.
TicketTableView::Anchor TicketTableView::captureAnchor() const {
  // At the top the list stays at the top, so that new orders come into view.
  if (!model_ || verticalScrollBar()->value() <= 0) return {};
  const int row = rowAt(0);
  if (row < 0) return {};
  return {model_->ticketAt(row).get(), rowViewportPosition(row)};
}

// Scrolls so that the anchor's order is where it was. If its row now starts at 540 and the offset
// was -12, the value becomes 552 and 12 pixels are hidden again. If the order has left the list,
// the scroll value stays as it is.
void TicketTableView::restoreAnchor(const Anchor& anchor) {
  if (!anchor.ticket || !model_) return;
  const int row = model_->rowOfTicket(anchor.ticket);
  if (row < 0) return;
  // Brings the scroll bar's range up to date with the new heights first. With the old range a
  // position near the end of a list that has grown would be cut off at the former maximum.
  updateGeometries();
  verticalScrollBar()->setValue(verticalHeader()->sectionPosition(row) - anchor.offset);
}

// The chip's place in viewport coordinates, worked out afresh from the row's present position and
// the same layout that paints it. Returns an empty rectangle when there is no such row or cell,
// and since that contains no point, the callers' hit tests fail as they should.
QRect TicketTableView::statusChipRect(int row) const {
  if (!model_) return {};
  const auto ticket = model_->ticketAt(row);
  if (!ticket) return {};
  if (cards_) {
    const QRect card = visualRect(model_->index(row, 0));
    if (!card.isValid()) return {};
    return cardParts(*ticket, row, card, layoutDirection()).statusChip;
  }
  const QRect cell = visualRect(model_->index(row, TicketTableModel::statusColumn));
  if (!cell.isValid()) return {};
  const QRect content = cellContent(cell, TicketTableModel::statusColumn, layoutDirection());
  return layoutChips(*ticket, content, metrics_.boldFont, metrics_.statusSpacing, layoutDirection())
      .first.rect;
}

// Returns the row whose status chip lies under the point, or -1. Checking the column first keeps
// the layout of the chips out of most mouse moves, which all pass through here.
int TicketTableView::statusChipRowAt(const QPoint& pos) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid() || index.column() != (cards_ ? 0 : TicketTableModel::statusColumn)) {
    return -1;
  }
  return statusChipRect(index.row()).contains(pos) ? index.row() : -1;
}

// Opens the menu for the order in this row and returns while it is open. The open menu counts as a
// hold, so the rows stay still until it hides. A menu still open from before is closed first, and
// each menu deletes itself when closed.
void TicketTableView::openStatusMenu(int row) {
  const auto ticket = model_ ? model_->ticketAt(row) : nullptr;
  if (!ticket) return;
  if (menu_) menu_->close();
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("statusMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (models::TicketStatus status : kStatusMenuEntries) {
    QAction* action = menu->addAction(ticketStatusChip(status).text);
    action->setObjectName(QStringLiteral("status_") + core::enumName(status));
    // The action keeps the order itself and not its row number, so the choice goes to the order
    // the menu was opened for even if the rows have moved by then.
    connect(action, &QAction::triggered, this,
            [this, ticket, status] { Q_EMIT statusChosen(ticket, status); });
  }
  menu_ = menu;
  // After the choice (the menu hides before its action runs), so that the status is set first.
  connect(menu, &QMenu::aboutToHide, this, [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!holdsRows()) Q_EMIT holdEnded();
        },
        Qt::QueuedConnection);
  });
  const QRect chip = statusChipRect(row);
  const QPoint at = layoutDirection() == Qt::RightToLeft ? chip.bottomRight() : chip.bottomLeft();
  menu->popup(viewport()->mapToGlobal(at + QPoint(0, 2)));
}

// Makes up for measurements that measureRows put off while the view was hidden. The flag is
// cleared as it is read, so showing the view again without changes costs nothing.
void TicketTableView::showEvent(QShowEvent* event) {
  QTableView::showEvent(event);
  if (!std::exchange(measureLater_, false) || !model_) return;
  const Anchor anchor = captureAnchor();
  measureRows(0, model_->rowCount() - 1);
  updateGeometries();
  restoreAnchor(anchor);
}

void TicketTableView::paintEvent(QPaintEvent* event) {
  {
    // Fills the area under the rows, for example below a short list or between cards, which the
    // delegate does not paint. The inner block ends this painter before the base class opens its
    // own, because Qt allows one active painter on a widget at a time.
    QPainter painter(viewport());
    painter.fillRect(event->rect(), QColor(colors::surface));
  }
  QTableView::paintEvent(event);
}

// layoutColumns returns early when the width it works with is unchanged, as when the scroll bar
// comes or goes. The viewport's width has changed then, so the last column is still fitted here.
void TicketTableView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  layoutColumns();
  fillLastColumn();
}

void TicketTableView::fillLastColumn() {
  // The header band and the row lines reach the end of the viewport, with or without the scroll
  // bar; the columns' contents stay as they are. Cards keep the width they were measured at.
  if (cards_) return;
  const int last = TicketTableModel::kColumnCount - 1;
  int used = 0;
  for (int i = 0; i < last; ++i) used += sectionWidths_[i];
  // The last section takes what the others leave, but not less than its own width. With 600 used,
  // an own width of 100 and a viewport of 712 it becomes 112. cellContent keeps its content at the
  // old width, so row heights are not affected.
  const int width = std::max(sectionWidths_[last], viewport()->width() - used);
  if (header_->sectionSize(last) != width) header_->resizeSection(last, width);
}

// True while a left press is going on or the status menu is visible. Whoever changes the rows is
// expected to wait for holdEnded while this is true.
bool TicketTableView::holdsRows() const { return pressing_ || (menu_ && menu_->isVisible()); }

// Ends a press and may be called more than once: without a press it sends nothing. If the status
// menu was opened by this press the hold goes on, and holdEnded follows when the menu hides.
void TicketTableView::endPress() {
  pressedChip_.reset();
  if (!std::exchange(pressing_, false)) return;
  if (!holdsRows()) Q_EMIT holdEnded();
}

void TicketTableView::mousePressEvent(QMouseEvent* event) {
  pressedChip_.reset();
  if (event->button() == Qt::LeftButton) {
    // Until it ends, the rows stay where they are: new orders do not push the pressed one away.
    pressing_ = true;
    const int row = statusChipRowAt(event->position().toPoint());
    if (row >= 0) {
      // The chip takes its own taps: no selection, no row tap.
      pressedChip_ = model_->ticketAt(row);
      event->accept();
      return;
    }
  }
  QTableView::mousePressEvent(event);
}

// Finishes what mousePressEvent began. A release on the chip where the press began opens the menu;
// a release elsewhere after such a press does nothing. Other presses go to the base class.
void TicketTableView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QTableView::mouseReleaseEvent(event);
    return;
  }
  if (const auto pressed = std::exchange(pressedChip_, nullptr)) {
    // The menu is for the order pressed, and opens only when the press ends on its chip.
    const int row = statusChipRowAt(event->position().toPoint());
    if (row >= 0 && model_->ticketAt(row) == pressed) openStatusMenu(row);
    event->accept();
  } else {
    QTableView::mouseReleaseEvent(event);
  }
  // Has to come last. The base class sends clicked during the release, and holdEnded may let
  // waiting changes move the rows, so the tap must have been handled by then. A menu opened above
  // is already visible here and keeps the hold.
  endPress();
}

// Shows the hand over a chip and otherwise the arrow, and ends a press whose button is no longer
// down.
void TicketTableView::mouseMoveEvent(QMouseEvent* event) {
  const bool overChip = statusChipRowAt(event->position().toPoint()) >= 0;
  viewport()->setCursor(overChip ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // A press whose release went elsewhere (a window came over the view) has ended.
  if (pressing_ && !(event->buttons() & Qt::LeftButton)) endPress();
  // The base class did not get the press on the chip, so it does not get the moves either.
  // Otherwise dragging off the chip could select other rows.
  if (pressedChip_) {
    event->accept();
    return;
  }
  QTableView::mouseMoveEvent(event);
}

// A view hidden during a press may not get its release. Without this the hold would last, and
// changes to the list would go on waiting after the view is shown again.
void TicketTableView::hideEvent(QHideEvent* event) {
  QTableView::hideEvent(event);
  endPress();
}

// Qt sends this event in place of the second press. Over a chip it is swallowed, so no chip is
// remembered as pressed and the release that follows does not open a second menu.
void TicketTableView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (statusChipRowAt(event->position().toPoint()) >= 0) {
    event->accept();
    return;
  }
  QTableView::mouseDoubleClickEvent(event);
}

// Shows the tooltip just over status chips. The chip's rectangle is passed along so that the
// tooltip goes away once the mouse leaves the chip. The event counts as handled in both cases, so
// the base class does not look for a tooltip of its own.
bool TicketTableView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int row = statusChipRowAt(help->pos());
    if (row >= 0) {
      QToolTip::showText(help->globalPos(), statusTooltip(), viewport(), statusChipRect(row));
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QTableView::viewportEvent(event);
}

// Neither change alters the width, so the layout is forced; without that, layoutColumns would
// return early and keep the fonts and heights from before.
void TicketTableView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange) {
    layoutColumns(true);
  }
}

QString TicketTableView::statusTooltipText() { return statusTooltip(); }

}  // namespace ui
