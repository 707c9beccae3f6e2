/*
 * Shared helpers for the print tests: a wait that keeps Qt events running, and builders for a
 * fixed clock, a seeded in-memory store and a sample ticket. The builders return new objects on
 * each call, so a test may change what it gets without touching another test's data.
 */
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>

#include "core/clock.h"
#include "store/pos_store.h"

namespace print_test {

// Runs the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
  // The condition is checked before the clock, so one that already holds returns true without
  // handling events, and one met during the last event pass still counts.
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline std::shared_ptr<core::FixedClock> fixedClock() {
  return std::make_shared<core::FixedClock>(core::DateTime::fromFields(2024, 3, 5, 14, 7, 9, 120));
}

// The default clock is made anew per call; pass your own pointer to keep a handle on the clock the
// store uses.
inline std::unique_ptr<store::InMemoryPosStore> seededStore(
    std::shared_ptr<core::FixedClock> clock = fixedClock()) {
  store::StoreServices services;
  services.clock = std::move(clock);
  return store::InMemoryPosStore::seeded(services);
}

// A saved quick-sale ticket of the main branch: 2 x Burger at 2.500 with 5 % tax, paid in cash
// with 10.000 handed over.
inline std::shared_ptr<models::Ticket> sampleTicket() {
  auto user = std::make_shared<models::AppUser>();
  user->id = QStringLiteral("user-1");
  user->name = QStringLiteral("Sara");
  user->cashierNumber = QStringLiteral("7");

  auto burger = std::make_shared<models::MenuItem>(models::MenuItemFields{
      .id = QStringLiteral("menu-1"),
      .categoryId = QStringLiteral("cat-food"),
      .name = QStringLiteral("Burger"),
      .nameAr = QStringLiteral("برجر"),
      .price = 2.5,
      .taxRate = 0.05,
  });
  auto line = std::make_shared<models::TicketLine>();
  line->id = QStringLiteral("line-1");
  line->item = burger;
  line->quantity = 2;

  auto payment = std::make_shared<models::TicketPayment>();
  payment->id = QStringLiteral("pay-1");
  payment->type = models::PaymentType::cash;
  // 2 x 2.500 is 5.000, plus 5 % tax gives 5.250; of the 10.000 handed over, 4.750 is change.
  // These figures are set by hand, so change them together.
  payment->amount = 5.25;
  payment->tenderedAmount = 10;
  payment->changeDue = 4.75;

  auto ticket = std::make_shared<models::Ticket>();
  ticket->id = QStringLiteral("ticket-1");
  ticket->number = QStringLiteral("1001");
  ticket->openedAt = core::DateTime::fromFields(2024, 3, 5, 14, 7, 9);
  ticket->openedBy = user;
  ticket->branchId = QStringLiteral("branch-main");
  ticket->saleType = models::SaleType::quick;
  ticket->cashCounterNumber = QStringLiteral("2");
  ticket->lines = {line};
  ticket->payments = {payment};
  return ticket;
}

}  // namespace print_test
