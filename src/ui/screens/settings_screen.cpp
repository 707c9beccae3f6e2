/*
 * Shows the store's settings as a column of cards and writes the user's edits back to the store.
 * The constructor builds each card once and then watches the store; refresh() copies the current
 * values into those widgets. Control runs in a circle: an action on the page changes the store,
 * the store's change leads to refresh(), and that sets the widgets. Choices and switches apply at
 * once, texts when they are submitted, and for most text fields the last value taken from the
 * store is remembered, to tell a change in the store from unsent typing. Import, export, sync and
 * reset go out through callbacks of the scope.
 */
#include "ui/screens/settings_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/pos_store_scope.h"
#include "core/amount.h"
#include "core/enum_names.h"
#include "core/lenient.h"
#include "core/text.h"
#include "models/api_integration.h"
#include "store/pos_store.h"
#include "ui/screens/settings_screen_dialogs.h"
#include "ui/screens/settings_widgets.h"
#include "ui/theme/app_text.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/books_views.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/dialog_focus.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/segmented_choice.h"
#include "ui/widgets/snack_bar.h"

namespace ui {

namespace {

using models::DatabaseMode;

const QString kOfflineText = QStringLiteral("Offline only. Local database is used on this device.");

// Each entry is a pair of the text shown and the value behind it. The value is kept as the item's
// data, and the handlers read only that, so a label can be reworded without touching what is
// stored.
QComboBox* combo(const char* name, const std::vector<std::pair<QString, QString>>& entries,
                 QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  for (const auto& [text, value] : entries) box->addItem(text, value);
  return box;
}

QPushButton* actionButton(const char* name, const QString& text, const QString& icon) {
  auto* button = makeButton(text, ButtonKind::tonal, icon);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QString plainTextOf(const QPlainTextEdit* field) { return field->toPlainText(); }

// Keeps the field between two and three text lines high, whatever the font: with a line spacing of
// 16 pixels it may be 2 * 16 + 24 = 56 to 3 * 16 + 24 = 72 pixels. Longer templates scroll inside
// it.
QPlainTextEdit* templateField(const char* name, QWidget* parent) {
  auto* field = new QPlainTextEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  const int line = field->fontMetrics().lineSpacing();
  field->setMinimumHeight(2 * line + 24);
  field->setMaximumHeight(3 * line + 24);
  return field;
}

}  // namespace

// The first case that fits wins, so the order matters: the mode, then whether the cloud can run,
// then waiting changes, then a sync issue. With 3 changes waiting and the status tone at issue,
// the text therefore tells of the 3 changes and not of the issue.
QString databaseStatusText(store::InMemoryPosStore& store) {
  if (store.settings().databaseMode != DatabaseMode::hybridOfflineFirst) return kOfflineText;
  if (!store.onlineDatabaseEnabled()) {
    return QStringLiteral(
        "Hybrid First Offline is chosen, but cloud sync cannot run on this device yet: the cloud "
        "project or restaurant path is not set up.");
  }
  // The noun follows the number: 1 gives "1 local change", 2 gives "2 local changes". Zero falls
  // through to the cases below.
  const int pending = store.pendingSyncChangeCount();
  if (pending > 0) {
    return QStringLiteral("Hybrid First Offline active. %1 local %2 waiting to sync.")
        .arg(pending)
        .arg(pending == 1 ? QStringLiteral("change") : QStringLiteral("changes"));
  }
  if (store.statusTone() == store::InMemoryPosStore::StatusTone::issue) {
    return QStringLiteral("Cloud sync needs attention.");
  }
  return QStringLiteral(
      "Hybrid First Offline active. Local database saves first, then syncs to cloud.");
}

// The status sentence, followed by the local server's address when the store has one. An empty
// address means there is nothing to add.
QString syncModeText(store::InMemoryPosStore& store) {
  QString text = databaseStatusText(store);
  const QString server = store.localServerMenuUrl();
  if (!server.isEmpty()) text += QStringLiteral(" Local Quorvel server running: ") + server;
  return text;
}

// Besides being the text under an integration's name, this is part of the signature by which
// refreshIntegrations() notices changes. A value left out here can change without the rows being
// made again. Store id and link are skipped when blank after trimming, so the shortest summary has
// four parts: provider, menu sync, orders and markup.
QString apiIntegrationSummary(const models::ApiIntegration& integration) {
  QStringList parts{QStringLiteral("Provider: ") + integration.providerKey()};
  const QString storeId = core::trimText(integration.storeId);
  if (!storeId.isEmpty()) parts.append(QStringLiteral("Store: ") + storeId);
  auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
  parts.append(QStringLiteral("Menu sync: ") + onOff(integration.menuSyncEnabled));
  parts.append(QStringLiteral("Orders: ") + onOff(integration.orderWebhookEnabled));
  parts.append(QStringLiteral("Markup: ") + core::amountText(integration.priceMarkupPercent, 1) +
               QStringLiteral("%"));
  const QString link = core::trimText(integration.apiLink);
  if (!link.isEmpty()) parts.append(link);
  return parts.join(QStringLiteral(" - "));
}

// The order of the calls is the order of the cards on the page. The first refresh() has to come
// last, because it writes to widgets from all the cards, and these pointers are set only by the
// build steps before it.
SettingsScreen::SettingsScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("settingsScreen"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  page_ = new SettingsPage(this);
  root->addWidget(page_);

  buildGeneral(page_);
  auto* quorvelCard = new SettingsCard(QStringLiteral("Quorvel"));
  quorvel_ = new SwitchRow(QStringLiteral("Quorvel"), QString(), quorvelCard);
  quorvel_->toggle()->setObjectName(QStringLiteral("quorvelSwitch"));
  connect(quorvel_->toggle(), &QCheckBox::toggled, this, &SettingsScreen::setQuorvelEnabled);
  quorvelCard->body()->addWidget(quorvel_);
  page_->addCard(quorvelCard);
  buildMessages(page_);
  buildIntegrations(page_);
  buildBackup(page_);

  auto* connectionCard = new SettingsCard(QStringLiteral("Connection Status"));
  // Icon and texts are only a start; refresh() sets them from the store before the constructor
  // ends.
  connection_ = new InfoRow(QStringLiteral("cloud_off"), QColor(colors::grey600), QString(),
                            QString(), connectionCard);
  connection_->setObjectName(QStringLiteral("connectionStatusRow"));
  connectionCard->body()->addWidget(connection_);
  page_->addCard(connectionCard);

  using store::RecordKind;
  // The settings and the integrations; the database card: the status line's tone (and the local
  // server its sentence tells of), the pending changes (a field of the store), the last database
  // actions and the number of records of each group. Of the tickets only those that change a
  // number shown count: one added or removed, paid or prepared for the e-invoice.
  watchCountedTickets(
      scope_, this,
      {RecordKind::settings, RecordKind::statusLine, RecordKind::storeFields,
       RecordKind::apiIntegration, RecordKind::databaseAction, RecordKind::cashMovement,
       RecordKind::inventoryItem, RecordKind::stockMovement, RecordKind::category,
       RecordKind::menuItem, RecordKind::modifierGroup, RecordKind::user, RecordKind::branch,
       RecordKind::table, RecordKind::location, RecordKind::printer},
      [](const models::Ticket& ticket) {
        return !ticket.payments.empty() || !core::isBlank(ticket.invoiceUuid);
      },
      true, [this] { refresh(); });
  refresh();
}

// Labels that depend on the language are made empty here and get their words in refresh(), so that
// choosing another language renames them while the page stays open.
void SettingsScreen::buildGeneral(SettingsPage* page) {
  auto* card = new SettingsCard(QString());
  auto* body = card->body();
  language_ = combo("languageCombo",
                    {{QStringLiteral("English"), QStringLiteral("en")},
                     {QStringLiteral("Arabic"), QStringLiteral("ar")}},
                    card);
  languageLabel_ = addLabelled(body, QString(), language_);
  // activated is sent for a choice made by the user and not when code sets the index. The value
  // refresh() puts into the box therefore does not come back as an edit. The same holds for the
  // currency and database mode boxes.
  connect(language_, &QComboBox::activated, this, [this](int index) {
    const QString code = language_->itemData(index).toString();
    // An item without data would give an empty code, which must not replace the stored language.
    if (code.isEmpty()) return;
    scope_.store().updateSettings([&](models::PosSettings& s) { s.languageCode = code; });
  });

  layout_ = new SegmentedChoice(card);
  layout_->setObjectName(QStringLiteral("layoutChoice"));
  // The segment keys have to be the names of DeviceLayoutMode values: the handler below turns the
  // key into the mode by name, and refresh() selects the segment by the name of the stored mode. A
  // key that names no mode changes nothing.
  layout_->addSegment(QStringLiteral("auto"), QStringLiteral("Auto"))
      ->setObjectName(QStringLiteral("layoutAuto"));
  layout_->addSegment(QStringLiteral("phone"), QStringLiteral("Phone"))
      ->setObjectName(QStringLiteral("layoutPhone"));
  layout_->addSegment(QStringLiteral("tablet"), QStringLiteral("Tablet"))
      ->setObjectName(QStringLiteral("layoutTablet"));
  connect(layout_, &SegmentedChoice::selectionChanged, this, [this](const QString& key) {
    const auto mode = core::enumFromName<models::DeviceLayoutMode>(key);
    if (!mode) return;
    scope_.store().updateSettings([&](models::PosSettings& s) { s.deviceLayoutMode = *mode; });
  });
  body->addWidget(layout_, 0, Qt::AlignLeading);

  std::vector<std::pair<QString, QString>> currencies;
  // The code is both the text shown and the value stored.
  for (const char* code : {"OMR", "AED", "SAR", "QAR", "BHD", "KWD"}) {
    currencies.emplace_back(QString::fromLatin1(code), QString::fromLatin1(code));
  }
  currency_ = combo("currencyCombo", currencies, card);
  currencyLabel_ = addLabelled(body, QString(), currency_);
  connect(currency_, &QComboBox::activated, this, [this](int index) {
    const QString code = currency_->itemData(index).toString();
    if (code.isEmpty()) return;
    scope_.store().updateSettings([&](models::PosSettings& s) { s.currency = code; });
  });

  vat_ = new QLineEdit(card);
  vat_->setObjectName(QStringLiteral("vatField"));
  // The hint only picks the on-screen keyboard and does not restrict what can be entered;
  // submitVat() checks the text.
  vat_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  // Set once: the rate typed here is not overwritten by the store while the page is shown.
  vat_->setText(core::amountText(scope_.store().settings().defaultTaxRate * 100, 2));
  vatLabel_ = addLabelled(body, QString(), vat_);
  // The rate typed applies when the field is left or submitted, whole: applied per keystroke,
  // typing 15 would pass through 1 %, and a slip such as 101 would leave 10 % behind it. A text
  // that is no rate is refused then and changes nothing.
  connect(vat_, &QLineEdit::editingFinished, this, &SettingsScreen::submitVat);

  syncRow_ = new InfoRow(QStringLiteral("cloud_sync"), QColor(colors::primary),
                         QStringLiteral("Sync mode"), QString(), card);
  syncRow_->setObjectName(QStringLiteral("syncModeRow"));
  body->addWidget(syncRow_);
  page->addCard(card);
}

void SettingsScreen::buildMessages(SettingsPage* page) {
  auto* card = new SettingsCard(QStringLiteral("Messages"));
  auto* body = card->body();
  auto* whatsApp = new InfoRow(QStringLiteral("chat"), QColor(colors::success),
                               QStringLiteral("WhatsApp Business"),
                               QStringLiteral("Meta connection is not configured on this device. "
                                              "Orders will wait safely until it is connected."),
                               card);
  // The chip only states something here, so it can neither be checked nor reached with the
  // keyboard.
  auto* chip = new Chip(QStringLiteral("Not connected"), QString(), whatsApp);
  chip->setCheckable(false);
  chip->setFocusPolicy(Qt::NoFocus);
  whatsApp->addTrailing(chip);
  body->addWidget(whatsApp);

  whatsAppNumber_ = new QLineEdit(card);
  whatsAppNumber_->setObjectName(QStringLiteral("whatsAppNumber"));
  whatsAppNumber_->addAction(materialIcon(QStringLiteral("phone"), QColor(colors::muted)),
                             QLineEdit::LeadingPosition);
  whatsAppNumber_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  addLabelled(body, QStringLiteral("Business WhatsApp number"), whatsAppNumber_);
  // The number is stored on Return, without the blanks around it. Leaving the field does not store
  // it, unlike the VAT rate, which is applied then too.
  connect(whatsAppNumber_, &QLineEdit::returnPressed, this, [this] {
    const QString number = core::trimText(whatsAppNumber_->text());
    scope_.store().updateSettings(
        [&](models::PosSettings& s) { s.whatsAppBusinessNumber = number; });
  });

  // One handler serves all three switches: the pointer to member says which flag of the settings a
  // row owns, and only that flag is written. It is captured by value because the connection
  // outlives this function, while the lambda's other references are used only during the build.
  auto switchRow = [&](const char* name, const QString& title, const QString& subtitle,
                       bool models::PosSettings::*flag) {
    auto* row = new SwitchRow(title, subtitle, card);
    row->toggle()->setObjectName(QString::fromLatin1(name));
    connect(row->toggle(), &QCheckBox::toggled, this, [this, flag](bool on) {
      scope_.store().updateSettings([&](models::PosSettings& s) { s.*flag = on; });
    });
    body->addWidget(row);
    return row;
  };
  notifications_ =
      switchRow("whatsAppNotifications", QStringLiteral("Send automatic notifications"),
                QStringLiteral("Only for customers who have agreed to updates."),
                &models::PosSettings::whatsAppNotificationsEnabled);
  notifyReady_ =
      switchRow("whatsAppNotifyReady", QStringLiteral("Notify when kitchen marks an order ready"),
                QString(), &models::PosSettings::whatsAppAutoNotifyWhenReady);
  receiptPdf_ =
      switchRow("whatsAppReceiptPdf", QStringLiteral("Queue PDF receipt after final payment"),
                QString(), &models::PosSettings::whatsAppSendReceiptAfterPayment);

  // The same idea for the two templates, with a pointer to a text member. Return starts a new line
  // in a multi-line field and so cannot submit it; each template has its own Save button, which
  // stores that one field, trimmed.
  auto templateRow = [&](const char* name, const char* saveName, const QString& label,
                         QString models::PosSettings::*field) {
    auto* edit = templateField(name, card);
    addLabelled(body, label, edit);
    auto* save = makeButton(QStringLiteral("Save"), ButtonKind::text, QStringLiteral("check"));
    save->setObjectName(QString::fromLatin1(saveName));
    connect(save, &QPushButton::clicked, this, [this, edit, field] {
      const QString text = core::trimText(plainTextOf(edit));
      scope_.store().updateSettings([&](models::PosSettings& s) { s.*field = text; });
    });
    body->addWidget(save, 0, Qt::AlignTrailing);
    return edit;
  };
  readyTemplate_ =
      templateRow("readyTemplate", "readyTemplateSave", QStringLiteral("Ready message template"),
                  &models::PosSettings::whatsAppReadyTemplatePreview);
  receiptTemplate_ = templateRow("receiptTemplate", "receiptTemplateSave",
                                 QStringLiteral("Receipt message template"),
                                 &models::PosSettings::whatsAppReceiptTemplatePreview);
  page->addCard(card);
}

void SettingsScreen::buildIntegrations(SettingsPage* page) {
  auto* card = new SettingsCard(QStringLiteral("API & Delivery Integrations"));
  card->setObjectName(QStringLiteral("apiIntegrationsCard"));
  auto* header = new QHBoxLayout;
  header->addWidget(makeLabel(QStringLiteral("Configured API links")), 1);
  auto* add = makeButton(QStringLiteral("Add API"), ButtonKind::tonal, QStringLiteral("add_link"));
  add->setObjectName(QStringLiteral("addApiButton"));
  // Null stands for no existing integration; the edit buttons in the rows pass the record they
  // belong to.
  connect(add, &QPushButton::clicked, this, [this] { openApiDialog(nullptr); });
  header->addWidget(add);
  card->body()->addLayout(header);
  // Stays empty here. refreshIntegrations() fills this layout and is the only place that adds or
  // removes its rows.
  apiRows_ = new QVBoxLayout;
  apiRows_->setSpacing(6);
  card->body()->addLayout(apiRows_);
  page->addCard(card);
}

void SettingsScreen::buildBackup(SettingsPage* page) {
  auto* card = new SettingsCard(QStringLiteral("Backup & Database"));
  auto* body = card->body();
  // The values are the names of the modes, which changeDatabaseMode() turns back into the enum.
  databaseMode_ = combo(
      "databaseModeCombo",
      {{QStringLiteral("Offline only"), core::enumName(DatabaseMode::localOnly)},
       {QStringLiteral("Hybrid First Offline"), core::enumName(DatabaseMode::hybridOfflineFirst)}},
      card);
  databaseModeLabel_ = addLabelled(body, QString(), databaseMode_);
  connect(databaseMode_, &QComboBox::activated, this,
          [this](int index) { changeDatabaseMode(databaseMode_->itemData(index).toString()); });

  databaseStatus_ =
      new InfoRow(QStringLiteral("storage"), QColor(colors::slate600), QString(), QString(), card);
  databaseStatus_->setObjectName(QStringLiteral("databaseStatusRow"));
  body->addWidget(databaseStatus_);

  auto* heading = new QHBoxLayout;
  heading->addWidget(new IconView(QStringLiteral("dataset"), 18, QColor(colors::slate600), card));
  heading->addWidget(makeLabel(QStringLiteral("Database groups"), TextStyle::titleSmall, 600), 1);
  body->addLayout(heading);
  groupChips_ = new QWidget(card);
  groupChips_->setObjectName(QStringLiteral("databaseGroupChips"));
  // refreshBackup() casts this widget's layout back to FlowLayout without a check, so the type
  // must not be changed here alone.
  new FlowLayout(groupChips_, 8);
  body->addWidget(groupChips_);

  auto* buttons = new QWidget(card);
  auto* flow = new FlowLayout(buttons, 8);
  auto* create = actionButton("createDatabaseButton", QStringLiteral("Create Database"),
                              QStringLiteral("create_new_folder"));
  connect(create, &QPushButton::clicked, this,
          [this] { scope_.store().createLocalDatabaseOnThisDevice(); });
  // An unset callback makes its button do nothing. The callbacks are read from the scope at the
  // click and not while the page is built, so one that is set later is still found.
  auto run = [this](const app::AppCallback& callback) {
    if (callback) callback();
  };
  auto* importButton =
      actionButton("importBackupButton", QStringLiteral("Import"), QStringLiteral("restore"));
  connect(importButton, &QPushButton::clicked, this,
          [this, run] { run(scope_.callbacks().onImportBackup); });
  auto* exportButton =
      actionButton("exportBackupButton", QStringLiteral("Export"), QStringLiteral("download"));
  connect(exportButton, &QPushButton::clicked, this,
          [this, run] { run(scope_.callbacks().onExportBackup); });
  retrySync_ =
      actionButton("retrySyncButton", QStringLiteral("Retry Sync"), QStringLiteral("sync"));
  connect(retrySync_, &QPushButton::clicked, this,
          [this, run] { run(scope_.callbacks().onRetryOnlineSync); });
  testSync_ = actionButton("testHybridSyncButton", QStringLiteral("Test Hybrid Sync Connection"),
                           QStringLiteral("wifi_tethering"));
  // Shares its callback with Retry Sync, so a change to onRetryOnlineSync affects both buttons.
  connect(testSync_, &QPushButton::clicked, this,
          [this, run] { run(scope_.callbacks().onRetryOnlineSync); });
  auto* reset = actionButton("resetLocalDatabaseButton", QStringLiteral("Reset Local Database"),
                             QStringLiteral("delete_forever"));
  connect(reset, &QPushButton::clicked, this, &SettingsScreen::confirmResetLocalDatabase);
  // The order of this list is the order on the page. The casts give all entries one type, as the
  // loop needs it.
  for (QWidget* button : {static_cast<QWidget*>(create), static_cast<QWidget*>(importButton),
                          static_cast<QWidget*>(exportButton), static_cast<QWidget*>(retrySync_),
                          static_cast<QWidget*>(testSync_), static_cast<QWidget*>(reset)}) {
    flow->addWidget(button);
  }
  body->addWidget(buttons);

  auto* actions = new QWidget(card);
  actions->setObjectName(QStringLiteral("databaseActionList"));
  actionRows_ = new QVBoxLayout(actions);
  actionRows_->setContentsMargins(0, 0, 0, 0);
  actionRows_->setSpacing(4);
  body->addWidget(actions);

  backupStatus_ =
      new InfoRow(QStringLiteral("backup"), QColor(colors::primary), QString(), QString(), card);
  backupStatus_->setObjectName(QStringLiteral("backupStatusRow"));
  body->addWidget(backupStatus_);
  page->addCard(card);
}

// Takes over the stored text only when it differs from the one last taken over, which the caller
// keeps in shown. Typing does not alter shown: with "A" stored and shown, a half-typed "AB"
// survives a refresh, and once the store holds "C" the field reads "C". A null shown means nothing
// was written yet; the extra test is needed because Qt treats null and empty strings as equal.
void SettingsScreen::syncSubmitted(QLineEdit* field, QString& shown, const QString& stored) {
  if (shown == stored && !shown.isNull()) return;
  shown = stored;
  field->setText(stored);
}

// The same rule for a multi-line field. It matters more here, since setPlainText() also resets the
// cursor and the undo history, which would disturb someone who is writing.
void SettingsScreen::syncSubmitted(QPlainTextEdit* field, QString& shown, const QString& stored) {
  if (shown == stored && !shown.isNull()) return;
  shown = stored;
  field->setPlainText(stored);
}

// Runs after each watched change, also while someone is working on the page, and may run many
// times with the same values. It should therefore only bring widgets in line with the store and
// never change the store itself, as that could lead straight back here. The VAT field is left out
// on purpose of this pass; only its label is set.
void SettingsScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  const models::PosSettings& s = store.settings();
  const AppText text = AppText::of(store);

