/*
 * Lists the tickets opened within a range of whole days, shows a count per status, and passes taps
 * and status choices on to the store. The two dates and the filter are the screen's own state: a
 * change to them goes through refresh(), which derives the range bounds and has the follower
 * rebuild the list. Store changes go through follow(), which reuses those bounds. Both end in
 * showCounts(), which writes the counts, the date labels and the filter back to the widgets.
 * Model, table and follower have to exist before the first refresh() at the end of the
 * constructor.
 */
#include "ui/screens/orders_screen.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "models/menu.h"
#include "models/ticket.h"
#include "store/pos_store.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/date_picker.h"
#include "ui/widgets/date_text.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/store_watch.h"

namespace ui {

namespace {

constexpr QRgb kBlueGrey = 0xFF607D8B;

// "03-05 14:07": month, day, hours and minutes; the list shows days of one range.
QString shortDateTime(const core::DateTime& time) {
  return twoDigits(time.month()) + QLatin1Char('-') + twoDigits(time.day()) + QLatin1Char(' ') +
         twoDigits(time.hour()) + QLatin1Char(':') + twoDigits(time.minute());
}

// "2026-03-05", the label of the range buttons.
QString dateLabel(const QDate& date) {
  return QString::number(date.year()) + QLatin1Char('-') + twoDigits(date.month()) +
         QLatin1Char('-') + twoDigits(date.day());
}

// Only the date fields are passed. Both bounds of the range are made here, so they are built in
// the same way and can be compared with the same opening times.
core::DateTime startOfDay(const QDate& date) {
  return core::DateTime::fromFields(date.year(), date.month(), date.day());
}

const TicketTableStyle& ordersTableStyle() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for any table that holds on to it.
  static const TicketTableStyle style{.flex = {12, 18, 30, 13, 18, 12, 23},
                                      .gap = 14,
                                      .compactGap = 8,
                                      .insets = QMargins(12, 11, 12, 11),
                                      .compactInsets = QMargins(8, 9, 8, 9),
                                      .fontSize = 12,
                                      .compactFontSize = 11,
                                      .compactBelow = 760,
                                      .statusSpacing = 5,
                                      // Shown from half a counter's width up (beside the floor).
                                      .minimumWidth = 440};
  return style;
}

}  // namespace

// A flat card with the icon on a tint of its colour, the label on one line (cut when narrow) and
// the count in large digits. The count is also its "count" property.
class OrdersScreen::CountTile : public QFrame {
 public:
  CountTile(const QString& label, QRgb color, const QString& icon, QWidget* parent)
      : QFrame(parent), label_(label), color_(color), icon_(icon) {
    markAsCard(this);
    setFixedHeight(78);
    // The lower limit that counts once the size hint is ignored: the layout may shrink a tile down
    // to this width.
    setMinimumWidth(40);
    // Ignored drops the size hint, so with equal stretch the tiles get equal widths however long
    // their labels are.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setCount(0);
  }

  void setCount(int count) {
    // A fresh tile already has count_ at 0, so the property check is what lets the constructor's
    // setCount(0) through. Without it the "count" property and the accessible name would stay
    // unset until the count first differed from 0.
    if (count == count_ && property("count").isValid()) return;
    count_ = count;
    setProperty("count", count);
    setAccessibleName(label_ + QLatin1Char(' ') + QString::number(count));
    update();
  }

