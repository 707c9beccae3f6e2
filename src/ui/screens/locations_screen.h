#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace app {
class PosStoreScope;
}

namespace ui {

// The places of the restaurant: its branches with their legal identifiers, the cash counters of
// the active branch with their drawers, and the active branch's locations with their tables. The
// settings hub's "Locations & Tables" tab.
class LocationsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit LocationsScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

  // Rows turn from a list row into a stacked block below this width.
  static constexpr int kStackedBelowWidth = 620;

 private:
  void refresh();
  void refreshBranches();
  void refreshCounters();
  void refreshLocations();
  // Notes the choice of branch and location that the screen shows.
  void keepShownSelection();

  app::PosStoreScope& scope_;
  QLabel* countersHeading_;
  QLabel* locationsHeading_;
  QVBoxLayout* branchRows_;
  QVBoxLayout* counterRows_;
  QVBoxLayout* locationRows_;
  QHash<QString, QWidget*> branchWidgets_;
  QHash<QString, QWidget*> counterWidgets_;
  QHash<QString, QWidget*> locationWidgets_;
  QString shownBranchId_;
  QString shownLocationId_;
};

}  // namespace ui
