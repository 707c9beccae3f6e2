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
#include "books/profit_loss.h"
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

constexpr QRgb kOnlineTeal = 0xFF00897B;

core::DateTime startOf(const QDate& date) {
  return core::DateTime::fromFields(date.year(), date.month(), date.day());
}

// "-" for exactly nothing, else the amount.
QString debitCreditText(double amount) {
  return amount == 0 ? QStringLiteral("-") : core::amountText(amount);
}

// What the filters leave of the active branch's tickets, and the sums the screen shows.
struct SalesFigures {
  store::RecordList<models::Ticket> tickets;  // in store order
  store::RecordList<models::Ticket> online;
  double gross = 0;
  double tax = 0;
  double discounts = 0;
  int paidOrders = 0;
  double onlineTotal = 0;
  std::map<SaleType, double> saleTypeTotals;
  std::map<PaymentType, double> paymentTotals;
};

struct SalesFilter {
  std::optional<SaleType> saleType;
  std::optional<PaymentType> payment;
  std::optional<core::DateTime> from;
  std::optional<core::DateTime> to;
};

SalesFigures salesFigures(const store::InMemoryPosStore& store, const SalesFilter& filter) {
  SalesFigures f;
  for (const SaleType type : kBookSaleTypes) f.saleTypeTotals[type] = 0.0;
  for (const PaymentType type : kBookPaymentTypes) f.paymentTotals[type] = 0.0;
  for (auto& ticket : store.activeBranchTickets()) {
    if (filter.saleType && ticket->saleType != *filter.saleType) continue;
    if (filter.payment &&
        std::none_of(ticket->payments.begin(), ticket->payments.end(),
                     [&](const auto& payment) { return payment->type == *filter.payment; })) {
      continue;
    }
    if (!books::dateInRange(ticket->openedAt, filter.from, filter.to)) continue;
    const double total = ticket->total();
    f.gross += total;
    f.tax += ticket->tax();
    f.discounts += ticket->discount;
    if (!ticket->payments.empty()) ++f.paidOrders;
    f.saleTypeTotals[ticket->saleType] += total;
    // A ticket that qualifies brings every one of its payments, of any type.
    for (const auto& payment : ticket->payments) f.paymentTotals[payment->type] += payment->amount;
    if (ticket->saleType == SaleType::online || ticket->saleType == SaleType::quorvel) {
      f.onlineTotal += total;
      f.online.push_back(ticket);
    }
    f.tickets.push_back(std::move(ticket));
  }
  return f;
}

// --- rows of the tables ---

struct SameStatementEntry {
  bool operator()(const books::AccountStatementEntry& a,
                  const books::AccountStatementEntry& b) const {
    return a.date == b.date && a.debit == b.debit && a.credit == b.credit &&
           a.balance == b.balance && a.reference == b.reference && a.description == b.description;
  }
};
struct OrderRow {
  QString number;
  QString openedBy;
  models::TicketStatus status = models::TicketStatus::open;
  double total = 0;
  double paid = 0;
  bool operator==(const OrderRow&) const = default;
};

struct SaleTypeRow {
  SaleType type = SaleType::table;
  double total = 0;
  bool operator==(const SaleTypeRow&) const = default;
};

struct OnlineRow {
  QString number;
  SaleType type = SaleType::online;
  QString source;
  double total = 0;
  models::TicketStatus status = models::TicketStatus::open;
  bool operator==(const OnlineRow&) const = default;
};

struct StockRow {
  QString item;
  models::StockMovementType type = models::StockMovementType::purchase;
  double quantity = 0;
  double unitCost = 0;
  bool operator==(const StockRow&) const = default;
};

QLabel* sectionTitle(const QString& text, const QString& name) {
  auto* title = makeLabel(text, TextStyle::titleLarge, 900);
  title->setObjectName(name);
  return title;
}

RecordTableView* tableOf(RecordTableBase* model, const QString& name, int visibleRows) {
  auto* view = new RecordTableView;
  view->setObjectName(name);
  view->setRecordModel(model);
  view->setVisibleRowLimit(visibleRows);
  return view;
}

}  // namespace

class ReportsScreen::Parts {
 public:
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
  std::map<PaymentType, QWidget*> mixRows;
  std::map<PaymentType, QLabel*> mixAmounts;

  RecordTableModel<books::AccountStatementEntry, SameStatementEntry>* statement = nullptr;
  RecordTableModel<OrderRow>* orders = nullptr;
  RecordTableModel<SaleTypeRow>* saleTypes = nullptr;
  RecordTableModel<OnlineRow>* onlineOrders = nullptr;
  AccountsModel* accounts = nullptr;
  RecordTableModel<StockRow>* stock = nullptr;

