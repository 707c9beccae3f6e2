// The printing tool against fake `lp` and `lpstat` commands: what the print service is asked to
// do, and that the tool reports success only when the service has taken the job.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

#include "print/print_dispatch_service.h"
#include "print/print_dispatch_service_internal.h"
#include "print/system_printer_query.h"
#include "print_test_support.h"

namespace {

using print_test::waitUntil;

const QString kPrintTool = QStringLiteral(QV_BINARY_DIR "/src/print/tool/quorvel-print");
const QString kRefusal = QStringLiteral("lp: Error - The printer or class is not accepting jobs.");

enum class Lp { accepts, refuses, silent, missing };
enum class Lpstat { answers, fails, missing };

struct CupsSetup {
  QStringList printers;
  std::optional<QString> defaultPrinter;
  Lp lp = Lp::accepts;
  Lpstat lpstat = Lpstat::answers;
};

struct ToolRun {
  int exitCode = -1;
  QString standardOutput;
  QString standardError;
};

// A folder of fake client commands, put first (and alone) on PATH. The scripts use shell
// built-ins only, so nothing else needs to be on PATH, and a real `lp` on this machine is never
// reached. The fake `lp` writes its arguments one per line to "lp-arguments".
class FakeCups {
 public:
  explicit FakeCups(const CupsSetup& setup) {
    EXPECT_TRUE(root_.isValid());
    EXPECT_TRUE(QDir(root_.path()).mkdir(QStringLiteral("bin")));
    EXPECT_TRUE(QDir(root_.path()).mkdir(QStringLiteral("job")));
    bin_ = root_.filePath(QStringLiteral("bin"));
    job_ = root_.filePath(QStringLiteral("job"));

    QString printers;
    for (const QString& p : setup.printers) printers += p + u'\n';
    write(bin_ + QStringLiteral("/printers"), printers);
    write(bin_ + QStringLiteral("/default"),
          setup.defaultPrinter
              ? QStringLiteral("system default destination: ") + *setup.defaultPrinter + u'\n'
              : QStringLiteral("no system default destination\n"));

    if (setup.lpstat == Lpstat::answers) {
      script(QStringLiteral("lpstat"),
             "case \"$1\" in\n"
             "  -e) list=\"$here/printers\" ;;\n"
             "  -d) list=\"$here/default\" ;;\n"
             "  *) exit 2 ;;\n"
             "esac\n"
             "while IFS= read -r line; do printf '%s\\n' \"$line\"; done < \"$list\"\n");
    } else if (setup.lpstat == Lpstat::fails) {
      script(QStringLiteral("lpstat"),
             "printf '%s\\n' 'lpstat: Unable to connect to server.' >&2\nexit 1\n");
    }

    const QByteArray record =
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$here/lp-arguments\"\n";
    if (setup.lp == Lp::accepts) {
      script(QStringLiteral("lp"), record + "printf 'request id is %s-17 (1 file(s))\\n' \"$2\"\n");
    } else if (setup.lp == Lp::refuses) {
      script(QStringLiteral("lp"),
             record + "printf '%s\\n' '" + kRefusal.toUtf8() + "' >&2\nexit 1\n");
    } else if (setup.lp == Lp::silent) {
      script(QStringLiteral("lp"), record + "exit 0\n");
    }
  }

  const QString& bin() const { return bin_; }
  const QString& job() const { return job_; }

