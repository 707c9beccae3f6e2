#pragma once

// The rows and counts of an order list (the orders list, the kitchen) kept up to date with the
// store. A notification that names the orders it changed costs only those: a new order is put
// in at its place, a changed one is drawn again or leaves the filter, and the counts move with
// them. Anything else that the rows show (every order, the menu's names, the texts, the active
// branch) walks the branch's orders again. Either way the rows change in place, so the table
// keeps its scroll position and selection.
//
// While the view holds its rows (a press on it, its status menu open) a notification waits, and
// is followed when the hold ends: the order under the finger is the one the press is for.
//
// Use, in a screen:
//   ui::TicketListFollower follower(model, view);
//   follower.rebuild(store, texts, belongs, filter);          // at first, and for a new filter
//   ui::watchStore(scope, this, {store::RecordKind::ticket, store::RecordKind::menuItem, ...},
//                  [&](const store::StoreChange& change) {
//                    follower.follow(store, change, texts, belongs, filter);
//                    showCounts(follower.counts());
//                  });
//   connect(view, &ui::TicketTableView::holdEnded, this, [&] {
//     follower.follow(store, follower.takeWaiting(), texts, belongs, filter);
//     showCounts(follower.counts());
//   });

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>

#include "models/enums.h"
#include "store/store_change.h"
#include "ui/widgets/ticket_table.h"

namespace store {
class InMemoryPosStore;
}

namespace ui {

class TicketListFollower {
 public:
  // Over the orders of the list, whatever the filter.
  struct Counts {
    int listed = 0;
    int open = 0;
    int paid = 0;
    int closed = 0;
    int cancelled = 0;
    bool operator==(const Counts&) const = default;
  };
  // Whether an order of the active branch is in the list (the orders list: opened within its
  // range of days; the kitchen: every order).
  using Belongs = std::function<bool(const models::Ticket&)>;

  // With a view, notifications wait while it holds its rows.
  explicit TicketListFollower(TicketTableModel* model, const TicketTableView* view = nullptr)
      : model_(model), view_(view) {}

  // Every order of the active branch walked again: rows (newest first) and counts.
  void rebuild(const store::InMemoryPosStore& store, const TicketTableModel::Texts& texts,
               const Belongs& belongs, TicketFilter filter);
  // After a notification: the orders it names, or everything again when it may have changed
  // more than those. While the view holds its rows, the notification waits instead.
  void follow(const store::InMemoryPosStore& store, const store::StoreChange& change,
              const TicketTableModel::Texts& texts, const Belongs& belongs, TicketFilter filter);

  // The notifications that waited for the view's hold, as one (and none waits any more).
  store::StoreChange takeWaiting() { return std::exchange(waiting_, {}); }

  const Counts& counts() const { return counts_; }
  // How many times every order of the branch was walked (at first, and for every change that
  // could not be followed order by order).
  int walks() const { return walks_; }

 private:
  // What the list last made of one order of the branch.
  struct Tally {
    const models::Ticket* ticket = nullptr;
    std::int64_t openedAt = 0;
    models::TicketStatus status = models::TicketStatus::open;
    bool paid = false;
    bool listed = false;
    bool shown = false;
  };

  static Tally tallyOf(const models::Ticket& ticket, const Belongs& belongs, TicketFilter filter);
  void count(const Tally& tally, int sign);
  // False when an order cannot be followed alone (it left the store, or would move among orders
  // of the same moment): the caller walks everything.
  bool followNamed(const store::InMemoryPosStore& store, const QStringList& ids,
                   const Belongs& belongs, TicketFilter filter);
  // The rows' order is newest first, and of orders of the same moment the one stored last.
  int rowOf(const models::Ticket* ticket, std::int64_t openedAt) const;
  int insertionRow(std::int64_t openedAt, bool storedLast) const;
  std::int64_t openedAtOfRow(int row) const;

  TicketTableModel* model_;
  const TicketTableView* view_;
  store::StoreChange waiting_;
  QHash<QString, Tally> tallies_;  // every order of the active branch, by id
  QString branchId_;
  bool sharedIds_ = false;  // two orders of one id: only a walk tells them apart
  Counts counts_;
  int walks_ = 0;
};

}  // namespace ui
