// The operator console's route in the app state: the directory's listeners wait until the
// console has confirmed the operator in this run, whatever the stored sign-in flag says.
#include "app/pos_store_scope.h"
#include "app_fixture.h"
#include "cloud/memory_backend.h"

namespace apptest {
namespace {

class AppConsoleTest : public AppFixture {
 protected:
  cloud::MemoryBackend cloud;

  app::AppStateOptions consoleOptions() {
    app::AppStateOptions o = options();
    o.cloudBackend = &cloud;
    o.settings.consoleAccessToken = QStringLiteral("Ab-!cdefgh012345");
    o.launch = app::LaunchLocation::fromText(o.settings.consoleRouteName());
    return o;
  }
};

TEST_F(AppConsoleTest, TheDirectoryListenersWaitForTheConfirmedOperator) {
  startApp(consoleOptions());
  store().applyOnlineSuperAdminProfile(QStringLiteral("boss@quorvel.test"), QStringLiteral("Nora"));
  pump(50);
  EXPECT_FALSE(state_->adminRestaurantListenerActive());
  EXPECT_FALSE(state_->registrationListenerActive());

  state_->scope()->setOperatorConfirmed(true);
  EXPECT_TRUE(state_->adminRestaurantListenerActive());
  EXPECT_TRUE(state_->registrationListenerActive());

  state_->scope()->setOperatorConfirmed(false);
  EXPECT_FALSE(state_->adminRestaurantListenerActive());
  EXPECT_FALSE(state_->registrationListenerActive());

  // Confirmed but signed out in the store: nothing either.
  state_->scope()->setOperatorConfirmed(true);
  store().setSuperAdminOnlineSignedIn(false);
  pump(50);
  EXPECT_FALSE(state_->adminRestaurantListenerActive());
}

}  // namespace
}  // namespace apptest