  page_->setHeadline(text(QStringLiteral("systemSettings")));
  syncText(languageLabel_, text(QStringLiteral("language")));
  syncCombo(language_, s.languageCode);
  layout_->setSelectedKey(core::enumName(s.deviceLayoutMode));
  syncText(currencyLabel_, text(QStringLiteral("currency")));
  syncCombo(currency_, s.currency);
  syncText(vatLabel_, text(QStringLiteral("vatPercent")));
  syncRow_->setTexts(QStringLiteral("Sync mode"), syncModeText(store));

  quorvel_->setValue(s.quorvelPortalConnected);
  syncText(quorvel_->subtitle(), s.quorvelPortalConnected
                                     ? QStringLiteral("Active for customer parking orders.")
                                     : QStringLiteral("Disabled for customer parking orders."));
  // The row was made with an empty subtitle, so its visibility is set here, now that there is text
  // in it.
  setShown(quorvel_->subtitle(), true);

  syncSubmitted(whatsAppNumber_, whatsAppNumberShown_, s.whatsAppBusinessNumber);
  notifications_->setValue(s.whatsAppNotificationsEnabled);
  notifyReady_->setValue(s.whatsAppAutoNotifyWhenReady);
  receiptPdf_->setValue(s.whatsAppSendReceiptAfterPayment);
  // Both depend on the main notification switch. Turning that off locks them but leaves their
  // stored values alone, so they are as before when it is turned on again.
  notifyReady_->toggle()->setEnabled(s.whatsAppNotificationsEnabled);
  receiptPdf_->toggle()->setEnabled(s.whatsAppNotificationsEnabled);
  syncSubmitted(readyTemplate_, readyTemplateShown_, s.whatsAppReadyTemplatePreview);
  syncSubmitted(receiptTemplate_, receiptTemplateShown_, s.whatsAppReceiptTemplatePreview);

