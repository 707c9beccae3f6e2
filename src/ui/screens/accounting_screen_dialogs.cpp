/*
 * Builds modal bookkeeping forms that turn typed text into amounts and dates and hand them to the
 * POS store. The shared base lays out the title, the scrolling fields, the error line and the
 * buttons; each derived constructor adds its fields and then calls finish(), which sizes the
 * dialog by them. Enter in a field and a click on the main button both lead to the virtual
 * submit(), which checks the input, calls the store and closes with accept(). A failed check or a
 * store refusal goes to refuse() instead, and the dialog stays open. submit() asks the scope for
 * the store each time rather than keeping a reference.
 */
#include "ui/screens/accounting_screen_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/pos_store_scope.h"
#include "books/book_texts.h"
#include "core/amount.h"
#include "core/lenient.h"
#include "core/text.h"
#include "models/operational.h"
#include "store/pos_store.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/switch_tile.h"

namespace ui {

namespace {

// Shared by the vendor form and by the bill form when it has to create a vendor, so both refuse a
// blank name in the same words.
const QString kVendorNameRequired = QStringLiteral("Vendor name is required.");
// One sentence covers two checks of the bill form; the field that gets marked tells which of them
// failed.
const QString kBillDateAndSubtotal = QStringLiteral("Enter a valid bill date and subtotal.");

QString notANumber(const QString& name) {
  return name + QStringLiteral(" must be a number, such as 12.500.");
}

// Sets a dynamic property that a style sheet can select on. A widget does not restyle itself when
// such a property changes, so it is unpolished and polished again. The early return spares that
// work where the state stays the same, since refuse() passes over all the line edits.
void markError(QLineEdit* field, bool error) {
  if (field->property("error").toBool() == error) return;
  field->setProperty("error", error);
  field->style()->unpolish(field);
  field->style()->polish(field);
}

}  // namespace

// Blank text is answered before the parser sees it, so optional fields such as tax may be left
// empty. "" gives 0.0 and "12.500" gives 12.5, while "abc" gives no value, which callers must keep
// apart from 0.
std::optional<double> readDialogAmount(const QString& text) {
  if (core::isBlank(text)) return 0.0;
  return core::lenient::parseDoubleText(text);
}

// ------------------------------------------------------------------------------ the frame

AccountingDialog::AccountingDialog(app::PosStoreScope& scope, const QString& objectName,
                                   const QString& title, const QString& mainButton, QWidget* parent)
    : QDialog(parent), scope_(scope) {
  setObjectName(objectName);
  // Closing deletes the dialog, so it has to be created with new, and a pointer to it must not be
  // used once it has closed.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(true);
  setWindowTitle(title);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  auto* heading = makeLabel(title, TextStyle::titleLarge, 700, {}, this);
  heading->setObjectName(QStringLiteral("dialogTitle"));
  column->addWidget(heading);

  // The fields scroll when the window is short; the error line and the buttons stay below them.
  auto* scroll = new DialogScrollArea(this);
  scroll->setObjectName(QStringLiteral("dialogFields"));
  auto* body = new QWidget(scroll);
  fields_ = new QVBoxLayout(body);
  fields_->setContentsMargins(0, 4, 0, 4);
  fields_->setSpacing(12);
  // This stretch stays the last item of fields_. It takes the spare height below the fields, and
  // addWidget() counts on it when it works out where to insert.
  fields_->addStretch(1);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);

