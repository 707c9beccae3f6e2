// This device's two phone-menu links: the local one when the local server is there, else the
// one on the service's site.

#include "core/text.h"
#include "identity/identity_constants.h"
#include "identity/restaurant_links.h"
#include "store/pos_store.h"

namespace store {

QString InMemoryPosStore::localServerMenuUrl() const {
  return localMenuUrl_ ? core::trimText(localMenuUrl_()) : QString();
}

QString InMemoryPosStore::customerMenuLink() const {
  const QString local = localServerMenuUrl();
  if (!local.isEmpty()) return local;
  QString root = core::trimText(settings_.adminDomain);
  if (root.isEmpty()) root = identity::defaultSiteAddress();
  return identity::adminRestaurantQuorvelLink(root, core::trimText(settings_.customerMenuToken));
}

QString InMemoryPosStore::quorvelRouterCustomerMenuLink() const {
  return identity::adminRestaurantQuorvelRouterLink(customerMenuLink());
}

}  // namespace store
