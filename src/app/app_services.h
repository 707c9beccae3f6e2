#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/result.h"
#include "core/text.h"
#include "models/restaurant.h"

class QObject;

namespace persistence {
class FileDialogs;
}

namespace app {

// Opens a link in the system's browser. Only http and https links are opened; anything else is
// refused (returns false) so that a stored or received text can never start a program.
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  virtual bool open(const QString& url) = 0;
};

// Fetches the bytes behind a web address (menu pictures given as http/https links). `done` runs
// later, on the UI thread, with the bytes or with nothing when the fetch failed; it never runs
// once `context` is destroyed.
class ImageFetcher {
 public:
  using Done = std::function<void(std::optional<QByteArray>)>;
  virtual ~ImageFetcher() = default;
  virtual void fetch(const QString& url, QObject* context, Done done) = 0;
};

// The counter's short alert sound for incoming orders. Made at its first use and kept by the
// counter for as long as it is shown. Neither call ever fails: a sound that could not be played
// (no audio device, a device that refuses it) leaves the reason in lastError(), "" after a sound
// that played.
class OrderAlertSound {
 public:
  virtual ~OrderAlertSound() = default;
  virtual bool unlocked() const = 0;
  virtual QString lastError() const = 0;
  // Plays the sound once; the future finishes when it has played or failed.
  virtual QFuture<void> play() = 0;
  // The sound test: unlocks the sound, plays it once and gives unlocked() (so true).
  virtual QFuture<bool> unlock() = 0;
};

// What the update check learned about newer versions of the program (none came back when the
// cloud is not reachable or has no version document).
struct AppUpdateInfo {
  QString installedVersion{};
  QString latestVersion{};
  QString minimumRequiredVersion{};
  QString downloadUrl{};
  QString releaseNotes{};
  bool updateRequired = false;
  bool updateAvailable = false;

  bool hasDownloadUrl() const { return !core::isBlank(downloadUrl); }
};

// Writes the phone-menu switch of this restaurant to its cloud record and public status. The
// future holds true once both are written, false when there is no cloud or the restaurant has no
// cloud slug, and fails when a write failed.
class RestaurantQuorvelPublisher {
 public:
  virtual ~RestaurantQuorvelPublisher() = default;
  virtual QFuture<bool> setRestaurantQuorvelEnabled(const models::AdminRestaurantRecord& record,
                                                    bool enabled) = 0;
};

// The machine's printers, as the print service lists them. `done` runs later, on the UI thread,
// with the printers' names, or none and the reason when the service could not be asked (`error`
// is "" otherwise); never once `context` is destroyed.
class SystemPrinterList {
 public:
  using Done = std::function<void(const QStringList& printers, const QString& error)>;
  virtual ~SystemPrinterList() = default;
  virtual void list(QObject* context, Done done) = 0;
};

// A staff member's new cloud login: the account's uid and the role of the session the cloud
// stored for it.
struct StaffLogin {
  QString uid{};
  QString sessionRole{};
};

// What creating a staff member's cloud login answers: the login, or refused with the code and
// sentence of the cloud's refusal (StaffLoginService::kNotConnected without a cloud link).
using StaffLoginResult = core::Result<StaffLogin>;

// Cloud logins for a restaurant's staff, bound to this restaurant's directory record. Given by
// the cloud link; while the program runs without one the layer is absent and the users screen
// says the cloud is not connected.
class StaffLoginService {
 public:
  // What the screens say while there is no cloud link, and its code.
  static QString notConnectedMessage() {
    return QStringLiteral("Online identity is not connected yet.");
  }
  static inline const QString kNotConnected = QStringLiteral("identity-not-connected");
  // A creation that ended in an error instead of an answer.
  static inline const QString kFailed = QStringLiteral("login-not-created");

  virtual ~StaffLoginService() = default;
  // Never fails: every refusal is a result with its sentence. The future finishes on the UI
  // thread.
  virtual QFuture<StaffLoginResult> createStaffLogin(const QString& email, const QString& password,
                                                     const models::AdminRestaurantRecord& record,
                                                     const models::AppUser& user) = 0;
};

// The platform layers that screens use, made by the app state (fakes in tests) and handed down
// with the scope. New layers are added here as the screens that need them come.
struct AppServices {
  std::shared_ptr<LinkOpener> linkOpener;
  std::shared_ptr<ImageFetcher> imageFetcher;  // none: web pictures show their fallback
  // Makes the alert sound (none: the counter stays silent).
  std::function<std::unique_ptr<OrderAlertSound>()> createOrderAlertSound{};
  std::shared_ptr<RestaurantQuorvelPublisher> quorvelPublisher{};  // none: no cloud link
  std::shared_ptr<SystemPrinterList> systemPrinters{};             // none: printer names are typed
  // The open dialog of the menu picture picker; none: a Qt file dialog over the screen.
  std::shared_ptr<persistence::FileDialogs> fileDialogs{};
  std::shared_ptr<StaffLoginService> staffLogins{};  // none: no cloud link in this program
};

}  // namespace app
