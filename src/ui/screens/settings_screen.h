#pragma once

// The "General" tab of the settings hub: language, device layout, currency, VAT, the sync line,
// the guests' phone-menu switch, the messages card, the delivery/API integrations card, the
// backup and database card and the connection status. Every edit is one store operation.
//
// Widgets: "languageCombo", "layoutChoice" (segments "layoutAuto", "layoutPhone",
// "layoutTablet"), "currencyCombo", "vatField" (stored when submitted with Enter),
// "syncModeRow"; "quorvelSwitch"; "whatsAppNumber", "whatsAppNotifications",
// "whatsAppNotifyReady", "whatsAppReceiptPdf", "readyTemplate" + "readyTemplateSave",
// "receiptTemplate" + "receiptTemplateSave"; "addApiButton", rows "apiRow-<id>" with
// "editApi-<id>" and "removeApi-<id>"; "databaseModeCombo", "databaseStatusRow",
// "databaseGroupChips", "createDatabaseButton", "importBackupButton", "exportBackupButton",
// "retrySyncButton", "testHybridSyncButton", "resetLocalDatabaseButton", "databaseActionList",
// "backupStatusRow"; "connectionStatusRow".

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace app {
class PosStoreScope;
}
namespace models {
struct ApiIntegration;
}
namespace store {
class InMemoryPosStore;
}

namespace ui {

class InfoRow;
class SegmentedChoice;
class SettingsCard;
class SettingsPage;
class SwitchRow;

// The sentence that describes the database state (mode, cloud set-up, pending changes, errors).
QString databaseStatusText(store::InMemoryPosStore& store);
// The "Sync mode" row's line, made from the state at each refresh: the database state's sentence
// once, then the local server's address while it serves. The status line alone will not do: it
// keeps only the last sentence written, which after a switch of the mode says the mode again and
// after a lockout is empty, and neither names the server that still answers.
QString syncModeText(store::InMemoryPosStore& store);
// The second line of an integration's row ("Provider: generic - Menu sync: on - ...").
QString apiIntegrationSummary(const models::ApiIntegration& integration);

class SettingsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);
  ~SettingsScreen() override;

 private:
  void buildGeneral(SettingsPage* page);
  void buildMessages(SettingsPage* page);
  void buildIntegrations(SettingsPage* page);
  void buildBackup(SettingsPage* page);
  void refresh();
  void refreshIntegrations(store::InMemoryPosStore& store);
  void refreshBackup(store::InMemoryPosStore& store);
  void submitVat();
  void openApiDialog(std::shared_ptr<const models::ApiIntegration> integration);
  void setQuorvelEnabled(bool enabled);
  void changeDatabaseMode(const QString& modeName);
  void confirmResetLocalDatabase();
  // A field of the messages card shows the stored value again whenever that value changes.
  void syncSubmitted(QLineEdit* field, QString& shown, const QString& stored);
  void syncSubmitted(QPlainTextEdit* field, QString& shown, const QString& stored);

  app::PosStoreScope& scope_;
  SettingsPage* page_;

  QLabel* languageLabel_;
  QComboBox* language_;
  SegmentedChoice* layout_;
  QLabel* currencyLabel_;
  QComboBox* currency_;
  QLabel* vatLabel_;
  QLineEdit* vat_;
  InfoRow* syncRow_;
  SwitchRow* quorvel_;

  QLineEdit* whatsAppNumber_;
  QString whatsAppNumberShown_;
  SwitchRow* notifications_;
  SwitchRow* notifyReady_;
  SwitchRow* receiptPdf_;
  QPlainTextEdit* readyTemplate_;
  QString readyTemplateShown_;
  QPlainTextEdit* receiptTemplate_;
  QString receiptTemplateShown_;

  QVBoxLayout* apiRows_;
  std::vector<QWidget*> apiRowWidgets_;
  QString apiRowsSignature_;

  QLabel* databaseModeLabel_;
  QComboBox* databaseMode_;
  InfoRow* databaseStatus_;
  QWidget* groupChips_;
  QPushButton* retrySync_;
  QPushButton* testSync_;
  QVBoxLayout* actionRows_;
  std::vector<InfoRow*> actionRowWidgets_;
  InfoRow* backupStatus_;
  InfoRow* connection_;
};

}  // namespace ui
