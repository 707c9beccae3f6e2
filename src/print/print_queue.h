#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace print {

struct PrintQueueLimits {
  // Processes at once over all printers; each printer has at most one.
  int maxRunning = 2;
  // A job that has not finished by then is stopped and fails.
  std::chrono::milliseconds jobTimeout{30000};
  // After this many time-outs in a row (a job that ends resets the count) the print service is
  // taken as not answering: jobs then fail at once for `pauseAfterTimeouts` instead of each
  // waiting out its own time-out. One time-out alone may be one printer's, so the failover to
  // the backup is still tried.
  int timeoutsBeforePause = 2;
  std::chrono::milliseconds pauseAfterTimeouts{60000};
};

// Holds the print work back so that a rush queues jobs instead of multiplying processes: one
// FIFO per printer, one job of a printer at a time, a few jobs at once over all printers, and a
// time limit on each.
class PrintQueue {
 public:
  // Calls `finished` exactly once when the job is done (not after it has been stopped) and
  // returns what stops it.
  using Finished = std::function<void()>;
  using Start = std::function<std::function<void()>(Finished finished)>;
  // The job was not run to its end: it timed out, or the print service was paused. Runs on the
  // event loop, never inside enqueue().
  using Refused = std::function<void(const QString& reason)>;

  explicit PrintQueue(PrintQueueLimits limits = {});
  ~PrintQueue();
  PrintQueue(const PrintQueue&) = delete;
  PrintQueue& operator=(const PrintQueue&) = delete;

  // `printer` is the key of the job's FIFO: names that differ only in letter case are one
  // printer, as the print service sees them.
  void enqueue(const QString& printer, Start start, Refused refused);

  int running() const { return running_; }
  std::size_t waiting() const;
  const PrintQueueLimits& limits() const { return limits_; }

 private:
  struct Job {
    std::uint64_t sequence = 0;
    Start start;
    Refused refused;
  };
  struct Printer {
    std::deque<Job> waiting;
    bool busy = false;
  };

  void pump();
  void run(const QString& key, Job job);
  void done(const QString& key);
  bool paused() const;
  void refuseLater(Refused refused, const QString& reason);

  PrintQueueLimits limits_;
  std::map<QString, Printer> printers_;
  std::uint64_t nextSequence_ = 0;
  int running_ = 0;
  int timeoutsInARow_ = 0;
  std::chrono::steady_clock::time_point pausedUntil_{};
  // Its end tells callbacks that outlive the queue to do nothing.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  // Parent of the timers and posted calls, so that none runs once the queue is gone.
  QObject context_;
};

}  // namespace print