 protected:
  // The frame draws the card first, then come the badge and the two text lines. Everything is
  // placed by hand, so both reading directions are worked out here and not by a layout.
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect area = rect().adjusted(12, 10, -12, -10);
    QRect text = area;
    // A tile too narrow for the badge and a label (four tiles on a phone) keeps the label.
    if (width() >= 130) {
      const int side = 36;
      QRect badge(0, area.center().y() - side / 2, side, side);
      // QRect::right() is the last pixel inside the rectangle, hence the + 1. In a tile 200 wide
      // the area runs from 12 to 187; read right to left, the badge starts at 187 - 36 + 1 = 152
      // and ends at 187, and the text then ends at 142.
      badge.moveLeft(rtl ? area.right() - side + 1 : area.left());
      painter.setPen(Qt::NoPen);
      painter.setBrush(withOpacity(color_, 0.12));
      painter.drawEllipse(badge);
      // Seven pixels off each side of the 36 pixel badge leave 22, the same as side - 14, so the
      // icon is not scaled in logical pixels. The device pixel ratio is passed along for
      // high-density screens.
      painter.drawPixmap(badge.adjusted(7, 7, -7, -7),
                         materialPixmap(icon_, side - 14, QColor(color_), devicePixelRatioF()));
      if (rtl) {
        text.setRight(badge.left() - 10);
      } else {
        text.setLeft(badge.right() + 10);
      }
    }
    // The edge is already chosen for the reading direction. Without AlignAbsolute, Qt would mirror
    // left and right again in a right-to-left layout and undo the choice.
    const Qt::Alignment edge = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    const QFont labelFont = textFont(TextStyle::labelMedium);
    const QFont countFont = textFont(TextStyle::titleLarge, 800);
    const int labelHeight = QFontMetrics(labelFont).height();
    const int countHeight = QFontMetrics(countFont).height();
    // Label and count are centred as one block. In a tile 78 high the centre is at 38, so line
    // heights of 16 and 28 would put the top at 38 - 22 = 16.
    const int top = area.center().y() - (labelHeight + countHeight) / 2;
    painter.setFont(labelFont);
    painter.setPen(QColor(colors::onSurfaceVariant));
    painter.drawText(QRect(text.left(), top, text.width(), labelHeight), edge | Qt::AlignVCenter,
                     QFontMetrics(labelFont).elidedText(label_, Qt::ElideRight, text.width()));
    painter.setFont(countFont);
    painter.setPen(QColor(colors::onSurface));
    painter.drawText(QRect(text.left(), top + labelHeight, text.width(), countHeight),
                     edge | Qt::AlignVCenter, QString::number(count_));
  }

 private:
  QString label_;
  QRgb color_;
  QString icon_;
  int count_ = 0;
};

