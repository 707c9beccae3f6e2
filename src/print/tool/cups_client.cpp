#include "print/tool/cups_client.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "print/cups_names.h"

#ifdef Q_OS_LINUX
#include <sys/prctl.h>

#include <csignal>
#endif

namespace cups_client {

namespace {

const QString kUnreachable = QStringLiteral("The print service could not be reached.");

// A scheduler that does not answer must not hold the job forever; the program stops a job after
// 30 s, so the tool gives up first and ends its own command rather than leave it behind.
constexpr int kCommandTimeoutMs = 20000;

struct CommandResult {
  QString error;  // non-empty: the command did not run to its end
  int exitCode = 0;
  QString standardOutput;
  QString standardError;
};

// Runs one client command with an argument list: no shell, so no printer name or title can
// change what runs.
CommandResult run(const QString& name, const QStringList& arguments) {
  CommandResult result;
  const QString program = QStandardPaths::findExecutable(name);
  if (program.isEmpty()) {
    result.error = kUnreachable;
    return result;
  }
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The client's own lines ("request id is", "system default destination:") are read back, so
  // they must come untranslated; UTF-8 keeps printer names intact.
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  process.setProcessEnvironment(environment);
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_LINUX
  // Stopped at its time-out, this tool is killed outright: the command must not outlive it.
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
  process.start();
  if (!process.waitForStarted()) {
    result.error = kUnreachable;
    return result;
  }
  if (!process.waitForFinished(kCommandTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    result.error = QStringLiteral("The print service did not answer.");
    return result;
  }
  result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
  result.standardError = QString::fromUtf8(process.readAllStandardError()).trimmed();
  if (process.exitStatus() != QProcess::NormalExit) {
    result.error = result.standardError.isEmpty()
                       ? QStringLiteral("%1 ended before it finished.").arg(name)
                       : result.standardError;
    return result;
  }
  result.exitCode = process.exitCode();
  return result;
}

// Why a command that ran to its end failed: its own words, else its exit code.
QString failureOf(const QString& name, const CommandResult& result) {
  if (!result.standardError.isEmpty()) return result.standardError;
  const QString output = result.standardOutput.trimmed();
  if (!output.isEmpty()) return output;
  return QStringLiteral("%1 failed with exit code %2.").arg(name).arg(result.exitCode);
}

}  // namespace

Destinations destinations() {
  Destinations out;
  const CommandResult listed = run(QStringLiteral("lpstat"), {QStringLiteral("-e")});
  if (!listed.error.isEmpty() || listed.exitCode != 0) {
    out.error = listed.error.isEmpty() ? failureOf(QStringLiteral("lpstat"), listed) : listed.error;
    return out;
  }
  out.printers = cups_names::printersOf(listed.standardOutput);

  const CommandResult fallback = run(QStringLiteral("lpstat"), {QStringLiteral("-d")});
  if (!fallback.error.isEmpty() || fallback.exitCode != 0) {
    out.error =
        fallback.error.isEmpty() ? failureOf(QStringLiteral("lpstat"), fallback) : fallback.error;
    return out;
  }
  out.defaultPrinter = cups_names::defaultPrinterOf(fallback.standardOutput);
  return out;
}

QString submit(const QString& printer, const QString& title, const QString& document) {
  // "--" ends the options, whatever the document's name.
  const CommandResult result = run(
      QStringLiteral("lp"),
      {QStringLiteral("-d"), printer, QStringLiteral("-t"), title, QStringLiteral("--"), document});
  if (!result.error.isEmpty()) return result.error;
  if (result.exitCode != 0) return failureOf(QStringLiteral("lp"), result);
  // Only the request id shows that the scheduler has queued the job.
  for (const QString& line : cups_names::printersOf(result.standardOutput)) {
    if (line.startsWith(QStringLiteral("request id is "))) return QString();
  }
  return QStringLiteral("The print service did not confirm the print job.");
}

}  // namespace cups_client
