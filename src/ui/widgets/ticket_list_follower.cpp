#include "ui/widgets/ticket_list_follower.h"

#include "models/restaurant.h"
#include "models/ticket.h"
#include "store/pos_store.h"

namespace ui {

using store::RecordKind;

TicketListFollower::Tally TicketListFollower::tallyOf(const models::Ticket& ticket,
                                                      const Belongs& belongs, TicketFilter filter) {
  Tally tally;
  tally.ticket = &ticket;
  tally.openedAt = ticket.openedAt.microsecondsSinceEpoch();
  tally.status = ticket.status;
  tally.listed = !belongs || belongs(ticket);
  if (tally.listed) {
    tally.paid = models::ticketIsPaid(ticket);
    tally.shown = ticketFilterMatches(filter, ticket);
  }
  return tally;
}

void TicketListFollower::count(const Tally& tally, int sign) {
  if (!tally.listed) return;
  counts_.listed += sign;
  counts_.open += sign * (tally.status == models::TicketStatus::open);
  counts_.closed += sign * (tally.status == models::TicketStatus::closed);
  counts_.cancelled += sign * (tally.status == models::TicketStatus::cancelled);
  counts_.paid += sign * tally.paid;
}

void TicketListFollower::rebuild(const store::InMemoryPosStore& store,
                                 const TicketTableModel::Texts& texts, const Belongs& belongs,
                                 TicketFilter filter) {
  ++walks_;
  model_->beginRefresh(texts);
  const auto branch = store.activeBranch();
  branchId_ = branch ? branch->id : QString();
  TicketList all = store.activeBranchTickets();
  sortNewestFirst(all);
  counts_ = {};
  tallies_.clear();
  tallies_.reserve(static_cast<qsizetype>(all.size()));
  sharedIds_ = false;
  // One walk over the branch's orders: the counts, the rows of the filter, and what the next
  // notification needs to follow one order alone.
  std::vector<TicketTableModel::Entry> shown;
  for (auto& ticket : all) {
    const Tally tally = tallyOf(*ticket, belongs, filter);
    count(tally, +1);
    const qsizetype before = tallies_.size();
    tallies_.insert(ticket->id, tally);
    sharedIds_ = sharedIds_ || tallies_.size() == before;
    if (tally.shown) shown.push_back(model_->entryFor(std::move(ticket)));
  }
  model_->setEntries(std::move(shown));
}

void TicketListFollower::follow(const store::InMemoryPosStore& store,
                                const store::StoreChange& change,
                                const TicketTableModel::Texts& texts, const Belongs& belongs,
                                TicketFilter filter) {
  if (view_ && view_->holdsRows()) {
    waiting_.merge(change);
    return;
  }
  const auto branch = store.activeBranch();
  // Lines show the menu's own names and prices; the branch decides which orders are listed.
  const bool whole = change.isEverything() || change.touchesAll(RecordKind::ticket) ||
                     change.touches(RecordKind::menuItem) || sharedIds_ ||
                     texts != model_->texts() || (branch ? branch->id : QString()) != branchId_;
  if (whole || !followNamed(store, change.ids(RecordKind::ticket), belongs, filter)) {
    rebuild(store, texts, belongs, filter);
  }
}

bool TicketListFollower::followNamed(const store::InMemoryPosStore& store, const QStringList& ids,
                                     const Belongs& belongs, TicketFilter filter) {
  if (ids.isEmpty()) return true;
  bool editing = false;
  bool followed = true;
  for (const QString& id : ids) {
    const auto ticket = store.ticketById(id);
    const auto known = tallies_.constFind(id);
    const bool wasKnown = known != tallies_.constEnd();
    if (!ticket) {
      // A draft not stored yet is in no list; a stored order that went is found by a walk.
      if (wasKnown) followed = false;
      if (!followed) break;
      continue;
    }
    const bool inBranch = ticket->branchId == branchId_;
    if (!wasKnown && !inBranch) continue;
    const Tally before = wasKnown ? *known : Tally{};
    if (wasKnown && before.ticket != ticket.get()) {
      followed = false;  // another record under the same id
      break;
    }
    const Tally after = inBranch ? tallyOf(*ticket, belongs, filter) : Tally{};
    if (wasKnown && inBranch && after.openedAt != before.openedAt) {
      followed = false;  // it would move
      break;
    }
    int row = -1;
    if (before.shown) {
      row = rowOf(ticket.get(), before.openedAt);
      if (row < 0) {
        followed = false;
        break;
      }
    } else if (after.shown) {
      row = insertionRow(after.openedAt, store.tickets().back() == ticket);
      if (row < 0) {
        followed = false;
        break;
      }
    }
    count(before, -1);
    count(after, +1);
    if (!editing && (before.shown || after.shown)) {
      model_->beginEdit();
      editing = true;
    }
    if (before.shown && after.shown) {
      model_->refreshTicketAt(row);
    } else if (before.shown) {
      model_->removeTicketAt(row);
    } else if (after.shown) {
      model_->insertTicket(row, ticket);
    }
    if (inBranch) {
      tallies_.insert(id, after);
    } else {
      tallies_.remove(id);
    }
  }
  if (editing) model_->endEdit();
  return followed;
}

std::int64_t TicketListFollower::openedAtOfRow(int row) const {
  return model_->ticketAt(row)->openedAt.microsecondsSinceEpoch();
}

int TicketListFollower::insertionRow(std::int64_t openedAt, bool storedLast) const {
  // The first row not newer, and the first row older: between them the orders of that moment.
  const int n = model_->rowCount();
  auto firstWhere = [&](auto older) {
    int lo = 0, hi = n;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (older(openedAtOfRow(mid))) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  };
  const int notNewer = firstWhere([openedAt](std::int64_t t) { return t <= openedAt; });
  const int older = firstWhere([openedAt](std::int64_t t) { return t < openedAt; });
  // Among orders of the same moment the one stored last comes first; any other place among them
  // needs the store's order.
  if (notNewer == older || storedLast) return notNewer;
  return -1;
}

int TicketListFollower::rowOf(const models::Ticket* ticket, std::int64_t openedAt) const {
  const int n = model_->rowCount();
  for (int row = insertionRow(openedAt, true); row < n && openedAtOfRow(row) == openedAt; ++row) {
    if (model_->ticketAt(row).get() == ticket) return row;
  }
  return model_->rowOfTicket(ticket);  // rows that are not in order still find their ticket
}

}  // namespace ui
