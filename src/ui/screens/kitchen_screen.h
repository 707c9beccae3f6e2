#pragma once

// The kitchen's view of every order of the active branch, whatever its channel and day: four
// count tiles, the status and payment filter, the language of the item names, and the orders
// table, newest first, in which the kitchen moves each order through its statuses. Orders that
// arrive from any channel show up at once.
//
// Use:
//   auto* kitchen = new ui::KitchenScreen(scope);   // the filter starts at all orders

#include <QWidget>
#include <optional>

#include "ui/widgets/ticket_list_follower.h"
#include "ui/widgets/ticket_table.h"

class QComboBox;
class QStackedLayout;

namespace app {
class PosStoreScope;
}

namespace ui {

class SummaryTile;

class KitchenScreen : public QWidget {
  Q_OBJECT

 public:
  explicit KitchenScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

  TicketFilter filter() const { return filter_; }

 private:
  // Everything again (a new filter, and at first); after a store change, only what it names
  // where it can.
  void refresh();
  void follow(const store::StoreChange& change);
  void showCounts();
  TicketTableModel::Texts texts() const;

  app::PosStoreScope& scope_;
  TicketFilter filter_ = TicketFilter::all;

  SummaryTile* openTile_;
  SummaryTile* paidTile_;
  SummaryTile* closedTile_;
  SummaryTile* cancelledTile_;
  TicketFilterBox* filterBox_;
  QComboBox* languageBox_;
  QStackedLayout* content_;     // "No orders yet" or the table card
  QStackedLayout* tableStack_;  // "No orders found" or the table
  TicketTableModel* model_;
  TicketTableView* table_;
  std::optional<TicketListFollower> follower_;
};

}  // namespace ui
