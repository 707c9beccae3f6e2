#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "cloud/cloud_value.h"
#include "core/clock.h"
#include "models/api_integration.h"
#include "models/menu.h"
#include "models/settings.h"
#include "models/ticket.h"

// Where a restaurant's own cloud documents live, and whether the cloud sync may run. Pure
// functions of the settings passed in.
namespace cloud {

// The restaurant path trimmed, blank segments dropped and the rest joined by single "/";
// "restaurants/main" when the setting is blank. "" only for a setting of separators and blanks.
QString normalizedFirestoreRestaurantPath(const models::PosSettings& settings);

QString firestoreOrderCollectionPath(const models::PosSettings& settings);
QString firestoreMenuItemCollectionPath(const models::PosSettings& settings);
QString firestorePublicMenuItemCollectionPath(const models::PosSettings& settings);
QString firestoreDeliveryMenuItemCollectionPath(const models::PosSettings& settings);

// A project id and a restaurant path are set.
bool firebaseTargetConfigured(const models::PosSettings& settings);
// The hybrid offline-first mode with a configured target: the only state in which sync runs.
bool onlineOrderSyncReady(const models::PosSettings& settings);
// Why the sync runs or not, as the status line says it.
QString onlineOrderSyncStatusMessage(const models::PosSettings& settings);

// --- Documents ---

// The cloud form of a ticket in the restaurant's order collection; the same form comes back
// through the order listener into the store's import. Pure: reads the ticket, the settings and
// the time passed in.
ValueMap firestoreOrderDocument(const models::Ticket& ticket, const models::PosSettings& settings,
                                const core::DateTime& updatedAt);
QString orderSource(const models::Ticket& ticket);
// Whether an order document names the bound device that wrote it (`syncQueue.deviceUid`; the
// rules hold a device to the truth and let nobody else name one). Only such a document's
// settled parts (payments, an end, an invoice) are taken.
bool orderDocumentNamesItsDevice(const ValueMap& document);

// The three cloud copies of a menu item: the private one (all of it), the guest one (what the
// phone menu may show) and the delivery one (the guest copy at delivery prices). Availability is
// evaluated on `clock` at the moment they are built.
ValueMap firestoreMenuItemDocument(const models::MenuItem& item, const core::Clock& clock);
ValueMap firestorePublicMenuItemDocument(const models::MenuItem& item,
                                         const std::optional<QString>& categoryName,
                                         const core::Clock& clock);
ValueMap firestoreDeliveryMenuItemDocument(
    const models::MenuItem& item,
    const std::vector<std::shared_ptr<models::ApiIntegration>>& integrations,
    const std::optional<QString>& categoryName, const core::Clock& clock);

}  // namespace cloud
