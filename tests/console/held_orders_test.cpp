// Two installations of one restaurant over the emulators: what one does with an order that both
// hold (a payment, a close) reaches the other within seconds, and an order open in a cashier's
// editor is not changed under them.

#include <QElapsedTimer>

#include "cloud/online_order_document.h"
#include "installations_fixture.h"

namespace installations {
namespace {

using models::TicketStatus;

std::shared_ptr<const models::Ticket> ticketOf(Installation& i, const QString& id) {
  return i.store().ticketById(id);
}

bool paidAndClosed(Installation& i, const QString& id, std::size_t payments) {
  const auto t = ticketOf(i, id);
  return t && t->status == TicketStatus::closed && t->payments.size() == payments;
}

TEST_F(InstallationsTest, APaymentAndACloseOnOneCounterReachTheOther) {
  auto ap = firstCounter();
  Installation& a = *ap;
  auto bp = nextCounter(QStringLiteral("b"));
  Installation& b = *bp;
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

// A staff login settles nothing on any counter: the rules refuse its payment, its close and its
// delete of an order, and a counter takes payments and an end only from a document that names the
// bound device that wrote it (a document written some other way, as a staff login would have, is
// taken without them).
TEST_F(InstallationsTest, AStaffLoginSettlesNoOrderOnAnyCounter) {
  auto ap = firstCounter();
  Installation& a = *ap;
  auto bp = nextCounter(QStringLiteral("b"));
  Installation& b = *bp;

  const QString held = a.order(QStringLiteral("Tea"));
  a.store().closeActiveTicketEditor();
  ASSERT_TRUE(runUntil([&] { return b.holds(held) && a.settled(); }, 20'000));
  const QString path = orders + QLatin1Char('/') + held;
  const double total = ticketOf(a, held)->total();
  const cloud::ValueList cash{cloud::ValueMap{{"id", "pay-staff"},
                                              {"type", "cash"},
                                              {"amount", total + 0.263},
                                              {"tenderedAmount", total + 0.263},
                                              {"changeDue", 0},
                                              {"paidAt", "2030-01-01T12:00:00.000"}}};
  const cloud::ValueMap settles{{"status", "closed"},
                                {"payments", cash},
                                {"updatedAt", "2030-01-01T12:00:00.000"},
                                {"localChangedAt", "2030-01-01T12:00:00.000"}};

  // The staff login's own calls are refused.
  addMember(QStringLiteral("cashier@grill.test"), slug, QStringLiteral("staff"), {"pos"});
  cloud::CloudApp& staffApp = backend->app(QStringLiteral("staff"));
  await(staffApp.auth().signInWithPassword(QStringLiteral("cashier@grill.test"),
                                           QStringLiteral("member-pass")));
  const auto refusal = [](QFuture<void> call) {
    try {
      await(call);
      return QString();
    } catch (const cloud::CloudError& e) {
      return e.code();
    }
  };
  EXPECT_EQ(refusal(staffApp.documents().merge(path, settles)), "permission-denied");
  EXPECT_EQ(refusal(staffApp.documents().remove(path)), "permission-denied");

  // Written past the rules in a staff login's shape (it names no device), a settled order and a
  // new paid one come to the counters unsettled.
  cloud::ValueMap planted = settles;
  planted.set(QStringLiteral("syncQueue"),
              cloud::ValueMap{{"deviceUid", ""},
                              {"installationId", ""},
                              {"localChangedAtUtc", "2030-01-01T12:00:00.000Z"}});
  await(admin->merge(path, planted));
  cloud::ValueMap fresh =
      cloud::firestoreOrderDocument(*ticketOf(a, held), a.store().settings(), a.store().now());
  fresh.set(QStringLiteral("orderId"), QStringLiteral("staff-made"));
  fresh.set(QStringLiteral("orderNumber"), QStringLiteral("9001"));
  for (const auto& [key, value] : planted) fresh.set(key, value);
  await(admin->set(orders + QStringLiteral("/staff-made"), fresh));
  // A later order of A's reaches B after those documents did.
  const QString later = a.order(QStringLiteral("Tea"));
  a.store().closeActiveTicketEditor();
  ASSERT_TRUE(
      runUntil([&] { return b.holds(later) && a.holds(QStringLiteral("staff-made")); }, 20'000));
  for (Installation* i : {&a, &b}) {
    for (const QString& id : {held, QStringLiteral("staff-made")}) {
      const auto t = ticketOf(*i, id);
      ASSERT_TRUE(t) << id.toStdString();
      EXPECT_EQ(t->status, TicketStatus::open) << id.toStdString();
      EXPECT_TRUE(t->payments.empty()) << id.toStdString();
      EXPECT_TRUE(t->invoiceUuid.isEmpty()) << id.toStdString();
    }
  }
  // A's next upload of the order does not carry the planted payment on in its own name.
  a.store().selectTicket(ticketOf(a, held));
  EXPECT_TRUE(a.store().addItem(a.store().menuItems().back()));
  a.store().closeActiveTicketEditor();
  ASSERT_TRUE(runUntil(
      [&] {
        const cloud::DocumentSnapshot d = await(admin->get(path));
        return a.settled() && d.data[QStringLiteral("items")].toList().size() == 1 &&
               d.data[QStringLiteral("items")].toList()[0].toMap()[QStringLiteral("quantity")] ==
                   cloud::Value(2);
      },
      20'000));
  const cloud::DocumentSnapshot after = await(admin->get(path));
  EXPECT_TRUE(after.data[QStringLiteral("payments")].toList().empty());
  EXPECT_EQ(after.data[QStringLiteral("status")], cloud::Value("open"));
  EXPECT_EQ(ticketOf(b, held)->status, TicketStatus::open);
}

}  // namespace
}  // namespace installations
