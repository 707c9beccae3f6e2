#pragma once

// What a screen test starts from: a seeded store on a fixed clock, a scope over it with fake
// platform layers and counting callbacks, the program's theme, and pictures of a screen in
// English and Arabic at the phone and counter sizes.
//
//   testsupport::ScreenFixture f;
//   ui::LoginScreen screen(f.scope());
//   QTest::mouseClick(f.child<QPushButton>(screen, "pinKey1"), Qt::LeftButton);
//   f.saveScreenshots(screen, "login_pin_pad");   // 4 PNGs, then English again

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QStringList>
#include <memory>
#include <vector>

#include "app/app_services.h"
#include "app/pos_store_scope.h"
#include "core/clock.h"
#include "store/pos_store.h"
#include "support/screenshots.h"

class QWidget;

namespace testsupport {

class FakeLinkOpener final : public app::LinkOpener {
 public:
  bool open(const QString& url) override {
    opened.append(url);
    return true;
  }
  QStringList opened;
};

// Answers from `answers` by address, on the next turn of the event loop; an address without an
// answer fails. Nothing goes to the network.
class FakeImageFetcher final : public app::ImageFetcher {
 public:
  void fetch(const QString& url, QObject* context, Done done) override;
  QHash<QString, QByteArray> answers;
  QStringList asked;
};

// The alert sound of the tests: it counts what it is asked to do. While `holdUnlocks` is set an
// unlock waits until finishUnlocks().
class FakeAlertSoundLog {
 public:
  int made = 0;
  int plays = 0;
  int unlocks = 0;
  bool holdUnlocks = false;
  void finishUnlocks();

 private:
  friend class FakeOrderAlertSound;
  std::vector<std::shared_ptr<QPromise<bool>>> heldUnlocks_;
};

class FakeOrderAlertSound final : public app::OrderAlertSound {
 public:
  explicit FakeOrderAlertSound(std::shared_ptr<FakeAlertSoundLog> log) : log_(std::move(log)) {}
  bool unlocked() const override { return unlocked_; }
  QString lastError() const override { return QString(); }
  QFuture<void> play() override;
  QFuture<bool> unlock() override;

 private:
  std::shared_ptr<FakeAlertSoundLog> log_;
  bool unlocked_ = true;
};

struct CallbackCounts {
  int retryOnlineSync = 0;
  int exportBackup = 0;
  int importBackup = 0;
  int resetLocalDatabase = 0;
};

class ScreenFixture {
 public:
  ScreenFixture();
  ~ScreenFixture();
  ScreenFixture(const ScreenFixture&) = delete;
  ScreenFixture& operator=(const ScreenFixture&) = delete;

  store::InMemoryPosStore& store() { return scope_->store(); }
  app::PosStoreScope& scope() { return *scope_; }

  // Replaces the store, as a backup import or a local reset does.
  void replaceStore(std::unique_ptr<store::InMemoryPosStore> next);
  // Sets the interface language in the settings (a store change) and lays the application out
  // for it.
  void setLanguage(const QString& languageCode);

  // Runs the refreshes the store's last commits are waiting for (screens follow the store once
  // per turn of the event loop).
  static void settle();

  // Saves <name>_en and <name>_ar at 390x844 and 1366x768 under <build>/screenshots; the
  // language is English again afterwards. Returns the files written.
  QStringList saveScreenshots(QWidget& widget, const QString& name);

  // The named descendant, or a test failure and null.
  template <typename T>
  static T* child(const QObject& root, const QString& name) {
    T* found = root.findChild<T*>(name);
    if (!found) reportMissing(name);
    return found;
  }

  static core::DateTime start() { return core::DateTime::fromFields(2026, 8, 8, 14, 3, 55); }

  std::shared_ptr<core::FixedClock> clock = std::make_shared<core::FixedClock>(start());
  std::shared_ptr<FakeLinkOpener> links = std::make_shared<FakeLinkOpener>();
  std::shared_ptr<FakeImageFetcher> images = std::make_shared<FakeImageFetcher>();
  std::shared_ptr<FakeAlertSoundLog> sounds = std::make_shared<FakeAlertSoundLog>();
  CallbackCounts calls;

 private:
  static void reportMissing(const QString& name);

  std::unique_ptr<store::InMemoryPosStore> store_;
  std::unique_ptr<store::InMemoryPosStore> retired_;  // a replaced store lives to the end
  std::unique_ptr<app::PosStoreScope> scope_;
};

}  // namespace testsupport
