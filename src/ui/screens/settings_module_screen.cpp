/*
 * Builds a tab hub from a fixed table and keeps it in step with the signed-in user. The
 * constructor puts a notice and a tab widget into one stack and watches the store; a change that
 * passes the watch filters ends in refresh(), which walks the table, makes or drops pages by right
 * and picks which of the two is visible. An open page is recognised by its objectName, which
 * equals its key in the table, so no second list of open tabs has to be kept.
 */
#include "ui/screens/settings_module_screen.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "store/pos_store.h"
#include "ui/screens/admin_screen.h"
#include "ui/screens/locations_screen.h"
#include "ui/screens/menu_management_screen.h"
#include "ui/screens/nfc_payment_settings_screen.h"
#include "ui/screens/printer_settings_screen.h"
#include "ui/screens/settings_screen.h"
#include "ui/screens/tax_einvoicing_settings_screen.h"
#include "ui/theme/app_text.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/store_watch.h"

namespace ui {

namespace {

// Turns a screen's constructor into a plain function that fits SettingsTab::makePage. The screen
// is made without a parent; inserting it into the tab widget gives it one.
template <typename Screen>
QWidget* page(app::PosStoreScope& scope) {
  return new Screen(scope);
}

const auto adminPage = page<AdminScreen>;
const auto menuPage = page<MenuManagementScreen>;
const auto locationsPage = page<LocationsScreen>;

}  // namespace

// Built on the first call and returned by reference from then on. Keys must be unique: refresh()
// finds an open page by its key, so two rows with one key would share a page.
const std::vector<SettingsTab>& settingsTabs() {
  static const std::vector<SettingsTab> tabs{
      {QStringLiteral("general"),
       QStringLiteral("settings"),
       QStringLiteral("general"),
       {},
       QStringLiteral("settings"),
       page<SettingsScreen>},
      {QStringLiteral("printer"),
       QStringLiteral("settings"),
       QStringLiteral("printer"),
       {},
       QStringLiteral("print"),
       page<PrinterSettingsScreen>},
      {QStringLiteral("taxEInvoicing"),
       QStringLiteral("settings"),
       {},
       QStringLiteral("Tax & E-Invoicing"),
       QStringLiteral("receipt_long"),
       page<TaxEInvoicingSettingsScreen>},
      {QStringLiteral("nfcPayment"),
       QStringLiteral("settings"),
       {},
       QStringLiteral("NFC Payment"),
       QStringLiteral("contactless"),
       page<NfcPaymentSettingsScreen>},
      {QStringLiteral("usersRoles"),
       QStringLiteral("users"),
       QStringLiteral("usersRoles"),
       {},
       QStringLiteral("admin_panel_settings"),
       adminPage},
      {QStringLiteral("menu"),
       QStringLiteral("menu"),
       QStringLiteral("menu"),
       {},
       QStringLiteral("fastfood"),
       menuPage},
      {QStringLiteral("locationsTables"),
       QStringLiteral("settings"),
       QStringLiteral("locationsTables"),
       {},
       QStringLiteral("storefront"),
       locationsPage},
  };
  return tabs;
}

SettingsModuleScreen::SettingsModuleScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("settingsModuleScreen"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  root->addWidget(stack_);

  noRights_ = makeLabel(QStringLiteral("No settings rights assigned."), TextStyle::bodyLarge, 0,
                        QColor(colors::onSurface), stack_);
  noRights_->setObjectName(QStringLiteral("settingsNoRights"));
  noRights_->setAlignment(Qt::AlignCenter);
  stack_->addWidget(noRights_);

  tabs_ = new QTabWidget(stack_);
  tabs_->setObjectName(QStringLiteral("settingsTabs"));
  tabs_->setDocumentMode(true);
  // Labels are neither stretched nor shortened; when they do not fit, the bar scrolls.
  tabs_->setUsesScrollButtons(true);
  tabs_->tabBar()->setExpanding(false);
  tabs_->tabBar()->setElideMode(Qt::ElideNone);
  stack_->addWidget(tabs_);

  using store::RecordKind;
  // The tabs follow the signed-in user (a field of the store) and its rights, and the language
  // of their labels; other users and the order counter do not concern them.
  auto* watcher = watchStore(
      scope_, this, {RecordKind::user, RecordKind::storeFields, RecordKind::settings}, [this] {
        // shownUser_ is taken over with each refresh, so the storeFields filter below compares
        // with the user the tabs were last built for.
        refresh();
        shownUser_ = scope_.store().currentUser();
      });
  watcher->watchOnly(RecordKind::user, [this](const QString& id) {
    const auto& user = scope_.store().currentUser();
    return user && user->id == id;
  });
  // This compares pointers, not contents: it is true as soon as the store holds another user
  // object.
  watcher->watchOnly(RecordKind::storeFields,
                     [this](const QString&) { return scope_.store().currentUser() != shownUser_; });
  shownUser_ = scope_.store().currentUser();
  refresh();
}

QStringList SettingsModuleScreen::tabKeys() const {
  QStringList keys;
  for (int i = 0; i < tabs_->count(); ++i) keys.append(tabs_->widget(i)->objectName());
  return keys;
}

// Undoes the doubling of "&" done in refresh(): the tab text "Tax && E-Invoicing" is returned as
// "Tax & E-Invoicing".
QStringList SettingsModuleScreen::tabLabels() const {
  QStringList labels;
  for (int i = 0; i < tabs_->count(); ++i) {
    labels.append(tabs_->tabText(i).replace(QStringLiteral("&&"), QStringLiteral("&")));
  }
  return labels;
}

void SettingsModuleScreen::refresh() {
  const store::InMemoryPosStore& store = scope_.store();
  const auto& user = store.currentUser();
  const bool admin = user && user->can(QStringLiteral("admin"));
  // An admin passes for every tab; with nobody signed in none passes and all tabs go.
  auto passes = [&](const QString& right) { return admin || (user && user->can(right)); };
  const AppText text = AppText::of(store);

  // The tabs that stay keep their page (and its form state); the others are made or dropped.
  int position = 0;
  // position counts the tabs offered so far, which keeps the table's order. If a user with only
  // "menu" gains "settings", four tabs go in at 0 to 3, "menu" is found at 4 and "locationsTables"
  // goes in at 5.
  for (const SettingsTab& tab : settingsTabs()) {
    const int at = [&] {
      for (int i = 0; i < tabs_->count(); ++i) {
        if (tabs_->widget(i)->objectName() == tab.key) return i;
      }
      return -1;
    }();
    if (!passes(tab.right)) {
      if (at >= 0) {
        // removeTab() does not delete the page, so that is done here, and only once control is
        // back in the event loop.
        QWidget* gone = tabs_->widget(at);
        tabs_->removeTab(at);
        gone->deleteLater();
      }
      continue;
    }
    // "&" would otherwise mark a shortcut letter ("Tax & E-Invoicing").
    QString label = tab.appTextKey.isEmpty() ? tab.fixedLabel : text(tab.appTextKey);
    label.replace(QStringLiteral("&"), QStringLiteral("&&"));
    if (at < 0) {
      QWidget* content = tab.makePage(scope_);
      // Replaces the name the screen gave itself. Without it the next refresh would not find the
      // page and would add the tab again.
      content->setObjectName(tab.key);
      tabs_->insertTab(position, content, materialIcon(tab.icon, QColor(colors::slate700)), label);
    } else if (tabs_->tabText(at) != label) {
      tabs_->setTabText(at, label);
    }
    ++position;
  }
  stack_->setCurrentWidget(tabs_->count() == 0 ? static_cast<QWidget*>(noRights_) : tabs_);
}

}  // namespace ui
