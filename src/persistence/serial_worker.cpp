/*
 * Runs tasks on one background thread, so no two overlap. Callers add to a plain queue or a list
 * sorted by due time, both under one mutex, and wake the thread. Its loop takes a task under the
 * lock, plain queue first, and runs it unlocked. The thread's system id lets others measure its
 * progress.
 */
#include "persistence/serial_worker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace persistence {

// The thread may enter run() before this constructor returns; `thread_` is declared last, so the
// mutex and queues it uses exist by then.
SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SerialWorker::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void SerialWorker::postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    const auto due = std::chrono::steady_clock::now() + delay;
    // Goes behind entries due at the same moment, so equal times keep their posting order.
    const auto at =
        std::find_if(timed_.begin(), timed_.end(), [due](const Timed& t) { return t.due > due; });
    timed_.insert(at, Timed{due, std::move(task)});
  }
  wake_.notify_one();
}

std::uint64_t SerialWorker::activity() const { return threadActivity(threadId_.load()); }

long currentThreadId() {
#ifdef __linux__
  return static_cast<long>(::syscall(SYS_gettid));
#else
  return 0;
#endif
}

std::uint64_t threadActivity(long tid) {
#ifdef __linux__
  if (tid == 0) return 0;
  std::uint64_t total = 0;
  char path[64];
  // Processor time: the 14th and 15th fields of the thread's stat line, after the name in
  // parentheses (which may hold spaces).
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
  if (std::FILE* f = std::fopen(path, "r")) {
    char line[1024];
    const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    if (const char* after = std::strrchr(line, ')')) {
      unsigned long long utime = 0;
      unsigned long long stime = 0;
      if (std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                      &stime) == 2) {
        // Clock ticks here, bytes below: only growth between two calls means something, not the
        // sum itself.
        total += utime + stime;
      }
    }
  }
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/io", tid);
  if (std::FILE* f = std::fopen(path, "r")) {
    char key[32];
    unsigned long long value = 0;
    while (std::fscanf(f, "%31s %llu", key, &value) == 2) {
      if (std::strcmp(key, "rchar:") == 0 || std::strcmp(key, "wchar:") == 0) total += value;
    }
    std::fclose(f);
  }
  return total;
#else
  (void)tid;
  return 0;
#endif
}

void SerialWorker::run() {
  threadId_ = currentThreadId();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (!tasks_.empty()) {
          task = std::move(tasks_.front());
          tasks_.pop_front();
          break;
        }
        // A thread that ends runs what was timed at once: nothing handed over is dropped.
        if (!timed_.empty() &&
            (stopping_ || timed_.front().due <= std::chrono::steady_clock::now())) {
          task = std::move(timed_.front().task);
          timed_.erase(timed_.begin());
          break;
        }
        // Reached only with both queues empty, since stopping makes every timed task due.
        if (stopping_) return;
        if (timed_.empty()) {
          wake_.wait(lock);
        } else {
          wake_.wait_until(lock, timed_.front().due);
        }
      }
    }
    // The lock is released here, so a task may post others. It must not throw: an exception
    // leaving the thread ends the program.
    task();
  }
}

}  // namespace persistence
