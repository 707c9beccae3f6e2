#pragma once

#include <QString>
#include <optional>

#include "core/date_time.h"
#include "models/menu.h"

namespace models {

// A delivery or API partner of the restaurant.
struct ApiIntegration {
  QString id{};
  QString name{};  // also the source name of online sales made for it
  QString apiLink{};
  QString apiKey{};
  bool active = true;
  QString provider{};
  QString storeId{};
  bool menuSyncEnabled = true;
  bool orderWebhookEnabled = true;
  double priceMarkupPercent = 0;
  QString webhookPath{};
  QString syncStatus = QStringLiteral("Not connected");
  std::optional<core::DateTime> lastMenuSyncAt{};
  std::optional<core::DateTime> lastOrderReceivedAt{};

  // "generic" for the general delivery channel, else the normalised provider key.
  QString providerKey() const;
  // The item's own price at this provider when it has one, else the delivery channel price with
  // the markup; never below 0 and never rounded.
  double deliveryPriceFor(const MenuItem& item) const;
};

}  // namespace models
