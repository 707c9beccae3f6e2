/*
 * Checks the helpers that turn settings, service errors and environment variables into paths,
 * sentences and connection options. The tests are largely tables of input and expected output,
 * with the input printed beside a mismatch in several of them. One normalised restaurant path
 * feeds both the collection paths and the readiness check, and errors pass from service code to
 * client code to the sentence shown. The last test changes variables of the whole process, so it
 * has to clear them again before it ends.
 */
#include <gtest/gtest.h>

#include "cloud/cloud_error.h"
#include "cloud/cloud_options.h"
#include "cloud/firestore_device_auth_service.h"
#include "cloud/online_order_document.h"
#include "cloud_test_support.h"

namespace cloud {
namespace {

models::PosSettings settingsWith(models::DatabaseMode mode, const QString& project,
                                 const QString& path) {
  models::PosSettings s;
  s.databaseMode = mode;
  s.firebaseProjectId = project;
  s.firestoreRestaurantPath = path;
  return s;
}

TEST(CloudPaths, RestaurantPathIsNormalised) {
  // The path is split at slashes, each part is trimmed, empty parts are dropped and the rest is
  // joined again; case and inner spaces stay. A blank setting gives the default path, but one made
  // only of slashes is not blank and ends up empty.
  const struct {
    QString setting;
    QString normalised;
  } cases[] = {
      {"", "restaurants/main"},
      {"   ", "restaurants/main"},
      {"restaurants/main", "restaurants/main"},
      {"//restaurants//a b/ ", "restaurants/a b"},
      {" restaurants / grill ", "restaurants/grill"},
      {"Restaurants/Grill", "Restaurants/Grill"},
      {"demo", "demo"},
      {" / // ", ""},
  };
  for (const auto& c : cases) {
    models::PosSettings s;
    s.firestoreRestaurantPath = c.setting;
    EXPECT_EQ(normalizedFirestoreRestaurantPath(s), c.normalised) << c.setting.toStdString();
  }
  models::PosSettings s;
  s.firestoreRestaurantPath = "";
  // The collection paths are built on the normalised path, so an empty setting leads to the
  // default restaurant here as well.
  EXPECT_EQ(firestoreOrderCollectionPath(s), "restaurants/main/orders");
  EXPECT_EQ(firestoreMenuItemCollectionPath(s), "restaurants/main/menuItems");
  EXPECT_EQ(firestorePublicMenuItemCollectionPath(s), "restaurants/main/publicMenuItems");
  EXPECT_EQ(firestoreDeliveryMenuItemCollectionPath(s), "restaurants/main/deliveryMenuItems");
}

TEST(CloudPaths, ReadinessAndItsStatusText) {
  using M = models::DatabaseMode;
  // Sync is ready only in the hybrid mode with a project id that is not blank and a path that is
  // not empty once normalised. The path " / " fails because nothing is left of it. The online mode
  // is answered with the same offline text as the local one.
  const struct {
    M mode;
    QString project;
    QString path;
    bool ready;
    QString text;
  } cases[] = {
      {M::hybridOfflineFirst, "demo", "restaurants/main", true,
       "Hybrid First Offline cloud sync is ready."},
      {M::hybridOfflineFirst, "  ", "restaurants/main", false,
       "Hybrid cloud connection is not configured."},
      {M::hybridOfflineFirst, "demo", " / ", false, "Restaurant cloud path is missing."},
      {M::localOnly, "demo", "restaurants/main", false, "Offline only. Cloud sync is disabled."},
      {M::firestoreOnline, "demo", "restaurants/main", false,
       "Offline only. Cloud sync is disabled."},
  };
  for (const auto& c : cases) {
    const auto s = settingsWith(c.mode, c.project, c.path);
    EXPECT_EQ(onlineOrderSyncReady(s), c.ready) << c.text.toStdString();
    EXPECT_EQ(onlineOrderSyncStatusMessage(s), c.text);
  }
  // A configured target does not depend on the mode: the local mode passes with a project id, and
  // the empty path stands for the default one.
  EXPECT_TRUE(firebaseTargetConfigured(settingsWith(M::localOnly, "demo", "")));
}

TEST(CloudPaths, RestaurantSlugOfAPath) {
  // The slug is the part that follows a leading "restaurants", trimmed, with deeper parts ignored.
  // The first part is matched with its case, and a path that does not fit gives an empty text
  // instead of an error.
  EXPECT_EQ(restaurantSlugFromPath("restaurants/main"), "main");
  EXPECT_EQ(restaurantSlugFromPath(" restaurants / grill /orders"), "grill");
  EXPECT_EQ(restaurantSlugFromPath("Restaurants/main"), "");
  EXPECT_EQ(restaurantSlugFromPath("clients/main"), "");
  EXPECT_EQ(restaurantSlugFromPath("restaurants"), "");
}

TEST(CloudErrors, RestCodesMapToClientCodes) {
  // The service may add its own text after a colon, as with the weak password; that text then
  // becomes the message and only the part before it is looked up. A code without an entry still
  // gives an auth error, with a general code and sentence.
  const struct {
    QString rest;
    QString code;
    QString message;
  } cases[] = {
      {"EMAIL_EXISTS", "email-already-in-use",
       "The email address is already in use by another account."},
      {"INVALID_PASSWORD", "wrong-password", "The password is incorrect."},
      {"INVALID_LOGIN_CREDENTIALS", "invalid-credential", "The email or password is incorrect."},
      {"EMAIL_NOT_FOUND", "user-not-found", "There is no account with this email address."},
      {"WEAK_PASSWORD : Password should be at least 6 characters", "weak-password",
       "Password should be at least 6 characters"},
      {"INVALID_EMAIL", "invalid-email", "The email address is badly formatted."},
      {"USER_DISABLED", "user-disabled", "This account has been disabled."},
      {"TOO_MANY_ATTEMPTS_TRY_LATER : Try again later.", "too-many-requests", "Try again later."},
      {"TOKEN_EXPIRED", "user-token-expired", "The sign-in has expired. Sign in again."},
      {"SOMETHING_NEW", "internal-error", "The sign-in service failed."},
  };
  for (const auto& c : cases) {
    const CloudError e = authErrorFromRest(c.rest);
    EXPECT_TRUE(e.isAuth());
    EXPECT_EQ(e.code(), c.code) << c.rest.toStdString();
    EXPECT_EQ(e.message(), c.message) << c.rest.toStdString();
  }
}

// What the screens show for a failed call: the error's own sentence, else its code's.
TEST(CloudErrors, SentenceShownForARaisedError) {
  // The rows go down the fallbacks: the error's own message, the sentence for its code, the
  // general sentence for a code without one, the text of a standard exception, and a fixed text
  // for a thrown value that is no exception, such as 42.
  const struct {
    std::exception_ptr error;
    QString sentence;
  } cases[] = {
      {std::make_exception_ptr(CloudError::documents("permission-denied", "Not yours.")),
       "Not yours."},
      {std::make_exception_ptr(CloudError(CloudError::Source::documents, "unavailable", "")),
       "The cloud service is unavailable."},
      {std::make_exception_ptr(CloudError(CloudError::Source::service, "failed", "")),
       "The cloud call failed."},
      {std::make_exception_ptr(std::runtime_error("Disk full.")), "Disk full."},
      {std::make_exception_ptr(42), "Unknown error."},
  };
  for (const auto& c : cases) EXPECT_EQ(errorSentence(c.error), c.sentence);
}

TEST(CloudOptionsTest, EnvironmentOverridesAndEmulatorHosts) {
  // These settings last for the whole process, so they would reach later tests if they were not
  // cleared below.
  qputenv("QUORVEL_FIREBASE_PROJECT_ID", "demo-x");
  qputenv("QUORVEL_FIREBASE_API_KEY", "k");
  qputenv("QUORVEL_AUTH_EMULATOR_HOST", "127.0.0.1:9099");
  qputenv("QUORVEL_FIRESTORE_EMULATOR_HOST", "127.0.0.1:8080");
  CloudOptions o = CloudOptions::fromEnvironment();
  EXPECT_TRUE(o.isComplete());
  EXPECT_EQ(o.projectId, "demo-x");
  // With an emulator the real service host moves into the path behind the emulator's address, and
  // the scheme becomes plain http.
  EXPECT_EQ(o.identityToolkitUrl, "http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1");
  EXPECT_EQ(o.secureTokenUrl, "http://127.0.0.1:9099/securetoken.googleapis.com/v1");
  // The document host is taken over as it stands, without a scheme; whether to encrypt is kept in
  // a separate flag, which an emulator host turns off.
  EXPECT_EQ(o.firestoreHost, "127.0.0.1:8080");
  EXPECT_FALSE(o.firestoreTls);

  // Unset (or empty) variables fall back to the built-in defaults: no project, no key.
  qputenv("QUORVEL_FIREBASE_PROJECT_ID", "");
  qunsetenv("QUORVEL_FIREBASE_API_KEY");
  qunsetenv("QUORVEL_AUTH_EMULATOR_HOST");
  qunsetenv("QUORVEL_FIRESTORE_EMULATOR_HOST");
  // The options are a copy taken when they are read, so the changed variables show only after
  // reading again.
  o = CloudOptions::fromEnvironment();
  EXPECT_FALSE(o.isComplete());
  EXPECT_TRUE(o.firestoreTls);
  EXPECT_TRUE(o.identityToolkitUrl.startsWith("https://"));
  // Until now this variable was set to an empty text, not absent, so it still has to be removed
  // for the tests that follow.
  qunsetenv("QUORVEL_FIREBASE_PROJECT_ID");
}

}  // namespace
}  // namespace cloud
