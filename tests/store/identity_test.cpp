/*
 * Checks what happens when a store takes over the restaurant identity delivered by the cloud: a
 * record with the restaurant's data and a list of user maps. The record's path steers the outcome.
 * The same or a blank path keeps the local sales, while a new one first signals that data is about
 * to go and then clears it. After that the tests look at users, sign-in, settings and the status
 * text, which tells whether a rescue copy was made or a PIN reset applied.
 */
#include <gtest/gtest.h>

#include "codecs/restaurant_codec.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using Record = models::AdminRestaurantRecord;
using store_test::SeededStore;
using store_test::user;

namespace {
// Users as the cloud delivers them: their stored maps.
std::vector<core::Json> userMaps(std::initializer_list<std::shared_ptr<models::AppUser>> users) {
  std::vector<core::Json> maps;
  // Going through the codec gives the maps the same shape as the store's own cloudUserDocuments,
  // so a change of the format reaches these tests too.
  for (const auto& u : users) maps.push_back(codecs::userToJson(*u));
  return maps;
}
}  // namespace

// The cloud record carries this inside its menu link and nowhere else, so finding it in the
// settings shows that it was read from the link's token parameter.
const QString kToken = "Tok3nTok3nTok3nTok3nTok3nTok";

// The path is the parameter because it decides between keeping and clearing. No PIN reset is set
// here; the tests that need one add it.
std::shared_ptr<Record> cloudRecord(const QString& path) {
  auto r = std::make_shared<Record>();
  r->id = "owner@alnoor.example";
  r->restaurantName = "Al Noor";
  r->ownerName = "Owner";
  r->email = "owner@alnoor.example";
  r->phone = "99";
  r->address = "Road 1";
  r->domain = "https://quorvel.app/r/al-noor";
  r->firestorePath = path;
  r->customerMenuLink = "https://quorvel.app/quorvel?restaurant=al-noor&token=" + kToken;
  r->quorvelEnabled = true;
  return r;
}

// A store that runs "restaurants/old" with sales, a signed-in user and a queued change.
struct RunningStore : SeededStore {
  RunningStore() {
    auto in = store::internals(*store);
    // The path that later records are compared with: "restaurants/old" counts as the same
    // restaurant, "restaurants/new" as another.
    store->updateSettings([](auto& p) { p.firestoreRestaurantPath = "restaurants/old"; });
    in.insert(user("u1", "hash-1"));
    in.insert(user("u2", "hash-2"));
    in.setCurrentUser(store->users()[0]);
    in.insert(store_test::ticket("t1"));
    in.setActiveTicket(store->tickets()[0]);
    in.insert(store_test::menuItem("m1", 1, 0));
    in.insert(store_test::cash(models::CashMovementType::cashIn, 5, "x"));
    in.insert(store_test::branch("branch-2"));
    // Selecting the added branch makes the return to branch-main visible after a switch to a new
    // path.
    in.setSelectedBranchId("branch-2");
    in.setUnreadOrderAlertCount(3);
    in.setLastSuccessfulSyncAt(store->now());
    {
      auto tx =
          store->transaction(store::ChangeOrigin::counter, store::ChangeReach::thisInstallation);
      in._queuePendingSyncChange(models::PendingSyncChangeKind::order, "t1", store->now());
    }
    // Set by hand so that the count starts above zero. The count and the queue are separate: a new
    // path resets the count to 0 but leaves the queued entry in place.
    in.setPendingSyncChangeCount(1);
  }
};

// Three users arrive and one remains: the entry with a blank id and the one with a blank PIN are
// dropped. The path comes with spaces around it, which must be trimmed before it is compared and
// stored, or the sales would be cleared.
TEST(CloudIdentity, SamePathKeepsDataAndTheSignedInUserWhenTheCloudHasThem) {
  RunningStore s;
  int rescues = 0;
  QObject::connect(s.store.get(), &store::InMemoryPosStore::operationalDataAboutToBeCleared,
                   [&] { ++rescues; });
  s->applyCloudRestaurantIdentity(
      cloudRecord(" restaurants/old "),
      userMaps({user("u1", "cloud-hash"), user(" ", "x"), user("u3", "  ")}));
  EXPECT_EQ(rescues, 0);
  EXPECT_EQ(s->tickets().size(), 1u);
  ASSERT_EQ(s->users().size(), 1u);
  ASSERT_TRUE(s->currentUser());
  EXPECT_EQ(s->currentUser()->pin, "cloud-hash");  // the cloud's copy of the user
  EXPECT_EQ(s->restaurantAccount().restaurantName, "Al Noor");
  EXPECT_EQ(s->restaurantAccount().domain, "https://quorvel.app/r/al-noor");
  EXPECT_EQ(s->settings().firestoreRestaurantPath, "restaurants/old");
  EXPECT_EQ(s->settings().customerMenuToken, kToken);
  EXPECT_TRUE(s->settings().quorvelPortalConnected);
  EXPECT_EQ(s->settings().databaseMode, models::DatabaseMode::hybridOfflineFirst);
  EXPECT_EQ(s->settings().syncMode, "Hybrid First Offline");
  EXPECT_EQ(s->settings().backupStatus, "Restaurant cloud identity loaded.");
  ASSERT_EQ(s->adminRestaurants().size(), 1u);
  EXPECT_EQ(s->adminRestaurants()[0]->id, "owner@alnoor.example");
}

