#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "print/process_runner.h"
#include "store/print_dispatch.h"

namespace print {

// Prints each job by running the printing tool (quorvel-print) on a file of the job's text in a
// fresh temporary directory. Several jobs may run at once, each with its own directory and
// process.
class SystemPrintJobDispatchService final : public store::PrintJobDispatchService {
 public:
  using StepDone = std::function<void(const QString& message, bool success)>;

  SystemPrintJobDispatchService(std::shared_ptr<ProcessRunner> runner, QString toolPath);

  void print(const models::PrintJob& job, Done done) override;

  // The printing step itself. `done` runs once, later, on the calling thread's event loop; every
  // failure arrives there as a message, never as an exception.
  void printJobToSystemPrinter(const QString& content, const QString& printerName,
                               const QString& title, StepDone done);

 private:
  std::shared_ptr<ProcessRunner> runner_;
  QString toolPath_;
};

// The tool next to the running program when it is there, else the one of this build.
QString defaultPrintToolPath();

// The service of this platform, over a QProcess runner.
std::shared_ptr<store::PrintJobDispatchService> createPrintJobDispatchService();

}  // namespace print
