// Branches, locations, tables and cash counters.

#include <algorithm>
#include <stdexcept>

#include "core/text.h"
#include "store/pos_store.h"

namespace store {

namespace {

void markChange(InMemoryPosStore& store) {
  store.markLocalChangePending();
  store.notifyListeners();
}

// The id of the first location of the branch, or none.
std::optional<QString> firstLocationOf(const RecordList<models::BusinessLocation>& locations,
                                       const QString& branchId) {
  for (const auto& location : locations) {
    if (location->branchId == branchId) return location->id;
  }
  return std::nullopt;
}

bool isUnfinished(const models::Ticket& ticket) {
  return ticket.status != models::TicketStatus::closed &&
         ticket.status != models::TicketStatus::cancelled;
}

}  // namespace

// --------------------------------------------------------------------------------- branches

RecordList<models::RestaurantBranch> InMemoryPosStore::activeBranches() const {
  RecordList<models::RestaurantBranch> result;
  for (const auto& branch : branches) {
    if (branch->active) result.push_back(branch);
  }
  return result;
}

std::shared_ptr<models::RestaurantBranch> InMemoryPosStore::addBranch(
    const BranchDetails& details) {
  const QString name = core::trimText(details.name);
  if (name.isEmpty()) throw std::invalid_argument("Branch name is required.");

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
  branches.push_back(branch);

  auto location = std::make_shared<models::BusinessLocation>();
  location->id = QStringLiteral("loc-") + QString::number(micros);
  location->name = name;
  location->address = branch->address;
  location->branchId = branch->id;
  location->active = true;
  locations.push_back(location);

  selectedBranchId = branch->id;
  selectedLocationId = location->id;
  _recheckCurrentUserBranchAccess();
  markChange(*this);
  return branch;
}

bool InMemoryPosStore::updateBranch(const std::shared_ptr<models::RestaurantBranch>& branch,
                                    const BranchDetails& details) {
  if (!branch) return false;
  const QString name = core::trimText(details.name);
  if (name.isEmpty()) return false;
  branch->name = name;
  branch->code = core::trimText(details.code);
  branch->address = core::trimText(details.address);
  branch->phone = core::trimText(details.phone);
  branch->legalNameArabic = core::trimText(details.legalNameArabic);
  branch->taxRegistrationNumber = core::trimText(details.taxRegistrationNumber);
  branch->commercialRegistrationNumber = core::trimText(details.commercialRegistrationNumber);
  branch->updatedAt = now();
  markChange(*this);
  return true;
}

bool InMemoryPosStore::deactivateBranch(const std::shared_ptr<models::RestaurantBranch>& branch) {
  if (!branch) return false;
  if (branch->id == QStringView(models::kMainBranchId)) return false;
  const bool anotherActive = std::any_of(branches.begin(), branches.end(), [&](const auto& b) {
    return b->id != branch->id && b->active;
  });
  if (!anotherActive) return false;
  const bool busy = std::any_of(tickets.begin(), tickets.end(), [&](const auto& t) {
    return t->branchId == branch->id && isUnfinished(*t);
  });
  if (busy) return false;

  branch->active = false;
  branch->updatedAt = now();
  if (selectedBranchId == branch->id) {
    for (const auto& b : branches) {
      if (!b->active) continue;
      selectedBranchId = b->id;
      break;
    }
    if (const auto location = firstLocationOf(locations, selectedBranchId)) {
      selectedLocationId = *location;
    }
    activeTicket = nullptr;
  }
  _recheckCurrentUserBranchAccess();
  markChange(*this);
  return true;
}

bool InMemoryPosStore::selectBranch(const QString& id) {
  const auto found = std::find_if(branches.begin(), branches.end(),
                                  [&](const auto& b) { return b->id == id && b->active; });
  if (found == branches.end()) return false;
  selectedBranchId = (*found)->id;
  activeTicket = nullptr;
  _recheckCurrentUserBranchAccess();
  if (const auto location = firstLocationOf(locations, id)) selectedLocationId = *location;
  // The device's own choice of branch is saved here but is not a change for the cloud.
  pendingSyncSkip = true;
  notifyListeners();
  return true;
}

void InMemoryPosStore::_recheckCurrentUserBranchAccess() {
  if (!currentUser || currentUser->canAccessBranch(activeBranch()->id)) return;
  // Signed out as by logout: the next user must not find this one's open ticket.
  currentUser = nullptr;
  activeTicket = nullptr;
}

// -------------------------------------------------------------------------------- locations

void InMemoryPosStore::addLocation(const QString& name, const QString& address,
                                   const QString& taxNumber) {
  auto location = std::make_shared<models::BusinessLocation>();
  location->id = nextId(QStringLiteral("loc-"));
  location->name = name;
  location->address = address;
  location->taxNumber = taxNumber;
  location->branchId = activeBranch()->id;
  location->active = true;
  locations.push_back(location);
  notifyListeners();
}

void InMemoryPosStore::updateLocation(const std::shared_ptr<models::BusinessLocation>& location,
                                      const QString& name, const QString& address,
                                      const QString& taxNumber) {
  if (!location) return;
  location->name = name;
  location->address = address;
  location->taxNumber = taxNumber;
  notifyListeners();
}

void InMemoryPosStore::removeLocation(const std::shared_ptr<models::BusinessLocation>& location) {
  if (!location || locations.size() <= 1) return;
  const QString id = location->id;  // the record may go with the list entry
  std::erase_if(tables, [&](const auto& t) { return t->locationId == id && !t->activeTicketId; });
  std::erase_if(locations, [&](const auto& l) { return l->id == id; });
  if (selectedLocationId == id) {
    if (const auto own = firstLocationOf(locations, activeBranch()->id)) {
      selectedLocationId = *own;
    } else if (!locations.empty()) {
      selectedLocationId = locations.front()->id;
    }
  }
  notifyListeners();
}

// ----------------------------------------------------------------------------------- tables

void InMemoryPosStore::addTable(const QString& locationId, const QString& name, int seats,
                                const QString& section) {
  auto table = std::make_shared<models::DiningTable>();
  table->id = nextId(QStringLiteral("table-"));
  table->name = name;
  table->section = section;
  table->seats = seats;
  table->locationId = locationId;
  table->branchId = activeBranch()->id;
  table->status = models::TableStatus::available;
  tables.push_back(table);
  notifyListeners();
}

void InMemoryPosStore::updateTable(const std::shared_ptr<models::DiningTable>& table,
                                   const QString& name, const QString& section, int seats) {
  if (!table) return;
  table->name = name;
  table->section = section;
  table->seats = seats;
  notifyListeners();
}

void InMemoryPosStore::updateTable(const std::shared_ptr<models::DiningTable>& table,
                                   const QString& name, const QString& section, int seats,
                                   const QString& locationId) {
  if (!table) return;
  table->locationId = locationId;
  table->branchId = activeBranch()->id;
  updateTable(table, name, section, seats);
}

void InMemoryPosStore::removeTable(const std::shared_ptr<models::DiningTable>& table) {
  if (!table || table->activeTicketId) return;
  const QString id = table->id;
  std::erase_if(tables, [&](const auto& t) { return t->id == id; });
  notifyListeners();
}

// ----------------------------------------------------------------------------- cash counters

bool InMemoryPosStore::addCashCounter(const QString& name) {
  const QString counter = core::trimText(name);
  const auto branch = activeBranch();
  if (counter.isEmpty() || branch->cashCounters.contains(counter)) return false;
  branch->cashCounters.append(counter);
  branch->selectedCashCounter = counter;
  branch->updatedAt = now();
  branch->settingsForCashCounter(counter);
  markChange(*this);
  return true;
}

bool InMemoryPosStore::updateCashCounter(const QString& oldName, const QString& newName) {
  const QString from = core::trimText(oldName);
  const QString to = core::trimText(newName);
  const auto branch = activeBranch();
  if (from.isEmpty() || to.isEmpty()) return false;
  const qsizetype position = branch->cashCounters.indexOf(from);
  if (position < 0) return false;
  for (const QString& other : branch->cashCounters) {
    if (other != from && other == to) return false;
  }

  branch->cashCounters[position] = to;
  auto renamed = std::make_shared<models::CashCounterSettings>();
  renamed->counter = to;
  if (const auto old = branch->cashCounterSettings.find(from);
      old != branch->cashCounterSettings.end()) {
    if (old->second) {
      renamed->drawerName = old->second->drawerName;
      renamed->drawerCommand = old->second->drawerCommand;
      renamed->drawerPulseEnabled = old->second->drawerPulseEnabled;
    }
    branch->cashCounterSettings.erase(old);
  }
  // A drawer entry left under the new name (entries are made for any name asked for) gives way,
  // so that the renamed counter's entry is the last one.
  branch->cashCounterSettings.erase(to);
  branch->cashCounterSettings.insert_or_assign(to, renamed);
  if (branch->selectedCashCounter == from) branch->selectedCashCounter = to;
  branch->updatedAt = now();
  markChange(*this);
  return true;
}

bool InMemoryPosStore::updateCashCounterSettings(const QString& counter,
                                                 const QString& drawerCommand,
                                                 const QString& drawerName,
                                                 bool drawerPulseEnabled) {
  const QString name = core::trimText(counter);
  const auto branch = activeBranch();
  if (name.isEmpty() || !branch->cashCounters.contains(name)) return false;
  const auto drawer = branch->settingsForCashCounter(name);
  drawer->drawerName = core::trimText(drawerName);
  drawer->drawerCommand = core::trimText(drawerCommand);
  drawer->drawerPulseEnabled = drawerPulseEnabled;
  branch->updatedAt = now();
  markChange(*this);
  return true;
}

bool InMemoryPosStore::removeCashCounter(const QString& name) {
  const QString counter = core::trimText(name);
  const auto branch = activeBranch();
  if (branch->cashCounters.size() <= 1 || !branch->cashCounters.contains(counter)) return false;
  branch->cashCounters.removeAll(counter);
  branch->cashCounterSettings.erase(counter);
  if (branch->selectedCashCounter == counter) {
    branch->selectedCashCounter = branch->cashCounters.first();
  }
  branch->updatedAt = now();
  markChange(*this);
  return true;
}

bool InMemoryPosStore::selectCashCounter(const QString& name) {
  const QString counter = core::trimText(name);
  const auto branch = activeBranch();
  if (counter.isEmpty() || !branch->cashCounters.contains(counter)) return false;
  branch->selectedCashCounter = counter;
  branch->updatedAt = now();
  markChange(*this);
  return true;
}

}  // namespace store
