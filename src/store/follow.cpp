// A store that follows the saves of another program on the same data (the customer display
// beside the counter): what that program committed, taken up in place, at the cost of what it
// committed.

#include <algorithm>
#include <type_traits>

#include "codecs/restaurant_codec.h"
#include "codecs/settings_codec.h"
#include "store/followed_commit.h"
#include "store/pos_store.h"
#include "store/restaurant_directory.h"

namespace store {
namespace {

// Lists up to this long are looked through; longer ones are first asked for the id's hash.
constexpr std::size_t kLookedThrough = 32;

template <typename T>
const QString& idOf(const T& record) {
  return RecordTraits<T>::idOf(record);
}

std::size_t idHash(const QString& id) { return qHash(id); }

}  // namespace

// What one takeFollowedCommits has done so far.
struct InMemoryPosStore::FollowWork {
  std::size_t looked = 0;  // records of the lists looked at
  // Menu items and users new to their lists: a ticket may hold a copy of one by its id, which a
  // read of the data links to the list's record.
  QSet<QString> newItems;
  QSet<QString> newUsers;
  // What the directory's record of this restaurant is made of changed.
  bool directoryChanged = false;
};

template <typename T>
QHash<std::size_t, int>& InMemoryPosStore::_followedIds(const RecordList<T>& list,
                                                        std::size_t& looked) {
  std::optional<QHash<std::size_t, int>>& ids =
      followedIds_[static_cast<std::size_t>(RecordTraits<T>::kind)];
  if (!ids) {
    ids.emplace();
    ids->reserve(static_cast<qsizetype>(list.size()));
    for (const auto& record : list) ++(*ids)[idHash(idOf(*record))];
    looked += list.size();
  }
  return *ids;
}

void InMemoryPosStore::prepareFollowing() {
  // The tickets' lookup by id, made now rather than by the first commit taken up.
  (void)ticketIndex_.positionOf(tickets_, QString());
  std::size_t looked = 0;
  FollowedCommit kinds;
  kinds.forEachList([&](auto& part) {
    using T = typename std::decay_t<decltype(part)>::Record;
    // The tickets have their lookup by id.
    if constexpr (!std::is_same_v<T, models::Ticket>) {
      if (_listOf<T>().size() > kLookedThrough) _followedIds(_listOf<T>(), looked);
    }
  });
}

// The place of the record with the id, -1 when the list does not hold it. Looked for from both
// ends at once, as the stored text's step finds it (the records a commit names stand mostly near
// one end), and in a long list only when its id's hash says it may be there.
template <typename T>
std::ptrdiff_t InMemoryPosStore::_followedPlace(const RecordList<T>& list, const QString& id,
                                                std::size_t& looked) {
  if constexpr (std::is_same_v<T, models::Ticket>) {
    if (!ticketIndex_.built()) looked += tickets_.size();
    ++looked;
    return static_cast<std::ptrdiff_t>(ticketIndex_.positionOf(tickets_, id));
  } else {
    if (list.size() > kLookedThrough) {
      ++looked;
      if (!_followedIds(list, looked).contains(idHash(id))) return -1;
    }
    const std::size_t n = list.size();
    for (std::size_t front = 0, back = n; front < back;) {
      ++looked;
      if (idOf(*list[front]) == id) return static_cast<std::ptrdiff_t>(front);
      ++front;
      if (front >= back) break;
      --back;
      ++looked;
      if (idOf(*list[back]) == id) return static_cast<std::ptrdiff_t>(back);
    }
    return -1;
  }
}

template <typename T>
void InMemoryPosStore::_takeFollowedWhole(RecordList<T>& list, RecordList<T> whole,
                                          FollowWork& work) {
  constexpr RecordKind kind = RecordTraits<T>::kind;
  QSet<const T*> before;
  QSet<QString> idsBefore;
  for (const auto& record : list) {
    before.insert(record.get());
    idsBefore.insert(idOf(*record));
  }
  QSet<const T*> after;
  QSet<QString> idsAfter;
  for (const auto& record : whole) {
    after.insert(record.get());
    idsAfter.insert(idOf(*record));
  }
  RecordList<T> old = std::exchange(list, std::move(whole));
  // Only the records that are not the very ones held before changed.
  for (const auto& record : list) {
    if (before.contains(record.get())) continue;
    if (idsBefore.contains(idOf(*record))) {
      _tx().modified(kind, idOf(*record));
    } else {
      _tx().added(kind, idOf(*record));
    }
    if constexpr (kind == RecordKind::adminRestaurant) work.directoryChanged = true;
  }
  for (const auto& record : old) {
    if (!after.contains(record.get()) && !idsAfter.contains(idOf(*record))) {
      _tx().removed(kind, idOf(*record));
      if constexpr (kind == RecordKind::adminRestaurant) work.directoryChanged = true;
    }
  }
  followedIds_[static_cast<std::size_t>(kind)].reset();
  _keepIndexes(kind, ChangeAction::removed);  // every place may have moved
}

template <typename T>
void InMemoryPosStore::_takeFollowedList(FollowedList<T>& part, FollowWork& work) {
  if (part.empty()) return;
  constexpr RecordKind kind = RecordTraits<T>::kind;
  RecordList<T>& list = _listOf<T>();
  StoreTransaction& tx = _tx();
  std::size_t& looked = work.looked;
  if (part.whole) _takeFollowedWhole(list, std::move(*part.whole), work);
  if constexpr (kind == RecordKind::adminRestaurant) work.directoryChanged = true;
  // A record new to the list: what a read links to it.
  const auto added = [&work](const T& record) {
    if constexpr (std::is_same_v<T, models::MenuItem>) work.newItems.insert(record.id);
    if constexpr (std::is_same_v<T, models::AppUser>) work.newUsers.insert(record.id);
    (void)record;
  };
  std::optional<QHash<std::size_t, int>>& ids = followedIds_[static_cast<std::size_t>(kind)];
  const auto counted = [&ids](const QString& id, int by) {
    if (!ids) return;
    int& n = (*ids)[idHash(id)];
    n += by;
    if (n <= 0) ids->remove(idHash(id));
  };
  const auto placesMoved = [this] { _keepIndexes(kind, ChangeAction::removed); };

  for (const QString& id : part.drops) {
    const std::ptrdiff_t at = _followedPlace(list, id, looked);
    if (at < 0) continue;
    const std::shared_ptr<const T> record = list[static_cast<std::size_t>(at)];
    list.erase(list.begin() + at);
    counted(idOf(*record), -1);
    tx.removed(*record);
  }
  if (part.puts.empty()) return;

  // A record the list holds takes the new values in place: whoever holds it sees them.
  const auto change = [&](const std::shared_ptr<const T>& held, T& values) {
    T& target = tx.edit(held);
    const QString idBefore = idOf(target);
    if constexpr (std::is_same_v<T, models::Ticket>) {
      if (target.number != values.number) ticketNumbers_.changed();
      if (target.tableId != values.tableId || target.status != values.status) {
        tableTickets_.changed();
      }
    } else if constexpr (std::is_same_v<T, models::PendingSyncChange>) {
      if (target.targetId != values.targetId) syncQueueIndex_.changed();
    }
    target = std::move(values);
    if (idOf(target) != idBefore) {
      counted(idBefore, -1);
      counted(idOf(target), 1);
      placesMoved();
    }
  };

  std::vector<std::ptrdiff_t> places;
  places.reserve(part.puts.size());
  for (const auto& put : part.puts) places.push_back(_followedPlace(list, put.id, looked));

  // Nothing moves when each record held is where the commit puts it once the new ones are in
  // (the usual commit: records changed where they stand, new ones at an end).
  bool inPlace = true;
  {
    std::vector<std::size_t> inserted;
    std::size_t size = list.size();
    for (std::size_t i = 0; i < part.puts.size() && inPlace; ++i) {
      if (places[i] >= 0) continue;
      if (part.puts[i].index > size) inPlace = false;
      inserted.push_back(part.puts[i].index);
      ++size;
    }
    for (std::size_t i = 0; i < part.puts.size() && inPlace; ++i) {
      if (places[i] < 0) continue;
      auto at = static_cast<std::size_t>(places[i]);
      for (const std::size_t j : inserted) at += j <= at ? 1 : 0;
      inPlace = at == part.puts[i].index;
    }
  }
  if (inPlace) {
    for (std::size_t i = 0; i < part.puts.size(); ++i) {
      if (places[i] >= 0) change(list[static_cast<std::size_t>(places[i])], *part.puts[i].record);
    }
    for (std::size_t i = 0; i < part.puts.size(); ++i) {
      if (places[i] >= 0) continue;
      const std::size_t at = part.puts[i].index;
      std::shared_ptr<const T> record = std::move(part.puts[i].record);
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), record);
      counted(idOf(*record), 1);
      tx.added(*record);  // the lookups take a record added at the end
      added(*record);
      if (at + 1 != list.size()) placesMoved();
    }
    return;
  }

  // Else as the stored text takes the step: the records held leave their places, and every
  // record put goes in at its own, in ascending order.
  std::vector<std::shared_ptr<const T>> held(part.puts.size());
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < part.puts.size(); ++i) {
    if (places[i] >= 0) order.push_back(i);
  }
  std::sort(order.begin(), order.end(),
            [&places](std::size_t a, std::size_t b) { return places[a] > places[b]; });
  for (const std::size_t i : order) {
    held[i] = list[static_cast<std::size_t>(places[i])];
    list.erase(list.begin() + places[i]);
  }
  for (std::size_t i = 0; i < part.puts.size(); ++i) {
    std::shared_ptr<const T> record;
    if (held[i]) {
      change(held[i], *part.puts[i].record);
      record = held[i];
    } else {
      record = std::move(part.puts[i].record);
      counted(idOf(*record), 1);
      tx.added(*record);
      added(*record);
    }
    const std::size_t at = std::min(part.puts[i].index, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), record);
  }
  placesMoved();
}

