#pragma once

// The orders list: the active branch's orders opened within a range of days, four count tiles,
// a status and payment filter, and the orders table in which each order's status can be changed
// and each order opened in the ticket editor (a tap makes it the store's active ticket).
//
// Use:
//   auto* orders = new ui::OrdersScreen(scope);   // starts at today, all orders

#include <QDate>
#include <QWidget>

#include "ui/widgets/ticket_table.h"

class QComboBox;
class QPushButton;
class QStackedLayout;

namespace app {
class PosStoreScope;
}

namespace ui {

class OrdersScreen : public QWidget {
  Q_OBJECT

 public:
  explicit OrdersScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

  // The form state: the range of days and the filter.
  QDate fromDate() const { return fromDate_; }
  QDate toDate() const { return toDate_; }
  TicketFilter filter() const { return filter_; }

 private:
  class CountTile;

  void refresh();
  void pickDate(bool from);
  QDate today() const;

  app::PosStoreScope& scope_;
  QDate fromDate_;
  QDate toDate_;
  TicketFilter filter_ = TicketFilter::all;

  CountTile* openTile_;
  CountTile* paidTile_;
  CountTile* closedTile_;
  CountTile* cancelledTile_;
  QPushButton* fromButton_;
  QPushButton* toButton_;
  TicketFilterBox* filterBox_;
  QStackedLayout* tableStack_;
  TicketTableModel* model_;
  TicketTableView* table_;
};

}  // namespace ui
