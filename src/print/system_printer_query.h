#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "print/process_runner.h"

namespace print {

// Asks the printing tool (quorvel-print) which printers the print service knows, without
// blocking the event loop.
class SystemPrinterQuery {
 public:
  // `printers` in the service's order; `error` non-empty when they could not be listed.
  using Done = std::function<void(const QStringList& printers, const QString& error)>;

  SystemPrinterQuery(std::shared_ptr<ProcessRunner> runner, QString toolPath);

  // `done` runs once, later, on the calling thread's event loop.
  void list(Done done);

 private:
  std::shared_ptr<ProcessRunner> runner_;
  QString toolPath_;
};

}  // namespace print