OrdersScreen::OrdersScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("ordersScreen"));
  // The day comes from the store's clock through scope_, which the initialiser list has already
  // set.
  fromDate_ = today();
  toDate_ = fromDate_;

  auto* top = new QWidget(this);
  auto* topColumn = new QVBoxLayout(top);
  topColumn->setContentsMargins(0, 0, 0, 0);
  topColumn->setSpacing(12);

  auto* tiles = new QHBoxLayout;
  tiles->setSpacing(8);
  openTile_ = new CountTile(QStringLiteral("Open"), colors::red500,
                            QStringLiteral("pending_actions"), this);
  openTile_->setObjectName(QStringLiteral("openCountTile"));
  paidTile_ =
      new CountTile(QStringLiteral("Paid"), colors::green500, QStringLiteral("payments"), this);
  paidTile_->setObjectName(QStringLiteral("paidCountTile"));
  closedTile_ =
      new CountTile(QStringLiteral("Closed"), kBlueGrey, QStringLiteral("task_alt"), this);
  closedTile_->setObjectName(QStringLiteral("closedCountTile"));
  cancelledTile_ =
      new CountTile(QStringLiteral("Cancelled"), colors::grey500, QStringLiteral("cancel"), this);
  cancelledTile_->setObjectName(QStringLiteral("cancelledCountTile"));
  for (CountTile* tile : {openTile_, paidTile_, closedTile_, cancelledTile_}) {
    tiles->addWidget(tile, 1);
  }
  // Adding the row to a layout that belongs to `top` also moves the tiles there as children,
  // although they were created with the screen as parent.
  topColumn->addLayout(tiles);

  auto* controls = makeCard(top);
  auto* flow = new FlowLayout(controls, 8);
  flow->setContentsMargins(12, 12, 12, 12);
  // Both date buttons start without text; showCounts() writes their dates during the first
  // refresh().
  fromButton_ = makeButton(QString(), ButtonKind::outlined, QStringLiteral("calendar_today"));
  fromButton_->setObjectName(QStringLiteral("fromDateButton"));
  toButton_ = makeButton(QString(), ButtonKind::outlined, QStringLiteral("event"));
  toButton_->setObjectName(QStringLiteral("toDateButton"));
  filterBox_ = new TicketFilterBox;
  filterBox_->setObjectName(QStringLiteral("orderFilter"));
  auto* todayChip = new Chip(QStringLiteral("Today"), QStringLiteral("today"));
  // The chip acts as a plain button that resets the form, so it must not stay checked after a
  // click.
  todayChip->setCheckable(false);
  todayChip->setObjectName(QStringLiteral("todayChip"));
  flow->addWidget(fromButton_);
  flow->addWidget(toButton_);
  flow->addWidget(makeLabelledComboBox(QStringLiteral("Filter"), filterBox_, 190, controls));
  flow->addWidget(todayChip);
  topColumn->addWidget(controls);

  auto* tableCard = makeCard(this);
  tableCard->setObjectName(QStringLiteral("ordersTableCard"));
  tableStack_ = new QStackedLayout(tableCard);
  tableStack_->setContentsMargins(1, 1, 1, 1);
  auto* empty = makeLabel(QStringLiteral("No orders found"), TextStyle::bodyMedium, 0,
                          QColor(colors::onSurfaceVariant));
  empty->setObjectName(QStringLiteral("noOrdersFound"));
  empty->setAlignment(Qt::AlignCenter);
  empty->setContentsMargins(16, 24, 16, 24);
  // Page 0 is the empty message and page 1 the table. showCounts() switches by these indexes, so
  // the order of the two addWidget() calls matters.
  tableStack_->addWidget(empty);
  model_ = new TicketTableModel(shortDateTime, this);
  table_ = new TicketTableView(ordersTableStyle(), tableCard);
  table_->setObjectName(QStringLiteral("ordersTable"));
  table_->setTicketModel(model_);
  tableStack_->addWidget(table_);
  // An optional, because the model and the table it works on exist only from here on. The handlers
  // below and refresh() use it without a check, so it has to be set before any of them can run.
  follower_.emplace(model_, table_);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(new TicketTablePage(top, tableCard, this));

  connect(fromButton_, &QPushButton::clicked, this, [this] { pickDate(true); });
  connect(toButton_, &QPushButton::clicked, this, [this] { pickDate(false); });
  // The choice is stored before refresh(), which reads filter_ and also shows it in the box again.
  connect(filterBox_, &TicketFilterBox::filterChosen, this, [this](TicketFilter filter) {
    filter_ = filter;
    refresh();
  });
  // Resets the filter as well as both dates, then rebuilds once for all three.
  connect(todayChip, &QPushButton::clicked, this, [this] {
    fromDate_ = today();
    toDate_ = fromDate_;
    filter_ = TicketFilter::all;
    refresh();
  });
  connect(table_, &TicketTableView::rowTapped, this,
          [this](std::shared_ptr<const models::Ticket> ticket) {
            if (ticket) scope_.store().selectTicket(std::move(ticket));
          });
  // No row is touched here; the table follows when the watch below reports a ticket change.
  connect(table_, &TicketTableView::statusChosen, this,
          [this](std::shared_ptr<const models::Ticket> ticket, models::TicketStatus status) {
            // The store decides: it refuses to cancel an issued receipt and says why.
            showRefusal(this, scope_.store().updateTicketStatus(std::move(ticket), status));
          });
  // The rows show the branch's orders with the menu's names, in the counter's language and
  // currency.
  watchStore(scope_, this,
             {store::RecordKind::ticket, store::RecordKind::menuItem, store::RecordKind::settings,
              store::RecordKind::branch, store::RecordKind::session},
             [this](const store::StoreChange& change) { follow(change); });
  // An open status menu belongs to a row of the store that was replaced. A choice made in it would
  // go to the new store with a ticket of the old one. There may be no menu, hence the null check.
  connect(&scope_, &app::PosStoreScope::storeReplaced, this, [this] {
    if (QMenu* menu = table_->statusMenu()) menu->close();
  });
  // What arrived while a row was pressed, or its status menu open.
  connect(table_, &TicketTableView::holdEnded, this, [this] { follow(follower_->takeWaiting()); });
  refresh();
}

