/*
 * Takes a job's text to the printing tool and turns the tool's outcome into a result message.
 * printJobToSystemPrinter() refuses empty text and settles on a printer, from the printer cache if
 * there is one; enqueue() then hands run() to the print queue as the start of the job. run()
 * passes the text to the printer's PrintServer or, without serve mode, through a temporary file to
 * a process of its own, and both ways end in dispatchResultOf(). The printer must be settled
 * before queueing, because its name selects both the FIFO and the server.
 */
#include "print/print_dispatch_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "core/text.h"
#include "models/operational.h"
#include "print/cups_names.h"
#include "print/print_dispatch_service_internal.h"

namespace print {

namespace {

const QString kDispatchFailed = QStringLiteral("Printer dispatch failed: ");

// Reports on the event loop, so that a result never arrives inside the call that asked for it.
void reportLater(const SystemPrintJobDispatchService::StepDone& done, const QString& message) {
  QTimer::singleShot(0, [done, message] { done(store::PrintJobDispatchResult{false, message}); });
}

store::PrintJobDispatchResult dispatchFailure(const QString& message) { return {false, message}; }

// What the tool's run (or its serving answer) says of the job.
store::PrintJobDispatchResult dispatchResultOf(const ProcessOutcome& outcome,
                                               const QString& printer, const QString& title) {
  // Without a normal end the exit code means nothing, so the error text that came with the outcome
  // is the message.
  if (!outcome.started || outcome.crashed) {
    return dispatchFailure(kDispatchFailed + outcome.errorText);
  }
  if (outcome.exitCode == 0) {
    // The tool's last output line is taken as the printer used, ahead of the one asked for. When
    // both are empty, the message speaks of the default printer while `used` goes into the result
    // empty.
    QString used = _lastOutputLine(outcome.standardOutput);
    if (used.isEmpty()) used = printer;
    const QString shown = used.isEmpty() ? QStringLiteral("the computer's default printer") : used;
    return {true, QStringLiteral("Sent ") + title + QStringLiteral(" to ") + shown + u'.', used};
  }
  // The first text that is not blank wins: standard error, then standard output, then a sentence
  // with the exit code, so the failure has a message in each case.
  QString message = core::trimText(outcome.standardError);
  if (message.isEmpty()) message = core::trimText(outcome.standardOutput);
  if (message.isEmpty()) {
    message = QStringLiteral("The printing tool failed with code %1.").arg(outcome.exitCode);
  }
  return dispatchFailure(message);
}

}  // namespace

QString _safeFileName(const QString& title) {
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._ -]+"));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  QString name = core::trimText(title);
  // "Table 5: Bar" becomes "Table 5_ Bar" here and "Table_5__Bar" in the next step. Tabs and line
  // breaks are outside the allowed set and go in this step, which leaves plain spaces for the
  // second.
  name.replace(unsafe, QStringLiteral("_"));
  name.replace(blanks, QStringLiteral("_"));
  if (name.isEmpty()) return QStringLiteral("quorvel-print-job");
  // run() appends ".txt" to this, so the file's name has at most 84 characters.
  return name.left(80);
}

QString _lastOutputLine(const QString& output) {
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  const QStringList lines = output.split(lineBreak);
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    const QString line = core::trimText(lines.at(i));
    if (!line.isEmpty()) return line;
  }
  return QString();
}

SystemPrintJobDispatchService::SystemPrintJobDispatchService(
    std::shared_ptr<ProcessRunner> runner, QString toolPath, PrintQueueLimits limits,
    std::shared_ptr<SystemPrinterCache> printers, bool serve)
    : runner_(std::move(runner)),
      toolPath_(std::move(toolPath)),
      queue_(limits),
      printers_(std::move(printers)),
      serve_(serve) {}

int SystemPrintJobDispatchService::serversStarted() const {
  int n = 0;
  for (const auto& [key, server] : servers_) n += server->started();
  return n;
}

void SystemPrintJobDispatchService::print(const models::PrintJob& job, Done done) {
  printJobToSystemPrinter(job.content, job.printerName, job.title, std::move(done));
}

QString SystemPrintJobDispatchService::printerFor(const QString& printerName) const {
  if (!printers_) return printerName;
  // This call has to return at once, so it chooses from the cache's last answer instead of waiting
  // for one as printJobToSystemPrinter() does. With no answer yet, or one that failed, the name
  // goes back unchanged.
  const SystemPrinterCache::Answer& known = printers_->last();
  if (!known.known || !known.error.isEmpty()) return printerName;
  const cups_names::Choice choice =
      cups_names::choosePrinter(known.printers, known.defaultPrinter, printerName);
  return choice.printer.isEmpty() ? printerName : choice.printer;
}

