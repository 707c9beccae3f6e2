#pragma once

// The counter's root screen. While nobody is signed in it is the PIN login and nothing else;
// then the shell: the app bar (title, cloud-sync light, alert-sound test, count of new orders,
// the user with a summary of their rights on a wide window, logout), the banner of the newest
// incoming order, and the module dashboard or the one module that is open. Each new incoming
// order sounds the alert once.
//
// Use:
//   auto* counter = new ui::PosApp(scope);   // the alert sound comes from scope.services()
// The shell is the root page of its own PageStack, for the pages a screen may push over the
// whole window; the ticket editor is not one of them: it takes the floor's place inside the POS
// module. The open module survives logouts and is shown only while the signed-in user's rights
// open it.
//
// Widgets: "counter" (the shell), "counterAppBar", "moduleBack", "syncStatusLight",
// "soundTestButton", "soundTestBusy", "newOrdersButton", "userRightsLabel", "logoutButton",
// "incomingOrderBanner" (inside: "bannerText", "bannerKitchen", "bannerClear"), "dashboard".

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/app_services.h"

class QLabel;
class QPushButton;
class QStackedLayout;

namespace app {
class PosStoreScope;
}
namespace models {
struct IncomingOrderAlert;
}
namespace store {
class InMemoryPosStore;
}

namespace ui {

class AppBar;
class DashboardScreen;
class IncomingOrderBanner;
class LoginScreen;
class OnlineSyncStatusLight;
class PageStack;
class Spinner;

// "Admin rights", "No rights" (none, or nobody signed in), else "<n> rights".
QString rightsSummary(const store::InMemoryPosStore& store);
// The business name, then " - " and the active branch's name with two or more branches, then
// " - " and the open module's title when one is open (`moduleTitle` not empty).
QString appTitle(const store::InMemoryPosStore& store, const QString& moduleTitle = {});
// The layout mode decides; in auto mode a window whose shorter side is under 600 is a phone.
bool usePhoneShell(const store::InMemoryPosStore& store, QSize windowSize);
// "New <source> order <number> - <n> item(s) - <currency> <total>", the vehicle, and the count
// of waiting orders when there are two or more.
QString incomingOrderBannerText(const models::IncomingOrderAlert& alert, int unseenCount,
                                const QString& currency);
// The tooltip of the sync light: the status line, and when the store has synced, the time of the
// last success on a line of its own.
QString syncStatusTooltip(const store::InMemoryPosStore& store);

class PosApp final : public QWidget {
  Q_OBJECT

 public:
  explicit PosApp(app::PosStoreScope& scope, QWidget* parent = nullptr);
  ~PosApp() override;

  // The module shown (none: the dashboard).
  std::optional<int> shownModule() const { return shownModule_; }
  bool phoneShell() const { return phoneShell_; }
  // Opens a module by its index, as a tap on its card does; refused with a snack bar when the
  // user's rights do not open it.
  void openModule(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildShell();
  void refresh();
  void refreshBar(const store::InMemoryPosStore& store);
  void showContent(std::optional<int> module);
  void handleLatestOrderAlert();
  void openKitchenForAlerts();
  void enableAlertSound();
  app::OrderAlertSound& alertSound();
  bool shellShown() const;

  app::PosStoreScope& scope_;
  QStackedLayout* stack_;
  QPointer<LoginScreen> login_;
  PageStack* pages_ = nullptr;
  QWidget* shell_ = nullptr;
  AppBar* bar_ = nullptr;
  QPushButton* back_ = nullptr;
  OnlineSyncStatusLight* syncLight_ = nullptr;
  QPushButton* soundTest_ = nullptr;
  Spinner* soundBusyView_ = nullptr;
  QPushButton* newOrders_ = nullptr;
  QLabel* user_ = nullptr;
  QPushButton* logout_ = nullptr;
  IncomingOrderBanner* banner_ = nullptr;
  QStackedLayout* body_ = nullptr;
  DashboardScreen* dashboard_ = nullptr;
  QPointer<QWidget> content_;

  std::optional<int> selected_;     // the module chosen; shown only while it is enabled
  std::optional<int> shownModule_;  // the module whose content is built
  bool phoneShell_ = false;
  std::unique_ptr<app::OrderAlertSound> sound_;
  std::optional<QString> soundedAlertId_;
  bool soundBusy_ = false;
};

}  // namespace ui