  QString money(double amount) const { return books::moneyText(currency, amount); }
};

ReportsScreen::~ReportsScreen() = default;

ReportsScreen::ReportsScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope), parts_(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("reportsScreen"));
  Parts& p = *parts_;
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
  p.saleType->addItem(QStringLiteral("All sale types"));
  for (const SaleType type : kBookSaleTypes) p.saleType->addItem(models::saleTypeLabel(type));
  flow->addWidget(makeLabelledComboBox(QStringLiteral("Sale type"), p.saleType, 220, filters));
  p.payment = new QComboBox;
  p.payment->setObjectName(QStringLiteral("reportPayment"));
  p.payment->addItem(QStringLiteral("All payments"));
  for (const PaymentType type : kBookPaymentTypes)
    p.payment->addItem(models::paymentTypeLabel(type));
  flow->addWidget(makeLabelledComboBox(QStringLiteral("Payment"), p.payment, 220, filters));
  p.fromButton = makeButton(QString(), ButtonKind::outlined, QStringLiteral("calendar_today"));
  p.fromButton->setObjectName(QStringLiteral("fromDateButton"));
  p.toButton = makeButton(QString(), ButtonKind::outlined, QStringLiteral("event"));
  p.toButton->setObjectName(QStringLiteral("toDateButton"));
  flow->addWidget(p.fromButton);
  flow->addWidget(p.toButton);
  auto* clear = new Chip(QStringLiteral("Clear filters"), QStringLiteral("clear"), filters);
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
  p.statement = new RecordTableModel<books::AccountStatementEntry, SameStatementEntry>(
      {{QStringLiteral("Date"), 110},
       {QStringLiteral("Reference"), 130},
       {QStringLiteral("Description"), 240},
       {QStringLiteral("Debit"), 110, Kind::amount},
       {QStringLiteral("Credit"), 110, Kind::amount},
       {QStringLiteral("Balance"), 120, Kind::amount}},
      [](const books::AccountStatementEntry& e, int column) {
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
  for (const PaymentType type : kBookPaymentTypes) {
    auto* row = new QWidget(mix);
    row->setObjectName(QStringLiteral("paymentMix-") + core::enumName(type));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(makeLabel(core::enumName(type), TextStyle::bodyLarge), 1);
    auto* amount = makeLabel(QString(), TextStyle::bodyLarge, 700);
    amount->setObjectName(QStringLiteral("paymentMixAmount-") + core::enumName(type));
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
  p.orders = new RecordTableModel<OrderRow>(
      {{QStringLiteral("Order"), 90},
       {QStringLiteral("Opened by"), 160},
       {QStringLiteral("Status"), 100},
       {QStringLiteral("Total"), 120, Kind::amount},
       {QStringLiteral("Balance"), 120, Kind::amount}},
      [](const OrderRow& r, int column) {
        switch (column) {
          case 0:
            return r.number;
          case 1:
            return r.openedBy;
          case 2:
            return core::enumName(r.status);
          case 3:
            return core::amountText(r.total);
          default:
            return core::amountText(r.total - r.paid);
        }
      },
      this);
  column->addWidget(tableOf(p.orders, QStringLiteral("reportOrdersTable"), 12));

  // --- 7. Totals per sale type. ---
  column->addSpacing(12);
  column->addWidget(
      sectionTitle(QStringLiteral("Sale Type Totals"), QStringLiteral("saleTypeTotalsTitle")));
  column->addSpacing(8);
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
  p.onlineOrders = new RecordTableModel<OnlineRow>(
      {{QStringLiteral("Order"), 90},
       {QStringLiteral("Type"), 110},
       {QStringLiteral("Source / Token"), 200},
       {QStringLiteral("Total"), 120, Kind::amount},
       {QStringLiteral("Status"), 100}},
      [](const OnlineRow& r, int column) {
        switch (column) {
          case 0:
            return r.number;
          case 1:
            return models::saleTypeLabel(r.type);
          case 2:
            return r.source;
          case 3:
            return core::amountText(r.total);
          default:
            return core::enumName(r.status);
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
  p.stock = new RecordTableModel<StockRow>(
      {{QStringLiteral("Item"), 180},
       {QStringLiteral("Type"), 130},
       {QStringLiteral("Qty"), 100, Kind::amount},
       {QStringLiteral("Cost"), 120, Kind::amount}},
      [](const StockRow& r, int column) {
        switch (column) {
          case 0:
            return r.item;
          case 1:
            return core::enumName(r.type);
          case 2:
            return core::amountText(r.quantity, 2);
          default:
            return core::amountText(r.quantity * r.unitCost);
        }
      },
      this);
  column->addWidget(tableOf(p.stock, QStringLiteral("stockMovementTable"), 10));
  column->addStretch(1);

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
  connect(clear, &QPushButton::clicked, this, [this] {
    saleType_.reset();
    payment_.reset();
    from_.reset();
    to_.reset();
    refresh();
  });
  connect(print, &QPushButton::clicked, this, &ReportsScreen::printReport);
  connect(p.graph, &ProfitLossGraphCard::rangeChanged, this, [this](models::ProfitLossRange r) {
    range_ = r;
    refresh();
  });
  watchBooks(scope_, this, [this] { refresh(); });
  refresh();
}

QDate ReportsScreen::today() const {
  const core::DateTime now = scope_.store().now().toLocal();
  return QDate(now.year(), now.month(), now.day());
}

void ReportsScreen::pickDate(bool from) {
  const QDate now = today();
  const std::optional<QDate>& current = from ? from_ : to_;
  auto* picker = new DatePickerDialog(current.value_or(now), QDate(now.year() - 5, 1, 1),
                                      QDate(now.year() + 1, 1, 1), this);
  // Tied to the screen: a date picked after the screen was closed goes nowhere.
  connect(picker, &QDialog::accepted, this, [this, picker, from] {
    (from ? from_ : to_) = picker->date();
    refresh();
  });
  picker->open();
}

void ReportsScreen::printReport() {
  store::InMemoryPosStore& store = scope_.store();
  const SalesFigures figures = salesFigures(
      store, {saleType_, payment_, from_ ? std::optional(startOf(*from_)) : std::nullopt,
              to_ ? std::optional(startOf(*to_)) : std::nullopt});
  store.queueReportPrint(QStringLiteral("Sales Report"),
                         QStringLiteral("Filtered total ") +
                             books::moneyText(store.settings().currency, figures.gross) + u'\n' +
                             QStringLiteral("Orders ") + QString::number(figures.tickets.size()));
}

void ReportsScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  Parts& p = *parts_;
  if (store.settings().currency != p.currency) {
    p.currency = store.settings().currency;
    p.saleTypes->refreshAll();
  }
  const std::optional<core::DateTime> from = from_ ? std::optional(startOf(*from_)) : std::nullopt;
  const std::optional<core::DateTime> to = to_ ? std::optional(startOf(*to_)) : std::nullopt;

  // Filters.
  auto select = [](QComboBox* box, int index) {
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

  // Figures.
  const SalesFigures figures = salesFigures(store, {saleType_, payment_, from, to});
  p.gross->setValue(p.money(figures.gross));
  p.paidOrders->setValue(QString::number(figures.paidOrders));
  p.tax->setValue(core::amountText(figures.tax));
  p.discounts->setValue(core::amountText(figures.discounts));
  p.online->setValue(p.money(figures.onlineTotal));

  p.graph->setData(books::profitLossBuckets(store, range_), range_, p.currency);
  p.statement->setRows(books::accountStatement(store, from, to));

  for (const PaymentType type : kBookPaymentTypes) {
    const double total = figures.paymentTotals.at(type);
    syncText(p.mixAmounts[type], p.money(total));
    // Vouchers are rare: their row shows only once there are any.
    setShown(p.mixRows[type], type != PaymentType::voucher || total > 0);
  }

  std::vector<OrderRow> orders;
  orders.reserve(figures.tickets.size());
  for (const auto& t : figures.tickets) {
    orders.push_back(
        {t->number, t->openedBy ? t->openedBy->name : QString(), t->status, t->total(), t->paid()});
  }
  p.orders->setRows(std::move(orders));

  std::vector<SaleTypeRow> saleTypes;
  for (const SaleType type : kBookSaleTypes)
    saleTypes.push_back({type, figures.saleTypeTotals.at(type)});
  p.saleTypes->setRows(std::move(saleTypes));

  std::vector<OnlineRow> online;
  for (const auto& t : figures.online) {
    online.push_back({t->number, t->saleType,
                      !t->onlineSourceName.isEmpty() ? t->onlineSourceName
                                                     : t->portalSessionToken.value_or(QString()),
                      t->total(), t->status});
  }
  p.onlineOrders->setRows(std::move(online));

  p.accounts->setRows(books::accountingAccounts(store));

  std::vector<StockRow> stock;
  for (const auto& m : store.activeBranchStockMovements()) {
    stock.push_back({m->itemName, m->type, m->quantity, m->unitCost});
  }
  p.stock->setRows(std::move(stock));
}

}  // namespace ui
