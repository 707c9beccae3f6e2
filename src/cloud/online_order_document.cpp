#include "cloud/online_order_document.h"

#include <QStringList>

#include "core/text.h"

namespace cloud {

namespace {

QString underRestaurant(const models::PosSettings& settings, const char* collection) {
  return normalizedFirestoreRestaurantPath(settings) + QLatin1Char('/') + QLatin1String(collection);
}

}  // namespace

QString normalizedFirestoreRestaurantPath(const models::PosSettings& settings) {
  QString path = core::trimText(settings.firestoreRestaurantPath);
  if (path.isEmpty()) path = QStringLiteral("restaurants/main");
  QStringList kept;
  for (const QString& segment : path.split(QLatin1Char('/'))) {
    const QString trimmed = core::trimText(segment);
    if (!trimmed.isEmpty()) kept << trimmed;
  }
  return kept.join(QLatin1Char('/'));
}

QString firestoreOrderCollectionPath(const models::PosSettings& settings) {
  return underRestaurant(settings, "orders");
}

QString firestoreMenuItemCollectionPath(const models::PosSettings& settings) {
  return underRestaurant(settings, "menuItems");
}

QString firestorePublicMenuItemCollectionPath(const models::PosSettings& settings) {
  return underRestaurant(settings, "publicMenuItems");
}

QString firestoreDeliveryMenuItemCollectionPath(const models::PosSettings& settings) {
  return underRestaurant(settings, "deliveryMenuItems");
}

bool firebaseTargetConfigured(const models::PosSettings& settings) {
  return !core::trimText(settings.firebaseProjectId).isEmpty() &&
         !normalizedFirestoreRestaurantPath(settings).isEmpty();
}

bool onlineOrderSyncReady(const models::PosSettings& settings) {
  return settings.databaseMode == models::DatabaseMode::hybridOfflineFirst &&
         firebaseTargetConfigured(settings);
}

QString onlineOrderSyncStatusMessage(const models::PosSettings& settings) {
  if (settings.databaseMode != models::DatabaseMode::hybridOfflineFirst)
    return QStringLiteral("Offline only. Cloud sync is disabled.");
  if (core::trimText(settings.firebaseProjectId).isEmpty())
    return QStringLiteral("Hybrid cloud connection is not configured.");
  // A path of separators and blanks names no restaurant: say so rather than "ready".
  if (normalizedFirestoreRestaurantPath(settings).isEmpty())
    return QStringLiteral("Restaurant cloud path is missing.");
  return QStringLiteral("Hybrid First Offline cloud sync is ready.");
}

}  // namespace cloud