void InMemoryPosStore::_takeFollowedFields(const FollowedFields& fields, FollowWork& work) {
  if (fields.settings) {
    models::PosSettings next = *fields.settings;
    // The status line is a sentence for the people at this window: this program's own.
    next.backupStatus = settings_.backupStatus;
    if (codecs::settingsToJson(next) != codecs::settingsToJson(settings_)) {
      settings_ = std::move(next);
      _tx().settingsChanged();
      work.directoryChanged = true;
    }
  }
  const auto take = [this](auto& field, const auto& value) {
    if (value && !(field == *value)) {
      field = *value;
      _fieldsChanged();
    }
  };
  take(deductStockPurchasesFromCash_, fields.deductStockPurchasesFromCash);
  take(unreadWifiOrderCount_, fields.unreadWifiOrderCount);
  take(unreadOrderAlertCount_, fields.unreadOrderAlertCount);
  take(pendingSyncChangeCount_, fields.pendingSyncChangeCount);
  take(lastSyncAttemptAt_, fields.lastSyncAttemptAt);
  take(lastSuccessfulSyncAt_, fields.lastSuccessfulSyncAt);
  take(superAdminSignedIn_, fields.superAdminSignedIn);
  if (fields.deletedAdminRestaurantIds &&
      deletedAdminRestaurantIds_ != *fields.deletedAdminRestaurantIds) {
    deletedAdminRestaurantIds_ = *fields.deletedAdminRestaurantIds;
    _fieldsChanged();
    work.directoryChanged = true;
  }
  take(selectedBranchId_, fields.selectedBranchId);
  take(selectedLocationId_, fields.selectedLocationId);
  take(ticketCounter_, fields.ticketCounter);
  if (fields.restaurantAccount && codecs::restaurantAccountToJson(*fields.restaurantAccount) !=
                                      codecs::restaurantAccountToJson(restaurantAccount_)) {
    restaurantAccount_ = *fields.restaurantAccount;
    _fieldsChanged();
    work.directoryChanged = true;
  }
  // A read of the data makes the directory's record of this restaurant from them anew.
  if (work.directoryChanged) directory_->syncCurrentRestaurantAdminRecord();
}