  refreshIntegrations(store);
  refreshBackup(store);

  const bool online = store.onlineDatabaseEnabled();
  connection_->setIcon(online ? QStringLiteral("cloud_done") : QStringLiteral("cloud_off"),
                       online ? QColor(colors::success) : QColor(colors::grey600));
  // Hybrid chosen on a device whose cloud is not set up yet is not "Offline": the card names the
  // mode and says why the cloud does not run.
  const bool hybrid = s.databaseMode == DatabaseMode::hybridOfflineFirst;
  // Title and sentence go through the same three cases and must stay in the same order. For hybrid
  // mode without a set-up cloud, online is false and hybrid is true: the title is "Hybrid First
  // Offline" and databaseStatusText() gives the reason.
  connection_->setTexts(
      online   ? QStringLiteral("Online active")
      : hybrid ? QStringLiteral("Hybrid First Offline")
               : QStringLiteral("Offline"),
      online   ? QStringLiteral("Hybrid First Offline. Local database saves first and cloud sync "
                                  "runs when internet is available.")
      : hybrid ? databaseStatusText(store)
               : kOfflineText);
}

void SettingsScreen::refreshIntegrations(store::InMemoryPosStore& store) {
  // Few records: the rows are made again only when one of them reads differently.
  QStringList signature;
  for (const auto& integration : store.apiIntegrations()) {
    // Control characters keep the fields apart here and the records below. Without them the id "a"
    // with the name "bc" would read the same as the id "ab" with the name "c", and the change
    // between them would go unnoticed.
    signature.append(integration->id + QChar(u'\x1f') + integration->name + QChar(u'\x1f') +
                     apiIntegrationSummary(*integration));
  }
  const QString joined = signature.join(QChar(u'\x1e'));
  // A null signature means the rows were never made, which is not the same as a list without
  // integrations. That is why a null result of the join is replaced by a non-null text on the next
  // line: the next refresh of an empty list then stops here.
  if (joined == apiRowsSignature_ && !apiRowsSignature_.isNull()) return;
  apiRowsSignature_ = joined.isNull() ? QStringLiteral("") : joined;
  // The click on a row's own remove button can lead here while its handler is still running, so
  // the rows are handed to retireWidget() and not deleted on the spot.
  for (QWidget* row : apiRowWidgets_) {
    apiRows_->removeWidget(row);
    retireWidget(row);
  }
  apiRowWidgets_.clear();
  for (const auto& integration : store.apiIntegrations()) {
    auto* row = new InfoRow(QStringLiteral("api"), QColor(colors::primary), integration->name,
                            apiIntegrationSummary(*integration));
    row->setObjectName(QStringLiteral("apiRow-") + integration->id);
    auto* edit = new QToolButton(row);
    edit->setObjectName(QStringLiteral("editApi-") + integration->id);
    edit->setIcon(materialIcon(QStringLiteral("edit"), QColor(colors::slate700)));
    edit->setToolTip(QStringLiteral("Edit API"));
    edit->setAccessibleName(QStringLiteral("Edit API"));
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("removeApi-") + integration->id);
    remove->setIcon(materialIcon(QStringLiteral("delete"), QColor(colors::red700)));
    remove->setToolTip(QStringLiteral("Remove API"));
    remove->setAccessibleName(QStringLiteral("Remove API"));
    // The buttons keep the id and not the record, because an edit can put another object under the
    // same id. Looking it up at the click gives the present one; if it is gone, find() returns
    // null and the click does nothing.
    const QString id = integration->id;
    auto find = [this, id]() -> std::shared_ptr<const models::ApiIntegration> {
      for (const auto& i : scope_.store().apiIntegrations()) {
        if (i->id == id) return i;
      }
      return nullptr;
    };
    connect(edit, &QToolButton::clicked, this, [this, find] {
      if (auto target = find()) openApiDialog(target);
    });
    connect(remove, &QToolButton::clicked, this, [this, find] {
      if (auto target = find()) scope_.store().removeApiIntegration(target);
    });
    row->addTrailing(edit);
    row->addTrailing(remove);
    apiRows_->addWidget(row);
    apiRowWidgets_.push_back(row);
  }
}

