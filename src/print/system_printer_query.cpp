/*
 * Runs the printing tool in its listing mode and turns its output, one name a line, into a list,
 * or a failure into a non-empty reason. The callback captures only `done`, not the query.
 */
#include "print/system_printer_query.h"

#include <QRegularExpression>

#include "core/text.h"

namespace print {

SystemPrinterQuery::SystemPrinterQuery(std::shared_ptr<ProcessRunner> runner, QString toolPath)
    : runner_(std::move(runner)), toolPath_(std::move(toolPath)) {}

void SystemPrinterQuery::list(Done done) {
  ProcessRequest request;
  request.program = toolPath_;
  request.environment = {{QStringLiteral("QV_PRINT_LIST_PRINTERS"), QStringLiteral("1")}};
  runner_->start(request, [done = std::move(done)](const ProcessOutcome& outcome) {
    if (!outcome.started || outcome.crashed || outcome.exitCode != 0) {
      QString error = core::trimText(outcome.standardError);
      if (error.isEmpty()) error = core::trimText(outcome.errorText);
      if (error.isEmpty()) error = QStringLiteral("The printers could not be listed.");
      done({}, error);
      return;
    }
    QStringList printers;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : outcome.standardOutput.split(lineBreak)) {
      const QString name = core::trimText(line);
      // The last line's own break leaves an empty piece: "A\nB\n" splits into three, and two names
      // are kept. No names at all still counts as success.
      if (!name.isEmpty()) printers.append(name);
    }
    done(printers, QString());
  });
}

}  // namespace print
