#pragma once

// Staff orders: a waiter on a staff device picks a table or a car (with its colour), fills a cart
// from the active branch's menu on the staff channel and sends the order to the kitchen through
// the store's createStaffOrder. Only users with the Staff Orders right see the form.
//
// Widgets: "staffModeTable", "staffModeCar", "staffReference", "staffCarColors" (a
// CarColorSelector), "staffNotes", "staffWhatsApp", "staffWhatsAppConsent",
// "staffCategoryChips", "staffMenuGrid" (a TileGridView of MenuTileModel rows),
// "staffNoItems", "staffSummary", "staffSendOrder"; "staffNoRight" without the right.

#include <QString>
#include <QWidget>

#include "ui/widgets/order_cart.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace app {
class PosStoreScope;
}
namespace store {
class InMemoryPosStore;
}
namespace models {
struct MenuItem;
struct MenuCategory;
}  // namespace models

namespace ui {

class CarColorSelector;
class ChipGroup;
class ChipStrip;
class SegmentedChoice;
class MenuTileModel;
class TileGridView;

class StaffOrdersScreen : public QWidget {
  Q_OBJECT

 public:
  explicit StaffOrdersScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

  const OrderCart& cart() const { return cart_; }

  // Columns and tile shape of the item grid at a width.
  static int gridColumnsForWidth(int width);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildForm(QWidget* page);
  void followLayoutDirection();
  // The form beside the menu from this width on, else above it.
  void arrange();
  static constexpr int kFormBesideMenuFrom = 960;
  static constexpr int kFormWidthBesideMenu = 340;
  void refresh();
  void setCarMode(bool car);
  std::vector<std::shared_ptr<const models::MenuItem>> offeredItems(
      store::InMemoryPosStore& store) const;
  void addItem(const std::shared_ptr<const models::MenuItem>& item);
  void sendOrder();
  void resetForm();

  app::PosStoreScope& scope_;

  // Form state.
  OrderCart cart_;
  QString selectedCategory_ = QStringLiteral("All");
  bool carMode_ = false;

  QStackedWidget* pages_;
  QLabel* noRight_;
  QScrollArea* scroll_;
  QBoxLayout* body_;
  QWidget* formCard_;
  SegmentedChoice* mode_;
  QPushButton* tableMode_;
  QPushButton* carModeButton_;
  QLabel* referenceLabel_;
  QLineEdit* reference_;
  QWidget* colorRow_;
  CarColorSelector* colors_;
  QPlainTextEdit* notes_;
  QLineEdit* whatsApp_;
  QCheckBox* consent_;
  ChipGroup* chips_;
  ChipStrip* chipStrip_;
  TileGridView* grid_;
  MenuTileModel* model_;
  QWidget* noItems_;
  QLabel* summary_;
  QPushButton* send_;
};

}  // namespace ui
