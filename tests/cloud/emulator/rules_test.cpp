#include <gtest/gtest.h>

#include "emulator_support.h"

// The rules file, loaded by the emulator: who may read and write what.
namespace cloud::testing {
namespace {

class RulesTest : public EmulatorTest {
 protected:
  // Signs the default app in as the member or device, and answers the code of a write: "" when
  // it was allowed.
  QString writeCode(const QString& path, ValueMap data) {
    try {
      await(docs().set(path, std::move(data)));
      return QString();
    } catch (const CloudError& e) {
      return e.code();
    }
  }
  QString readCode(const QString& path) {
    try {
      await(docs().get(path));
      return QString();
    } catch (const CloudError& e) {
      return e.code();
    }
  }
  QString bindDevice(const QString& slug) {
    const QString uid = await(auth().signInAnonymously()).uid;
    await(admin->set("restaurantDevices/" + uid,
                     ValueMap{{"deviceUid", uid}, {"restaurantSlug", slug}}));
    return uid;
  }
};

TEST_F(RulesTest, AnUnboundDeviceReadsPublicDataOnly) {
  await(auth().signInAnonymously());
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
  bindDevice("grill");
  EXPECT_EQ(writeCode("restaurants/grill/orders/t1", ValueMap{{"status", "open"}}), "");
  EXPECT_EQ(writeCode("restaurantClients/grill", ValueMap{{"lastSyncDeviceId", "pc"}}), "");
  EXPECT_EQ(writeCode("restaurants/other/orders/t1", ValueMap{{"status", "open"}}),
            "permission-denied");
  EXPECT_EQ(readCode("restaurants/other/orders/t1"), "permission-denied");
  EXPECT_EQ(writeCode("restaurantClients/other", ValueMap{{"lastSyncDeviceId", "pc"}}),
            "permission-denied");
  EXPECT_EQ(writeCode("restaurantUsers/someone", ValueMap{{"restaurantSlug", "grill"}}),
            "permission-denied");

  // A manager of another restaurant cannot pair a device with this one.
  const QString device = auth().currentUser()->uid;
  addMember("rival@other.test", "other", "manager", {"admin"});
  await(auth().signInWithPassword("rival@other.test", "member-pass"));
  EXPECT_EQ(writeCode("restaurantDevices/" + device,
                      ValueMap{{"deviceUid", device}, {"restaurantSlug", "grill"}}),
            "permission-denied");
}

TEST_F(RulesTest, AListenerFollowsTheSignedInAccount) {
  addMember("cook@grill.test", "grill", "staff", {"kitchen"});
  await(auth().signInWithPassword("cook@grill.test", "member-pass"));
  int snapshots = 0;
  std::optional<CloudError> error;
  auto listener = docs().listen(
      Query("restaurants/grill/orders"), [&](const std::vector<DocumentSnapshot>&) { ++snapshots; },
      [&](const CloudError& e) { error = e; });
  ASSERT_TRUE(runUntil([&] { return snapshots == 1; }));
  await(admin->set("restaurants/grill/orders/t1", ValueMap{{"status", "open"}}));
  ASSERT_TRUE(runUntil([&] { return snapshots == 2; }));
  // Signed out, the same listener is no longer allowed to read the orders.
  await(auth().signOut());
  ASSERT_TRUE(runUntil([&] { return error.has_value(); }));
  EXPECT_EQ(error->code(), "permission-denied");
}

TEST_F(RulesTest, NoUserGrantsRightsBeyondTheirOwn) {
  addMember("lead@grill.test", "grill", "manager", {"orders", "kitchen"}, {"branch-2"});
  addMember("cook@grill.test", "grill", "staff", {"kitchen"});
  const QString owner = addMember("owner@grill.test", "grill", "owner", {"admin"});
  const auto user = [](const char* role, ValueList rights, ValueList branches,
                       const char* slug = "grill") {
    return ValueMap{{"restaurantSlug", slug},
                    {"role", role},
                    {"rights", std::move(rights)},
                    {"branchIds", std::move(branches)},
                    {"active", true}};
  };
  const struct {
    const char* writer;
    QString target;
    ValueMap data;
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

}  // namespace
}  // namespace cloud::testing