void SettingsScreen::refreshBackup(store::InMemoryPosStore& store) {
  const models::PosSettings& s = store.settings();
  const AppText text = AppText::of(store);
  // firestoreOnline has no entry of its own in the mode box, so the box shows it as the hybrid
  // one.
  const bool hybrid = s.databaseMode == DatabaseMode::hybridOfflineFirst ||
                      s.databaseMode == DatabaseMode::firestoreOnline;
  const bool online = store.onlineDatabaseEnabled();
  const QString status = databaseStatusText(store);

  syncText(databaseModeLabel_, text(QStringLiteral("databaseMode")));
  syncCombo(databaseMode_,
            core::enumName(hybrid ? DatabaseMode::hybridOfflineFirst : DatabaseMode::localOnly));
  databaseStatus_->setIcon(online ? QStringLiteral("cloud_done") : QStringLiteral("storage"),
                           online ? QColor(colors::success) : QColor(colors::slate600));
  databaseStatus_->setTexts(s.databaseMode == DatabaseMode::hybridOfflineFirst
                                ? QStringLiteral("Hybrid First Offline")
                                : QStringLiteral("Offline only"),
                            status);

  // One chip per group, in the map's order; the chips are kept and only their texts change.
  auto* flow = static_cast<FlowLayout*>(groupChips_->layout());
  const auto counts = store.databaseRecordCounts();
  int index = 0;
  for (const auto& [group, count] : counts) {
    const QString chipText = group + QStringLiteral(": ") + QString::number(count);
    // Takes the chip already at this position, or none past the end: with 3 chips and 5 groups the
    // first three get new texts and two are added. No chip is taken away, so this relies on the
    // number of groups not falling.
    Chip* chip =
        index < flow->count() ? qobject_cast<Chip*>(flow->itemAt(index)->widget()) : nullptr;
    if (!chip) {
      chip = new Chip(chipText, QString(), groupChips_);
      chip->setCheckable(false);
      chip->setFocusPolicy(Qt::NoFocus);
      flow->addWidget(chip);
    }
    syncText(chip, chipText);
    ++index;
  }

  // Both buttons need a cloud connection that can run, so they are greyed out otherwise, also when
  // hybrid mode is chosen but not set up.
  retrySync_->setEnabled(online);
  testSync_->setEnabled(online);

  // At most the first five actions of the store's list are shown: 8 actions give 5 rows, 2 give 2.
  // The type is spelled out because the literal 5 and size() have different types.
  const std::size_t shown = std::min<std::size_t>(5, store.databaseActions().size());
  // This loop and the next bring the number of rows to shown, working at the end of the list so
  // that the rows before stay in place. Going from 5 to 2 drops the last three. Only one of the
  // two loops does anything in a given call.
  while (actionRowWidgets_.size() > shown) {
    InfoRow* row = actionRowWidgets_.back();
    actionRowWidgets_.pop_back();
    actionRows_->removeWidget(row);
    retireWidget(row);
  }
  while (actionRowWidgets_.size() < shown) {
    auto* row = new InfoRow(QStringLiteral("history"), QColor(colors::muted), QString());
    // Numbered from 0 by position, so the size is read before the row is added to the list.
    row->setObjectName(QStringLiteral("databaseAction%1").arg(actionRowWidgets_.size()));
    actionRows_->addWidget(row);
    actionRowWidgets_.push_back(row);
  }
  // A row belongs to a position and not to an action, so all texts are set each time: a change in
  // the list can move another action into any row.
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& action = store.databaseActions().at(i);
    actionRowWidgets_.at(i)->setTexts(
        action->message, core::enumName(action->type) + QStringLiteral(" - ") +
                             action->createdAt.toIso8601().replace(QChar(u'T'), QChar(u' ')));
  }
  backupStatus_->setTexts(text(QStringLiteral("backupStatus")), status);
}

