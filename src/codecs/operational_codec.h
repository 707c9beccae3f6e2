/*
 * Pairs a writer with two readers for each operational record, so a model goes out as core::Json
 * and comes back from either a core::Json value or a core::JsonView. Readers hand back a shared
 * pointer, while writers take the model itself. A reader that can fill in a time takes the clock
 * as a parameter, so the caller decides what "now" means, and a fixed clock makes reading
 * repeatable. The two readers of a record have to stay in step, or the same stored text would give
 * different models depending on how it was parsed.
 */
#pragma once

#include <memory>

#include "core/clock.h"
#include "core/json.h"
#include "core/json_view.h"
#include "models/api_integration.h"
#include "models/operational.h"

// The stored forms of the operational records: stock, customers, the cash drawer, phone-menu
// visits, online drafts, API integrations, suppliers and their bills, logs, incoming-order
// alerts, the cloud queue and the print queue. Readers take an object (anything else reads as an
// empty one) and never fail; the clock gives "now" for times that are missing or unreadable.
namespace codecs {

// Takes the item, not the shared pointer its reader returns, so a caller holding a pointer must
// rule out null before it dereferences. The same holds for the other writers below.
core::Json inventoryItemToJson(const models::InventoryItem& item);
// Without a clock parameter there is no source of "now" here; a time field added to this record
// would need the signature changed in both overloads.
std::shared_ptr<models::InventoryItem> inventoryItemFromJson(const core::Json& map);
std::shared_ptr<models::InventoryItem> inventoryItemFromJson(const core::JsonView& map);

core::Json customerToJson(const models::Customer& customer);
std::shared_ptr<models::Customer> customerFromJson(const core::Json& map);
std::shared_ptr<models::Customer> customerFromJson(const core::JsonView& map);

core::Json cashMovementToJson(const models::CashMovement& movement);
// A movement without a readable time gets the moment of reading, so reading the same stored record
// twice can give two different times.
std::shared_ptr<models::CashMovement> cashMovementFromJson(const core::Json& map,
                                                           const core::Clock& clock);
std::shared_ptr<models::CashMovement> cashMovementFromJson(const core::JsonView& map,
                                                           const core::Clock& clock);

core::Json stockMovementToJson(const models::StockMovement& movement);
std::shared_ptr<models::StockMovement> stockMovementFromJson(const core::Json& map,
                                                             const core::Clock& clock);
std::shared_ptr<models::StockMovement> stockMovementFromJson(const core::JsonView& map,
                                                             const core::Clock& clock);

core::Json quorvelSessionToJson(const models::QuorvelSession& session);
// The caller cannot tell from the result whether a time was stored or filled in from the clock.
std::shared_ptr<models::QuorvelSession> quorvelSessionFromJson(const core::Json& map,
                                                               const core::Clock& clock);
std::shared_ptr<models::QuorvelSession> quorvelSessionFromJson(const core::JsonView& map,
                                                               const core::Clock& clock);

core::Json onlineOrderDraftToJson(const models::OnlineOrderDraft& draft);
std::shared_ptr<models::OnlineOrderDraft> onlineOrderDraftFromJson(const core::Json& map,
                                                                   const core::Clock& clock);
std::shared_ptr<models::OnlineOrderDraft> onlineOrderDraftFromJson(const core::JsonView& map,
                                                                   const core::Clock& clock);

// The key is stored protected and read back to its clear text.
core::Json apiIntegrationToJson(const models::ApiIntegration& integration);
// The model returned holds the key in clear text, so it should reach storage only through
// apiIntegrationToJson.
std::shared_ptr<models::ApiIntegration> apiIntegrationFromJson(const core::Json& map);
std::shared_ptr<models::ApiIntegration> apiIntegrationFromJson(const core::JsonView& map);
// The provider of an integration stored without one, from its name (any JSON value).
QString deliveryProviderKey(const core::Json& name);

core::Json vendorToJson(const models::Vendor& vendor);
// Unlike customerFromJson this needs a clock, so a loader must have one before it reads suppliers.
std::shared_ptr<models::Vendor> vendorFromJson(const core::Json& map, const core::Clock& clock);
std::shared_ptr<models::Vendor> vendorFromJson(const core::JsonView& map, const core::Clock& clock);

// A bill without a readable due date is due on its bill date.
core::Json purchaseBillToJson(const models::PurchaseBill& bill);
// The due date rests on the bill date, which therefore has to be settled first. With a bill date
// of 5 March and no readable due date, both are 5 March; with neither readable, both come from the
// clock.
std::shared_ptr<models::PurchaseBill> purchaseBillFromJson(const core::Json& map,
                                                           const core::Clock& clock);
std::shared_ptr<models::PurchaseBill> purchaseBillFromJson(const core::JsonView& map,
                                                           const core::Clock& clock);

core::Json databaseActionToJson(const models::DatabaseActionLog& action);
// A damaged entry still gives a record, so a caller that wants to leave it out has to look at the
// fields rather than wait for an error.
std::shared_ptr<models::DatabaseActionLog> databaseActionFromJson(const core::Json& map,
                                                                  const core::Clock& clock);
std::shared_ptr<models::DatabaseActionLog> databaseActionFromJson(const core::JsonView& map,
                                                                  const core::Clock& clock);

core::Json appErrorLogToJson(const models::AppErrorLog& log);
std::shared_ptr<models::AppErrorLog> appErrorLogFromJson(const core::Json& map,
                                                         const core::Clock& clock);
std::shared_ptr<models::AppErrorLog> appErrorLogFromJson(const core::JsonView& map,
                                                         const core::Clock& clock);

core::Json incomingOrderAlertToJson(const models::IncomingOrderAlert& alert);
std::shared_ptr<models::IncomingOrderAlert> incomingOrderAlertFromJson(const core::Json& map,
                                                                       const core::Clock& clock);
std::shared_ptr<models::IncomingOrderAlert> incomingOrderAlertFromJson(const core::JsonView& map,
                                                                       const core::Clock& clock);

core::Json pendingSyncChangeToJson(const models::PendingSyncChange& change);
// A queue entry that is not an object also comes back as a record with default fields, so the
// caller decides whether it is worth keeping in the queue.
std::shared_ptr<models::PendingSyncChange> pendingSyncChangeFromJson(const core::Json& map,
                                                                     const core::Clock& clock);
std::shared_ptr<models::PendingSyncChange> pendingSyncChangeFromJson(const core::JsonView& map,
                                                                     const core::Clock& clock);

core::Json printJobToJson(const models::PrintJob& job);
std::shared_ptr<models::PrintJob> printJobFromJson(const core::Json& map, const core::Clock& clock);
std::shared_ptr<models::PrintJob> printJobFromJson(const core::JsonView& map,
                                                   const core::Clock& clock);

}  // namespace codecs
