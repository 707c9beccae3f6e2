#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "print/process_runner.h"

class QProcess;

namespace print {

// One long-lived printing tool (quorvel-print in serve mode) that prints one job after another:
// a job does not pay for a process start and the loading of the toolkit each time. It takes one
// job at a time (the print queue sees to that); a tool that died or was stopped is started again
// for the next job.
class PrintServer {
 public:
  explicit PrintServer(QString toolPath);
  ~PrintServer();
  PrintServer(const PrintServer&) = delete;
  PrintServer& operator=(const PrintServer&) = delete;

  // Prints the text and reports as the tool's one-shot run would (exit code 0 and the printer on
  // standard output, else the reason on standard error). `done` runs once, later, on the event
  // loop, unless the returned Stop is called first, which also ends the tool.
  ProcessRunner::Stop print(const QString& text, const QString& printer, const QString& title,
                            bool checked, ProcessRunner::Done done);

  // How many tools this server has started (for the tests and the benchmark).
  int started() const { return started_; }

 private:
  void ensureRunning();
  void readAnswers();
  void ended(const QString& notStarted);
  void finish(const ProcessOutcome& outcome);

  QString toolPath_;
  QObject owner_;
  QPointer<QProcess> process_;
  QByteArray buffer_;
  ProcessRunner::Done current_;
  int started_ = 0;
};

}  // namespace print
