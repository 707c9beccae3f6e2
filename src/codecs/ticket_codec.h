#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/json_view.h"
#include "models/enums.h"
#include "models/restaurant.h"
#include "models/settings.h"
#include "models/ticket.h"

// The stored form of tickets with their lines and payments, and the e-invoice export object.
// A ticket object is self-contained (each line carries a copy of its menu item, each ticket a
// copy of its opening user). On reading, the records of the same document are preferred, found
// by the id the object names or else by the id of its copy (the id that writing it again would
// name, so that a read, a write and a read give the same records), so that tickets share their
// user and menu item records with the store. A settled ticket (a payment or a prepared e-invoice,
// models::ticketKeepsItemsAsSold) is the exception: its lines read their own copies, the items
// as sold.
namespace codecs {

// The indexes the snapshot reader builds over the store's users and menu items.
using UsersById = QHash<QString, std::shared_ptr<models::AppUser>>;
using MenuItemsById = QHash<QString, std::shared_ptr<models::MenuItem>>;

core::Json ticketToJson(const models::Ticket& ticket);
core::Json ticketLineToJson(const models::TicketLine& line);

// The objects of the menu items and opening users that tickets have written so far, for one
// pass over a store that does not change meanwhile: each record's object is then built once
// however many tickets and lines hold it.
struct TicketJsonCache {
  std::unordered_map<const models::MenuItem*, core::Json> items;
  std::unordered_map<const models::AppUser*, core::Json> users;  // nullptr: no user
};
core::Json ticketToJson(const models::Ticket& ticket, TicketJsonCache* cache);
core::Json ticketLineToJson(const models::TicketLine& line, TicketJsonCache* cache);
core::Json paymentToJson(const models::TicketPayment& payment);

// The items as sold that the lines of settled tickets have read so far, for one read of a
// document: lines whose copies hold the same values share one record.
struct SoldItemCopies {
  QHash<QString, std::vector<std::shared_ptr<models::MenuItem>>> byId;
  // The record that each copy read from a parsed document became, by a fingerprint of its JSON
  // value, so that a copy met again is not read again.
  QHash<std::uint64_t, std::shared_ptr<models::MenuItem>> byPrint;
};

// The clock gives "now" for times that are missing or unreadable. `soldItems` (optional) shares
// the copies of settled tickets' items between the tickets of one document.
std::shared_ptr<models::Ticket> ticketFromJson(const core::Json& map, const UsersById& users,
                                               const MenuItemsById& menuItems,
                                               const core::Clock& clock,
                                               SoldItemCopies* soldItems = nullptr);
std::shared_ptr<models::Ticket> ticketFromJson(const core::JsonView& map, const UsersById& users,
                                               const MenuItemsById& menuItems,
                                               const core::Clock& clock,
                                               SoldItemCopies* soldItems = nullptr);
// `asSold`: the line's ticket is settled, so the line reads its own copy of the item.
std::shared_ptr<models::TicketLine> ticketLineFromJson(const core::Json& map,
                                                       const MenuItemsById& menuItems,
                                                       const core::Clock& clock,
                                                       bool asSold = false,
                                                       SoldItemCopies* soldItems = nullptr);
std::shared_ptr<models::TicketLine> ticketLineFromJson(const core::JsonView& map,
                                                       const MenuItemsById& menuItems,
                                                       const core::Clock& clock,
                                                       bool asSold = false,
                                                       SoldItemCopies* soldItems = nullptr);
std::shared_ptr<models::TicketPayment> paymentFromJson(const core::Json& map,
                                                       const core::Clock& clock);
std::shared_ptr<models::TicketPayment> paymentFromJson(const core::JsonView& map,
                                                       const core::Clock& clock);

// A sale type from a stored value (any JSON value), with the older names "waiter",
// "staff_orders", "drive_thru" and "drivethru"; exact and case-sensitive otherwise.
models::SaleType saleTypeFromJson(const core::Json& raw, models::SaleType fallback);
models::SaleType saleTypeFromJson(const core::JsonView& raw, models::SaleType fallback);

// The export object of a ticket's e-invoice, with the profile, country and currency of the
// settings at the time of writing. Never read back.
core::Json ticketEInvoiceToJson(const models::Ticket& ticket, const models::PosSettings& settings);

}  // namespace codecs
