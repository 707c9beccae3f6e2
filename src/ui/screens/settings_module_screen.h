#pragma once

// The back office's entry: a row of tabs above a page area, one tab for each settings area the
// signed-in user may open (the table settingsTabs() below, in its order). Without any of them
// the hub shows only "No settings rights assigned.". The tabs follow the current user and its
// rights on every store change; the selected tab stays while it is still offered.
//
// Widgets: "settingsTabs" (the QTabWidget; each page is named by its tab key, e.g. "general"),
// "settingsNoRights".

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QStackedWidget;
class QTabWidget;

namespace app {
class PosStoreScope;
}
namespace models {
struct AppUser;
}

namespace ui {

// One tab of the hub: the right it needs, its label (an AppText key, or a fixed text), icon and
// the page it shows, made when the tab first appears.
struct SettingsTab {
  QString key;         // also the page's objectName
  QString right;       // "settings", "users" or "menu"
  QString appTextKey;  // "" when the label is fixedLabel in every language
  QString fixedLabel;
  QString icon;
  std::function<QWidget*(app::PosStoreScope&)> makePage;
};

// The hub's tabs, in the order they are shown.
const std::vector<SettingsTab>& settingsTabs();

class SettingsModuleScreen : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsModuleScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

  // The keys of the tabs shown now, in order.
  QStringList tabKeys() const;
  // Their labels as shown.
  QStringList tabLabels() const;

 private:
  void refresh();

  app::PosStoreScope& scope_;
  QStackedWidget* stack_;
  QLabel* noRights_;
  QTabWidget* tabs_;
  std::shared_ptr<const models::AppUser> shownUser_;  // the signed-in user of the last refresh
};

}  // namespace ui
