// Branches, locations, tables and cash counters.

#include <algorithm>
#include <stdexcept>

#include "core/text.h"
#include "store/pos_store.h"

namespace store {

// Maintains branches with their cash counters, locations and tables. The public changes first ask
// _refusedChange, then work inside a transaction and note what they add, edit or remove. Except
// for addBranch, branch and counter changes answer with a Result that carries a PlaceRefusal code,
// while location and table methods simply return on input they cannot use. selectedLocationId_
// follows selectedBranchId_ when the branch changes, and _recheckCurrentUserBranchAccess must run
// after that change, because it may sign the user out.
const QString InMemoryPosStore::PlaceRefusal::kInvalid = QStringLiteral("place-invalid");
// The place has to stay: the main branch, the last active branch, or a branch's last cash counter.
const QString InMemoryPosStore::PlaceRefusal::kKept = QStringLiteral("place-kept");
// The branch still has unfinished tickets. Unlike the other two, this refusal passes once they are
// closed or cancelled.
const QString InMemoryPosStore::PlaceRefusal::kBusy = QStringLiteral("place-busy");

namespace {

using PlaceRefusal = InMemoryPosStore::PlaceRefusal;

// These refusals have no sentence: the screens do not offer what they refuse.
core::Result<> refused(const QString& code) { return core::Result<>::refused(code, QString()); }

// The id of the first location of the branch, or none.
std::optional<QString> firstLocationOf(const RecordList<models::BusinessLocation>& locations,
                                       const QString& branchId) {
  // The first in list order wins. New locations are appended, so for a branch made by addBranch
  // this is the location created with it, until that one is removed.
  for (const auto& location : locations) {
    if (location->branchId == branchId) return location->id;
  }
  return std::nullopt;
}

// Every status other than closed and cancelled counts as unfinished, so a status added later
// blocks deactivateBranch unless it is named here.
bool isUnfinished(const models::Ticket& ticket) {
  return ticket.status != models::TicketStatus::closed &&
         ticket.status != models::TicketStatus::cancelled;
}

}  // namespace

// --------------------------------------------------------------------------------- branches

RecordList<models::RestaurantBranch> InMemoryPosStore::activeBranches() const {
  RecordList<models::RestaurantBranch> result;
  for (const auto& branch : branches_) {
    if (branch->active) result.push_back(branch);
  }
  return result;
}

// A refused change returns nullptr and a blank name throws, both before the transaction opens, so
// neither leaves anything behind. On success the new branch is also the selected one.
std::shared_ptr<const models::RestaurantBranch> InMemoryPosStore::addBranch(
    const BranchDetails& details) {
  if (_refusedChange()) return nullptr;
  const QString name = core::trimText(details.name);
  if (name.isEmpty()) throw std::invalid_argument("Branch name is required.");
  auto tx = transaction();

  // Drawn once and used for both ids, so a branch and the location made with it share their
  // number: "branch-5" goes with "loc-5".
  const std::int64_t micros = nextIdMicros();
  const core::DateTime time = now();
  auto branch = std::make_shared<models::RestaurantBranch>(
      models::RestaurantBranchFields{
          .id = QStringLiteral("branch-") + QString::number(micros),
          .name = name,
          .code = core::trimText(details.code),
          .address = core::trimText(details.address),
          .phone = core::trimText(details.phone),
          .legalNameArabic = core::trimText(details.legalNameArabic),
          .taxRegistrationNumber = core::trimText(details.taxRegistrationNumber),
          .commercialRegistrationNumber = core::trimText(details.commercialRegistrationNumber),
          .active = true,
          .createdAt = time,
          .updatedAt = time},
      clock());
  branches_.push_back(branch);
  _noteAdded(RecordKind::branch, branch->id);

  // The branch gets a location at once, named after it, so that selectedLocationId_ has something
  // of the new branch to point to.
  auto location = std::make_shared<models::BusinessLocation>();
  location->id = QStringLiteral("loc-") + QString::number(micros);
  location->name = name;
  location->address = branch->address;
  location->branchId = branch->id;
  location->active = true;
  locations_.push_back(location);
  _noteAdded(RecordKind::location, location->id);

  selectedBranchId_ = branch->id;
  selectedLocationId_ = location->id;
  _fieldsChanged();
  // Comes after the new selection, as it checks the user against the active branch. A user without
  // access to it is signed out here.
  _recheckCurrentUserBranchAccess();
  return branch;
}

core::Result<> InMemoryPosStore::updateBranch(
    const std::shared_ptr<const models::RestaurantBranch>& branch, const BranchDetails& details) {
  // The local name hides the helper refused() only within this if statement; the calls further
  // down reach the helper again.
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!branch) return refused(PlaceRefusal::kInvalid);
  const QString name = core::trimText(details.name);
  if (name.isEmpty()) return refused(PlaceRefusal::kInvalid);
  // All detail fields are replaced, so one left blank in the details clears the stored value; only
  // the name is required. The branch's locations keep their own names and addresses.
  models::RestaurantBranch& edited = _edit(branch);
  edited.name = name;
  edited.code = core::trimText(details.code);
  edited.address = core::trimText(details.address);
  edited.phone = core::trimText(details.phone);
  edited.legalNameArabic = core::trimText(details.legalNameArabic);
  edited.taxRegistrationNumber = core::trimText(details.taxRegistrationNumber);
  edited.commercialRegistrationNumber = core::trimText(details.commercialRegistrationNumber);
  edited.updatedAt = now();
  return {};
}

