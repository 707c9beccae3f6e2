/*
 * Shows the books as one page: a filter with action chips, six key figures, and seven views of
 * which one is visible. The constructor builds the page and its table models once; later updates
 * refill them and create little besides vendor tiles. User choices (sale type, view, profit range,
 * ticked checks) live in members, and the handlers that change them call refresh, which also runs
 * when the watched books change. refresh updates the header and figures, then derives data for the
 * visible view alone. Parts holds the widgets and the currency that the cell formatters read at
 * each call.
 */
#include "ui/screens/accounting_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/pos_store_scope.h"
#include "books/accounting_figures.h"
#include "books/book_texts.h"
#include "books/journal.h"
#include "books/profit_loss.h"
#include "core/amount.h"
#include "core/text.h"
#include "models/operational.h"
#include "models/ticket.h"
#include "store/pos_store.h"
#include "ui/screens/accounting_screen_dialogs.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/books_views.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/date_text.h"
#include "ui/widgets/dialog_focus.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/kept_table.h"
#include "ui/widgets/profit_loss_graph.h"
#include "ui/widgets/record_table.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/status_badge.h"
#include "ui/widgets/summary_tile.h"
#include "ui/widgets/summary_tile_row.h"
#include "ui/widgets/ticket_table.h"

namespace ui {

namespace {

using models::PaymentType;
using models::PurchaseBillStatus;
using models::SaleType;
using AccountingView = AccountingScreen::View;
using Kind = RecordColumn::Kind;

constexpr QRgb kPayablesOrange = 0xFFF4511E;
constexpr QRgb kUnpaidRed = 0xFFE53935;

struct ViewEntry {
  AccountingView view;
  const char* key;
  const char* label;
  const char* icon;
};
// One entry for each chip, in the order shown. The key is what the chip group reports on a
// selection, and it is matched against this table to get the view back, so keys must be unique.
// The label is only for display.
constexpr std::array<ViewEntry, 7> kViews{{
    {AccountingView::overview, "overview", "Overview", "dashboard"},
    {AccountingView::journal, "journal", "Journal", "menu_book"},
    {AccountingView::ledger, "ledger", "Ledger", "account_tree"},
    {AccountingView::profitLoss, "profitLoss", "Profit & Loss", "trending_up"},
    {AccountingView::purchases, "purchases", "Purchases / AP", "local_shipping"},
    {AccountingView::receivables, "receivables", "Receivables", "request_quote"},
    {AccountingView::close, "close", "Close", "fact_check"},
}};

// The reverse of the lookup in the selector's handler. A view without an entry in kViews gives an
// empty key, which matches no chip.
QString viewKey(AccountingView view) {
  for (const auto& entry : kViews) {
    if (entry.view == view) return QString::fromLatin1(entry.key);
  }
  return QString();
}

// A white card with its title in a heavy large style, then its content.
class SectionCard : public QFrame {
 public:
  // Callers append their own widgets to body(), below the heading. The heading's object name
  // derives from the card's: "closeSection" gives "closeSectionTitle".
  SectionCard(const QString& title, const QString& name, QWidget* parent = nullptr)
      : QFrame(parent) {
    setObjectName(name);
    markAsCard(this);
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(16, 16, 16, 16);
    body_->setSpacing(12);
    auto* heading = makeLabel(title, TextStyle::titleLarge, 900);
    heading->setObjectName(name + QStringLiteral("Title"));
    body_->addWidget(heading);
  }
  QVBoxLayout* body() const { return body_; }

 private:
  QVBoxLayout* body_;
};

QLabel* emptyStateLabel(const QString& text, const QString& name) {
  auto* label = makeLabel(text, TextStyle::bodyLarge, 0, QColor(colors::onSurfaceVariant));
  label->setObjectName(name);
  return label;
}

// A dense row: the label at the start, the amount at the end.
class AmountLine : public QWidget {
 public:
  // The amount starts empty and is filled by setAmount on a refresh. The label takes the spare
  // width and the amount never wraps, so figures stay on one line at the trailing edge.
  AmountLine(const QString& label, const QString& name, bool emphasis, QWidget* parent = nullptr)
      : QWidget(parent) {
    setObjectName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);
    const TextStyle style = emphasis ? TextStyle::titleMedium : TextStyle::bodyMedium;
    const int weight = emphasis ? 900 : 0;
    label_ = makeLabel(label, style, weight);
    value_ = makeLabel(QString(), style, weight);
    value_->setObjectName(name + QStringLiteral("Value"));
    value_->setWordWrap(false);
    value_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    row->addWidget(label_, 1);
    row->addWidget(value_);
  }
  void setAmount(const QString& text) { syncText(value_, text); }

 private:
  QLabel* label_;
  QLabel* value_;
};

// Two sections side by side in equal widths from 760 wide, else one above the other.
class TwoColumnSections : public QWidget {
 public:
  // Both widgets become children of this one through the layout, so callers may create them
  // without a parent. Equal stretch factors give the equal widths when they stand side by side.
  TwoColumnSections(QWidget* first, QWidget* second, QWidget* parent = nullptr) : QWidget(parent) {
    layout_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(14);
    layout_->addWidget(first, 1, Qt::AlignTop);
    layout_->addWidget(second, 1, Qt::AlignTop);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const auto direction = width() >= 760 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The direction is set only when it really changes, since setting it invalidates the layout
    // and this runs on every resize. At 759 wide the sections are stacked; at 760 they stand side
    // by side.
    if (layout_->direction() != direction) layout_->setDirection(direction);
  }

 private:
  QBoxLayout* layout_;
};

// A table of a section, or its empty text when there are no rows.
struct TableSection {
  // A plain bundle of pointers that can be copied freely: the widgets belong to their Qt parents,
  // not to this struct. The empty label stays null when the section was made without an empty
  // text.
  SectionCard* card;
  QLabel* empty;
  RecordTableView* view;

