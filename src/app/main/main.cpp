// quorvel-pos: the restaurant's counter program.
//
//   quorvel-pos [ROUTE]
//
// ROUTE chooses what the program is and which restaurant's data it holds, as a page address
// would: "/" or nothing the counter, "/r/<slug>" a restaurant's own data, "/customer-display",
// "/quorvel?r=<code>", "/terms?country=ksa", ... Without one, the working directory decides.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "app/app_settings.h"
#include "app/app_state.h"
#include "app/cloud_layers.h"
#include "app/error_capture.h"
#include "app/update_check.h"
#include "cloud/firebase_backend.h"
#include "ui/app_root.h"
#include "ui/platform/cups_printer_list.h"
#include "ui/platform/desktop_link_opener.h"
#include "ui/platform/network_image_fetcher.h"
#include "ui/platform/order_alert_sound.h"
#include "ui/qt_file_dialogs.h"
#include "ui/quorvel_application.h"
#include "ui/theme/theme.h"

namespace {

int signalPipe[2] = {-1, -1};

void onStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop instead of the process, so that a change still waiting
// for its save is written on the way out.
void quitOnStopSignals(QCoreApplication& application) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
  QObject::connect(notifier, &QSocketNotifier::activated, &application, [notifier] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
    notifier->setEnabled(false);
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// The cloud link, when this build or the environment names a project: it becomes available once
// both services answered; until then (and without one) every cloud step finds no cloud.
std::unique_ptr<cloud::FirebaseBackend> initializeCloud(const app::AppSettings& settings) {
  if (!settings.cloud.isComplete()) return nullptr;
  return std::make_unique<cloud::FirebaseBackend>(settings.cloud);
}

int run(int argc, char** argv) {
  ui::QuorvelApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
  app::installAppErrorLogging();
  ui::applyLightTheme(application);
  quitOnStopSignals(application);

  auto dialogs = std::make_shared<ui::QtFileDialogs>();
  app::AppStateOptions options;
  options.launch =
      app::LaunchLocation::fromArguments(application.arguments().mid(1), QDir::currentPath());
  options.settings = app::AppSettings::fromEnvironment();
  const std::unique_ptr<cloud::FirebaseBackend> cloudLink = initializeCloud(options.settings);
  options.cloudBackend = cloudLink.get();
  options.updateService = std::make_shared<app::CloudAppUpdateService>(
      cloudLink.get(), options.settings.updateDownloadUrl);
  // Started with the app state, which tries again while it does not answer.
  if (cloudLink) options.startCloudLink = [link = cloudLink.get()] { return link->start(); };
  options.fileDialogs = dialogs;
  options.services.linkOpener = std::make_shared<ui::DesktopLinkOpener>();
  options.services.imageFetcher = std::make_shared<ui::NetworkImageFetcher>();
  options.services.createOrderAlertSound = [] { return ui::makeOrderAlertSound(); };
  options.services.systemPrinters = std::make_shared<ui::CupsPrinterList>();
  // The screens' cloud layers reach the link through the app state's scope, which exists only
  // once the state does: they ask this source, filled right after the state is made.
  auto cloudSource = std::make_shared<app::CloudContextSource>();
  if (cloudLink) {
    const app::CloudContextSource source = [cloudSource] {
      return *cloudSource ? (*cloudSource)() : cloud::CloudContext{};
    };
    options.services.staffLogins = std::make_shared<app::CloudStaffLoginService>(source);
    options.services.quorvelPublisher = std::make_shared<app::CloudQuorvelPublisher>(source);
  }

  auto state = std::make_unique<app::AppState>(std::move(options));
  *cloudSource = [raw = state.get()] {
    return raw->scope() ? raw->scope()->cloudContext() : cloud::CloudContext{};
  };
  auto root = std::make_unique<ui::AppRoot>(*state);
  dialogs->setWindow(root.get());
  ui::showMainWindow(*root);
  state->start();
  const int code = application.exec();
  // The last save and the end of the database first; then what is still on its way is delivered
  // while the application can still deliver it (an answer of the cloud left in the queue would
  // otherwise be cancelled as the application tears its queue down, and wait for it for ever).
  *cloudSource = nullptr;
  root.reset();
  // A store that could not be saved at the end is not a successful run.
  const bool kept = state->shutDown();
  state.reset();
  for (int round = 0; round < 5; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  return kept ? code : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever escapes the start-up itself: there is no store yet to record it in.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel-pos: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "quorvel-pos: unknown error\n");
  }
  return 1;
}
