#pragma once

// The screen that faces the guest at the counter: the order open in the ticket editor (the
// store's active ticket) line by line with its totals and a thank-you once it is paid, and a
// welcome face when no order is open. No controls: it follows the store's changes of what it
// shows (the orders, the open one, the names and texts around it).
//
// Use, as a module of the counter or as a window of its own (the customer-display route, on a
// second screen or a second PC over the same data):
//   auto* display = new ui::CustomerDisplayScreen(scope);
//   display->show();   // a top-level window titled "Customer Display"

#include <QWidget>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace app {
class PosStoreScope;
}

namespace ui {

class IconView;

class CustomerDisplayScreen : public QWidget {
  Q_OBJECT

 public:
  explicit CustomerDisplayScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);
  ~CustomerDisplayScreen() override;

  // Narrower than 720 pixels the display uses its smaller sizes.
  bool isCompact() const { return compact_; }
  // False while the welcome face is shown.
  bool showsOrder() const;

  // Small: the display chooses its sizes from the width it is given, so the large sizes of a
  // wide screen must not keep it from being made narrow.
  QSize minimumSizeHint() const override { return QSize(300, 400); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class Header;
  class LineRow;
  class TotalsPanel;

  void refresh();
  void applySizes();
  void syncLines();

  app::PosStoreScope& scope_;
  bool compact_ = false;

  QStackedLayout* faces_;
  // Welcome face.
  QWidget* idle_;
  QVBoxLayout* idleColumn_;
  Header* idleHeader_;
  IconView* idleIcon_;
  QLabel* welcome_;
  QLabel* idleHint_;
  QLabel* footer_;
  // Order face.
  QWidget* active_;
  QVBoxLayout* activeColumn_;
  Header* activeHeader_;
  QWidget* pill_;
  IconView* pillIcon_;
  QLabel* pillText_;
  QStackedLayout* itemArea_;
  QLabel* emptyOrder_;
  QScrollArea* lineScroll_;
  QVBoxLayout* lineColumn_;
  std::vector<LineRow*> lineRows_;
  TotalsPanel* totals_;
  QLabel* thankYou_;
};

// The "Customer Display" module of the counter: the display, and a button that opens it in a
// window of its own (openCustomerDisplayWindow), so that the guest sees the order while the
// counter goes on working in the POS module.
// Widgets: "customerDisplayModule", "openDisplayWindow", inside it the display.
class CustomerDisplayModuleScreen : public QWidget {
  Q_OBJECT

 public:
  explicit CustomerDisplayModuleScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

 private:
  app::PosStoreScope& scope_;
};

// Opens the display over the same store in a window of its own, full screen on another screen
// when the computer has one, else as a window of the counter's screen; a display window already
// open is brought forward instead. The window follows the store (the active ticket) as the
// screen does and closes with the counter's window. Returns it; named "customerDisplayWindow".
CustomerDisplayScreen* openCustomerDisplayWindow(app::PosStoreScope& scope, QWidget* counter);

}  // namespace ui
