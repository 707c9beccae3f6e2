/*
 * Builds the whole report page once in the constructor and afterwards only refills it. The filter
 * fields and the graph's range are the screen's state: a control's handler changes one of them and
 * calls refresh(), which writes the state back to the controls, asks the kept books for figures
 * and lists, and hands these to the tiles, the graph and the tables. A change in the books leads
 * to the same refresh(). The widgets, the models and the lists last taken sit in Parts, so
 * refresh() can tell which lists still hold and which must be taken again. Printing asks the books
 * anew with the same filter.
 */
#include "ui/screens/reports_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>
#include <map>

#include "app/pos_store_scope.h"
#include "books/account_statement.h"
#include "books/book_texts.h"
#include "books/journal.h"
#include "books/kept_books.h"
#include "books/profit_loss.h"
#include "books/sales_figures.h"
#include "core/amount.h"
#include "models/operational.h"
#include "models/restaurant.h"
#include "models/ticket.h"
#include "store/pos_store.h"
#include "ui/theme/theme.h"
#include "ui/widgets/books_views.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/date_picker.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/kept_table.h"
#include "ui/widgets/profit_loss_graph.h"
#include "ui/widgets/record_table.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/summary_tile.h"
#include "ui/widgets/summary_tile_row.h"
#include "ui/widgets/ticket_table.h"

namespace ui {

namespace {

using models::PaymentType;
using models::SaleType;
using Kind = RecordColumn::Kind;
using TicketRef = books::TicketRef;
using MovementRef = books::StockMovementRef;

constexpr QRgb kOnlineTeal = 0xFF00897B;

// Both ends of the date range pass through here, so a picked day reaches the books as year, month
// and day, with no time given.
core::DateTime startOf(const QDate& date) {
  return core::DateTime::fromFields(date.year(), date.month(), date.day());
}

// "-" for exactly nothing, else the amount.
QString debitCreditText(double amount) {
  // The comparison is exact: 0.001 goes to amountText() and not to the dash, while a negative zero
  // equals 0 and gives the dash.
  return amount == 0 ? QStringLiteral("-") : core::amountText(amount);
}

// --- rows of the tables ---

struct SaleTypeRow {
  SaleType type = SaleType::table;
  double total = 0;
  // Rows hold the bare total and not its text, so rows stay equal when only the currency changes.
  // That is why refresh() calls refreshAll() on the model in that case.
  bool operator==(const SaleTypeRow&) const = default;
};

QLabel* sectionTitle(const QString& text, const QString& name) {
  auto* title = makeLabel(text, TextStyle::titleLarge, 900);
  title->setObjectName(name);
  return title;
}

// The view is made without a parent and gets one when the caller adds it to the page's layout. The
// model is owned separately, by the screen.
RecordTableView* tableOf(RecordTableBase* model, const QString& name, int visibleRows) {
  auto* view = new RecordTableView;
  view->setObjectName(name);
  view->setRecordModel(model);
  view->setVisibleRowLimit(visibleRows);
  return view;
}

}  // namespace

// Widgets and models are owned by their Qt parents, so the pointers here are plain and nothing in
// this class deletes them. They are null until the constructor has made each one, and refresh()
// relies on all of them being set.
class ReportsScreen::Parts {
 public:
  // The currency that the money texts were last written with. refresh() compares it with the
  // settings to notice a change.
  QString currency;

  QComboBox* saleType = nullptr;
  QComboBox* payment = nullptr;
  QPushButton* fromButton = nullptr;
  QPushButton* toButton = nullptr;
  SummaryTile* gross = nullptr;
  SummaryTile* paidOrders = nullptr;
  SummaryTile* tax = nullptr;
  SummaryTile* discounts = nullptr;
  SummaryTile* online = nullptr;
  ProfitLossGraphCard* graph = nullptr;
  // Both maps get their entries from kBookPaymentTypes in the constructor, and refresh() walks the
  // same list, so its lookups with [] find a widget and never insert a null one.
  std::map<PaymentType, QWidget*> mixRows;
  std::map<PaymentType, QLabel*> mixAmounts;