// Uses the store's clock, converted to local time first, so that the day changes at local
// midnight.
QDate OrdersScreen::today() const {
  const core::DateTime now = scope_.store().now().toLocal();
  return QDate(now.year(), now.month(), now.day());
}

void OrdersScreen::pickDate(bool from) {
  // From 1 January five years back to 1 January of next year.
  const int year = today().year();
  // Seen from 2026, the choice runs from 2021-01-01 to 2027-01-01.
  auto* picker = new DatePickerDialog(from ? fromDate_ : toDate_, QDate(year - 5, 1, 1),
                                      QDate(year + 1, 1, 1), this);
  // open() returns at once, so the date is taken when the dialog is accepted; cancelling leaves
  // the range as it was. `from` is captured by value because this method has long returned by
  // then.
  connect(picker, &QDialog::accepted, this, [this, picker, from] {
    (from ? fromDate_ : toDate_) = picker->date();
    refresh();
  });
  picker->open();
}

// Read from the settings for each rebuild and each store change, so that a new language or
// currency is passed on with the next one.
TicketTableModel::Texts OrdersScreen::texts() const {
  const models::PosSettings& settings = scope_.store().settings();
  return {.languageCode = settings.languageCode,
          .currency = settings.currency,
          .withCustomerNote = false,
          // The staff learn which guests were told that their order could not be saved.
          .withGuestMark = true,
          // The names are in the counter's language: its lines read in its direction.
          .detailsRightToLeft = models::isArabicLanguage(settings.languageCode)};
}

bool OrdersScreen::inRange(const models::Ticket& ticket) const {
  // The start belongs to the range and the end does not. With both dates at 2026-03-05, a ticket
  // opened at 23:59:59 that day is in and one opened at 00:00 on 03-06 is out. If the from-day
  // lies after the to-day, no ticket passes.
  return !(ticket.openedAt < rangeStart_) && ticket.openedAt < rangeEnd_;
}

void OrdersScreen::refresh() {
  // Whole days: from the first moment of the from-day to the last of the to-day.
  rangeStart_ = startOfDay(fromDate_);
  // addDays() carries over month and year ends: a to-day of 31 March gives 1 April as the end.
  rangeEnd_ = startOfDay(toDate_.addDays(1));
  follower_->rebuild(
      scope_.store(), texts(), [this](const models::Ticket& t) { return inRange(t); }, filter_);
  showCounts();
}

// Leaves dates and bounds alone. A screen left open past midnight therefore keeps its range until
// someone picks a date or presses "Today".
void OrdersScreen::follow(const store::StoreChange& change) {
  follower_->follow(
      scope_.store(), change, texts(), [this](const models::Ticket& t) { return inRange(t); },
      filter_);
  showCounts();
}

void OrdersScreen::showCounts() {
  const TicketListFollower::Counts& counts = follower_->counts();
  openTile_->setCount(counts.open);
  paidTile_->setCount(counts.paid);
  closedTile_->setCount(counts.closed);
  cancelledTile_->setCount(counts.cancelled);
  syncText(fromButton_, QStringLiteral("From ") + dateLabel(fromDate_));
  syncText(toButton_, QStringLiteral("To ") + dateLabel(toDate_));
  filterBox_->showFilter(filter_);
  // The number of rows decides here, not the four counts.
  tableStack_->setCurrentIndex(model_->rowCount() == 0 ? 0 : 1);
}

}  // namespace ui
