// The printing tool against a fake print service (its IPP requests) and a fake `lpstat` command:
// what the print service is asked to do, and that the tool reports success only when the service
// has taken the job.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "fake_ipp_service.h"
#include "print/print_dispatch_service.h"
#include "print/print_dispatch_service_internal.h"
#include "print/system_printer_cache.h"
#include "print/system_printer_query.h"
#include "print_test_support.h"
#include "support/process_tree.h"

namespace {

using print_test::FakeIppService;
using print_test::waitUntil;

const QString kPrintTool = QStringLiteral(QV_BINARY_DIR "/src/print/tool/quorvel-print");
const QString kRefusal = QString::fromLatin1(FakeIppService::kRefusal);

// How the print service answers a job: it takes it, refuses it, answers without a job id, or is
// not running.
enum class Service { accepts, refuses, silent, missing };
// `stopped`: as CUPS's own lpstat with the scheduler stopped, which succeeds with nothing listed.
enum class Lpstat { answers, fails, stopped, missing };

struct CupsSetup {
  QStringList printers;
  std::optional<QString> defaultPrinter;
  Service service = Service::accepts;
  Lpstat lpstat = Lpstat::answers;
  int serviceDelayMs = 0;  // how long the service takes to answer a job
};

struct ToolRun {
  int exitCode = -1;
  QString standardOutput;
  QString standardError;
};

QString pdfText(const QString& pdf) {
  QProcess process;
  process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  EXPECT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

// A fake print service and a folder with a fake `lpstat`, put first (and alone) on PATH. The
// script uses shell built-ins only, so nothing else needs to be on PATH; CUPS_SERVER names the
// fake service (or an address where nothing answers), so the print service of this machine is
// never reached.
class FakeCups {
 public:
  explicit FakeCups(const CupsSetup& setup) {
    if (setup.service == Service::missing) {
      server_ = FakeIppService::absentServer();
    } else {
      service_ = std::make_unique<FakeIppService>(
          setup.service == Service::accepts   ? FakeIppService::Answer::accepts
          : setup.service == Service::refuses ? FakeIppService::Answer::refuses
                                              : FakeIppService::Answer::silent,
          setup.serviceDelayMs);
      server_ = service_->server();
    }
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
             "if [ \"$1\" = -r ]; then printf 'scheduler is running\\n'; shift; fi\n"
             "case \"$1\" in\n"
             "  -e) list=\"$here/printers\" ;;\n"
             "  -d) list=\"$here/default\" ;;\n"
             "  *) exit 2 ;;\n"
             "esac\n"
             "while IFS= read -r line; do printf '%s\\n' \"$line\"; done < \"$list\"\n");
    } else if (setup.lpstat == Lpstat::stopped) {
      script(QStringLiteral("lpstat"),
             "case \"$1\" in\n"
             "  -e) ;;\n"
             "  -r) printf 'scheduler is not running\\n' ;;\n"
             "  *) printf 'no system default destination\\n' ;;\n"
             "esac\n");
    } else if (setup.lpstat == Lpstat::fails) {
      script(QStringLiteral("lpstat"),
             "printf '%s\\n' 'lpstat: Unable to connect to server.' >&2\nexit 1\n");
    }
  }

  const QString& bin() const { return bin_; }
  const QString& job() const { return job_; }
  const QString& server() const { return server_; }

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
    environment.insert(QStringLiteral("CUPS_SERVER"), server_);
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

  // The jobs the print service was handed, in order.
  std::vector<FakeIppService::Job> jobs() const {
    return service_ ? service_->jobs() : std::vector<FakeIppService::Job>();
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

  std::unique_ptr<FakeIppService> service_;
  QString server_;
  QTemporaryDir root_;
  QString bin_;
  QString job_;
};

// Points this process (and the printing tools it starts) at the fake commands and service, for
// the life of the scope.
class UsingCups {
 public:
  explicit UsingCups(const FakeCups& cups)
      : path_(qgetenv("PATH")),
        server_(qgetenv("CUPS_SERVER")),
        hadServer_(qEnvironmentVariableIsSet("CUPS_SERVER")) {
    qputenv("PATH", cups.bin().toLocal8Bit());
    qputenv("CUPS_SERVER", cups.server().toLocal8Bit());
  }
  ~UsingCups() {
    qputenv("PATH", path_);
    if (hadServer_) {
      qputenv("CUPS_SERVER", server_);
    } else {
      qunsetenv("CUPS_SERVER");
    }
  }

