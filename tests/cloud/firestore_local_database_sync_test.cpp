/*
 * Checks the mirror that copies the local database to the cloud as one document per record plus
 * the whole snapshot cut into named pieces. The first tests take the cutting, the stamps text and
 * the document ids on their own, and the others run the sync against an in-memory backend. A run
 * writes records and pieces first and the header last, and a reader starts from the header and
 * fetches the pieces it names. The header's run id ties runs together: a later run states which
 * copy it follows or passes on the state of its last run, and the tests change that id to play
 * another installation.
 */
#include "cloud/firestore_local_database_sync.h"

#include <QCryptographicHash>
#include <QSet>

#include "cloud/mirror_pieces.h"
#include "core/json_text.h"
#include "service_fixture.h"

namespace cloud::testing {
namespace {

using store::RecordKey;
using store::RecordKind;
using store::RecordStamp;

// Signs in as the restaurant's owner, so that the sync runs under a restaurant login and needs no
// device pairing. One sync object serves the whole test, and whatever one run must know of another
// is passed through its input.
class MirrorTest : public ServiceFixture {
 protected:
  FirestoreLocalDatabaseSync sync{context};
  const QString header = QStringLiteral("restaurants/main/localDatabase/current");

  void SetUp() override {
    addMember("owner@main.test", "main", "owner", {"admin"});
    signIn("owner@main.test", "member-pass");
  }

  // Builds the input for a whole run: no earlier state, no copy to follow and no choice of
  // records. Tests that need one of these set it on the result.
  LocalDatabaseMirrorInput input(core::Json snapshot) {
    LocalDatabaseMirrorInput in;
    in.snapshot = std::move(snapshot);
    in.settings = readySettings();
    in.activeBranchId = "branch-main";
    return in;
  }

  // The stored pieces under the copy, by name.
  QSet<QString> storedPieces() const {
    QSet<QString> out;
    for (const QString& path : backend.documentPaths(header + "/chunks/"))
      out.insert(path.section('/', -1));
    return out;
  }
};

// A snapshot of `tickets` orders of about 300 bytes each, and a few other lists.
core::Json busySnapshot(int tickets, int firstId = 0) {
  // The same arguments give the same bytes, which the comparisons by text rely on. The counter
  // depends on the number of tickets alone, so busySnapshot(600) and busySnapshot(600, 1) differ
  // only in their tickets: t0 to t599 against t1 to t600.
  core::Json s = {{"schemaVersion", 1},
                  {"users", {{{"id", "u1"}, {"name", "Huda"}}}},
                  {"menuItems", core::Json::array()},
                  {"settings", {{"currency", "OMR"}, {"businessName", "Grill"}}},
                  {"tickets", core::Json::array()},
                  {"deductStockPurchasesFromCash", false},
                  {"ticketCounter", 1000 + tickets}};
  for (int i = 0; i < 40; ++i)
    s["menuItems"].push_back({{"id", "m" + std::to_string(i)}, {"name", "Item"}, {"price", i}});
  for (int i = firstId; i < firstId + tickets; ++i)
    s["tickets"].push_back({{"id", "t" + std::to_string(i)},
                            {"number", std::to_string(1000 + i)},
                            {"note", std::string(240, static_cast<char>('a' + i % 26))},
                            {"total", i}});
  return s;
}

// The names as a set: pieces with the same bytes count once, and subtracting an earlier set leaves
// the pieces that would have to be uploaded.
QSet<QString> pieceNames(const QByteArray& text, const MirrorPiecesShape& shape) {
  QSet<QString> out;
  for (const MirrorPiece& p : mirrorPieces(text, shape))
    out.insert(mirrorPieceName(QByteArrayView(text).sliced(p.from, p.size)));
  return out;
}

TEST(MirrorPieces, CutByContentSoThatAChangeNearTheFrontChangesOneOrTwoPieces) {
  const MirrorPiecesShape& shape = snapshotPiecesShape();
  // About 3000 times 300 bytes, so some 900 KB: enough for the ten pieces asked for below and for
  // changes that lie far from both ends.
  core::Json snapshot = busySnapshot(3000);
  const QByteArray before = core::writeJsonUtf8(snapshot);
  const std::vector<MirrorPiece> pieces = mirrorPieces(before, shape);
  ASSERT_GE(pieces.size(), 10u);
  QByteArray joined;
  for (const MirrorPiece& p : pieces) {
    // Each piece has to begin where the one before it ended, which rules out gaps and overlaps.
    EXPECT_EQ(p.from, joined.size());
    joined += before.sliced(p.from, p.size);
  }
  EXPECT_EQ(joined, before);
  // The settings and the tickets begin pieces of their own.
  EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(), [&](const MirrorPiece& p) {
    return before.sliced(p.from).startsWith("\"settings\":");
  }));
  EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(), [&](const MirrorPiece& p) {
    return before.sliced(p.from).startsWith("\"tickets\":");
  }));

  // Cuts at fixed distances would fail here: something inserted near the front moves all the bytes
  // behind it, and each later piece would get a new name. Cuts that follow the content fall into
  // place again soon after the change.
  const QSet<QString> old = pieceNames(before, shape);
  const struct {
    const char* what;
    std::function<void(core::Json&)> change;
  } cases[] = {
      {"an order inserted near the front",
       [](core::Json& s) {
         s["tickets"].insert(s["tickets"].begin() + 3,
                             {{"id", "new"}, {"number", "9"}, {"note", "x"}, {"total", 1}});
       }},
      {"an order removed in the middle", [](core::Json& s) { s["tickets"].erase(1500); }},
      {"an order paid in the middle", [](core::Json& s) { s["tickets"][1700]["total"] = 17; }},
      {"an order added at the end",
       [](core::Json& s) {
         s["tickets"].push_back({{"id", "last"}, {"total", 2}});
       }},
      {"a menu item renamed", [](core::Json& s) { s["menuItems"][5]["name"] = "Tea"; }},
  };
  for (const auto& tc : cases) {
    // Each case starts from the untouched snapshot, so its new pieces come from that one change.
    core::Json changed = snapshot;
    tc.change(changed);
    const QSet<QString> now = pieceNames(core::writeJsonUtf8(changed), shape);
    // Only names that were not there before are counted. Pieces that merely fell away cost no
    // upload.
    EXPECT_LE((now - old).size(), 2) << tc.what;
  }
}

