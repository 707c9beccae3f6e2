/*
 * Builds the surroundings of a screen test and implements its fakes. The constructor seeds a
 * store, wires counting callbacks and fake services into a scope over it, and sets English;
 * screens then work through the scope while tests read the counters and logs. Store, scope and
 * fakes share state through pointers and references into the fixture, so it must outlive the
 * screens made from it.
 */
#include "support/screen_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFuture>
#include <QTimer>
#include <QWidget>

#include "store/pos_store.h"
#include "support/screenshots.h"
#include "ui/theme/theme.h"

namespace testsupport {

void FakeImageFetcher::fetch(const QString& url, QObject* context, Done done) {
  asked.append(url);
  // The answer is looked up now but delivered later, so changing `answers` after the request has
  // no effect on it. If `context` is destroyed before the timer fires, `done` is not called.
  std::optional<QByteArray> answer;
  if (answers.contains(url)) answer = answers.value(url);
  QTimer::singleShot(0, context, [done = std::move(done), answer] { done(answer); });
}

void FakeAlertSoundLog::finishUnlocks() {
  // The flag is cleared and the list emptied before any promise finishes: a continuation that
  // calls unlock() again is then answered at once and can't change the list being walked.
  holdUnlocks = false;
  auto held = std::move(heldUnlocks_);
  heldUnlocks_.clear();
  for (auto& promise : held) {
    promise->addResult(true);
    promise->finish();
  }
}

QFuture<void> FakeOrderAlertSound::play() {
  ++log_->plays;
  return QtFuture::makeReadyFuture();
}

QFuture<bool> FakeOrderAlertSound::unlock() {
  ++log_->unlocks;
  unlocked_ = true;
  // An unlock counts as a play too, so one unlock() followed by one play() leaves plays at 2.
  ++log_->plays;
  if (!log_->holdUnlocks) return QtFuture::makeReadyFuture(true);
  // The log keeps the promise alive, since destroying it unfinished would cancel the future.
  // unlocked() is already true while the future waits.
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  log_->heldUnlocks_.push_back(promise);
  return promise->future();
}

ScreenFixture::ScreenFixture() {
  // A static initializer, so the theme is applied once per process however many fixtures are made.
  static const bool themed = [] {
    ui::applyLightTheme(*qApp);
    return true;
  }();
  (void)themed;
  store_ = store::InMemoryPosStore::seeded({.clock = clock,
                                            .ids = nullptr,
                                            .random = std::make_shared<core::SequenceRandom>(
                                                std::vector<std::uint32_t>{7, 3, 11, 5, 13, 2})});
  auto counted = [](int& count) {
    // The callback keeps a reference to a counter inside `calls`, not a copy, so tests see the
    // counts rise.
    return [&count] {
      ++count;
      return QtFuture::makeReadyFuture();
    };
  };
  app::AppCallbacks callbacks{counted(calls.retryOnlineSync), counted(calls.exportBackup),
                              counted(calls.importBackup), counted(calls.resetLocalDatabase)};
  app::AppServices services{links, images, {}};
  // Each sound made shares the one log, so its counts are totals over all of them.
  services.createOrderAlertSound = [log = sounds]() -> std::unique_ptr<app::OrderAlertSound> {
    ++log->made;
    return std::make_unique<FakeOrderAlertSound>(log);
  };
  scope_ = std::make_unique<app::PosStoreScope>(*store_, std::move(callbacks), std::move(services));
  ui::applyInterfaceLanguage(QStringLiteral("en"));
}

ScreenFixture::~ScreenFixture() { ui::applyInterfaceLanguage(QStringLiteral("en")); }

void ScreenFixture::replaceStore(std::unique_ptr<store::InMemoryPosStore> next) {
  auto* raw = next.get();
  // The old store is kept alive in retired_ while the scope moves to the new one; freeing it first
  // would leave the scope with a dangling store.
  retired_ = std::move(store_);
  store_ = std::move(next);
  scope_->replaceStore(*raw);
}

void ScreenFixture::setLanguage(const QString& languageCode) {
  store().updateSettings([&](models::PosSettings& s) { s.languageCode = languageCode; });
  ui::applyInterfaceLanguage(languageCode);
  QApplication::processEvents();
}

QStringList ScreenFixture::saveScreenshots(QWidget& widget, const QString& name) {
  QStringList files;
  // Remembered so that the language in force before the call, whichever it was, is put back after
  // the pictures.
  const QString before = store().settings().languageCode;
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    setLanguage(language);
    for (const ScreenSize& size : {kPhone, kCounter}) {
      const QString file = saveScreenshot(widget, name + QLatin1Char('_') + language, size);
      // A failed save is reported without stopping the loop, and its empty name still enters the
      // list, which therefore has four entries: two languages by two sizes.
      EXPECT_FALSE(file.isEmpty()) << "screenshot " << name.toStdString();
      files.append(file);
    }
  }
  setLanguage(before);
  return files;
}

void ScreenFixture::reportMissing(const QString& name) {
  ADD_FAILURE() << "no widget named " << name.toStdString();
}

void ScreenFixture::settle() {
  // Twice: a refresh may itself commit (a getter that mends a record), which waits for the next.
  for (int i = 0; i < 2; ++i) QCoreApplication::processEvents();
}

}  // namespace testsupport
