/*
 * Builds the two dialogs a cashier uses on an order: one picks a size and types a price for a menu
 * item, the other takes a payment on the active ticket. The item dialog only collects: add()
 * stores the selection and accepts, and the opener reads selection() afterwards. The payment
 * dialog acts itself: completePayment() books the payment in the store and closes only when the
 * store took it. There, amount_, received_ and type_ hold the state; an edit handler updates them
 * first and then calls refreshCashPart(), which derives the change and the quick amounts from
 * them.
 */
#include "ui/screens/ticket_editor_dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/pos_store_scope.h"
#include "core/amount.h"
#include "core/lenient.h"
#include "core/text.h"
#include "models/menu.h"
#include "store/pos_store.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/input_guards.h"
#include "ui/widgets/order_cart.h"
#include "ui/widgets/refresh.h"

namespace ui {

namespace {

using models::PaymentType;

const QString kEnterValidAmount = QStringLiteral("Enter a valid amount.");
const QString kCashBelowAmount = QStringLiteral("Cash received is less than payment amount.");
const QString kAmountUpToBalance = QStringLiteral("Enter an amount up to the current balance.");

// A caption over a field, as the field's label.
QWidget* labelledField(const QString& caption, QLineEdit* field, QWidget* parent) {
  // The field arrives with another parent; adding it to the layout of box moves it under box, so
  // caption and field are laid out, shown and deleted together.
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(
      makeLabel(caption, TextStyle::labelMedium, 600, QColor(colors::onSurfaceVariant)));
  column->addWidget(field);
  return box;
}

QLineEdit* amountField(const QString& name, const QString& iconName, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  // Only a hint to on-screen keyboards: it does not filter what is typed, so the readers of this
  // field must cope with arbitrary text.
  field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  field->addAction(materialIcon(iconName, QColor(colors::onSurfaceVariant)),
                   QLineEdit::LeadingPosition);
  return field;
}

QLabel* errorLabel(QWidget* parent) {
  // Starts empty and hidden, so it takes no room until a setError() call gives it text.
  auto* error = makeLabel(QString(), TextStyle::bodyMedium, 600, QColor(colors::error), parent);
  error->setObjectName(QStringLiteral("dialogError"));
  error->hide();
  return error;
}

// A label at the start and an amount in a heavy style at the end.
QWidget* totalRow(const QString& label, QLabel** value, const QString& valueName, QWidget* parent) {
  // Hands the amount label back through value so that the caller can change its text later; the
  // label itself belongs to the row.
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(makeLabel(label, TextStyle::bodyLarge, 500), 1);
  *value = makeLabel(QString(), TextStyle::titleMedium, 900);
  (*value)->setObjectName(valueName);
  (*value)->setWordWrap(false);
  (*value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(*value);
  return row;
}

// The dialog's actions at its end: Cancel, then the confirming button.
QWidget* dialogButtons(const QString& confirm, const QString& confirmName, const QString& iconName,
                       QDialog* dialog, QPushButton** confirmButton) {
  // Cancel is wired to reject() here, while the confirming button is only handed back through
  // confirmButton: what it does differs per dialog, so the caller connects it.
  auto* row = new QWidget(dialog);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->setSpacing(8);
  auto* cancel = makeButton(QStringLiteral("Cancel"), ButtonKind::text, {}, row);
  cancel->setObjectName(QStringLiteral("dialogCancel"));
  auto* ok = makeButton(confirm, ButtonKind::filled, iconName, row);
  ok->setObjectName(confirmName);
  // Enter in a field submits through the field alone, never a second time through a default
  // button.
  for (QPushButton* b : {cancel, ok}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  layout->addStretch(1);
  layout->addWidget(cancel);
  layout->addWidget(ok);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  *confirmButton = ok;
  return row;
}

}  // namespace

double parseMoney(const QString& text) {
  QString t = core::trimText(text);
  // Makes "2,5" read as 2.5. A comma is never a thousands separator here: "1,250" becomes 1.25.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  return core::lenient::parseDoubleText(t).value_or(0.0);
}

std::vector<double> quickCashAmounts(double amount) {
  // The exact amount, the next whole unit, the next multiple of 5, then three fixed amounts. For
  // 7.3 these are 7.3, 8, 10, 10, 20 and 50, which leaves 7.3, 8, 10, 20 and 50 once the repeated
  // 10 is dropped.
  const double candidates[] = {amount, std::ceil(amount), std::ceil(amount / 5) * 5, 10, 20, 50};
  std::vector<double> kept;
  for (const double c : candidates) {
    // Drops what would not cover the amount: for 60 the fixed 10, 20 and 50 all go and only 60 is
    // left. The amount itself passes, so the result is never empty.
    if (c < amount - 0.001) continue;
    if (std::find(kept.begin(), kept.end(), c) != kept.end()) continue;
    kept.push_back(c);
  }
  std::sort(kept.begin(), kept.end());
  // Cuts from the high end, since the list is sorted by now: 3.2 gives 3.2, 4, 5, 10, 20 and 50,
  // and the 50 goes.
  if (kept.size() > 5) kept.resize(5);
  return kept;
}

// ------------------------------------------------------------------------ item order dialog

MenuItemOrderDialog::MenuItemOrderDialog(std::shared_ptr<const models::MenuItem> item,
                                         const models::MenuCategory* category,
                                         const QString& currency, const QString& languageCode,
                                         QWidget* parent)
    : QDialog(parent), item_(std::move(item)), fixedPrice_(isFixedPriceItem(category)) {
  setObjectName(QStringLiteral("menuItemOrderDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(item_->nameForLanguage(languageCode));
  // Preselects the first size, matching the chip selected below, so add() has a size even when no
  // chip is touched. An item without sizes leaves chosenSize_ null.
  if (!item_->sizeOptions.empty()) chosenSize_ = item_->sizeOptions.front();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  auto* title =
      makeLabel(item_->nameForLanguage(languageCode), TextStyle::titleLarge, 700, {}, this);
  title->setObjectName(QStringLiteral("dialogTitle"));
  column->addWidget(title);

  auto* scroll = new DialogScrollArea(this);
  auto* content = new QWidget(scroll);
  // 360 wide, less on a phone.
  content->setMinimumWidth(220);
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(10);

  if (!item_->sizeOptions.empty()) {
    body->addWidget(makeLabel(QStringLiteral("Size"), TextStyle::titleSmall, 700));
    sizes_ = new ChipGroup(ChipGroup::Selection::single, content);
    sizes_->setObjectName(QStringLiteral("sizeChips"));
    std::vector<ChipGroup::Entry> entries;
    for (const auto& size : item_->sizeOptions) {
      const QString label =
          fixedPrice_ ? size->name + u' ' + currency + u' ' + core::amountText(size->price)
                      : size->name;
      entries.push_back({QStringLiteral("size-") + size->id, label});
    }
    sizes_->setChips(entries);
    sizes_->setSelectedKey(QStringLiteral("size-") + chosenSize_->id);
    // The chips know only their string keys, so the key is matched back to the item's size record.
    // The prefix must be the same here as where the entries are built, or no size would be found
    // and the old choice would stay.
    connect(sizes_, &ChipGroup::selectionChanged, this, [this](const QString& key) {
      for (const auto& size : item_->sizeOptions) {
        if (QStringLiteral("size-") + size->id == key) {
          chosenSize_ = size;
          break;
        }
      }
    });
    body->addWidget(sizes_);
  }

  if (!fixedPrice_) {
    amount_ = amountField(QStringLiteral("manualAmount"), QStringLiteral("sell"), content);
    // An item without a price of its own leaves the field empty, so add() refuses until an amount
    // is typed.
    if (item_->price > 0) amount_->setText(core::amountText(item_->price));
    // Connected after the text is preset: error_ is created further down, and setText() emits
    // textChanged, so an earlier connection would run setError() before its label exists.
    connect(amount_, &QLineEdit::textChanged, this, [this] { setError(QString()); });
    submitOnEnter(amount_, this, [this] { add(); });
    body->addWidget(labelledField(QStringLiteral("Amount (") + currency + u')', amount_, content));
  }

  error_ = errorLabel(content);
  body->addWidget(error_);
  body->addStretch(1);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);

  QPushButton* addButton = nullptr;
  column->addWidget(
      dialogButtons(QStringLiteral("Add"), QStringLiteral("dialogAdd"), {}, this, &addButton));
  connect(addButton, &QPushButton::clicked, this, &MenuItemOrderDialog::add);
  // The 48 is the left and right margin of the column, 24 each, which leaves 360 for the content.
  setDialogWidth(this, 360 + 48);
}

void MenuItemOrderDialog::add() {
  if (selection_) return;  // already added
  // No comma as decimal separator here, unlike the payment dialog.
  const double amount =
      amount_ ? core::lenient::parseDoubleText(core::trimText(amount_->text())).value_or(0.0) : 0.0;
  // Written as a negation so that a value that is not a number is refused along with zero and
  // negative amounts. Text that cannot be parsed has already become 0.
  if (!fixedPrice_ && !(amount > 0)) {
    setError(kEnterValidAmount);
    return;
  }
  MenuItemOrderSelection selection;
  selection.size = chosenSize_;
  if (!fixedPrice_) selection.manualUnitPrice = amount;
  // Must be set before accept(): that call emits accepted(), and the handlers connected to it read
  // selection() right then.
  selection_ = selection;
  accept();
}

void MenuItemOrderDialog::setError(const QString& text) {
  syncText(error_, text);
  setShown(error_, !text.isEmpty());
}

// --------------------------------------------------------------------------- payment dialog

PaymentDialog::PaymentDialog(app::PosStoreScope& scope, bool full, QWidget* parent)
    : QDialog(parent), scope_(scope), full_(full) {
  setObjectName(QStringLiteral("paymentDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  const store::InMemoryPosStore& store = scope_.store();
  currency_ = store.settings().currency;
  if (store.activeTicket()) {
    // An overpaid ticket counts as nothing due: a total of 10 with 12 paid gives -2, which becomes
    // 0. Without an active ticket the balance also stays 0, and completePayment() refuses the 0
    // then offered.
    const double open = store.activeTicket()->total() - store.activeTicket()->paid();
    balanceDue_ = open > 0 ? open : 0.0;
  }
  amount_ = balanceDue_;
  received_ = balanceDue_;
  const QString titleText = full_ ? QStringLiteral("Payment") : QStringLiteral("Split / Deposit");
  setWindowTitle(titleText);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  auto* title = makeLabel(titleText, TextStyle::titleLarge, 700, {}, this);
  title->setObjectName(QStringLiteral("dialogTitle"));
  column->addWidget(title);

  auto* scroll = new DialogScrollArea(this);
  auto* content = new QWidget(scroll);
  content->setMinimumWidth(260);
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(12);

  QLabel* due = nullptr;
  body->addWidget(
      totalRow(QStringLiteral("Balance due"), &due, QStringLiteral("balanceDue"), content));
  due->setText(core::amountText(balanceDue_));

  // Only the split dialog gets an amount field. In the full dialog amountField_ stays null and
  // amount_ keeps the whole balance.
  if (!full_) {
    amountField_ = amountField(QStringLiteral("paymentAmount"), QStringLiteral("sell"), content);
    amountField_->setText(core::amountText(amount_));
    connect(amountField_, &QLineEdit::textEdited, this, &PaymentDialog::amountEdited);
    body->addWidget(labelledField(QStringLiteral("Payment amount (") + currency_ + u')',
                                  amountField_, content));
  }

  typeBox_ = new QComboBox(content);
  typeBox_->setObjectName(QStringLiteral("paymentType"));
  for (const PaymentType type : {PaymentType::cash, PaymentType::card, PaymentType::voucher}) {
    typeBox_->addItem(models::paymentTypeLabel(type), static_cast<int>(type));
  }
  // Connected after the items are added, because adding the first one already changes the current
  // index, and typeChosen() would then reach the cash widgets before they are built.
  connect(typeBox_, &QComboBox::currentIndexChanged, this, &PaymentDialog::typeChosen);
  auto* typeBlock = new QWidget(content);
  auto* typeColumn = new QVBoxLayout(typeBlock);
  typeColumn->setContentsMargins(0, 0, 0, 0);
  typeColumn->setSpacing(4);
  typeColumn->addWidget(makeLabel(QStringLiteral("Payment type"), TextStyle::labelMedium, 600,
                                  QColor(colors::onSurfaceVariant)));
  typeColumn->addWidget(typeBox_);
  body->addWidget(typeBlock);

  cashPart_ = new QWidget(content);
  auto* cash = new QVBoxLayout(cashPart_);
  cash->setContentsMargins(0, 0, 0, 0);
  cash->setSpacing(10);
  receivedField_ =
      amountField(QStringLiteral("cashReceived"), QStringLiteral("payments"), cashPart_);
  receivedField_->setText(core::amountText(received_));
  connect(receivedField_, &QLineEdit::textEdited, this, &PaymentDialog::receivedEdited);
  // Enter pays as typed: it never reaches a button of the dialog.
  submitOnEnter(receivedField_, this, [this] { completePayment(); });
  cash->addWidget(labelledField(QStringLiteral("Cash received (") + currency_ + u')',
                                receivedField_, cashPart_));
  quickChips_ = new QWidget(cashPart_);
  quickChips_->setObjectName(QStringLiteral("quickAmounts"));
  quickFlow_ = new FlowLayout(quickChips_, 8);
  cash->addWidget(quickChips_);
  cash->addWidget(totalRow(QStringLiteral("Change to return"), &change_,
                           QStringLiteral("changeToReturn"), cashPart_));
  body->addWidget(cashPart_);

  error_ = errorLabel(content);
  error_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  body->addWidget(error_);
  body->addStretch(1);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);

  QPushButton* completeButton = nullptr;
  column->addWidget(dialogButtons(
      full_ ? QStringLiteral("Complete") : QStringLiteral("Add Payment"),
      QStringLiteral("dialogComplete"), QStringLiteral("check"), this, &completeButton));
  connect(completeButton, &QPushButton::clicked, this, &PaymentDialog::completePayment);

  // Fills in the change and the first row of chips; it needs the cash widgets built above.
  refreshCashPart();
  // Typing replaces the amount offered.
  startField()->selectAll();
  setDialogWidth(this, 420);
}

void PaymentDialog::amountEdited(const QString& text) {
  amount_ = parseMoney(text);
  // Runs before refreshCashPart(), so the change is worked out from the adjusted figure. With 20
  // due and 20 received, typing 5 leaves 20 received and shows 15 as change.
  syncReceivedToAmount();
  setError(QString());
  refreshCashPart();
}

void PaymentDialog::receivedEdited(const QString& text) {
  received_ = parseMoney(text);
  setError(QString());
  refreshCashPart();
}

void PaymentDialog::typeChosen(int index) {
  type_ = typeBox_->itemData(index).toInt();
  // An amount raised while another type was chosen did not touch the cash received; returning to
  // cash catches up here.
  syncReceivedToAmount();
  setError(QString());
  refreshCashPart();
}

void PaymentDialog::syncReceivedToAmount() {
  // Received follows a larger amount up, never down.
  if (static_cast<PaymentType>(type_) != PaymentType::cash) return;
  if (amount_ > received_ + 0.001) setReceived(amount_);
}

void PaymentDialog::setReceived(double value) {
  received_ = value;
  // setText() does not emit textEdited, so receivedEdited() is not run and received_ keeps the
  // value as given instead of one parsed back from the displayed text.
  receivedField_->setText(core::amountText(value));
}

void PaymentDialog::refreshCashPart() {
  const bool cash = static_cast<PaymentType>(type_) == PaymentType::cash;
  setShown(cashPart_, cash);
  if (!cash) return;
  syncText(change_, core::amountText(received_ > amount_ ? received_ - amount_ : 0.0));

  // A chip pays what it stands for now: its value is read when it is pressed, as the amount
  // may have changed since without changing the chip's label (5 typed over 9.555: "Exact" is
  // still the first label, but no longer 9.555). Only a change of the labels rebuilds the row.
  quickValues_ = quickCashAmounts(amount_);
  QStringList texts;
  for (const double v : quickValues_) {
    texts.append(v == amount_ ? QStringLiteral("Exact") : core::amountText(v));
  }
  // The labels last built are kept as a property of the row. At first there are none, and the new
  // list has at least one entry, so the first call always builds.
  if (quickChips_->property("texts").toStringList() == texts) return;
  quickChips_->setProperty("texts", texts);
  // takeAt() hands over the layout item but not the chip in it, so both are disposed of;
  // deleteLater() keeps a chip alive until its current event is done.
  while (QLayoutItem* item = quickFlow_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  for (std::size_t i = 0; i < quickValues_.size(); ++i) {
    auto* chip = new Chip(texts[static_cast<qsizetype>(i)], {}, quickChips_);
    chip->setCheckable(false);
    chip->setObjectName(QStringLiteral("quickAmount-") + QString::number(i));
    // Captures the position, not the value, and looks it up in quickValues_ on the press; the
    // bounds check covers a list that has since become shorter.
    connect(chip, &QPushButton::clicked, this, [this, i] {
      if (i >= quickValues_.size()) return;
      setReceived(quickValues_[i]);
      setError(QString());
      refreshCashPart();
    });
    quickFlow_->addWidget(chip);
  }
}

void PaymentDialog::completePayment() {
  // Once a payment is booked, a further Enter or click must not book it again.
  if (paid_) return;
  // The 0.001 absorbs rounding in the doubles: with 12.5 due, 12.5005 passes and 12.51 does not.
  // Text that parseMoney() could not read is 0 and is refused here too.
  if (!(amount_ > 0 && amount_ <= balanceDue_ + 0.001)) {
    setError(kAmountUpToBalance);
    return;
  }
  const auto type = static_cast<PaymentType>(type_);
  if (type == PaymentType::cash && amount_ > received_ + 0.001) {
    setError(kCashBelowAmount);
    return;
  }
  // Only cash has a tendered sum of its own; for the other types the amount stands in for it.
  const core::Result<> payment =
      scope_.store().addPayment(type, amount_, type == PaymentType::cash ? received_ : amount_);
  // A refused payment stays in the dialog, so the cashier reads why.
  if (!payment) {
    setError(payment.sentence());
    return;
  }
  // Set only after success, so a refused payment can be corrected and tried again in the same
  // dialog.
  paid_ = true;
  accept();
}

void PaymentDialog::setError(const QString& text) {
  syncText(error_, text);
  setShown(error_, !text.isEmpty());
}

}  // namespace ui
