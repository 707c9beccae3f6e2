// The cloud copy of the database made from the snapshot's text, as the app hands it over (read
// back from what its saves stored), and made from the snapshot object: the cloud gets the same
// documents.
#include <gtest/gtest.h>

#include "cloud/cloud_context.h"
#include "cloud/cloud_test_support.h"
#include "cloud/firestore_local_database_sync.h"
#include "cloud/memory_backend.h"
#include "core/json_text.h"
#include "persistence/store_snapshot.h"
#include "support/busy_day.h"

namespace {

using cloud::ValueMap;

// An in-memory cloud on the day's clock, signed in as an owner of "main".
struct Cloud {
  // The same clock object goes to the backend and to the context, so both read one time. The
  // context takes the address of the backend member, so it is only valid while this Cloud stays
  // where it was built.
  explicit Cloud(std::shared_ptr<core::Clock> clock)
      : backend(clock), context{&backend, {}, clock} {
    const QString uid = backend.addAccount("owner@main.test", "owner-pass");
    // The profile is keyed by the uid that addAccount returned, so the account has to exist first;
    // the slug "main" matches the restaurant path that mirrorInput sets.
    backend.putDocument("restaurantUsers/" + uid, ValueMap{{"uid", uid},
                                                           {"restaurantSlug", "main"},
                                                           {"role", "owner"},
                                                           {"rights", cloud::ValueList{"admin"}},
                                                           {"active", true}});
    cloud::testing::await(
        backend.defaultApp().auth().signInWithPassword("owner@main.test", "owner-pass"));
  }

  // Every stored document under the restaurant, the run's id left out (each run has its own).
  std::map<QString, ValueMap> documents() const {
    std::map<QString, ValueMap> out;
    for (const QString& path : backend.documentPaths("restaurants/main/")) {
      ValueMap data = *backend.document(path);
      // Left in, this field would make every comparison between two runs fail, even with equal
      // contents.
      data.erase("runId");
      out.emplace(path, std::move(data));
    }
    return out;
  }

  // Declared before the context, which is initialised with its address; members are built in
  // declaration order.
  cloud::MemoryBackend backend;
  cloud::CloudContext context;
};

// Fills in all that the two syncs share and leaves the snapshot to the caller, who sets either the
// object or the function giving the text. Each sync needs its own input, since the input is moved
// into the call.
cloud::LocalDatabaseMirrorInput mirrorInput(store::InMemoryPosStore& st) {
  cloud::LocalDatabaseMirrorInput in;
  in.settings = st.settings();
  in.settings.databaseMode = models::DatabaseMode::hybridOfflineFirst;
  in.settings.firebaseProjectId = "demo-quorvel";
  in.settings.firestoreRestaurantPath = "restaurants/main";
  in.activeBranchId = st.selectedBranchId();
  for (const auto& [name, n] : st.databaseRecordCounts()) in.entityCounts.emplace_back(name, n);
  in.customerMenuLink = st.customerMenuLink();
  in.routerCustomerMenuLink = st.quorvelRouterCustomerMenuLink();
  if (const auto record = st.currentAdminRestaurantRecord())
    in.currentAdminRestaurantId = record->id.trimmed();
  return in;
}

TEST(DatabaseMirror, TheSnapshotTextAndTheSnapshotObjectGiveTheSameDocumentsAndHashes) {
  store_test::BusyDay day;
  store::InMemoryPosStore& st = day.st;
  // Two separate clouds, so that neither sync finds documents the other wrote; they share the
  // day's clock, so times cannot differ because of the clock.
  Cloud fromTree(day.s.clock);
  Cloud fromText(day.s.clock);

  cloud::LocalDatabaseMirrorInput treeInput = mirrorInput(st);
  treeInput.snapshot = persistence::storeToSnapshot(st);
  const cloud::LocalDatabaseSyncResult a = cloud::testing::await(
      cloud::FirestoreLocalDatabaseSync(fromTree.context).syncLocalDatabase(std::move(treeInput)));

  // The text as a save writes it.
  auto text = std::make_shared<const persistence::SnapshotText>(persistence::storeSnapshotText(st));
  cloud::LocalDatabaseMirrorInput textInput = mirrorInput(st);
  // The lambda holds a share of the text, which stays alive for the sync and for the size check at
  // the end.
  textInput.snapshotText = [text] { return text->joined(); };
  const cloud::LocalDatabaseSyncResult b = cloud::testing::await(
      cloud::FirestoreLocalDatabaseSync(fromText.context).syncLocalDatabase(std::move(textInput)));

  // Both results are dereferenced below, so a failed sync has to end the test here.
  ASSERT_TRUE(a.ok()) << a.sentence().toStdString();
  ASSERT_TRUE(b.ok()) << b.sentence().toStdString();
  EXPECT_EQ(a->documents, b->documents);
  EXPECT_EQ(a->batches, b->batches);
  EXPECT_EQ(a->state.snapshotSha256, b->state.snapshotSha256);
  EXPECT_EQ(a->state.documentHashes, b->state.documentHashes);

  const auto treeDocs = fromTree.documents();
  const auto textDocs = fromText.documents();
  // The loop below walks only the first map: with 3 documents there and 4 in the other, it would
  // miss the fourth without this check.
  ASSERT_EQ(treeDocs.size(), textDocs.size());
  for (const auto& [path, data] : treeDocs) {
    SCOPED_TRACE(path.toStdString());
    const auto other = textDocs.find(path);
    ASSERT_NE(other, textDocs.end());
    EXPECT_EQ(data, other->second);
  }
  // The day holds records of every mirrored kind.
  for (const char* collection :
       {"posBranches", "posUsers", "posTickets", "posEInvoices", "posMenuItems",
        "posInventoryItems", "posStockMovements", "posCashMovements", "posSyncQueue",
        "posApiIntegrations", "posDatabaseLogs", "posTables", "posLocations", "posPrinters",
        "posAdminRestaurants"}) {
    // Two empty collections would also compare equal, so the comparison above proves something for
    // a kind only if it has documents.
    EXPECT_FALSE(
        fromText.backend.documentPaths(QStringLiteral("restaurants/main/") + collection + "/")
            .isEmpty())
        << collection;
  }
  // The size recorded in the cloud is that of the joined text, in bytes; at() throws, failing the
  // test, if the header document is missing.
  EXPECT_EQ(textDocs.at("restaurants/main/localDatabase/current")["snapshotBytes"],
            cloud::Value(static_cast<std::int64_t>(text->size())));
}

}  // namespace