core::Result<> InMemoryPosStore::deactivateBranch(
    const std::shared_ptr<const models::RestaurantBranch>& branch) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!branch) return refused(PlaceRefusal::kInvalid);
  // The main branch can never be deactivated, whatever other branches exist.
  if (branch->id == QStringView(models::kMainBranchId)) return refused(PlaceRefusal::kKept);
  // At least one other branch has to be active, since the selection below needs somewhere to go.
  const bool anotherActive = std::any_of(branches_.begin(), branches_.end(), [&](const auto& b) {
    return b->id != branch->id && b->active;
  });
  if (!anotherActive) return refused(PlaceRefusal::kKept);
  // Tickets refer to the branch by id, so it stays active until the last one of its tickets is
  // closed or cancelled.
  const bool busy = std::any_of(tickets_.begin(), tickets_.end(), [&](const auto& t) {
    return t->branchId == branch->id && isUnfinished(*t);
  });
  if (busy) return refused(PlaceRefusal::kBusy);

  models::RestaurantBranch& edited = _edit(branch);
  edited.active = false;
  edited.updatedAt = now();
  // The selection moves only when the selected branch itself was deactivated; otherwise the open
  // ticket stays as well.
  if (selectedBranchId_ == branch->id) {
    // The deactivated branch is already marked inactive, so it cannot be picked again, and the
    // check above has made sure that another active one exists.
    for (const auto& b : branches_) {
      if (!b->active) continue;
      selectedBranchId_ = b->id;
      break;
    }
    if (const auto location = firstLocationOf(locations_, selectedBranchId_)) {
      selectedLocationId_ = *location;
    }
    activeTicket_ = nullptr;
    _fieldsChanged();
  }
  _recheckCurrentUserBranchAccess();
  return {};
}

core::Result<> InMemoryPosStore::selectBranch(const QString& id) {
  if (auto refused = _refusedChange()) return *refused;
  // The device's own choice of branch is saved here but is not a change for the cloud.
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  // An unknown id and an inactive branch get the same refusal.
  const auto found = std::find_if(branches_.begin(), branches_.end(),
                                  [&](const auto& b) { return b->id == id && b->active; });
  if (found == branches_.end()) return refused(PlaceRefusal::kInvalid);
  selectedBranchId_ = (*found)->id;
  // The open ticket does not go along to the newly selected branch. Choosing the branch that is
  // already selected takes the same path and lets go of the ticket too.
  activeTicket_ = nullptr;
  _recheckCurrentUserBranchAccess();
  if (const auto location = firstLocationOf(locations_, id)) selectedLocationId_ = *location;
  _fieldsChanged();
  return {};
}

void InMemoryPosStore::_recheckCurrentUserBranchAccess() {
  // With nobody signed in, or a user who may use the active branch, nothing changes. Callers
  // therefore have to set selectedBranchId_ before they call this.
  if (!currentUser_ || currentUser_->canAccessBranch(activeBranch()->id)) return;
  // Signed out as by logout: the next user must not find this one's open ticket.
  currentUser_ = nullptr;
  activeTicket_ = nullptr;
  _fieldsChanged();
}

// -------------------------------------------------------------------------------- locations

void InMemoryPosStore::addLocation(const QString& name, const QString& address,
                                   const QString& taxNumber) {
  if (_refusedChange()) return;
  auto tx = transaction();
  auto location = std::make_shared<models::BusinessLocation>();
  location->id = nextId(QStringLiteral("loc-"));
  location->name = name;
  location->address = address;
  location->taxNumber = taxNumber;
  // The new location joins the active branch but is not selected. Being appended, it does not
  // displace an earlier one as the branch's first.
  location->branchId = activeBranch()->id;
  location->active = true;
  locations_.push_back(location);
  _noteAdded(RecordKind::location, location->id);
}