  // Called for the journal, ledger, bills and receivables sections, which all have an empty text.
  // Sections without one keep their table visible and do not use this.
  void showRows(bool rows) const {
    setShown(empty, !rows);
    setShown(view, rows);
  }
};

// Builds the card, the optional empty text and the table, and names them from one stem: "journal"
// gives "journalSection", "journalEmpty" and "journalTable". The model is only attached here; its
// rows arrive later from refresh.
TableSection makeTableSection(const QString& title, const QString& name, const QString& emptyLine,
                              RecordTableBase* model, int visibleRows, QWidget* parent) {
  TableSection section{new SectionCard(title, name + QStringLiteral("Section"), parent), nullptr,
                       nullptr};
  if (!emptyLine.isEmpty()) {
    section.empty = emptyStateLabel(emptyLine, name + QStringLiteral("Empty"));
    section.card->body()->addWidget(section.empty);
  }
  section.view = new RecordTableView(section.card);
  section.view->setObjectName(name + QStringLiteral("Table"));
  section.view->setRecordModel(model);
  section.view->setVisibleRowLimit(visibleRows);
  section.card->body()->addWidget(section.view);
  return section;
}

// --- rows of the tables ---

struct SameBucket {
  // The row comparison handed to the trend table's model. It compares the stored figures exactly,
  // without a tolerance, so even a tiny change in an amount makes the row a different one.
  bool operator()(const books::ProfitLossBucket& a, const books::ProfitLossBucket& b) const {
    return a.label == b.label && a.revenue == b.revenue && a.costOfGoods == b.costOfGoods &&
           a.expenses == b.expenses;
  }
};

// What one line of the bills table shows, copied out of the bill at refresh time. Equality also
// compares the bill pointer, by identity and not by content: a bill replaced by a new object with
// the same values makes an unequal row, so the row's button does not keep handing over the old
// object. The field order matters, because refresh fills the row by position.
struct BillRow {
  std::shared_ptr<const models::PurchaseBill> bill;
  QString billNo;
  QString vendorName;
  core::DateTime billDate;
  core::DateTime dueDate;
  double total = 0;
  double paid = 0;
  double balance = 0;
  PurchaseBillStatus status = PurchaseBillStatus::unpaid;
  bool operator==(const BillRow&) const = default;
};

// The paid case leaves the switch for the final return, so each path yields a text. Without a
// default label, a compiler can warn here when a status is added.
QString billStatusText(PurchaseBillStatus status) {
  switch (status) {
    case PurchaseBillStatus::unpaid:
      return QStringLiteral("Unpaid");
    case PurchaseBillStatus::partial:
      return QStringLiteral("Partial");
    case PurchaseBillStatus::paid:
      break;
  }
  return QStringLiteral("Paid");
}

QColor billStatusColor(PurchaseBillStatus status) {
  switch (status) {
    case PurchaseBillStatus::unpaid:
      return QColor(kUnpaidRed);
    case PurchaseBillStatus::partial:
      return QColor(colors::orange600);
    case PurchaseBillStatus::paid:
      break;
  }
  return QColor(colors::green600);
}

// "Customer / Vehicle": the vehicle or table, else the customer, else "-".
QString customerOrVehicle(const models::Ticket& ticket) {
  const QString vehicle = models::ticketVehicleSummary(ticket);
  if (!vehicle.isEmpty()) return vehicle;
  // A customer id made only of spaces counts as none, so the cell shows "-" instead of looking
  // empty.
  if (ticket.customerId && !core::isBlank(*ticket.customerId)) {
    return core::trimText(*ticket.customerId);
  }
  return QStringLiteral("-");
}

}  // namespace

// ------------------------------------------------------------------------------ vendor tile

namespace {

// One vendor: name, contact and what is owed, its state, and edit and deactivate buttons.
class VendorTile : public QFrame {
 public:
  // Creates a blank tile; show must run before vendor() is used, because until then it holds a
  // null pointer. The buttons are not wired here: the screen connects them once, when it creates
  // the tile.
  explicit VendorTile(QWidget* parent) : QFrame(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 8, 4, 8);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = makeLabel(QString(), TextStyle::titleMedium, 700);
    title_->setObjectName(QStringLiteral("vendorTitle"));
    subtitle_ = makeLabel(QString(), TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant));
    subtitle_->setObjectName(QStringLiteral("vendorSubtitle"));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    badge_ = new StatusBadge(QString(), QColor(colors::green600), this);
    badge_->setObjectName(QStringLiteral("vendorState"));
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    edit_ = iconButton(QStringLiteral("edit"), QStringLiteral("Edit vendor"),
                       QStringLiteral("editVendor"));
    deactivate_ = iconButton(QStringLiteral("person_off"), QStringLiteral("Deactivate vendor"),
                             QStringLiteral("deactivateVendor"));
    row->addWidget(edit_, 0, Qt::AlignVCenter);
    row->addWidget(deactivate_, 0, Qt::AlignVCenter);
  }

  // Runs again on every refresh of the purchases view, for new and reused tiles alike. Replacing
  // vendor_ here is what makes the buttons act on the current vendor object after an edit.
  void show(const std::shared_ptr<const models::Vendor>& vendor, const QString& subtitle) {
    vendor_ = vendor;
    setObjectName(QStringLiteral("vendorTile-") + vendor->id);
    syncText(title_, vendor->name);
    syncText(subtitle_, subtitle);
    badge_->setBadge(vendor->active ? QStringLiteral("Active") : QStringLiteral("Inactive"),
                     QColor(vendor->active ? colors::green600 : colors::grey600));
    // An inactive vendor stays listed with a grey badge and can still be edited, but cannot be
    // deactivated a second time.
    if (deactivate_->isEnabled() != vendor->active) deactivate_->setEnabled(vendor->active);
  }

  const std::shared_ptr<const models::Vendor>& vendor() const { return vendor_; }
  QToolButton* editButton() const { return edit_; }
  QToolButton* deactivateButton() const { return deactivate_; }

 private:
  QToolButton* iconButton(const QString& icon, const QString& tip, const QString& name) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setIcon(materialIcon(icon, QColor(colors::onSurfaceVariant)));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    return button;
  }

  std::shared_ptr<const models::Vendor> vendor_;
  QLabel* title_;
  QLabel* subtitle_;
  StatusBadge* badge_;
  QToolButton* edit_;
  QToolButton* deactivate_;
};

}  // namespace

