#pragma once

#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace print {

struct ProcessRequest {
  QString program;
  QStringList arguments;
  // Added to the environment of the running app (and overriding it).
  std::vector<QPair<QString, QString>> environment;
};

struct ProcessOutcome {
  bool started = false;  // false: the program could not be run; errorText says why
  bool crashed = false;  // the program ended without an exit code
  int exitCode = 0;
  QString standardOutput;
  QString standardError;
  QString errorText;
};

// Runs child processes without blocking the event loop.
class ProcessRunner {
 public:
  using Done = std::function<void(const ProcessOutcome&)>;
  // Kills the process if it still runs; its `done` is then never called. Safe to call at any
  // time, also after the process ended or the runner went away.
  using Stop = std::function<void()>;

  virtual ~ProcessRunner() = default;

  // Starts the program and returns at once; `done` runs exactly once, later, on the event loop of
  // the calling thread, unless the process is stopped first. Processes still running when the
  // runner goes away are stopped, and their `done` is not called.
  virtual Stop start(const ProcessRequest& request, Done done) = 0;
};

class QProcessRunner final : public ProcessRunner {
 public:
  QProcessRunner();
  ~QProcessRunner() override;

  Stop start(const ProcessRequest& request, Done done) override;

 private:
  // Parent of the running processes, so that they end with the runner.
  QObject owner_;
};

}  // namespace print
