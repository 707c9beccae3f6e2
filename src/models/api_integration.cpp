/*
 * Turns a partner's provider text into a key and prices menu items with it.
 */
#include "models/api_integration.h"

#include <algorithm>

namespace models {

QString ApiIntegration::providerKey() const {
  // The channel key drops "-" and "_", so "delivery-api" counts as generic here; the provider key
  // alone would keep it.
  if (normalizeMenuChannelKey(provider) == u"delivery") return QStringLiteral("generic");
  return normalizeDeliveryProviderKey(provider);
}

double ApiIntegration::deliveryPriceFor(const MenuItem& item) const {
  const auto rider = item.deliveryRiderPriceForProvider(providerKey());
  if (rider && rider->priceOverride && *rider->priceOverride > 0.0001) {
    return *rider->priceOverride;
  }
  const double value =
      item.priceForOrderChannel(QStringLiteral("delivery")) * (1 + priceMarkupPercent / 100);
  return std::max(0.0, value);
}

}  // namespace models
