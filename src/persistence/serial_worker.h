#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace persistence {

// One background thread that runs posted tasks one at a time, in the order they were posted.
// The local database lives on such a thread, so its writes can never interleave.
class SerialWorker {
 public:
  SerialWorker();
  // Runs every task already posted, then ends the thread: a save handed over just before the
  // program closes is still written.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace persistence