// ------------------------------------------------------------------------------------ parts

class AccountingScreen::Parts {
 public:
  // The currency the amounts on the page are written with. refresh compares it with the store's
  // setting to notice a change, so it must not be updated anywhere without rewriting the table
  // rows too.
  QString currency;

  QComboBox* filter = nullptr;
  SummaryTile* netSales = nullptr;
  SummaryTile* netProfit = nullptr;
  SummaryTile* payable = nullptr;
  SummaryTile* receivable = nullptr;
  SummaryTile* taxPayable = nullptr;
  SummaryTile* cashExpected = nullptr;
  ChipGroup* selector = nullptr;
  // Filled by addView in the constructor and read by showView to decide which widget is visible.
  std::map<View, QWidget*> views;

  // Overview.
  AccountsModel* accounts = nullptr;
  // One line for each type in the book lists, created in the constructor. refresh looks them up by
  // type, so both places must loop over the same list; a type missing here would yield a null
  // line.
  std::map<PaymentType, AmountLine*> paymentLines;
  std::map<SaleType, AmountLine*> saleTypeLines;

  // Journal and ledger.
  KeptTableModel<books::JournalLine>* journal = nullptr;
  TableSection journalSection{};
  KeptTableModel<books::LedgerLine>* ledger = nullptr;
  TableSection ledgerSection{};

  // Profit and loss.
  QComboBox* range = nullptr;
  AmountLine* revenue = nullptr;
  AmountLine* cost = nullptr;
  AmountLine* grossProfit = nullptr;
  AmountLine* expenses = nullptr;
  AmountLine* profit = nullptr;
  RecordTableModel<books::ProfitLossBucket, SameBucket>* trend = nullptr;

  // Purchases.
  QLabel* vendorsEmpty = nullptr;
  QVBoxLayout* vendorList = nullptr;
  // The tiles now in vendorList, in layout order. refresh uses them to find the tile of a vendor
  // it has already shown.
  std::vector<VendorTile*> vendorTiles;
  RecordTableModel<BillRow>* bills = nullptr;
  TableSection billsSection{};

  // Receivables.
  KeptTableModel<books::TicketRef>* receivables = nullptr;
  TableSection receivablesSection{};
  // The sale type the journal's and the ledger's lists were taken with.
  std::optional<std::optional<SaleType>> listedType;

  // Close.
  std::array<QCheckBox*, 5> checks{};
  QProgressBar* progress = nullptr;

  QString money(double amount) const { return books::moneyText(currency, amount); }
  // Rewrites the text of all table rows after a currency change. The amounts themselves are
  // unchanged then, so comparing rows would find nothing to update. A new table model with amounts
  // must be added to this list. All the pointers must be set, so it may run only after the
  // constructor has created the models.
  void refreshAllRows() {
    for (RecordTableBase* model : std::initializer_list<RecordTableBase*>{
             accounts, journal, ledger, trend, bills, receivables}) {
      model->refreshAll();
    }
  }
};

// ----------------------------------------------------------------------------------- screen

const std::array<QString, 5>& AccountingScreen::closeChecklist() {
  // The position in this array identifies a check: the same index is used for the checkbox, its
  // object name and the entry in ticked_. Reordering the texts therefore moves existing ticks to
  // other tasks.
  static const std::array<QString, 5> texts{
      QStringLiteral("Print daily sales and cash drawer reports"),
      QStringLiteral("Review unpaid customer balances in Accounts Receivable"),
      QStringLiteral("Review supplier bills and vendor payments in AP"),
      QStringLiteral("Check stock purchases, waste, and COGS"),
      QStringLiteral("Confirm sales, tax, payment clearing, and expenses")};
  return texts;
}

// Defined here because destroying parts_ needs the complete Parts type, which exists only in this
// file.
AccountingScreen::~AccountingScreen() = default;

