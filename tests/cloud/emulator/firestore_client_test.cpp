#include <gtest/gtest.h>

#include "emulator_support.h"

namespace cloud::testing {
namespace {

using Docs = std::vector<DocumentSnapshot>;

QStringList ids(const Docs& docs) {
  QStringList out;
  for (const auto& d : docs) out << d.id();
  return out;
}

class FirestoreClientTest : public EmulatorTest {};

// Reads the counter and writes it plus one; on its first run another installation changes the
// document between the read and the commit.
Task<void> incrementOnce(Transaction& tx, int& runs, Documents& outside) {
  ++runs;
  const QString path = QStringLiteral("counters/c");
  const DocumentSnapshot s = co_await tx.get(path);
  if (runs == 1) {
    ValueMap changed;
    changed.set(QStringLiteral("n"), 10);
    co_await outside.set(path, changed);
  }
  ValueMap next;
  next.set(QStringLiteral("n"), s.data[QStringLiteral("n")].toInteger() + 1);
  tx.set(path, next);
}

TEST_F(FirestoreClientTest, DocumentsRoundTripEveryKindOfValue) {
  const auto stamp = core::DateTime::fromFields(2026, 3, 5, 14, 7, 9, 120, 456, true);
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

  EXPECT_FALSE(await(admin->get("restaurants/main/orders/missing")).exists);
}

TEST_F(FirestoreClientTest, MergeKeepsOtherFieldsAndMergesNestedMaps) {
  await(admin->set("c/d", ValueMap{{"keep", 1}, {"m", ValueMap{{"a", 1}, {"b", 2}}}}));
  await(admin->merge("c/d", ValueMap{{"new", "x"}, {"m", ValueMap{{"b", 3}}}}));
  const ValueMap got = await(admin->get("c/d")).data;
  EXPECT_EQ(got, (ValueMap{{"keep", 1}, {"new", "x"}, {"m", ValueMap{{"a", 1}, {"b", 3}}}}));

  await(admin->set("c/d", ValueMap{{"only", true}}));
  EXPECT_EQ(await(admin->get("c/d")).data, (ValueMap{{"only", true}}));
  await(admin->remove("c/d"));
  EXPECT_FALSE(await(admin->get("c/d")).exists);
}

TEST_F(FirestoreClientTest, ServerTimestampsAreFilledByTheServer) {
  const auto before = core::DateTime::fromMicrosecondsSinceEpoch(
      QDateTime::currentMSecsSinceEpoch() * 1000 - 60'000'000, true);
  await(admin->set("system/x", ValueMap{{"createdAt", Value::serverTimestamp()}, {"n", 1}}));
  await(admin->merge("system/x", ValueMap{{"inner", ValueMap{{"at", Value::serverTimestamp()}}}}));
  const ValueMap got = await(admin->get("system/x")).data;
  ASSERT_TRUE(got["createdAt"].isTimestamp());
  EXPECT_GT(got["createdAt"].toTimestamp(), before);
  EXPECT_TRUE(got["inner"]["at"].isTimestamp());
  EXPECT_EQ(got["n"], Value(1));
}

TEST_F(FirestoreClientTest, QueriesFilterOrderAndLimit) {
  for (int i = 0; i < 5; ++i) {
    ValueMap d{
        {"n", i}, {"available", i % 2 == 0}, {"requestedAt", QString("2026-01-0%1").arg(i + 1)}};
    await(admin->set(QString("restaurants/main/publicMenuItems/i%1").arg(i), d));
  }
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
  ASSERT_TRUE(runUntil([&] { return queryEvents == 1 && docEvents == 1; }));
  EXPECT_TRUE(latest.empty());
  EXPECT_FALSE(doc->exists);

  await(admin->set("restaurants/main/orders/t1", ValueMap{{"status", "open"}}));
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
  const CloudError e = awaitError(docs().commit(batch));
  EXPECT_EQ(e.code(), "permission-denied");
  EXPECT_FALSE(await(admin->get("restaurants/main/orders/ok")).exists);
  EXPECT_FALSE(await(admin->get("system/superAdmin")).exists);

  WriteBatch good;
  good.set("c/one", ValueMap{{"n", 1}});
  good.merge("c/two", ValueMap{{"n", 2}});
  good.remove("c/three");
  await(admin->set("c/three", ValueMap{{"n", 3}}));
  await(admin->commit(good));
  EXPECT_EQ(ids(await(admin->collection("c"))), (QStringList{"one", "two"}));
}

TEST_F(FirestoreClientTest, TransactionRunsAgainAfterAConflictingWrite) {
  await(admin->set("counters/c", ValueMap{{"n", 1}}));
  int runs = 0;
  const QFuture<void> done = admin->runTransaction(
      [&](Transaction& tx) -> QFuture<void> { return incrementOnce(tx, runs, *admin); });
  await(done, 30'000);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(await(admin->get("counters/c")).data["n"], Value(11));
}

}  // namespace
}  // namespace cloud::testing
