#include "cloud/task.h"

namespace cloud::detail {

void watchSilence(QObject* watcher, std::coroutine_handle<> h,
                  const std::shared_ptr<AwaitState>& state,
                  const std::shared_ptr<CallSilence>& silence) {
  auto* tick = new QTimer();
  tick->moveToThread(watcher->thread());
  tick->setParent(watcher);
  tick->setInterval(silence->quiet);
  auto heard = std::make_shared<quint64>(silence->health ? silence->health->answers() : 0);
  QObject::connect(tick, &QTimer::timeout, tick, [watcher, tick, h, state, silence, heard] {
    if (state->resumed) {
      tick->stop();
      return;
    }
    // Any answer meanwhile, to this call or another: the cloud is there, and the call may be
    // a slow one. It is looked at again after another quiet time.
    const quint64 answers = silence->health ? silence->health->answers() : 0;
    if (!silence->givenUp && answers != *heard) {
      *heard = answers;
      return;
    }
    tick->stop();
    silence->givenUp = true;
    if (silence->health) silence->health->noteUnreached();
    state->silenced = true;
    state->resumed = true;
    // The call's own answer, should it still come, finds nobody waiting for it.
    watcher->deleteLater();
    h.resume();
  });
  tick->start();
}

}  // namespace cloud::detail