// Builds the header, figures, selector and views in page order, then connects the signals, and
// makes the first refresh last. That order matters: refresh reads nearly every pointer in Parts
// without checking it, so nothing may trigger it before the widgets and models exist.
AccountingScreen::AccountingScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope), books_(scope), parts_(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("accountingScreen"));
  Parts& p = *parts_;
  // Taken before the first refresh, which then finds no currency change and skips rewriting rows
  // that are still empty.
  p.currency = scope_.store().settings().currency;

  QVBoxLayout* column = makeBooksPage(this, QStringLiteral("accountingPage"), 16, 14);
  QWidget* content = column->parentWidget();

  // --- Header: the filter and the actions. ---
  auto* header = makeCard(content);
  header->setObjectName(QStringLiteral("accountingHeader"));
  auto* headerFlow = new FlowLayout(header, 10);
  headerFlow->setContentsMargins(14, 14, 14, 14);
  p.filter = new QComboBox;
  p.filter->setObjectName(QStringLiteral("accountingFilter"));
  // Row 0 stands for all sale types, and the book sale types follow in the order of
  // kBookSaleTypes. bookSaleTypeAt and bookSaleTypeIndex translate between rows and types, so
  // entries must not be inserted or reordered here alone.
  p.filter->addItem(QStringLiteral("All sale types"));
  for (const SaleType type : kBookSaleTypes) {
    p.filter->addItem(models::saleTypeLabel(type) + QStringLiteral(" sales"));
  }
  headerFlow->addWidget(
      makeLabelledComboBox(QStringLiteral("Accounting filter"), p.filter, 240, header));
  // Makes a header chip that acts as a plain button. It is not checkable, so a click starts the
  // action without leaving the chip selected.
  auto action = [&](const QString& text, const QString& icon, const QString& name) {
    auto* chip = new Chip(text, icon, header);
    chip->setCheckable(false);
    chip->setObjectName(name);
    headerFlow->addWidget(chip);
    return chip;
  };
  auto* print = action(QStringLiteral("Print accounting"), QStringLiteral("print"),
                       QStringLiteral("printAccounting"));
  auto* cash = action(QStringLiteral("Add Cash on Hand"), QStringLiteral("savings"),
                      QStringLiteral("addCashOnHand"));
  auto* expense = action(QStringLiteral("Add expense"), QStringLiteral("money_off"),
                         QStringLiteral("addExpense"));
  auto* vendor =
      action(QStringLiteral("Add vendor"), QStringLiteral("store"), QStringLiteral("addVendor"));
  auto* bill = action(QStringLiteral("Add purchase bill"), QStringLiteral("receipt_long"),
                      QStringLiteral("addPurchaseBill"));
  column->addWidget(header);

  // --- Key figures. ---
  auto* summary = new SummaryTileRow(260, 12, content);
  summary->setObjectName(QStringLiteral("accountingSummary"));
  auto tile = [&](const QString& label, const QString& icon, std::optional<QColor> color,
                  const QString& name) { return summary->addTile(label, icon, color, name); };
  p.netSales = tile(QStringLiteral("Net Sales"), QStringLiteral("point_of_sale"), std::nullopt,
                    QStringLiteral("netSalesTile"));
  p.netProfit = tile(QStringLiteral("Net Profit"), QStringLiteral("trending_up"),
                     QColor(colors::green600), QStringLiteral("netProfitTile"));
  p.payable = tile(QStringLiteral("Accounts Payable"), QStringLiteral("outbox"),
                   QColor(kPayablesOrange), QStringLiteral("accountsPayableTile"));
  p.receivable = tile(QStringLiteral("Accounts Receivable"), QStringLiteral("move_to_inbox"),
                      QColor(colors::blue600), QStringLiteral("accountsReceivableTile"));
  p.taxPayable = tile(QStringLiteral("Tax Payable"), QStringLiteral("account_balance"),
                      QColor(colors::indigo600), QStringLiteral("taxPayableTile"));
  p.cashExpected = tile(QStringLiteral("Cash Expected"), QStringLiteral("payments"),
                        QColor(colors::orange600), QStringLiteral("cashExpectedTile"));
  column->addWidget(summary);

  // --- View selector. ---
  p.selector = new ChipGroup(ChipGroup::Selection::single, content);
  p.selector->setObjectName(QStringLiteral("accountsViewSelector"));
  std::vector<ChipGroup::Entry> entries;
  for (const auto& entry : kViews) {
    // A button takes "&" for a shortcut mark; "Profit & Loss" keeps its ampersand.
    entries.push_back({QString::fromLatin1(entry.key),
                       QString::fromUtf8(entry.label).replace(u'&', QStringLiteral("&&")),
                       QString::fromLatin1(entry.icon)});
  }
  p.selector->setChips(entries);
  column->addWidget(p.selector);

  // Adds one view to the page column, registers it for showView and returns its layout for the
  // caller to fill. All seven sit in the same column; hiding six of them is what makes the page
  // show one.
  auto addView = [&](View view, const QString& name) {
    auto* widget = new QWidget(content);
    widget->setObjectName(name);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    column->addWidget(widget);
    p.views[view] = widget;
    return layout;
  };
  // Copied into the table formatters. It goes through parts_ on each call and does not capture the
  // currency, so a changed currency takes effect as soon as a cell is formatted again.
  auto money = [this](double amount) { return parts_->money(amount); };

  // --- Overview. ---
  {
    QVBoxLayout* layout = addView(View::overview, QStringLiteral("overviewView"));
    p.accounts = makeAccountsModel(money, this);
    // Only the card is kept from the returned section. The chart has no empty text, so nothing has
    // to be toggled later and the model pointer in Parts is enough.
    layout->addWidget(makeTableSection(QStringLiteral("Chart of Accounts"),
                                       QStringLiteral("chartOfAccounts"), QString(), p.accounts, 12,
                                       content)
                          .card);
    auto* payments =
        new SectionCard(QStringLiteral("Payment Totals"), QStringLiteral("paymentTotalsSection"));
    // Every book payment type gets a line, even one without payments, so the list keeps its length
    // and order while the amounts change.
    for (const PaymentType type : kBookPaymentTypes) {
      auto* line = new AmountLine(models::paymentTypeLabel(type),
                                  QStringLiteral("paymentTotal-") + core::enumName(type), false);
      payments->body()->addWidget(line);
      p.paymentLines[type] = line;
    }
    auto* sales =
        new SectionCard(QStringLiteral("Sales by Type"), QStringLiteral("salesByTypeSection"));
    for (const SaleType type : kBookSaleTypes) {
      auto* line = new AmountLine(models::saleTypeLabel(type),
                                  QStringLiteral("saleTypeTotal-") + core::enumName(type), false);
      sales->body()->addWidget(line);
      p.saleTypeLines[type] = line;
    }
    layout->addWidget(new TwoColumnSections(payments, sales));
  }

  // --- Journal and ledger. ---
  {
    QVBoxLayout* layout = addView(View::journal, QStringLiteral("journalView"));
    // Starts without a list; refresh gives it one when the journal is first shown. The column
    // numbers in the formatter follow the order of the headers above it, so a column inserted in
    // one place must be inserted in the other. The last column falls to the default branch.
    p.journal = new KeptTableModel<books::JournalLine>(
        {{QStringLiteral("Date"), 110},
         {QStringLiteral("Reference"), 130},
         {QStringLiteral("Account"), 240},
         {QStringLiteral("Memo"), 220},
         {QStringLiteral("Debit"), 130, Kind::amount},
         {QStringLiteral("Credit"), 130, Kind::amount}},
        [money](const books::JournalLine& l, int column) {
          switch (column) {
            case 0:
              return books::formatDate(l.date);
            case 1:
              return l.reference;
            case 2:
              return l.accountCode + u' ' + l.accountName;
            case 3:
              return l.memo;
            case 4:
              return money(l.debit);
            default:
              return money(l.credit);
          }
        },
        this);
    p.journalSection =
        makeTableSection(QStringLiteral("General Journal"), QStringLiteral("journal"),
                         QStringLiteral("No accounting entries yet."), p.journal, 14, content);
    layout->addWidget(p.journalSection.card);
  }
  {
    QVBoxLayout* layout = addView(View::ledger, QStringLiteral("ledgerView"));
    // The column order differs from the journal's: the account comes first and the date second, so
    // the two formatters are not interchangeable. The last column is the balance carried by each
    // ledger line.
    p.ledger = new KeptTableModel<books::LedgerLine>(
        {{QStringLiteral("Account"), 240},
         {QStringLiteral("Date"), 110},
         {QStringLiteral("Reference"), 130},
         {QStringLiteral("Debit"), 130, Kind::amount},
         {QStringLiteral("Credit"), 130, Kind::amount},
         {QStringLiteral("Balance"), 140, Kind::amount}},
        [money](const books::LedgerLine& l, int column) {
          switch (column) {
            case 0:
              return l.accountCode + u' ' + l.accountName;
            case 1:
              return books::formatDate(l.date);
            case 2:
              return l.reference;
            case 3:
              return money(l.debit);
            case 4:
              return money(l.credit);
            default:
              return money(l.balance);
          }
        },
        this);
    p.ledgerSection =
        makeTableSection(QStringLiteral("Ledger"), QStringLiteral("ledger"),
                         QStringLiteral("No ledger movement yet."), p.ledger, 14, content);
    layout->addWidget(p.ledgerSection.card);
  }

  // --- Profit and loss. ---
  {
    QVBoxLayout* layout = addView(View::profitLoss, QStringLiteral("profitLossView"));
    auto* section =
        new SectionCard(QStringLiteral("Profit & Loss"), QStringLiteral("profitLossSection"));
    // Each entry carries its range as item data. The handler below reads that data, not the
    // position, so the order of the box can change without affecting which range is chosen.
    p.range = makeProfitLossRangeBox();
    p.range->setObjectName(QStringLiteral("profitLossRange"));
    section->body()->addWidget(makeLabelledComboBox(QStringLiteral("Range"), p.range, 260), 0,
                               Qt::AlignLeading);
    p.revenue = new AmountLine(QStringLiteral("Sales revenue"), QStringLiteral("plRevenue"), false);
    p.cost = new AmountLine(QStringLiteral("Cost of goods sold"), QStringLiteral("plCost"), false);
    p.grossProfit =
        new AmountLine(QStringLiteral("Gross profit"), QStringLiteral("plGrossProfit"), false);
    p.expenses =
        new AmountLine(QStringLiteral("Operating expenses"), QStringLiteral("plExpenses"), false);
    p.profit = new AmountLine(QStringLiteral("Net profit"), QStringLiteral("plNetProfit"), true);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    for (QWidget* w : {static_cast<QWidget*>(p.revenue), static_cast<QWidget*>(p.cost),
                       static_cast<QWidget*>(p.grossProfit), static_cast<QWidget*>(p.expenses)}) {
      lines->addWidget(w);
    }
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    fillBackground(divider, QColor(colors::cardBorder));
    // Net profit is added after the divider and in the emphasised style, so it reads as the result
    // of the four lines above it.
    lines->addWidget(divider);
    lines->addWidget(p.profit);
    auto* basis = makeLabel(books::profitLossBasisText(), TextStyle::bodySmall, 0,
                            QColor(colors::onSurfaceVariant));
    basis->setObjectName(QStringLiteral("plBasisNote"));
    lines->addSpacing(8);
    lines->addWidget(basis);
    section->body()->addLayout(lines);
    layout->addWidget(section);

    // The rows are the same buckets whose sums appear in the lines above, so table and totals
    // agree for the chosen range. Profit is worked out by the bucket itself and is not stored in a
    // column of its own.
    p.trend = new RecordTableModel<books::ProfitLossBucket, SameBucket>(
        {{QStringLiteral("Month"), 90},
         {QStringLiteral("Revenue"), 130, Kind::amount},
         {QStringLiteral("COGS"), 130, Kind::amount},
         {QStringLiteral("Expenses"), 130, Kind::amount},
         {QStringLiteral("Profit"), 130, Kind::amount}},
        [money](const books::ProfitLossBucket& b, int column) {
          switch (column) {
            case 0:
              return b.label;
            case 1:
              return money(b.revenue);
            case 2:
              return money(b.costOfGoods);
            case 3:
              return money(b.expenses);
            default:
              return money(b.profit());
          }
        },
        this);
    layout->addWidget(makeTableSection(QStringLiteral("Monthly P&L Trend"),
                                       QStringLiteral("monthlyTrend"), QString(), p.trend, 12,
                                       content)
                          .card);
    // activated is emitted for a choice made by the user and not for an index set from code.
    // refresh can therefore select the current range in this box without coming back here.
    connect(p.range, &QComboBox::activated, this, [this](int index) {
      const QVariant data = parts_->range->itemData(index);
      // An entry without data yields an invalid variant. Converting it would give 0 and silently
      // choose whichever range has that value, so the present range is kept instead.
      if (!data.isValid()) return;
      range_ = static_cast<models::ProfitLossRange>(data.toInt());
      refresh();
    });
  }

  // --- Purchases and payables. ---
  {
    QVBoxLayout* layout = addView(View::purchases, QStringLiteral("purchasesView"));
    auto* vendors = new SectionCard(QStringLiteral("Vendors"), QStringLiteral("vendorsSection"));
    p.vendorsEmpty = emptyStateLabel(QStringLiteral("Add vendors before recording supplier bills."),
                                     QStringLiteral("vendorsEmpty"));
    vendors->body()->addWidget(p.vendorsEmpty);
    // The tiles get a container of their own, apart from the heading and the empty text, so that
    // the layout being synchronised holds nothing but vendor tiles. New tiles take this widget as
    // their parent.
    auto* list = new QWidget(vendors);
    list->setObjectName(QStringLiteral("vendorList"));
    p.vendorList = new QVBoxLayout(list);
    p.vendorList->setContentsMargins(0, 0, 0, 0);
    p.vendorList->setSpacing(0);
    vendors->body()->addWidget(list);
    layout->addWidget(vendors);

    // Column 7 is drawn as a badge and column 8 as a button; the two callbacks set below supply
    // the colour and the enabled state for such cells. The button's text is the same for every
    // bill.
    p.bills = new RecordTableModel<BillRow>(
        {{QStringLiteral("Bill"), 100},
         {QStringLiteral("Vendor"), 160},
         {QStringLiteral("Bill date"), 110},
         {QStringLiteral("Due"), 110},
         {QStringLiteral("Total"), 120, Kind::amount},
         {QStringLiteral("Paid"), 120, Kind::amount},
         {QStringLiteral("Balance"), 120, Kind::amount},
         {QStringLiteral("Status"), 100, Kind::badge},
         {QStringLiteral("Action"), 90, Kind::button}},
        [money](const BillRow& r, int column) {
          switch (column) {
            case 0:
              return r.billNo;
            case 1:
              return r.vendorName;
            case 2:
              return books::formatDate(r.billDate);
            case 3:
              return books::formatDate(r.dueDate);
            case 4:
              return money(r.total);
            case 5:
              return money(r.paid);
            case 6:
              return money(r.balance);
            case 7:
              return billStatusText(r.status);
            default:
              return QStringLiteral("Pay");
          }
        },
        this);
    // The column is ignored, since the colour depends on the bill's status alone.
    p.bills->setCellColor([](const BillRow& r, int) { return billStatusColor(r.status); });
    // Pay is offered for unpaid and partly paid bills, and disabled once the status is paid.
    p.bills->setCellEnabled(
        [](const BillRow& r, int) { return r.status != PurchaseBillStatus::paid; });
    p.billsSection = makeTableSection(
        QStringLiteral("Purchases & Accounts Payable"), QStringLiteral("purchaseBills"),
        QStringLiteral("No supplier purchase bills have been entered."), p.bills, 12, content);
    layout->addWidget(p.billsSection.card);
    connect(p.billsSection.view, &RecordTableView::buttonClicked, this, [this](int row, int) {
      // The row number comes from the view, so it is checked against the rows the model holds now
      // before it is used as an index.
      if (row < 0 || row >= parts_->bills->rowCount()) return;
      // The dialog receives the bill object itself, not the copied figures of the row.
      openDialog(new PayBillDialog(scope_, parts_->bills->rowAt(row).bill, this));
    });
  }

  // --- Receivables. ---
  {
    QVBoxLayout* layout = addView(View::receivables, QStringLiteral("receivablesView"));
    // The rows refer to tickets and the amounts are asked from the ticket when a cell is
    // formatted. The balance is total minus paid: a ticket of 120 with 50 paid shows 70.
    p.receivables = new KeptTableModel<books::TicketRef>(
        {{QStringLiteral("Order"), 90},
         {QStringLiteral("Date"), 150},
         {QStringLiteral("Sales type"), 120},
         {QStringLiteral("Customer / Vehicle"), 180},
         {QStringLiteral("Total"), 120, Kind::amount},
         {QStringLiteral("Paid"), 120, Kind::amount},
         {QStringLiteral("Balance"), 120, Kind::amount}},
        [money](const books::TicketRef& t, int column) {
          switch (column) {
            case 0:
              return t->number;
            case 1: {
              // The opening time is converted once, and both the date and the clock time come from
              // the result. Taking the date from the unconverted value could show the wrong day
              // around midnight. Hours and minutes are padded, so five past nine reads 09:05.
              const core::DateTime local = t->openedAt.toLocal();
              return books::formatDate(local) + u' ' + twoDigits(local.hour()) + u':' +
                     twoDigits(local.minute());
            }
            case 2:
              return models::saleTypeLabel(t->saleType);
            case 3:
              return customerOrVehicle(*t);
            case 4:
              return money(t->total());
            case 5:
              return money(t->paid());
            default:
              return money(t->total() - t->paid());
          }
        },
        this);
    p.receivablesSection = makeTableSection(
        QStringLiteral("Accounts Receivable"), QStringLiteral("receivables"),
        QStringLiteral("No unpaid customer balances."), p.receivables, 12, content);
    layout->addWidget(p.receivablesSection.card);
  }

  // --- Monthly close. ---
  {
    QVBoxLayout* layout = addView(View::close, QStringLiteral("closeView"));
    auto* section =
        new SectionCard(QStringLiteral("Monthly Close Checklist"), QStringLiteral("closeSection"));
    // The count matches the size of closeChecklist and of the checks array; the progress bar's
    // range below must change with them.
    for (int i = 0; i < 5; ++i) {
      auto* check = new QCheckBox(closeChecklist()[i], section);
      check->setObjectName(QStringLiteral("closeCheck%1").arg(i));
      section->body()->addWidget(check);
      p.checks[i] = check;
      // toggled is emitted for changes from code as well as from clicks. ticked_ is the record of
      // what is done and the checkbox only mirrors it, which is why refresh blocks signals while
      // it sets a box.
      connect(check, &QCheckBox::toggled, this, [this, i](bool on) {
        if (on) {
          ticked_.insert(i);
        } else {
          ticked_.erase(i);
        }
        refresh();
      });
    }
    p.progress = new QProgressBar(section);
    p.progress->setObjectName(QStringLiteral("closeProgress"));
    // The value is the number of ticked tasks, so three ticks fill three fifths of the bar.
    p.progress->setRange(0, 5);
    p.progress->setTextVisible(false);
    p.progress->setFixedHeight(8);
    section->body()->addWidget(p.progress);
    layout->addWidget(section);
  }
  // Takes the spare height, so a short view stays at the top of the page and its cards are not
  // stretched.
  column->addStretch(1);

  // Row 0 clears the filter and the others select one type. The filter affects the sales figures,
  // the journal and the ledger; payables, receivables and expected cash are computed without it.
  connect(p.filter, &QComboBox::activated, this, [this](int index) {
    saleType_ = bookSaleTypeAt(index);
    refresh();
  });
  // Turns the reported chip key back into its view. A key that is not in kViews changes nothing.
  connect(p.selector, &ChipGroup::selectionChanged, this, [this](const QString& key) {
    for (const auto& entry : kViews) {
      if (key == QLatin1String(entry.key)) showView(entry.view);
    }
  });
  connect(print, &QPushButton::clicked, this, &AccountingScreen::printSummary);
  connect(cash, &QPushButton::clicked, this,
          [this] { openDialog(new OpeningCashDialog(scope_, this)); });
  connect(expense, &QPushButton::clicked, this,
          [this] { openDialog(new ExpenseDialog(scope_, this)); });
  // A null vendor opens the dialog for a new one; the edit button on a tile passes the tile's
  // vendor instead.
  connect(vendor, &QPushButton::clicked, this,
          [this] { openDialog(new VendorDialog(scope_, nullptr, this)); });
  connect(bill, &QPushButton::clicked, this,
          [this] { openDialog(new PurchaseBillDialog(scope_, this)); });
  // Connected after the whole page is built, because each notification runs a full refresh.
  watchBooks(scope_, this, [this] { refresh(); });

  // Hides the other six views and performs the first refresh, which fills the figures as well.
  showView(View::overview);
}

