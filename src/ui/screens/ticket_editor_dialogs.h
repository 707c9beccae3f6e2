#pragma once

// The two dialogs of the ticket editor: the item order dialog (size and manual amount of a menu
// item) and the payment dialog (cash with tendered amount and change, card, voucher; whole or
// split). Both are opened with open() and report through finished(); they delete themselves.
//
// Use:
//   auto* d = new ui::MenuItemOrderDialog(item, category, currency, languageCode, this);
//   connect(d, &QDialog::accepted, this, [d, item] { store.addItem(item, d->selection()...); });
//   d->open();
//   (new ui::PaymentDialog(scope, /*full=*/true, this))->open();

#include <QDialog>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace app {
class PosStoreScope;
}

namespace models {
struct MenuCategory;
struct MenuItem;
struct MenuItemSizeOption;
}  // namespace models

namespace ui {

class ChipGroup;
class FlowLayout;

// What the item order dialog gives back: the chosen size and the manual unit price (each none
// when not asked for).
struct MenuItemOrderSelection {
  std::shared_ptr<models::MenuItemSizeOption> size;
  std::optional<double> manualUnitPrice;
};

// The trimmed text as a finite decimal number, else 0; a comma counts as the decimal point.
double parseMoney(const QString& text);
// The amounts offered as quick cash buttons for a payment amount, lowest first.
std::vector<double> quickCashAmounts(double amount);

class MenuItemOrderDialog : public QDialog {
  Q_OBJECT

 public:
  MenuItemOrderDialog(std::shared_ptr<const models::MenuItem> item,
                      const models::MenuCategory* category, const QString& currency,
                      const QString& languageCode, QWidget* parent = nullptr);

  // Set once the dialog is accepted.
  const std::optional<MenuItemOrderSelection>& selection() const { return selection_; }

 private:
  void add();
  void setError(const QString& text);

  std::shared_ptr<const models::MenuItem> item_;
  bool fixedPrice_;
  std::shared_ptr<models::MenuItemSizeOption> chosenSize_;
  ChipGroup* sizes_ = nullptr;
  QLineEdit* amount_ = nullptr;
  QLabel* error_;
  std::optional<MenuItemOrderSelection> selection_;
};

// Pays the store's active ticket. The balance due is fixed when the dialog opens.
class PaymentDialog : public QDialog {
  Q_OBJECT

 public:
  PaymentDialog(app::PosStoreScope& scope, bool full, QWidget* parent = nullptr);

  double balanceDue() const { return balanceDue_; }
  // Where typing begins: the cash received in the full dialog, the amount in the split one.
  QLineEdit* startField() const { return full_ ? receivedField_ : amountField_; }

 private:
  void amountEdited(const QString& text);
  void receivedEdited(const QString& text);
  void typeChosen(int index);
  void syncReceivedToAmount();
  void setReceived(double value);
  void completePayment();
  void setError(const QString& text);
  void refreshCashPart();

  app::PosStoreScope& scope_;
  bool full_;
  double balanceDue_ = 0;
  double amount_ = 0;
  double received_ = 0;
  int type_ = 0;  // models::PaymentType
  bool paid_ = false;
  QString currency_;
  QLineEdit* amountField_ = nullptr;
  QComboBox* typeBox_;
  QWidget* cashPart_;
  QLineEdit* receivedField_;
  QWidget* quickChips_;
  FlowLayout* quickFlow_;
  std::vector<double> quickValues_;  // the chips' values, in their order, for the amount now
  QLabel* change_;
  QLabel* error_;
};

}  // namespace ui
