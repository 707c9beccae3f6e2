/*
 * Exercises a store's restaurant directory: how the record of the device's own restaurant is built
 * from account, settings and stored entry, and how imports, console actions, PIN resets and
 * deletions change the stored list. The tests set up account and records through small helpers,
 * call store operations, then compare the returned view, the stored list and the settings. Where
 * notifications matter, the log is created after the setup, so its count covers just the
 * operations under test. A notification scheduled by a getter arrives only once posted events are
 * run.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "identity/restaurant_codes.h"
#include "identity/restaurant_links.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using Record = models::AdminRestaurantRecord;
using store::InMemoryPosStore;
using store::RecordKind;
using store_test::NotificationLog;
using store_test::SeededStore;

// The id doubles as name and email, so a record matches an account with the same email unless a
// test overrides one of them. No links, token or domain are set, which lets tests see what the
// store fills in.
std::shared_ptr<Record> record(const QString& id, const QString& path,
                               std::optional<core::DateTime> requestedAt = std::nullopt) {
  auto r = std::make_shared<Record>();
  r->id = id;
  r->restaurantName = id;
  r->email = id;
  r->ownerName = "Owner";
  r->phone = "1";
  r->address = "Street";
  r->firestorePath = path;
  r->requestedAt = requestedAt;
  return r;
}

// Delivers what is queued in Qt's event queue right away, without an event loop. Until this is
// called, a scheduled notification stays unseen by the log.
void runPostedEvents() { QCoreApplication::sendPostedEvents(); }

// Puts the records into the directory, in order.
void putRecords(InMemoryPosStore& s, std::initializer_list<std::shared_ptr<Record>> records) {
  // Going through the internals keeps the argument order: the first record given becomes
  // adminRestaurants()[0]. Imports differ, as they put new records in front.
  for (const auto& r : records) store::internals(s).insert(r);
}

// The restaurant account with the edit applied.
template <typename Edit>
void editAccount(InMemoryPosStore& s, Edit edit) {
  // Works on a copy and writes the whole account back, so fields the edit leaves alone keep their
  // seeded values.
  models::RestaurantAccount account = s.restaurantAccount();
  edit(account);
  store::internals(s).setRestaurantAccount(account);
}

// The directory's own copy of the record (operations replace records by new ones).
std::shared_ptr<const Record> stored(InMemoryPosStore& s, const QString& id) {
  return store::internals(s)._adminRestaurantById(id);
}

TEST(Directory, WithoutAnAccountTheDirectoryIsTheStoredRecordsNewestFirst) {
  SeededStore s;
  const auto t0 = store_test::fixedStart();
  // Record c is a day newer than a, and b has no request time, so the view must read c, a, b:
  // undated records go last. The stored order stays a, b, c.
  putRecords(*s, {record("a", "clients/a", t0), record("b", "clients/b"),
                  record("c", "clients/c", t0.addDays(1))});
  // With the seeded account left as it is there is no own record, so nothing is merged into the
  // view.
  EXPECT_FALSE(s->currentAdminRestaurantRecord());
  const auto list = s->adminRestaurantRecords();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->id, "c");
  EXPECT_EQ(list[1]->id, "a");
  EXPECT_EQ(list[2]->id, "b");
  // The stored list keeps its own order; its records were normalised in place.
  EXPECT_EQ(s->adminRestaurants()[0]->id, "a");
  // record() sets no links, so finding them on the stored object shows that reading the directory
  // wrote them there.
  EXPECT_TRUE(s->adminRestaurants()[0]->customerMenuLink.contains("/quorvel?"));
  EXPECT_TRUE(s->adminRestaurants()[0]->quorvelRouterRedirectLink.endsWith("mac=$(mac)&ip=$(ip)"));
  EXPECT_EQ(s->adminRestaurants()[0]->firestorePath, "clients/a");
}

TEST(Directory, CurrentRecordTakesTheLowerCasedEmailAsIdAndReplacesTheStoredOne) {
  SeededStore s;
  // The email is padded and in mixed case: the id must come out trimmed and lower-cased, while the
  // email field keeps the text as typed.
  editAccount(*s, [](auto& a) {
    a.restaurantName = "Al Noor";
    a.email = "  Owner@AlNoor.Example ";
  });
  auto stored = record("owner@alnoor.example", "restaurants/main");
  // These two values exist only on the stored record. Seeing them on the current one proves that
  // the stored entry was found by id and its state carried over, while name and email come from
  // the account.
  stored->quorvelEnabled = true;
  stored->adminPinResetHash = "hash";
  putRecords(*s, {stored, record("other@x.example", "clients/other")});

  const auto current = s->currentAdminRestaurantRecord();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->id, "owner@alnoor.example");
  EXPECT_EQ(current->email, "  Owner@AlNoor.Example ");
  EXPECT_EQ(current->restaurantName, "Al Noor");
  EXPECT_TRUE(current->quorvelEnabled);
  EXPECT_EQ(current->adminPinResetHash, "hash");
  EXPECT_FALSE(current->requestedAt);
  // "restaurants/main" is rewritten to the restaurant's own code.
  const QString code =
      identity::restaurantPublicCode("  Owner@AlNoor.Example ", "owner@alnoor.example", "Al Noor");
  EXPECT_EQ(current->firestorePath, "restaurants/" + code);
  EXPECT_TRUE(current->domain.endsWith("/r/" + code));

  const auto list = s->adminRestaurantRecords();
  // Two records, not three: the own record stands in the view in place of the stored one with the
  // same id, not beside it.
  ASSERT_EQ(list.size(), 2u);
  const auto mine = std::find_if(list.begin(), list.end(),
                                 [](const auto& r) { return r->id == "owner@alnoor.example"; });
  ASSERT_NE(mine, list.end());
  EXPECT_NE(mine->get(), stored.get());  // the view holds the current record
  // The replacement happens in the view alone; the stored list still holds the very object that
  // was inserted.
  EXPECT_EQ(s->adminRestaurants()[0].get(), stored.get());
}

TEST(Directory, StoredRecordFoundByPathKeepsItsOwnId) {
  SeededStore s;
  const QString code = identity::restaurantPublicCode("x", "x", "X");
  s->updateSettings([&code](auto& p) { p.firestoreRestaurantPath = "restaurants/" + code; });
  editAccount(*s, [](auto& a) { a.email = "me@x.example"; });
  // Neither the id nor the email of this record matches the account, so the path shared with the
  // settings is the only thing that ties them together.
  auto legacy = record("legacy-id", "restaurants/" + code);
  legacy->quorvelEnabled = true;
  putRecords(*s, {legacy});
  const auto current = s->currentAdminRestaurantRecord();
  ASSERT_TRUE(current);
  // The current record takes its id from the account's email even though the match came by path,
  // and the stored entry is not renamed.
  EXPECT_EQ(current->id, "me@x.example");
  EXPECT_EQ(current->firestorePath, "restaurants/" + code);
  EXPECT_TRUE(current->quorvelEnabled);
  EXPECT_EQ(s->adminRestaurants()[0]->id, "legacy-id");
  // The path already ends in a public code, so that code is used as the slug unchanged.
  EXPECT_EQ(s->currentRestaurantAuthSlug(), code);
}

TEST(Directory, ReadingTwiceGivesTheSameLinks) {
  SeededStore s;
  editAccount(*s, [](auto& a) { a.restaurantName = "Al Noor"; });
  putRecords(*s, {record("a", "clients/a")});
  const auto first = s->adminRestaurantRecords();
  // The view shares its record objects with the store, and reads normalise them in place. Copies
  // by value are needed; otherwise the second read could be compared with itself.
  std::vector<Record> copies;
  for (const auto& r : first) copies.push_back(*r);
  const auto second = s->adminRestaurantRecords();
  ASSERT_EQ(second.size(), copies.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(second[i]->customerMenuLink, copies[i].customerMenuLink);
    EXPECT_EQ(second[i]->domain, copies[i].domain);
    EXPECT_EQ(second[i]->firestorePath, copies[i].firestorePath);
  }
}

TEST(Directory, ATokenIssuedByAGetterIsSavedByALaterNotification) {
  SeededStore s;
  editAccount(*s, [](auto& a) { a.restaurantName = "Al Noor"; });
  // Precondition for the rest of the test: the seeded token is this plain word, which the first
  // read of the own record replaces by a 28-character one.
  ASSERT_EQ(s->settings().customerMenuToken, "quorvel");
  NotificationLog log(*s);
  const auto records = s->adminRestaurantRecords();
  // Must be read after the directory call, because that call is what issues the token.
  const QString token = s->settings().customerMenuToken;
  EXPECT_EQ(token.size(), 28);
  EXPECT_TRUE(records[0]->customerMenuLink.endsWith("token=" + token));
  EXPECT_EQ(log.count(), 0);  // never inside the getter
  runPostedEvents();
  ASSERT_EQ(log.count(), 1);
  // The token is the settings' own now: saved, and for the cloud like any edit of them.
  const store::StoreChange& change = log.seen[0].change;
  EXPECT_EQ(change.reach(), store::ChangeReach::everywhere);
  EXPECT_FALSE(log.seen[0].pendingSyncSkip);
  EXPECT_FALSE(log.seen[0].localSaveSkip);
  // The change names the settings and is not marked as everything, so a token issue is not
  // reported as a change of the whole store.
  EXPECT_TRUE(change.touches(RecordKind::settings));
  EXPECT_FALSE(change.isEverything());

  // Nothing new is issued on the next reads, so nothing more is scheduled.
  s->adminRestaurantRecords();
  s->currentRestaurantAuthSlug();
  runPostedEvents();
  EXPECT_EQ(log.count(), 1);
  EXPECT_EQ(s->settings().customerMenuToken, token);
}

TEST(Directory, AScheduledNotificationIsDroppedWhenAChangeAlreadyCarriedIt) {
  SeededStore s;
  editAccount(*s, [](auto& a) { a.restaurantName = "Al Noor"; });
  NotificationLog log(*s);
  s->enableHybridModeFromSettings();  // reads the own record, issuing the token, and notifies
  // One notification comes directly from the call. The one scheduled for the token must then
  // lapse, so running the posted events leaves the count at 1 instead of 2.
  EXPECT_EQ(log.count(), 1);
  runPostedEvents();
  EXPECT_EQ(log.count(), 1);
}

TEST(Directory, ImportOfPublishedRecords) {
  SeededStore s;
  auto stored = record("a@x.example", "clients/a");
  putRecords(*s, {stored});
  // This record was never stored, yet deleting it still enters its id in the deleted list, which
  // later keeps the import from bringing it in.
  s->deleteAdminRestaurant(record("gone@x.example", "clients/g"));
  ASSERT_TRUE(s->deletedAdminRestaurantIds().contains("gone@x.example"));
  NotificationLog log(*s);

  // A different object with equal contents: the import compares values, not pointers, so it counts
  // 0 and sends no notification.
  auto same = std::make_shared<Record>(*stored);
  EXPECT_EQ(s->importCloudAdminRestaurantRecords({same}), 0);
  EXPECT_EQ(log.count(), 0);

  // Both id and email are blank, leaving nothing to identify the record by, so the import must
  // skip it.
  auto blank = record(" ", "clients/z");
  blank->email = "  ";
  auto changed = std::make_shared<Record>(*stored);
  changed->phone = "2";
  const int taken =
      s->importCloudAdminRestaurantRecords({blank, record("gone@x.example", "clients/g"), changed,
                                            record("new@x.example", "clients/n")});
  EXPECT_EQ(taken, 2);
  ASSERT_EQ(log.count(), 1);
  // What the cloud gave: saved here, never sent back.
  const store::StoreChange& change = log.seen[0].change;
  EXPECT_EQ(change.origin(), store::ChangeOrigin::cloud);
  EXPECT_EQ(change.reach(), store::ChangeReach::thisInstallation);
  EXPECT_TRUE(log.seen[0].pendingSyncSkip);
  EXPECT_EQ(change.ids(RecordKind::adminRestaurant, store::ChangeAction::added),
            QStringList{"new@x.example"});
  EXPECT_EQ(change.ids(RecordKind::adminRestaurant, store::ChangeAction::modified),
            QStringList{"a@x.example"});
  EXPECT_EQ(s->settings().backupStatus, "Cloud admin records updated: 2 restaurant(s).");
  ASSERT_EQ(s->adminRestaurants().size(), 2u);
  EXPECT_EQ(s->adminRestaurants()[0]->id, "new@x.example");  // new records go first
  EXPECT_EQ(s->adminRestaurants()[1]->phone, "2");           // replaced in place
}

// Holds just the name and email; tests add further keys where they need them, so a missing key is
// the ordinary case for the import.
core::Json request(const QString& name, const QString& email) {
  return core::Json{{"restaurantName", name.toStdString()}, {"email", email.toStdString()}};
}

TEST(Directory, ImportOfSignUpRequests) {
  SeededStore s;
  putRecords(*s, {record("taken@x.example", "clients/t")});
  s->deleteAdminRestaurant(record("gone@x.example", "clients/g"));

  const QString code = identity::restaurantPublicCode("y", "y", "Y");
  // The padding and capitals must go: the name is trimmed, and both id and email become the
  // trimmed, lower-cased address.
  auto withPath = request(" New Place ", " New@Place.Example ");
  withPath["firestorePath"] = ("restaurants/" + code).toStdString();
  withPath["requestedAt"] = "2024-01-02T03:04:05.000";
  withPath["requestId"] = "req-1";
  withPath["quorvelToken"] = "abcdefghijklmnopqrstuvwxyzAB";
  withPath["phone"] = 12345;  // not text: counts as ""
  auto plain = request("Plain", "plain@x.example");
  plain["firestorePath"] = "restaurants/main";

  NotificationLog log(*s);
  // Of five requests three are refused: one has no name, one has a deleted id, and one matches a
  // stored id once its case is ignored. Two remain.
  const int imported = s->importPublicRegistrationRequests(
      {request("", "noname@x.example"), request("Gone", "gone@x.example"),
       request("Taken", "TAKEN@x.example"), withPath, plain});
  EXPECT_EQ(imported, 2);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.seen[0].change.origin(), store::ChangeOrigin::cloud);
  EXPECT_EQ(log.seen[0].change.reach(), store::ChangeReach::thisInstallation);
  EXPECT_TRUE(log.seen[0].pendingSyncSkip);
  EXPECT_EQ(log.seen[0].change.ids(RecordKind::adminRestaurant, store::ChangeAction::added),
            QStringList({"new@place.example", "plain@x.example"}));
  EXPECT_EQ(s->settings().backupStatus, "Imported 2 public registration request(s).");
  ASSERT_EQ(s->adminRestaurants().size(), 3u);

  // Each new record is put in front, so the last request imported is at index 0, the earlier one
  // at 1 and the record stored beforehand at 2. The ids in the change keep the import order
  // instead.
  const auto& p = *s->adminRestaurants()[0];
  EXPECT_EQ(p.id, "plain@x.example");
  // "restaurants/main" names no particular restaurant, so the path is rebuilt with a code derived
  // from the new record's email, id and name.
  EXPECT_EQ(p.firestorePath, "restaurants/" + identity::restaurantPublicCode(
                                                  "plain@x.example", "plain@x.example", "Plain"));
  // The request carried no time, so the store's clock supplies it; the other request keeps the
  // time it came with.
  EXPECT_EQ(p.requestedAt, s->now());
  EXPECT_FALSE(p.quorvelEnabled);

  const auto& n = *s->adminRestaurants()[1];
  EXPECT_EQ(n.id, "new@place.example");
  EXPECT_EQ(n.email, "new@place.example");
  EXPECT_EQ(n.restaurantName, "New Place");
  EXPECT_EQ(n.phone, "");
  // A requested path that already ends in a public code is kept, since no other restaurant here
  // holds it. The 28-character token from the request is kept as well.
  EXPECT_EQ(n.firestorePath, "restaurants/" + code);
  EXPECT_EQ(n.registrationRequestId, "req-1");
  EXPECT_TRUE(n.customerMenuLink.endsWith("token=abcdefghijklmnopqrstuvwxyzAB"));
  EXPECT_EQ(n.requestedAt, core::DateTime::fromFields(2024, 1, 2, 3, 4, 5));
}

TEST(Directory, ASignUpRequestNeverTakesOverAnotherRestaurantsCodeOrPath) {
  SeededStore s;
  const QString code = identity::restaurantPublicCode("a", "a", "A");
  auto existing = record("owner@a.example", "restaurants/" + code);
  existing->domain = "https://quorvel.app/r/" + code;
  putRecords(*s, {existing});
  // Copied by value, because the stored object can be changed in place and would then no longer
  // show the earlier state.
  const Record before = *existing;

  auto byPath = request("Intruder", "intruder@x.example");
  byPath["firestorePath"] = ("restaurants/" + code).toStdString();
  auto byDomain = request("Other", "other@x.example");
  byDomain["domain"] = ("https://quorvel.app/r/" + code).toStdString();
  auto customPath = request("Custom", "custom@x.example");
  customPath["firestorePath"] = "clients/a";
  // The owner of clients/a has to be stored before the import, so that the custom path in the
  // third request is already taken.
  putRecords(*s, {record("clients-owner@x.example", "clients/a")});

  // A clash does not refuse the request: all three are imported, but each must end up with a fresh
  // code of its own.
  EXPECT_EQ(s->importPublicRegistrationRequests({byPath, byDomain, customPath}), 3);
  for (const auto& r : s->adminRestaurants()) {
    if (r->id == "owner@a.example" || r->id == "clients-owner@x.example") continue;
    SCOPED_TRACE(r->id.toStdString());
    const QString newCode = identity::adminRouteCodeFromFirestorePath(r->firestorePath);
    EXPECT_TRUE(identity::looksLikePublicRestaurantCode(newCode)) << r->firestorePath.toStdString();
    EXPECT_NE(newCode, code);
    EXPECT_NE(r->firestorePath, "clients/a");
    // The slug must differ too, not only the path, or the new restaurant would share its cloud
    // name with the existing one.
    EXPECT_NE(identity::cloudRestaurantSlug(*r), identity::cloudRestaurantSlug(before));
    EXPECT_FALSE(r->domain.contains(code));
  }
  // The other half of the rule: the restaurant that was there first keeps its path and domain.
  const auto kept = store::internals(*s)._adminRestaurantById("owner@a.example");
  EXPECT_EQ(kept->firestorePath, before.firestorePath);
  EXPECT_EQ(kept->domain, before.domain);
}

TEST(Directory, ASignUpRequestNeverBecomesTheRecordOfARestaurantThatHasOne) {
  SeededStore s;
  // This device's own restaurant, not stored yet, and a restaurant stored under another id.
  const QString code = identity::restaurantPublicCode("m", "m", "M");
  // Setting the account does not store a record, so the import cannot find this restaurant in the
  // list and must also check against the account, ignoring case.
  editAccount(*s, [](auto& a) {
    a.restaurantName = "Mine";
    a.email = "Me@X.example";
  });
  s->updateSettings([&code](auto& p) { p.firestoreRestaurantPath = "restaurants/" + code; });
  auto legacy = record("legacy-id", "clients/legacy");
  // The id differs from the email here, so the second request can be recognised only by comparing
  // the trimmed, lower-cased email.
  legacy->email = " Legacy@X.example ";
  putRecords(*s, {legacy});
  // Read before the import, so that the path, domain and menu link can be compared with those
  // afterwards.
  const auto before = s->currentAdminRestaurantRecord();

  NotificationLog log(*s);
  EXPECT_EQ(s->importPublicRegistrationRequests(
                {request("Intruder", "me@x.example"), request("Other", "legacy@x.example")}),
            0);
  EXPECT_EQ(log.count(), 0);
  // Still just the legacy record: neither the refused requests nor reading the own record added an
  // entry.
  ASSERT_EQ(s->adminRestaurants().size(), 1u);
  const auto after = s->currentAdminRestaurantRecord();
  EXPECT_EQ(after->firestorePath, before->firestorePath);
  EXPECT_EQ(after->domain, before->domain);
  EXPECT_EQ(after->customerMenuLink, before->customerMenuLink);
}

TEST(Directory, CreateFromTheConsole) {
  SeededStore s;
  // Leaves the id in the deleted list. Unlike an import, creating the restaurant from the console
  // lifts that mark.
  s->deleteAdminRestaurant(record("owner@new.example", "clients/n"));
  ASSERT_TRUE(s->deletedAdminRestaurantIds().contains("owner@new.example"));
  NotificationLog log(*s);
  const auto first =
      s->createAdminRestaurantFromPanel(" New ", " O ", " Owner@New.Example ", " 1 ", " A ", "");
  EXPECT_EQ(first->id, "owner@new.example");
  EXPECT_FALSE(s->deletedAdminRestaurantIds().contains("owner@new.example"));
  // The console trims the email but keeps its case, and only the id is lower-cased; a sign-up
  // request lower-cases both.
  EXPECT_EQ(first->email, "Owner@New.Example");
  EXPECT_EQ(first->restaurantName, "New");
  EXPECT_TRUE(first->quorvelEnabled);
  EXPECT_EQ(first->requestedAt, s->now());
  // No path was passed, so the code is generated; domain and menu link must then carry the same
  // code as the path.
  const QString code = identity::adminRouteCodeFromFirestorePath(first->firestorePath);
  EXPECT_TRUE(identity::looksLikePublicRestaurantCode(code));
  EXPECT_EQ(first->domain, "https://quorvel.app/r/" + code);
  EXPECT_TRUE(first->customerMenuLink.startsWith("https://quorvel.app/quorvel?restaurant=" + code +
                                                 "&token="));

  // The email is already in use as an id, so a suffix after "-" keeps the new id unique, and the
  // empty name falls back to "Restaurant". The path must differ as well.
  const auto second = s->createAdminRestaurantFromPanel("", "", "owner@new.example", "", "", "");
  EXPECT_TRUE(second->id.startsWith("owner@new.example-"));
  EXPECT_EQ(second->restaurantName, "Restaurant");
  EXPECT_NE(second->firestorePath, first->firestorePath);
  // Without an email the id comes from the name: lower-cased, with "é" and "!" dropped and the
  // space turned into a hyphen, giving caf-al-noor.
  const auto third = s->createAdminRestaurantFromPanel("Café Al-Noor!", "", "", "", "", "");
  EXPECT_EQ(third->id, "caf-al-noor");
  ASSERT_EQ(log.count(), 3);
  // The console's new restaurants go to the cloud.
  for (const auto& seen : log.seen) {
    EXPECT_EQ(seen.change.reach(), store::ChangeReach::everywhere);
    EXPECT_FALSE(seen.pendingSyncSkip);
  }
  EXPECT_EQ(log.seen[0].change.ids(RecordKind::adminRestaurant, store::ChangeAction::added),
            QStringList{first->id});
  EXPECT_TRUE(log.seen[0].change.touches(RecordKind::storeFields));  // the deleted id is gone
  // The second id was not in the deleted list, so this change has no store fields to report.
  EXPECT_FALSE(log.seen[1].change.touches(RecordKind::storeFields));
}

TEST(Directory, EditOfTheCurrentRestaurantReachesTheAccount) {
  SeededStore s;
  editAccount(*s, [](auto& a) { a.email = "me@x.example"; });
  auto mine = record("me@x.example", "clients/me");
  mine->quorvelEnabled = true;
  putRecords(*s, {mine});
  // Name, domain and path are padded to show that they are trimmed. As the record has the
  // account's email as its id, the edit must also reach the account and the path in the settings.
  s->updateAdminRestaurantDetails(mine, " Renamed ", "Boss", "me@x.example", "9", "Road",
                                  " https://me.example ", " clients/me2 ");
  const auto edited = stored(*s, "me@x.example");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->restaurantName, "Renamed");
  EXPECT_EQ(edited->domain, "https://me.example");
  EXPECT_EQ(mine->restaurantName, "me@x.example");  // the record handed in is left as it was
  EXPECT_EQ(s->restaurantAccount().restaurantName, "Renamed");
  EXPECT_EQ(s->restaurantAccount().ownerName, "Boss");
  EXPECT_EQ(s->settings().firestoreRestaurantPath, "clients/me2");
  // The edited record has quorvelEnabled set, and the settings must agree with it: portal
  // connected and hybrid mode on.
  EXPECT_TRUE(s->settings().quorvelPortalConnected);
  EXPECT_EQ(s->settings().databaseMode, models::DatabaseMode::hybridOfflineFirst);
  EXPECT_EQ(s->settings().backupStatus,
            "Hybrid First Offline active. Quorvel and cloud sync are enabled.");
}

TEST(Directory, AdminPinReset) {
  SeededStore s;
  editAccount(*s, [](auto& a) { a.email = "me@x.example"; });
  auto admin = store_test::user("admin-1", "old", /*admin=*/true);
  store::internals(*s).insert(admin);
  auto mine = record("me@x.example", "clients/me");
  auto other = record("other@x.example", "clients/other");
  putRecords(*s, {mine, other});

  NotificationLog log(*s);
  // A letter among the digits, three digits, seven digits and nothing at all: each is refused as
  // invalid and leaves no notification and no hash behind.
  for (const char* bad : {"12a4", "123", "1234567", ""}) {
    EXPECT_TRUE(s->resetRestaurantAdminPin(other, bad)
                    .refusedFor(InMemoryPosStore::DirectoryRefusal::kInvalid))
        << bad;
  }
  EXPECT_TRUE(s->resetRestaurantAdminPin(nullptr, "1234")
                  .refusedFor(InMemoryPosStore::DirectoryRefusal::kInvalid));
  EXPECT_EQ(log.count(), 0);
  EXPECT_EQ(stored(*s, "other@x.example")->adminPinResetHash, "");

  // The spaces around the PIN are trimmed before it is checked. For a restaurant other than this
  // device's own, the reset stays pending on its record and the local administrator keeps the old
  // PIN.
  EXPECT_TRUE(s->resetRestaurantAdminPin(other, " 4321 "));
  EXPECT_TRUE(stored(*s, "other@x.example")->hasPendingAdminPinReset());
  EXPECT_EQ(admin->pin, "old");

  // For the own restaurant the reset is applied at once: the administrator's PIN changes, the
  // record gets the time of application and nothing stays pending.
  EXPECT_TRUE(s->resetRestaurantAdminPin(mine, "1234"));
  EXPECT_NE(admin->pin, "old");
  EXPECT_EQ(s->settings().backupStatus, "Admin PIN reset by admin panel.");
  const auto own = stored(*s, "me@x.example");
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->hasPendingAdminPinReset());
  EXPECT_EQ(own->adminPinResetAppliedAt, s->now());
  // Two notifications for the two accepted resets; the five refused calls added none.
  ASSERT_EQ(log.count(), 2);
  // This device's own restaurant: its administrator's PIN changed in the same commit.
  EXPECT_EQ(log.seen[1].change.ids(RecordKind::user), QStringList{admin->id});
  EXPECT_TRUE(log.seen[1].change.touches(RecordKind::adminRestaurant, "me@x.example"));
  EXPECT_FALSE(log.seen[0].change.touches(RecordKind::user));
}

