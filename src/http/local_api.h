#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/json.h"
#include "http/local_api_handler.h"
#include "models/operational.h"
#include "models/ticket.h"
#include "store/store_change.h"

namespace store {
class InMemoryPosStore;
}

namespace http {

// The state of the store's active ticket for the LAN customer display.
core::Json customerDisplayPayloadForStore(const store::InMemoryPosStore& store);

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
  QString orderKey;  // the page's key of this order; "" from clients that send none
};

// A posted order as the server's thread checked it: every rule that needs nothing of the store,
// read in the rules' order up to the first it broke. The store's thread adds the rest (the phone
// menu is on, the items are on offer) and tells the first refusal in that same order.
struct CheckedGuestOrder final : PostedOrder {
  struct Line {
    QString itemId;
    int quantity = 0;
    QString sizeId;
    bool sizeIdTooLong = false;  // refused once the item is found on offer
  };
  QString orderKey;  // "" when none was sent, or when it was refused
  // The first of those rules the body broke, "" for none. It is told after the phone-menu rule;
  // one broken after the items were read also only once some item was found on offer.
  QString refusal;
  bool refusalAfterItems = false;
  QString reference;
  bool table = false;
  QString carColorHex;      // as posted (cut), "" for a table: the default comes with the items
  std::vector<Line> lines;  // the elements with an id and a quantity the order takes, in order
  QString clientIp;
  QString clientMac;
  QString notes;
  QString sessionSignature;
  QString sessionTimestamp;
};

// Puts a checked guest order into the store and answers the new ticket.
using GuestOrderIntake = std::function<std::shared_ptr<const models::Ticket>(const GuestOrder&)>;

// The store's own intake of phone-menu orders (createQuorvelOrder).
GuestOrderIntake storeOrderIntake(store::InMemoryPosStore& store);

// The bodies of the JSON routes, built from the store at the moment of each request.
class LocalApi final : public LocalApiHandler {
 public:
  // Orders go to the store's createQuorvelOrder unless another intake is given; `stored` gives the
  // save that an order's answer waits for (none: the answer goes at once).
  explicit LocalApi(store::InMemoryPosStore& store, GuestOrderIntake intake = nullptr,
                    std::function<QFuture<void>()> stored = nullptr);

  core::Json menuPayload() override { return _menuPayload(); }
  core::Json ordersPayload() override { return _quorvelOrdersPayload(); }
  core::Json customerDisplayPayload() override;
  // Checks the body: touches nothing of the store, so it runs on the server's thread.
  std::shared_ptr<const PostedOrder> readOrder(core::Json body, const QString& peerAddress,
                                               const QString& queryMac) const override {
    return checkGuestOrder(body, peerAddress, queryMac);
  }
  core::Json createOrder(const PostedOrder& order) override { return _createOrderPayload(order); }
  // Both steps at once.
  core::Json createOrder(const core::Json& body, const QString& peerAddress,
                         const QString& queryMac) {
    return _createOrderPayload(*checkGuestOrder(body, peerAddress, queryMac));
  }
  std::optional<QFuture<void>> storedDurably() override {
    if (!stored_) return std::nullopt;
    return stored_();
  }
  void guestOrderAnswered(const QString& ticketId, bool confirmed) override;

  // The texts are kept and answered again while no commit of the store touched what they are
  // made of and the local minute (which the menu's ordering hours compare with) is the same.
  QByteArray menuText() override;
  QByteArray ordersText() override;
  QByteArray customerDisplayText() override;

  // What the commit changed: the kept texts made of it are made again when next asked for.
  // Returns which of them (the menu, the orders, the display) it touched.
  struct Touched {
    bool menu = false;
    bool orders = false;
    bool display = false;
  };
  Touched storeChanged(const store::StoreChange& change);
  // What the commit changed of the store's own fields that the answers show.
  struct Moved {
    bool branch = false;  // the branch chosen
    bool name = false;    // the restaurant's name
  };
  static Touched touchedBy(const store::StoreChange& change, const Moved& moved);
  // How many times the menu's text was built, for tests and benchmarks.
  int menuBuilds() const { return menuText_.builds; }

  // The rules of a posted body that need nothing of the store; never throws.
  static std::shared_ptr<const CheckedGuestOrder> checkGuestOrder(const core::Json& body,
                                                                  const QString& peerAddress,
                                                                  const QString& queryMac);
  // The order of a checked body, with the rules that need the store; throws FormatError with the
  // guest's message. An order whose key the store already holds is answered with that order
  // before the rules after the first (createOrder), so that a guest who sends it again gets it
  // back whatever changed meanwhile.
  GuestOrder guestOrderOf(const CheckedGuestOrder& checked) const;
  GuestOrder readGuestOrder(const core::Json& body, const QString& peerAddress,
                            const QString& queryMac) const {
    return guestOrderOf(*checkGuestOrder(body, peerAddress, queryMac));
  }

 private:
  core::Json _menuPayload() const;
  core::Json _quorvelOrdersPayload() const;
  core::Json _customerDisplayPayload() const { return customerDisplayPayloadForStore(store_); }
  core::Json _createOrderPayload(const PostedOrder& order);
  void checkEnabled() const;  // throws "Quorvel is disabled." while the phone menu is off

  // One kept answer: its text and the local minute it was built at.
  struct KeptText {
    bool valid = false;
    std::int64_t minute = 0;
    QByteArray text;
    int builds = 0;
  };
  QByteArray keptOrBuilt(KeptText& kept, core::Json (LocalApi::*build)() const);

  store::InMemoryPosStore& store_;
  GuestOrderIntake intake_;
  std::function<QFuture<void>()> stored_;
  KeptText menuText_;
  KeptText ordersText_;
  KeptText displayText_;
  // The branch chosen and the restaurant's name as the store held them at the last commit.
  QString answeredBranch_;
  QString answeredName_;
};

}  // namespace http