TEST(MirrorPieces, LongRecordsAreCutWithinAtCharacterBoundariesAndEmptyTextIsOnePiece) {
  MirrorPiecesShape shape = snapshotPiecesShape();
  // One record far longer than a piece, of characters of two UTF-16 units (four UTF-8 bytes).
  QString emoji;
  // 200,000 characters of two units make 400,000 units. At no more than 180,000 units a piece,
  // that takes at least three pieces.
  for (int i = 0; i < 200'000; ++i) emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
  core::Json s = {{"note", emoji.toStdString()}, {"tail", "é"}};
  const QByteArray text = core::writeJsonUtf8(s);
  const std::vector<MirrorPiece> pieces = mirrorPieces(text, shape);
  ASSERT_GE(pieces.size(), 3u);
  QByteArray joined;
  for (const MirrorPiece& p : pieces) {
    const QByteArray piece = text.sliced(p.from, p.size);
    const QString units = QString::fromUtf8(piece);
    // The limit counts UTF-16 units and not bytes: a full piece of these characters would have
    // 180,000 units but 360,000 bytes.
    EXPECT_LE(units.size(), 180'000);
    // A cut inside a character would decode to replacement characters, and encoding those again
    // would not give the same bytes.
    EXPECT_EQ(units.toUtf8(), piece);  // whole characters only
    EXPECT_FALSE(units.back().isHighSurrogate());
    joined += piece;
  }
  EXPECT_EQ(joined, text);
  // Empty text still gives one piece of size 0, so a caller can count on at least one.
  const std::vector<MirrorPiece> none = mirrorPieces(QByteArray(), shape);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].size, 0);
  // Names are the bytes' hash.
  EXPECT_EQ(mirrorPieceName(QByteArray("abc")), "cba7816bf8f01cfea414140de5dae2223b00361a3");
  EXPECT_TRUE(isMirrorPiece("cba7816bf8f01cfea414140de5dae2223b00361a3", QByteArray("abc")));
  EXPECT_FALSE(isMirrorPiece("cba7816bf8f01cfea414140de5dae2223b00361a3", QByteArray("abd")));
}

