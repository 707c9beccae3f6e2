/*
 * Starts queued print jobs within the limits and ends those that take too long. enqueue() files a
 * job under its printer and calls pump(), which starts jobs through run() while there is a free
 * slot and an idle printer with work. A job ends by its own callback or by its timer; either way
 * done() frees the slot and the printer and calls pump() again, so the queue moves on without
 * polling. The state has no lock, so calls and callbacks must come on one thread.
 */
#include "print/print_queue.h"

#include <QTimer>
#include <memory>

#include "core/text.h"

namespace print {

namespace {

QString printQueueKey(const QString& printer) { return core::trimText(printer).toCaseFolded(); }

}  // namespace

PrintQueue::PrintQueue(PrintQueueLimits limits) : limits_(limits) {}

PrintQueue::~PrintQueue() = default;

std::size_t PrintQueue::waiting() const {
  std::size_t n = 0;
  for (const auto& [key, printer] : printers_) n += printer.waiting.size();
  return n;
}

void PrintQueue::enqueue(const QString& printer, Start start, Refused refused) {
  Printer& queue = printers_[printQueueKey(printer)];
  queue.waiting.push_back(Job{nextSequence_++, std::move(start), std::move(refused)});
  pump();
}

bool PrintQueue::paused() const { return std::chrono::steady_clock::now() < pausedUntil_; }

void PrintQueue::refuseLater(Refused refused, const QString& reason) {
  // Posted to context_, so the callback runs after the current pump() or time-out handler has
  // returned, and is dropped if the queue is destroyed first.
  QMetaObject::invokeMethod(
      &context_, [refused = std::move(refused), reason] { refused(reason); }, Qt::QueuedConnection);
}

void PrintQueue::pump() {
  if (paused()) {
    // Waiting for a service that did not answer would only hold every job for its time-out.
    for (auto& [key, printer] : printers_) {
      for (Job& job : printer.waiting) {
        refuseLater(std::move(job.refused),
                    QStringLiteral("Not sent: the print service did not answer the last job in "
                                   "time. It is tried again in a minute."));
      }
      printer.waiting.clear();
    }
    // No timer is set for the end of the pause: the waiting jobs have all been refused, and the
    // next enqueue() looks at the clock again.
    return;
  }
  while (running_ < limits_.maxRunning) {
    // The idle printer whose next job was queued first: printers take turns in queueing order.
    auto next = printers_.end();
    for (auto it = printers_.begin(); it != printers_.end(); ++it) {
      if (it->second.busy || it->second.waiting.empty()) continue;
      // With A1, A2 and B1 waiting and two free slots, A1 starts, A2 is passed over because A is
      // now busy, and B1 takes the second slot.
      if (next == printers_.end() ||
          it->second.waiting.front().sequence < next->second.waiting.front().sequence) {
        next = it;
      }
    }
    if (next == printers_.end()) return;
    Job job = std::move(next->second.waiting.front());
    next->second.waiting.pop_front();
    run(next->first, std::move(job));
  }
}

void PrintQueue::run(const QString& key, Job job) {
  ++running_;
  printers_[key].busy = true;
  // Shared by the finish callback and the time-out: the first to set it ends the job, so running_
  // is lowered once per job.
  auto over = std::make_shared<bool>(false);
  auto* timer = new QTimer(&context_);
  timer->setSingleShot(true);
  const std::weak_ptr<int> alive = life_;

  std::function<void()> stop = job.start([this, alive, key, over, timer] {
    // The job may end after the queue has gone (the runner outlives it).
    if (alive.expired() || *over) return;
    *over = true;
    timeoutsInARow_ = 0;
    timer->stop();
    timer->deleteLater();
    done(key);
  });
  if (*over) return;  // it ended inside start()

  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.jobTimeout).count();
  QObject::connect(timer, &QTimer::timeout, &context_,
                   [this, key, over, timer, stop, refused = std::move(job.refused), seconds] {
                     if (*over) return;
                     *over = true;
                     timer->deleteLater();
                     if (stop) stop();
                     // With a limit of 2, the second time-out in a row sets the pause before
                     // done() below, whose pump() then refuses the waiting jobs.
                     if (++timeoutsInARow_ >= limits_.timeoutsBeforePause) {
                       timeoutsInARow_ = 0;
                       pausedUntil_ = std::chrono::steady_clock::now() + limits_.pauseAfterTimeouts;
                     }
                     refuseLater(refused,
                                 QStringLiteral("The print service did not answer within %1 "
                                                "seconds; the job was stopped.")
                                     .arg(seconds));
                     done(key);
                   });
  timer->start(limits_.jobTimeout);
}

void PrintQueue::done(const QString& key) {
  --running_;
  printers_[key].busy = false;
  pump();
}

}  // namespace print
