#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "print/print_queue.h"
#include "print/print_server.h"
#include "print/process_runner.h"
#include "print/system_printer_cache.h"
#include "store/print_dispatch.h"

namespace print {

// Prints each job by running the printing tool (quorvel-print) on a file of the job's text in a
// fresh temporary directory. Jobs wait in a print queue: one process per printer at a time, in
// the order they came, a few at once over all printers, each bounded by a time-out. With a
// printer list, the printer a job goes to is chosen from it (the configured one, else the
// default) before the job is queued, and the tool does not ask the print service again. In serve
// mode each printer keeps one tool running that prints its jobs one after another, instead of a
// process per job, and takes each job's text over its standard input, so that dispatching a job
// touches no file on the UI thread (the runner is then used only for the printer list).
class SystemPrintJobDispatchService final : public store::PrintJobDispatchService {
 public:
  using StepDone = std::function<void(const store::PrintJobDispatchResult&)>;

  SystemPrintJobDispatchService(std::shared_ptr<ProcessRunner> runner, QString toolPath,
                                PrintQueueLimits limits = {},
                                std::shared_ptr<SystemPrinterCache> printers = nullptr,
                                bool serve = false);

  void print(const models::PrintJob& job, Done done) override;
  QString printerFor(const QString& printerName) const override;

  // The printing step itself. `done` runs once, later, on the calling thread's event loop; every
  // failure arrives there as a message, never as an exception.
  void printJobToSystemPrinter(const QString& content, const QString& printerName,
                               const QString& title, StepDone done);

  const PrintQueue& queue() const { return queue_; }
  // The tools started in serve mode so far, over all printers.
  int serversStarted() const;

 private:
  void enqueue(const QString& content, const QString& printer, const QString& title, bool checked,
               const StepDone& done);
  // Starts the tool on the job's file; what stops it is returned. `checked`: the printer is one
  // the print service listed.
  ProcessRunner::Stop run(const QString& content, const QString& printer, const QString& title,
                          bool checked, const StepDone& done);

  std::shared_ptr<ProcessRunner> runner_;
  QString toolPath_;
  PrintQueue queue_;
  std::shared_ptr<SystemPrinterCache> printers_;
  bool serve_ = false;
  std::map<QString, std::unique_ptr<PrintServer>> servers_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// The tool next to the running program when it is there, else the one of this build.
QString defaultPrintToolPath();

// The service of this platform, over a QProcess runner.
std::shared_ptr<store::PrintJobDispatchService> createPrintJobDispatchService();

}  // namespace print
