#pragma once

// The "Tax & E-Invoicing" tab of the settings hub: the country's tax-authority profile and what
// it means, the seller's legal identifiers, the e-invoice preparation and tax QR switches, and
// the number of the active branch's receipts with a prepared e-invoice.
//
// Widgets: "taxProfileCombo", "taxProfileRow", "sellerLegalNameArabic",
// "sellerTaxRegistrationNumber", "sellerCommercialRegistrationNumber", "eInvoiceAutoQueue",
// "eInvoiceQrOnReceipt", "preparedReceiptsRow".

#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;

namespace app {
class PosStoreScope;
}

namespace ui {

class InfoRow;
class SettingsPage;
class SwitchRow;

class TaxEInvoicingSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit TaxEInvoicingSettingsScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

 private:
  void refresh();

  app::PosStoreScope& scope_;
  QComboBox* profile_;
  InfoRow* profileRow_;
  QLineEdit* legalName_;
  QLineEdit* taxNumber_;
  QLineEdit* commercialNumber_;
  SwitchRow* autoQueue_;
  SwitchRow* qr_;
  InfoRow* prepared_;
  QString shownBranchId_;  // the branch of the last refresh
};

}  // namespace ui
