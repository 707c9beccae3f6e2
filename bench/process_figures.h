#pragma once

// Figures of this process that the benchmarks print: wall and CPU time, and memory.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <ctime>

namespace bench {

inline double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// The CPU time this thread has used, in ms: on a busy machine the wall time of a step also holds
// the time other processes had the core.
inline double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The CPU time of the whole process (every thread of it), in ms.
inline double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The load average over 1, 5 and 15 minutes, as /proc/loadavg gives it.
inline QByteArray loadAverageText() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return "?";
  return file.readAll().split(' ').mid(0, 3).join(' ');
}

// VmHWM (peak) or VmRSS (now) of this process, in MiB.
inline double memoryMiB(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key)) {
      return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
  }
  return 0;
}

}  // namespace bench