void SystemPrintJobDispatchService::printJobToSystemPrinter(const QString& content,
                                                            const QString& printerName,
                                                            const QString& title, StepDone done) {
  const QString printer = core::trimText(printerName);
  if (core::trimText(content).isEmpty()) {
    reportLater(done, QStringLiteral("Print job is empty."));
    return;
  }
  if (!printers_) {
    enqueue(content, printer, title, /*checked=*/false, done);
    return;
  }
  // The cache is shared and may answer after this service is gone, so the callback tests this weak
  // pointer before it touches `this`.
  const std::weak_ptr<int> alive = life_;
  printers_->whenKnown(
      [this, alive, content, printer, title, done](const SystemPrinterCache::Answer& known) {
        if (alive.expired()) return;
        if (!known.error.isEmpty()) {
          reportLater(done, known.error);
          return;
        }
        // With "Bar" configured but not listed and "Kitchen" as the default, the job is queued
        // under "Kitchen" and takes its turn with the jobs sent there directly.
        const cups_names::Choice choice =
            cups_names::choosePrinter(known.printers, known.defaultPrinter, printer);
        if (!choice.error.isEmpty()) {
          reportLater(done, choice.error);
          return;
        }
        enqueue(content, choice.printer, title, /*checked=*/true, done);
      });
}

void SystemPrintJobDispatchService::enqueue(const QString& content, const QString& printer,
                                            const QString& title, bool checked,
                                            const StepDone& done) {
  queue_.enqueue(
      printer,
      [this, content, printer, title, checked, done](const PrintQueue::Finished& finished) {
        // The queue learns of the end first, so that the next job of the printer may start
        // while this result is applied.
        return run(content, printer, title, checked,
                   [finished, done](const store::PrintJobDispatchResult& result) {
                     finished();
                     done(result);
                   });
      },
      [done](const QString& reason) { done(dispatchFailure(reason)); });
}

ProcessRunner::Stop SystemPrintJobDispatchService::run(const QString& content,
                                                       const QString& printer, const QString& title,
                                                       bool checked, const StepDone& done) {
  const QString text = content.endsWith(u'\n') ? content : content + QStringLiteral("\n");
  if (serve_) {
    // The text goes to the serving tool as it is; the tool keeps its own files, so the counter's
    // thread makes, writes and deletes none.
    std::unique_ptr<PrintServer>& server = servers_[printer.toCaseFolded()];
    // A PrintServer holds a single callback, so it relies on the queue running one job per printer
    // at a time. The key is case-folded like the queue's: "Bar" and "bar" share one tool as they
    // share one FIFO.
    if (!server) server = std::make_unique<PrintServer>(toolPath_);
    return server->print(text, printer, title, checked,
                         [done, printer, title](const ProcessOutcome& outcome) {
                           done(dispatchResultOf(outcome, printer, title));
                         });
  }

  // Made when the job runs, not when it is queued: a waiting job holds no directory. It goes
  // away with the last owner of this pointer, whatever the outcome.
  auto directory =
      std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quorvel-print-XXXXXX"));
  // The queue tests the returned Stop before calling it, so an empty one will do. The failure
  // still has to go through `done`, since that also calls finished() and so frees the printer.
  if (!directory->isValid()) {
    reportLater(done, kDispatchFailed + directory->errorString());
    return {};
  }
  const QString path = directory->filePath(_safeFileName(title) + QStringLiteral(".txt"));
  QFile file(path);
  const QByteArray bytes = text.toUtf8();
  // flush() brings out write errors, such as a full disk, before the tool is started on a short
  // file. The error string is copied before close(), which resets it.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
    const QString error = file.errorString();
    file.close();
    directory->remove();
    reportLater(done, kDispatchFailed + error);
    return {};
  }
  file.close();

  ProcessRequest request;
  request.program = toolPath_;
  request.environment = {{QStringLiteral("QV_PRINT_FILE"), path},
                         {QStringLiteral("QV_PRINTER_NAME"), printer},
                         {QStringLiteral("QV_PRINT_TITLE"), title}};
  if (checked) {
    request.environment.push_back(
        {QStringLiteral("QV_PRINT_PRINTER_CHECKED"), QStringLiteral("1")});
  }
  // The callback shares ownership of the directory, which keeps the file in place for the tool; if
  // the callback is dropped without being called, the directory goes with it.
  return runner_->start(request, [directory, done, printer, title](const ProcessOutcome& outcome) {
    directory->remove();  // an error here is of no interest to the job
    done(dispatchResultOf(outcome, printer, title));
  });
}

QString defaultPrintToolPath() {
  const QString besideApp =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quorvel-print"));
  if (QFileInfo(besideApp).isExecutable()) return besideApp;
#ifdef QV_PRINT_TOOL_BUILD_PATH
  return QStringLiteral(QV_PRINT_TOOL_BUILD_PATH);
#else
  return QStringLiteral("quorvel-print");
#endif
}

std::shared_ptr<store::PrintJobDispatchService> createPrintJobDispatchService() {
  auto runner = std::make_shared<QProcessRunner>();
  auto printers = std::make_shared<SystemPrinterCache>(runner);
  // Asked at start, so that the first print finds the list there already.
  printers->whenKnown([](const SystemPrinterCache::Answer&) {});
  // One tool per printer that stays running: a job then costs no process start.
  return std::make_shared<SystemPrintJobDispatchService>(
      runner, defaultPrintToolPath(), PrintQueueLimits{}, std::move(printers), /*serve=*/true);
}

}  // namespace print
