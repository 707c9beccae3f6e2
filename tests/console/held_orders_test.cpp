// Two installations of one restaurant over the emulators: what one does with an order that both
// hold (a payment, a close) reaches the other within seconds, and an order open in a cashier's
// editor is not changed under them.

#include <QElapsedTimer>

#include "installations_fixture.h"

namespace installations {
namespace {

using models::TicketStatus;

// How long until `check` holds, or -1 after 20 s.
template <typename Check>
qint64 timeUntil(Check check) {
  QElapsedTimer clock;
  clock.start();
  if (!runUntil(check, 20'000)) return -1;
  return clock.elapsed();
}

std::shared_ptr<const models::Ticket> ticketOf(Installation& i, const QString& id) {
  return i.store().ticketById(id);
}

bool paidAndClosed(Installation& i, const QString& id, std::size_t payments) {
  const auto t = ticketOf(i, id);
  return t && t->status == TicketStatus::closed && t->payments.size() == payments;
}

TEST_F(InstallationsTest, APaymentAndACloseOnOneCounterReachTheOther) {
  auto ap = installation(QStringLiteral("a"));
  Installation& a = *ap;
  a.start();
  a.signInOnce(QStringLiteral("owner@grill.test"), QStringLiteral("member-pass"));
  ASSERT_TRUE(a.store().createFirstAdmin(QStringLiteral("Huda"), QStringLiteral("1234")));
  addItem(a.store(), QStringLiteral("Tea"), 0.5);
  ASSERT_TRUE(runUntil([&] { return a.settled() && a.store().lastSuccessfulSyncAt(); }, 20'000));
  auto bp = installation(QStringLiteral("b"));
  Installation& b = *bp;
  b.start();
  b.signInOnce(QStringLiteral("manager@grill.test"), QStringLiteral("member-pass"));
  ASSERT_TRUE(b.store().login(QStringLiteral("1234")));

  // A takes an order and B receives it; then A is paid in cash and closes it.
  const QString first = a.order(QStringLiteral("Tea"));
  ASSERT_TRUE(runUntil([&] { return b.holds(first); }, 20'000));
  ASSERT_TRUE(
      a.store().addPayment(models::PaymentType::cash, a.store().activeTicket()->balance()).ok());
  ASSERT_TRUE(a.store().updateTicketStatus(ticketOf(a, first), TicketStatus::closed).ok());
  const qint64 aToB = timeUntil([&] { return paidAndClosed(b, first, 1); });
  EXPECT_GE(aToB, 0) << "B still shows the order open or unpaid";
  EXPECT_LE(aToB, 5'000);
  // B's kitchen takes it off and B would not charge the guest again.
  EXPECT_TRUE(ticketOf(b, first)->balance() <= 0.001);

  // The other way, while the order is open in A's editor: B takes a card payment and closes it.
  const QString second = a.order(QStringLiteral("Tea"));
  ASSERT_EQ(a.store().activeTicket()->id, second);
  ASSERT_TRUE(runUntil([&] { return b.holds(second); }, 20'000));
  b.store().selectTicket(ticketOf(b, second));
  ASSERT_TRUE(
      b.store().addPayment(models::PaymentType::card, b.store().activeTicket()->balance()).ok());
  ASSERT_TRUE(b.store().updateTicketStatus(ticketOf(b, second), TicketStatus::closed).ok());
  const QString document = orders + QLatin1Char('/') + second;
  ASSERT_TRUE(runUntil(
      [&] {
        const cloud::DocumentSnapshot d = await(admin->get(document));
        return d.exists && d.data[QStringLiteral("status")] == cloud::Value("closed");
      },
      20'000));
  // Delivered to A by now; the cashier at A still sees the order as they had it.
  QTest::qWait(1'500);
  EXPECT_EQ(ticketOf(a, second)->status, TicketStatus::open);
  EXPECT_TRUE(ticketOf(a, second)->payments.empty());
  // Once A's editor lets go of it, A takes what B did.
  a.store().closeActiveTicketEditor();
  const qint64 bToA = timeUntil([&] { return paidAndClosed(a, second, 1); });
  EXPECT_GE(bToA, 0) << "A still shows the order open or unpaid";
  EXPECT_LE(bToA, 5'000);

  // Nothing is sent back and forth for ever, and the cloud's documents hold each payment.
  ASSERT_TRUE(runUntil([&] { return a.settled() && b.settled(); }, 20'000));
  for (const QString& id : {first, second}) {
    const cloud::DocumentSnapshot d = await(admin->get(orders + QLatin1Char('/') + id));
    EXPECT_EQ(d.data[QStringLiteral("status")], cloud::Value("closed")) << id.toStdString();
    EXPECT_EQ(d.data[QStringLiteral("payments")].toList().size(), 1u) << id.toStdString();
    EXPECT_EQ(ticketOf(a, id)->payments.size(), 1u) << id.toStdString();
    EXPECT_EQ(ticketOf(b, id)->payments.size(), 1u) << id.toStdString();
  }
}

}  // namespace
}  // namespace installations