void InMemoryPosStore::updateLocation(
    const std::shared_ptr<const models::BusinessLocation>& location, const QString& name,
    const QString& address, const QString& taxNumber) {
  if (_refusedChange()) return;
  auto tx = transaction();
  if (!location) return;
  // The texts are stored as given, without trimming or a check for blanks.
  models::BusinessLocation& edited = _edit(location);
  edited.name = name;
  edited.address = address;
  edited.taxNumber = taxNumber;
}

void InMemoryPosStore::removeLocation(
    const std::shared_ptr<const models::BusinessLocation>& location) {
  if (_refusedChange()) return;
  auto tx = transaction();
  // The last location of the whole store stays; the count covers all branches together.
  if (!location || locations_.size() <= 1) return;
  const QString id = location->id;  // the record may go with the list entry
  QStringList removedTables;
  // Tables of this location go with it, except those with an active ticket. The ids are collected
  // during the erase because the records may be gone when the removals are noted.
  std::erase_if(tables_, [&](const auto& t) {
    if (t->locationId != id || t->activeTicketId) return false;
    removedTables.push_back(t->id);
    return true;
  });
  for (const QString& tableId : removedTables) _noteRemoved(RecordKind::table, tableId);
  // Noted only when an entry was really erased, so a location that is no longer in the list leaves
  // no removal behind.
  if (std::erase_if(locations_, [&](const auto& l) { return l->id == id; }) > 0) {
    _noteRemoved(RecordKind::location, id);
  }
  if (selectedLocationId_ == id) {
    // A location of the active branch is preferred. Only when that branch has none left does the
    // first of the remaining ones take over.
    if (const auto own = firstLocationOf(locations_, activeBranch()->id)) {
      selectedLocationId_ = *own;
      _fieldsChanged();
    } else if (!locations_.empty()) {
      selectedLocationId_ = locations_.front()->id;
      _fieldsChanged();
    }
  }
}

// ----------------------------------------------------------------------------------- tables

void InMemoryPosStore::addTable(const QString& locationId, const QString& name, int seats,
                                const QString& section) {
  if (_refusedChange()) return;
  auto tx = transaction();
  auto table = std::make_shared<models::DiningTable>();
  table->id = nextId(QStringLiteral("table-"));
  table->name = name;
  table->section = section;
  table->seats = seats;
  table->locationId = locationId;
  table->branchId = activeBranch()->id;
  // A new table starts free and without a ticket.
  table->status = models::TableStatus::available;
  tables_.push_back(table);
  _noteAdded(RecordKind::table, table->id);
}

void InMemoryPosStore::updateTable(const std::shared_ptr<const models::DiningTable>& table,
                                   const QString& name, const QString& section, int seats) {
  if (_refusedChange()) return;
  auto tx = transaction();
  if (!table) return;
  // The location and branch stay as they are; moving a table takes the overload with a location
  // id.
  models::DiningTable& edited = _edit(table);
  edited.name = name;
  edited.section = section;
  edited.seats = seats;
}

void InMemoryPosStore::updateTable(const std::shared_ptr<const models::DiningTable>& table,
                                   const QString& name, const QString& section, int seats,
                                   const QString& locationId) {
  if (_refusedChange()) return;
  auto tx = transaction();
  if (!table) return;
  models::DiningTable& edited = _edit(table);
  edited.locationId = locationId;
  edited.branchId = activeBranch()->id;
  // The place is set above, and the shorter overload writes the rest. It opens its own transaction
  // inside this one and repeats the refusal check.
  updateTable(table, name, section, seats);
}

void InMemoryPosStore::removeTable(const std::shared_ptr<const models::DiningTable>& table) {
  if (_refusedChange()) return;
  auto tx = transaction();
  // A table with an active ticket stays, because the ticket is still being served there.
  if (!table || table->activeTicketId) return;
  const QString id = table->id;  // the record may go with the list entry
  if (std::erase_if(tables_, [&](const auto& t) { return t->id == id; }) > 0) {
    _noteRemoved(RecordKind::table, id);
  }
}

// ----------------------------------------------------------------------------- cash counters
// The counters and their drawers are fields of the active branch's record.

core::Result<> InMemoryPosStore::addCashCounter(const QString& name) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  const QString counter = core::trimText(name);
  const auto branch = activeBranch();
  // Names are compared after trimming and with regard to case: " Bar " is refused when "Bar"
  // exists, while "bar" is a counter of its own.
  if (counter.isEmpty() || branch->cashCounters.contains(counter)) {
    return refused(PlaceRefusal::kInvalid);
  }
  models::RestaurantBranch& edited = _edit(branch);
  edited.cashCounters.append(counter);
  edited.selectedCashCounter = counter;
  edited.updatedAt = now();
  // Called for its effect: asking for the settings makes the drawer entry of the new counter. The
  // returned value is not needed.
  edited.settingsForCashCounter(counter);
  return {};
}