  KeptTableModel<books::AccountStatementEntry>* statement = nullptr;
  std::shared_ptr<books::KeptStatement> statementDays;  // the statement's list, of the dates
  KeptTableModel<TicketRef>* orders = nullptr;
  RecordTableModel<SaleTypeRow>* saleTypes = nullptr;
  KeptTableModel<TicketRef>* onlineOrders = nullptr;
  AccountsModel* accounts = nullptr;
  KeptTableModel<MovementRef>* stock = nullptr;
  // The filters the orders' lists were taken with.
  std::optional<books::SalesFilter> listed;

  QString money(double amount) const { return books::moneyText(currency, amount); }
};

// Defined here, where Parts is a complete type, because the unique_ptr in the header cannot delete
// a class that is only declared.
ReportsScreen::~ReportsScreen() = default;

// The sections are added in the order in which they appear on the page. Signals are connected
// after that, and the first refresh() comes last, since it touches nearly every widget made above
// it.
ReportsScreen::ReportsScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope), books_(scope), parts_(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("reportsScreen"));
  Parts& p = *parts_;
  // Set before the first refresh(), so that call finds no change of currency and the table of sale
  // types is not redrawn for nothing.
  p.currency = scope_.store().settings().currency;

  QVBoxLayout* column = makeBooksPage(this, QStringLiteral("reportsPage"), 18, 0);
  QWidget* content = column->parentWidget();

  // --- 1. Filters. ---
  auto* filters = makeCard(content);
  filters->setObjectName(QStringLiteral("reportFilters"));
  auto* flow = new FlowLayout(filters, 10);
  flow->setContentsMargins(14, 14, 14, 14);
  p.saleType = new QComboBox;
  p.saleType->setObjectName(QStringLiteral("reportSaleType"));
  // Entry 0 means no filter and the types follow in the order of kBookSaleTypes, so the first type
  // has index 1. bookSaleTypeAt() and bookSaleTypeIndex() must count in the same way, or a choice
  // would select another type.
  p.saleType->addItem(QStringLiteral("All sale types"));
  for (const SaleType type : kBookSaleTypes) p.saleType->addItem(models::saleTypeLabel(type));
  flow->addWidget(makeLabelledComboBox(QStringLiteral("Sale type"), p.saleType, 220, filters));
  p.payment = new QComboBox;
  p.payment->setObjectName(QStringLiteral("reportPayment"));
  p.payment->addItem(QStringLiteral("All payments"));
  // The same layout as the sale types: "All payments" is entry 0, and bookPaymentTypeAt() and
  // bookPaymentTypeIndex() depend on this order.
  for (const PaymentType type : kBookPaymentTypes)
    p.payment->addItem(models::paymentTypeLabel(type));
  flow->addWidget(makeLabelledComboBox(QStringLiteral("Payment"), p.payment, 220, filters));
  // The date buttons start without a text; refresh() writes either the picked day or the prompt on
  // them.
  p.fromButton = makeButton(QString(), ButtonKind::outlined, QStringLiteral("calendar_today"));
  p.fromButton->setObjectName(QStringLiteral("fromDateButton"));
  p.toButton = makeButton(QString(), ButtonKind::outlined, QStringLiteral("event"));
  p.toButton->setObjectName(QStringLiteral("toDateButton"));
  flow->addWidget(p.fromButton);
  flow->addWidget(p.toButton);
  auto* clear = new Chip(QStringLiteral("Clear filters"), QStringLiteral("clear"), filters);
  // These two chips serve as plain buttons, so they must not stay switched on after a click.
  clear->setCheckable(false);
  clear->setObjectName(QStringLiteral("clearFilters"));
  flow->addWidget(clear);
  auto* print = new Chip(QStringLiteral("Print report"), QStringLiteral("print"), filters);
  print->setCheckable(false);
  print->setObjectName(QStringLiteral("printReport"));
  flow->addWidget(print);
  column->addWidget(filters);

  // --- 2. Figures. ---
  column->addSpacing(12);
  auto* tiles = new SummaryTileRow(260, 12, content);
  tiles->setObjectName(QStringLiteral("reportTiles"));
  auto tile = [&](const QString& label, const QString& icon, std::optional<QColor> color,
                  const QString& name) { return tiles->addTile(label, icon, color, name); };
  p.gross = tile(QStringLiteral("Gross Sales"), QStringLiteral("point_of_sale"), std::nullopt,
                 QStringLiteral("grossSalesTile"));
  p.paidOrders = tile(QStringLiteral("Paid Orders"), QStringLiteral("task_alt"),
                      QColor(colors::green600), QStringLiteral("paidOrdersTile"));
  p.tax = tile(QStringLiteral("Tax Collected"), QStringLiteral("account_balance"),
               QColor(colors::indigo600), QStringLiteral("taxCollectedTile"));
  p.discounts = tile(QStringLiteral("Discounts"), QStringLiteral("sell"), QColor(colors::orange600),
                     QStringLiteral("discountsTile"));
  p.online = tile(QStringLiteral("Online + WiFi Sales"), QStringLiteral("wifi"),
                  QColor(kOnlineTeal), QStringLiteral("onlineSalesTile"));
  column->addWidget(tiles);

  // --- 3. The graph. ---
  column->addSpacing(18);
  p.graph = new ProfitLossGraphCard(content);
  column->addWidget(p.graph);

  // --- 4. Account statement. ---
  column->addSpacing(12);
  column->addWidget(
      sectionTitle(QStringLiteral("Account Statement"), QStringLiteral("statementTitle")));
  column->addSpacing(8);
  p.statement = new KeptTableModel<books::AccountStatementEntry>(
      {{QStringLiteral("Date"), 110},
       {QStringLiteral("Reference"), 130},
       {QStringLiteral("Description"), 240},
       {QStringLiteral("Debit"), 110, Kind::amount},
       {QStringLiteral("Credit"), 110, Kind::amount},
       {QStringLiteral("Balance"), 120, Kind::amount}},
      [](const books::AccountStatementEntry& e, int column) {
        // The cases follow the order of the headers above, so a column that is added or moved has
        // to change in both places. Debit and credit show a dash for zero, but a balance of zero
        // is written as an amount.
        switch (column) {
          case 0:
            return books::formatDate(e.date);
          case 1:
            return e.reference;
          case 2:
            return e.description;
          case 3:
            return debitCreditText(e.debit);
          case 4:
            return debitCreditText(e.credit);
          default:
            return core::amountText(e.balance);
        }
      },
      this);
  column->addWidget(tableOf(p.statement, QStringLiteral("statementTable"), 12));

  // --- 5. Payment mix. ---
  column->addSpacing(18);
  auto* mix = makeCard(content);
  mix->setObjectName(QStringLiteral("paymentMixCard"));
  auto* mixColumn = new QVBoxLayout(mix);
  mixColumn->setContentsMargins(16, 16, 16, 16);
  mixColumn->setSpacing(6);
  mixColumn->addWidget(
      sectionTitle(QStringLiteral("Payment Mix"), QStringLiteral("paymentMixTitle")));
  mixColumn->addSpacing(4);
  // One row is built for each payment type and then kept; refresh() changes only its amount and
  // whether it is shown.
  for (const PaymentType type : kBookPaymentTypes) {
    auto* row = new QWidget(mix);
    row->setObjectName(QStringLiteral("paymentMix-") + core::enumName(type));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(makeLabel(core::enumName(type), TextStyle::bodyLarge), 1);
    auto* amount = makeLabel(QString(), TextStyle::bodyLarge, 700);
    amount->setObjectName(QStringLiteral("paymentMixAmount-") + core::enumName(type));
    // The amount stays on one line at the trailing edge, and the caption, which has the stretch,
    // takes the remaining width.
    amount->setWordWrap(false);
    amount->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    layout->addWidget(amount);
    mixColumn->addWidget(row);
    p.mixRows[type] = row;
    p.mixAmounts[type] = amount;
  }
  column->addWidget(mix);

  // --- 6. Orders. ---
  column->addSpacing(12);
  column->addWidget(sectionTitle(QStringLiteral("Orders"), QStringLiteral("ordersTitle")));
  column->addSpacing(8);
  p.orders = new KeptTableModel<TicketRef>(
      {{QStringLiteral("Order"), 90},
       {QStringLiteral("Opened by"), 160},
       {QStringLiteral("Status"), 100},
       {QStringLiteral("Total"), 120, Kind::amount},
       {QStringLiteral("Balance"), 120, Kind::amount}},
      [](const TicketRef& t, int column) {
        // The return type is deduced from these cases, so each of them has to give a QString;
        // another type in one case would not compile.
        switch (column) {
          case 0:
            return t->number;
          case 1:
            // A ticket may have nobody recorded as its opener, and its cell is then left empty.
            return t->openedBy ? t->openedBy->name : QString();
          case 2:
            return core::enumName(t->status);
          case 3:
            return core::amountText(t->total());
          default:
            // What is still owed: a total of 50 with 30 paid shows 20. More paid than the total
            // gives a negative balance.
            return core::amountText(t->total() - t->paid());
        }
      },
      this);
  column->addWidget(tableOf(p.orders, QStringLiteral("reportOrdersTable"), 12));

  // --- 7. Totals per sale type. ---
  column->addSpacing(12);
  column->addWidget(
      sectionTitle(QStringLiteral("Sale Type Totals"), QStringLiteral("saleTypeTotalsTitle")));
  column->addSpacing(8);
  // The cell text is made through parts_ whenever a cell is asked for, so it uses the currency of
  // that moment and not one stored in the row.
  p.saleTypes = new RecordTableModel<SaleTypeRow>(
      {{QStringLiteral("Sale type"), 160}, {QStringLiteral("Total"), 140, Kind::amount}},
      [this](const SaleTypeRow& r, int column) {
        return column == 0 ? models::saleTypeLabel(r.type) : parts_->money(r.total);
      },
      this);
  column->addWidget(tableOf(p.saleTypes, QStringLiteral("saleTypeTotalsTable"), 6));

  // --- 8. Online sales. ---
  column->addSpacing(12);
  column->addWidget(
      sectionTitle(QStringLiteral("Online Sale Details"), QStringLiteral("onlineDetailsTitle")));
  column->addSpacing(8);
  p.onlineOrders = new KeptTableModel<TicketRef>(
      {{QStringLiteral("Order"), 90},
       {QStringLiteral("Type"), 110},
       {QStringLiteral("Source / Token"), 200},
       {QStringLiteral("Total"), 120, Kind::amount},
       {QStringLiteral("Status"), 100}},
      [](const TicketRef& t, int column) {
        switch (column) {
          case 0:
            return t->number;
          case 1:
            return models::saleTypeLabel(t->saleType);
          case 2:
            // The name of the online source comes first; the portal session's token stands in for
            // it when the name is empty, and without either the cell is blank.
            return !t->onlineSourceName.isEmpty() ? t->onlineSourceName
                                                  : t->portalSessionToken.value_or(QString());
          case 3:
            return core::amountText(t->total());
          default:
            return core::enumName(t->status);
        }
      },
      this);
  column->addWidget(tableOf(p.onlineOrders, QStringLiteral("onlineDetailsTable"), 10));

  // --- 9. Chart of accounts. ---
  column->addSpacing(12);
  column->addWidget(sectionTitle(QStringLiteral("Accounts"), QStringLiteral("accountsTitle")));
  column->addSpacing(8);
  p.accounts = makeAccountsModel([](double balance) { return core::amountText(balance); }, this);
  column->addWidget(tableOf(p.accounts, QStringLiteral("reportAccountsTable"), 12));

  // --- 10. Stock movements. ---
  column->addSpacing(12);
  column->addWidget(
      sectionTitle(QStringLiteral("Stock Movement"), QStringLiteral("stockMovementTitle")));
  column->addSpacing(8);
  p.stock = new KeptTableModel<MovementRef>(
      {{QStringLiteral("Item"), 180},
       {QStringLiteral("Type"), 130},
       {QStringLiteral("Qty"), 100, Kind::amount},
       {QStringLiteral("Cost"), 120, Kind::amount}},
      [](const MovementRef& m, int column) {
        switch (column) {
          case 0:
            return m->itemName;
          case 1:
            return core::enumName(m->type);
          case 2:
            return core::amountText(m->quantity, 2);
          default:
            // The cost of the whole movement and not of one unit: a quantity of 3 at a unit cost
            // of 2.50 gives 7.50. A negative quantity gives a negative cost.
            return core::amountText(m->quantity * m->unitCost);
        }
      },
      this);
  column->addWidget(tableOf(p.stock, QStringLiteral("stockMovementTable"), 10));
  // Takes up the spare height, so the sections stay together at the top of a tall window.
  column->addStretch(1);

  // The activated signal comes only from a choice by the user, not from setCurrentIndex(), so
  // refresh() can set the box without starting itself again.
  connect(p.saleType, &QComboBox::activated, this, [this](int index) {
    saleType_ = bookSaleTypeAt(index);
    refresh();
  });
  connect(p.payment, &QComboBox::activated, this, [this](int index) {
    payment_ = bookPaymentTypeAt(index);
    refresh();
  });
  connect(p.fromButton, &QPushButton::clicked, this, [this] { pickDate(true); });
  connect(p.toButton, &QPushButton::clicked, this, [this] { pickDate(false); });
  // Clears the four filters in one go and refreshes once. The range of the graph is not a filter
  // and keeps its value.
  connect(clear, &QPushButton::clicked, this, [this] {
    saleType_.reset();
    payment_.reset();
    from_.reset();
    to_.reset();
    refresh();
  });
  connect(print, &QPushButton::clicked, this, &ReportsScreen::printReport);
  // The range decides only which profit and loss buckets the graph gets; the tiles and tables do
  // not depend on it.
  connect(p.graph, &ProfitLossGraphCard::rangeChanged, this, [this](models::ProfitLossRange r) {
    range_ = r;
    refresh();
  });
  // Connected only now because the callback runs refresh(), which needs the finished page.
  watchBooks(scope_, this, [this] { refresh(); });
  refresh();
}