TEST(MirrorPieces, TheStampsTextReadsBackAndCompactTextsAreReadInPlace) {
  store::CopyStamps stamps;
  const core::DateTime t = core::DateTime::fromFields(2026, 8, 8, 14, 3, 5, 123, 456);
  // The quote inside the id shows that ids are escaped on writing and restored on reading.
  stamps.stamps.insert(RecordKey{RecordKind::ticket, "t\"1"}, RecordStamp{t, "dev-a", false});
  stamps.stamps.insert(RecordKey{RecordKind::menuItem, "m1"},
                       RecordStamp{t.toUtc(), "dev-b", false});
  stamps.stamps.insert(RecordKey{RecordKind::user, "gone"}, RecordStamp{t, "", true});
  // A record known to have no stamp is kept apart from the stamped ones and must survive the round
  // trip too.
  stamps.unstamped.insert(RecordKey{RecordKind::table, "old"});
  const QByteArray text = mirrorStampsText(stamps);
  // Tickets last, where new orders join.
  EXPECT_TRUE(text.endsWith(",\"dev-a\",0]]")) << text.toStdString();
  EXPECT_EQ(readMirrorStampsText(text), stamps);
  // Text that is no list gives no result at all, while a list with entries that cannot be read
  // gives stamps without those entries. A caller can thus tell an unusable text from an empty one.
  EXPECT_FALSE(readMirrorStampsText("{}"));
  EXPECT_EQ(readMirrorStampsText("[[\"nothing\",\"x\",\"\",\"\",0],[1]]"), store::CopyStamps{});

  const QByteArray json = R"({"a":[{"id":"x\"y","n":1},{"n":2,"id":"z"},3],"b":{"c":"d"}})";
  // The members come back as stretches of the original text and not as parsed values, so the text
  // must stay alive and unchanged while they are used.
  const auto members = compactObjectMembers(json, JsonStretch{0, json.size()});
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[1].key, "b");
  const auto elements = compactArrayElements(json, (*members)[0].value);
  ASSERT_TRUE(elements);
  ASSERT_EQ(elements->size(), 3u);
  // The escape in the id is undone. In the next element the id is found although it is not the
  // first member, and asking for "n" gives nothing because its value is a number and not text.
  EXPECT_EQ(compactTextMember(json, (*elements)[0], "id"), QString("x\"y"));
  EXPECT_EQ(compactTextMember(json, (*elements)[1], "id"), QString("z"));
  EXPECT_EQ(compactTextMember(json, (*elements)[1], "n"), std::nullopt);
  // One space before the colon is enough for a refusal: the reader accepts compact text only.
  EXPECT_FALSE(compactObjectMembers("{\"a\" :1}", JsonStretch{0, 8}));
}

TEST(MirrorPieces, DocumentIdsAndPaths) {
  // The first filled field gives the id, trimmed: the third record has an empty id and number, so
  // its name is used. A record with nothing but blanks has no id. The last three ids cannot be
  // Firestore document ids (a slash, double underscores at both ends, two dots) and are turned
  // into a form that starts with "~".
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
  // A bare slug and a full path come out the same, and a path of nothing but spaces and slashes
  // comes out empty.
  EXPECT_EQ(normalizeMirrorRestaurantPath(" /restaurants/demo/ "), "restaurants/demo");
  EXPECT_EQ(normalizeMirrorRestaurantPath("demo"), "restaurants/demo");
  EXPECT_EQ(normalizeMirrorRestaurantPath(" / "), "");
}

