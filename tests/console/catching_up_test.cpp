// Two counters whose way to the documents service is cut and mended: once the service answers
// again, each catches up within seconds, however long the waits of its failed steps had grown.

#include "installations_fixture.h"
#include "tcp_cut.h"

namespace installations {
namespace {

TEST_F(InstallationsTest, ACounterCatchesUpWithinSecondsOfTheCloudsReturn) {
  TcpCut toA(emulators.firestore);
  TcpCut toB(emulators.firestore);
  // Every step that fails waits two minutes, as the back-off reaches after a few failures.
  const auto through = [](TcpCut& cut) {
    return [&cut](Installation& i) {
      i.documentsThrough(cut.address());
      i.firstRetryAfter(120s);
    };
  };
  auto ap = firstCounter(0.5, through(toA));
  Installation& a = *ap;
  auto bp = nextCounter(QStringLiteral("b"), through(toB));
  Installation& b = *bp;
  ASSERT_TRUE(b.store().login(QStringLiteral("1234")));
  ASSERT_GE(arrival(a, b, QStringLiteral("Tea")), 0);
  a.store().closeActiveTicketEditor();

  // The service goes away. B takes an order meanwhile: its upload fails and waits its two
  // minutes; A's order listener breaks (and is made again on its own, ever less often).
  toA.cut();
  toB.cut();
  const QString apart = b.order(QStringLiteral("Tea"));
  b.store().closeActiveTicketEditor();
  ASSERT_TRUE(runUntil(
      [&] {
        return b.state().cloudSync().onlineSyncRetryIn() && a.store().cloudListenerIssue() &&
               b.store().cloudListenerIssue();
      },
      30'000))
      << "B's upload or A's listener did not fail: B's retry "
      << b.state().cloudSync().onlineSyncRetryIn().has_value() << ", lights "
      << a.store().cloudListenerIssue() << b.store().cloudListenerIssue();
  EXPECT_GE(*b.state().cloudSync().onlineSyncRetryIn(), 60s);

  // It comes back: B's order reaches A within seconds, and both lights clear with the data.
  ASSERT_TRUE(toA.mend() && toB.mend());
  const qint64 crossed = timeUntil([&] { return a.holds(apart); });
  EXPECT_GE(crossed, 0) << "the order did not cross in 20 s";
  EXPECT_LE(crossed, 10'000);
  EXPECT_TRUE(runUntil(
      [&] { return !a.store().cloudListenerIssue() && !b.store().cloudListenerIssue(); }, 10'000))
      << "A's light " << a.store().cloudListenerIssue() << ", B's "
      << b.store().cloudListenerIssue();
  // And the other way, as quickly as ever.
  const QString later = a.order(QStringLiteral("Tea"));
  a.store().closeActiveTicketEditor();
  const qint64 back = timeUntil([&] { return b.holds(later); });
  EXPECT_GE(back, 0) << a.describe();
  EXPECT_LE(back, 5'000);
}

}  // namespace
}  // namespace installations
