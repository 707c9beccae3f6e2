#include "core/text.h"
#include "identity/identity_constants.h"
#include "identity/restaurant_links.h"
#include "store/pos_store.h"

// The two phone-menu links of this device: the guests' menu on the restaurant's own network when
// the local server is there to serve it, else the phone menu on the service's site.

namespace store {

QString InMemoryPosStore::customerMenuLink() const {
  if (localMenuUrl_) {
    const QString local = core::trimText(localMenuUrl_());
    if (!local.isEmpty()) return local;
  }
  QString root = core::trimText(settings.adminDomain);
  if (root.isEmpty()) root = identity::defaultSiteAddress();
  return identity::_adminRestaurantQuorvelLink(root, core::trimText(settings.customerMenuToken));
}

QString InMemoryPosStore::quorvelRouterCustomerMenuLink() const {
  return identity::_adminRestaurantQuorvelRouterLink(customerMenuLink());
}

}  // namespace store