// Every dialog of this screen is opened through here, whether from the header chips, a vendor tile
// or a Pay button.
void AccountingScreen::openDialog(QDialog* dialog) { openInFirstField(dialog); }

// view_ must be set before refresh, which uses it both to mark the chip and to choose what to
// derive. A view that was hidden during earlier changes is brought up to date here, at the moment
// it becomes visible.
void AccountingScreen::showView(View view) {
  view_ = view;
  for (const auto& [v, widget] : parts_->views) setShown(widget, v == view);
  refresh();
}

// Queues a short text report and does not print directly. Net, VAT, COGS and profit follow the
// sale type filter; AP and AR are whole balances, just as in the tiles. The figures are computed
// again from the books and not read back from the labels.
void AccountingScreen::printSummary() {
  store::InMemoryPosStore& store = scope_.store();
  const books::KeptBooks& kept = books_.books();
  const books::AccountingFigures figures = kept.accountingFigures(saleType_);
  // Plain amounts: the receipt printer's report has no room for currency codes.
  const QStringList lines{
      QStringLiteral("Net ") + core::amountText(figures.netSales),
      QStringLiteral("VAT ") + core::amountText(figures.tax),
      QStringLiteral("COGS ") + core::amountText(figures.costOfGoods),
      QStringLiteral("Profit ") + core::amountText(figures.netProfit),
      QStringLiteral("AP ") + core::amountText(store.accountsPayableOutstanding()),
      QStringLiteral("AR ") + core::amountText(kept.accountsReceivable())};
  store.queueReportPrint(QStringLiteral("Accounting Report"), lines.join(u'\n'));
}

