/*
 * Runs the restaurant identity service against the memory backend, from publishing a record to
 * deleting the restaurant. A restaurant's record lies under its slug in restaurantClients, while
 * the switch and token hash that the public may read lie in publicRestaurantStatus. Readers take
 * loosely typed documents and fall back field by field instead of failing. The tests seed
 * documents directly, call the service, and compare what the backend then holds.
 */
#include "cloud/restaurant_cloud_identity_service.h"

#include "service_fixture.h"

namespace cloud::testing {
namespace {

class IdentityServiceTest : public ServiceFixture {
 protected:
  RestaurantCloudIdentityService service{context};
};

TEST_F(IdentityServiceTest, PublishingMergesAndKeepsOtherWritersKeys) {
  // Fields from another writer are in place before the save; the owner's uid must survive it,
  // which a plain set would not allow.
  backend.putDocument(
      "restaurantClients/grill",
      ValueMap{{"ownerUid", "u-owner"}, {"posUsers", ValueList{ValueMap{{"id", "a"}}}}});
  await(service.saveRestaurantRecord(restaurant()));
  const ValueMap doc = *backend.document("restaurantClients/grill");
  EXPECT_EQ(doc["ownerUid"], Value("u-owner"));
  EXPECT_EQ(doc["posUsers"].toList().size(), 1u);  // no users given: theirs stay
  EXPECT_EQ(doc["restaurantSlug"], Value("grill"));
  EXPECT_EQ(doc["restaurantName"], Value("Grill House"));
  const ValueMap status = *backend.document("publicRestaurantStatus/grill");
  // The exact count makes the test fail when a field is added to this public document, so that
  // such a change is made knowingly.
  EXPECT_EQ(status.size(), 5u);
  EXPECT_EQ(status["quorvelEnabled"], Value(false));

  EXPECT_TRUE(await(service.setRestaurantQuorvelEnabled(restaurant(), true)));
  EXPECT_EQ((*backend.document("publicRestaurantStatus/grill"))["quorvelEnabled"], Value(true));
  backend.setAvailable(false);
  // With no cloud available the answer is false; the future itself does not fail, so callers must
  // look at the result.
  EXPECT_FALSE(await(service.setRestaurantQuorvelEnabled(restaurant(), false)));
}

TEST_F(IdentityServiceTest, LenientReadingOfRecordsAndStatus) {
  // The data has no id, so the document's name is used. The text "TRUE" counts as true, a time
  // that cannot be read becomes no time, and the list entry that is not a map is dropped.
  DocumentSnapshot doc{"restaurantClients/doc-id", true,
                       ValueMap{{"quorvelLink", "/quorvel?t=1"},
                                {"quorvelEnabled", "TRUE"},
                                {"requestedAt", "not a time"},
                                {"posUsers", ValueList{ValueMap{{"id", "u"}}, "junk"}}}};
  const auto identity = identityFromDocument(doc);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->record.id, "doc-id");
  EXPECT_EQ(identity->record.customerMenuLink, "/quorvel?t=1");
  EXPECT_TRUE(identity->record.quorvelEnabled);
  EXPECT_FALSE(identity->record.requestedAt);
  EXPECT_EQ(identity->posUsers.size(), 1u);
  // A missing document gives no identity at all, which callers can tell apart from one with empty
  // fields.
  EXPECT_FALSE(identityFromDocument(DocumentSnapshot{"restaurantClients/x", false, {}}));

  // An explicit switch wins, even against a hash. Without a readable switch the active field or an
  // existing hash turns it on, and with nothing at all it is off. The hash may come from either
  // field name and is trimmed.
  const struct {
    ValueMap data;
    bool enabled;
    const char* hash;
  } cases[] = {
      {ValueMap{{"quorvelEnabled", false}, {"customerMenuTokenHash", "h"}}, false, "h"},
      {ValueMap{{"tokenHash", "  h2 "}}, true, "h2"},
      {ValueMap{}, false, ""},
      {ValueMap{{"quorvelEnabled", "maybe"}, {"active", "yes"}}, true, ""},
  };
  for (const auto& tc : cases) {
    const auto s =
        publicStatusFromDocument(DocumentSnapshot{"publicRestaurantStatus/g", true, tc.data});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->quorvelEnabled, tc.enabled) << mapToJson(tc.data).dump();
    EXPECT_EQ(s->customerMenuTokenHash, tc.hash);
  }
}

TEST_F(IdentityServiceTest, DeletingARestaurantTouchesOnlyItsOwnTree) {
  models::AdminRestaurantRecord r = restaurant();
  r.firestorePath = "restaurants/grill";
  for (int i = 0; i < 450; ++i)
    backend.putDocument(QString("restaurants/grill/orders/o%1").arg(i), ValueMap{{"n", i}});
  backend.putDocument("restaurants/grill/cashMovements/c1", ValueMap{{"n", 1}});
  // This path begins with the same letters as restaurants/grill but is another restaurant, so a
  // plain comparison of text beginnings would delete too much.
  backend.putDocument("restaurants/grillhouse/orders/o1", ValueMap{{"n", 1}});
  backend.putDocument("restaurantClients/grill", ValueMap{{"id", "rest-1"}});
  backend.putDocument("publicRegistrationRequests/rest-1", ValueMap{{"email", "x"}});
  // User documents lie outside the restaurant's own path and are matched by their slug field, so
  // u1 goes and u2 stays.
  backend.putDocument("restaurantUsers/u1", ValueMap{{"restaurantSlug", "grill"}});
  backend.putDocument("restaurantUsers/u2", ValueMap{{"restaurantSlug", "other"}});
  EXPECT_TRUE(await(service.deleteRestaurantRecord(r), 60'000));
  // All 450 orders, the client record, the sign-up request stored under the restaurant's id and
  // user u1 are gone. The cash movement stays although it lies below the restaurant's path, so the
  // delete does not clear each collection there.
  EXPECT_EQ(backend.documentPaths(),
            (QStringList{"restaurantUsers/u2", "restaurants/grill/cashMovements/c1",
                         "restaurants/grillhouse/orders/o1"}));
}

TEST_F(IdentityServiceTest, SignUpRequestsNewestFirstWithTheirIds) {
  backend.putDocument("publicRegistrationRequests/a",
                      ValueMap{{"restaurantName", "A"}, {"requestedAt", "2026-01-01T10:00:00"}});
  backend.putDocument("publicRegistrationRequests/b",
                      ValueMap{{"restaurantName", "B"}, {"requestedAt", "2026-02-01T10:00:00"}});
  backend.putDocument("publicRegistrationRequests/c", ValueMap{{"restaurantName", "C"}});
  std::vector<ValueMap> seen;
  const FirestoreRegistrationSync sync(context);
  // The handle has to stay in scope while the test waits, since dropping it ends the listening.
  auto listener = sync.watchPublicRegistrationRequests(
      [&](const std::vector<ValueMap>& r) { seen = r; }, [](const CloudError&) {});
  ASSERT_TRUE(runUntil([&] { return !seen.empty(); }));
  ASSERT_EQ(seen.size(), 2u);  // without "requestedAt" a request is not delivered
  // The stored data has no request id; it is added from the document's name. The request of
  // February comes before that of January.
  EXPECT_EQ(seen[0]["requestId"], Value("b"));
  EXPECT_EQ(seen[1]["requestId"], Value("a"));
}

}  // namespace
}  // namespace cloud::testing