  error_ = makeLabel(QString(), TextStyle::bodyMedium, 600, QColor(colors::error), this);
  error_->setObjectName(QStringLiteral("dialogError"));
  error_->hide();
  column->addWidget(error_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* cancel = makeButton(QStringLiteral("Cancel"), ButtonKind::text, {}, this);
  cancel->setObjectName(QStringLiteral("dialogCancel"));
  main_ = makeButton(mainButton, ButtonKind::filled, {}, this);
  main_->setObjectName(QStringLiteral("dialogSave"));
  // Enter in a field submits once, through the field; never again through a default button.
  for (QPushButton* b : {cancel, main_}) {
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in a line edit
    // would click one in addition to the returnPressed connection made in addField().
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(main_);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The virtual call happens at click time, when the derived object is complete. Calling submit()
  // directly from this constructor would reach the pure virtual one.
  connect(main_, &QPushButton::clicked, this, [this] { submit(); });
  // A vendor or bill shown here belongs to the store it came from: once another store takes its
  // place (a backup import, a reset) the dialog closes rather than write into the wrong books.
  connect(&scope_, &app::PosStoreScope::storeReplaced, this, &QDialog::reject);
}

// Caption and line edit share a box, so the layout treats them as one item. The box starts without
// a parent and gets one when it is inserted. The amount flag affects just the on-screen keyboard
// hint; it does not restrict typing, so the text still has to go through amountOf() on submit.
QLineEdit* AccountingDialog::addField(const QString& caption, const QString& objectName,
                                      const QString& text, bool amount) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(
      makeLabel(caption, TextStyle::labelMedium, 600, QColor(colors::onSurfaceVariant)));
  auto* field = new QLineEdit(text, box);
  field->setObjectName(objectName);
  if (amount) field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  column->addWidget(field);
  connect(field, &QLineEdit::returnPressed, this, [this] { submit(); });
  addWidget(box);
  return field;
}

// With the stretch alone count() is 1, so the first widget goes to index 0, the second to index 1,
// and so on: fields appear in the order of the calls.
void AccountingDialog::addWidget(QWidget* widget) {
  // Before the closing stretch.
  fields_->insertWidget(fields_->count() - 1, widget);
}

// Marks the given field and clears the others, so at most one field is marked after a refusal.
// With a null field all marks are cleared and the focus stays where it is. findChildren() searches
// the whole tree, which is needed because the line edits sit inside their boxes.
void AccountingDialog::refuse(const QString& text, QLineEdit* field) {
  for (QLineEdit* each : findChildren<QLineEdit*>()) markError(each, each == field);
  error_->setText(text);
  setShown(error_, true);
  if (field) field->setFocus();
}

// A caller must return at once when the result is empty, because the refusal is already on screen.
// A blank field gives 0, which is a value and not a failure.
std::optional<double> AccountingDialog::amountOf(QLineEdit* field, const QString& name) {
  const std::optional<double> amount = readDialogAmount(field->text());
  if (!amount) refuse(notANumber(name), field);
  return amount;
}

// Has to come last in a derived constructor, since the size hint reflects the widgets added so
// far. A hint of 300 gives 360, 450 stays 450, and 700 gives 520.
void AccountingDialog::finish() {
  // As wide as the fields want, from 360 to 520, never wider than the window (fitted when shown).
  setDialogWidth(this, std::clamp(sizeHint().width(), 360, 520));
}

// ------------------------------------------------------------------------------ cash on hand

OpeningCashDialog::OpeningCashDialog(app::PosStoreScope& scope, QWidget* parent)
    : AccountingDialog(scope, QStringLiteral("openingCashDialog"),
                       QStringLiteral("Add Cash on Hand"), QStringLiteral("Save"), parent) {
  amount_ = addField(QStringLiteral("Amount"), QStringLiteral("cashAmount"), QString(), true);
  note_ = addField(QStringLiteral("Reason / note"), QStringLiteral("cashNote"),
                   QStringLiteral("Opening cash balance"));
  finish();
}

void OpeningCashDialog::submit() {
  const auto amount = amountOf(amount_, QStringLiteral("Amount"));
  if (!amount) return;
  // The store records nothing for 0 or below; the dialog closes all the same.
  if (const auto result = scope_.store().addOpeningCash(note_->text(), *amount); !result) {
    refuse(result.sentence(), amount_);
    return;
  }
  accept();
}

// ---------------------------------------------------------------------------------- expense

ExpenseDialog::ExpenseDialog(app::PosStoreScope& scope, QWidget* parent)
    : AccountingDialog(scope, QStringLiteral("expenseDialog"), QStringLiteral("Add expense"),
                       QStringLiteral("Save"), parent) {
  amount_ = addField(QStringLiteral("Amount"), QStringLiteral("expenseAmount"), QString(), true);
  reason_ = addField(QStringLiteral("Expense reason"), QStringLiteral("expenseReason"));
  finish();
}

// The reason is passed on unchecked, so a blank one is left to the store to judge; a refusal is
// marked on the amount field whatever its cause.
void ExpenseDialog::submit() {
  const auto amount = amountOf(amount_, QStringLiteral("Amount"));
  if (!amount) return;
  if (const auto result = scope_.store().addExpense(reason_->text(), *amount); !result) {
    refuse(result.sentence(), amount_);
    return;
  }
  accept();
}

// ----------------------------------------------------------------------------------- vendor

VendorDialog::VendorDialog(app::PosStoreScope& scope, std::shared_ptr<const models::Vendor> vendor,
                           QWidget* parent)
    : AccountingDialog(scope, QStringLiteral("vendorDialog"),
                       vendor ? QStringLiteral("Edit vendor") : QStringLiteral("Add vendor"),
                       QStringLiteral("Save"), parent),
      vendor_(std::move(vendor)) {
  // The parameter has been moved into vendor_ by now, so the fields must be filled from the
  // member. The title could still test the parameter because the base class is initialized before
  // the members.
  const models::Vendor* v = vendor_.get();
  name_ = addField(QStringLiteral("Vendor name"), QStringLiteral("vendorName"),
                   v ? v->name : QString());
  phone_ =
      addField(QStringLiteral("Phone"), QStringLiteral("vendorPhone"), v ? v->phone : QString());
  email_ =
      addField(QStringLiteral("Email"), QStringLiteral("vendorEmail"), v ? v->email : QString());
  address_ = addField(QStringLiteral("Address"), QStringLiteral("vendorAddress"),
                      v ? v->address : QString());
  taxNumber_ = addField(QStringLiteral("Tax number"), QStringLiteral("vendorTaxNumber"),
                        v ? v->taxNumber : QString());
  // A zero balance is shown as an empty field, which submit() reads back as 0, so opening and
  // saving without a change keeps the value.
  openingBalance_ =
      addField(QStringLiteral("Opening payable balance"), QStringLiteral("vendorOpeningBalance"),
               v && v->openingBalance != 0 ? core::amountText(v->openingBalance) : QString(), true);
  // The switch exists just when a vendor is being edited. active_ stays null for a new one, and
  // submit() relies on that pairing.
  if (v) {
    auto* activeRow =
        new SwitchTile(QStringLiteral("Active vendor"), QString(), QStringLiteral("vendorActive"));
    active_ = activeRow->switchButton();
    active_->setChecked(v->active);
    addWidget(activeRow);
  }
  finish();
}

// The name is checked first, then the balance, and the store is called after both have passed. The
// presence of vendor_ then decides between adding and updating.
void VendorDialog::submit() {
  if (core::isBlank(name_->text())) {
    refuse(kVendorNameRequired, name_);
    return;
  }
  const auto openingBalance = amountOf(openingBalance_, QStringLiteral("Opening payable balance"));
  if (!openingBalance) return;
  store::InMemoryPosStore& store = scope_.store();
  if (!vendor_) {
    const auto added = store.addVendor(name_->text(), phone_->text(), email_->text(),
                                       address_->text(), taxNumber_->text(), *openingBalance);
    if (!added) {
      refuse(added.sentence(), openingBalance_);
      return;
    }
    accept();
    return;
  }
  // Switching a vendor off is held to the open-bill test of the deactivate button; the store
  // says why it refused.
  const auto updated =
      store.updateVendor(vendor_, name_->text(), phone_->text(), email_->text(), address_->text(),
                         taxNumber_->text(), *openingBalance, active_->isChecked());
  if (!updated) {
    // No field is named here because the refusal may concern the switch or another value; earlier
    // marks are cleared.
    refuse(updated.sentence());
    return;
  }
  accept();
}

// ------------------------------------------------------------------------------ purchase bill

PurchaseBillDialog::PurchaseBillDialog(app::PosStoreScope& scope, QWidget* parent)
    : AccountingDialog(scope, QStringLiteral("purchaseBillDialog"),
                       QStringLiteral("Add purchase bill"), QStringLiteral("Save"), parent) {
  store::InMemoryPosStore& store = scope.store();
  // The list is kept for as long as the dialog is open, because submit() finds the chosen vendor
  // in it by row number.
  vendors_ = store.activeBranchActiveVendors();
  // The form shows either a drop-down or a name field, never both. The pointer of the one not
  // built stays null, and submit() uses that to tell the two cases apart.
  if (!vendors_.empty()) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(makeLabel(QStringLiteral("Vendor"), TextStyle::labelMedium, 600,
                                QColor(colors::onSurfaceVariant)));
    vendor_ = new QComboBox(box);
    vendor_->setObjectName(QStringLiteral("billVendor"));
    // Rows are added in the order of vendors_, so row n stands for vendors_[n]. Sorting or
    // filtering one without the other would put the bill on the wrong vendor.
    for (const auto& vendor : vendors_) vendor_->addItem(vendor->name);
    vendor_->setCurrentIndex(0);
    column->addWidget(vendor_);
    addWidget(box);
  } else {
    newVendor_ = addField(QStringLiteral("New vendor name"), QStringLiteral("billNewVendor"));
  }
  const QString today = books::formatDate(store.now());
  // A suggestion the user may overwrite: with 4 bills in the active branch the field starts as
  // "PB-5".
  billNo_ = addField(
      QStringLiteral("Bill number"), QStringLiteral("billNumber"),
      QStringLiteral("PB-") + QString::number(store.activeBranchPurchaseBills().size() + 1));
  billDate_ = addField(QStringLiteral("Bill date yyyy-mm-dd"), QStringLiteral("billDate"), today);
  dueDate_ = addField(QStringLiteral("Due date yyyy-mm-dd"), QStringLiteral("billDueDate"), today);
  subtotal_ = addField(QStringLiteral("Subtotal"), QStringLiteral("billSubtotal"), QString(), true);
  tax_ = addField(QStringLiteral("Tax / VAT"), QStringLiteral("billTax"), QString(), true);
  paid_ =
      addField(QStringLiteral("Paid now (optional)"), QStringLiteral("billPaid"), QString(), true);
  note_ = addField(QStringLiteral("Note"), QStringLiteral("billNote"));
  finish();
}

