#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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

// The copies of one kind of record that the tickets of one document have read so far: copies
// that hold the same values become one record, shared by the tickets and lines that carry them.
template <typename Record>
struct RecordCopies {
  QHash<QString, std::vector<std::shared_ptr<Record>>> byId;
  // The record that each copy read from a parsed document became, by a fingerprint of its JSON
  // value, so that a copy met again is not read again.
  QHash<std::uint64_t, std::shared_ptr<Record>> byPrint;
};

// Texts that many tickets of a document hold, read as one shared text instead of a copy each:
// those that the document's other records hold too (the ids of branches, tables and customers,
// the names of cash counters), and the hash of each branch's latest invoice, which the branch's
// next invoice names as the one before it.
class SharedTexts {
 public:
  void add(const QString& text);
  // The shared text of these UTF-8 bytes, else a new text of them.
  QString text(std::string_view utf8) const;
  // The branch's latest invoice hash when it is these bytes, else a new text of them.
  QString previousInvoiceHash(const QString& branchId, std::string_view utf8) const;
  void noteInvoiceHash(const QString& branchId, std::string_view utf8, const QString& hash);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, QString, Hash, std::equal_to<>> texts_;
  QHash<QString, std::pair<std::string, QString>> latestInvoiceHash_;  // by branch id
};

// For one read of a document: the items as sold (or missing from the menu) that lines carry, the
// opening users that are not among the document's users (a user who has left, the stand-in user
// of an online order), and the texts that tickets share.
struct TicketCopies {
  RecordCopies<models::MenuItem> items;
  RecordCopies<models::AppUser> users;
  SharedTexts texts;
};

// The clock gives "now" for times that are missing or unreadable. `copies` (optional) shares the
// copies that the tickets of one document carry.
std::shared_ptr<models::Ticket> ticketFromJson(const core::Json& map, const UsersById& users,
                                               const MenuItemsById& menuItems,
                                               const core::Clock& clock,
                                               TicketCopies* copies = nullptr);
std::shared_ptr<models::Ticket> ticketFromJson(const core::JsonView& map, const UsersById& users,
                                               const MenuItemsById& menuItems,
                                               const core::Clock& clock,
                                               TicketCopies* copies = nullptr);
// `asSold`: the line's ticket is settled, so the line reads its own copy of the item.
std::shared_ptr<models::TicketLine> ticketLineFromJson(const core::Json& map,
                                                       const MenuItemsById& menuItems,
                                                       const core::Clock& clock,
                                                       bool asSold = false,
                                                       TicketCopies* copies = nullptr);
std::shared_ptr<models::TicketLine> ticketLineFromJson(const core::JsonView& map,
                                                       const MenuItemsById& menuItems,
                                                       const core::Clock& clock,
                                                       bool asSold = false,
                                                       TicketCopies* copies = nullptr);
std::shared_ptr<models::TicketPayment> paymentFromJson(const core::Json& map,
                                                       const core::Clock& clock);
std::shared_ptr<models::TicketPayment> paymentFromJson(const core::JsonView& map,
                                                       const core::Clock& clock);

// A sale type from a stored value (any JSON value), with the older names "waiter",
// "staff_orders", "drive_thru" and "drivethru"; exact and case-sensitive otherwise.
models::SaleType saleTypeFromJson(const core::Json& raw, models::SaleType fallback);
models::SaleType saleTypeFromJson(const core::JsonView& raw, models::SaleType fallback);

// The e-invoice record of a cloud order document (its "eInvoice" map) into `ticket`: its kind,
// record and lock. A map that names no invoice leaves the ticket as it is.
void readOrderDocumentInvoice(const core::Json& eInvoice, models::Ticket& ticket);

// The export object of a ticket's e-invoice, with the profile, country and currency of the
// settings at the time of writing. Never read back.
core::Json ticketEInvoiceToJson(const models::Ticket& ticket, const models::PosSettings& settings);

}  // namespace codecs
