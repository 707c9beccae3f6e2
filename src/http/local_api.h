#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/json.h"
#include "http/local_api_handler.h"
#include "models/operational.h"
#include "models/ticket.h"

namespace store {
class InMemoryPosStore;
}

namespace http {

// A guest's order as the order route read it, in the order of the store's intake arguments.
struct GuestOrder {
  QString carColorHex;  // "" for a table
  QString reference;    // car plate or table
  QString clientIp;
  QString clientMac;
  QString customerLabel;  // the reference again
  QString notes;
  std::vector<models::MenuOrderSelection> selections;
  QString sessionSignature;
  QString sessionTimestamp;
};

// Puts a checked guest order into the store and answers the new ticket.
using GuestOrderIntake = std::function<std::shared_ptr<models::Ticket>(const GuestOrder&)>;

// The store's own intake of phone-menu orders (createQuorvelOrder).
GuestOrderIntake storeOrderIntake(store::InMemoryPosStore& store);

// The bodies of the JSON routes, built from the store at the moment of each request.
class LocalApi final : public LocalApiHandler {
 public:
  // Orders go to the store's createQuorvelOrder unless another intake is given.
  explicit LocalApi(store::InMemoryPosStore& store, GuestOrderIntake intake = nullptr);

  core::Json menuPayload() override { return _menuPayload(); }
  core::Json ordersPayload() override { return _quorvelOrdersPayload(); }
  core::Json customerDisplayPayload() override;
  core::Json createOrder(const core::Json& body, const QString& peerAddress,
                         const QString& queryMac) override {
    return _createOrderPayload(body, peerAddress, queryMac);
  }

  // Reads and checks the posted body; throws FormatError with the guest's message.
  GuestOrder readGuestOrder(const core::Json& body, const QString& peerAddress,
                            const QString& queryMac) const;

 private:
  core::Json _menuPayload() const;
  core::Json _quorvelOrdersPayload() const;
  core::Json _createOrderPayload(const core::Json& body, const QString& peerAddress,
                                 const QString& queryMac);

  store::InMemoryPosStore& store_;
  GuestOrderIntake intake_;
};

// The state of the store's active ticket for the LAN customer display.
core::Json customerDisplayPayloadForStore(const store::InMemoryPosStore& store);

}  // namespace http
