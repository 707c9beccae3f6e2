#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <optional>

#include "core/json.h"
#include "core/json_text.h"

namespace http {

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
  // POST /api/orders: the body object, the connection's peer address ("" when none) and the
  // request's query parameter "mac" ("" when absent). Answers the 201 summary.
  virtual core::Json createOrder(const core::Json& body, const QString& peerAddress,
                                 const QString& queryMac) = 0;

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
