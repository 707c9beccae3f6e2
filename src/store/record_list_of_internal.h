/*
 * Maps a record type to the store's member list of that type while compiling, so that one template
 * can work on tickets, tables or printers without a switch at run time. The caller gets the list
 * itself, not a copy, and can change it. Nothing is noted here about such a change, so the caller
 * has to tell the lookups over that list.
 */
#pragma once
// The store's list of the records of type T, for the store's own templates (followed_commit.h
// gives the public, read-only form).

#include "store/pos_store.h"

namespace store {

// T has to be exactly one of the types below: is_same_v takes neither a const form nor a derived
// class. _listOf<models::Ticket>() is tickets_.
template <typename T>
RecordList<T>& InMemoryPosStore::_listOf() {
  // The branches must stay one else-chain. The last one is then compiled only for a type that
  // matched nothing, and its condition depends on T so that it fails for that type alone.
  if constexpr (std::is_same_v<T, models::AppUser>)
    return users_;
  else if constexpr (std::is_same_v<T, models::DiningTable>)
    return tables_;
  else if constexpr (std::is_same_v<T, models::MenuCategory>)
    return categories_;
  else if constexpr (std::is_same_v<T, models::MenuItem>)
    return menuItems_;
  else if constexpr (std::is_same_v<T, models::ModifierGroup>)
    return modifierGroups_;
  else if constexpr (std::is_same_v<T, models::InventoryItem>)
    return inventory_;
  else if constexpr (std::is_same_v<T, models::Customer>)
    return customers_;
  else if constexpr (std::is_same_v<T, models::BusinessLocation>)
    return locations_;
  else if constexpr (std::is_same_v<T, models::RestaurantBranch>)
    return branches_;
  else if constexpr (std::is_same_v<T, models::Ticket>)
    return tickets_;
  else if constexpr (std::is_same_v<T, models::PrintJob>)
    return printJobs_;
  else if constexpr (std::is_same_v<T, models::CashMovement>)
    return cashMovements_;
  else if constexpr (std::is_same_v<T, models::StockMovement>)
    return stockMovements_;
  else if constexpr (std::is_same_v<T, models::QuorvelSession>)
    return quorvelSessions_;
  else if constexpr (std::is_same_v<T, models::OnlineOrderDraft>)
    return onlineOrderDrafts_;
  else if constexpr (std::is_same_v<T, models::ApiIntegration>)
    return apiIntegrations_;
  else if constexpr (std::is_same_v<T, models::Vendor>)
    return vendors_;
  else if constexpr (std::is_same_v<T, models::PurchaseBill>)
    return purchaseBills_;
  else if constexpr (std::is_same_v<T, models::DatabaseActionLog>)
    return databaseActions_;
  else if constexpr (std::is_same_v<T, models::AppErrorLog>)
    return appErrorLogs_;
  else if constexpr (std::is_same_v<T, models::IncomingOrderAlert>)
    return orderAlerts_;
  else if constexpr (std::is_same_v<T, models::AppPrinter>)
    return printers_;
  else if constexpr (std::is_same_v<T, models::PendingSyncChange>)
    return pendingSyncChanges_;
  else if constexpr (std::is_same_v<T, models::AdminRestaurantRecord>)
    return adminRestaurants_;
  else
    static_assert(sizeof(T) == 0, "not a list of the store");
}

}  // namespace store