core::Result<> InMemoryPosStore::updateCashCounter(const QString& oldName, const QString& newName) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  const QString from = core::trimText(oldName);
  const QString to = core::trimText(newName);
  const auto branch = activeBranch();
  if (from.isEmpty() || to.isEmpty()) return refused(PlaceRefusal::kInvalid);
  // The position is kept so that a renamed counter stays in its place: renaming A to C in A, B
  // gives C, B.
  const qsizetype position = branch->cashCounters.indexOf(from);
  if (position < 0) return refused(PlaceRefusal::kInvalid);
  // Only the other counters are compared, so renaming a counter to its own name passes, while a
  // name already taken is refused.
  for (const QString& other : branch->cashCounters) {
    if (other != from && other == to) return refused(PlaceRefusal::kInvalid);
  }

  models::RestaurantBranch& edited = _edit(branch);
  edited.cashCounters[position] = to;
  // The drawer settings are copied field by field into a new entry. A field added to
  // CashCounterSettings has to be added here too, or renaming a counter loses it.
  auto renamed = std::make_shared<models::CashCounterSettings>();
  renamed->counter = to;
  if (const auto old = edited.cashCounterSettings.find(from);
      old != edited.cashCounterSettings.end()) {
    if (old->second) {
      renamed->drawerName = old->second->drawerName;
      renamed->drawerCommand = old->second->drawerCommand;
      renamed->drawerPulseEnabled = old->second->drawerPulseEnabled;
    }
    // Erased only after the copy, since the old settings are reached through this iterator.
    edited.cashCounterSettings.erase(old);
  }
  // A drawer entry left under the new name (entries are made for any name asked for) gives way,
  // so that the renamed counter's entry is the last one.
  edited.cashCounterSettings.erase(to);
  edited.cashCounterSettings.insert_or_assign(to, renamed);
  // The selection is stored by name, so it has to follow the rename or it would point to a counter
  // that no longer exists.
  if (edited.selectedCashCounter == from) edited.selectedCashCounter = to;
  edited.updatedAt = now();
  return {};
}

core::Result<> InMemoryPosStore::updateCashCounterSettings(const QString& counter,
                                                           const QString& drawerCommand,
                                                           const QString& drawerName,
                                                           bool drawerPulseEnabled) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  const QString name = core::trimText(counter);
  const auto branch = activeBranch();
  // The name is checked first because settingsForCashCounter makes an entry for whatever name it
  // is asked for.
  if (name.isEmpty() || !branch->cashCounters.contains(name)) {
    return refused(PlaceRefusal::kInvalid);
  }
  models::RestaurantBranch& edited = _edit(branch);
  // Asked of the edited record, so that what is written through the pointer belongs to the branch
  // being changed.
  const auto drawer = edited.settingsForCashCounter(name);
  drawer->drawerName = core::trimText(drawerName);
  drawer->drawerCommand = core::trimText(drawerCommand);
  drawer->drawerPulseEnabled = drawerPulseEnabled;
  edited.updatedAt = now();
  return {};
}

core::Result<> InMemoryPosStore::removeCashCounter(const QString& name) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  const QString counter = core::trimText(name);
  const auto branch = activeBranch();
  if (!branch->cashCounters.contains(counter)) return refused(PlaceRefusal::kInvalid);
  // One counter always remains, which first() below relies on.
  if (branch->cashCounters.size() <= 1) return refused(PlaceRefusal::kKept);
  models::RestaurantBranch& edited = _edit(branch);
  edited.cashCounters.removeAll(counter);
  // The drawer entry goes with the counter, so a counter added later under the same name does not
  // inherit its settings.
  edited.cashCounterSettings.erase(counter);
  if (edited.selectedCashCounter == counter) {
    edited.selectedCashCounter = edited.cashCounters.first();
  }
  edited.updatedAt = now();
  return {};
}

core::Result<> InMemoryPosStore::selectCashCounter(const QString& name) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  const QString counter = core::trimText(name);
  const auto branch = activeBranch();
  if (counter.isEmpty() || !branch->cashCounters.contains(counter)) {
    return refused(PlaceRefusal::kInvalid);
  }
  models::RestaurantBranch& edited = _edit(branch);
  // Unlike the choice of branch, which selectBranch keeps to this installation, the chosen counter
  // is a field of the branch record and changes its updatedAt.
  edited.selectedCashCounter = counter;
  edited.updatedAt = now();
  return {};
}

}  // namespace store
