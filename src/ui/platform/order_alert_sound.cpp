/*
 * Plays the built-in chime and tells callers through futures when the play is over. Calls to
 * play() put their promise in one waiting list, which finishAll() empties at the end of the sound,
 * on a load error or at the time limit. A failed play finishes its future like a good one; the
 * difference is in lastError().
 */
#include "ui/platform/order_alert_sound.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QPromise>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <vector>

// Stays outside the namespaces: the macro declares the resource's initialiser itself, and inside
// one it would name a function that does not exist.
static void initSoundResources() { Q_INIT_RESOURCE(sounds); }

namespace ui {
namespace {

// Longer than the chime: a device that never reports the end still finishes the play.
constexpr int kPlayLimitMs = 3000;

class QtOrderAlertSound final : public app::OrderAlertSound {
 public:
  QtOrderAlertSound() {
    initSoundResources();
    effect_.setSource(QUrl(QStringLiteral("qrc:/sounds/order_alert.wav")));
    QObject::connect(&effect_, &QSoundEffect::statusChanged, &effect_, [this] {
      if (effect_.status() == QSoundEffect::Error) {
        finishAll(QStringLiteral("The alert sound could not be loaded."));
      } else if (effect_.status() == QSoundEffect::Ready && waitingForLoad_) {
        // Cleared before playing, since the playingChanged handler ignores an end of play while
        // this is set.
        waitingForLoad_ = false;
        effect_.play();
      }
    });
    QObject::connect(&effect_, &QSoundEffect::playingChanged, &effect_, [this] {
      if (!effect_.isPlaying() && !waitingForLoad_) finishAll(QString());
    });
    limit_.setSingleShot(true);
    limit_.setInterval(kPlayLimitMs);
    QObject::connect(&limit_, &QTimer::timeout, &effect_, [this] {
      effect_.stop();
      finishAll(QStringLiteral("The audio device did not play the alert sound."));
    });
  }
  // A promise destroyed unfinished would cancel its future, so those still waiting are finished
  // first.
  ~QtOrderAlertSound() override { finishAll(lastError_); }

  bool unlocked() const override { return unlocked_; }
  QString lastError() const override { return lastError_; }

  QFuture<void> play() override {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // Without a device the call finishes at once and never joins the waiting list.
    if (QMediaDevices::audioOutputs().isEmpty()) {
      lastError_ = QStringLiteral("No audio output device is available.");
      promise->finish();
      return future;
    }
    if (effect_.status() == QSoundEffect::Error) {
      lastError_ = QStringLiteral("The alert sound could not be loaded.");
      promise->finish();
      return future;
    }
    waiting_.push_back(std::move(promise));
    limit_.start();
    if (effect_.status() == QSoundEffect::Ready) {
      effect_.stop();
      effect_.play();
    } else {
      waitingForLoad_ = true;  // played as soon as it is loaded
    }
    return future;
  }

  QFuture<bool> unlock() override {
    unlocked_ = true;
    return play().then([this] { return unlocked_; });
  }

 private:
  void finishAll(const QString& error) {
    limit_.stop();
    waitingForLoad_ = false;
    lastError_ = error;
    std::vector<std::shared_ptr<QPromise<void>>> done;
    // Finishing a promise can run a continuation that calls play() again; the swap keeps that from
    // changing the list being walked.
    done.swap(waiting_);
    for (auto& promise : done) promise->finish();
  }

  QSoundEffect effect_;
  QTimer limit_;
  // True from the start: unlock() here only plays the chime once.
  bool unlocked_ = true;
  bool waitingForLoad_ = false;
  QString lastError_;
  std::vector<std::shared_ptr<QPromise<void>>> waiting_;
};

}  // namespace

std::unique_ptr<app::OrderAlertSound> makeOrderAlertSound() {
  return std::make_unique<QtOrderAlertSound>();
}

}  // namespace ui