// The day comes from the store's clock, turned to local time first. Without that step, the date
// could be a day off around midnight.
QDate ReportsScreen::today() const {
  const core::DateTime now = scope_.store().now().toLocal();
  return QDate(now.year(), now.month(), now.day());
}

// Opens on the date already picked, or on today when there is none. With today at 10 June 2025,
// the dates offered run from 1 January 2020 to 1 January 2026.
void ReportsScreen::pickDate(bool from) {
  const QDate now = today();
  const std::optional<QDate>& current = from ? from_ : to_;
  auto* picker = new DatePickerDialog(current.value_or(now), QDate(now.year() - 5, 1, 1),
                                      QDate(now.year() + 1, 1, 1), this);
  // Tied to the screen: a date picked after the screen was closed goes nowhere.
  connect(picker, &QDialog::accepted, this, [this, picker, from] {
    (from ? from_ : to_) = picker->date();
    // The picked day is stored in the field before this call, so the button's text and the figures
    // change together.
    refresh();
  });
  // open() returns at once and does not wait for an answer. The date arrives later through the
  // accepted signal, and a cancelled dialog leaves the filter as it was.
  picker->open();
}

// Takes its figures through the same filter() as the page, so the printout covers the same
// selection. Its order count is figures.tickets, whereas the Paid Orders tile shows
// figures.paidOrders.
void ReportsScreen::printReport() {
  store::InMemoryPosStore& store = scope_.store();
  const books::SalesFigures figures = books_.books().salesFigures(filter());
  store.queueReportPrint(QStringLiteral("Sales Report"),
                         QStringLiteral("Filtered total ") +
                             books::moneyText(store.settings().currency, figures.gross) + u'\n' +
                             QStringLiteral("Orders ") + QString::number(figures.tickets));
}