// Brings the page in line with the store, the books and the user's choices. It may be called at
// any time after construction and repeatedly, since it derives everything anew and does not depend
// on what has changed. The currency comes first because all amounts written below use it.
void AccountingScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  Parts& p = *parts_;
  if (store.settings().currency != p.currency) {
    p.currency = store.settings().currency;
    // The new currency has to be stored before this call, because the formatters read it while the
    // rows are being rewritten.
    p.refreshAllRows();
  }

  // The header and the figures, whatever the view.
  const int filterIndex = bookSaleTypeIndex(saleType_);
  if (p.filter->currentIndex() != filterIndex) {
    // Keeps the box quiet while it is set from saleType_, so that showing the current filter is
    // not taken for a new choice.
    const QSignalBlocker quiet(p.filter);
    p.filter->setCurrentIndex(filterIndex);
  }
  p.selector->setSelectedKey(viewKey(view_));
  bool renewed = false;
  // The flag reports whether the books object was replaced. The lists must be dropped before the
  // switch below, which takes a new list only where none is set; otherwise a table would go on
  // showing the replaced books.
  books::KeptBooks& kept = books_.books(&renewed);
  if (renewed) {
    // Lists of the books that were replaced are let go; the view shown takes its own again.
    p.journal->setList(nullptr);
    p.ledger->setList(nullptr);
    p.receivables->setList(nullptr);
  }
  // These figures cover the selected sale type. Accounts payable comes from the store, while
  // receivables and expected cash come from the books, and none of those three takes the filter.
  const books::AccountingFigures figures = kept.accountingFigures(saleType_);
  p.netSales->setValue(p.money(figures.netSales));
  p.netProfit->setValue(p.money(figures.netProfit));
  p.payable->setValue(p.money(store.accountsPayableOutstanding()));
  p.receivable->setValue(p.money(kept.accountsReceivable()));
  p.taxPayable->setValue(p.money(figures.tax));
  p.cashExpected->setValue(p.money(kept.cashExpected()));

  // Only the view shown is derived; the others are brought up to date when they are chosen.
  switch (view_) {
    case View::overview: {
      // The chart of accounts takes no sale type, so the filter leaves it unchanged, while the
      // sections below it come from the filtered figures.
      p.accounts->setRows(kept.accounts());
      for (const PaymentType type : kBookPaymentTypes) {
        // The totals may lack a type that has no amount. Its line is then set to zero and not
        // skipped, since skipping would leave the amount of an earlier filter: after a change from
        // all sales to a type without card payments, the card line must drop to 0.
        const auto it = figures.paymentTotals.find(type);
        p.paymentLines[type]->setAmount(
            p.money(it == figures.paymentTotals.end() ? 0.0 : it->second));
      }
      for (const SaleType type : kBookSaleTypes) {
        const auto it = figures.saleTypeTotals.find(type);
        p.saleTypeLines[type]->setAmount(
            p.money(it == figures.saleTypeTotals.end() ? 0.0 : it->second));
      }
      break;
    }
    case View::journal:
    case View::ledger: {
      // The list of the filter is taken once and then follows the commits by itself.
      if (p.listedType != saleType_) {
        // Both lists are dropped although one is shown, because they share a single remembered
        // filter. Dropping only the visible one would let the other table appear later with rows
        // of the earlier sale type.
        p.journal->setList(nullptr);
        p.ledger->setList(nullptr);
        p.listedType = saleType_;
      }
      if (view_ == View::ledger) {
        if (!p.ledger->list()) p.ledger->setList(kept.ledger(saleType_));
        // Evaluated on every refresh and not just when the list is set, as the list can gain its
        // first row while it is attached.
        p.ledgerSection.showRows(p.ledger->rowCount() > 0);
      } else {
        if (!p.journal->list()) p.journal->setList(kept.journal(saleType_));
        p.journalSection.showRows(p.journal->rowCount() > 0);
      }
      break;
    }
    case View::profitLoss: {
      selectProfitLossRange(p.range, range_);
      // Kept in a local variable because the totals must be summed before the buckets are moved
      // into the trend table at the end of this case.
      std::vector<books::ProfitLossBucket> buckets = kept.profitLossBuckets(range_);
      const books::ProfitLossTotals totals = books::profitLossTotals(buckets);
      p.revenue->setAmount(p.money(totals.revenue));
      p.cost->setAmount(p.money(totals.costOfGoods));
      p.grossProfit->setAmount(p.money(totals.grossProfit));
      p.expenses->setAmount(p.money(totals.expenses));
      p.profit->setAmount(p.money(totals.netProfit));
      p.trend->setRows(std::move(buckets));
      break;
    }
    case View::purchases: {
      const auto vendors = store.activeBranchVendors();
      std::map<QString, VendorTile*> byId;
      // Tiles are matched by vendor id, not by object, so an edited vendor keeps its tile even if
      // the store now holds a new object for it.
      for (VendorTile* tile : p.vendorTiles) byId[tile->vendor()->id] = tile;
      std::vector<VendorTile*> next;
      for (const auto& vendor : vendors) {
        // Reuses the tile of a known vendor and creates one for a new vendor. With tiles for A and
        // B and a store list of A, B and C, only C gets a new tile, and next ends up in the
        // store's order.
        VendorTile* tile = byId.count(vendor->id) ? byId[vendor->id] : nullptr;
        if (!tile) {
          tile = new VendorTile(p.vendorList->parentWidget());
          // Connected once, when the tile is created; connecting on every refresh would open
          // several dialogs for one click. The handler asks the tile for its vendor at click time,
          // so it sees the object from the latest show.
          connect(tile->editButton(), &QToolButton::clicked, this,
                  [this, tile] { openDialog(new VendorDialog(scope_, tile->vendor(), this)); });
          connect(tile->deactivateButton(), &QToolButton::clicked, this, [this, tile] {
            using Refusal = store::InMemoryPosStore::BooksRefusal;
            // A refusal because of unpaid bills is the one outcome explained to the user here. No
            // tile is changed directly; the list is redrawn by a refresh.
            if (scope_.store()
                    .deactivateVendor(tile->vendor())
                    .refusedFor(Refusal::kVendorUnpaidBills)) {
              showSnackBar(this, store::InMemoryPosStore::kVendorUnpaidBillsRefusal);
            }
          });
        }
        // Blank contact fields are left out, so no stray separators appear. A vendor with a phone
        // but no email gets two parts, the phone and the payable amount; one with neither shows
        // the amount alone.
        QStringList parts;
        if (!core::isBlank(vendor->phone)) parts << core::trimText(vendor->phone);
        if (!core::isBlank(vendor->email)) parts << core::trimText(vendor->email);
        parts << p.money(books::vendorBalance(store, *vendor)) + QStringLiteral(" payable");
        tile->show(vendor, parts.join(QStringLiteral(" - ")));
        next.push_back(tile);
      }
      // The old and the new list go in together, so a tile in vendorTiles that is missing from
      // next belongs to a vendor no longer listed. next is moved and must not be used afterwards.
      syncLayoutWidgets(p.vendorList, p.vendorTiles, std::move(next));
      setShown(p.vendorsEmpty, vendors.empty());

      auto bills = store.activeBranchPurchaseBills();
      // Newest bills first. The sort is stable, so bills of the same date keep the order the store
      // gave them and do not swap places between refreshes. It works on a local copy of the list.
      std::stable_sort(bills.begin(), bills.end(),
                       [](const auto& a, const auto& b) { return b->billDate < a->billDate; });
      std::vector<BillRow> rows;
      rows.reserve(bills.size());
      for (const auto& b : bills) {
        // The values are given in the order of BillRow's fields. The total is subtotal plus tax,
        // so 100 with 13 tax shows 113.
        rows.push_back({b, b->billNo, b->vendorName, b->billDate, b->dueDate, b->subtotal + b->tax,
                        b->paid, b->balance(), books::purchaseBillStatus(*b)});
      }
      // Must come before the move on the next line: a vector that has been moved from is normally
      // empty, and the check would then show the empty text above a filled table.
      p.billsSection.showRows(!rows.empty());
      p.bills->setRows(std::move(rows));
      break;
    }
    case View::receivables: {
      // Taken without the sale type filter, so a filter change leaves this list in place; only
      // replaced books clear it.
      if (!p.receivables->list()) p.receivables->setList(kept.receivables());
      p.receivablesSection.showRows(p.receivables->rowCount() > 0);
      break;
    }
    case View::close: {
      for (int i = 0; i < 5; ++i) {
        const bool on = ticked_.count(i) > 0;
        if (p.checks[i]->isChecked() != on) {
          // Without the block, setting the box would emit toggled, whose handler changes ticked_
          // and calls refresh again from inside this one.
          const QSignalBlocker quiet(p.checks[i]);
          p.checks[i]->setChecked(on);
        }
      }
      p.progress->setValue(static_cast<int>(ticked_.size()));
      break;
    }
  }
}

}  // namespace ui
