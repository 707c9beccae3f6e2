#pragma once

// A large generated store for the benchmarks, made the cheap way: a store set up through its
// operations (settings, tables, users) hands over its records, the bench adds what it generates
// (menus with fixed ids, tens of thousands of tickets) to them, and a new store is made over the
// whole, with no operation per generated record.
//
//   store::StoreContents contents = bench::contentsOf(std::move(setUp));
//   contents.tickets.push_back(ticket);
//   auto store = bench::storeOf(std::move(contents));

#include <memory>
#include <utility>

#include "store/pos_store.h"

namespace bench {

// Everything `from` holds, as the contents of a new store. `from` is gone afterwards: its records
// now belong to the store made over them.
inline store::StoreContents contentsOf(std::unique_ptr<store::InMemoryPosStore> from) {
  const store::InMemoryPosStore& s = *from;
  store::StoreContents c;
  c.categories = s.categories();
  c.customers = s.customers();
  c.inventory = s.inventory();
  c.locations = s.locations();
  c.menuItems = s.menuItems();
  c.modifierGroups = s.modifierGroups();
  c.settings = s.settings();
  c.tables = s.tables();
  c.users = s.users();
  c.branches = s.branches();
  c.printers = s.printers();
  c.selectedBranchId = s.selectedBranchId();
  c.tickets = s.tickets();
  c.printJobs = s.printJobs();
  c.cashMovements = s.cashMovements();
  c.stockMovements = s.stockMovements();
  c.quorvelSessions = s.quorvelSessions();
  c.onlineOrderDrafts = s.onlineOrderDrafts();
  c.apiIntegrations = s.apiIntegrations();
  c.vendors = s.vendors();
  c.purchaseBills = s.purchaseBills();
  c.databaseActions = s.databaseActions();
  c.appErrorLogs = s.appErrorLogs();
  c.orderAlerts = s.orderAlerts();
  c.deductStockPurchasesFromCash = s.deductStockPurchasesFromCash();
  c.unreadWifiOrderCount = s.unreadWifiOrderCount();
  c.unreadOrderAlertCount = s.unreadOrderAlertCount();
  c.pendingSyncChangeCount = s.pendingSyncChangeCount();
  c.pendingSyncChanges = s.pendingSyncChanges();
  c.lastSyncAttemptAt = s.lastSyncAttemptAt();
  c.lastSuccessfulSyncAt = s.lastSuccessfulSyncAt();
  c.superAdminSignedIn = s.superAdminSignedIn();
  c.restaurantAccount = s.restaurantAccount();
  c.adminRestaurants = s.adminRestaurants();
  c.deletedAdminRestaurantIds = s.deletedAdminRestaurantIds();
  c.selectedLocationId = s.selectedLocationId();
  c.ticketCounter = s.ticketCounter();
  c.stamps = s.stamps();
  if (s.activeTicket()) c.activeTicketId = s.activeTicket()->id;
  c.currentUser = s.currentUser();
  from.reset();
  return c;
}

// The records of a first start (the seeded store's), to add to.
inline store::StoreContents seededContents() {
  return contentsOf(store::InMemoryPosStore::seeded());
}

inline std::unique_ptr<store::InMemoryPosStore> storeOf(store::StoreContents contents,
                                                        store::StoreServices services = {}) {
  return std::make_unique<store::InMemoryPosStore>(std::move(contents), std::move(services));
}

}  // namespace bench
