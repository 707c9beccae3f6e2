#pragma once

#include <QString>

#include "models/settings.h"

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

}  // namespace cloud
