/*
 * Follows a restaurant's record and a sign-up request through the identity services with the rules
 * in force. The owner and later the operator use the fixture's backend in turn, while the guest's
 * phone and the sign-up form each get a backend of their own, so their anonymous sign-ins do not
 * replace the user there. Each step relies on what the one before it stored.
 */
#include "cloud/restaurant_cloud_identity_service.h"
#include "emulator_support.h"

namespace cloud::testing {
namespace {

using IdentityEmulatorTest = EmulatorTest;

// With the rules on: an owner publishes the restaurant's record and public status, a guest's
// phone reads the status but not the record, and the operator's listener sees a sign-up request
// that the public form created.
TEST_F(IdentityEmulatorTest, PublishAndTheRegistrationListenerUnderTheRules) {
  addMember("owner@grill.test", "grill", "owner", {"admin"});
  const QString op = addOperator();
  await(auth().signInWithPassword("owner@grill.test", "member-pass"));
  models::AdminRestaurantRecord record;
  record.id = "rest-1";
  record.restaurantName = "Grill House";
  record.firestorePath = "restaurants/grill";
  record.quorvelEnabled = true;
  const RestaurantCloudIdentityService owner(context());
  // The one user in this list is what the count at the end of the test finds again.
  await(owner.saveRestaurantRecord(record, {ValueMap{{"id", "u1"}, {"name", "Salim"}}}));

  FirebaseBackend phone(emulators.options());
  ASSERT_TRUE(await(phone.start()));
  await(phone.defaultApp().auth().signInAnonymously());
  const RestaurantCloudIdentityService guest(CloudContext{&phone, {}, core::systemClock()});
  const auto status = await(guest.fetchPublicRestaurantStatus("grill"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->restaurantName, "Grill House");
  EXPECT_TRUE(status->quorvelEnabled);
  // The status above was readable for the same anonymous user, so the refusal concerns the record
  // and not the sign-in.
  EXPECT_EQ(awaitError(guest.fetchRestaurantIdentity("grill")).code(), "permission-denied");

  // The sign-up form writes without any account of ours.
  FirebaseBackend form(emulators.options());
  ASSERT_TRUE(await(form.start()));
  await(form.defaultApp().auth().signInAnonymously());
  await(form.defaultApp().documents().set("publicRegistrationRequests/req-1",
                                          ValueMap{{"restaurantName", "New Place"},
                                                   {"email", "new@place.test"},
                                                   {"requestedAt", "2026-08-08T10:00:00.000"}}));

  await(auth().signOut());
  await(auth().signInWithPassword("boss@quorvel.test", "operator-pass"));
  // Stops here if the wrong account is signed in, since the listener and the last read depend on
  // the operator's access.
  ASSERT_EQ(auth().currentUser()->uid, op);
  std::vector<ValueMap> requests;
  const FirestoreRegistrationSync registrations(context());
  auto listener = registrations.watchPublicRegistrationRequests(
      [&](const std::vector<ValueMap>& r) { requests = r; },
      [](const CloudError& e) { ADD_FAILURE() << e.message().toStdString(); });
  // The first delivery may be empty, so the wait is for content.
  ASSERT_TRUE(runUntil([&] { return !requests.empty(); }, 20'000));
  // The form wrote no such field; the value is the document's id.
  EXPECT_EQ(requests[0]["requestId"], Value("req-1"));
  // `owner` is tied to the backend and not to an account, so this read goes out as the operator.
  const auto identity = await(owner.fetchRestaurantIdentity("grill"));
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->posUsers.size(), 1u);
}

}  // namespace
}  // namespace cloud::testing
