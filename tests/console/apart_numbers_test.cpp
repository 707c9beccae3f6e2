// Two counters that take orders and invoice them while apart: no order number is given twice and
// each keeps a whole invoice chain of its own, on both counters and in the cloud.

#include <QSet>

#include "installations_fixture.h"
#include "support/invoice_chains.h"
#include "tcp_cut.h"

namespace installations {
namespace {

TEST_F(InstallationsTest, CountersApartGiveNoNumberOrInvoiceTwice) {
  TcpCut toB(emulators.firestore);
  auto ap = firstCounter(0.5);
  Installation& a = *ap;
  auto bp =
      nextCounter(QStringLiteral("b"), [&](Installation& i) { i.documentsThrough(toB.address()); });
  Installation& b = *bp;
  ASSERT_TRUE(b.store().login(QStringLiteral("1234")));
  // Each was given its place among the restaurant's installations.
  ASSERT_TRUE(runUntil(
      [&] {
        return a.store().settings().installationNumber == 1 &&
               b.store().settings().installationNumber == 2;
      },
      20'000))
      << a.store().settings().installationNumber << " " << b.store().settings().installationNumber;

  // Apart: both take orders and are paid for them (each payment issues an invoice).
  toB.cut();
  QStringList made;
  for (int i = 0; i < 4; ++i) {
    made << a.order(QStringLiteral("Tea"));
    a.pay(made.back());
    made << b.order(QStringLiteral("Tea"));
    b.pay(made.back());
  }
  ASSERT_TRUE(toB.mend());
  const auto together = [&] {
    for (const QString& id : made)
      for (Installation* i : {&a, &b}) {
        const auto t = i->store().ticketById(id);
        if (!t || t->payments.empty() || t->invoiceUuid.isEmpty()) return false;
      }
    return a.settled() && b.settled();
  };
  ASSERT_TRUE(runUntil(together, 30'000)) << "the orders made apart did not cross";

  for (Installation* i : {&a, &b}) {
    QSet<QString> numbers;
    int invoices = 0;
    for (const auto& t : i->store().tickets()) {
      EXPECT_FALSE(numbers.contains(t->number)) << t->number.toStdString();
      numbers.insert(t->number);
      if (!t->invoiceUuid.isEmpty()) ++invoices;
    }
    EXPECT_EQ(invoices, made.size());
    EXPECT_EQ(store_test::invoiceChainFaults(i->store()), QStringList());
  }
  // B's numbers and invoices are its own: "<n>-2", in the second block.
  const auto fromB = b.store().ticketById(made[1]);
  EXPECT_TRUE(fromB->number.endsWith(QStringLiteral("-2"))) << fromB->number.toStdString();
  EXPECT_GT(fromB->invoiceSequence, store::EInvoiceChain::kInvoiceBlock);
  // The cloud's documents agree.
  QSet<QString> inTheCloud;
  for (const cloud::DocumentSnapshot& d : await(admin->collection(orders))) {
    const QString number = d.data[QStringLiteral("orderNumber")].textForm();
    EXPECT_FALSE(inTheCloud.contains(number)) << number.toStdString();
    inTheCloud.insert(number);
  }
}

}  // namespace
}  // namespace installations