TEST_F(MirrorTest, UploadThenDownloadGivesTheSameSnapshotAndTombstonesStay) {
  // The note of 200,000 characters is longer than the 180,000 a piece may hold, so the copy has to
  // be joined from several pieces on the way back.
  core::Json snapshot = {{"settings", {{"currency", "OMR"}}},
                         {"branches", {{{"id", "b1"}, {"name", "Main"}}, {{"id", "b2"}}}},
                         {"tickets", core::Json::array()},
                         {"note", std::string(200'000, 'n')}};
  for (int i = 0; i < 500; ++i) snapshot["tickets"].push_back({{"id", "t" + std::to_string(i)}});
  LocalDatabaseSyncResult up = await(sync.syncLocalDatabase(input(snapshot)));
  ASSERT_TRUE(up.ok()) << up.sentence().toStdString();
  EXPECT_GE(up->batches, 2);  // more than 430 writes
  const auto written = backend.document(header);
  ASSERT_TRUE(written);
  // The reader has to tell this form from the older one, which says "json-utf8-chunks" in the same
  // field.
  EXPECT_EQ((*written)["snapshotEncoding"], Value("json-utf8-named-pieces"));
  EXPECT_EQ((*written)["mirroredByDeviceId"], Value("device-7"));
  EXPECT_FALSE(storedPieces().isEmpty());

  const LocalDatabaseFetchResult down =
      await(sync.fetchLocalDatabaseSnapshot("main", readySettings()));
  ASSERT_TRUE(down.ok()) << down.sentence().toStdString();
  // The written texts are compared, so the order of members and list entries has to survive as
  // well as the values.
  EXPECT_EQ(core::writeJsonUtf8(*down), core::writeJsonUtf8(snapshot));

  // A branch removed here becomes a tombstone; a removed ticket keeps its document.
  snapshot["branches"].erase(1);
  snapshot["tickets"].erase(0);
  ASSERT_TRUE(await(sync.syncLocalDatabase(input(snapshot))).ok());
  // The tombstone is a document of three fields in place of the branch, so b2 can still be read
  // after its removal.
  EXPECT_EQ((*backend.document("restaurants/main/posBranches/b2")).size(), 3u);
  EXPECT_TRUE(backend.document("restaurants/main/posTickets/t0"));

  // A piece that is missing, or not what its name says, is not joined.
  QString name;
  const ValueMap last = *backend.document(header);
  // Takes one piece of the snapshot as the header lists it, passing over entries that do not start
  // with c; the last match is kept.
  for (const Value& entry : last["snapshotPieces"].toList())
    if (entry.toText().startsWith('c')) name = entry.toText();
  ASSERT_FALSE(name.isEmpty());
  const QString piece = header + "/chunks/" + name;
  ValueMap data = *backend.document(piece);
  // One added character is enough: the content no longer gives the piece's name, so the copy
  // counts as corrupt.
  data.set("data", data["data"].toText() + "x");
  backend.putDocument(piece, data);
  EXPECT_TRUE(await(sync.fetchLocalDatabaseSnapshot("main", readySettings()))
                  .refusedFor(LocalDatabaseRefusal::kCorrupt));
  // The document is there but holds no data. That counts as a missing piece and not as a corrupt
  // one, so the refusal differs from the one above.
  backend.putDocument(piece, ValueMap{});
  const LocalDatabaseFetchResult torn =
      await(sync.fetchLocalDatabaseSnapshot("main", readySettings()));
  EXPECT_TRUE(torn.refusedFor(LocalDatabaseRefusal::kIncomplete));
  EXPECT_TRUE(torn.sentence().startsWith("Cloud POS database mirror is missing chunk "))
      << torn.sentence().toStdString();
}

// A copy of the form before pieces: chunks "0000", ... of one run, named by the header.
void putLegacyCopy(MemoryBackend& backend, const QByteArray& utf8, const QString& runId) {
  // Chunks are measured in UTF-16 units, so the bytes are decoded before they are counted and cut.
  const QString text = QString::fromUtf8(utf8);
  const QString at = "restaurants/main/localDatabase/current";
  // Rounds up: 360,000 units give 2 chunks, and 360,001 give 3.
  const int n = static_cast<int>((text.size() + 179'999) / 180'000);
  for (int i = 0; i < n; ++i)
    backend.putDocument(
        at + QStringLiteral("/chunks/%1").arg(i, 4, 10, QLatin1Char('0')),
        ValueMap{{"index", i}, {"runId", runId}, {"data", text.mid(i * 180'000, 180'000)}});
  // The hash covers the whole UTF-8 text and not the separate chunks, so it can be checked only
  // after joining.
  backend.putDocument(
      at, ValueMap{{"snapshotEncoding", "json-utf8-chunks"},
                   {"chunkCount", n},
                   {"runId", runId},
                   {"snapshotSha256",
                    QString::fromLatin1(
                        QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex())}});
}

TEST_F(MirrorTest, ACopyOfTheFormerChunksIsStillReadAndItsChunksRetiredByTheNextRun) {
  const core::Json snapshot = busySnapshot(1500);
  putLegacyCopy(backend, core::writeJsonUtf8(snapshot), "old-run");
  const LocalDatabaseCopyResult copy =
      await(sync.readLocalDatabaseCopy("main", readySettings(), {}));
  ASSERT_TRUE(copy.ok()) << copy.sentence().toStdString();
  EXPECT_EQ(copy->snapshotUtf8, core::writeJsonUtf8(snapshot));
  EXPECT_FALSE(copy->stamps);  // it carries none
  EXPECT_EQ(copy->runId, "old-run");

  // A chunk of another run is not joined.
  ValueMap chunk = *backend.document(header + "/chunks/0001");
  chunk.set("runId", "another-run");
  backend.putDocument(header + "/chunks/0001", chunk);
  const LocalDatabaseFetchResult torn =
      await(sync.fetchLocalDatabaseSnapshot("main", readySettings()));
  EXPECT_TRUE(torn.refusedFor(LocalDatabaseRefusal::kIncomplete));
  EXPECT_EQ(torn.sentence(), "Cloud POS database mirror is missing chunk 2 of 3.");

  // The next run writes pieces, and the former chunks are retired; an hour later they go.
  LocalDatabaseMirrorInput in = input(snapshot);
  // The run has to name the copy it replaces. It succeeds although one old chunk still carries
  // another run's id, since it writes pieces of its own and does not need the old chunks whole.
  in.followsRunId = "old-run";
  const LocalDatabaseSyncResult up = await(sync.syncLocalDatabase(in));
  ASSERT_TRUE(up.ok()) << up.sentence().toStdString();
  EXPECT_EQ((*backend.document(header))["retiredPieces"], Value(ValueList{"0000", "0001", "0002"}));
  // One second past the hour that retired pieces are kept.
  clock->advanceSeconds(3601);
  LocalDatabaseMirrorInput later = input(busySnapshot(1501));
  later.followsRunId = up->state.runId;
  const LocalDatabaseSyncResult next = await(sync.syncLocalDatabase(later));
  ASSERT_TRUE(next.ok()) << next.sentence().toStdString();
  // Exactly the three old chunks. Pieces that this run itself replaces are not counted, as their
  // hour begins only now.
  EXPECT_EQ(next->removedPieces, 3);
  EXPECT_FALSE(backend.document(header + "/chunks/0000"));
  const LocalDatabaseFetchResult down =
      await(sync.fetchLocalDatabaseSnapshot("main", readySettings()));
  ASSERT_TRUE(down.ok()) << down.sentence().toStdString();
  EXPECT_EQ(core::writeJsonUtf8(*down), core::writeJsonUtf8(busySnapshot(1501)));
}

// The writes of the last run, one line each ("set restaurants/main/posTickets/t1").
QStringList writesSince(const MemoryBackend& backend, int from) {
  // Takes the calls from a position noted before the run and leaves out the reads. The order is
  // kept, so the last entry is the last write.
  QStringList out;
  const QStringList calls = backend.documentCalls();
  for (int i = from; i < calls.size(); ++i)
    if (calls[i].startsWith("set ") || calls[i].startsWith("merge ") ||
        calls[i].startsWith("remove "))
      out << calls[i];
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
  // The state of the last run lets this one skip what the cloud already has. Without it, each
  // document would be written again.
  again.previous = first->state;
  const LocalDatabaseSyncResult same = await(sync.syncLocalDatabase(again));
  ASSERT_TRUE(same.ok());
  // Not even the header is written, so the copy keeps its run id and the state handed on still
  // fits it.
  EXPECT_EQ(same->documents, 0);
  EXPECT_TRUE(writesSince(backend, from).isEmpty());

  // One ticket changes and a branch goes: the pieces, that ticket, the new tombstone and the
  // header; every other record stays as it was.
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
  // The header goes last, so it never names a piece that has not been stored yet.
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
  // Each run needs the state of the run just before it. Here that state also carries the tombstone
  // of b2, which is why no branch is written.
  changed.previous = next->state;
  const LocalDatabaseSyncResult later = await(sync.syncLocalDatabase(changed));
  ASSERT_TRUE(later.ok());
  EXPECT_TRUE(writesSince(backend, from).filter("/posBranches/").isEmpty());

  // Another installation mirrored the restaurant meanwhile: a run without a choice of records
  // is whole again.
  ValueMap h = *backend.document(header);
  // Only the run id changes, which is enough: the earlier state no longer belongs to the copy in
  // the cloud, so all 50 tickets are written and none counts as unchanged.
  h.set("runId", "their-run");
  backend.putDocument(header, h);
  from = backend.documentCalls().size();
  changed = input(snapshot);
  changed.previous = later->state;
  const LocalDatabaseSyncResult whole = await(sync.syncLocalDatabase(changed));
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->unchanged, 0);
  EXPECT_EQ(writesSince(backend, from).filter("/posTickets/").size(), 50);
}

// A run told which records changed writes their documents, whoever wrote the copy last, and the
// pieces that are new: a few documents on a large copy.
TEST_F(MirrorTest, ARunWritesTheChangedRecordsAndOnlyThePiecesThatAreNew) {
  core::Json snapshot = busySnapshot(1500);
  snapshot["branches"] = {{{"id", "b1"}}, {{"id", "b2"}}};
  const LocalDatabaseSyncResult first = await(sync.syncLocalDatabase(input(snapshot)));
  ASSERT_TRUE(first.ok()) << first.sentence().toStdString();
  EXPECT_GT(first->documents, 1500);

  // Another installation wrote the copy since (its header); this one follows it.
  ValueMap h = *backend.document(header);
  h.set("runId", "their-run");
  backend.putDocument(header, h);
  // Four changes: a ticket near the front, a new one at the end, a branch removed and the counter.
  // Only the first three are records with documents of their own; the counter travels in the
  // pieces.
  snapshot["tickets"][1]["total"] = 17;
  snapshot["tickets"].push_back({{"id", "t-new"}, {"total", 1}});
  snapshot["branches"].erase(1);
  snapshot["ticketCounter"] = 4001;
  LocalDatabaseMirrorInput in = input(snapshot);
  in.followsRunId = "their-run";
  // No earlier state is given, so the choice of records alone decides which documents are written.
  // Branch b2 is chosen but no longer in the snapshot, so it becomes a tombstone. The menu item
  // exists in neither place, and nothing is written for it.
  in.changed = MirrorRecordSelection{
      {RecordKey{RecordKind::ticket, "t1"}, RecordKey{RecordKind::ticket, "t-new"},
       RecordKey{RecordKind::branch, "b2"}, RecordKey{RecordKind::menuItem, "never-there"}},
      {}};
  int from = backend.documentCalls().size();
  const LocalDatabaseSyncResult next = await(sync.syncLocalDatabase(in));
  ASSERT_TRUE(next.ok()) << next.sentence().toStdString();
  const QStringList written = writesSince(backend, from);
  EXPECT_EQ(written.filter("/posTickets/"), (QStringList{"set restaurants/main/posTickets/t1",
                                                         "set restaurants/main/posTickets/t-new"}));
  EXPECT_EQ(written.filter("/posBranches/"), QStringList{"set restaurants/main/posBranches/b2"});
  EXPECT_LE(written.filter("/chunks/").size(), 2) << written.join('\n').toStdString();
  // Two tickets, one tombstone, at most two pieces and the header make six.
  EXPECT_LE(written.size(), 6) << written.join('\n').toStdString();
  EXPECT_EQ(written.last(), "set " + header);
  const LocalDatabaseFetchResult down =
      await(sync.fetchLocalDatabaseSnapshot("main", readySettings()));
  ASSERT_TRUE(down.ok()) << down.sentence().toStdString();
  EXPECT_EQ(core::writeJsonUtf8(*down), core::writeJsonUtf8(snapshot));

  // A change of the settings gives every e-invoice its new form; a branch removed that another
  // installation wrote stays.
  snapshot["eInvoices"] = {{{"id", "inv-1"}, {"ticketId", "t1"}},
                           {{"id", "inv-2"}, {"ticketId", "t2"}}};
  backend.putDocument("restaurants/main/posBranches/b9",
                      ValueMap{{"id", "b9"}, {"mirroredByDeviceId", "device-9"}});
  in = input(snapshot);
  in.followsRunId = next->state.runId;
  // Neither invoice is chosen, yet both must be written because the settings are. Branch b9 is
  // chosen and absent from the snapshot, but its document names device-9 as the writer, so it gets
  // no tombstone.
  in.changed = MirrorRecordSelection{
      {RecordKey{RecordKind::settings, "settings"}, RecordKey{RecordKind::branch, "b9"}}, {}};
  from = backend.documentCalls().size();
  ASSERT_TRUE(await(sync.syncLocalDatabase(in)).ok());
  EXPECT_EQ(writesSince(backend, from).filter("/posEInvoices/").size(), 2);
  EXPECT_EQ((*backend.document("restaurants/main/posBranches/b9"))["deletedAt"], Value());
}

TEST_F(MirrorTest, ARunThatFollowsAnOlderCopyWritesNoHeader) {
  ASSERT_TRUE(await(sync.syncLocalDatabase(input(busySnapshot(600)))).ok());
  const ValueMap before = *backend.document(header);

  // Found at the start: nothing is written.
  LocalDatabaseMirrorInput in = input(busySnapshot(600, 1));
  // A choice that is set but empty: no record is to be written, so the run comes down to pieces
  // and the header, and it must follow the copy it names.
  in.changed = MirrorRecordSelection{};
  in.followsRunId = "an-older-run";
  int from = backend.documentCalls().size();
  const LocalDatabaseSyncResult refused = await(sync.syncLocalDatabase(in));
  EXPECT_TRUE(refused.refusedFor(LocalDatabaseRefusal::kCopyMovedOn));
  EXPECT_TRUE(writesSince(backend, from).isEmpty());
  // None expected, and one there.
  in.followsRunId = QString();
  EXPECT_TRUE(await(sync.syncLocalDatabase(in)).refusedFor(LocalDatabaseRefusal::kCopyMovedOn));

  // Another installation's header lands while the run writes: its header is not written over,
  // and the pieces it wrote are retired by the next good run.
  in.followsRunId = before["runId"].toText();
  // The run leaves here the names of the pieces it stored without a header to name them. The list
  // is shared with the caller, so it outlives the failed run and goes into the next one.
  in.unfinishedPieces = std::make_shared<QStringList>();
  bool once = false;
  backend.setBeforeTransactionCommit([&] {
    // The hook stays installed for the later run as well. The flag limits it to one interference,
    // so that the later run can succeed.
    if (std::exchange(once, true)) return;
    ValueMap theirs = *backend.document(header);
    theirs.set("runId", "their-run");
    backend.putDocument(header, theirs);
  });
  EXPECT_TRUE(await(sync.syncLocalDatabase(in)).refusedFor(LocalDatabaseRefusal::kCopyMovedOn));
  EXPECT_EQ((*backend.document(header))["runId"], Value("their-run"));
  const QStringList unfinished = *in.unfinishedPieces;
  EXPECT_FALSE(unfinished.isEmpty());
  in.followsRunId = "their-run";
  in.snapshot = busySnapshot(600, 2);
  ASSERT_TRUE(await(sync.syncLocalDatabase(in)).ok());
  EXPECT_TRUE(in.unfinishedPieces->isEmpty());
  const ValueMap now = *backend.document(header);
  // Each leftover piece must be listed by the new header, either in use or retired. One in neither
  // list would stay in the cloud with nothing to name it for removal.
  QStringList listed;
  for (const char* key : {"snapshotPieces", "retiredPieces"})
    for (const Value& v : now[key].toList()) listed << v.toText();
  for (const QString& name : unfinished) EXPECT_TRUE(listed.contains(name)) << name.toStdString();
}

TEST_F(MirrorTest, AReaderGetsTheStampsAloneOrWithTheSnapshotAndReadsOnlyPiecesNewToIt) {
  store::CopyStamps stamps;
  // 2000 stamps, one for each ticket of the snapshot, so the stamps are a text of some size and
  // not a token entry.
  for (int i = 0; i < 2000; ++i)
    stamps.stamps.insert(RecordKey{RecordKind::ticket, "t" + QString::number(i)},
                         RecordStamp{clock->now(), "device-7", false});
  LocalDatabaseMirrorInput in = input(busySnapshot(2000));
  in.stamps = stamps;
  const LocalDatabaseSyncResult up = await(sync.syncLocalDatabase(in));
  ASSERT_TRUE(up.ok()) << up.sentence().toStdString();

  // The cache is shared by the reads that are given it. The first read fills it with the pieces of
  // the stamps, and the whole read later adds those of the snapshot.
  auto cache = std::make_shared<MirrorPieceCache>();
  LocalDatabaseReadOptions stampsOnly;
  stampsOnly.snapshot = false;
  stampsOnly.pieces = cache;
  const LocalDatabaseCopyResult first =
      await(sync.readLocalDatabaseCopy("main", readySettings(), stampsOnly));
  ASSERT_TRUE(first.ok()) << first.sentence().toStdString();
  EXPECT_EQ(first->stamps, stamps);
  EXPECT_TRUE(first->snapshotUtf8.isEmpty());
  EXPECT_EQ(first->runId, up->state.runId);
  EXPECT_EQ(first->writerDeviceId, "device-7");
  // The test never moves the clock, so the time of writing is still the present time.
  EXPECT_EQ(first->writtenAt, clock->now());

  // Known already: only the header is read.
  int from = backend.documentCalls().size();
  LocalDatabaseReadOptions known;
  // The reader names the run it already holds. The header carries the same id, so the one call
  // allowed below is the reading of the header.
  known.knownRunId = up->state.runId;
  const LocalDatabaseCopyResult same =
      await(sync.readLocalDatabaseCopy("main", readySettings(), known));
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(same->known);
  EXPECT_EQ(backend.documentCalls().size() - from, 1);

  // With the pieces kept, a second read of the whole copy reads the snapshot's pieces only.
  LocalDatabaseReadOptions whole;
  whole.pieces = cache;
  from = backend.documentCalls().size();
  const LocalDatabaseCopyResult all =
      await(sync.readLocalDatabaseCopy("main", readySettings(), whole));
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->snapshotUtf8, core::writeJsonUtf8(busySnapshot(2000)));
  // The pieces of the stamps are in the cache already and cause no reads here, so the count is
  // that of the snapshot's pieces.
  const int snapshotPieces = backend.documentCalls().mid(from).filter("/chunks/").size();
  EXPECT_GT(snapshotPieces, 5);
  from = backend.documentCalls().size();
  ASSERT_TRUE(await(sync.readLocalDatabaseCopy("main", readySettings(), whole)).ok());
  // The header is read again, but each piece comes from the cache. That works because a name
  // stands for fixed content, so a kept piece cannot go stale.
  EXPECT_TRUE(backend.documentCalls().mid(from).filter("/chunks/").isEmpty());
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
  // The same owner stays signed in for both installations, so the device id is the only thing that
  // tells the writers apart. The run names no copy to follow and is still accepted, because it
  // makes no choice of records either.
  other.settings.installedDeviceId = "device-9";
  ASSERT_TRUE(await(sync.syncLocalDatabase(other)).ok());
  // The second run had an empty user list. Had it gone by its own snapshot alone, it would have
  // put a tombstone here.
  EXPECT_EQ((*backend.document("restaurants/main/posUsers/u-a"))["name"], Value("Huda"));
  EXPECT_EQ((*backend.document("restaurants/main/posMenuItems/m-a"))["deletedAt"], Value());

  // This one drops u-gone: that becomes a tombstone, m-b (which it never had) stays.
  mine["users"].erase(1);
  ASSERT_TRUE(await(sync.syncLocalDatabase(input(mine))).ok());
  EXPECT_EQ((*backend.document("restaurants/main/posUsers/u-gone")).size(), 3u);
  // The document has no deletion mark although the first installation's menu lacks it, since the
  // writer named in it is device-9.
  EXPECT_EQ((*backend.document("restaurants/main/posMenuItems/m-b"))["deletedAt"], Value());
  EXPECT_EQ((*backend.document("restaurants/main/posMenuItems/m-b"))["mirroredByDeviceId"],
            Value("device-9"));

  // An installation without an id of its own removes nothing.
  LocalDatabaseMirrorInput anonymous = input({{"users", core::Json::array()}});
  // A blank id counts as none. The run could not tell its own records from another's, so its empty
  // user list removes nobody.
  anonymous.settings.installedDeviceId = " ";
  ASSERT_TRUE(await(sync.syncLocalDatabase(anonymous)).ok());
  EXPECT_EQ((*backend.document("restaurants/main/posUsers/u-a"))["name"], Value("Huda"));
}

TEST_F(MirrorTest, ARecordTooLargeForOneDocumentFailsTheRunBeforeTheHeader) {
  // 1,100,000 characters are more than the 1,048,576 bytes that Firestore allows in one document.
  core::Json snapshot = {
      {"menuItems", {{{"id", "m1"}, {"localImagePath", std::string(1100000, 'x')}}}}};
  const LocalDatabaseSyncResult up = await(sync.syncLocalDatabase(input(snapshot)));
  EXPECT_TRUE(up.refusedFor(LocalDatabaseRefusal::kSyncFailed));
  EXPECT_NE(up.sentence().indexOf("larger than one cloud document"), -1)
      << up.sentence().toStdString();
  // With no header there is no copy, so a reader never meets a half-written first run.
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