// Brings the page in line with the filters and the books, and may be called at any time after
// construction. Figures and small tables are set on each call; the long lists are replaced only
// when the books were renewed or their filter changed.
void ReportsScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  Parts& p = *parts_;
  // This must come before any amount is written below, since money() reads p.currency.
  if (store.settings().currency != p.currency) {
    p.currency = store.settings().currency;
    p.saleTypes->refreshAll();
  }
  const std::optional<core::DateTime> from = from_ ? std::optional(startOf(*from_)) : std::nullopt;
  const std::optional<core::DateTime> to = to_ ? std::optional(startOf(*to_)) : std::nullopt;

  // Filters.
  auto select = [](QComboBox* box, int index) {
    // A box that already shows the right entry is left alone. Otherwise its signals are held back
    // while the index is set, because this change comes from the state and not from the user.
    if (box->currentIndex() == index) return;
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(index);
  };
  select(p.saleType, bookSaleTypeIndex(saleType_));
  select(p.payment, bookPaymentTypeIndex(payment_));
  syncText(p.fromButton,
           from ? QStringLiteral("From ") + books::formatDate(*from) : QStringLiteral("From Date"));
  syncText(p.toButton,
           to ? QStringLiteral("To ") + books::formatDate(*to) : QStringLiteral("To Date"));

  // Figures, from the books kept with each commit.
  bool renewed = false;
  // After this call, renewed tells whether the lists taken earlier still belong to the current
  // books. When it is true, the statement, both order tables and the stock table take new lists
  // below.
  books::KeptBooks& kept = books_.books(&renewed);
  const books::SalesFilter current = filter();
  const books::SalesFigures figures = kept.salesFigures(current);
  p.gross->setValue(p.money(figures.gross));
  p.paidOrders->setValue(QString::number(figures.paidOrders));
  p.tax->setValue(core::amountText(figures.tax));
  p.discounts->setValue(core::amountText(figures.discounts));
  p.online->setValue(p.money(figures.onlineTotal));

  p.graph->setData(kept.profitLossBuckets(range_), range_, p.currency);
  // A new list is taken the first time and after the books were renewed. In other cases the list
  // already in the table gets the new range, so the model keeps the same list while the dates
  // change.
  if (renewed || !p.statementDays) {
    p.statementDays = kept.statement(from, to);
    p.statement->setList(p.statementDays);
  } else {
    p.statementDays->setRange(from, to);
  }

  for (const PaymentType type : kBookPaymentTypes) {
    const double total = figures.paymentTotals.at(type);
    syncText(p.mixAmounts[type], p.money(total));
    // Vouchers are rare: their row shows only once there are any.
    setShown(p.mixRows[type], type != PaymentType::voucher || total > 0);
  }

  // Before the first run, listed is empty and so differs from whatever filter is current, which
  // makes the tables take their first lists. It is set together with both lists, so it describes
  // the two of them.
  if (renewed || p.listed != current) {
    // The flag tells the two lists apart: false for the Orders table, true for the online details.
    p.orders->setList(kept.salesTickets(current, false));
    p.onlineOrders->setList(kept.salesTickets(current, true));
    p.listed = current;
  }

  // Each sale type gets a row, even with a total of zero, so the table keeps the same rows in the
  // same order under any filter.
  std::vector<SaleTypeRow> saleTypes;
  for (const SaleType type : kBookSaleTypes)
    saleTypes.push_back({type, figures.saleTypeTotals.at(type)});
  p.saleTypes->setRows(std::move(saleTypes));

  p.accounts->setRows(kept.accounts());
  // Stock movements do not depend on the filters, so this list is set only when there is none yet
  // or the books were renewed.
  if (renewed || !p.stock->list()) p.stock->setList(kept.stockMovements());
}

// The one place where the form's state becomes a filter for the books; refresh() and printReport()
// both use it. The values go in by position, as sale type, payment, from and to, and an unset
// field is passed on as empty.
books::SalesFilter ReportsScreen::filter() const {
  return {saleType_, payment_, from_ ? std::optional(startOf(*from_)) : std::nullopt,
          to_ ? std::optional(startOf(*to_)) : std::nullopt};
}

}  // namespace ui
