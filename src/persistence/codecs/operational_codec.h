#pragma once

#include <memory>

#include "core/clock.h"
#include "core/json.h"
#include "models/api_integration.h"
#include "models/operational.h"

// The stored forms of the operational records: stock, customers, the cash drawer, phone-menu
// visits, online drafts, API integrations, suppliers and their bills, logs, incoming-order
// alerts, the cloud queue and the print queue. Readers take an object (anything else reads as an
// empty one) and never fail; the clock gives "now" for times that are missing or unreadable.
namespace codecs {

core::Json _inventoryItemToJson(const models::InventoryItem& item);
std::shared_ptr<models::InventoryItem> _inventoryItemFromJson(const core::Json& map);

core::Json _customerToJson(const models::Customer& customer);
std::shared_ptr<models::Customer> _customerFromJson(const core::Json& map);

core::Json _cashMovementToJson(const models::CashMovement& movement);
std::shared_ptr<models::CashMovement> _cashMovementFromJson(const core::Json& map,
                                                            const core::Clock& clock);

core::Json _stockMovementToJson(const models::StockMovement& movement);
std::shared_ptr<models::StockMovement> _stockMovementFromJson(const core::Json& map,
                                                              const core::Clock& clock);

core::Json _quorvelSessionToJson(const models::QuorvelSession& session);
std::shared_ptr<models::QuorvelSession> _quorvelSessionFromJson(const core::Json& map,
                                                                const core::Clock& clock);

core::Json _onlineOrderDraftToJson(const models::OnlineOrderDraft& draft);
std::shared_ptr<models::OnlineOrderDraft> _onlineOrderDraftFromJson(const core::Json& map,
                                                                    const core::Clock& clock);

// The key is stored protected and read back to its clear text.
core::Json _apiIntegrationToJson(const models::ApiIntegration& integration);
std::shared_ptr<models::ApiIntegration> _apiIntegrationFromJson(const core::Json& map);
// The provider of an integration stored without one, from its name (any JSON value).
QString _deliveryProviderKey(const core::Json& name);

core::Json _vendorToJson(const models::Vendor& vendor);
std::shared_ptr<models::Vendor> _vendorFromJson(const core::Json& map, const core::Clock& clock);

// A bill without a readable due date is due on its bill date.
core::Json _purchaseBillToJson(const models::PurchaseBill& bill);
std::shared_ptr<models::PurchaseBill> _purchaseBillFromJson(const core::Json& map,
                                                            const core::Clock& clock);

core::Json _databaseActionToJson(const models::DatabaseActionLog& action);
std::shared_ptr<models::DatabaseActionLog> _databaseActionFromJson(const core::Json& map,
                                                                   const core::Clock& clock);

core::Json _appErrorLogToJson(const models::AppErrorLog& log);
std::shared_ptr<models::AppErrorLog> _appErrorLogFromJson(const core::Json& map,
                                                          const core::Clock& clock);

core::Json _incomingOrderAlertToJson(const models::IncomingOrderAlert& alert);
std::shared_ptr<models::IncomingOrderAlert> _incomingOrderAlertFromJson(const core::Json& map,
                                                                        const core::Clock& clock);

core::Json _pendingSyncChangeToJson(const models::PendingSyncChange& change);
std::shared_ptr<models::PendingSyncChange> _pendingSyncChangeFromJson(const core::Json& map,
                                                                      const core::Clock& clock);

core::Json _printJobToJson(const models::PrintJob& job);
std::shared_ptr<models::PrintJob> _printJobFromJson(const core::Json& map,
                                                    const core::Clock& clock);

}  // namespace codecs
