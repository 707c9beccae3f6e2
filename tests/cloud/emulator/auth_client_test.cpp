/*
 * Runs the sign-in calls against the authentication emulator and checks the user, the change
 * signal and the error each one ends with. The tests work on the backend that EmulatorTest starts
 * on emptied emulators, so an account made by one test is gone in the next. The last test builds
 * backends of its own, to see how a dead address and empty options are reported.
 */
#include <gtest/gtest.h>

#include "emulator_support.h"

namespace cloud::testing {
namespace {

class AuthClientTest : public EmulatorTest {};

TEST_F(AuthClientTest, EachSignInCall) {
  // The count runs through the whole test: 1 after the account is created, 2 after the sign-out, 4
  // after the password and the anonymous sign-in. The name change and the token calls must not add
  // to it.
  int changes = 0;
  QObject::connect(&auth(), &Auth::userChanged, [&] { ++changes; });
  // Without a user the token is an empty string, not an error.
  EXPECT_EQ(await(auth().idToken()), "");

  const CloudUser created = await(auth().createUser("cashier@grill.test", "secret12"));
  EXPECT_FALSE(created.uid.isEmpty());
  EXPECT_EQ(created.email, "cashier@grill.test");
  EXPECT_FALSE(created.anonymous);
  EXPECT_EQ(auth().currentUser()->uid, created.uid);
  EXPECT_EQ(changes, 1);

  await(auth().updateDisplayName("Maya"));
  EXPECT_EQ(auth().currentUser()->displayName, "Maya");
  const QString token = await(auth().idToken());
  EXPECT_FALSE(token.isEmpty());
  const QString refreshed = await(auth().idToken(true));
  EXPECT_FALSE(refreshed.isEmpty());

  await(auth().signOut());
  EXPECT_FALSE(auth().currentUser());
  EXPECT_EQ(changes, 2);

  const CloudUser again = await(auth().signInWithPassword("cashier@grill.test", "secret12"));
  EXPECT_EQ(again.uid, created.uid);
  // Signing out cleared the local user, so the name has to come back from the account itself.
  EXPECT_EQ(again.displayName, "Maya");
  await(auth().sendPasswordResetEmail("cashier@grill.test"));

  const CloudUser anonymous = await(auth().signInAnonymously());
  EXPECT_TRUE(anonymous.anonymous);
  EXPECT_NE(anonymous.uid, created.uid);
  EXPECT_TRUE(auth().currentUser()->anonymous);
  EXPECT_EQ(changes, 4);
}

TEST_F(AuthClientTest, RestErrorsBecomeClientCodes) {
  // Made through the setup app, so the default app still has no user, which the last check relies
  // on.
  createAccount("taken@grill.test", "secret12");
  const struct {
    const char* call;
    const char* email;
    const char* password;
    const char* code;
    const char* message;
  } cases[] = {
      {"signUp", "taken@grill.test", "secret12", "email-already-in-use",
       "The email address is already in use by another account."},
      {"signUp", "weak@grill.test", "12", "weak-password",
       "Password should be at least 6 characters"},
      {"signUp", "not-an-email", "secret12", "invalid-email",
       "The email address is badly formatted."},
      {"signIn", "taken@grill.test", "wrong-pass", "wrong-password", "The password is incorrect."},
      {"signIn", "nobody@grill.test", "secret12", "user-not-found",
       "There is no account with this email address."},
      {"reset", "nobody@grill.test", "", "user-not-found",
       "There is no account with this email address."},
  };
  for (const auto& c : cases) {
    const QString call = c.call;
    // A row whose call matches none of the three names keeps this placeholder and fails the
    // comparisons.
    CloudError e = CloudError::service("none");
    if (call == "signUp") e = awaitError(auth().createUser(c.email, c.password));
    if (call == "signIn") e = awaitError(auth().signInWithPassword(c.email, c.password));
    if (call == "reset") e = awaitError(auth().sendPasswordResetEmail(c.email));
    EXPECT_TRUE(e.isAuth()) << c.email;
    EXPECT_EQ(e.code(), c.code) << c.email;
    EXPECT_EQ(e.message(), c.message) << c.email;
  }
  EXPECT_FALSE(auth().currentUser());
}

TEST_F(AuthClientTest, AnUnreachableServiceIsANetworkErrorAndNotAvailable) {
  // A port that was free a moment ago: nothing listens there.
  const CloudOptions dead =
      CloudOptions::forEmulators(emulators.project, "127.0.0.1:9", "127.0.0.1:9");
  FirebaseBackend offline(dead);
  // A failed start is answered with false, not with an exception; calls made afterwards still end
  // in an error of their own.
  EXPECT_FALSE(await(offline.start(), 20'000));
  EXPECT_FALSE(offline.available());
  const CloudError e = awaitError(offline.defaultApp().auth().signInAnonymously());
  EXPECT_EQ(e.code(), "network-request-failed");
  EXPECT_EQ(awaitError(offline.defaultApp().documents().get("system/appVersions")).code(),
            "unavailable");

  FirebaseBackend unconfigured(CloudOptions{});
  EXPECT_FALSE(await(unconfigured.start()));
  EXPECT_TRUE(backend->available());
}

}  // namespace
}  // namespace cloud::testing