// The cloud's list replaces the local one, so u1 is gone and cannot stay signed in, even though
// the path is unchanged.
TEST(CloudIdentity, SamePathWithoutTheSignedInUserSignsOut) {
  RunningStore s;
  s->applyCloudRestaurantIdentity(cloudRecord("restaurants/old"), userMaps({user("u9", "h")}));
  EXPECT_FALSE(s->currentUser());
  ASSERT_EQ(s->users().size(), 1u);
  EXPECT_EQ(s->users()[0]->id, "u9");
}

// The only user sent has a blank id, which leaves no usable user. The local users then stay as
// they are, since an empty list would leave nobody able to sign in.
TEST(CloudIdentity, NoUsableCloudUsersKeepTheUsersOnTheSamePath) {
  RunningStore s;
  s->applyCloudRestaurantIdentity(cloudRecord(""), userMaps({user("", "h")}));
  EXPECT_EQ(s->users().size(), 2u);
  // Compares pointers: the signed-in user must still be the very object in the list.
  EXPECT_EQ(s->currentUser(), s->users()[0]);
  EXPECT_EQ(s->settings().firestoreRestaurantPath,
            "restaurants/old");  // a blank path clears nothing
  EXPECT_EQ(s->tickets().size(), 1u);
}

TEST(CloudIdentity, ANewPathClearsTheOperationalDataAfterOfferingARescueCopy) {
  RunningStore s;
  std::size_t ticketsSeenByRescue = 0;
  // The extra 100 tells the outcomes apart: one call before the clearing gives 101, one after it
  // 100, two calls at least 200, and none 0.
  QObject::connect(s.store.get(), &store::InMemoryPosStore::operationalDataAboutToBeCleared,
                   [&] { ticketsSeenByRescue += s->tickets().size() + 100; });
  const auto categories = s->categories().size();
  s->applyCloudRestaurantIdentity(cloudRecord("restaurants/new"),
                                  userMaps({user("u1", "cloud-hash")}));

  EXPECT_EQ(ticketsSeenByRescue, 101u);  // the rescue ran once, while the sales were still there
  EXPECT_TRUE(s->tickets().empty());
  EXPECT_TRUE(s->menuItems().empty());
  EXPECT_TRUE(s->cashMovements().empty());
  EXPECT_FALSE(s->activeTicket());
  EXPECT_FALSE(s->currentUser());  // even though the cloud brings the same user id
  ASSERT_EQ(s->users().size(), 1u);
  ASSERT_EQ(s->branches().size(), 1u);
  EXPECT_EQ(s->branches()[0]->id, "branch-main");
  EXPECT_EQ(s->branches()[0]->name, "Main Branch");
  EXPECT_EQ(s->selectedBranchId(), "branch-main");
  EXPECT_EQ(s->selectedLocationId(), "loc1");
  EXPECT_EQ(s->unreadOrderAlertCount(), 0);
  // Just the counter is reset; the queued change itself is still there, as checked further down.
  EXPECT_EQ(s->pendingSyncChangeCount(), 0);
  EXPECT_FALSE(s->lastSuccessfulSyncAt());
  // Kept across the switch.
  EXPECT_EQ(s->categories().size(), categories);
  EXPECT_EQ(s->locations().size(), 1u);
  EXPECT_EQ(s->printers().size(), 2u);
  EXPECT_EQ(s->pendingSyncChanges().size(), 1u);
  EXPECT_EQ(s->ticketCounter(), 1000);
  EXPECT_EQ(s->settings().firestoreRestaurantPath, "restaurants/new");
  // This longer text depends on something being connected to the signal. The next test makes the
  // same switch without a listener and gets the short one.
  EXPECT_EQ(s->settings().backupStatus,
            "Restaurant cloud identity loaded; the previous restaurant's local data was kept in "
            "a rescue backup.");
}

TEST(CloudIdentity, WithoutAnOwnerToKeepACopyTheStatusClaimsNoRescue) {
  RunningStore s;
  // Clearing does not wait for a listener: with nothing connected the sales are gone all the same,
  // so whoever wants a copy must connect before this call.
  s->applyCloudRestaurantIdentity(cloudRecord("restaurants/new"), {});
  EXPECT_TRUE(s->tickets().empty());
  EXPECT_EQ(s->settings().backupStatus, "Restaurant cloud identity loaded.");
}

