/*
 * Exercises the in-memory cloud backend through the same Documents futures, queries, batches,
 * transactions and listeners that callers use, then checks the JSON form and ordering of Value.
 * Tests seed state at once with putDocument, act through docs, and compare the result with what
 * backend.document or documentPaths holds. Answers arrive through the event loop, so await and
 * awaitError take the value or the error of a future, and runUntil and settle wait for listener
 * deliveries. The clock is fixed, which lets server timestamps be compared exactly.
 */
#include "cloud/memory_backend.h"

#include <gtest/gtest.h>

#include "cloud/task.h"
#include "cloud_test_support.h"

namespace cloud::testing {
namespace {

using Docs = std::vector<DocumentSnapshot>;

QStringList ids(const Docs& docs) {
  QStringList out;
  for (const auto& d : docs) out << d.id();
  return out;
}

class MemoryBackendTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so the clock has to stand before the
  // backend that is built from it.
  std::shared_ptr<core::FixedClock> clock = std::make_shared<core::FixedClock>(
      core::DateTime::fromFields(2026, 5, 1, 9, 30, 0, 0, 0, true));
  MemoryBackend backend{clock};
  // This refers into backend and must stay declared after it, or the reference would be taken from
  // an object not yet built.
  Documents& docs = backend.defaultApp().documents();
};

TEST_F(MemoryBackendTest, AnswersComeOnALaterTurnOfTheEventLoop) {
  QFuture<void> write = docs.set("c/a", ValueMap{{"n", 1}});
  // The write is still open right after the call, so a caller can attach its handlers before the
  // answer comes.
  EXPECT_FALSE(write.isFinished());
  await(write);
  EXPECT_EQ(backend.document("c/a"), (ValueMap{{"n", 1}}));
}

TEST_F(MemoryBackendTest, MergeSetRemoveAndServerTime) {
  backend.putDocument("c/a", ValueMap{{"keep", 1}, {"m", ValueMap{{"x", 1}, {"y", 2}}}});
  // Merging goes down into nested maps: m.y changes from 2 to 3 while m.x and keep survive. The
  // server timestamp is replaced by the backend clock's time when it is written.
  await(docs.merge("c/a", ValueMap{{"m", ValueMap{{"y", 3}}}, {"at", Value::serverTimestamp()}}));
  EXPECT_EQ(*backend.document("c/a"),
            (ValueMap{{"keep", 1}, {"m", ValueMap{{"x", 1}, {"y", 3}}}, {"at", clock->now()}}));
  // A plain set replaces the whole document, so keep, m and at are gone afterwards.
  await(docs.set("c/a", ValueMap{{"only", true}}));
  EXPECT_EQ(*backend.document("c/a"), (ValueMap{{"only", true}}));
  await(docs.remove("c/a"));
  EXPECT_FALSE(await(docs.get("c/a")).exists);
  // A path with one segment names a collection, so reading it as a document fails instead of
  // answering that nothing exists.
  EXPECT_EQ(awaitError(docs.get("c")).code(), "invalid-argument");
}

TEST_F(MemoryBackendTest, QueriesFollowTheCloudsRules) {
  backend.putDocument("r/x/items/a", ValueMap{{"n", 3}, {"ok", true}, {"at", "2026-01-02"}});
  backend.putDocument("r/x/items/b", ValueMap{{"n", 1}, {"ok", false}, {"at", "2026-01-03"}});
  backend.putDocument("r/x/items/c", ValueMap{{"n", 2.5}, {"ok", true}});
  backend.putDocument("r/x/items/c/sub/d", ValueMap{{"n", 0}});
  backend.putDocument("r/y/items/e", ValueMap{{"n", 9}});
  // A collection holds its direct children only: c/sub/d lies deeper and r/y/items/e has another
  // parent, so neither is listed.
  EXPECT_EQ(ids(await(docs.collection("r/x/items"))), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(ids(await(docs.query(Query("r/x/items").where("ok", FilterOp::equal, true)))),
            (QStringList{"a", "c"}));
  // Integers and fractions are ordered together by value: b has 1, c has 2.5 and a has 3.
  EXPECT_EQ(ids(await(docs.query(Query("r/x/items").orderedBy("n")))),
            (QStringList{"b", "c", "a"}));
  // Without the ordering field a document is left out; a limit cuts the ordered list.
  EXPECT_EQ(ids(await(docs.query(Query("r/x/items").orderedBy("at", true).limitedTo(1)))),
            (QStringList{"b"}));
  // No ordering was asked for, so the matches come in id order: a with 3 stands before c with 2.5.
  EXPECT_EQ(ids(await(docs.query(Query("r/x/items").where("n", FilterOp::greater, 2)))),
            (QStringList{"a", "c"}));
  // A text never equals a number.
  EXPECT_TRUE(await(docs.query(Query("r/x/items").where("n", FilterOp::equal, "3"))).empty());
}

TEST_F(MemoryBackendTest, BatchIsAllOrNothing) {
  backend.putDocument("c/old", ValueMap{{"n", 1}});
  WriteBatch bad;
  bad.set("c/new", ValueMap{{"n", 2}});
  bad.remove("c/old");
  bad.set("c", ValueMap{{"n", 3}});  // a collection path: the whole batch is refused
  EXPECT_EQ(awaitError(docs.commit(bad)).code(), "invalid-argument");
  // The set and the remove that stand before the refused entry have no effect either: c/new is
  // absent and c/old is still there.
  EXPECT_EQ(backend.documentPaths(), (QStringList{"c/old"}));

  // The prepared failure is used up by one call. The same batch object is refused the first time
  // and goes through unchanged the second time.
  backend.failNextDocumentCall(CloudError::documents("unavailable"));
  WriteBatch good;
  good.set("c/new", ValueMap{{"n", 2}});
  EXPECT_EQ(awaitError(docs.commit(good)).code(), "unavailable");
  EXPECT_EQ(backend.documentPaths(), (QStringList{"c/old"}));
  await(docs.commit(good));
  EXPECT_EQ(backend.documentPaths(), (QStringList{"c/new", "c/old"}));
}

// Both parameters are references kept in the coroutine's frame, so the transaction and the counter
// must outlive the task. The counter rises before the first suspension and therefore counts
// attempts, not commits.
Task<void> addOne(Transaction& tx, int& runs) {
  ++runs;
  const QString path = QStringLiteral("c/counter");
  const DocumentSnapshot s = co_await tx.get(path);
  ValueMap next;
  next.set(QStringLiteral("n"), s.data[QStringLiteral("n")].toInteger() + 1);
  tx.set(path, next);
}

TEST_F(MemoryBackendTest, TransactionRunsAgainWhenItsReadChanged) {
  backend.putDocument("c/counter", ValueMap{{"n", 1}});
  // The hook changes the document between the body's read and its commit. The first run reads 1
  // and prepares 2, the hook stores 10, so that run is dropped; the second reads 10 and stores 11.
  backend.setBeforeTransactionCommit([&] {
    backend.putDocument("c/counter", ValueMap{{"n", 10}});
  });
  int runs = 0;
  await(docs.runTransaction([&](Transaction& tx) -> QFuture<void> { return addOne(tx, runs); }));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(backend.document("c/counter"), (ValueMap{{"n", 11}}));
}

TEST_F(MemoryBackendTest, TransactionBodyErrorWritesNothing) {
  const QFuture<void> done = docs.runTransaction([](Transaction& tx) -> QFuture<void> {
    // A write inside a transaction waits for the commit. The body ends with an error, so this one
    // is dropped and the caller gets the body's error with its message unchanged.
    tx.set("c/x", ValueMap{{"n", 1}});
    return failedFuture<void>(
        CloudError::service("Cloud order is newer and already closed or cancelled."));
  });
  EXPECT_EQ(awaitError(done).message(), "Cloud order is newer and already closed or cancelled.");
  EXPECT_TRUE(backend.documentPaths().isEmpty());
}

TEST_F(MemoryBackendTest, ListenersSeeChangesUntilTheirHandleIsGone) {
  std::vector<Docs> events;
  std::vector<DocumentSnapshot> docEvents;
  // The returned handle keeps the subscription alive, so it has to be held in a variable for as
  // long as events are wanted.
  auto query = docs.listen(
      Query("r/x/orders"), [&](const Docs& d) { events.push_back(d); }, [](const CloudError&) {});
  auto one = docs.listen(
      "r/x/orders/t1", [&](const DocumentSnapshot& d) { docEvents.push_back(d); },
      [](const CloudError&) {});
  // Each listener gets a first event even though nothing is stored: an empty list for the query
  // and a snapshot with exists false for the document.
  ASSERT_TRUE(runUntil([&] { return events.size() == 1 && docEvents.size() == 1; }));
  EXPECT_TRUE(events.back().empty());
  EXPECT_FALSE(docEvents.back().exists);

  await(docs.set("r/x/orders/t1", ValueMap{{"status", "open"}}));
  ASSERT_TRUE(runUntil([&] { return events.size() == 2 && docEvents.size() == 2; }));
  EXPECT_EQ(ids(events.back()), QStringList{"t1"});
  // A change elsewhere brings nothing new.
  await(docs.set("r/y/orders/t9", ValueMap{{"status", "open"}}));
  // Pending deliveries get time to arrive here; without it the unchanged count could merely mean
  // that an event was still on its way.
  settle();
  EXPECT_EQ(events.size(), 2u);

  // Dropping the handle ends the subscription, so t2 brings no third event although it matches the
  // query.
  query.reset();
  await(docs.set("r/x/orders/t2", ValueMap{{"status", "open"}}));
  settle();
  EXPECT_EQ(events.size(), 2u);
}

// The scope, as the first argument, is checked after each step.
Task<int> twoSteps([[maybe_unused]] CallScope scope, Documents* docs, int* steps) {
  const QString path = QStringLiteral("c/a");
  co_await docs->get(path);
  // Counted only once the await has resumed, so a call stopped at its second answer leaves the
  // counter at 1.
  ++*steps;
  co_await docs->get(path);
  ++*steps;
  co_return *steps;
}

TEST_F(MemoryBackendTest, ACallStopsWhenItsStoreIsNoLongerCurrent) {
  QObject first;
  QObject second;
  // The app replaces its store while the call waits for its second answer.
  int asked = 0;
  // The scope pairs the store the call began with and a way to ask for the current one. The first
  // check gets the same store and goes on; the second gets another, so the call is cancelled
  // before the second count.
  CallScope scope{&first, [&]() -> const QObject* { return ++asked == 1 ? &first : &second; }};
  int steps = 0;
  QFuture<int> call = twoSteps(scope, &docs, &steps);
  ASSERT_TRUE(runUntil([&] { return call.isFinished(); }));
  EXPECT_TRUE(call.isCanceled());
  EXPECT_EQ(steps, 1);

  steps = 0;
  // Here the current store stays the one the call began with, so both steps run and the result is
  // 2.
  CallScope stays{&second, [&]() -> const QObject* { return &second; }};
  EXPECT_EQ(await(twoSteps(stays, &docs, &steps).future()), 2);
}

TEST(CloudValues, JsonRoundTripAndOrder) {
  const auto json =
      core::Json::parse(R"({"a":1,"b":2.5,"c":"x","d":[true,null,{"e":-3}],"f":{"g":"h"}})");
  // Whole and fractional numbers keep their kinds, which lets the text written back match the
  // input: 1 does not turn into 1.0.
  const ValueMap map = mapFromJson(json);
  EXPECT_TRUE(map["a"].isInteger());
  EXPECT_EQ(map["b"].kind(), Value::Kind::number);
  EXPECT_EQ(mapToJson(map).dump(), json.dump());
  // Dots step into nested maps, and a step that finds nothing gives null instead of an error.
  EXPECT_EQ(valueAtPath(map, "f.g"), Value("h"));
  EXPECT_TRUE(valueAtPath(map, "f.missing").isNull());
  EXPECT_EQ(Value(core::DateTime::fromFields(2026, 1, 2, 3, 4, 5, 6, 0, false)).toJson(),
            core::Json("2026-01-02T03:04:05.006"));

  // Kinds rank as null, booleans, numbers, times, texts, lists, maps. Inside a kind the value
  // decides, so 0.5 falls between the integers -1 and 2, and an upper-case letter comes before its
  // lower-case form.
  const Value ordered[] = {Value(),
                           Value(false),
                           Value(true),
                           Value(-1),
                           Value(0.5),
                           Value(2),
                           Value(core::DateTime::fromFields(2026, 1, 1)),
                           Value("A"),
                           Value("a"),
                           Value(ValueList{1}),
                           Value(ValueMap{{"k", 1}})};
  // Only neighbours are compared, and the printed index tells which pair is out of order.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i)
    EXPECT_LT(compareValues(ordered[i], ordered[i + 1]), 0) << i;
  // The two number kinds compare equal when their values are equal.
  EXPECT_EQ(compareValues(Value(2), Value(2.0)), 0);
}

}  // namespace
}  // namespace cloud::testing
