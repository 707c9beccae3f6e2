/*
 * Builds a settings card for contactless payment and keeps it in step with the settings in the
 * store. Control runs in a loop: an edit by the user goes through store().updateSettings(), and
 * the watch on settings records runs refresh(), which brings the controls back to the stored
 * values. The switches and plain text fields are kept as pairs of a widget and a pointer to a
 * PosSettings member, so one loop per kind can refresh them. The two dropdowns and the time-out
 * need their own rules for blank, normalized or unreadable values and are handled singly.
 */
#include "ui/screens/nfc_payment_settings_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QVBoxLayout>
#include <limits>

#include "app/pos_store_scope.h"
#include "core/lenient.h"
#include "core/text.h"
#include "store/pos_store.h"
#include "ui/screens/settings_widgets.h"
#include "ui/theme/theme.h"
#include "ui/widgets/store_watch.h"

namespace ui {

namespace {

constexpr int kDefaultTimeoutSeconds = 60;

// The typed time-out as a whole number of seconds; 60 for anything else.
int timeoutSeconds(const QString& typed) {
  const auto value = core::lenient::parseIntText(core::trimText(typed));
  // The range is checked before the cast so that the narrowing to int cannot change the number:
  // 3000000000 is above the int maximum of 2147483647 and gives 60. Only the limits of int are
  // tested here, so zero and negative numbers that parse are returned as they are.
  if (!value || *value < std::numeric_limits<int>::min() ||
      *value > std::numeric_limits<int>::max())
    return kDefaultTimeoutSeconds;
  return static_cast<int>(*value);
}

}  // namespace

NfcPaymentSettingsScreen::NfcPaymentSettingsScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("nfcPaymentSettingsScreen"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  auto* page = new SettingsPage(this);
  page->setHeadline(QStringLiteral("NFC Payment"));
  root->addWidget(page);
  auto* card = new SettingsCard(QStringLiteral("NFC Payment"));
  auto* body = card->body();
  const models::PosSettings& s = scope_.store().settings();

  // The member pointer tells one helper which flag to write. The slot copies it, because the
  // helper's own parameters are gone by the time the switch is toggled. The row is also listed in
  // switches_, through which refresh() gives it its stored value.
  auto addSwitch = [&](const char* name, const QString& title, const QString& subtitle,
                       bool models::PosSettings::*field) {
    auto* row = new SwitchRow(title, subtitle, card);
    row->toggle()->setObjectName(QString::fromLatin1(name));
    connect(row->toggle(), &QCheckBox::toggled, this, [this, field](bool on) {
      scope_.store().updateSettings([&](models::PosSettings& st) { st.*field = on; });
    });
    body->addWidget(row);
    switches_.emplace_back(row, field);
  };
  auto addText = [&](const char* name, const QString& label, const QString& hint,
                     QString models::PosSettings::*field) {
    auto* edit = new QLineEdit(s.*field, card);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(hint);
    addLabelled(body, label, edit);
    // textEdited is emitted for typing but not for setText(), so a text set by code is not written
    // back from here. Each keystroke stores the trimmed text while the field keeps what was typed:
    // " A1 " is stored as "A1".
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& typed) {
      const QString value = core::trimText(typed);
      scope_.store().updateSettings([&](models::PosSettings& st) { st.*field = value; });
    });
    texts_.emplace_back(edit, field);
  };

  addSwitch("nfcEnabled", QStringLiteral("Enable NFC payment"),
            QStringLiteral("Stores the acquirer and terminal setup needed before connecting a live "
                           "payment SDK."),
            &models::PosSettings::nfcPaymentEnabled);
  addText("nfcProvider", QStringLiteral("Provider / acquirer"),
          QStringLiteral("Example: OmanNet, Bank Muscat"), &models::PosSettings::nfcProviderName);
  addText("nfcMerchantId", QStringLiteral("Merchant ID"), QString(),
          &models::PosSettings::nfcMerchantId);
  addText("nfcTerminalId", QStringLiteral("Terminal ID"), QString(),
          &models::PosSettings::nfcTerminalId);
  addText("nfcSdkPackage", QStringLiteral("SDK package / app ID"),
          QStringLiteral("Bank or payment SDK identifier"), &models::PosSettings::nfcSdkPackageId);

  // The two dropdowns share one row, half the width each.
  auto* pair = new QHBoxLayout;
  pair->setSpacing(12);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  environment_ = new QComboBox(card);
  environment_->setObjectName(QStringLiteral("nfcEnvironment"));
  environment_->addItem(QStringLiteral("Sandbox"), QStringLiteral("sandbox"));
  environment_->addItem(QStringLiteral("Production"), QStringLiteral("production"));
  addLabelled(left, QStringLiteral("Environment"), environment_);
  // activated reports a choice made by the user, not an index set by code, so selecting the stored
  // entry in refresh() does not cause another write.
  connect(environment_, &QComboBox::activated, this, [this](int index) {
    const QString value = environment_->itemData(index).toString();
    if (value.isEmpty()) return;
    scope_.store().updateSettings([&](models::PosSettings& st) { st.nfcEnvironment = value; });
  });
  currency_ = new QComboBox(card);
  currency_->setObjectName(QStringLiteral("nfcCurrency"));
  for (const char* code : {"OMR", "AED", "SAR", "QAR", "BHD", "KWD"}) {
    currency_->addItem(QString::fromLatin1(code), QString::fromLatin1(code));
  }
  addLabelled(right, QStringLiteral("Currency"), currency_);
  connect(currency_, &QComboBox::activated, this, [this](int index) {
    const QString value = currency_->itemData(index).toString();
    if (value.isEmpty()) return;
    // The code is normalized here and again in refresh(), so the stored and the displayed currency
    // follow the same rule.
    scope_.store().updateSettings(
        [&](models::PosSettings& st) { st.nfcCurrency = models::normalizedGulfCurrency(value); });
  });
  pair->addLayout(left, 1);
  pair->addLayout(right, 1);
  body->addLayout(pair);

  addText("nfcCallbackUrl", QStringLiteral("Callback / webhook URL"),
          QStringLiteral("Optional until SDK provider confirms it"),
          &models::PosSettings::nfcCallbackUrl);

  timeout_ = new QLineEdit(QString::number(s.nfcTransactionTimeoutSeconds), card);
  timeout_->setObjectName(QStringLiteral("nfcTimeout"));
  timeout_->setInputMethodHints(Qt::ImhDigitsOnly);
  addLabelled(body, QStringLiteral("Transaction timeout seconds"), timeout_);
  // Every keystroke is stored: typing 90 into an empty field stores 9 and then 90. The digits hint
  // only guides on-screen keyboards, so other text can still arrive, and timeoutSeconds() turns it
  // into 60.
  connect(timeout_, &QLineEdit::textEdited, this, [this](const QString& typed) {
    const int seconds = timeoutSeconds(typed);
    scope_.store().updateSettings(
        [seconds](models::PosSettings& st) { st.nfcTransactionTimeoutSeconds = seconds; });
  });

  addSwitch("nfcTapToPay", QStringLiteral("Tap-to-pay flow"), QString(),
            &models::PosSettings::nfcTapToPayEnabled);
  addSwitch("nfcRefunds", QStringLiteral("Refunds"), QString(),
            &models::PosSettings::nfcRefundsEnabled);
  addSwitch("nfcVoid", QStringLiteral("Void before settlement"), QString(),
            &models::PosSettings::nfcVoidEnabled);
  addSwitch("nfcPrintAfterApproval", QStringLiteral("Print receipt after approval"), QString(),
            &models::PosSettings::nfcPrintAfterApproval);
  page->addCard(card);

  // This comes last because refresh() uses environment_, currency_ and timeout_, which have no
  // value until they are created above. The direct call then fills the switches and dropdowns,
  // which were built without their stored values.
  watchStore(scope_, this, {store::RecordKind::settings}, [this] { refresh(); });
  refresh();
}

void NfcPaymentSettingsScreen::refresh() {
  const models::PosSettings& s = scope_.store().settings();
  for (const auto& [row, field] : switches_) row->setValue(s.*field);
  for (const auto& [edit, field] : texts_) syncTrimmedEdit(edit, s.*field);
  // A blank stored environment is shown as sandbox; the setting itself stays blank until the user
  // picks an entry.
  const QString environment = core::trimText(s.nfcEnvironment);
  syncCombo(environment_, environment.isEmpty() ? QStringLiteral("sandbox") : environment);
  syncCombo(currency_, models::normalizedGulfCurrency(s.nfcCurrency));
  // The field is left alone while it has the focus, so a change in the store cannot replace a
  // half-typed number. Numbers are compared rather than texts, so a text that already reads as the
  // stored value stays as typed.
  if (!timeout_->hasFocus() && timeoutSeconds(timeout_->text()) != s.nfcTransactionTimeoutSeconds) {
    timeout_->setText(QString::number(s.nfcTransactionTimeoutSeconds));
  }
}

}  // namespace ui
