/*
 * Makes reads and writes as devices, staff, managers, owners and the operator, and compares the
 * rules' answer with the expected one. A refusal arrives as a CloudError; the tests reduce it to
 * its code, with an empty string for a call that went through, so they compare plain strings.
 * Documents are planted through admin before the party under test acts, either on the default app
 * or on an app of its own. The answer depends on what is stored at that moment (logins, bindings,
 * earlier writes), so the order of steps in a test, and of rows in its tables, matters.
 */
#include <gtest/gtest.h>

#include "cloud/restaurant_cloud_identity_service.h"
#include "emulator_support.h"

// The rules file, loaded by the emulator: who may read and write what.
namespace cloud::testing {
namespace {

// The helpers work through the default app, so what they answer holds for whichever account signed
// in there last. A test that needs several parties signed in at once takes separate apps from
// backend instead.
class RulesTest : public EmulatorTest {
 protected:
  // Signs the default app in as the member or device, and answers the code of a write: "" when
  // it was allowed.
  QString writeCode(const QString& path, ValueMap data) {
    // Catches CloudError alone: another kind of exception leaves the helper and fails the test
    // instead of being taken for a refusal. The code is returned as it came, so a call that fails
    // for a reason other than the rules does not match an expected "permission-denied".
    try {
      await(docs().set(path, std::move(data)));
      return QString();
    } catch (const CloudError& e) {
      return e.code();
    }
  }
  QString readCode(const QString& path) {
    // The snapshot is dropped, so "" means that the read was let through, not that a document
    // exists at the path.
    try {
      await(docs().get(path));
      return QString();
    } catch (const CloudError& e) {
      return e.code();
    }
  }
  // Signs the default app in as a new anonymous device and binds it to the restaurant as the
  // program's pairing does: by an owner of the restaurant (made here), under this device id.
  QString bindDevice(const QString& slug, const QString& deviceId = QStringLiteral("pc-1")) {
    const QString owner =
        addMember(QStringLiteral("binder@%1.test").arg(slug), slug, "owner", {"admin"});
    // The default app stays signed in as this anonymous account when the helper returns, so the
    // docs() calls that follow in a test are the device's own.
    const QString uid = await(auth().signInAnonymously()).uid;
    // Written through admin because an anonymous account is refused when it tries to bind itself,
    // as the first test below checks.
    await(admin->set("restaurantDevices/" + uid, binding(uid, slug, owner, deviceId)));
    return uid;
  }
  // The binding is stored under the device's uid and repeats that uid in its data. pairedByUid
  // ties the device to the login that bound it: the device's access follows the state of that
  // login, as ADeviceLosesItsAccessWithTheLoginThatBoundIt shows. deviceId is the installation's
  // name, which mirrored documents have to repeat.
  static ValueMap binding(const QString& deviceUid, const QString& slug, const QString& pairedBy,
                          const QString& deviceId) {
    return ValueMap{{"deviceUid", deviceUid},
                    {"restaurantSlug", slug},
                    {"deviceId", deviceId},
                    {"pairedByUid", pairedBy}};
  }
};

TEST_F(RulesTest, AnUnboundDeviceReadsPublicDataOnly) {
  await(auth().signInAnonymously());
  // Kept for the last check, so that the device tries to bind exactly its own account and the
  // refusal cannot come from a mismatched uid.
  const QString uid = auth().currentUser()->uid;
  EXPECT_EQ(readCode("publicRestaurantStatus/grill"), "");
  EXPECT_EQ(readCode("restaurants/grill/publicMenuItems/m1"), "");
  EXPECT_EQ(readCode("system/appVersions"), "");
  EXPECT_EQ(readCode("system/superAdmin"), "permission-denied");
  EXPECT_EQ(readCode("restaurants/grill/orders/t1"), "permission-denied");
  EXPECT_EQ(writeCode("restaurantClients/grill", ValueMap{{"x", 1}}), "permission-denied");
  // It cannot bind itself.
  EXPECT_EQ(writeCode("restaurantDevices/" + uid,
                      ValueMap{{"deviceUid", uid}, {"restaurantSlug", "grill"}}),
            "permission-denied");
}

TEST_F(RulesTest, ADeviceOfAnotherRestaurantIsRefused) {
  // Signs the default app in as a device bound to "grill". The calls down to the manager's sign-in
  // run as that device, first on its own restaurant and then on "other", with the same data where
  // both are written.
  bindDevice("grill");
  EXPECT_EQ(writeCode("restaurants/grill/orders/t1", ValueMap{{"status", "open"}}), "");
  EXPECT_EQ(writeCode("restaurantClients/grill", ValueMap{{"lastSyncDeviceId", "pc"}}), "");
  EXPECT_EQ(writeCode("restaurants/other/orders/t1", ValueMap{{"status", "open"}}),
            "permission-denied");
  EXPECT_EQ(readCode("restaurants/other/orders/t1"), "permission-denied");
  EXPECT_EQ(writeCode("restaurantClients/other", ValueMap{{"lastSyncDeviceId", "pc"}}),
            "permission-denied");
  // The login names the device's own restaurant and is still refused: being bound gives no right
  // to create logins.
  EXPECT_EQ(writeCode("restaurantUsers/someone", ValueMap{{"restaurantSlug", "grill"}}),
            "permission-denied");

  // A manager of another restaurant cannot pair a device with this one.
  const QString device = auth().currentUser()->uid;
  addMember("rival@other.test", "other", "manager", {"admin"});
  await(auth().signInWithPassword("rival@other.test", "member-pass"));
  // The signed-in manager holds the admin right, but in "other", while the binding names "grill":
  // a right in one restaurant does not carry over to another.
  EXPECT_EQ(writeCode("restaurantDevices/" + device,
                      ValueMap{{"deviceUid", device}, {"restaurantSlug", "grill"}}),
            "permission-denied");
}

TEST_F(RulesTest, AListenerFollowsTheSignedInAccount) {
  addMember("cook@grill.test", "grill", "staff", {"kitchen"});
  await(auth().signInWithPassword("cook@grill.test", "member-pass"));
  // Both variables are captured by reference and declared before the listener, so they are
  // destroyed after it. Keep that order, or a late callback could write to a dead variable.
  int snapshots = 0;
  std::optional<CloudError> error;
  auto listener = docs().listen(
      Query("restaurants/grill/orders"), [&](const std::vector<DocumentSnapshot>&) { ++snapshots; },
      [&](const CloudError& e) { error = e; });
  // Waits for the first snapshot before the order is written. Without this wait the order could
  // already be part of the first snapshot, the count would stay at 1 and the next wait would run
  // out.
  ASSERT_TRUE(runUntil([&] { return snapshots == 1; }));
  await(admin->set("restaurants/grill/orders/t1", ValueMap{{"status", "open"}}));
  ASSERT_TRUE(runUntil([&] { return snapshots == 2; }));
  // Signed out, the same listener is no longer allowed to read the orders.
  await(auth().signOut());
  // The refusal comes through the listener's error callback, not as an exception from a call made
  // here. The ASSERT also guards the next line, which reads the optional and needs it to hold a
  // value.
  ASSERT_TRUE(runUntil([&] { return error.has_value(); }));
  EXPECT_EQ(error->code(), "permission-denied");
}

TEST_F(RulesTest, NoUserGrantsRightsBeyondTheirOwn) {
  // This manager is limited in two ways, to two rights and to one branch, so the table can go
  // beyond one limit at a time.
  addMember("lead@grill.test", "grill", "manager", {"orders", "kitchen"}, {"branch-2"});
  addMember("cook@grill.test", "grill", "staff", {"kitchen"});
  // The uid is kept because the last row has the owner write its own login document.
  const QString owner = addMember("owner@grill.test", "grill", "owner", {"admin"});
  // Builds a complete login document, so a row differs from an accepted one just in what it means
  // to test. The slug has a default because a single row names another restaurant.
  const auto user = [](const char* role, ValueList rights, ValueList branches,
                       const char* slug = "grill") {
    return ValueMap{{"restaurantSlug", slug},
                    {"role", role},
                    {"rights", std::move(rights)},
                    {"branchIds", std::move(branches)},
                    {"active", true}};
  };
  // The first row is the accepted pattern: orders within branch-2, both held by the lead. The next
  // five change one point or more: "cash" is a right the lead lacks, {"admin"} goes beyond its
  // rights, an empty branch list does not count as staying within branch-2, "owner" is a higher
  // role, and "other" is a foreign restaurant. The last row refuses an owner even when it writes
  // its own login with the role and right it already has.
  const struct {
    const char* writer;
    // The id of the login document to write: a fresh one for a new user, or the uid of an existing
    // login.
    QString target;
    ValueMap data;
    // The expected answer of writeCode, "" for an allowed write.
    const char* code;
  } cases[] = {
      {"lead@grill.test", "new1", user("staff", {"orders"}, {"branch-2"}), ""},
      {"lead@grill.test", "new2", user("staff", {"orders", "cash"}, {"branch-2"}),
       "permission-denied"},
      {"lead@grill.test", "new3", user("manager", {"admin"}, {"branch-2"}), "permission-denied"},
      {"lead@grill.test", "new4", user("staff", {"orders"}, {}), "permission-denied"},
      {"lead@grill.test", "new5", user("owner", {"orders"}, {"branch-2"}), "permission-denied"},
      {"lead@grill.test", "new6", user("staff", {"orders"}, {"branch-2"}, "other"),
       "permission-denied"},
      {"cook@grill.test", "new7", user("staff", {"kitchen"}, {}), "permission-denied"},
      {"owner@grill.test", "new8", user("manager", {"admin", "cash"}, {}), ""},
      {"owner@grill.test", owner, user("owner", {"admin"}, {}), "permission-denied"},
  };
  for (const auto& c : cases) {
    // The default app changes hands with the row, so the write below is judged by the rights of
    // this row's writer.
    await(auth().signInWithPassword(c.writer, "member-pass"));
    EXPECT_EQ(writeCode(QStringLiteral("restaurantUsers/") + c.target, c.data), c.code)
        << c.writer << " -> " << c.target.toStdString();
    await(auth().signOut());
  }

  // The operator writes any user; once it exists, nobody rewrites the operator's own document.
  const QString boss = addOperator();
  await(auth().signInWithPassword("boss@quorvel.test", "operator-pass"));
  EXPECT_EQ(writeCode("restaurantUsers/new9", user("owner", {"admin"}, {})), "");
  EXPECT_EQ(writeCode("system/superAdmin", ValueMap{{"uid", boss}}), "permission-denied");
  EXPECT_EQ(readCode("system/superAdmin"), "");
}

// The ways up that the rules once left open, each tried by the party that could use it, beside
// the calls of the same parties that the program's own sync and console make.
TEST_F(RulesTest, NoWayUpFromAStaffLoginOrADevice) {
  // The uids are kept where a row below addresses the login's document or names it as the one who
  // binds a device. The rights differ on purpose: chief and admin2 hold "admin", lead and till are
  // managers without it.
  const QString owner = addMember("owner@grill.test", "grill", "owner", {"admin"});
  const QString leadUid = addMember("lead@grill.test", "grill", "manager", {"orders", "kitchen"});
  const QString chiefUid = addMember("chief@grill.test", "grill", "manager", {"admin"});
  const QString cook = addMember("cook@grill.test", "grill", "staff", {"kitchen"});
  // Exists to be removed: the lead is refused, then the owner succeeds. It is a login apart from
  // chief because chief still has to act in rows after that.
  const QString admin2 = addMember("admin2@grill.test", "grill", "manager", {"admin"});
  addMember("cashier@grill.test", "grill", "staff", {"orders"});
  addMember("till@grill.test", "grill", "manager", {"pos"});
  addOperator();
  // The planted reset was issued first and applied an hour later. That gives the rows something to
  // move: a device is refused when it clears the applied time, sets it before the time of issue or
  // writes a text that is no time, and accepted when it sets a later time.
  await(admin->set("restaurantClients/grill",
                   ValueMap{{"id", "rest-1"},
                            {"restaurantName", "Grill House"},
                            {"email", "owner@grill.test"},
                            {"firestorePath", "restaurants/grill"},
                            {"ownerUid", owner},
                            {"adminPinResetHash", "local-v3:old"},
                            {"adminPinResetIssuedAt", "2026-08-08T10:00:00.000"},
                            {"adminPinResetAppliedAt", "2026-08-08T11:00:00.000"},
                            {"posUsers", ValueList{ValueMap{{"id", "u1"}, {"pin", "x"}}}}}));

  // Each party signs in on an app of its own; the device is an anonymous account bound by the
  // restaurant.
  const auto signedIn = [&](const QString& name, const QString& email, const QString& password) {
    // A separate app for a party keeps its session signed in next to the others, so the table can
    // switch parties from row to row without signing in again. The returned pointer refers to the
    // app's own documents and has to stay valid until the loop at the end has run.
    CloudApp& app = backend->app(name);
    await(app.auth().signInWithPassword(email, password));
    return &app.documents();
  };
  // This login is deleted by the row "lead removes a cook". Rows after it that need a working
  // staff login use cashier; otherwise they would be refused for the missing login and not for the
  // rule they name.
  Documents* staff = signedIn("staff", "cook@grill.test", "member-pass");
  // A staff login that no row below removes.
  Documents* cashier = signedIn("cashier", "cashier@grill.test", "member-pass");
  Documents* lead = signedIn("lead", "lead@grill.test", "member-pass");
  Documents* chief = signedIn("chief", "chief@grill.test", "member-pass");
  Documents* ownerDocs = signedIn("owner", "owner@grill.test", "member-pass");
  Documents* operatorDocs = signedIn("operator", "boss@quorvel.test", "operator-pass");
  Documents* till = signedIn("till", "till@grill.test", "member-pass");
  // The app itself is kept, not just its documents as in signedIn, because the uid of the
  // anonymous account is needed for the binding and for the orders' writer field.
  CloudApp& deviceApp = backend->app("device");
  const QString deviceUid = await(deviceApp.auth().signInAnonymously()).uid;
  await(admin->set("restaurantDevices/" + deviceUid, binding(deviceUid, "grill", owner, "pc-1")));
  Documents* device = &deviceApp.documents();
  // A second installation's device.
  CloudApp& secondApp = backend->app("second");
  // Bound to the same restaurant as the first device but as pc-2. The rows on installation numbers
  // need two installations that are both entitled to one.
  const QString secondUid = await(secondApp.auth().signInAnonymously()).uid;
  await(admin->set("restaurantDevices/" + secondUid, binding(secondUid, "grill", owner, "pc-2")));
  Documents* second = &secondApp.documents();
  // Nobody signed in: the sign-up form of the service.
  Documents* nobody = &backend->app("nobody").documents();
  // An open order this device uploaded, in its own name, and an item of the phone menu.
  const QString order = "restaurants/grill/orders/t1";
  // The true name of the writer of an order: the account's uid together with the installation from
  // its binding. Rows that change either half to another device's are refused.
  const ValueMap deviceWrote{{"deviceUid", deviceUid}, {"installationId", "pc-1"}};
  // The order starts open, unpaid and in the device's name. A merge that leaves syncQueue out
  // keeps that name, so staff writing this way would speak for the device; staff rows that write
  // in their own name set deviceUid to "".
  await(admin->set(order, ValueMap{{"orderId", "t1"},
                                   {"status", "open"},
                                   {"payments", ValueList{}},
                                   {"syncQueue", deviceWrote}}));
  const QString phoneItem = "restaurants/grill/publicMenuItems/m1";
  await(admin->set(phoneItem, ValueMap{{"id", "m1"}, {"price", 1.2}, {"available", true}}));
  // Shared by the rows that settle or pay the order, so that staff are refused and the device
  // accepted with the same payment.
  const ValueList cashPaid{ValueMap{{"id", "pay-x"}, {"type", "cash"}, {"amount", 2.888}}};
  // The restaurant's copy as the installations left it: one document of this device's, one of
  // another installation's.
  const QString copy = "restaurants/grill/localDatabase/current";
  const QString chunk = copy + "/chunks/0000";
  // The header and its chunks follow different rules: a device has to put its installation's name
  // in the header, while it may write a chunk without one, as the rows for both show.
  await(admin->set(copy, ValueMap{{"chunkCount", 1}, {"runId", "r1"}}));
  await(admin->set(chunk, ValueMap{{"index", 0}, {"data", "{}"}}));
  const QString mine = "restaurants/grill/posTickets/t-mine";
  const QString theirs = "restaurants/grill/posTickets/t-theirs";
  // The two tickets differ in the installation that mirrored them. The same write by the pc-1
  // device can therefore be accepted on mine and refused on theirs.
  await(admin->set(mine, ValueMap{{"id", "t-mine"}, {"mirroredByDeviceId", "pc-1"}}));
  await(admin->set(theirs, ValueMap{{"id", "t-theirs"}, {"mirroredByDeviceId", "pc-2"}}));
  await(admin->set("restaurants/grill/posUsers/u1",
                   ValueMap{{"id", "u1"}, {"pin", "local-v3:x"}, {"mirroredByDeviceId", "pc-2"}}));

  using Call = std::function<QFuture<void>()>;
  // Returns a function instead of starting the merge, so that building the table sends nothing;
  // the loop makes the calls one by one. The path and data are captured by value because the
  // temporaries in a row are gone by the time its call runs.
  const auto merge = [](Documents* d, const QString& path, ValueMap data) -> Call {
    return [d, path, data] { return d->merge(path, data); };
  };
  const auto read = [](Documents* d, const QString& path) -> Call {
    return [d, path] {
      // Turns the future of a snapshot into a future of nothing, so that reads and writes fit the
      // same Call type. The continuation is skipped when the read fails and the error passes on to
      // the new future, so awaiting it throws as it does for a write.
      return d->get(path).then(QtFuture::Launch::Inherit, [](const DocumentSnapshot&) {});
    };
  };
  const auto remove = [](Documents* d, const QString& path) -> Call {
    return [d, path] { return d->remove(path); };
  };
  // Unlike merge, this replaces the document: fields left out of data are gone afterwards. Rows
  // that leave out mirroredByDeviceId therefore store a document without a name, not one that
  // keeps the old name.
  const auto set = [](Documents* d, const QString& path, ValueMap data) -> Call {
    return [d, path, data] { return d->set(path, data); };
  };
  // Names no installation, so whether a device may write it depends on the document already
  // stored: accepted over mine, which pc-1 mirrored, and refused over theirs, which pc-2 mirrored.
  const ValueMap tombstone{{"deletedAt", "2026-08-09T12:00:00.000"},
                           {"cloudMirroredAt", "2026-08-09T12:00:00.000"},
                           {"mirrorType", "pos_tickets"}};
  const QString record = "restaurantClients/grill";
  // No document is planted here, so the first accepted row creates it. A traced run: pc-1 asks for
  // 2 at once and is refused, then takes 1 and leaves next at 2. Its wish for a second number is
  // refused. pc-2 may not raise pc-1 to 2, but may take 2 for itself with pc-1 still at 1, leaving
  // next at 3.
  const QString numbers = "restaurantInstallations/grill";
  // A user with a PIN known to whoever plants it and the admin right. The same data is refused
  // from staff, the device and the lead, and accepted from chief, so the writer alone makes the
  // difference.
  const ValueList planted{
      ValueMap{{"id", "evil"}, {"pin", "local-v3:known"}, {"rights", ValueList{"admin"}}}};
  // The rows share one set of documents and are not independent. An accepted row changes what
  // later rows meet: the ticket theirs has to be rewritten in pc-1's name before the row that
  // tries to delete it as taken over, and the binding anon-3 has to be made before the three rows
  // that try to remove it. Add a row where its documents are in the state it expects.
  const struct {
    // Printed when the row fails. The rows are built from closures, so this text is what tells
    // which call it was.
    const char* what;
    Call call;
    // False stands for the exact code "permission-denied". A call that fails in another way, such
    // as an unreachable emulator, does not pass for a refusal.
    bool allowed;
  } cases[] = {
      // The record's security fields: only the owner, a manager with every right or the operator.
      {"staff plants users", merge(staff, record, {{"posUsers", planted}}), false},
      {"device plants users", merge(device, record, {{"posUsers", planted}}), false},
      {"manager without every right plants users", merge(lead, record, {{"posUsers", planted}}),
       false},
      {"manager without every right issues a PIN reset",
       merge(lead, record, {{"adminPinResetHash", "local-v3:k"}}), false},
      {"manager without every right notes its sync",
       merge(lead, record, {{"lastSyncDeviceId", "pc-2"}}), true},
      {"device plants a PIN reset", merge(device, record, {{"adminPinResetHash", "local-v3:k"}}),
       false},
      {"device reopens the applied reset",
       merge(device, record, {{"adminPinResetAppliedAt", nullptr}}), false},
      {"device dates the reset back",
       merge(device, record, {{"adminPinResetAppliedAt", "2026-08-08T09:00:00.000"}}), false},
      {"device moves the data", merge(device, record, {{"firestorePath", "restaurants/other"}}),
       false},
      {"device takes the owner's place", merge(device, record, {{"ownerUid", deviceUid}}), false},
      {"staff changes the owner's e-mail", merge(staff, record, {{"email", "cook@grill.test"}}),
       false},
      {"device replaces the whole record",
       [device, record] {
         // Replacing the record would drop the fields that are not in the new data, such as the
         // owner, the e-mail and the PIN reset. It is refused although restaurantName itself is a
         // field the device may merge, as a row further down shows.
         return device->set(record, ValueMap{{"restaurantName", "Grill"}});
       },
       false},
      {"device notes its sync",
       merge(device, record,
             {{"lastSyncDeviceId", "pc-1"},
              {"activatedAuthUid", deviceUid},
              {"cloudUpdatedAt", "2026-08-09T10:00:00.000"}}),
       true},
      {"device publishes the name and phone menu",
       merge(device, record, {{"restaurantName", "Grill House 2"}, {"quorvelEnabled", true}}),
       true},
      {"device tells the reset applied with a text that is no time",
       merge(device, record, {{"adminPinResetAppliedAt", "zzz"}}), false},
      {"device tells the reset applied",
       merge(device, record, {{"adminPinResetAppliedAt", "2026-08-09T12:00:00.000"}}), true},
      {"manager publishes the users", merge(chief, record, {{"posUsers", planted}}), true},
      {"owner issues a PIN reset", merge(ownerDocs, record, {{"adminPinResetHash", "local-v3:n"}}),
       true},
      {"operator moves the data",
       merge(operatorDocs, record, {{"firestorePath", "restaurants/g2"}}), true},
      // Logins: nobody below the owner removes or changes the owner's, or one beyond their own.
      {"manager removes the owner's login", remove(chief, "restaurantUsers/" + owner), false},
      {"manager changes the owner's login",
       merge(chief, "restaurantUsers/" + owner,
             {{"restaurantSlug", "grill"}, {"role", "owner"}, {"active", false}}),
       false},
      {"lead removes an administrator", remove(lead, "restaurantUsers/" + admin2), false},
      {"lead demotes an administrator",
       merge(lead, "restaurantUsers/" + admin2,
             {{"restaurantSlug", "grill"},
              {"role", "staff"},
              {"rights", ValueList{"kitchen"}},
              {"branchIds", ValueList{}}}),
       false},
      {"lead removes a cook", remove(lead, "restaurantUsers/" + cook), true},
      {"owner removes an administrator", remove(ownerDocs, "restaurantUsers/" + admin2), true},
      // The operator's document: the operator alone reads it.
      {"staff reads the operator", read(staff, "system/superAdmin"), false},
      {"owner reads the operator", read(ownerDocs, "system/superAdmin"), false},
      {"device reads the operator", read(device, "system/superAdmin"), false},
      {"operator reads itself", read(operatorDocs, "system/superAdmin"), true},
      // The copy every new or restarted installation takes up, and its mirror documents: bound
      // devices, the owner and managers with every right only.
      {"staff replaces the copy", set(cashier, copy, {{"chunkCount", 1}, {"runId", "evil"}}),
       false},
      {"staff writes a chunk of the copy", set(cashier, chunk, {{"index", 0}, {"data", "{}"}}),
       false},
      {"staff reads the copy", read(cashier, chunk), false},
      {"staff reads the users' PINs", read(cashier, "restaurants/grill/posUsers/u1"), false},
      {"staff reads the record with its users", read(cashier, record), false},
      {"staff plants an administrator",
       set(cashier, "restaurants/grill/posUsers/evil",
           {{"id", "evil"}, {"pin", "local-v3:known"}, {"rights", ValueList{"admin"}}}),
       false},
      {"manager without every right replaces the copy",
       set(lead, copy, {{"chunkCount", 1}, {"runId", "evil"}}), false},
      {"manager without every right reads the copy", read(lead, chunk), false},
      {"operator reads the copy", read(operatorDocs, chunk), false},
      {"device writes the copy",
       set(device, copy, {{"chunkCount", 1}, {"runId", "r2"}, {"mirroredByDeviceId", "pc-1"}}),
       true},
      {"device writes the copy's header without its name",
       set(device, copy, {{"chunkCount", 1}, {"runId", "r3"}}), false},
      {"device writes a chunk", set(device, chunk, {{"index", 0}, {"data", "{}"}}), true},
      {"device reads the copy", read(device, chunk), true},
      {"device writes its settings",
       set(device, "restaurants/grill/posSettings/current",
           {{"businessName", "Grill"}, {"mirroredByDeviceId", "pc-1"}}),
       true},
      {"device replaces the settings without its name",
       set(device, "restaurants/grill/posSettings/current", {{"businessName", "Grill"}}), false},
      {"device replaces the settings in another's name",
       set(device, "restaurants/grill/posSettings/current",
           {{"businessName", "Grill"}, {"mirroredByDeviceId", "pc-2"}}),
       false},
      {"owner reads the copy", read(ownerDocs, chunk), true},
      {"manager reads the users", read(chief, "restaurants/grill/posUsers/u1"), true},
      {"manager writes a chunk", set(chief, chunk, {{"index", 0}, {"data", "{}"}}), true},
      // The record's switches of the guests' side and the operator's PIN reset.
      {"staff tells the operator's reset applied",
       merge(cashier, record, {{"adminPinResetAppliedAt", "2026-08-10T09:00:00.000"}}), false},
      {"staff changes the router link",
       merge(cashier, record, {{"quorvelRouterRedirectLink", "https://evil.test/"}}), false},
      {"owner switches the phone menu off", merge(ownerDocs, record, {{"quorvelEnabled", false}}),
       true},
      {"staff switches the phone menu on", merge(cashier, record, {{"quorvelEnabled", true}}),
       false},
      {"staff switches the public phone menu on",
       set(cashier, "publicRestaurantStatus/grill", {{"quorvelEnabled", true}}), false},
      {"device publishes the public status",
       set(device, "publicRestaurantStatus/grill", {{"restaurantName", "Grill House"}}), true},
      {"device writes a field its sync never writes",
       merge(device, record, {{"restaurantPath", "restaurants/other"}}), false},
      // A mirror document names the installation that wrote it, truly.
      {"device forges another installation's document",
       set(device, theirs, {{"id", "t-theirs"}, {"mirroredByDeviceId", "pc-2"}}), false},
      {"device writes a document in another's name",
       set(device, "restaurants/grill/posTickets/t-new",
           {{"id", "t-new"}, {"mirroredByDeviceId", "pc-2"}}),
       false},
      {"device writes a document naming nobody",
       set(device, "restaurants/grill/posTickets/t-new", {{"id", "t-new"}}), false},
      {"device turns another's document into a tombstone", set(device, theirs, tombstone), false},
      {"device deletes another's document", remove(device, theirs), false},
      {"device writes a record it changed",
       set(device, "restaurants/grill/posTickets/t-new",
           {{"id", "t-new"}, {"mirroredByDeviceId", "pc-1"}}),
       true},
      {"device turns its own document into a tombstone", set(device, mine, tombstone), true},
      // A record another installation mirrored and this one changed since is written in this
      // one's name; it stays a document (a tombstone at most) all the same.
      {"device rewrites another's document in its own name",
       set(device, theirs, {{"id", "t-theirs"}, {"mirroredByDeviceId", "pc-1"}}), true},
      {"device deletes the document it took over", remove(device, theirs), false},
      {"device deletes its own document", remove(device, "restaurants/grill/posTickets/t-new"),
       false},
      {"device deletes the copy's header", remove(device, copy), false},
      {"device removes a piece of the copy", remove(device, chunk), true},
      {"device writes outside its sync", set(device, "restaurants/grill/evil/x", {{"a", 1}}),
       false},
      {"device deletes an order", remove(device, order), false},
      // Orders: what an order settled (its payments, its end, its invoice) comes from a bound
      // device, the owner, a manager with every right or the operator only, and each document
      // names its writing device truly (or none).
      {"staff settles an order",
       merge(cashier, order,
             {{"status", "closed"},
              {"payments", cashPaid},
              {"updatedAt", "2026-08-09T13:00:00.000"},
              {"localChangedAt", "2026-08-09T13:00:00.000"}}),
       false},
      {"staff settles an order in its own name",
       merge(cashier, order,
             {{"status", "closed"},
              {"payments", cashPaid},
              {"syncQueue", ValueMap{{"deviceUid", ""}, {"installationId", ""}}}}),
       false},
      {"staff pays an order in its own name",
       merge(cashier, order, {{"payments", cashPaid}, {"syncQueue", ValueMap{{"deviceUid", ""}}}}),
       false},
      {"staff invoices an order",
       merge(cashier, order,
             {{"eInvoice", ValueMap{{"uuid", "u-1"}, {"sequence", 7}}},
              {"syncQueue", ValueMap{{"deviceUid", ""}}}}),
       false},
      {"staff creates a paid order",
       set(cashier, "restaurants/grill/orders/t9",
           {{"status", "open"},
            {"payments", cashPaid},
            {"syncQueue", ValueMap{{"deviceUid", ""}}}}),
       false},
      {"staff names the device as its writer",
       merge(cashier, order, {{"note", "x"}, {"syncQueue", ValueMap{{"deviceUid", deviceUid}}}}),
       false},
      {"staff changes an open order in its own name",
       merge(cashier, order,
             {{"note", "window seat"},
              {"status", "ready"},
              {"syncQueue", ValueMap{{"deviceUid", ""}, {"installationId", ""}}}}),
       true},
      {"staff writes an order", set(cashier, "restaurants/grill/orders/t2", {{"status", "open"}}),
       true},
      {"manager without every right settles an order",
       merge(lead, order, {{"status", "closed"}, {"syncQueue", ValueMap{{"deviceUid", ""}}}}),
       false},
      {"device writes an order", merge(device, order, {{"paid", 1.5}}), true},
      {"device names another device as the writer",
       merge(device, order, {{"syncQueue", ValueMap{{"deviceUid", "anon-9"}}}}), false},
      {"device writes an order in another installation's name",
       merge(device, order,
             {{"syncQueue", ValueMap{{"deviceUid", deviceUid}, {"installationId", "pc-2"}}}}),
       false},
      {"device settles an order in its own name",
       merge(device, order,
             {{"status", "closed"},
              {"payments", cashPaid},
              {"syncQueue", ValueMap{{"deviceUid", deviceUid}, {"installationId", "pc-1"}}}}),
       true},
      {"owner settles an order",
       merge(ownerDocs, "restaurants/grill/orders/t2", {{"status", "cancelled"}}), true},
      {"staff deletes an order", remove(cashier, order), false},
      // The menu: the restaurant's devices, owner and managers with every right.
      {"staff sets a phone-menu price to 0", merge(cashier, phoneItem, {{"price", 0}}), false},
      {"staff writes a private menu item",
       set(cashier, "restaurants/grill/menuItems/m1", {{"price", 0}}), false},
      {"manager without every right writes the menu", merge(lead, phoneItem, {{"price", 0.5}}),
       false},
      {"device publishes a phone-menu item", merge(device, phoneItem, {{"price", 1.25}}), true},
      {"owner writes a menu item",
       merge(ownerDocs, "restaurants/grill/menuItems/m1", {{"price", 1.3}}), true},
      {"staff deletes a phone-menu item", remove(cashier, phoneItem), false},
      {"staff deletes a drawer movement", remove(cashier, "restaurants/grill/cashMovements/c1"),
       false},
      {"device removes a menu item's documents", remove(device, phoneItem), true},
      // Installation numbers: a bound device takes the next one for its own installation, once.
      {"staff takes an installation number",
       set(cashier, numbers, {{"next", 2}, {"numbers", ValueMap{{"pc-9", 1}}}}), false},
      {"device takes a number for another installation",
       set(device, numbers, {{"next", 2}, {"numbers", ValueMap{{"pc-2", 1}}}}), false},
      {"device skips a number",
       set(device, numbers, {{"next", 3}, {"numbers", ValueMap{{"pc-1", 2}}}}), false},
      {"device takes the first number",
       set(device, numbers, {{"next", 2}, {"numbers", ValueMap{{"pc-1", 1}}}}), true},
      {"device takes a second number",
       set(device, numbers, {{"next", 3}, {"numbers", ValueMap{{"pc-1", 2}}}}), false},
      {"device moves another installation's number",
       set(second, numbers, {{"next", 3}, {"numbers", ValueMap{{"pc-1", 2}, {"pc-2", 1}}}}), false},
      {"device of another installation takes the next number",
       set(second, numbers, {{"next", 3}, {"numbers", ValueMap{{"pc-1", 1}, {"pc-2", 2}}}}), true},
      {"device reads the numbers", read(device, numbers), true},
      {"staff reads the numbers", read(cashier, numbers), false},
      {"device removes the numbers", remove(device, numbers), false},
      // Sign-up requests come from a public form: as requests, never already decided.
      {"nobody sends a sign-up request",
       set(nobody, "publicRegistrationRequests/r1",
           {{"restaurantName", "New Grill"},
            {"email", "new@grill.test"},
            {"requestedAt", "2026-08-09T10:00:00.000"}}),
       true},
      {"nobody sends a request marked approved",
       set(nobody, "publicRegistrationRequests/r2",
           {{"restaurantName", "New Grill"},
            {"email", "new@grill.test"},
            {"requestedAt", "2026-08-09T10:00:00.000"},
            {"status", "approved"}}),
       false},
      {"nobody sends a request with fields of its own",
       set(nobody, "publicRegistrationRequests/r3",
           {{"restaurantName", "New Grill"}, {"email", "new@grill.test"}, {"approved", true}}),
       false},
      // Devices: only an owner or a manager with every right binds one, never a password login.
      {"manager without every right binds its own login",
       set(lead, "restaurantDevices/" + leadUid, binding(leadUid, "grill", leadUid, "pc-9")),
       false},
      {"manager binds its own login",
       set(chief, "restaurantDevices/" + chiefUid, binding(chiefUid, "grill", chiefUid, "pc-9")),
       false},
      {"manager without every right binds a device",
       set(lead, "restaurantDevices/anon-1", binding("anon-1", "grill", leadUid, "pc-9")), false},
      {"manager binds a device in another's name",
       set(chief, "restaurantDevices/anon-2", binding("anon-2", "grill", owner, "pc-9")), false},
      {"manager binds a device",
       set(chief, "restaurantDevices/anon-3", binding("anon-3", "grill", chiefUid, "pc-9")), true},
      {"manager with only the pos right removes a device's binding",
       remove(till, "restaurantDevices/" + deviceUid), false},
      {"manager without every right removes a device's binding",
       remove(lead, "restaurantDevices/anon-3"), false},
      {"owner removes a device's binding", remove(ownerDocs, "restaurantDevices/anon-3"), true},
  };
  for (const auto& c : cases) {
    // Starts empty for each row and stays so unless the call throws, which makes the empty string
    // the sign of an allowed call.
    QString code;
    try {
      // The call starts here and is waited for before the next row begins, so the rows take effect
      // in the order of the table.
      await(c.call());
    } catch (const CloudError& e) {
      code = e.code();
    }
    // EXPECT lets the remaining rows run after a mismatch. Since they build on one another, one
    // wrong answer can bring others after it; look at the first failing row first.
    EXPECT_EQ(code, c.allowed ? QString() : QStringLiteral("permission-denied")) << c.what;
  }
  // Planted users never reached the record; the owner's login is still there.
  EXPECT_EQ(await(admin->get(record)).data["posUsers"].toList().size(), 1u);
  // Read through admin, so it checks what is stored and not just the answer the manager got when
  // it tried to remove this login.
  EXPECT_TRUE(await(admin->get("restaurantUsers/" + owner)).exists);
}

// A device keeps its access only while the login that bound it is still an owner or a manager
// with every right of the restaurant; a password login bound as a device is none.
TEST_F(RulesTest, ADeviceLosesItsAccessWithTheLoginThatBoundIt) {
  // The login that will bind the device. Its document is changed step by step at the end of the
  // test while the device's binding stays as it is.
  const QString chief = addMember("chief@grill.test", "grill", "manager", {"admin"});
  const QString till = addMember("till@grill.test", "grill", "manager", {"orders"});
  const QString order = "restaurants/grill/orders/t1";
  const QString copy = "restaurants/grill/localDatabase/current";
  await(admin->set(order, ValueMap{{"status", "open"}}));
  // Does for an already started call what writeCode does for the default app, so it also serves
  // the apps made below.
  const auto code = [](QFuture<void> call) {
    try {
      await(call);
      return QString();
    } catch (const CloudError& e) {
      return e.code();
    }
  };
  // Drops the snapshot to get the QFuture<void> that code takes; an error of the read still
  // reaches it through the new future.
  const auto readOf = [&](Documents* d, const QString& path) {
    return code(d->get(path).then(QtFuture::Launch::Inherit, [](const DocumentSnapshot&) {}));
  };
  const QString denied = QStringLiteral("permission-denied");

  // The pos manager's own login, bound as a device (as the rules once let it be): no device.
  await(admin->set("restaurantDevices/" + till, binding(till, "grill", till, "pc-7")));
  CloudApp& tillApp = backend->app("till");
  await(tillApp.auth().signInWithPassword("till@grill.test", "member-pass"));
  Documents* tillDocs = &tillApp.documents();
  // The copy is open to bound devices, the owner and managers with every right. This manager has
  // "orders" alone, so the refusal shows that the planted binding does not count.
  EXPECT_EQ(readOf(tillDocs, copy), denied);
  EXPECT_EQ(code(tillDocs->set(copy, ValueMap{{"chunkCount", 1}})), denied);
  // The login keeps what it may do as a manager: the binding adds nothing to it and takes nothing
  // away.
  EXPECT_EQ(readOf(tillDocs, order), "");
  // The merge changes the active field and leaves the role and rights alone. The same session is
  // refused right after it without a new sign-in, so the answer follows the stored login and not
  // what held when the account signed in.
  await(admin->merge("restaurantUsers/" + till, ValueMap{{"active", false}}));
  EXPECT_EQ(readOf(tillDocs, order), denied);

  // A device the manager with every right bound works while that manager is one.
  CloudApp& deviceApp = backend->app("device");
  const QString deviceUid = await(deviceApp.auth().signInAnonymously()).uid;
  await(admin->set("restaurantDevices/" + deviceUid, binding(deviceUid, "grill", chief, "pc-1")));
  Documents* device = &deviceApp.documents();
  // Tries three things that a bound device may do: read an order, write the copy's header and note
  // its sync in the record. The first two checks demand the same code from the three calls, so
  // access is lost or kept as a whole; the result then needs to look at the read alone.
  const auto deviceWorks = [&] {
    const QString read = readOf(device, order);
    // The installation's name has to be in the header and match the binding; without it the write
    // would be refused even while the device has its access.
    const QString wrote =
        code(device->set(copy, ValueMap{{"chunkCount", 1}, {"mirroredByDeviceId", "pc-1"}}));
    const QString noted =
        code(device->merge("restaurantClients/grill", ValueMap{{"lastSyncDeviceId", "pc-1"}}));
    EXPECT_EQ(read, wrote);
    EXPECT_EQ(read, noted);
    return read.isEmpty();
  };
  EXPECT_TRUE(deviceWorks());
  await(admin->merge("restaurantUsers/" + chief, ValueMap{{"active", false}}));
  EXPECT_FALSE(deviceWorks());
  // Replaces the login, so that it is active again but holds "orders" in place of "admin". The
  // refusal that follows thus comes from the missing right and no longer from the inactive login.
  await(admin->set("restaurantUsers/" + chief, ValueMap{{"restaurantSlug", "grill"},
                                                        {"role", "manager"},
                                                        {"rights", ValueList{"orders"}},
                                                        {"active", true}}));
  EXPECT_FALSE(deviceWorks());
  // Giving the right back is enough: the device works again with its old binding and its old
  // session, without being paired anew.
  await(admin->merge("restaurantUsers/" + chief, ValueMap{{"rights", ValueList{"admin"}}}));
  EXPECT_TRUE(deviceWorks());
}

// A device's publish of its record (the program's own restaurant-record sync) passes the rules;
// the same record published whole is refused.
TEST_F(RulesTest, ADevicePublishesWhatItsSyncNeeds) {
  // Planted without a name or users and with the owner's e-mail. The checks at the end can then
  // tell what the publish added from what it left alone.
  await(admin->set("restaurantClients/grill", ValueMap{{"id", "rest-1"},
                                                       {"firestorePath", "restaurants/grill"},
                                                       {"email", "owner@grill.test"}}));
  // Leaves the default app signed in as the bound device, the account for which the service is
  // meant to publish below.
  bindDevice("grill");
  models::AdminRestaurantRecord r;
  r.id = "rest-1";
  r.restaurantName = "Grill House";
  // Differs from the planted e-mail on purpose. Had the device's publish carried this field
  // through, the stored value would show it.
  r.email = "someone@else.test";
  r.firestorePath = "restaurants/grill";
  const RestaurantCloudIdentityService service(context());
  const std::vector<ValueMap> users{ValueMap{{"id", "u1"}, {"pin", "local-v3:x"}}};
  // The same record and users go out twice, and just the RecordWriter changes. In the manager's
  // form the publish is refused as a whole for the device's session; it is tried first, so the
  // checks below would also notice anything it had left behind.
  EXPECT_EQ(awaitError(service.saveRestaurantRecord(r, users, RecordWriter::manager)).code(),
            "permission-denied");
  await(service.saveRestaurantRecord(r, users, RecordWriter::device));
  // Read back through admin, so the checks look at the stored record whatever the device itself
  // may read.
  const ValueMap stored = await(admin->get("restaurantClients/grill")).data;
  // The planted record had no name, so this shows that the device's publish did arrive. The two
  // checks after it show that the e-mail stayed the owner's and that the users given to the
  // service were not stored.
  EXPECT_EQ(stored["restaurantName"], Value("Grill House"));
  EXPECT_EQ(stored["email"], Value("owner@grill.test"));
  EXPECT_FALSE(stored.contains("posUsers"));
}

}  // namespace
}  // namespace cloud::testing
