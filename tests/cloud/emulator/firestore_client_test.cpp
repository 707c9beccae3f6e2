/*
 * Exercises document calls, queries, listeners, batches and transactions against the Firestore
 * emulator, and the calls' health when the service goes away and returns. Most tests write and
 * read through `admin`, which the rules do not bind; the batch test also commits as a signed-in
 * user to get a refusal. For the outage, a second backend reaches the emulator through Relay,
 * which can be cut and reopened on the same port. Answers arrive through the event loop, so the
 * tests wait with await and runUntil and never block on a bare future.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "emulator_support.h"

namespace cloud::testing {
namespace {

using Docs = std::vector<DocumentSnapshot>;

// Keeps the order of the result, so comparing with a list checks the order as well as the members.
QStringList ids(const Docs& docs) {
  QStringList out;
  for (const auto& d : docs) out << d.id();
  return out;
}

class FirestoreClientTest : public EmulatorTest {};

// A relay of TCP connections to the document emulator, shut (connections refused, those open
// cut) and opened again on the same port: the service going away and coming back.
class Relay {
 public:
  explicit Relay(const QString& target)
      : host_(target.section(QLatin1Char(':'), 0, 0)),
        port_(static_cast<quint16>(target.section(QLatin1Char(':'), 1).toUInt())) {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // Takes all the connections that are waiting, as several may have come in by the time the
      // signal is handled.
      while (QTcpSocket* in = server_.nextPendingConnection()) {
        // The outgoing socket is a child of the incoming one, so deleting `in` also deletes its
        // partner.
        auto* out = new QTcpSocket(in);
        QObject::connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
        QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        // Either side closing ends the pair: the emulator's close is passed on to the client, and
        // the client's disconnect deletes both sockets.
        QObject::connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
        QObject::connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
        out->connectToHost(host_, port_);
        open_.push_back(in);
      }
    });
  }
  // Port 0 lets the system choose a free one; passing an earlier port opens the relay at the
  // address its clients already know.
  bool open(quint16 port = 0) { return server_.listen(QHostAddress::LocalHost, port); }
  void shut() {
    // Closing the server only stops new connections; those already open have to be aborted one by
    // one. Sockets deleted in the meantime read as null through QPointer and are skipped.
    server_.close();
    for (const QPointer<QTcpSocket>& s : open_)
      if (s) s->abort();
    open_.clear();
  }
  quint16 port() const { return server_.serverPort(); }

 private:
  QString host_;
  quint16 port_;
  QTcpServer server_;
  std::vector<QPointer<QTcpSocket>> open_;
};

// Reads the counter and writes it plus one; on its first run another installation changes the
// document between the read and the commit.
Task<void> incrementOnce(Transaction& tx, int& runs, Documents& outside) {
  ++runs;
  const QString path = QStringLiteral("counters/c");
  const DocumentSnapshot s = co_await tx.get(path);
  // Only the first run makes the conflict, so the second can commit. The outside write is awaited
  // before this run ends, which puts it ahead of the commit.
  if (runs == 1) {
    ValueMap changed;
    changed.set(QStringLiteral("n"), 10);
    co_await outside.set(path, changed);
  }
  ValueMap next;
  // Computed from this run's own read: the first run has read 1 and prepares 2, the second reads
  // 10 and writes 11.
  next.set(QStringLiteral("n"), s.data[QStringLiteral("n")].toInteger() + 1);
  tx.set(path, next);
}

TEST_F(FirestoreClientTest, DocumentsRoundTripEveryKindOfValue) {
  const auto stamp = core::DateTime::fromFields(2026, 3, 5, 14, 7, 9, 120, 456, true);
  // The integer is 2^53 + 1, which a double cannot hold: passed through one it would come back as
  // 9007199254740992 and the comparison would fail.
  ValueMap data{{"text", "Grill & Co"},
                {"int", std::int64_t{9007199254740993}},
                {"money", 2.5},
                {"flag", true},
                {"none", nullptr},
                {"when", stamp},
                {"list", ValueList{1, "two", ValueMap{{"three", 3.0}}}},
                {"nested", ValueMap{{"a b", "spaced key"}, {"deep", ValueMap{{"x", 1}}}}}};
  await(admin->set("restaurants/main/orders/t1", data));
  const DocumentSnapshot got = await(admin->get("restaurants/main/orders/t1"));
  ASSERT_TRUE(got.exists);
  EXPECT_EQ(got.id(), "t1");
  EXPECT_EQ(got.path, "restaurants/main/orders/t1");
  EXPECT_EQ(got.data, data);
  EXPECT_TRUE(got.data["int"].isInteger());
  EXPECT_EQ(got.data["when"].toTimestamp(), stamp);

  // A missing document is an ordinary answer with `exists` false, not an error.
  EXPECT_FALSE(await(admin->get("restaurants/main/orders/missing")).exists);
}

TEST_F(FirestoreClientTest, MergeKeepsOtherFieldsAndMergesNestedMaps) {
  await(admin->set("c/d", ValueMap{{"keep", 1}, {"m", ValueMap{{"a", 1}, {"b", 2}}}}));
  // Inside `m`, `b` goes from 2 to 3 while `a` stays, so the merge works field by field and does
  // not replace the map. The later set() does replace the whole document.
  await(admin->merge("c/d", ValueMap{{"new", "x"}, {"m", ValueMap{{"b", 3}}}}));
  const ValueMap got = await(admin->get("c/d")).data;
  EXPECT_EQ(got, (ValueMap{{"keep", 1}, {"new", "x"}, {"m", ValueMap{{"a", 1}, {"b", 3}}}}));

  await(admin->set("c/d", ValueMap{{"only", true}}));
  EXPECT_EQ(await(admin->get("c/d")).data, (ValueMap{{"only", true}}));
  await(admin->remove("c/d"));
  EXPECT_FALSE(await(admin->get("c/d")).exists);
}

TEST_F(FirestoreClientTest, ServerTimestampsAreFilledByTheServer) {
  // One minute back, in microseconds, so a small difference between this clock and the emulator's
  // does not fail the test.
  const auto before = core::DateTime::fromMicrosecondsSinceEpoch(
      QDateTime::currentMSecsSinceEpoch() * 1000 - 60'000'000, true);
  await(admin->set("system/x", ValueMap{{"createdAt", Value::serverTimestamp()}, {"n", 1}}));
  // The second stamp sits inside a nested map and goes through merge(), the first at the top level
  // through set().
  await(admin->merge("system/x", ValueMap{{"inner", ValueMap{{"at", Value::serverTimestamp()}}}}));
  const ValueMap got = await(admin->get("system/x")).data;
  ASSERT_TRUE(got["createdAt"].isTimestamp());
  EXPECT_GT(got["createdAt"].toTimestamp(), before);
  EXPECT_TRUE(got["inner"]["at"].isTimestamp());
  EXPECT_EQ(got["n"], Value(1));
}

TEST_F(FirestoreClientTest, QueriesFilterOrderAndLimit) {
  // Gives i0 to i4, available for 0, 2 and 4, with dates from 2026-01-01 to 2026-01-05.
  for (int i = 0; i < 5; ++i) {
    ValueMap d{
        {"n", i}, {"available", i % 2 == 0}, {"requestedAt", QString("2026-01-0%1").arg(i + 1)}};
    await(admin->set(QString("restaurants/main/publicMenuItems/i%1").arg(i), d));
  }
  // Has neither `n` nor `requestedAt`, so it must drop out of the ordered query and the one on
  // `n`. The next document has the same collection name under another restaurant and must appear
  // in no result.
  await(admin->set("restaurants/main/publicMenuItems/noDate", ValueMap{{"available", true}}));
  await(admin->set("restaurants/other/publicMenuItems/elsewhere", ValueMap{{"available", true}}));

  EXPECT_EQ(ids(await(admin->collection("restaurants/main/publicMenuItems"))),
            (QStringList{"i0", "i1", "i2", "i3", "i4", "noDate"}));
  EXPECT_EQ(
      ids(await(admin->query(
          Query("restaurants/main/publicMenuItems").where("available", FilterOp::equal, true)))),
      (QStringList{"i0", "i2", "i4", "noDate"}));
  // Ordering leaves out documents without the field, as the cloud does.
  EXPECT_EQ(
      ids(await(admin->query(
          Query("restaurants/main/publicMenuItems").orderedBy("requestedAt", true).limitedTo(3)))),
      (QStringList{"i4", "i3", "i2"}));
  EXPECT_EQ(
      ids(await(admin->query(
          Query("restaurants/main/publicMenuItems").where("n", FilterOp::greaterOrEqual, 3)))),
      (QStringList{"i3", "i4"}));
}

TEST_F(FirestoreClientTest, ListenersSeeTheStateAndEachChange) {
  Docs latest;
  int queryEvents = 0;
  std::optional<DocumentSnapshot> doc;
  int docEvents = 0;
  // The handles are declared after the variables their callbacks write to, so they are destroyed
  // first.
  auto q = admin->listen(
      Query("restaurants/main/orders"),
      [&](const Docs& d) {
        latest = d;
        ++queryEvents;
      },
      [](const CloudError& e) { ADD_FAILURE() << e.message().toStdString(); });
  auto one = admin->listen(
      "restaurants/main/orders/t1",
      [&](const DocumentSnapshot& d) {
        doc = d;
        ++docEvents;
      },
      [](const CloudError& e) { ADD_FAILURE() << e.message().toStdString(); });
  // Each listener reports once at the start even though nothing is stored: an empty list for the
  // query, a snapshot with `exists` false for the document.
  ASSERT_TRUE(runUntil([&] { return queryEvents == 1 && docEvents == 1; }));
  EXPECT_TRUE(latest.empty());
  EXPECT_FALSE(doc->exists);

  await(admin->set("restaurants/main/orders/t1", ValueMap{{"status", "open"}}));
  // Waits for a state and not for a number of events, since the two listeners may hear of a write
  // in either order.
  ASSERT_TRUE(runUntil([&] { return latest.size() == 1 && doc && doc->exists; }));
  await(admin->merge("restaurants/main/orders/t1", ValueMap{{"status", "closed"}}));
  ASSERT_TRUE(runUntil([&] {
    return doc->data["status"] == Value("closed") && latest.size() == 1 &&
           latest.front().data["status"] == Value("closed");
  }));
  await(admin->remove("restaurants/main/orders/t1"));
  ASSERT_TRUE(runUntil([&] { return latest.empty() && !doc->exists; }));

  // Once the handle is gone, nothing more arrives.
  q.reset();
  // Read before the event loop runs again, so an event delivered after the reset would show as a
  // higher count.
  const int before = queryEvents;
  await(admin->set("restaurants/main/orders/t2", ValueMap{{"status", "open"}}));
  settle(300);
  EXPECT_EQ(queryEvents, before);
}

TEST_F(FirestoreClientTest, BatchThatFailsLeavesNothingWritten) {
  // Signed in as a plain account, the second write of the batch is refused by the rules.
  await(auth().createUser("someone@example.com", "secret12"));
  WriteBatch batch;
  batch.set("restaurants/main/orders/ok", ValueMap{{"a", 1}});
  batch.set("system/superAdmin", ValueMap{{"uid", "me"}});
  // Sent through docs(), as the signed-in user; `admin` would not be refused. The checks below
  // read through `admin`, so a missing document cannot be mistaken for a refused read.
  const CloudError e = awaitError(docs().commit(batch));
  EXPECT_EQ(e.code(), "permission-denied");
  EXPECT_FALSE(await(admin->get("restaurants/main/orders/ok")).exists);
  EXPECT_FALSE(await(admin->get("system/superAdmin")).exists);

  WriteBatch good;
  good.set("c/one", ValueMap{{"n", 1}});
  good.merge("c/two", ValueMap{{"n", 2}});
  good.remove("c/three");
  // Written after the batch was filled but before it is committed: the removal takes effect at the
  // commit, which leaves `one` and `two`.
  await(admin->set("c/three", ValueMap{{"n", 3}}));
  await(admin->commit(good));
  EXPECT_EQ(ids(await(admin->collection("c"))), (QStringList{"one", "two"}));
}

// The document service refusing connections is seen at once by the calls' health, from a
// listener's stream that breaks as from a call; the first answer once it is back clears it.
TEST_F(FirestoreClientTest, AServiceThatRefusesConnectionsIsSeenAndSoIsItsReturn) {
  Relay relay(emulators.firestore);
  ASSERT_TRUE(relay.open());
  // Kept now because a closed server reports port 0, and the relay has to reopen on this one.
  const quint16 port = relay.port();
  CloudOptions options = emulators.options();
  // Only document calls pass through the relay; sign-in still goes straight to its emulator.
  options.firestoreHost = QStringLiteral("127.0.0.1:%1").arg(port);
  FirebaseBackend through(options);
  ASSERT_TRUE(await(through.start()));
  CallHealth& health = through.health();
  Documents& d = through.defaultApp().documents();
  int snapshots = 0;
  auto listener = d.listen(
      "publicRestaurantStatus/grill", [&](const DocumentSnapshot&) { ++snapshots; },
      [](const CloudError& e) { ADD_FAILURE() << e.message().toStdString(); });
  // The first snapshot shows that the stream runs through the relay before it is cut.
  ASSERT_TRUE(runUntil([&] { return snapshots == 1; }));
  EXPECT_FALSE(health.unreachable());

  QElapsedTimer clock;
  clock.start();
  relay.shut();
  // No call is made between the cut and this wait, so the listener's broken stream alone has to
  // turn the health.
  ASSERT_TRUE(runUntil([&] { return health.unreachable(); }, 10'000));
  EXPECT_LT(clock.elapsed(), 10'000);
  EXPECT_EQ(awaitError(d.get("system/appVersions")).code(), "unavailable");
  EXPECT_TRUE(health.unreachable());

  ASSERT_TRUE(relay.open(port));
  // The first call the service answers makes it reachable again (the channel connects again
  // after a back-off of its own).
  bool answered = false;
  // Each try makes a new call, gives it up to 10 s and pauses 300 ms after a failure. runUntil
  // asks once more after its loop ends, so the service has to answer two calls in a row.
  ASSERT_TRUE(runUntil(
      [&] {
        QFuture<DocumentSnapshot> call = d.get("system/appVersions");
        runUntil([&] { return call.isFinished(); }, 10'000);
        try {
          // Rethrows the call's error, which counts as not answered yet.
          call.waitForFinished();
          answered = call.resultCount() > 0;
        } catch (const CloudError&) {
          answered = false;
        }
        if (!answered) settle(300);
        return answered;
      },
      60'000));
  EXPECT_FALSE(health.unreachable());
  // The listener's stream is made again by itself and delivers nothing new: no error came.
  settle(200);
}

TEST_F(FirestoreClientTest, TransactionRunsAgainAfterAConflictingWrite) {
  await(admin->set("counters/c", ValueMap{{"n", 1}}));
  int runs = 0;
  const QFuture<void> done = admin->runTransaction(
      [&](Transaction& tx) -> QFuture<void> { return incrementOnce(tx, runs, *admin); });
  await(done, 30'000);
  EXPECT_EQ(runs, 2);
  // 11 is 10 + 1; a 2 would mean the outside write was overwritten from a stale read.
  EXPECT_EQ(await(admin->get("counters/c")).data["n"], Value(11));
}

}  // namespace
}  // namespace cloud::testing
