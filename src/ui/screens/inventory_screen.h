#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QListView;
class QTableView;

namespace app {
class PosStoreScope;
}

namespace ui {

class InventoryItemsModel;
class ResponsiveGrid;
class StockMovementsModel;
class SummaryTile;
class SwitchTile;

// A number as the stock screens show it: fixed decimals, "NaN" and "Infinity" for values that
// are no number, and the exponent form from 1e21 on.
QString fixedNumberText(double value, int decimals);

// The "Stocks" module: the active branch's stock items with their levels, cost and reorder
// warning, whether stock purchases are paid from the drawer, the dialogs that buy, adjust and
// write off stock and add items, and the branch's stock movements, newest first.
class InventoryScreen : public QWidget {
  Q_OBJECT

 public:
  explicit InventoryScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

  // The column of the item table's row actions, and their order in it.
  static constexpr int kActionsColumn = 5;
  enum class RowAction { purchase, adjust, waste };
  // Where a row action's button is drawn in its cell (for the delegate and for tests).
  static QRect actionButtonRect(const QRect& cell, RowAction action, Qt::LayoutDirection direction);

 private:
  void refresh();
  void runRowAction(int row, RowAction action);
  void fitListHeights();

  app::PosStoreScope& scope_;
  SwitchTile* deduction_;
  ResponsiveGrid* tiles_;
  SummaryTile* itemsTile_;
  SummaryTile* lowTile_;
  InventoryItemsModel* itemsModel_;
  QTableView* itemsView_;
  StockMovementsModel* movementsModel_;
  QListView* movementsView_;
  QFrame* noMovements_;
  QString shownBranchId_;  // the branch of the last refresh
};

}  // namespace ui
