#pragma once

// The "Printer" tab of the settings hub: the restaurant's printers mapped to the computer's
// printers, the receipt and kitchen printers with their backups and failover, test prints, the
// print route of each sale type and the switches of the receipt's fields.
//
// Widgets: "addPrinterButton", "receiptPrinterCombo", "kitchenPrinterCombo",
// "printerFailoverSwitch", "receiptBackupCombo", "kitchenBackupCombo", "testReceiptButton",
// "testKitchenButton", "systemPrinterNotice" (shown when the computer has no printer, or its
// printers could not be listed), rows "printerRow-<id>" with "removePrinter-<id>";
// "route-<saleType>" (e.g. "route-table"); "showAllPrintFields", "printField-<flag>" (e.g.
// "printField-showItems"). The add dialog ("printerDialog"): "printerNameField",
// "systemPrinterField" (an editable list of the computer's printers), "systemPrinterHint",
// "printerDialogError", "printerDialogCancel", "printerDialogSave".

#include <QDialog>
#include <QString>
#include <QWidget>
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
namespace store {
class InMemoryPosStore;
}

namespace ui {

class InfoRow;
class SettingsPage;
class SwitchRow;

// What the page and the printer dialog say of the computer's printers: a headline and what
// follows from it, both "" while it has some.
struct SystemPrintersNotice {
  QString headline;
  QString detail;
  bool shown() const { return !headline.isEmpty(); }
  QString sentence() const { return headline + u' ' + detail; }
};
SystemPrintersNotice systemPrintersNotice(const QStringList& printers, const QString& error);

class PrinterSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit PrinterSettingsScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

 private:
  void buildPrinters(SettingsPage* page);
  void buildRouting(SettingsPage* page);
  void buildPrintFields(SettingsPage* page);
  void refresh();
  void refreshPrinterChoices(store::InMemoryPosStore& store);
  void showPrinterDialog();
  // Asks the computer for its printers again; the notice follows the answer.
  void checkSystemPrinters();
  void showSystemPrinters(const QStringList& printers, const QString& error);

  app::PosStoreScope& scope_;
  SettingsPage* page_;
  QComboBox* receipt_;
  QComboBox* kitchen_;
  SwitchRow* failover_;
  QComboBox* receiptBackup_;
  QComboBox* kitchenBackup_;
  InfoRow* systemNotice_;
  QVBoxLayout* printerRows_;
  std::vector<QWidget*> printerRowWidgets_;
  QString printersSignature_;
  std::vector<QComboBox*> routes_;
  std::vector<SwitchRow*> fields_;
};

// "Add printer": both names are required; the store adds the printer on "Save".
class PrinterDialog : public QDialog {
  Q_OBJECT

 public:
  PrinterDialog(store::InMemoryPosStore& store, app::PosStoreScope& scope,
                QWidget* parent = nullptr);

 Q_SIGNALS:
  // The computer's printers as the dialog was told them.
  void systemPrintersListed(const QStringList& printers, const QString& error);

 private:
  void save();

  store::InMemoryPosStore& store_;
  QLineEdit* name_;
  QComboBox* system_;
  QLabel* systemHint_;
  QLabel* error_;
};

}  // namespace ui