 private:
  QByteArray path_;
  QByteArray server_;
  bool hadServer_;
};

// The document a job handed over, as text.
QString documentText(const QTemporaryDir& folder, const FakeIppService::Job& job) {
  const QString path = folder.filePath(QStringLiteral("handed-over.pdf"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(job.document);
  file.close();
  return pdfText(path);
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

    const std::vector<FakeIppService::Job> jobs = cups.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].printer, c.expectedPrinter);
    EXPECT_EQ(jobs[0].resource, QStringLiteral("/printers/") + c.expectedPrinter);
    EXPECT_EQ(jobs[0].jobName, c.expectedTitle);
    EXPECT_FALSE(jobs[0].user.isEmpty());
    // The document is a PDF of the text, laid out in the job's own folder (which the dispatcher
    // deletes).
    EXPECT_EQ(jobs[0].format, QStringLiteral("application/pdf"));
    EXPECT_TRUE(jobs[0].document.startsWith("%PDF"));
    EXPECT_TRUE(QFile::exists(cups.job() + QStringLiteral("/Receipt_1001.pdf")));
    QTemporaryDir scratch;
    const QString text = documentText(scratch, jobs[0]);
    EXPECT_TRUE(text.contains(QStringLiteral("Quorvel Cafe"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("2 x Burger"))) << text.toStdString();
  }
}

// A printer the program has checked against its list is sent the job without a question to the
// print service first (here `lpstat` is not even there).
TEST(PrintToolCupsTest, ACheckedPrinterIsNotLookedUpAgain) {
  FakeCups cups({.printers = {QStringLiteral("Kitchen")},
                 .defaultPrinter = QStringLiteral("Kitchen"),
                 .lpstat = Lpstat::missing});
  const ToolRun run = cups.print(QStringLiteral("Kitchen"), QStringLiteral("Kitchen 1001"),
                                 QStringLiteral("Quorvel Cafe\n"), /*checked=*/true);
  ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
  EXPECT_EQ(print::_lastOutputLine(run.standardOutput), QStringLiteral("Kitchen"));
  ASSERT_EQ(cups.jobs().size(), 1u);
  EXPECT_EQ(cups.jobs()[0].printer, QStringLiteral("Kitchen"));
}

// In serve mode one tool per printer prints job after job: three jobs start one process, and
// each job's text reaches the print service through the tool alone.
TEST(PrintToolCupsTest, OneServingToolPrintsJobAfterJob) {
  FakeCups cups({.printers = {QStringLiteral("Front"), QStringLiteral("Kitchen")},
                 .defaultPrinter = QStringLiteral("Front")});
  auto inUse = std::make_unique<UsingCups>(cups);
  print::SystemPrintJobDispatchService service(std::make_shared<print::QProcessRunner>(),
                                               kPrintTool, {}, nullptr, /*serve=*/true);
  QStringList messages;
  for (int n = 1; n <= 3; ++n) {
    service.printJobToSystemPrinter(
        QStringLiteral("Quorvel Cafe\nOrder #\t%1\t").arg(1000 + n), QStringLiteral("kitchen"),
        QStringLiteral("Receipt %1").arg(n),
        [&](const store::PrintJobDispatchResult& result) { messages << result.message; });
  }
  ASSERT_TRUE(waitUntil([&] { return messages.size() == 3; }));
  // Printing yields the processor to the counter.
  const std::vector<qv_test::ProcessEntry> below =
      qv_test::descendantsOf(QCoreApplication::applicationPid());
  ASSERT_EQ(below.size(), 1u);
  EXPECT_EQ(below[0].name, QByteArray("quorvel-print"));
  EXPECT_EQ(below[0].nice, 5);
  inUse.reset();  // pdftotext is on the usual PATH
  EXPECT_EQ(messages, (QStringList{QStringLiteral("Sent Receipt 1 to Kitchen."),
                                   QStringLiteral("Sent Receipt 2 to Kitchen."),
                                   QStringLiteral("Sent Receipt 3 to Kitchen.")}));
  EXPECT_EQ(service.serversStarted(), 1);
  const std::vector<FakeIppService::Job> jobs = cups.jobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[2].jobName, QStringLiteral("Receipt 3"));
  QTemporaryDir scratch;
  EXPECT_TRUE(documentText(scratch, jobs[2]).contains(QStringLiteral("1003")));
}