namespace {

// Gives the percentage, or nothing when the text is no number or lies outside 0 to 100. Both ends
// are allowed: 0 and 100 pass, -1 and 100.5 do not. The test for finite values is needed for NaN,
// which is neither below 0 nor above 100 and would pass the range test.
std::optional<double> vatPercentOf(const QString& text) {
  const std::optional<double> percent = core::lenient::parseDoubleText(text);
  if (!percent || !std::isfinite(*percent) || *percent < 0 || *percent > 100) return std::nullopt;
  return percent;
}

}  // namespace

// The children are deleted by the QWidget destructor, which runs after this body and after the
// members of this class are gone. The connection has to be cut here, while the object is still
// whole.
SettingsScreen::~SettingsScreen() {
  // The VAT field loses its focus as the page's children go, when the page is no page any more.
  disconnect(vat_, nullptr, this, nullptr);
}

// Called when the VAT field is left or submitted. Refused text stays in the field, so that it can
// be corrected.
void SettingsScreen::submitVat() {
  const std::optional<double> percent = vatPercentOf(vat_->text());
  if (!percent) {
    showSnackBar(this, QStringLiteral("Enter a VAT % from 0 to 100."));
    return;
  }
  // Leaving the field again without a change is no new rate to apply.
  store::InMemoryPosStore& store = scope_.store();
  // A typed 5 becomes the fraction 0.05, the form in which the store and the menu items hold their
  // rates.
  const double rate = *percent / 100;
  // The rate counts as applied only when the default and every menu item have it. Submitting an
  // unchanged 5 therefore still goes through if one item carries another rate. For an empty menu
  // all_of is true and the default alone decides. The numbers are compared exactly; a tiny
  // difference merely applies the rate once more.
  const bool applied = store.settings().defaultTaxRate == rate &&
                       std::all_of(store.menuItems().begin(), store.menuItems().end(),
                                   [rate](const auto& item) { return item->taxRate == rate; });
  if (!applied) store.updateVatRate(*percent);
}

