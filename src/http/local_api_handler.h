#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

#include "core/json.h"
#include "core/json_text.h"

namespace http {

// A posted order as the server's thread read it, for the store's thread to make. This form holds
// the body as it was read; a handler may read it further there (LocalApi checks every rule that
// needs nothing of the store).
struct PostedOrder {
  virtual ~PostedOrder() = default;
  core::Json body;
  QString peerAddress;  // of the connection, "" when none
  QString queryMac;     // the request's query parameter "mac", "" when absent
};

// What the JSON routes of the local server answer. The server owns routing, headers and errors;
// an implementation builds each body from the store at the moment of the request. A refusal of
// the guest's input throws FormatError (400); any other exception becomes a 500.
class LocalApiHandler {
 public:
  virtual ~LocalApiHandler() = default;

  // GET /api/menu-items
  virtual core::Json menuPayload() = 0;
  // GET /api/orders
  virtual core::Json ordersPayload() = 0;
  // GET /api/customer-display
  virtual core::Json customerDisplayPayload() = 0;
  // POST /api/orders, in two steps. The first reads the body object (as readJsonBody gave it),
  // the connection's peer address and the query's "mac" as far as that needs nothing of the store,
  // and may run on any thread: the server runs it on its own, so that a body of any shape costs
  // the store's thread nothing. It throws FormatError for a body it refuses whatever the store
  // holds. The second, on the store's thread, makes the order and answers the 201 summary.
  virtual std::shared_ptr<const PostedOrder> readOrder(core::Json body, const QString& peerAddress,
                                                       const QString& queryMac) const {
    auto order = std::make_shared<PostedOrder>();
    order->body = std::move(body);
    order->peerAddress = peerAddress;
    order->queryMac = queryMac;
    return order;
  }
  virtual core::Json createOrder(const PostedOrder& order) = 0;

  // After a request that changed the store for someone outside the counter (an order): a future
  // that finishes once a save holding the change is on disk, and fails when that save failed.
  // None when there is no storage to wait for.
  virtual std::optional<QFuture<void>> storedDurably() { return std::nullopt; }
  // What the guest who placed the order `ticketId` was told in the end: its 201, or the 503 of
  // an order the counter kept without having saved it (or no answer at all).
  virtual void guestOrderAnswered(const QString& ticketId, bool confirmed) {
    (void)ticketId;
    (void)confirmed;
  }

  // The three GET bodies as the routes send them: compact UTF-8 JSON. An implementation may
  // answer the text of its last build while nothing that the body depends on has changed; the
  // bytes are always those that a fresh build gives.
  virtual QByteArray menuText() { return core::writeJsonUtf8(menuPayload()); }
  virtual QByteArray ordersText() { return core::writeJsonUtf8(ordersPayload()); }
  virtual QByteArray customerDisplayText() { return core::writeJsonUtf8(customerDisplayPayload()); }
};

}  // namespace http
