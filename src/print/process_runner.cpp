#include "print/process_runner.h"

#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>

namespace print {

QProcessRunner::QProcessRunner() = default;

QProcessRunner::~QProcessRunner() {
  // Stop the children before their callbacks could run against a runner that is gone.
  for (QProcess* process : owner_.findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
    process->disconnect();
    process->kill();
    process->waitForFinished(1000);
  }
}

ProcessRunner::Stop QProcessRunner::start(const ProcessRequest& request, Done done) {
  auto* process = new QProcess(&owner_);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : request.environment) environment.insert(name, value);
  process->setProcessEnvironment(environment);
  process->setProgram(request.program);
  process->setArguments(request.arguments);

  // errorOccurred and finished may both arrive for one process; only the first one reports.
  auto reported = std::make_shared<bool>(false);
  // A program that cannot be found fails inside start(); the report is queued either way, so that
  // it never runs inside this call.
  auto finish = [this, process, done, reported](ProcessOutcome outcome) {
    if (*reported) return;
    *reported = true;
    outcome.standardOutput = QString::fromLocal8Bit(process->readAllStandardOutput());
    outcome.standardError = QString::fromLocal8Bit(process->readAllStandardError());
    process->deleteLater();
    QMetaObject::invokeMethod(
        &owner_, [done, outcome] { done(outcome); }, Qt::QueuedConnection);
  };
  QObject::connect(process, &QProcess::finished, process,
                   [process, finish](int exitCode, QProcess::ExitStatus status) {
                     ProcessOutcome outcome;
                     outcome.started = true;
                     outcome.exitCode = exitCode;
                     outcome.crashed = status == QProcess::CrashExit;
                     if (outcome.crashed) outcome.errorText = process->errorString();
                     finish(outcome);
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, finish](QProcess::ProcessError error) {
                     // Crashes and read or write errors are followed by finished().
                     if (error != QProcess::FailedToStart) return;
                     ProcessOutcome outcome;
                     outcome.errorText = process->errorString();
                     finish(outcome);
                   });
  process->start();

  QPointer<QProcess> running(process);
  return [running, reported] {
    if (!running || *reported) return;
    *reported = true;
    running->disconnect();
    running->kill();
    // Reaped by Qt once it has died; the object goes when the event loop next runs.
    running->deleteLater();
  };
}

}  // namespace print