  // Runs the tool on a text file in the job folder, as the dispatcher would.
  // `checked`: the printer is one the program found in the print service's list.
  ToolRun print(const QString& printer, const QString& title, const QString& content,
                bool checked = false) {
    const QString input = job_ + QStringLiteral("/Receipt_1001.txt");
    write(input, content);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QV_PRINT_PDF_OUTPUT"));
    environment.insert(QStringLiteral("PATH"), bin_);
    environment.insert(QStringLiteral("QV_PRINT_FILE"), input);
    environment.insert(QStringLiteral("QV_PRINTER_NAME"), printer);
    environment.insert(QStringLiteral("QV_PRINT_TITLE"), title);
    if (checked)
      environment.insert(QStringLiteral("QV_PRINT_PRINTER_CHECKED"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(kPrintTool, {});
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }

  // The arguments the fake `lp` was given, or nothing when it was not run.
  std::optional<QStringList> lpArguments() const {
    QFile file(bin_ + QStringLiteral("/lp-arguments"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }

 private:
  static void write(const QString& path, const QString& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text.toUtf8());
  }

  void script(const QString& name, const QByteArray& body) {
    const QString path = bin_ + u'/' + name;
    write(path, QString::fromUtf8("#!/bin/sh\nhere=${0%/*}\n" + body));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  QTemporaryDir root_;
  QString bin_;
  QString job_;
};

QString pdfText(const QString& pdf) {
  QProcess process;
  process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  EXPECT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

const QString kWarning = QStringLiteral(
    "WARNING: Configured printer 'Bar' was not available. Falling back to the computer's "
    "default printer.");

struct ChoiceCase {
  const char* name;
  QString configured;
  QString title;
  QString expectedPrinter;
  QString expectedTitle;
  bool warned;
};

// The job goes to the printer the print service knows by that name, else to its default, and
// the tool's last line names the printer that got it.
TEST(PrintToolCupsTest, SendsTheJobToTheChosenPrinter) {
  const ChoiceCase cases[] = {
      {"known printer", QStringLiteral("Kitchen"), QStringLiteral("Kitchen 1001"),
       QStringLiteral("Kitchen"), QStringLiteral("Kitchen 1001"), false},
      {"letter case ignored", QStringLiteral("  kitchen "), QStringLiteral("Kitchen 1001"),
       QStringLiteral("Kitchen"), QStringLiteral("Kitchen 1001"), false},
      {"blank name, blank title", QString(), QString(), QStringLiteral("Front"),
       QStringLiteral("Quorvel receipt"), false},
      {"unknown name", QStringLiteral("Bar"), QStringLiteral("Receipt 1001"),
       QStringLiteral("Front"), QStringLiteral("Receipt 1001"), true},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCups cups({.printers = {QStringLiteral("Front"), QStringLiteral("Kitchen")},
                   .defaultPrinter = QStringLiteral("Front")});
    const ToolRun run = cups.print(c.configured, c.title,
                                   QStringLiteral("Quorvel Cafe\nOrder #\t1001\t\n2 x Burger\n"));
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(print::_lastOutputLine(run.standardOutput), c.expectedPrinter);
    EXPECT_EQ(run.standardError.contains(kWarning), c.warned) << run.standardError.toStdString();

    const std::optional<QStringList> arguments = cups.lpArguments();
    ASSERT_TRUE(arguments);
    ASSERT_EQ(arguments->size(), 6) << arguments->join(u'|').toStdString();
    EXPECT_EQ(arguments->mid(0, 5),
              QStringList({QStringLiteral("-d"), c.expectedPrinter, QStringLiteral("-t"),
                           c.expectedTitle, QStringLiteral("--")}));
    // The document is a PDF of the text in the job's own folder, which the dispatcher deletes.
    const QFileInfo pdf(arguments->at(5));
    EXPECT_EQ(pdf.absolutePath(), QFileInfo(cups.job()).absoluteFilePath());
    EXPECT_EQ(pdf.suffix(), QStringLiteral("pdf"));
    ASSERT_TRUE(pdf.exists());
    const QString text = pdfText(pdf.filePath());
    EXPECT_TRUE(text.contains(QStringLiteral("Quorvel Cafe"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("2 x Burger"))) << text.toStdString();
  }
}

// A printer the program has checked against its list goes to `lp` without a question to the
// print service first (here `lpstat` is not even there).
TEST(PrintToolCupsTest, ACheckedPrinterIsNotLookedUpAgain) {
  FakeCups cups({.printers = {QStringLiteral("Kitchen")},
                 .defaultPrinter = QStringLiteral("Kitchen"),
                 .lpstat = Lpstat::missing});
  const ToolRun run = cups.print(QStringLiteral("Kitchen"), QStringLiteral("Kitchen 1001"),
                                 QStringLiteral("Quorvel Cafe\n"), /*checked=*/true);
  ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
  EXPECT_EQ(print::_lastOutputLine(run.standardOutput), QStringLiteral("Kitchen"));
  const std::optional<QStringList> arguments = cups.lpArguments();
  ASSERT_TRUE(arguments);
  EXPECT_EQ(arguments->mid(0, 2), (QStringList{QStringLiteral("-d"), QStringLiteral("Kitchen")}));
}

// In serve mode one tool per printer prints job after job: three jobs start one process.
TEST(PrintToolCupsTest, OneServingToolPrintsJobAfterJob) {
  FakeCups cups({.printers = {QStringLiteral("Front"), QStringLiteral("Kitchen")},
                 .defaultPrinter = QStringLiteral("Front")});
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", cups.bin().toLocal8Bit());
  print::SystemPrintJobDispatchService service(std::make_shared<print::QProcessRunner>(),
                                               kPrintTool, {}, nullptr, /*serve=*/true);
  QStringList messages;
  for (int n = 1; n <= 3; ++n) {
    service.printJobToSystemPrinter(
        QStringLiteral("Quorvel Cafe\n"), QStringLiteral("kitchen"),
        QStringLiteral("Receipt %1").arg(n),
        [&](const store::PrintJobDispatchResult& result) { messages << result.message; });
  }
  const bool done = waitUntil([&] { return messages.size() == 3; });
  qputenv("PATH", path);
  ASSERT_TRUE(done);
  EXPECT_EQ(messages, (QStringList{QStringLiteral("Sent Receipt 1 to Kitchen."),
                                   QStringLiteral("Sent Receipt 2 to Kitchen."),
                                   QStringLiteral("Sent Receipt 3 to Kitchen.")}));
  EXPECT_EQ(service.serversStarted(), 1);
  ASSERT_TRUE(cups.lpArguments());
  EXPECT_EQ(cups.lpArguments()->value(3), QStringLiteral("Receipt 3"));
}

struct FailureCase {
  const char* name;
  CupsSetup setup;
  QString configured;
  QStringList expectedErrors;
  bool submitted;  // whether lp was asked at all
};

// Whatever goes wrong, the tool exits non-zero, says why, and names no printer.
TEST(PrintToolCupsTest, NeverReportsAJobThePrintServiceDidNotTake) {
  const QStringList two = {QStringLiteral("Front"), QStringLiteral("Kitchen")};
  const QString front = QStringLiteral("Front");
  const FailureCase cases[] = {
      {"lp refuses the job",
       {.printers = two, .defaultPrinter = front, .lp = Lp::refuses},
       QStringLiteral("Kitchen"),
       {kRefusal},
       true},
      {"lp gives no request id",
       {.printers = two, .defaultPrinter = front, .lp = Lp::silent},
       QStringLiteral("Kitchen"),
       {QStringLiteral("The print service did not confirm the print job.")},
       true},
      {"lp missing",
       {.printers = two, .defaultPrinter = front, .lp = Lp::missing},
       QStringLiteral("Kitchen"),
       {QStringLiteral("The print service could not be reached.")},
       false},
      {"lpstat missing",
       {.printers = two, .defaultPrinter = front, .lpstat = Lpstat::missing},
       QStringLiteral("Kitchen"),
       {QStringLiteral("The print service could not be reached.")},
       false},
      {"lpstat fails",
       {.printers = two, .defaultPrinter = front, .lpstat = Lpstat::fails},
       QStringLiteral("Kitchen"),
       {QStringLiteral("lpstat: Unable to connect to server.")},
       false},
      {"no printer and no default",
       {.printers = {}, .defaultPrinter = std::nullopt},
       QStringLiteral("Bar"),
       {QStringLiteral("No printer is installed on this computer.")},
       false},
      {"printers but no default, unknown name",
       {.printers = two, .defaultPrinter = std::nullopt},
       QStringLiteral("Bar"),
       {QStringLiteral("Configured printer 'Bar' was not available, and this computer has no "
                       "default printer.")},
       false},
      {"printers but no default, no name",
       {.printers = two, .defaultPrinter = std::nullopt},
       QString(),
       {QStringLiteral("No printer was named, and this computer has no default printer.")},
       false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCups cups(c.setup);
    const ToolRun run =
        cups.print(c.configured, QStringLiteral("Receipt 1001"), QStringLiteral("Quorvel Cafe\n"));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.standardOutput.trimmed().isEmpty()) << run.standardOutput.toStdString();
    for (const QString& expected : c.expectedErrors) {
      EXPECT_TRUE(run.standardError.contains(expected)) << run.standardError.toStdString();
    }
    // Nothing was printed, so nothing fell back to a default printer.
    EXPECT_FALSE(run.standardError.contains(QStringLiteral("Falling back")))
        << run.standardError.toStdString();
    EXPECT_EQ(cups.lpArguments().has_value(), c.submitted);
  }
}

// A printer name or title is handed over as one argument each: quotes, blanks and ";" run
// nothing.
TEST(PrintToolCupsTest, OddPrinterNamesReachLpAsOneArgument) {
  const QString name = QStringLiteral("Bar \"Front\" 'Back'; touch pwned $(touch pwned2)");
  const QString title = QStringLiteral("Receipt `touch pwned3` & 1001");
  FakeCups cups(
      {.printers = {QStringLiteral("Front"), name}, .defaultPrinter = QStringLiteral("Front")});
  const ToolRun run = cups.print(name, title, QStringLiteral("Quorvel Cafe\n"));
  ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
  EXPECT_EQ(print::_lastOutputLine(run.standardOutput), name);
  const std::optional<QStringList> arguments = cups.lpArguments();
  ASSERT_TRUE(arguments);
  ASSERT_EQ(arguments->size(), 6) << arguments->join(u'|').toStdString();
  EXPECT_EQ(arguments->at(1), name);
  EXPECT_EQ(arguments->at(3), title);
  for (const QString& folder : {cups.bin(), cups.job(), QDir::currentPath()}) {
    for (const char* file : {"pwned", "pwned2", "pwned3"}) {
      EXPECT_FALSE(QFile::exists(folder + u'/' + QLatin1String(file))) << file;
    }
  }
}

// Through the dispatch service: the job counts as printed only when the print service took it,
// and a refusal arrives as the job's error.
TEST(PrintToolCupsTest, DispatchResultFollowsThePrintService) {
  struct Case {
    Lp lp;
    bool success;
    QString message;
  };
  const Case cases[] = {
      {Lp::accepts, true, QStringLiteral("Sent Receipt 1001 to Kitchen.")},
      {Lp::refuses, false, kRefusal},
  };
  const QByteArray path = qgetenv("PATH");
  for (const Case& c : cases) {
    FakeCups cups({.printers = {QStringLiteral("Front"), QStringLiteral("Kitchen")},
                   .defaultPrinter = QStringLiteral("Front"),
                   .lp = c.lp});
    // The dispatcher's process inherits this environment.
    qputenv("PATH", cups.bin().toLocal8Bit());
    print::SystemPrintJobDispatchService service(std::make_shared<print::QProcessRunner>(),
                                                 kPrintTool);
    bool arrived = false;
    bool success = !c.success;
    QString message;
    service.printJobToSystemPrinter(QStringLiteral("Quorvel Cafe\n2 x Burger\n"),
                                    QStringLiteral("Kitchen"), QStringLiteral("Receipt 1001"),
                                    [&](const store::PrintJobDispatchResult& result) {
                                      const QString& m = result.message;
                                      const bool ok = result.success;
                                      arrived = true;
                                      message = m;
                                      success = ok;
                                    });
    const bool done = waitUntil([&] { return arrived; });
    qputenv("PATH", path);
    ASSERT_TRUE(done);
    EXPECT_EQ(success, c.success);
    EXPECT_EQ(message, c.message);
    ASSERT_TRUE(cups.lpArguments());
    EXPECT_EQ(cups.lpArguments()->value(1), QStringLiteral("Kitchen"));
  }
}

// The printer settings list the print service's printers through the tool; a service that
// cannot answer gives no list and its reason.
TEST(PrintToolCupsTest, ListsThePrintServicesPrinters) {
  struct Case {
    Lpstat lpstat;
    QStringList printers;
    QString error;
  };
  const Case cases[] = {
      {Lpstat::answers, {QStringLiteral("Front"), QStringLiteral("Kitchen Printer")}, QString()},
      {Lpstat::fails, {}, QStringLiteral("lpstat: Unable to connect to server.")},
      {Lpstat::missing, {}, QStringLiteral("The print service could not be reached.")},
  };
  const QByteArray path = qgetenv("PATH");
  for (const Case& c : cases) {
    FakeCups cups({.printers = {QStringLiteral("Front"), QStringLiteral("Kitchen Printer")},
                   .defaultPrinter = QStringLiteral("Front"),
                   .lpstat = c.lpstat});
    qputenv("PATH", cups.bin().toLocal8Bit());
    print::SystemPrinterQuery query(std::make_shared<print::QProcessRunner>(), kPrintTool);
    std::optional<std::pair<QStringList, QString>> answer;
    query.list([&](const QStringList& printers, const QString& error) {
      answer = std::make_pair(printers, error);
    });
    const bool done = waitUntil([&] { return answer.has_value(); });
    qputenv("PATH", path);
    ASSERT_TRUE(done);
    EXPECT_EQ(answer->first, c.printers);
    EXPECT_EQ(answer->second, c.error);
    EXPECT_FALSE(cups.lpArguments());  // listing never prints
  }
}

}  // namespace
