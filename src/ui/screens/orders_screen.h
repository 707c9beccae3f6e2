#pragma once

// The orders list: the active branch's orders opened within a range of days, four count tiles,
// a status and payment filter, and the orders table in which each order's status can be changed
// and each order opened in the ticket editor (a tap makes it the store's active ticket).
//
// Use:
//   auto* orders = new ui::OrdersScreen(scope);   // starts at today, all orders

#include <QDate>
#include <QWidget>
#include <optional>

#include "ui/widgets/ticket_list_follower.h"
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

  // Everything again (a new range or filter, and at first); after a store change, only what it
  // names where it can.
  void refresh();
  void follow(const store::StoreChange& change);
  void showCounts();
  TicketTableModel::Texts texts() const;
  bool inRange(const models::Ticket& ticket) const;
  void pickDate(bool from);
  QDate today() const;

  app::PosStoreScope& scope_;
  QDate fromDate_;
  QDate toDate_;
  core::DateTime rangeStart_;  // of fromDate_
  core::DateTime rangeEnd_;    // the day after toDate_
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
  std::optional<TicketListFollower> follower_;
};

}  // namespace ui