void PurchaseBillDialog::submit() {
  // Every amount must read before anything is created, the vendor included.
  const auto subtotal = amountOf(subtotal_, QStringLiteral("Subtotal"));
  if (!subtotal) return;
  const auto tax = amountOf(tax_, QStringLiteral("Tax / VAT"));
  if (!tax) return;
  const auto paid = amountOf(paid_, QStringLiteral("Paid now"));
  if (!paid) return;

  const books::TypedDate billDate = books::readTypedDate(billDate_->text());
  if (!billDate.refusal.isEmpty()) {
    refuse(billDate.refusal, billDate_);
    return;
  }
  // A blank or unreadable date has no refusal text of its own and ends up here. The subtotal must
  // be above 0, so a field left blank, read as 0, is refused too. When both are wrong the date is
  // marked first.
  if (!billDate.date || !(*subtotal > 0)) {
    refuse(kBillDateAndSubtotal, billDate.date ? subtotal_ : billDate_);
    return;
  }
  // A due date that is no date at all leaves the bill due on its bill date; one the calendar
  // does not have (31 February) is refused rather than moved.
  const books::TypedDate dueDate = books::readTypedDate(dueDate_->text());
  if (!dueDate.refusal.isEmpty()) {
    refuse(dueDate.refusal, dueDate_);
    return;
  }

  store::InMemoryPosStore& store = scope_.store();
  std::shared_ptr<const models::Vendor> vendor;
  // vendor stays null when there is no drop-down or its index is out of range, and the name field
  // is tried next.
  if (vendor_) {
    const int index = vendor_->currentIndex();
    if (index >= 0 && index < static_cast<int>(vendors_.size())) vendor = vendors_[index];
  }
  if (!vendor) {
    // Without a name field newVendor_ is null, and refuse() then shows the sentence without
    // marking a field.
    if (!newVendor_ || core::isBlank(newVendor_->text())) {
      refuse(kVendorNameRequired, newVendor_);
      return;
    }
    // Comes after the checks on amounts and dates, so a typing mistake there does not leave a
    // vendor behind without its bill.
    const auto added = store.addVendor(newVendor_->text());
    if (!added) {
      refuse(added.sentence(), newVendor_);
      return;
    }
    vendor = added.value();
  }
  // dueDate.date may be empty here and is passed on as it is. The amounts go in the order paid,
  // subtotal, tax, which differs from the order of the fields on screen.
  const auto bill = store.addPurchaseBill(*billDate.date, billNo_->text(), dueDate.date,
                                          note_->text(), vendor, *paid, *subtotal, *tax);
  if (!bill) {
    refuse(bill.sentence());
    return;
  }
  accept();
}

