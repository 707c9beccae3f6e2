/*
 * Keeps a printing tool process running and exchanges lines of JSON with it, one line for a job
 * and one for its answer. print() stores the caller's callback in current_ and writes the job;
 * readAnswers(), or ended() when the process ends or cannot start, builds the outcome and passes
 * it to finish(), which takes the callback out. Nothing read from an answer ties it to a job, so a
 * caller must wait for one job's end before printing the next.
 */
#include "print/print_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace print {

PrintServer::PrintServer(QString toolPath) : toolPath_(std::move(toolPath)) {}

PrintServer::~PrintServer() {
  if (process_) {
    process_->disconnect();
    process_->kill();
    process_->waitForFinished(1000);
  }
}

void PrintServer::ensureRunning() {
  if (process_ && process_->state() != QProcess::NotRunning) return;
  if (process_) {
    process_->disconnect();
    process_->deleteLater();
  }
  auto* process = new QProcess(&owner_);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QV_PRINT_SERVE"), QStringLiteral("1"));
  process->setProcessEnvironment(environment);
  process->setProgram(toolPath_);
  // Its notices are of no use while it serves; each answer carries its own reason.
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::readyReadStandardOutput, &owner_, [this] { readAnswers(); });
  QObject::connect(process, &QProcess::finished, &owner_, [this] { ended(QString()); });
  QObject::connect(process, &QProcess::errorOccurred, &owner_,
                   [this, process](QProcess::ProcessError error) {
                     // A process that could not start sends no finished signal, so that case is
                     // handled here; a crash arrives through finished.
                     if (error == QProcess::FailedToStart) ended(process->errorString());
                   });
  process_ = process;
  buffer_.clear();
  ++started_;
  // Written jobs wait in the process's buffer until it runs.
  process->start();
}

ProcessRunner::Stop PrintServer::print(const QString& text, const QString& printer,
                                       const QString& title, bool checked,
                                       ProcessRunner::Done done) {
  // Stored before the start, because a start that fails at once calls ended() inside
  // ensureRunning(), which needs the callback to report to.
  current_ = std::move(done);
  ensureRunning();
  if (!process_) return {};  // failed at once: already reported
  QJsonObject job{{QStringLiteral("text"), text},
                  {QStringLiteral("printer"), printer},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("checked"), checked}};
  // Line breaks in the text are escaped within the JSON, so the one raw '\n' marks the end of the
  // job.
  process_->write(QJsonDocument(job).toJson(QJsonDocument::Compact) + '\n');
  QPointer<QProcess> running(process_);
  return [this, running] {
    current_ = nullptr;
    if (!running) return;
    running->disconnect();
    running->kill();
    running->deleteLater();
  };
}

void PrintServer::readAnswers() {
  if (!process_) return;
  buffer_ += process_->readAllStandardOutput();
  qsizetype end;
  // Output comes in chunks of any size; an unfinished line stays in buffer_ for the next call.
  while ((end = buffer_.indexOf('\n')) >= 0) {
    const QByteArray line = buffer_.left(end);
    buffer_.remove(0, end + 1);
    const QJsonObject answer = QJsonDocument::fromJson(line).object();
    ProcessOutcome outcome;
    outcome.started = true;
    // A line that is not a JSON object gives an empty one, hence code 1 and a failed job.
    outcome.exitCode = answer.value(QStringLiteral("exitCode")).toInt(1);
    outcome.standardOutput = answer.value(QStringLiteral("output")).toString();
    outcome.standardError = answer.value(QStringLiteral("error")).toString();
    finish(outcome);
  }
}

void PrintServer::ended(const QString& notStarted) {
  // A tool that died with a job in hand fails that job; the next job starts another.
  ProcessOutcome outcome;
  outcome.started = notStarted.isEmpty();
  // The end of a started tool counts as a crash even with exit code 0. If it was idle, current_ is
  // empty and finish() drops the outcome.
  outcome.crashed = outcome.started;
  outcome.errorText =
      outcome.started ? QStringLiteral("The printing tool ended before it answered.") : notStarted;
  if (process_) {
    process_->disconnect();
    process_->deleteLater();
    process_ = nullptr;
  }
  finish(outcome);
}

void PrintServer::finish(const ProcessOutcome& outcome) {
  if (!current_) return;
  const ProcessRunner::Done done = std::exchange(current_, nullptr);
  // Queued, so that a callback which leads to the next print() runs outside readAnswers() and the
  // process's own signals.
  QMetaObject::invokeMethod(
      &owner_, [done, outcome] { done(outcome); }, Qt::QueuedConnection);
}

}  // namespace print
