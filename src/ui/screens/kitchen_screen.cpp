/*
 * Shows the kitchen its orders as count tiles, a filter, a language choice and a table whose
 * status menu changes an order. What the table lists follows from filter_ and the scope's current
 * store. Rows are brought up to date in two ways: refresh rebuilds them, while follow passes a
 * single store change to the follower; both end in showCounts, which sets the tiles, the boxes and
 * the visible pages. Status and language choices are written to the store rather than to the
 * widgets, and the screen watches the store for the resulting changes.
 */
#include "ui/screens/kitchen_screen.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "models/menu.h"
#include "models/ticket.h"
#include "store/pos_store.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/date_text.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/store_watch.h"
#include "ui/widgets/summary_tile.h"

namespace ui {

namespace {

// "2026-03-05 14:07": the kitchen lists orders of every day, so the year is shown.
QString fullDateTime(const core::DateTime& time) {
  // The parts after the year go through twoDigits, so month 3 and minute 7 read "03" and "07" and
  // the times line up from row to row.
  return QString::number(time.year()) + QLatin1Char('-') + twoDigits(time.month()) +
         QLatin1Char('-') + twoDigits(time.day()) + QLatin1Char(' ') + twoDigits(time.hour()) +
         QLatin1Char(':') + twoDigits(time.minute());
}

// One shared instance, built on the first call and alive until the program ends, so the returned
// reference never dangles. The two width limits work together: 800 is below 860 and takes the
// compact values but is still a table, while 600 is also below 680 and turns to cards.
const TicketTableStyle& kitchenTableStyle() {
  static const TicketTableStyle style{.flex = {12, 18, 32, 13, 18, 12, 22},
                                      .gap = 18,
                                      .compactGap = 10,
                                      .insets = QMargins(14, 12, 14, 12),
                                      .compactInsets = QMargins(10, 10, 10, 10),
                                      .fontSize = 13,
                                      .compactFontSize = 12,
                                      .compactBelow = 860,
                                      .statusSpacing = 6,
                                      // On a phone each order is a card: the status menu, the
                                      // kitchen's one control, is in view without scrolling
                                      // sideways.
                                      .cardsBelow = 680};
  return style;
}

// The "0" stands only until the first showCounts. The fixed width keeps the four tiles equal
// however long their labels or numbers are, so the flow layout wraps them evenly.
SummaryTile* countTile(const QString& label, QRgb color, const QString& icon, const char* name,
                       QWidget* parent) {
  auto* tile = new SummaryTile(label, QStringLiteral("0"), icon, QColor(color), parent);
  tile->setObjectName(QString::fromLatin1(name));
  tile->setFixedWidth(190);
  return tile;
}

}  // namespace

// The order of construction matters: the follower needs the model and the table, and the closing
// refresh needs the follower, both stacks, the tiles and the two boxes.
KitchenScreen::KitchenScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("kitchenScreen"));
  auto* top = new QWidget(this);
  auto* page = new QVBoxLayout(top);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(12);

  auto* title = makeLabel(QStringLiteral("Kitchen Dashboard"), TextStyle::headlineSmall, 800,
                          QColor(colors::onSurface), this);
  title->setObjectName(QStringLiteral("kitchenTitle"));
  page->addWidget(title);

  auto* tiles = new QWidget(top);
  auto* tileFlow = new FlowLayout(tiles, 10);
  openTile_ = countTile(QStringLiteral("Open"), 0xFFF44336, QStringLiteral("pending_actions"),
                        "kitchenOpenTile", tiles);
  paidTile_ = countTile(QStringLiteral("Paid"), 0xFF4CAF50, QStringLiteral("payments"),
                        "kitchenPaidTile", tiles);
  closedTile_ = countTile(QStringLiteral("Closed"), 0xFF607D8B, QStringLiteral("task_alt"),
                          "kitchenClosedTile", tiles);
  cancelledTile_ = countTile(QStringLiteral("Cancelled"), 0xFF9E9E9E, QStringLiteral("cancel"),
                             "kitchenCancelledTile", tiles);
  for (SummaryTile* tile : {openTile_, paidTile_, closedTile_, cancelledTile_}) {
    tileFlow->addWidget(tile);
  }
  page->addWidget(tiles);

  auto* controls = makeCard(top);
  auto* controlFlow = new FlowLayout(controls, 12);
  controlFlow->setContentsMargins(12, 12, 12, 12);
  filterBox_ = new TicketFilterBox;
  filterBox_->setObjectName(QStringLiteral("kitchenFilter"));
  languageBox_ = new QComboBox;
  languageBox_->setObjectName(QStringLiteral("kitchenLanguage"));
  // The language code is stored as item data. It is what goes into the settings and what
  // showCounts looks up, so the visible names can change freely.
  languageBox_->addItem(QStringLiteral("English"), QStringLiteral("en"));
  languageBox_->addItem(QStringLiteral("Arabic"), QStringLiteral("ar"));
  controlFlow->addWidget(makeLabelledComboBox(QStringLiteral("Filter"), filterBox_, 230, controls));
  controlFlow->addWidget(
      makeLabelledComboBox(QStringLiteral("Kitchen language"), languageBox_, 230, controls));
  page->addWidget(controls);

  auto* body = new QWidget(this);
  // Pages are chosen by number in showCounts, so the order of the addWidget calls counts: the "No
  // orders yet" card is page 0 and the table card page 1.
  content_ = new QStackedLayout(body);

  auto* noOrders = makeCard(body);
  noOrders->setObjectName(QStringLiteral("noOrdersYet"));
  auto* noOrdersColumn = new QVBoxLayout(noOrders);
  noOrdersColumn->setContentsMargins(24, 32, 24, 32);
  noOrdersColumn->setSpacing(12);
  // One part of stretch above and two below place the icon and text above the middle: of 90 spare
  // pixels, 30 go above and 60 below.
  noOrdersColumn->addStretch(1);
  noOrdersColumn->addWidget(
      new IconView(QStringLiteral("restaurant"), 48, QColor(colors::muted), noOrders), 0,
      Qt::AlignHCenter);
  auto* noOrdersText = makeLabel(QStringLiteral("No orders yet"), TextStyle::titleMedium, 700,
                                 QColor(colors::onSurfaceVariant), noOrders);
  noOrdersText->setAlignment(Qt::AlignCenter);
  noOrdersColumn->addWidget(noOrdersText);
  noOrdersColumn->addStretch(2);
  content_->addWidget(noOrders);

  auto* tableCard = makeCard(body);
  tableCard->setObjectName(QStringLiteral("kitchenTableCard"));
  // A second stack inside the table card, again with a fixed order: the "No orders found" label is
  // page 0 and the table page 1.
  tableStack_ = new QStackedLayout(tableCard);
  tableStack_->setContentsMargins(1, 1, 1, 1);
  auto* noneFound = makeLabel(QStringLiteral("No orders found"), TextStyle::bodyMedium, 0,
                              QColor(colors::onSurfaceVariant));
  noneFound->setObjectName(QStringLiteral("noOrdersFound"));
  noneFound->setAlignment(Qt::AlignCenter);
  tableStack_->addWidget(noneFound);
  model_ = new TicketTableModel(fullDateTime, this);
  table_ = new TicketTableView(kitchenTableStyle(), tableCard);
  table_->setObjectName(QStringLiteral("kitchenTable"));
  // The kitchen changes an order only through its status menu: rows take no taps.
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  // Without focus the table is skipped by Tab and takes no keyboard navigation.
  table_->setFocusPolicy(Qt::NoFocus);
  table_->setTicketModel(model_);
  tableStack_->addWidget(table_);
  // Created only now because it takes the model and the view made above. refresh, follow and the
  // holdEnded handler use it without checking, so it must exist before any of them runs.
  follower_.emplace(model_, table_);
  content_->addWidget(tableCard);
  auto* screen = new QVBoxLayout(this);
  screen->setContentsMargins(0, 0, 0, 0);
  screen->addWidget(new TicketTablePage(top, body, this));

  // filter_ is set before the rebuild because refresh reads it; showCounts then writes the same
  // value back to the box.
  connect(filterBox_, &TicketFilterBox::filterChosen, this, [this](TicketFilter filter) {
    filter_ = filter;
    refresh();
  });
  // activated reports a user's choice and not a setCurrentIndex from code, so the syncing in
  // showCounts cannot write the setting again. It also fires when the current entry is picked once
  // more, which the comparison below turns into no change. The rows are not touched here: settings
  // are among the watched kinds.
  connect(languageBox_, &QComboBox::activated, this, [this](int index) {
    const QString code = languageBox_->itemData(index).toString();
    store::InMemoryPosStore& store = scope_.store();
    if (code.isEmpty() || code == store.settings().kitchenLanguageCode) return;
    // A setting: saved with the store, and the kitchen tickets print in it too.
    store.updateSettings([&code](models::PosSettings& s) { s.kitchenLanguageCode = code; });
  });
  connect(table_, &TicketTableView::statusChosen, this,
          [this](std::shared_ptr<const models::Ticket> ticket, models::TicketStatus status) {
            // The store decides: it refuses to cancel an issued receipt and says why.
            showRefusal(this, scope_.store().updateTicketStatus(std::move(ticket), status));
          });
  // The rows show the branch's orders with the menu's names, in the kitchen's language.
  watchStore(scope_, this,
             {store::RecordKind::ticket, store::RecordKind::menuItem, store::RecordKind::settings,
              store::RecordKind::branch, store::RecordKind::session},
             [this](const store::StoreChange& change) { follow(change); });
  // An open menu belongs to a ticket of the old store, so it is closed before a status can be
  // chosen for that ticket. statusMenu gives null when there is no menu to close.
  connect(&scope_, &app::PosStoreScope::storeReplaced, this, [this] {
    if (QMenu* menu = table_->statusMenu()) menu->close();
  });
  // What arrived while a row was pressed, or its status menu open.
  connect(table_, &TicketTableView::holdEnded, this, [this] { follow(follower_->takeWaiting()); });
  // Fills the rows and tiles for the first time; the connections above react only to later events.
  refresh();
}