// ----------------------------------------------------------------------------------- pay bill

PayBillDialog::PayBillDialog(app::PosStoreScope& scope,
                             std::shared_ptr<const models::PurchaseBill> bill, QWidget* parent)
    : AccountingDialog(scope, QStringLiteral("payBillDialog"),
                       QStringLiteral("Pay ") + (bill ? bill->billNo : QString()),
                       QStringLiteral("Pay"), parent),
      bill_(std::move(bill)) {
  // The field starts with the whole open balance, so saving at once pays the bill in full and a
  // smaller number makes a part payment. Without a bill the balance is taken as 0.
  const double balance = bill_ ? bill_->balance() : 0.0;
  amount_ = addField(QStringLiteral("Amount"), QStringLiteral("payAmount"),
                     core::amountText(balance), true);
  auto* caption = makeLabel(
      QStringLiteral("Balance ") + books::moneyText(scope.store().settings().currency, balance),
      TextStyle::bodySmall, 0, QColor(colors::onSurfaceVariant));
  caption->setObjectName(QStringLiteral("payBalanceCaption"));
  addWidget(caption);
  note_ = addField(QStringLiteral("Payment note"), QStringLiteral("payNote"));
  // The base class names the main button "dialogSave"; here it is found by that name and renamed,
  // so a lookup by the old name finds nothing in this dialog afterwards.
  if (auto* pay = findChild<QPushButton*>(QStringLiteral("dialogSave"))) {
    pay->setObjectName(QStringLiteral("dialogPay"));
  }
  finish();
}

// With a null bill the amount is still checked, but no store call is made and the dialog simply
// closes.
void PayBillDialog::submit() {
  const auto amount = amountOf(amount_, QStringLiteral("Amount"));
  if (!amount) return;
  // The store pays at most the open balance, and nothing for 0 or below.
  if (bill_) {
    const auto result = scope_.store().payPurchaseBill(bill_, note_->text(), *amount);
    if (!result) {
      refuse(result.sentence(), amount_);
      return;
    }
  }
  accept();
}

}  // namespace ui
