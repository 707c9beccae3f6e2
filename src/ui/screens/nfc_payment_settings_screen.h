#pragma once

// The "NFC Payment" tab of the settings hub: the set-up of a contactless acquirer and terminal,
// stored with the settings for a payment SDK to be connected later. Nothing here takes a
// payment. Every control stores its value at once.
//
// Widgets: "nfcEnabled", "nfcProvider", "nfcMerchantId", "nfcTerminalId", "nfcSdkPackage",
// "nfcEnvironment", "nfcCurrency", "nfcCallbackUrl", "nfcTimeout", "nfcTapToPay",
// "nfcRefunds", "nfcVoid", "nfcPrintAfterApproval".

#include <QWidget>
#include <vector>

class QComboBox;
class QLineEdit;

namespace app {
class PosStoreScope;
}
namespace models {
struct PosSettings;
}

namespace ui {

class SwitchRow;

class NfcPaymentSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit NfcPaymentSettingsScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

 private:
  void refresh();

  app::PosStoreScope& scope_;
  std::vector<std::pair<SwitchRow*, bool models::PosSettings::*>> switches_;
  std::vector<std::pair<QLineEdit*, QString models::PosSettings::*>> texts_;
  QComboBox* environment_;
  QComboBox* currency_;
  QLineEdit* timeout_;
};

}  // namespace ui
