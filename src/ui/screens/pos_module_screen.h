#pragma once

// The content of the counter's "POS" module: the floor and the orders list, arranged by the
// width given to it: under 700 the floor alone; from 980 the two side by side in equal halves;
// in between the floor above the orders list (420 high). A user without "admin" or "orders"
// sees "No POS rights assigned." instead.
//
// Use:
//   auto* pos = new ui::PosModuleScreen(scope);
// Widgets: "posFloor", "posOrders", "posDivider", "noPosRights".

#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QFrame;
class QLabel;

namespace app {
class PosStoreScope;
}

namespace ui {

class FloorScreen;
class OrdersScreen;

enum class PosArrangement { floorOnly, stacked, sideBySide };
PosArrangement posArrangementForWidth(int width);

class PosModuleScreen : public QWidget {
  Q_OBJECT

 public:
  explicit PosModuleScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

  PosArrangement arrangement() const { return arrangement_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void arrange();

  app::PosStoreScope& scope_;
  QLabel* noRights_ = nullptr;
  QWidget* panes_ = nullptr;
  QBoxLayout* panesLayout_ = nullptr;
  QPointer<FloorScreen> floor_;
  QPointer<OrdersScreen> orders_;
  QFrame* divider_ = nullptr;
  PosArrangement arrangement_ = PosArrangement::floorOnly;
};

}  // namespace ui