void InMemoryPosStore::_linkFollowedHolders(FollowWork& work) {
  if (work.newItems.isEmpty() && work.newUsers.isEmpty()) return;
  QHash<QString, std::shared_ptr<const models::MenuItem>> items;
  for (const auto& item : menuItems_) {
    if (work.newItems.contains(item->id)) items.insert(item->id, item);
  }
  QHash<QString, std::shared_ptr<const models::AppUser>> users;
  for (const auto& user : users_) {
    if (work.newUsers.contains(user->id)) users.insert(user->id, user);
  }
  // The tickets that hold a copy of one by its id: the user who opened any of them, the menu
  // items of the lines of those not settled (a settled one keeps its items as sold).
  for (const auto& ticket : tickets_) {
    ++work.looked;
    const auto user = ticket->openedBy ? users.constFind(ticket->openedBy->id) : users.cend();
    const bool relinkUser = user != users.cend() && *user != ticket->openedBy;
    const bool settled = models::ticketKeepsItemsAsSold(*ticket);
    const auto itemOf = [&](const models::TicketLine& line) {
      if (settled || !line.item) return items.cend();
      const auto found = items.constFind(line.item->id);
      return found != items.cend() && *found != line.item ? found : items.cend();
    };
    const bool relinkItems =
        std::any_of(ticket->lines.begin(), ticket->lines.end(),
                    [&](const auto& line) { return itemOf(*line) != items.cend(); });
    if (!relinkUser && !relinkItems) continue;
    models::Ticket& edited = _tx().edit(ticket);
    if (relinkUser) edited.openedBy = *user;
    for (auto& line : edited.lines) {
      if (const auto found = itemOf(*line); found != items.cend())
        models::changeable(line).item = *found;
    }
  }
}

std::size_t InMemoryPosStore::takeFollowedCommits(
    std::vector<FollowedCommit>& commits,
    const std::function<FollowedFields(const InMemoryPosStore&)>& fields,
    const QString& activeTicketId) {
  // No refusal is asked for: what another program saved is no change of this session's.
  auto tx = transaction(ChangeOrigin::otherProgram, ChangeReach::memoryOnly);
  FollowWork work;
  for (FollowedCommit& commit : commits) {
    commit.forEachList([&](auto& part) {
      using T = typename std::decay_t<decltype(part)>::Record;
      _takeFollowedList<T>(part, work);
    });
    for (auto& [key, stamp] : commit.stamps) tx.stamp(key.kind, key.id, std::move(stamp));
  }
  _linkFollowedHolders(work);
  if (fields) _takeFollowedFields(fields(*this), work);
  if (!ticketIndex_.built()) work.looked += tickets_.size();
  std::shared_ptr<const models::Ticket> shown =
      activeTicketId.isEmpty() ? nullptr : ticketById(activeTicketId);
  // (The commit finds the session changed by itself.)
  if (shown != activeTicket_) activeTicket_ = std::move(shown);
  return work.looked;
}

}  // namespace store