// Dispatching a job to a serving tool makes no file in the program: here the program could not
// make one (its temporary folder is no folder once the tool runs), and the jobs print all the
// same.
TEST(PrintToolCupsTest, AServedJobTouchesNoFileOfTheProgram) {
  FakeCups cups(
      {.printers = {QStringLiteral("Kitchen")}, .defaultPrinter = QStringLiteral("Kitchen")});
  const UsingCups inUse(cups);
  print::SystemPrintJobDispatchService service(std::make_shared<print::QProcessRunner>(),
                                               kPrintTool, {}, nullptr, /*serve=*/true);
  QStringList messages;
  const auto printOne = [&](int n) {
    service.printJobToSystemPrinter(
        QStringLiteral("Quorvel Cafe\n"), QStringLiteral("Kitchen"),
        QStringLiteral("Kitchen %1").arg(n),
        [&](const store::PrintJobDispatchResult& result) { messages << result.message; });
  };
  printOne(1);  // starts the tool, which keeps the temporary folder it started with
  ASSERT_TRUE(waitUntil([&] { return messages.size() == 1; }));
  const QByteArray temporary = qgetenv("TMPDIR");
  // A file where the folder should be: nothing can be made in it, not even by root.
  qputenv("TMPDIR", cups.bin().toLocal8Bit() + "/printers");
  printOne(2);
  printOne(3);
  const bool done = waitUntil([&] { return messages.size() == 3; });
  if (temporary.isEmpty()) {
    qunsetenv("TMPDIR");
  } else {
    qputenv("TMPDIR", temporary);
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(messages, (QStringList{QStringLiteral("Sent Kitchen 1 to Kitchen."),
                                   QStringLiteral("Sent Kitchen 2 to Kitchen."),
                                   QStringLiteral("Sent Kitchen 3 to Kitchen.")}));
}

// A rush to two printers, with the printer list kept fresh meanwhile, never has more print
// processes alive than one per printer and one more, counting what the tools start themselves.
TEST(PrintToolCupsTest, ARushToTwoPrintersStaysWithinOneProcessPerPrinterAndOneMore) {
  FakeCups cups({.printers = {QStringLiteral("Front"), QStringLiteral("Kitchen")},
                 .defaultPrinter = QStringLiteral("Front"),
                 .serviceDelayMs = 30});
  const UsingCups inUse(cups);
  auto runner = std::make_shared<print::QProcessRunner>();
  print::SystemPrinterCache::Timing often;
  often.refreshEvery = std::chrono::milliseconds(15);
  print::SystemPrintJobDispatchService service(
      runner, kPrintTool, {}, std::make_shared<print::SystemPrinterCache>(runner, often),
      /*serve=*/true);

  std::atomic<bool> watching{true};
  std::atomic<int> most{0};
  std::thread watcher([&] {
    while (watching) {
      most = std::max(
          most.load(),
          static_cast<int>(qv_test::descendantsOf(QCoreApplication::applicationPid()).size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  constexpr int kJobs = 16;
  std::map<QString, QStringList> printed;
  int answered = 0;
  for (int n = 1; n <= kJobs; ++n) {
    const QString printer = n % 2 ? QStringLiteral("Front") : QStringLiteral("Kitchen");
    service.printJobToSystemPrinter(QStringLiteral("Quorvel Cafe\nOrder #\t%1\t\n").arg(n), printer,
                                    QStringLiteral("Receipt %1").arg(n),
                                    [&, printer](const store::PrintJobDispatchResult& r) {
                                      ++answered;
                                      if (r.success) printed[printer] << r.message;
                                    });
  }
  const bool done = waitUntil([&] { return answered == kJobs; }, 60000);
  watching = false;
  watcher.join();
  ASSERT_TRUE(done);
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 2);  // the watcher saw the tools at work
  ASSERT_EQ(printed[QStringLiteral("Front")].size(), kJobs / 2);
  EXPECT_EQ(printed[QStringLiteral("Front")].front(), QStringLiteral("Sent Receipt 1 to Front."));
  EXPECT_EQ(printed[QStringLiteral("Front")].back(),
            QStringLiteral("Sent Receipt %1 to Front.").arg(kJobs - 1));
  EXPECT_EQ(service.serversStarted(), 2);
}

struct FailureCase {
  const char* name;
  CupsSetup setup;
  QString configured;
  QStringList expectedErrors;
  bool submitted;  // whether the print service was handed the job at all
};

// Whatever goes wrong, the tool exits non-zero, says why, and names no printer.
TEST(PrintToolCupsTest, NeverReportsAJobThePrintServiceDidNotTake) {
  const QStringList two = {QStringLiteral("Front"), QStringLiteral("Kitchen")};
  const QString front = QStringLiteral("Front");
  const FailureCase cases[] = {
      {"the service refuses the job",
       {.printers = two, .defaultPrinter = front, .service = Service::refuses},
       QStringLiteral("Kitchen"),
       {kRefusal},
       true},
      {"the service gives no job id",
       {.printers = two, .defaultPrinter = front, .service = Service::silent},
       QStringLiteral("Kitchen"),
       {QStringLiteral("The print service did not confirm the print job.")},
       true},
      {"the service is not running",
       {.printers = two, .defaultPrinter = front, .service = Service::missing},
       QStringLiteral("Kitchen"),
       {QStringLiteral("The print service could not be reached.")},
       false},
      {"lpstat missing",
       {.printers = two, .defaultPrinter = front, .lpstat = Lpstat::missing},
       QStringLiteral("Kitchen"),
       {QStringLiteral("The print service could not be reached.")},
       false},
      {"the scheduler is not running",
       {.printers = two, .defaultPrinter = front, .lpstat = Lpstat::stopped},
       QStringLiteral("Kitchen"),
       {QStringLiteral("The print service is not running.")},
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
    EXPECT_EQ(!cups.jobs().empty(), c.submitted);
  }
}

// A printer name or title is handed over as it is: quotes, blanks and ";" run nothing.
TEST(PrintToolCupsTest, OddPrinterNamesReachThePrintServiceIntact) {
  const QString name = QStringLiteral("Bar \"Front\" 'Back'; touch pwned $(touch pwned2)");
  const QString title = QStringLiteral("Receipt `touch pwned3` & 1001");
  FakeCups cups(
      {.printers = {QStringLiteral("Front"), name}, .defaultPrinter = QStringLiteral("Front")});
  const ToolRun run = cups.print(name, title, QStringLiteral("Quorvel Cafe\n"));
  ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
  EXPECT_EQ(print::_lastOutputLine(run.standardOutput), name);
  ASSERT_EQ(cups.jobs().size(), 1u);
  EXPECT_EQ(cups.jobs()[0].printer, name);
  EXPECT_EQ(cups.jobs()[0].jobName, title);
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
    Service service;
    bool success;
    QString message;
  };
  const Case cases[] = {
      {Service::accepts, true, QStringLiteral("Sent Receipt 1001 to Kitchen.")},
      {Service::refuses, false, kRefusal},
  };
  for (const Case& c : cases) {
    FakeCups cups({.printers = {QStringLiteral("Front"), QStringLiteral("Kitchen")},
                   .defaultPrinter = QStringLiteral("Front"),
                   .service = c.service});
    // The dispatcher's process inherits this environment.
    const UsingCups inUse(cups);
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
    ASSERT_TRUE(waitUntil([&] { return arrived; }));
    EXPECT_EQ(success, c.success);
    EXPECT_EQ(message, c.message);
    ASSERT_EQ(cups.jobs().size(), 1u);
    EXPECT_EQ(cups.jobs()[0].printer, QStringLiteral("Kitchen"));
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
  for (const Case& c : cases) {
    FakeCups cups({.printers = {QStringLiteral("Front"), QStringLiteral("Kitchen Printer")},
                   .defaultPrinter = QStringLiteral("Front"),
                   .lpstat = c.lpstat});
    const UsingCups inUse(cups);
    print::SystemPrinterQuery query(std::make_shared<print::QProcessRunner>(), kPrintTool);
    std::optional<std::pair<QStringList, QString>> answer;
    query.list([&](const QStringList& printers, const QString& error) {
      answer = std::make_pair(printers, error);
    });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->first, c.printers);
    EXPECT_EQ(answer->second, c.error);
    EXPECT_TRUE(cups.jobs().empty());  // listing never prints
  }
}

}  // namespace
