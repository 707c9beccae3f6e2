#pragma once

// The bookkeeping dialogs of the accounting screen: cash on hand, an expense, a vendor (new or
// edited), a purchase bill and the payment of a bill. Each checks its fields, makes its one store
// call (the bill dialog may first create the vendor) and closes; a refusal shows one line inside
// the dialog and keeps every entered value. "Cancel" closes without a change. Amounts are read
// with a point for decimals; a blank amount is 0, and one that is not a number is refused rather
// than taken as 0. Each is opened with open() and deletes itself when closed.
//
// Use:
//   (new ui::ExpenseDialog(scope, this))->open();
//   (new ui::VendorDialog(scope, vendor, this))->open();   // null vendor: a new one
//   (new ui::PayBillDialog(scope, bill, this))->open();

#include <QDialog>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace app {
class PosStoreScope;
}

namespace models {
struct PurchaseBill;
struct Vendor;
}  // namespace models

namespace ui {

// An amount field's text: blank is 0, a decimal number with a point is its value, anything else
// (a comma, letters, an infinite value) is none.
std::optional<double> readDialogAmount(const QString& text);

// The frame the five dialogs share: a title, the fields (scrolling when they do not fit), one
// line of error, "Cancel" and the main button.
class AccountingDialog : public QDialog {
  Q_OBJECT

 protected:
  AccountingDialog(app::PosStoreScope& scope, const QString& objectName, const QString& title,
                   const QString& mainButton, QWidget* parent);

  // A field with its caption above it, added to the fields in order.
  QLineEdit* addField(const QString& caption, const QString& objectName,
                      const QString& text = QString(), bool amount = false);
  void addWidget(QWidget* widget);
  // The main button's work; it calls accept() when it is done.
  virtual void submit() = 0;
  // Shows the refusal (and marks the field it is about, when one is given) and keeps the dialog.
  void refuse(const QString& text, QLineEdit* field = nullptr);
  // The field's amount, or none after refusing it with its name.
  std::optional<double> amountOf(QLineEdit* field, const QString& name);
  // Fits the dialog to its fields once they are all added.
  void finish();

  app::PosStoreScope& scope_;

 private:
  QVBoxLayout* fields_;
  QLabel* error_;
  QPushButton* main_;
};

class OpeningCashDialog final : public AccountingDialog {
  Q_OBJECT

 public:
  explicit OpeningCashDialog(app::PosStoreScope& scope, QWidget* parent = nullptr);

 private:
  void submit() override;
  QLineEdit* amount_;
  QLineEdit* note_;
};

class ExpenseDialog final : public AccountingDialog {
  Q_OBJECT

 public:
  explicit ExpenseDialog(app::PosStoreScope& scope, QWidget* parent = nullptr);

 private:
  void submit() override;
  QLineEdit* amount_;
  QLineEdit* reason_;
};

class VendorDialog final : public AccountingDialog {
  Q_OBJECT

 public:
  VendorDialog(app::PosStoreScope& scope, std::shared_ptr<const models::Vendor> vendor,
               QWidget* parent = nullptr);

 private:
  void submit() override;
  std::shared_ptr<const models::Vendor> vendor_;
  QLineEdit* name_;
  QLineEdit* phone_;
  QLineEdit* email_;
  QLineEdit* address_;
  QLineEdit* taxNumber_;
  QLineEdit* openingBalance_;
  QCheckBox* active_ = nullptr;
};

class PurchaseBillDialog final : public AccountingDialog {
  Q_OBJECT

 public:
  explicit PurchaseBillDialog(app::PosStoreScope& scope, QWidget* parent = nullptr);

 private:
  void submit() override;
  std::vector<std::shared_ptr<const models::Vendor>> vendors_;
  QComboBox* vendor_ = nullptr;
  QLineEdit* newVendor_ = nullptr;
  QLineEdit* billNo_;
  QLineEdit* billDate_;
  QLineEdit* dueDate_;
  QLineEdit* subtotal_;
  QLineEdit* tax_;
  QLineEdit* paid_;
  QLineEdit* note_;
};

class PayBillDialog final : public AccountingDialog {
  Q_OBJECT

 public:
  PayBillDialog(app::PosStoreScope& scope, std::shared_ptr<const models::PurchaseBill> bill,
                QWidget* parent = nullptr);

 private:
  void submit() override;
  std::shared_ptr<const models::PurchaseBill> bill_;
  QLineEdit* amount_;
  QLineEdit* note_;
};

}  // namespace ui
