/*
 * Tests the way of a print job from the store's queue to a printing process and back. The store
 * queues jobs by sale type and settings, the dispatch service turns them into process requests,
 * and FakeProcessRunner records these so that a test can end each one by its index in `started`.
 * Results travel back through callbacks that remove the job, leave it with an error or move it to
 * a backup printer. The later fixtures build on one another: first a single printing step, then a
 * store with its queue, then a store with a cached printer list. Time-outs and other results that
 * arrive later are awaited with waitUntil.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "fake_process_runner.h"
#include "print/print_dispatch_service.h"
#include "print/print_dispatch_service_internal.h"
#include "print_test_support.h"
#include "support/store_internals.h"

namespace {

using models::PrintJob;
using models::PrintJobType;
using models::PrintRoute;
using models::SaleType;
using print::SystemPrintJobDispatchService;
using print_test::FakeProcessRunner;
using print_test::sampleTicket;
using print_test::seededStore;
using print_test::waitUntil;

// The store keeps the newest job first, so a job queued later comes earlier in this list.
QStringList titles(const store::InMemoryPosStore& store) {
  QStringList out;
  for (const auto& job : store.printJobs()) out << job->title;
  return out;
}

// ------------------------------------------------------------------------------ routes

TEST(PrintRoutesTest, PrintsPerSaleTypeRouteAndMoment) {
  struct Case {
    SaleType saleType;
    std::optional<PrintRoute> route;  // none: the entry is missing from the map
    bool payment;
    QStringList titles;  // newest first
  };
  const QString k = QStringLiteral("Kitchen 1001");
  const QString r = QStringLiteral("Receipt 1001");
  // With route both, a table order prints its kitchen ticket when placed and its receipt at
  // payment, while quorvel and staffOrders print both at once, the receipt queued second and so
  // listed first. A missing entry does not mean none: online still gets its kitchen ticket and
  // quick its receipt.
  const Case cases[] = {
      {SaleType::quick, PrintRoute::reception, false, {}},
      {SaleType::quick, PrintRoute::reception, true, {r}},
      {SaleType::table, PrintRoute::both, false, {k}},
      {SaleType::table, PrintRoute::both, true, {r}},
      {SaleType::online, PrintRoute::both, false, {k}},
      {SaleType::quorvel, PrintRoute::both, false, {r, k}},
      {SaleType::quorvel, PrintRoute::both, true, {r}},
      {SaleType::staffOrders, PrintRoute::both, false, {r, k}},
      {SaleType::staffOrders, PrintRoute::reception, false, {r}},
      {SaleType::quorvel, PrintRoute::kitchen, false, {k}},
      {SaleType::quorvel, PrintRoute::kitchen, true, {}},
      {SaleType::driveThru, PrintRoute::none, false, {}},
      {SaleType::driveThru, PrintRoute::none, true, {}},
      {SaleType::online, std::nullopt, false, {k}},
      {SaleType::quick, std::nullopt, true, {r}},
  };
  for (const Case& c : cases) {
    // A fresh store for each case keeps jobs and routes of earlier cases out of the comparison.
    auto store = seededStore();
    auto ticket = sampleTicket();
    ticket->saleType = c.saleType;
    if (c.route) {
      store->updateSalePrintRoute(c.saleType, *c.route);
    } else {
      // Erasing the entry differs from storing PrintRoute::none, which the driveThru cases expect
      // to print nothing.
      store->updateSettings([&](models::PosSettings& st) { st.salePrintRoutes.erase(c.saleType); });
    }
    {
      // The internal call runs inside a transaction, and the inner scope ends it before the queue
      // is read.
      auto tx = store->transaction();
      store::internals(*store)._queueConfiguredPrints(*ticket, c.payment);
    }
    EXPECT_EQ(titles(*store), c.titles)
        << models::saleTypeLabel(c.saleType).toStdString() << " payment " << c.payment;
  }
}

// A job takes its printer and backup from the settings by its type: kitchen jobs from the kitchen
// pair, receipts and cash reports from the receipt pair. Ticket jobs carry the ticket's branch,
// while test pages and reports carry the store's own.
TEST(PrintRoutesTest, NewJobsTakeTheirPrintersAndBranch) {
  auto store = seededStore();
  store->updateSettings([&](models::PosSettings& st) {
    st.receiptPrinter = QStringLiteral("Front");
    st.receiptBackupPrinter = QStringLiteral("Front 2");
    st.kitchenPrinter = QStringLiteral("Grill");
    st.kitchenBackupPrinter = QStringLiteral("Grill 2");
  });
  auto ticket = sampleTicket();
  // Differs from the store's "branch-main", so the test can tell which of the two a job took.
  ticket->branchId = QStringLiteral("branch-other");
  int notifications = 0;
  // Connected after the settings were changed, so that only the five queue calls below are
  // counted, one signal for each.
  QObject::connect(store.get(), &store::InMemoryPosStore::changed, [&] { ++notifications; });

  store->queueKitchenPrint(*ticket);
  store->queueReceiptPrint(*ticket);
  store->queueTestPrint(PrintJobType::kitchen);
  store->queueTestPrint(PrintJobType::cashReport);
  store->queueReportPrint(QStringLiteral("Cash report"), QStringLiteral("Cash 1.000\n"));
  EXPECT_EQ(notifications, 5);
  ASSERT_EQ(store->printJobs().size(), 5u);

  struct Expected {
    PrintJobType type;
    QString title, printer, backup, branch;
  };
  // In reverse order of the calls above, as the newest job comes first: the report queued last is
  // entry 0 and the kitchen ticket queued first is entry 4.
  const Expected expected[] = {
      {PrintJobType::cashReport, QStringLiteral("Cash report"), QStringLiteral("Front"),
       QStringLiteral("Front 2"), QStringLiteral("branch-main")},
      {PrintJobType::cashReport, QStringLiteral("Receipt test print"), QStringLiteral("Front"),
       QStringLiteral("Front 2"), QStringLiteral("branch-main")},
      {PrintJobType::kitchen, QStringLiteral("Kitchen test print"), QStringLiteral("Grill"),
       QStringLiteral("Grill 2"), QStringLiteral("branch-main")},
      {PrintJobType::receipt, QStringLiteral("Receipt 1001"), QStringLiteral("Front"),
       QStringLiteral("Front 2"), QStringLiteral("branch-other")},
      {PrintJobType::kitchen, QStringLiteral("Kitchen 1001"), QStringLiteral("Grill"),
       QStringLiteral("Grill 2"), QStringLiteral("branch-other")},
  };
  QStringList ids;
  for (std::size_t i = 0; i < 5; ++i) {
    const PrintJob& job = *store->printJobs()[i];
    EXPECT_EQ(job.type, expected[i].type) << i;
    EXPECT_EQ(job.title, expected[i].title) << i;
    EXPECT_EQ(job.printerName, expected[i].printer) << i;
    EXPECT_EQ(job.backupPrinterName, expected[i].backup) << i;
    EXPECT_EQ(job.branchId, expected[i].branch) << i;
    EXPECT_EQ(job.attempt, 1);
    EXPECT_TRUE(job.failoverFromPrinter.isEmpty());
    EXPECT_TRUE(job.lastError.isEmpty());
    EXPECT_EQ(job.createdAt, store->now());
    EXPECT_TRUE(job.id.startsWith(QStringLiteral("print-")));
    ids << job.id;
  }
  // If two jobs shared an id the list would shrink below 5. Results are matched to jobs by id, so
  // ids must differ even for jobs queued right after one another.
  ids.removeDuplicates();
  EXPECT_EQ(ids.size(), 5);
  EXPECT_EQ(store->printJobs()[0]->content, QStringLiteral("Cash 1.000\n"));
  // Entry 2 is the kitchen test page; the fourth line of its text names the printer it was queued
  // for.
  EXPECT_EQ(store->printJobs()[2]->content.split(u'\n')[3], QStringLiteral("Printer: Grill"));
  EXPECT_EQ(store->printJobs()[3]->content, store::internals(*store)._receiptContent(*ticket));
  EXPECT_EQ(store->printJobs()[4]->content, store::internals(*store)._kitchenContent(*ticket));
}

// ------------------------------------------------------------------------------ printers

TEST(PrintersTest, AddAndRemove) {
  auto store = seededStore();
  ASSERT_EQ(store->printers().size(), 2u);  // "Front Counter" and "Kitchen"
  // A name or system name of blanks only adds nothing; the accepted entry further down is trimmed
  // in both fields.
  store->addPrinter(QStringLiteral("  "), QStringLiteral("X"));
  store->addPrinter(QStringLiteral("Bar"), QStringLiteral(" "));
  EXPECT_EQ(store->printers().size(), 2u);
  store->addPrinter(QStringLiteral(" Bar "), QStringLiteral(" Bar Printer "));
  ASSERT_EQ(store->printers().size(), 3u);
  EXPECT_EQ(store->printers()[2]->name, QStringLiteral("Bar"));
  EXPECT_EQ(store->printers()[2]->systemPrinterName, QStringLiteral("Bar Printer"));
  EXPECT_EQ(store->printers()[2]->branchId, QStringLiteral("branch-main"));
  EXPECT_TRUE(store->printers()[2]->id.startsWith(QStringLiteral("printer-")));

  // Front Counter is used in three places and Bar Printer in one, so that one removal shows what
  // happens to main printers, to a backup and to a setting that names another printer. Settings
  // hold the system name, "Bar Printer", not the display name "Bar".
  store->updateSettings([&](models::PosSettings& st) {
    st.receiptPrinter = QStringLiteral("Front Counter");
    st.kitchenPrinter = QStringLiteral("Front Counter");
    st.kitchenBackupPrinter = QStringLiteral("Front Counter");
    st.receiptBackupPrinter = QStringLiteral("Bar Printer");
  });
  // The list becomes Kitchen, Bar. Both main printers move to Kitchen, the first one left, while
  // the backup that named the removed printer is emptied instead of being replaced.
  store->removePrinter(store->printers()[0]);
  ASSERT_EQ(store->printers().size(), 2u);
  EXPECT_EQ(store->settings().receiptPrinter, QStringLiteral("Kitchen"));
  EXPECT_EQ(store->settings().kitchenPrinter, QStringLiteral("Kitchen"));
  EXPECT_EQ(store->settings().kitchenBackupPrinter, QString());
  EXPECT_EQ(store->settings().receiptBackupPrinter, QStringLiteral("Bar Printer"));

  // Removes Kitchen, which leaves Bar as the only printer for the check below.
  store->removePrinter(store->printers()[0]);
  ASSERT_EQ(store->printers().size(), 1u);
  int notifications = 0;
  QObject::connect(store.get(), &store::InMemoryPosStore::changed, [&] { ++notifications; });
  store->removePrinter(store->printers()[0]);  // the last printer stays
  EXPECT_EQ(store->printers().size(), 1u);
  // A refused removal must not signal a change either.
  EXPECT_EQ(notifications, 0);
}

// ------------------------------------------------------------------------------ printing step

struct StepResult {
  // Kept apart from success, since a failed print also leaves success false and could not be told
  // from a result that never came.
  bool arrived = false;
  QString message;
  bool success = false;
  QString printedOn;
};

// Drives the dispatch service without a store: print() hands over a job, and the test then ends
// the process through the runner to get the result.
class PrintingStepTest : public ::testing::Test {
 protected:
  PrintingStepTest()
      : runner(std::make_shared<FakeProcessRunner>()),
        service(runner, QStringLiteral("/opt/quorvel/quorvel-print")) {}

  // Returns a record that the callback fills in later. The result must come once and only after
  // the call has returned, since a caller may not be ready for it before; both are checked here
  // for each print.
  StepResult* print(const QString& content, const QString& printer, const QString& title) {
    results.push_back(std::make_unique<StepResult>());
    StepResult* r = results.back().get();
    service.printJobToSystemPrinter(content, printer, title,
                                    [r](const store::PrintJobDispatchResult& result) {
                                      EXPECT_FALSE(r->arrived) << "reported twice";
                                      *r = {true, result.message, result.success, result.printedOn};
                                    });
    EXPECT_FALSE(r->arrived) << "reported inside the call";
    return r;
  }

  std::shared_ptr<FakeProcessRunner> runner;
  SystemPrintJobDispatchService service;
  // Held by pointer because callbacks keep the address of their record, which must not move when
  // the vector grows.
  std::vector<std::unique_ptr<StepResult>> results;
};

// The tool gets no arguments: printer, title and file path go through environment variables. The
// text lies in a directory of its own for each job, which must last as long as the process and be
// removed after it.
TEST_F(PrintingStepTest, RunsTheToolOnAFileInAFreshDirectory) {
  // The text has no final line break and the printer name has blanks around it: the file is
  // expected to gain the break and the name to lose the blanks. The second text already ends with
  // a break and must not get another.
  print(QStringLiteral("Hello\nعربي"), QStringLiteral("  Front Counter "),
        QStringLiteral("Receipt 1001"));
  print(QStringLiteral("Ends with a break\n"), QString(), QStringLiteral("Kitchen 7"));
  // Both processes are running at this point, which the check of the removal order at the end
  // depends on.
  ASSERT_EQ(runner->started.size(), 2u);

  const auto& first = runner->started[0];
  EXPECT_EQ(first.request.program, QStringLiteral("/opt/quorvel/quorvel-print"));
  EXPECT_TRUE(first.request.arguments.isEmpty());
  EXPECT_EQ(FakeProcessRunner::env(first.request, QStringLiteral("QV_PRINTER_NAME")),
            QStringLiteral("Front Counter"));
  EXPECT_EQ(FakeProcessRunner::env(first.request, QStringLiteral("QV_PRINT_TITLE")),
            QStringLiteral("Receipt 1001"));
  const QFileInfo file(FakeProcessRunner::env(first.request, QStringLiteral("QV_PRINT_FILE")));
  EXPECT_EQ(file.fileName(), QStringLiteral("Receipt_1001.txt"));
  EXPECT_TRUE(file.dir().dirName().startsWith(QStringLiteral("quorvel-print-")));
  // section(0, -2) drops the last part of the path, so "/tmp/quorvel-print-x" gives "/tmp": the
  // fresh directory lies directly in the system's temporary directory.
  EXPECT_EQ(file.dir().absolutePath().section(u'/', 0, -2), QDir(QDir::tempPath()).absolutePath());
  EXPECT_TRUE(first.fileExisted);
  // The runner read the file at start, so this text can still be compared after the directory has
  // been removed.
  EXPECT_EQ(first.fileText, QStringLiteral("Hello\nعربي\n"));

  const auto& second = runner->started[1];
  EXPECT_EQ(second.fileText, QStringLiteral("Ends with a break\n"));
  const QFileInfo secondFile(
      FakeProcessRunner::env(second.request, QStringLiteral("QV_PRINT_FILE")));
  EXPECT_NE(secondFile.dir().absolutePath(), file.dir().absolutePath());

  // Each directory is gone once its process has ended, in any order.
  runner->succeed(1);
  EXPECT_FALSE(secondFile.dir().exists());
  EXPECT_TRUE(file.dir().exists());
  runner->succeed(0);
  EXPECT_FALSE(file.dir().exists());
}

// Maps what a process left behind to the message, the success flag and the printer shown to the
// user.
TEST_F(PrintingStepTest, Outcomes) {
  struct Case {
    QString printer;
    print::ProcessOutcome outcome;
    QString message;
    bool success;
    QString printedOn = {};
  };
  auto outcome = [](int code, QString out, QString err) {
    print::ProcessOutcome o;
    o.started = true;
    o.exitCode = code;
    o.standardOutput = std::move(out);
    o.standardError = std::move(err);
    return o;
  };
  print::ProcessOutcome notStarted;
  notStarted.errorText = QStringLiteral("No such file or directory");
  // The exit code is 0 on purpose: a crash must count as a failure even when the code alone looks
  // like success.
  print::ProcessOutcome crashed = outcome(0, QString(), QString());
  crashed.crashed = true;
  crashed.errorText = QStringLiteral("Process crashed");
  // On success the last line that is not blank names the printer, so "warming up" is passed over
  // for "POS-80"; without such a line the requested name is used, trimmed, and without either the
  // default printer is meant. On failure standard error comes first, then standard output, then
  // the exit code, where blank text counts as none. A process that did not start or crashed gives
  // its errorText.
  const Case cases[] = {
      {QStringLiteral("Front"),
       outcome(0, QStringLiteral("warming up\r\n  POS-80 \n\n"), QString()),
       QStringLiteral("Sent Receipt 1 to POS-80."), true, QStringLiteral("POS-80")},
      {QStringLiteral(" Front "), outcome(0, QStringLiteral(" \n"), QString()),
       QStringLiteral("Sent Receipt 1 to Front."), true, QStringLiteral("Front")},
      {QString(), outcome(0, QString(), QString()),
       QStringLiteral("Sent Receipt 1 to the computer's default printer."), true},
      {QStringLiteral("Front"), outcome(1, QStringLiteral("out"), QStringLiteral("  no paper \n")),
       QStringLiteral("no paper"), false},
      {QStringLiteral("Front"), outcome(2, QStringLiteral(" out only "), QStringLiteral(" ")),
       QStringLiteral("out only"), false},
      {QStringLiteral("Front"), outcome(-3, QString(), QString()),
       QStringLiteral("The printing tool failed with code -3."), false},
      {QStringLiteral("Front"), notStarted,
       QStringLiteral("Printer dispatch failed: No such file or directory"), false},
      {QStringLiteral("Front"), crashed, QStringLiteral("Printer dispatch failed: Process crashed"),
       false},
  };
  for (const Case& c : cases) {
    StepResult* r = print(QStringLiteral("text"), c.printer, QStringLiteral("Receipt 1"));
    // The runner is shared by all cases, so the process of this case is the last one started.
    runner->finish(runner->started.size() - 1, c.outcome);
    EXPECT_TRUE(r->arrived);
    EXPECT_EQ(r->message, c.message);
    EXPECT_EQ(r->success, c.success) << c.message.toStdString();
    EXPECT_EQ(r->printedOn, c.printedOn) << c.message.toStdString();
  }
}

TEST_F(PrintingStepTest, EmptyTextIsRefusedBeforeAnyFileOrProcess) {
  StepResult* r = print(QStringLiteral(" \n\t "), QStringLiteral("Front"), QStringLiteral("X"));
  // No process exists that the test could finish, so the refusal arrives by itself; it still may
  // not come inside the call, which print() checks.
  ASSERT_TRUE(waitUntil([r] { return r->arrived; }));
  EXPECT_EQ(r->message, QStringLiteral("Print job is empty."));
  EXPECT_FALSE(r->success);
  EXPECT_TRUE(runner->started.empty());
}

TEST(SafeFileNameTest, Names) {
  struct Case {
    QString title, name;
  };
  // A run of blanks or tabs becomes one underscore, and so does a run of other characters that are
  // not kept: "%%%" gives "_". The two kinds are replaced separately, so the accented letter and
  // the blank after it give two underscores. Replacing slashes keeps a title from naming another
  // directory. A blank title gets a fixed name, and 100 characters are cut to 80.
  const Case cases[] = {
      {QStringLiteral("Receipt 1001"), QStringLiteral("Receipt_1001")},
      {QStringLiteral("  Kitchen  test\tprint "), QStringLiteral("Kitchen_test_print")},
      {QStringLiteral("%%%"), QStringLiteral("_")},
      {QStringLiteral("../etc/passwd"), QStringLiteral(".._etc_passwd")},
      {QStringLiteral("Caf\u00e9 report"), QStringLiteral("Caf__report")},
      {QStringLiteral("a.b_c-d"), QStringLiteral("a.b_c-d")},
      {QString(), QStringLiteral("quorvel-print-job")},
      {QStringLiteral("   "), QStringLiteral("quorvel-print-job")},
      {QString(100, u'x'), QString(80, u'x')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(print::_safeFileName(c.title), c.name) << c.title.toStdString();
}

// ------------------------------------------------------------------------------ store dispatch

class StoreDispatchTest : public ::testing::Test {
 protected:
  // Sets up a store whose receipts go to "Front" with "Spare" as backup. The signal is connected
  // last, so notifications starts at 0 for the test itself.
  StoreDispatchTest() : runner(std::make_shared<FakeProcessRunner>()), store(seededStore()) {
    store->setPrintDispatch(
        std::make_shared<SystemPrintJobDispatchService>(runner, QStringLiteral("quorvel-print")));
    store->updateSettings([&](models::PosSettings& st) {
      st.receiptPrinter = QStringLiteral("Front");
      st.receiptBackupPrinter = QStringLiteral("Spare");
    });
    QObject::connect(store.get(), &store::InMemoryPosStore::changed, [this] { ++notifications; });
  }

  // The index counts processes in the order they were started, which is not the order of
  // printJobs().
  QString printerOf(std::size_t process) const {
    return FakeProcessRunner::env(runner->started.at(process).request,
                                  QStringLiteral("QV_PRINTER_NAME"));
  }
  QString titleOf(std::size_t process) const {
    return FakeProcessRunner::env(runner->started.at(process).request,
                                  QStringLiteral("QV_PRINT_TITLE"));
  }
  // Replaces the dispatch service but keeps the runner, so process indexes go on from those
  // already started.
  void useLimits(const print::PrintQueueLimits& limits) {
    store->setPrintDispatch(std::make_shared<SystemPrintJobDispatchService>(
        runner, QStringLiteral("quorvel-print"), limits));
  }
  // The number ends up in the job's title, "Kitchen 7" for 7, by which the queue tests tell jobs
  // apart.
  void queueKitchen(int number) {
    auto ticket = sampleTicket();
    ticket->number = QString::number(number);
    store->queueKitchenPrint(*ticket);
  }
  void queueReceipt(int number) {
    auto ticket = sampleTicket();
    ticket->number = QString::number(number);
    store->queueReceiptPrint(*ticket);
  }
  // Empties one of the store's lists, as a change of restaurant does.
  template <typename T>
  void clearList() {
    // Empties the list directly, without going through the dispatch service, so a process already
    // started stays open in the runner.
    store::internals(*store).rewriteList<T>([](auto& list) { list.clear(); });
  }

  std::shared_ptr<FakeProcessRunner> runner;
  std::unique_ptr<store::InMemoryPosStore> store;
  int notifications = 0;
};

TEST_F(StoreDispatchTest, PrintedJobsLeaveTheQueue) {
  store->queueReceiptPrint(*sampleTicket());
  ASSERT_EQ(runner->started.size(), 1u);
  // Compares what the process would read with what the store holds, so the content must reach the
  // tool unchanged.
  EXPECT_EQ(runner->started[0].fileText, store->printJobs().front()->content);
  EXPECT_EQ(store->printJobs().size(), 1u);  // queued while in flight
  // One signal for queueing; starting the process adds none. The second comes when the printed job
  // is removed.
  EXPECT_EQ(notifications, 1);
  runner->succeed(0, QStringLiteral("Front"));
  EXPECT_TRUE(store->printJobs().empty());
  EXPECT_EQ(notifications, 2);
}

// A failed job is replaced by one for the backup printer, under a new id and with attempt 2. The
// backup name is then empty, so the job has nowhere further to go.
TEST_F(StoreDispatchTest, OneFailoverToADifferentBackup) {
  store->queueReceiptPrint(*sampleTicket());
  const QString firstId = store->printJobs().front()->id;
  // The backup's process is started within this call, so it can be checked right away without
  // waiting.
  runner->fail(0, 1, QStringLiteral("Printer offline"));
  ASSERT_EQ(runner->started.size(), 2u);
  EXPECT_EQ(printerOf(1), QStringLiteral("Spare"));
  ASSERT_EQ(store->printJobs().size(), 1u);
  // A copy, because the store's entry changes when the second process fails and is compared with
  // this one afterwards.
  const PrintJob moved = *store->printJobs().front();
  EXPECT_TRUE(moved.id.startsWith(QStringLiteral("print-")));
  EXPECT_TRUE(moved.id.endsWith(QStringLiteral("-failover")));
  EXPECT_NE(moved.id, firstId);
  EXPECT_EQ(moved.printerName, QStringLiteral("Spare"));
  EXPECT_EQ(moved.failoverFromPrinter, QStringLiteral("Front"));
  EXPECT_EQ(moved.backupPrinterName, QString());
  EXPECT_EQ(moved.attempt, 2);
  EXPECT_EQ(moved.lastError, QStringLiteral("Printer offline"));

  // The backup fails too: the job stays with its error, and is not moved again.
  runner->fail(1, 1, QStringLiteral("Spare jammed"));
  EXPECT_EQ(runner->started.size(), 2u);
  ASSERT_EQ(store->printJobs().size(), 1u);
  EXPECT_EQ(store->printJobs().front()->id, moved.id);
  EXPECT_EQ(store->printJobs().front()->attempt, 2);
  EXPECT_EQ(store->printJobs().front()->lastError, QStringLiteral("Spare jammed"));
  EXPECT_EQ(store->printJobs().front()->failoverFromPrinter, QStringLiteral("Front"));
  EXPECT_EQ(notifications, 3);  // queued, moved, failed
}

TEST_F(StoreDispatchTest, NoFailoverWithoutADifferentBackupOrWhenSwitchedOff) {
  struct Case {
    bool enabled;
    QString backup;
  };
  // The switch is off, the backup is the same printer once trimmed, or the backup is blank. In
  // each case the job keeps its id, attempt 1 and its error, and no second process starts.
  const Case cases[] = {
      {false, QStringLiteral("Spare")},
      {true, QStringLiteral(" Front ")},
      {true, QStringLiteral("  ")},
  };
  for (const Case& c : cases) {
    clearList<PrintJob>();
    // The process of the previous case has ended by now; clearing the list makes this case's
    // process index 0 again.
    runner->started.clear();
    store->updateSettings([&](models::PosSettings& st) {
      st.printerFailoverEnabled = c.enabled;
      st.receiptBackupPrinter = c.backup;
    });
    store->queueReceiptPrint(*sampleTicket());
    const QString id = store->printJobs().front()->id;
    runner->fail(0, 1, QStringLiteral("Printer offline"));
    EXPECT_EQ(runner->started.size(), 1u) << c.backup.toStdString();
    ASSERT_EQ(store->printJobs().size(), 1u);
    EXPECT_EQ(store->printJobs().front()->id, id);
    EXPECT_EQ(store->printJobs().front()->attempt, 1);
    EXPECT_EQ(store->printJobs().front()->lastError, QStringLiteral("Printer offline"));
  }
}

// Ends processes in another order than they were started and removes a job in between, so a result
// applied by position in the list would reach the wrong job.
TEST_F(StoreDispatchTest, ResultsAreAppliedByJobId) {
  // Without this a failed receipt job would move to "Spare" under a new id and start another
  // process.
  store->updateSettings([&](models::PosSettings& st) { st.printerFailoverEnabled = false; });
  auto ticket = sampleTicket();
  store->queueKitchenPrint(*ticket);
  store->queueReceiptPrint(*ticket);
  store->queueTestPrint(PrintJobType::receipt);
  // The test page waits for the receipt printer.
  ASSERT_EQ(runner->started.size(), 2u);
  // Newest first: test page, receipt, kitchen ticket.
  const QString test = store->printJobs()[0]->id;
  // Index 2 now, but index 1 once the receipt in the middle has been printed; the id stays the
  // same.
  const QString kitchen = store->printJobs()[2]->id;

  // Process 1 is the receipt. Its end frees the receipt printer, and the waiting test page starts
  // as process 2.
  runner->succeed(1);
  ASSERT_EQ(runner->started.size(), 3u);
  runner->fail(2, 1, QStringLiteral("test page failed"));
  // Process 0 was started first but ends last; its error must still land on the kitchen job.
  runner->fail(0, 1, QStringLiteral("kitchen failed"));
  ASSERT_EQ(store->printJobs().size(), 2u);
  EXPECT_EQ(store->printJobs()[0]->id, test);
  EXPECT_EQ(store->printJobs()[0]->lastError, QStringLiteral("test page failed"));
  EXPECT_EQ(store->printJobs()[1]->id, kitchen);
  EXPECT_EQ(store->printJobs()[1]->lastError, QStringLiteral("kitchen failed"));
  // Failed jobs are not tried again on their own.
  EXPECT_EQ(runner->started.size(), 3u);
}

TEST_F(StoreDispatchTest, ResultOfAJobThatLeftTheQueueMovesNothing) {
  store->queueReceiptPrint(*sampleTicket());
  clearList<PrintJob>();  // as when the device changes restaurant
  // Failover is on and "Spare" is set, so a job still in the queue would have been moved and
  // started a second process.
  runner->fail(0, 1, QStringLiteral("Printer offline"));
  EXPECT_TRUE(store->printJobs().empty());
  EXPECT_EQ(runner->started.size(), 1u);
}

// The runner still holds the callback of process 0 after the store is gone, so the result arrives
// with no store to apply it to.
TEST_F(StoreDispatchTest, ResultForAReplacedStoreIsDropped) {
  store->queueReceiptPrint(*sampleTicket());
  store.reset();
  runner->succeed(0);  // must not touch the deleted store
  SUCCEED();
}

// ------------------------------------------------------------------------------ print queue

TEST_F(StoreDispatchTest, ABurstToOnePrinterRunsOneProcessAtATimeInOrder) {
  // All 50 jobs are queued before the first process ends, so 49 of them wait in the service while
  // the store already lists them all.
  for (int n = 1; n <= 50; ++n) queueKitchen(n);
  EXPECT_EQ(store->printJobs().size(), 50u);
  // At turn i exactly i + 1 processes have been started: ending process i starts the next within
  // the same call. At i = 0 that is "Kitchen 1", at i = 49 "Kitchen 50" with nothing left to
  // start.
  for (std::size_t i = 0; i < 50; ++i) {
    ASSERT_EQ(runner->started.size(), i + 1) << "one process at a time";
    EXPECT_EQ(runner->alive(), 1u);
    EXPECT_EQ(titleOf(i), QStringLiteral("Kitchen %1").arg(i + 1)) << "in queueing order";
    runner->succeed(i, QStringLiteral("Kitchen"));
  }
  EXPECT_EQ(runner->started.size(), 50u);
  EXPECT_TRUE(store->printJobs().empty());
}

// Queues nine jobs for two printers and checks that each printer keeps its own order while no more
// than two processes run at once.
TEST_F(StoreDispatchTest, PrintersTakeTurnsWithinTheCapOverAll) {
  store->updateSettings(
      [&](models::PosSettings& st) { st.kitchenPrinter = QStringLiteral("Kitchen"); });
  // "FRONT" and "Front" are one printer to the print service.
  for (int n = 1; n <= 3; ++n) {
    queueKitchen(n);
    store->updateSettings(
        [&](models::PosSettings& st) { st.receiptPrinter = QStringLiteral("Front"); });
    queueReceipt(n);
    store->updateSettings(
        [&](models::PosSettings& st) { st.receiptPrinter = QStringLiteral("FRONT"); });
    // Takes "FRONT" from the settings as they are at this moment. As this is the same printer as
    // "Front", the report has to wait behind the receipt of the same round.
    store->queueReportPrint(QStringLiteral("Report %1").arg(n), QStringLiteral("text"));
  }
  std::size_t finished = 0;
  QStringList kitchen, front;
  // Ends the oldest open process on each turn, which may start others. The loop stops when each
  // started process has been ended; a job left waiting would show as fewer than 9.
  while (finished < runner->started.size()) {
    EXPECT_LE(runner->alive(), 2u);
    const QString printer = printerOf(finished);
    (printer == QStringLiteral("Kitchen") ? kitchen : front) << titleOf(finished);
    runner->succeed(finished++);
  }
  EXPECT_EQ(finished, 9u);
  EXPECT_EQ(kitchen, (QStringList{"Kitchen 1", "Kitchen 2", "Kitchen 3"}));
  // Receipts and reports take turns because they were queued so, although the printer name is
  // spelled in two ways.
  EXPECT_EQ(front, (QStringList{"Receipt 1", "Report 1", "Receipt 2", "Report 2", "Receipt 3",
                                "Report 3"}));
}

TEST_F(StoreDispatchTest, AHungJobIsStoppedAtItsTimeOutAndFailsOver) {
  // With 30 ms for each job, two hung processes in a row are enough for the pause. One minute is
  // far longer than the test runs, so the pause cannot end while the later jobs are queued.
  useLimits({.maxRunning = 2,
             .jobTimeout = std::chrono::milliseconds(30),
             .timeoutsBeforePause = 2,
             .pauseAfterTimeouts = std::chrono::minutes(1)});
  QStringList reports;
  QObject::connect(store.get(), &store::InMemoryPosStore::printReported,
                   [&](const QString& sentence) { reports << sentence; });
  queueReceipt(1001);
  // Nothing answers: the job is stopped at its time-out and moved to the backup printer.
  ASSERT_TRUE(waitUntil([&] { return runner->started.size() == 2; }));
  // The process must be stopped as well as given up, or it would live on beside the one for the
  // backup printer.
  EXPECT_TRUE(runner->started[0].stopped);
  EXPECT_EQ(printerOf(1), QStringLiteral("Spare"));
  ASSERT_EQ(store->printJobs().size(), 1u);
  EXPECT_EQ(store->printJobs().front()->attempt, 2);
  EXPECT_TRUE(store->printJobs().front()->lastError.startsWith(
      QStringLiteral("The print service did not answer within")));
  // Moving to the backup is not yet a failure to report; the user is told only once that attempt
  // has failed too.
  EXPECT_TRUE(reports.isEmpty());

  // The backup hangs too: the job stays in the queue, said once, and the print service is not
  // waited for again: later jobs fail at once, without a process.
  ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty(); }));
  EXPECT_TRUE(runner->started[1].stopped);
  EXPECT_EQ(reports.size(), 1);
  EXPECT_TRUE(reports[0].startsWith(
      QStringLiteral("Receipt 1001 was not printed: The print service did not answer within")));
  // The second time-out has started the pause, so these 20 jobs get their errors without a
  // process. Together with the first job's report that makes 21, while the number of processes
  // stays at 2.
  for (int n = 1; n <= 20; ++n) queueReceipt(n);
  ASSERT_TRUE(waitUntil([&] { return reports.size() == 21; }));
  EXPECT_EQ(runner->started.size(), 2u);
  EXPECT_EQ(runner->alive(), 0u);
  // Receipt 1001 and the 20 later ones: a job that was not printed stays in the queue.
  EXPECT_EQ(store->printJobs().size(), 21u);
  for (const auto& job : store->printJobs()) {
    // Failover also applies to a job refused during the pause: the first attempt and the one on
    // the backup both fail without a process.
    EXPECT_EQ(job->attempt, 2);  // failed over, as any failed job
    EXPECT_FALSE(job->lastError.isEmpty());
  }
}

// Checks when a sentence is reported and that the same sentence is written to the error log: a
// warning when another printer did the work, an error when none did, and nothing when the job came
// out where it was sent.
TEST_F(StoreDispatchTest, APrintOnAnotherPrinterIsReportedWithThatPrinter) {
  struct Case {
    const char* name;
    QString printer;
    // One entry for each process in the order they start, so two entries mean that the job was
    // moved to the backup in between.
    std::vector<std::pair<bool, QString>> outcomes;  // per process: printed, output or error
    QString report;                                  // "" for none
    models::AppErrorSeverity severity;
  };
  // In the first case the process succeeds but names Front Counter where Kitchen was asked for, so
  // one process is enough for a warning. In the third, "FRONT" differs from "Front" only in case
  // and counts as the same printer, so nothing is said. The last case reports the backup's error,
  // not that of the first printer.
  const Case cases[] = {
      {"the print service fell back to its default",
       QStringLiteral("Kitchen"),
       {{true, QStringLiteral("Front Counter")}},
       QStringLiteral("Receipt 1001 printed on Front Counter because Kitchen is not available."),
       models::AppErrorSeverity::warning},
      {"moved to the backup printer",
       QStringLiteral("Front"),
       {{false, QStringLiteral("Printer offline")}, {true, QStringLiteral("Spare")}},
       QStringLiteral("Receipt 1001 printed on Spare because Front is not available."),
       models::AppErrorSeverity::warning},
      {"printed where it was sent, in the service's spelling",
       QStringLiteral("Front"),
       {{true, QStringLiteral("FRONT")}},
       QString(),
       {}},
      {"failed everywhere",
       QStringLiteral("Front"),
       {{false, QStringLiteral("Printer offline")}, {false, QStringLiteral("Spare jammed")}},
       QStringLiteral("Receipt 1001 was not printed: Spare jammed. It stays in the print queue."),
       models::AppErrorSeverity::error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner->started.clear();
    clearList<PrintJob>();
    // The log is emptied as well, since each case expects either one entry or none.
    clearList<models::AppErrorLog>();
    store->updateSettings([&](models::PosSettings& st) { st.receiptPrinter = c.printer; });
    QStringList reports;
    // Kept so that it can be cut again below: the slot refers to this turn's `reports`, which is
    // gone in the next turn.
    auto connection = QObject::connect(store.get(), &store::InMemoryPosStore::printReported,
                                       [&](const QString& sentence) { reports << sentence; });
    queueReceipt(1001);
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
      ASSERT_EQ(runner->started.size(), i + 1);
      if (c.outcomes[i].first) {
        // The extra first line shows that the printer is read from the last line of the output,
        // not from all of it.
        runner->succeed(i, QStringLiteral("warming up\n") + c.outcomes[i].second + u'\n');
      } else {
        runner->fail(i, 1, c.outcomes[i].second);
      }
    }
    QObject::disconnect(connection);
    if (c.report.isEmpty()) {
      EXPECT_TRUE(reports.isEmpty());
      EXPECT_TRUE(store->appErrorLogs().empty());
      continue;
    }
    EXPECT_EQ(reports, QStringList{c.report});
    ASSERT_EQ(store->appErrorLogs().size(), 1u);
    EXPECT_EQ(store->appErrorLogs().front()->message, c.report);
    EXPECT_EQ(store->appErrorLogs().front()->source, QStringLiteral("Printing"));
    EXPECT_EQ(store->appErrorLogs().front()->severity, c.severity);
  }
}

// ------------------------------------------------------------------------------ printer list

class PrinterListDispatchTest : public StoreDispatchTest {
 protected:
  // Gives the dispatch service a printer cache that uses the same runner, so lpstat and the
  // printing tool share one sequence of process indexes. Keeping errors for 0 ms means a failed
  // answer is not reused and the next job asks again.
  PrinterListDispatchTest() {
    print::SystemPrinterCache::Timing timing;
    timing.errorKeptFor = std::chrono::milliseconds(0);
    cache = std::make_shared<print::SystemPrinterCache>(runner, timing);
    store->setPrintDispatch(std::make_shared<SystemPrintJobDispatchService>(
        runner, QStringLiteral("quorvel-print"), print::PrintQueueLimits{}, cache));
    QObject::connect(store.get(), &store::InMemoryPosStore::printReported,
                     [this](const QString& sentence) { reports << sentence; });
  }
  QString program(std::size_t i) const { return runner->started.at(i).request.program; }
  QStringList arguments(std::size_t i) const { return runner->started.at(i).request.arguments; }
  // Answers `lpstat -e` and `lpstat -r -d` from processes `first` and `first + 1`.
  void answerList(std::size_t first, const QString& printers, const QString& defaultPrinter) {
    // Asserts the program before ending it, so that a test with a wrong index fails here and does
    // not feed a printer list to the printing tool.
    ASSERT_EQ(program(first), QStringLiteral("lpstat"));
    ASSERT_EQ(arguments(first), QStringList{QStringLiteral("-e")});
    runner->succeed(first, printers);
    // The second question is started by the success of the first, within that call.
    ASSERT_EQ(program(first + 1), QStringLiteral("lpstat"));
    ASSERT_EQ(arguments(first + 1), (QStringList{QStringLiteral("-r"), QStringLiteral("-d")}));
    runner->succeed(
        first + 1,
        QStringLiteral("scheduler is running\nsystem default destination: ") + defaultPrinter);
  }

  std::shared_ptr<print::SystemPrinterCache> cache;
  QStringList reports;
};

// Ten jobs share one question to the print service, and a later job for another printer uses the
// same answer.
TEST_F(PrinterListDispatchTest, ThePrinterListIsAskedOnceNotPerJob) {
  store->updateSettings([&](models::PosSettings& st) {
    st.receiptPrinter = QStringLiteral("front");  // the service spells it "Front"
  });
  for (int n = 1; n <= 10; ++n) queueReceipt(n);
  // The first job asks the print service for its printers; the others wait for that answer.
  ASSERT_EQ(runner->started.size(), 1u);
  answerList(0, QStringLiteral("Front\nKitchen\n"), QStringLiteral("Front"));
  // Processes 0 and 1 were the two lpstat calls, so the ten receipts are 2 to 11. All go to one
  // printer, and each starts when the one before it ends.
  for (std::size_t i = 2; i < 12; ++i) {
    ASSERT_EQ(runner->started.size(), i + 1);
    EXPECT_EQ(program(i), QStringLiteral("quorvel-print"));
    // The setting says "front"; the tool gets the spelling from the list.
    EXPECT_EQ(printerOf(i), QStringLiteral("Front"));
    // Set for jobs whose printer was looked up in the cached list.
    EXPECT_EQ(FakeProcessRunner::env(runner->started[i].request,
                                     QStringLiteral("QV_PRINT_PRINTER_CHECKED")),
              QStringLiteral("1"));
    runner->succeed(i, QStringLiteral("Front"));
  }
  EXPECT_EQ(runner->started.size(), 12u);
  // The two lpstat processes count as one question.
  EXPECT_EQ(cache->questions(), 1);
  EXPECT_TRUE(store->printJobs().empty());
  EXPECT_TRUE(reports.isEmpty());

  // A test page for a printer this computer lacks names the default printer that prints it.
  store->updateSettings(
      [&](models::PosSettings& st) { st.kitchenPrinter = QStringLiteral("Grill"); });
  store->queueTestPrint(PrintJobType::kitchen);
  ASSERT_EQ(runner->started.size(), 13u);
  // The list holds Front and Kitchen but no Grill, so the default is chosen before the tool
  // starts.
  EXPECT_EQ(printerOf(12), QStringLiteral("Front"));
  // The text was written for Grill when the page was queued; its fourth line must now name the
  // printer that really prints it.
  EXPECT_EQ(runner->started[12].fileText.split(u'\n').value(3), QStringLiteral("Printer: Front"));
  runner->succeed(12, QStringLiteral("Front"));
  // The tool printed where it was told to, yet a report is due, because the comparison is with the
  // printer first asked for.
  EXPECT_EQ(reports, QStringList{QStringLiteral(
                         "Kitchen test print printed on Front because Grill is not available.")});
  // Still 1: a name that is missing from the list does not cause the list to be asked for again.
  EXPECT_EQ(cache->questions(), 1);
}

TEST_F(PrinterListDispatchTest, AListThatCouldNotBeHadIsAskedForAgainByTheNextJob) {
  // Without a backup a failure ends the job at once, so each receipt gives exactly one report.
  store->updateSettings([&](models::PosSettings& st) { st.receiptBackupPrinter = QString(); });
  queueReceipt(1);
  queueReceipt(2);
  ASSERT_EQ(runner->started.size(), 1u);
  // The first of the two lpstat calls fails, so the second is not started and both waiting jobs
  // get this text as their error.
  runner->fail(0, 1, QStringLiteral("lpstat: Unable to connect to server."));
  // Both jobs fail with the service's reason; no tool was started.
  ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
  EXPECT_EQ(runner->started.size(), 1u);
  EXPECT_EQ(store->printJobs().front()->lastError,
            QStringLiteral("lpstat: Unable to connect to server."));

  // Starts process 1, a new `lpstat -e`. Answering it and process 2 lets the tool start as process
  // 3, four processes in all, and the count of questions rises to 2.
  queueReceipt(3);
  ASSERT_EQ(runner->started.size(), 2u);
  answerList(1, QStringLiteral("Front\n"), QStringLiteral("Front"));
  ASSERT_EQ(runner->started.size(), 4u);
  EXPECT_EQ(program(3), QStringLiteral("quorvel-print"));
  EXPECT_EQ(cache->questions(), 2);
}

// A stopped print service lists no printer and no default, with success: the jobs are told
// that it is not running, not that the computer has no printer.
TEST_F(PrinterListDispatchTest, AStoppedServiceIsSaidToBeNotRunning) {
  // With no backup the error below is the final one and is reported once.
  store->updateSettings([&](models::PosSettings& st) { st.receiptBackupPrinter = QString(); });
  queueReceipt(1);
  runner->succeed(0, QString());
  runner->succeed(1, QStringLiteral("scheduler is not running\n"));
  ASSERT_TRUE(waitUntil([&] { return reports.size() == 1; }));
  EXPECT_EQ(store->printJobs().front()->lastError,
            QStringLiteral("The print service is not running."));
  EXPECT_EQ(runner->started.size(), 2u);  // no tool was started
}

// The cache asks again by itself after refreshEvery, without a new call to whenKnown(), and last()
// then gives the new answer.
TEST(PrinterListTest, IsKeptFreshOnATimer) {
  auto runner = std::make_shared<FakeProcessRunner>();
  print::SystemPrinterCache::Timing timing;
  // Short enough for the test to see a refresh without a long wait.
  timing.refreshEvery = std::chrono::milliseconds(10);
  print::SystemPrinterCache cache(runner, timing);
  QStringList seen;
  cache.whenKnown([&](const print::SystemPrinterCache::Answer& answer) { seen = answer.printers; });
  runner->succeed(0, QStringLiteral("Front\n"));
  runner->succeed(1, QStringLiteral("no system default destination\n"));
  EXPECT_EQ(seen, QStringList{QStringLiteral("Front")});
  // The service answered but has no default printer, which is an empty name and not an error.
  EXPECT_EQ(cache.last().defaultPrinter, QString());
  // Process 2 is the first question of the refresh, started by the timer alone; process 3 follows
  // when it succeeds.
  ASSERT_TRUE(waitUntil([&] { return runner->started.size() == 3; }));
  runner->succeed(2, QStringLiteral("Front\nBar\n"));
  runner->succeed(3, QStringLiteral("system default destination: Bar\n"));
  EXPECT_EQ(cache.last().printers, (QStringList{QStringLiteral("Front"), QStringLiteral("Bar")}));
  EXPECT_EQ(cache.last().defaultPrinter, QStringLiteral("Bar"));
}

// No dispatch service is set here, so nothing takes the job: it stays listed, and the missing
// service is not recorded as an error.
TEST(StoreWithoutDispatchTest, JobsWaitInTheQueue) {
  auto store = seededStore();
  store->queueTestPrint(PrintJobType::kitchen);
  ASSERT_EQ(store->printJobs().size(), 1u);
  EXPECT_TRUE(store->printJobs().front()->lastError.isEmpty());
}

}  // namespace
