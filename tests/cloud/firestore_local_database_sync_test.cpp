#include "cloud/firestore_local_database_sync.h"

#include "core/json_text.h"
#include "service_fixture.h"

namespace cloud::testing {
namespace {

class MirrorTest : public ServiceFixture {
 protected:
  FirestoreLocalDatabaseSync sync{context};

  void SetUp() override {
    addMember("owner@main.test", "main", "owner", {"admin"});
    signIn("owner@main.test", "member-pass");
  }

  LocalDatabaseMirrorInput input(core::Json snapshot) {
    LocalDatabaseMirrorInput in;
    in.snapshot = std::move(snapshot);
    in.settings = readySettings();
    in.activeBranchId = "branch-main";
    return in;
  }
};

TEST(MirrorPieces, ChunksAndDocumentIds) {
  const QString big(400'000, QLatin1Char('x'));
  const QStringList chunks = mirrorChunks(big);
  ASSERT_EQ(chunks.size(), 3);
  EXPECT_EQ(chunks[0].size(), 180'000);
  EXPECT_EQ(chunks[2].size(), 40'000);
  EXPECT_EQ(mirrorChunks(QString()), QStringList{QString()});
  // A character of two code units across the cut stays whole.
  QString pair = QString(179'999, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + "b";
  const QStringList cut = mirrorChunks(pair);
  EXPECT_EQ(cut[0].size(), 179'999);
  EXPECT_EQ(cut.join(QString()), pair);

  const struct {
    ValueMap record;
    std::optional<QString> id;
  } cases[] = {
      {ValueMap{{"id", " t-1 "}}, QString("t-1")},
      {ValueMap{{"id", "a#b?c"}}, QString("a_b_c")},
      {ValueMap{{"id", ""}, {"number", ""}, {"name", "Main"}}, QString("Main")},
      {ValueMap{{"name", " "}}, std::nullopt},
      {ValueMap{{"id", "a/b"}}, QString("~YS9i")},
      {ValueMap{{"id", "__x__"}}, QString("~X194X18")},
      {ValueMap{{"id", ".."}}, QString("~Li4")},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(mirrorDocumentId(tc.record), tc.id) << mapToJson(tc.record).dump();
  EXPECT_EQ(normalizeMirrorRestaurantPath(" /restaurants/demo/ "), "restaurants/demo");
  EXPECT_EQ(normalizeMirrorRestaurantPath("demo"), "restaurants/demo");
  EXPECT_EQ(normalizeMirrorRestaurantPath(" / "), "");
}

TEST_F(MirrorTest, UploadThenDownloadGivesTheSameSnapshotAndTombstonesStay) {
  core::Json snapshot = {{"settings", {{"currency", "OMR"}}},
                         {"branches", {{{"id", "b1"}, {"name", "Main"}}, {{"id", "b2"}}}},
                         {"tickets", core::Json::array()},
                         {"note", std::string(200'000, 'n')}};
  for (int i = 0; i < 500; ++i) snapshot["tickets"].push_back({{"id", "t" + std::to_string(i)}});
  LocalDatabaseSyncResult up = await(sync.syncLocalDatabase(input(snapshot)));
  ASSERT_TRUE(up.ok()) << up.sentence().toStdString();
  EXPECT_GE(up->batches, 2);  // more than 430 writes
  const auto header = backend.document("restaurants/main/localDatabase/current");
  ASSERT_TRUE(header);
  EXPECT_EQ((*header)["chunkCount"], Value(2));

  const LocalDatabaseFetchResult down =
      await(sync.fetchLocalDatabaseSnapshot("main", readySettings()));
  ASSERT_TRUE(down.ok()) << down.sentence().toStdString();
  EXPECT_EQ(core::writeJsonUtf8(*down), core::writeJsonUtf8(snapshot));

  // A branch removed here becomes a tombstone; a removed ticket keeps its document.
  snapshot["branches"].erase(1);
  snapshot["tickets"].erase(0);
  ASSERT_TRUE(await(sync.syncLocalDatabase(input(snapshot))).ok());
  EXPECT_EQ((*backend.document("restaurants/main/posBranches/b2")).size(), 3u);
  EXPECT_TRUE(backend.document("restaurants/main/posTickets/t0"));

  // A chunk left over from an upload that did not finish is not used.
  ValueMap chunk = *backend.document("restaurants/main/localDatabase/current/chunks/0001");
  chunk.set("runId", "another-run");
  backend.putDocument("restaurants/main/localDatabase/current/chunks/0001", chunk);
  const LocalDatabaseFetchResult torn =
      await(sync.fetchLocalDatabaseSnapshot("main", readySettings()));
  EXPECT_TRUE(torn.refusedFor(LocalDatabaseRefusal::kIncomplete));
  EXPECT_EQ(torn.sentence(), "Cloud POS database mirror is missing chunk 2 of 2.");
}

// The writes of the last run, one line each ("set restaurants/main/posTickets/t1").
QStringList writesSince(const MemoryBackend& backend, int from) {
  QStringList out;
  const QStringList calls = backend.documentCalls();
  for (int i = from; i < calls.size(); ++i)
    if (calls[i].startsWith("set ") || calls[i].startsWith("merge ")) out << calls[i];
  return out;
}

TEST_F(MirrorTest, ANextRunWritesOnlyWhatChangedWhileTheCloudStillHoldsTheLastRun) {
  core::Json snapshot = {{"settings", {{"currency", "OMR"}}},
                         {"branches", {{{"id", "b1"}}, {{"id", "b2"}}}},
                         {"tickets", core::Json::array()}};
  for (int i = 0; i < 50; ++i)
    snapshot["tickets"].push_back({{"id", "t" + std::to_string(i)}, {"total", i}});
  const LocalDatabaseSyncResult first = await(sync.syncLocalDatabase(input(snapshot)));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->unchanged, 0);

  // The same data again: nothing is written.
  int from = backend.documentCalls().size();
  LocalDatabaseMirrorInput again = input(snapshot);
  again.previous = first->state;
  const LocalDatabaseSyncResult same = await(sync.syncLocalDatabase(again));
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->documents, 0);
  EXPECT_TRUE(writesSince(backend, from).isEmpty());

  // One ticket changes and a branch goes: the chunks, the current documents, that ticket, the
  // new tombstone and the header; every other record stays as it was.
  snapshot["tickets"][7]["total"] = 700;
  snapshot["branches"].erase(1);
  from = backend.documentCalls().size();
  LocalDatabaseMirrorInput changed = input(snapshot);
  changed.previous = same->state;
  const LocalDatabaseSyncResult next = await(sync.syncLocalDatabase(changed));
  ASSERT_TRUE(next.ok()) << next.sentence().toStdString();
  EXPECT_EQ(next->unchanged, 50);  // 49 tickets and branch b1
  const QStringList written = writesSince(backend, from);
  EXPECT_EQ(written.filter("/posTickets/"), QStringList{"set restaurants/main/posTickets/t7"});
  EXPECT_EQ(written.filter("/posBranches/"), QStringList{"set restaurants/main/posBranches/b2"});
  EXPECT_EQ(written.last(), "set restaurants/main/localDatabase/current");
  EXPECT_EQ((*backend.document("restaurants/main/posTickets/t7"))["total"], Value(700));
  const LocalDatabaseFetchResult down =
      await(sync.fetchLocalDatabaseSnapshot("main", readySettings()));
  ASSERT_TRUE(down.ok()) << down.sentence().toStdString();
  EXPECT_EQ(core::writeJsonUtf8(*down), core::writeJsonUtf8(snapshot));

  // A tombstone already in the cloud is not written again.
  snapshot["tickets"][8]["total"] = 800;
  from = backend.documentCalls().size();
  changed = input(snapshot);
  changed.previous = next->state;
  const LocalDatabaseSyncResult later = await(sync.syncLocalDatabase(changed));
  ASSERT_TRUE(later.ok());
  EXPECT_TRUE(writesSince(backend, from).filter("/posBranches/").isEmpty());

  // Another installation mirrored the restaurant meanwhile: the next run is whole again.
  ValueMap header = *backend.document("restaurants/main/localDatabase/current");
  header.set("runId", "their-run");
  backend.putDocument("restaurants/main/localDatabase/current", header);
  from = backend.documentCalls().size();
  changed = input(snapshot);
  changed.previous = later->state;
  const LocalDatabaseSyncResult whole = await(sync.syncLocalDatabase(changed));
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->unchanged, 0);
  EXPECT_EQ(writesSince(backend, from).filter("/posTickets/").size(), 50);
}

// Two installations share the one copy: each names itself in what it writes, and turns into
// tombstones only its own records that it no longer has, never what the other added.
TEST_F(MirrorTest, ARunRemovesOnlyWhatThisInstallationWroteItself) {
  core::Json mine = {{"users", {{{"id", "u-a"}, {"name", "Huda"}}, {{"id", "u-gone"}}}},
                     {"menuItems", {{{"id", "m-a"}}}}};
  ASSERT_TRUE(await(sync.syncLocalDatabase(input(mine))).ok());
  EXPECT_EQ((*backend.document("restaurants/main/posUsers/u-a"))["mirroredByDeviceId"],
            Value("device-7"));

  // The other installation never had u-a, m-a or u-gone; it adds a menu item of its own.
  LocalDatabaseMirrorInput other =
      input({{"users", core::Json::array()}, {"menuItems", {{{"id", "m-b"}}}}});
  other.settings.installedDeviceId = "device-9";
  ASSERT_TRUE(await(sync.syncLocalDatabase(other)).ok());
  EXPECT_EQ((*backend.document("restaurants/main/posUsers/u-a"))["name"], Value("Huda"));
  EXPECT_EQ((*backend.document("restaurants/main/posMenuItems/m-a"))["deletedAt"], Value());

  // This one drops u-gone: that becomes a tombstone, m-b (which it never had) stays.
  mine["users"].erase(1);
  ASSERT_TRUE(await(sync.syncLocalDatabase(input(mine))).ok());
  EXPECT_EQ((*backend.document("restaurants/main/posUsers/u-gone")).size(), 3u);
  EXPECT_EQ((*backend.document("restaurants/main/posMenuItems/m-b"))["deletedAt"], Value());
  EXPECT_EQ((*backend.document("restaurants/main/posMenuItems/m-b"))["mirroredByDeviceId"],
            Value("device-9"));

  // An installation without an id of its own removes nothing.
  LocalDatabaseMirrorInput anonymous = input({{"users", core::Json::array()}});
  anonymous.settings.installedDeviceId = " ";
  ASSERT_TRUE(await(sync.syncLocalDatabase(anonymous)).ok());
  EXPECT_EQ((*backend.document("restaurants/main/posUsers/u-a"))["name"], Value("Huda"));
}

TEST_F(MirrorTest, ARecordTooLargeForOneDocumentFailsTheRunBeforeTheHeader) {
  core::Json snapshot = {
      {"menuItems", {{{"id", "m1"}, {"localImagePath", std::string(1100000, 'x')}}}}};
  const LocalDatabaseSyncResult up = await(sync.syncLocalDatabase(input(snapshot)));
  EXPECT_TRUE(up.refusedFor(LocalDatabaseRefusal::kSyncFailed));
  EXPECT_NE(up.sentence().indexOf("larger than one cloud document"), -1)
      << up.sentence().toStdString();
  EXPECT_FALSE(backend.document("restaurants/main/localDatabase/current"));
  // No copy yet: not a failure to read one.
  const LocalDatabaseFetchResult none =
      await(sync.fetchLocalDatabaseSnapshot("restaurants/main", readySettings()));
  EXPECT_TRUE(none.refusedFor(LocalDatabaseRefusal::kNotFound));
  EXPECT_EQ(none.sentence(),
            "No cloud POS database mirror found yet. Sync from the desktop app first.");
}

}  // namespace
}  // namespace cloud::testing