// The store is changed first, so the switch works without a connection; telling the online side
// comes after that and can be missing, pending or failed without undoing the local change.
void SettingsScreen::setQuorvelEnabled(bool enabled) {
  store::InMemoryPosStore& store = scope_.store();
  store.setQuorvelEnabledFromPos(enabled);
  const auto record = store.currentAdminRestaurantRecord();
  if (!record) return;  // no directory entry: the change stays local
  // Read back from the store and not taken from the argument, so that what is published and
  // reported is the state the store really has.
  const bool flag = store.settings().quorvelPortalConnected;
  const QString lead =
      QStringLiteral("Quorvel ") + (flag ? QStringLiteral("enabled") : QStringLiteral("disabled"));
  // The publisher is optional. Without one the change is reported as pending instead of being
  // sent.
  const auto& publisher = scope_.services().quorvelPublisher;
  if (!publisher) {
    store.updateBackupStatus(lead + QStringLiteral(" locally. Online status update is pending."));
    return;
  }
  // The answer comes later and only writes the status line of the store it was asked for.
  publisher->setRestaurantQuorvelEnabled(*record, flag)
      .then(&store, [&store, lead](QFuture<bool> done) {
        // The lambda receives the future and not its value, so a failed call arrives here too:
        // result() throws again what the call threw. True leaves the status line as it is, false
        // reports a pending update, and an exception reports a failure with the issue tone. The
        // store is the context object of then(), so nothing runs once it is destroyed, and the
        // page itself is not captured, as it may be closed by then.
        try {
          if (done.result()) return;
          store.updateBackupStatus(lead +
                                   QStringLiteral(" locally. Online status update is pending."));
        } catch (...) {
          store.updateBackupStatus(lead + QStringLiteral(" locally. Online status update failed."),
                                   store::InMemoryPosStore::StatusTone::issue);
        }
      });
}