TEST(CloudIdentity, TheStoresOwnUserDocumentsBringItsUsersBack) {
  RunningStore s;
  // Gives u2 values that differ from those of a plain user, so a field lost on the way out and
  // back can be noticed.
  s->updateRecord(s->users()[1], [](models::AppUser& u) {
    u.rights = {"admin", "sales"};
    u.branchIds = {"branch-2"};
  });
  const auto documents = s->cloudUserDocuments();
  ASSERT_EQ(documents.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : documents[1].items()) keys.push_back(key);
  // The order of the keys counts as well as their names. Sorted by name, branchIds would come
  // first instead of last.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "name", "pin", "rights", "cloudEmail", "cloudUid",
                                      "cloudRole", "cloudActive", "cashierNumber", "branchIds"}));
  EXPECT_EQ(documents[1], codecs::userToJson(*s->users()[1]));

  s->applyCloudRestaurantIdentity(cloudRecord("restaurants/old"), documents);
  ASSERT_EQ(s->users().size(), 2u);
  EXPECT_EQ(s->users()[0]->id, "u1");
  EXPECT_EQ(s->users()[1]->pin, "hash-2");
  EXPECT_TRUE(s->users()[1]->rights.contains("sales"));
  ASSERT_TRUE(s->currentUser());
  // Sign-in must point at the object now in the list. A leftover pointer to an earlier copy with
  // the same id would fail here.
  EXPECT_EQ(s->currentUser(), s->users()[0]);
}

// The seeded store has a location and printers but no sales, and those alone do not call for a
// rescue, so the signal must stay silent although the path changes.
TEST(CloudIdentity, ANewPathOnAnEmptyStoreNeedsNoRescue) {
  SeededStore s;
  int rescues = 0;
  QObject::connect(s.store.get(), &store::InMemoryPosStore::operationalDataAboutToBeCleared,
                   [&] { ++rescues; });
  s->applyCloudRestaurantIdentity(cloudRecord("restaurants/new"), {});
  EXPECT_EQ(rescues, 0);
  EXPECT_TRUE(s->users().empty());
  EXPECT_EQ(s->settings().backupStatus, "Restaurant cloud identity loaded.");
}

TEST(CloudIdentity, PlaceholderOrHashOnlyLinksKeepTheSettingsToken) {
  // The first link has tokenHash but no token, so a loose search for the name would wrongly take
  // abc. The second holds a placeholder as its token, and the third is empty.
  for (const QString& link : {QString("https://quorvel.app/quorvel?restaurant=a&tokenHash=abc"),
                              QString("https://quorvel.app/quorvel?token=quorvel"), QString()}) {
    SeededStore s;
    s->updateSettings([](auto& p) { p.customerMenuToken = "mine"; });
    auto r = cloudRecord("restaurants/main");
    r->customerMenuLink = link;
    s->applyCloudRestaurantIdentity(r, {});
    EXPECT_EQ(s->settings().customerMenuToken, "mine") << link.toStdString();
  }
}

// A reset is pending while the record has a hash and no time of application. Applying it stores
// the hash as the administrator's PIN and stamps the time, so the same record kept in the
// directory does not apply it again.
TEST(CloudIdentity, PendingPinResetIsAppliedOnce) {
  {
    SeededStore s;  // no administrator among the users: one is made
    store::internals(*s).insert(user("u1", "h"));
    auto r = cloudRecord("restaurants/main");
    // The surrounding spaces must be trimmed before the value becomes the PIN; the rest is stored
    // as it stands and not hashed again.
    r->adminPinResetHash = " local-v3:salt:digest ";
    s->applyCloudRestaurantIdentity(r, {});
    // No users came from the cloud, so u1 stays, and the new administrator is added after it.
    ASSERT_EQ(s->users().size(), 2u);
    const auto& admin = s->users()[1];
    EXPECT_EQ(admin->name, "Admin");
    EXPECT_EQ(admin->rights.size(), 12u);
    EXPECT_EQ(admin->pin, "local-v3:salt:digest");
    // The directory's copy is marked applied; the cloud's record as given is left as it was.
    ASSERT_EQ(s->adminRestaurants().size(), 1u);
    EXPECT_EQ(s->adminRestaurants()[0]->adminPinResetAppliedAt, s->now());
    EXPECT_FALSE(s->adminRestaurants()[0]->hasPendingAdminPinReset());
    EXPECT_FALSE(r->adminPinResetAppliedAt);
    EXPECT_EQ(s->settings().backupStatus, "Cloud admin PIN reset applied.");
  }
  {
    SeededStore s;  // already applied: no PIN changes
    auto admin = user("a1", "old", /*admin=*/true);
    store::internals(*s).insert(admin);
    auto r = cloudRecord("restaurants/main");
    r->adminPinResetHash = "new";
    // The hash is set, but the time of application alone stops the reset, so the PIN stays "old"
    // and the status reports just the loaded identity.
    r->adminPinResetAppliedAt = s->now().addDays(-1);
    s->applyCloudRestaurantIdentity(r, {});
    EXPECT_EQ(admin->pin, "old");
    EXPECT_EQ(s->settings().backupStatus, "Restaurant cloud identity loaded.");
  }
}

}  // namespace
