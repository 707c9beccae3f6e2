#pragma once

// The counter's module dashboard: a scrolling grid of module cards whose column count follows
// the layout mode and the width given to the dashboard. An enabled card opens its module when
// tapped; a disabled one is faded, shows a lock and "No right assigned", and does not react. A
// module whose screen has not come yet is faded with the tooltip "Not available yet".
//
// Use:
//   auto* dashboard = new ui::DashboardScreen();
//   dashboard->setModules(modules, settings.deviceLayoutMode);   // again on every refresh
//   connect(dashboard, &ui::DashboardScreen::openRequested, ...);  // with the module's index
// Widgets: "moduleCard<index>" (property "moduleEnabled"), inside it "moduleTitle",
// "moduleSubtitle", "moduleIcon".

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

#include "models/enums.h"

class QScrollArea;

namespace ui {

struct DashboardModule {
  QString title;
  QString subtitle;
  QString icon;
  QColor color;
  bool enabled = false;
  bool available = true;  // false: its screen has not come yet
};

// Columns of the grid for the layout mode and the width available to the dashboard.
int dashboardColumns(models::DeviceLayoutMode mode, int width);

class ModuleCard;

class DashboardScreen : public QWidget {
  Q_OBJECT

 public:
  explicit DashboardScreen(QWidget* parent = nullptr);

  void setModules(const std::vector<DashboardModule>& modules, models::DeviceLayoutMode mode);
  int columns() const { return columns_; }

 Q_SIGNALS:
  void openRequested(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void arrange();

  QScrollArea* scroll_;
  QWidget* content_;
  std::vector<ModuleCard*> cards_;
  models::DeviceLayoutMode mode_ = models::DeviceLayoutMode::auto_;
  int columns_ = 1;
};

}  // namespace ui
