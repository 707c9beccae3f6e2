/*
 * Shows the update notices and the restaurant profile pages, reads their labels by object name and
 * clicks their buttons. The update pages draw everything from an AppUpdateInfo. The
 * required-update screen only signals that a download is wanted and leaves opening the link to its
 * owner, while the dialog from showUpdateAvailableDialog opens it through the services it is
 * given. Both ways end in the fixture's list of opened links, which the tests compare.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "support/screen_fixture.h"
#include "support/screen_steps.h"
#include "ui/screens/app_update_screen.h"
#include "ui/screens/restaurant_profile_pages.h"
#include "ui/widgets/external_link.h"
#include "ui/widgets/spinner.h"

namespace {

using testsupport::ScreenFixture;
using testsupport::text;

// Returns a new, fully filled value on each call, so a test can change its copy, as the dialog
// test does with updateRequired, without affecting another.
app::AppUpdateInfo requiredUpdate() {
  app::AppUpdateInfo info;
  info.installedVersion = QStringLiteral("v0.1.13+16");
  info.latestVersion = QStringLiteral("v0.2.0+21");
  info.minimumRequiredVersion = QStringLiteral("v0.2.0");
  info.downloadUrl = QStringLiteral("https://quorvel.example/download/windows");
  info.releaseNotes = QStringLiteral("Faster receipts and a safer PIN login.");
  info.updateRequired = true;
  info.updateAvailable = true;
  return info;
}

// Dialogs are windows of their own: pictured at their own size, in both languages.
void saveDialogPictures(ScreenFixture& f, QWidget& dialog, const QString& name) {
  // QV_BINARY_DIR is joined to the next literal by the compiler, so the build has to define it as
  // a quoted string.
  const QString dir = QStringLiteral(QV_BINARY_DIR "/screenshots");
  // Saving a picture does not create folders, so the path is made first; an existing one is fine.
  QDir().mkpath(dir);
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    // The language changes while the dialog is open, and events are processed so that the new
    // texts are laid out before the grab. The files end in the language, such as
    // update_available_dialog_ar.png.
    f.setLanguage(language);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(dir + QLatin1Char('/') + name + QLatin1Char('_') + language +
                                   QStringLiteral(".png")));
  }
  // Back to English, so that later checks can compare English texts.
  f.setLanguage(QStringLiteral("en"));
}

TEST(AppUpdateRequiredScreen, ShowsTheVersionsAndOffersOnlyTheDownload) {
  ScreenFixture f;
  ui::AppUpdateRequiredScreen screen(requiredUpdate());
  // The owner opens the link, as the app does.
  QObject::connect(&screen, &ui::AppUpdateRequiredScreen::downloadRequested, &screen, [&] {
    ui::openExternalLink(f.scope().services(), requiredUpdate().downloadUrl);
  });
  screen.show();
  EXPECT_EQ(text(screen, "installedVersion"), QStringLiteral("v0.1.13+16"));
  EXPECT_EQ(text(screen, "latestVersion"), QStringLiteral("v0.2.0+21"));
  EXPECT_EQ(text(screen, "requiredVersion"), QStringLiteral("v0.2.0"));
  EXPECT_EQ(text(screen, "releaseNotes"), QStringLiteral("Faster receipts and a safer PIN login."));
  // With a link present the note is not just hidden: it is not created at all.
  EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("downloadLinkMissing")), nullptr);
  f.saveScreenshots(screen, QStringLiteral("app_update_required"));

  auto* download = ScreenFixture::child<QPushButton>(screen, "downloadUpdate");
  ASSERT_TRUE(download);
  EXPECT_TRUE(download->isEnabled());
  QTest::mouseClick(download, Qt::LeftButton);
  // Comparing the whole list also proves that one click opens the link once.
  EXPECT_EQ(f.links->opened,
            QStringList{QStringLiteral("https://quorvel.example/download/windows")});
}

// Blank texts count as missing: a link of three spaces disables the download, and notes of one
// space get no label. The versions are left unset and show as "-".
TEST(AppUpdateRequiredScreen, EmptyVersionsShowADashAndNoLinkNoDownload) {
  ScreenFixture f;
  app::AppUpdateInfo info;
  info.updateRequired = true;
  info.downloadUrl = QStringLiteral("   ");
  info.releaseNotes = QStringLiteral(" ");
  ui::AppUpdateRequiredScreen screen(info);
  // No owner is connected here, so the spy is what proves that clicking the disabled button emits
  // nothing.
  QSignalSpy spy(&screen, &ui::AppUpdateRequiredScreen::downloadRequested);
  screen.show();
  for (const char* row : {"installedVersion", "latestVersion", "requiredVersion"}) {
    EXPECT_EQ(text(screen, row), QStringLiteral("-")) << row;
  }
  EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("releaseNotes")), nullptr);
  EXPECT_EQ(text(screen, "downloadLinkMissing"),
            QStringLiteral("Download link is not configured. Please contact Quorvel support."));
  auto* download = ScreenFixture::child<QPushButton>(screen, "downloadUpdate");
  ASSERT_TRUE(download);
  EXPECT_FALSE(download->isEnabled());
  QTest::mouseClick(download, Qt::LeftButton);
  EXPECT_EQ(spy.count(), 0);
  f.saveScreenshots(screen, QStringLiteral("app_update_required_no_link"));
}

TEST(UpdateAvailableDialog, LaterClosesAndDownloadOpensTheLink) {
  ScreenFixture f;
  QWidget host;
  host.resize(1366, 768);
  host.show();
  app::AppUpdateInfo info = requiredUpdate();
  info.updateRequired = false;

  auto* dialog = ui::showUpdateAvailableDialog(&host, info, f.scope().services());
  // A QPointer turns null when its object is deleted, which lets the test see that "Later"
  // destroys the dialog and does not merely hide it.
  QPointer<QDialog> first = dialog;
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(text(*dialog, "installedVersion"), QStringLiteral("v0.1.13+16"));
  EXPECT_EQ(text(*dialog, "latestVersion"), QStringLiteral("v0.2.0+21"));
  saveDialogPictures(f, *dialog, QStringLiteral("update_available_dialog"));
  QTest::mouseClick(ScreenFixture::child<QPushButton>(*dialog, "updateLater"), Qt::LeftButton);
  // A deferred delete normally waits for the event loop, which is not running here, so it is
  // delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  EXPECT_TRUE(f.links->opened.isEmpty());

  // The first dialog no longer exists and the old pointer dangles, so the download needs a new
  // one.
  dialog = ui::showUpdateAvailableDialog(&host, info, f.scope().services());
  QTest::mouseClick(ScreenFixture::child<QPushButton>(*dialog, "downloadUpdate"), Qt::LeftButton);
  EXPECT_EQ(f.links->opened, QStringList{info.downloadUrl});
}

TEST(UpdateAvailableDialog, WithoutALinkTheDownloadIsOffAndTheNoteShows) {
  ScreenFixture f;
  app::AppUpdateInfo info;
  info.updateAvailable = true;
  info.installedVersion = QStringLiteral("v0.1.13+16");
  // Built directly and without services, which is enough here because there is no link to open.
  ui::UpdateAvailableDialog dialog(info);
  dialog.show();
  EXPECT_FALSE(ScreenFixture::child<QPushButton>(dialog, "downloadUpdate")->isEnabled());
  EXPECT_EQ(text(dialog, "latestVersion"), QStringLiteral("-"));
  // isVisible() is true only once the dialog itself is shown, so show() has to come first.
  EXPECT_TRUE(ScreenFixture::child<QLabel>(dialog, "downloadLinkMissing")->isVisible());
  saveDialogPictures(f, dialog, QStringLiteral("update_available_dialog_no_link"));
}

TEST(RestaurantProfilePages, TheLoadingPageTurnsItsSpinner) {
  ScreenFixture f;
  ui::RestaurantProfileLoading page;
  page.show();
  auto* spinner = page.findChild<ui::Spinner*>();
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isTurning());
  const auto labels = page.findChildren<QLabel*>();
  // Exactly one label is expected, so its text can be checked without an object name.
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels.front()->text(), QStringLiteral("Loading restaurant profile..."));
  f.saveScreenshots(page, QStringLiteral("restaurant_profile_loading"));
  page.hide();
  // The spinner turns only while the page is shown; hiding the page must stop it.
  EXPECT_FALSE(spinner->isTurning());
}

TEST(RestaurantProfilePages, TheMessagePagesOfTheRouteGuard) {
  ScreenFixture f;
  using Problem = ui::RestaurantProfileMessage::Problem;
  // Each case pairs a problem with its picture name, title and text, so a mix-up between the two
  // messages fails on both labels.
  const std::tuple<Problem, const char*, QString, QString> cases[] = {
      {Problem::onlineProfileNotConnected, "restaurant_profile_not_connected",
       QStringLiteral("Online profile is not connected"),
       QStringLiteral("This restaurant link needs the online database. Please check internet and "
                      "Firebase connection.")},
      {Problem::restaurantProfileNotFound, "restaurant_profile_not_found",
       QStringLiteral("Restaurant profile not found"),
       QStringLiteral("This restaurant link is not active yet. Please approve and sync the "
                      "restaurant from the admin panel.")},
  };
  for (const auto& [problem, picture, title, message] : cases) {
    // The problem is given to the constructor, so each case builds its own page.
    ui::RestaurantProfileMessage page(problem);
    page.show();
    EXPECT_EQ(text(page, "messageTitle"), title);
    EXPECT_EQ(text(page, "messageText"), message);
    f.saveScreenshots(page, QString::fromLatin1(picture));
  }
}

}  // namespace