// Read from the current settings on each call and not kept, so a changed language or currency
// reaches the rows with the next refresh or follow.
TicketTableModel::Texts KitchenScreen::texts() const {
  const models::PosSettings& settings = scope_.store().settings();
  return {.languageCode = settings.kitchenLanguageCode,
          .currency = settings.currency,
          .withCustomerNote = true,
          .detailsRightToLeft = models::isArabicLanguage(settings.kitchenLanguageCode)};
}

// The full rebuild, used at the start and when the filter changes, where there is no store change
// to go by.
void KitchenScreen::refresh() {
  // The kitchen lists the branch's orders of every day.
  follower_->rebuild(scope_.store(), texts(), {}, filter_);
  showCounts();
}

// Takes a change straight from the store watch, or the one the follower kept waiting while a row
// was held. The texts, the empty argument and the filter must match those in refresh, or updated
// rows would differ from rebuilt ones.
void KitchenScreen::follow(const store::StoreChange& change) {
  follower_->follow(scope_.store(), change, texts(), {}, filter_);
  showCounts();
}

// Runs after each rebuild or followed change, so it must cause neither itself: it only copies
// state from the follower, filter_ and the settings into the widgets.
void KitchenScreen::showCounts() {
  const TicketListFollower::Counts& counts = follower_->counts();
  openTile_->setValue(QString::number(counts.open));
  paidTile_->setValue(QString::number(counts.paid));
  closedTile_->setValue(QString::number(counts.closed));
  cancelledTile_->setValue(QString::number(counts.cancelled));

  filterBox_->showFilter(filter_);
  // findData gives -1 for a code that is not in the box, and the box then shows no selection
  // rather than a wrong language.
  const int languageIndex = languageBox_->findData(scope_.store().settings().kitchenLanguageCode);
  if (languageBox_->currentIndex() != languageIndex) {
    // Keeps the box silent while code moves it, so listeners do not take the sync for a change
    // made by the user.
    const QSignalBlocker quiet(languageBox_);
    languageBox_->setCurrentIndex(languageIndex);
  }
  // The two stacks answer different questions. With 0 listed the "No orders yet" card shows and
  // the inner stack is hidden. With 5 listed but no row in the model, the outer stack shows page 1
  // and the inner one page 0, "No orders found".
  content_->setCurrentIndex(counts.listed == 0 ? 0 : 1);
  tableStack_->setCurrentIndex(model_->rowCount() == 0 ? 0 : 1);
}

}  // namespace ui