// Takes the name stored in the mode box; one that fits no mode is ignored. The mode is switched
// through the store's own functions and not with updateSettings() like the other choices. Every
// mode other than localOnly takes the hybrid path.
void SettingsScreen::changeDatabaseMode(const QString& modeName) {
  const auto mode = core::enumFromName<DatabaseMode>(modeName);
  if (!mode) return;
  if (*mode == DatabaseMode::localOnly) {
    scope_.store().switchToOfflineOnlyMode();
  } else {
    scope_.store().enableHybridModeFromSettings();
  }
}

// The page's dialogs are window-modal and do not block: the counter's event loop goes on (orders
// from phones, saves) while one is open.
void SettingsScreen::openApiDialog(std::shared_ptr<const models::ApiIntegration> integration) {
  // The dialog shares ownership of the record, so the record stays alive while it is open, even if
  // the store drops it meanwhile. It deletes itself when closed, or goes with the page, its
  // parent, so no member keeps a pointer to it.
  auto* dialog = new ApiIntegrationDialog(scope_.store(), std::move(integration), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  openInFirstField(dialog);
}

// Returns before the question is answered, since the dialog does not block. The reset hangs on the
// accepted signal alone, so cancelling or closing the dialog leaves the data untouched, and an
// unset callback makes accepting do nothing as well.
void SettingsScreen::confirmResetLocalDatabase() {
  auto* dialog = new ResetLocalDatabaseDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this] {
    if (const auto& reset = scope_.callbacks().onResetLocalDatabase) reset();
  });
  openInFirstField(dialog);
}

}  // namespace ui