TEST(Directory, DeletingTheCurrentRestaurantTakesTheDeviceOffline) {
  SeededStore s;
  editAccount(*s, [](auto& a) {
    a.email = "me@x.example";
    a.restaurantName = "Mine";
  });
  s->updateSettings([](auto& p) {
    p.databaseMode = models::DatabaseMode::hybridOfflineFirst;
    p.quorvelPortalConnected = true;
  });
  // Writes the own record into the stored list. Until then it exists only as a view built from the
  // account, and there would be no entry to delete.
  s->syncCurrentRestaurantAdminRecord();
  ASSERT_EQ(s->adminRestaurants().size(), 1u);

  s->deleteAdminRestaurant(s->adminRestaurants()[0]);
  EXPECT_TRUE(s->adminRestaurants().empty());
  EXPECT_TRUE(s->deletedAdminRestaurantIds().contains("me@x.example"));
  // Clearing the account is what makes the own record disappear; with email and name left in
  // place, it could be built again on the next read.
  EXPECT_EQ(s->restaurantAccount().email, "");
  EXPECT_EQ(s->restaurantAccount().restaurantName, "");
  EXPECT_EQ(s->settings().databaseMode, models::DatabaseMode::localOnly);
  EXPECT_FALSE(s->settings().quorvelPortalConnected);
  EXPECT_EQ(s->settings().backupStatus, "Restaurant record deleted by admin panel.");
  EXPECT_FALSE(s->currentAdminRestaurantRecord());

  // A deleted restaurant never comes back from the cloud or a sign-up request.
  EXPECT_EQ(s->importCloudAdminRestaurantRecords({record("me@x.example", "clients/me")}), 0);
  EXPECT_EQ(s->importPublicRegistrationRequests({request("Mine", "me@x.example")}), 0);
  // The internal upsert heeds the deleted list too, so going past the import functions does not
  // restore the record either.
  store::internals(*s)._upsertAdminRestaurantRecord(record("me@x.example", "clients/me"));
  EXPECT_TRUE(s->adminRestaurants().empty());
}

TEST(Directory, QuorvelCountAndAuthSlugFallback) {
  SeededStore s;
  auto on = record("on", "clients/on");
  on->quorvelEnabled = true;
  putRecords(*s, {on, record("off", "clients/off")});
  // Only records with quorvelEnabled set are counted, so one of the two.
  EXPECT_EQ(s->adminQuorvelRestaurantCount(), 1);
  // "Demo Place" is not a public code, so the slug falls back to the path's last part, lower-cased
  // and with the space turned into a hyphen.
  s->updateSettings([](auto& p) { p.firestoreRestaurantPath = "restaurants/Demo Place"; });
  EXPECT_EQ(s->currentRestaurantAuthSlug(), "demo-place");
}

}  // namespace
