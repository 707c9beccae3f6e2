#include "print/tool/cups_client.h"

#include <cups/cups.h>

#include <QFile>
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
// 30 s, so the tool gives up first and ends its own command or request rather than leave it
// behind.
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

  // -r first: a stopped service lists nothing, and says so only there.
  const CommandResult fallback =
      run(QStringLiteral("lpstat"), {QStringLiteral("-r"), QStringLiteral("-d")});
  if (!fallback.error.isEmpty() || fallback.exitCode != 0) {
    out.error =
        fallback.error.isEmpty() ? failureOf(QStringLiteral("lpstat"), fallback) : fallback.error;
    return out;
  }
  if (cups_names::schedulerStopped(fallback.standardOutput)) {
    out.error = cups_names::serviceNotRunning();
    return out;
  }
  out.defaultPrinter = cups_names::defaultPrinterOf(fallback.standardOutput);
  return out;
}

QString submit(const QString& printer, const QString& title, const QString& document) {
  // Handed over in this process, not by running `lp`: a job then starts no process of its own.
  // The names travel as IPP values and a URI path, never through a shell.
  // A service that asks for a password is refused, never answered from a terminal.
  cupsSetPasswordCB2(
      [](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; },
      nullptr);
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(),
                              /*blocking=*/1, kCommandTimeoutMs, nullptr);
  if (http == nullptr) return kUnreachable;
  bool gaveUp = false;
  // Called when nothing has come for the time-out: give up once, as the command would.
  httpSetTimeout(
      http, kCommandTimeoutMs / 1000.0,
      [](http_t*, void* flag) {
        *static_cast<bool*>(flag) = true;
        return 0;
      },
      &gaveUp);

  const QByteArray name = printer.toUtf8();
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", name.constData());
  char scheme[32], user[256], host[256], resource[HTTP_MAX_URI];
  int port = 0;
  httpSeparateURI(HTTP_URI_CODING_NONE, uri, scheme, sizeof scheme, user, sizeof user, host,
                  sizeof host, &port, resource, sizeof resource);

  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
               title.toUtf8().constData());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "application/pdf");
  // Takes the request and sends the document after it.
  ipp_t* response =
      cupsDoFileRequest(http, request, resource, QFile::encodeName(document).constData());
  QString refused;
  if (gaveUp) {
    refused = QStringLiteral("The print service did not answer.");
  } else if (response == nullptr || ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
    refused = QString::fromUtf8(cupsLastErrorString()).trimmed();
    if (refused.isEmpty()) refused = kUnreachable;
  } else {
    // Only a job id shows that the scheduler has queued the job.
    ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
    if (id == nullptr || ippGetInteger(id, 0) <= 0) {
      refused = QStringLiteral("The print service did not confirm the print job.");
    }
  }
  ippDelete(response);
  httpClose(http);
  return refused;
}

}  // namespace cups_client
