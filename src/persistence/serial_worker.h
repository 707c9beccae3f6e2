#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace persistence {

// One background thread that runs posted tasks one at a time, in the order they were posted.
// The local database lives on such a thread, so its writes can never interleave.
// A figure that grows while the system thread `tid` works: its processor time and the bytes its
// system calls read and wrote. 0 where the system does not tell (or for tid 0).
std::uint64_t threadActivity(long tid);
// The system's id of the calling thread (0 where the system has none to give).
long currentThreadId();

class SerialWorker {
 public:
  SerialWorker();
  // Runs every task already posted, then ends the thread: a save handed over just before the
  // program closes is still written.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> task);
  // Runs `task` once `delay` has passed, between the posted tasks (which it never holds up).
  void postAfter(std::chrono::milliseconds delay, std::function<void()> task);

  // A figure that grows while the thread works: its processor time and the bytes its system calls
  // read and wrote. It stands still while the thread waits (for a task, a lock, a file that does
  // not answer). 0 where the system does not tell.
  std::uint64_t activity() const;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  struct Timed {
    std::chrono::steady_clock::time_point due;
    std::function<void()> task;
  };
  std::vector<Timed> timed_;  // by when they are due
  bool stopping_ = false;
  std::atomic<long> threadId_{0};  // the system's id of the thread, once it runs
  std::thread thread_;
};

}  // namespace persistence
