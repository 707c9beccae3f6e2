#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <string>

#include "core/json_text.h"
#include "persistence/local_state_storage.h"
#include "persistence/snapshot_text.h"
#include "step_support.h"
#include "storage_fixture.h"
#include "support/child_test_process.h"

namespace persistence::testing {
namespace {

using core::Json;

constexpr const char* kFirstSeqVariable = "QV_CRASH_CHILD_FIRST_SEQ";

// A snapshot large enough that a save takes a moment, with its sequence number in the snapshot
// and in every mirrored ticket, so a reader can tell whether rows and snapshot belong together.
QString snapshotText(long seq) {
  Json tickets = Json::array();
  for (int i = 0; i < 40; ++i) {
    tickets.push_back({{"id", "ticket-" + std::to_string(i)},
                       {"number", std::to_string(seq)},
                       {"note", std::string(200, 'n')},
                       {"lines", Json::array({{{"quantity", 1}, {"item", {{"price", 1.5}}}}})}});
  }
  return core::compactJson(Json{{"seq", seq}, {"tickets", tickets}});
}

long seqOf(const QString& text) {
  const auto parsed = core::parseJson(text);
  if (!parsed || !parsed->is_object() || !parsed->contains("seq")) return -1;
  return (*parsed)["seq"].get<long>();
}

// Run as a child by the test below: saves in a loop and reports every save that has come back
// as done. It stops on its own after a while in case nobody kills it.
TEST(LocalStateStorageCrashChild, DISABLED_SavesUntilKilled) {
  const QByteArray first = qgetenv(kFirstSeqVariable);
  if (first.isEmpty()) GTEST_SKIP() << "run by KilledWhileSavingLosesNothingAcknowledged";
  auto storage = createLocalStateStorage(QString());
  QElapsedTimer running;
  running.start();
  for (long seq = first.toLong(); running.elapsed() < 20000; ++seq) {
    storage->write(snapshotText(seq)).waitForFinished();
    const std::string line = "\nack " + std::to_string(seq) + "\n";
    ASSERT_EQ(::write(STDOUT_FILENO, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
}

constexpr const char* kOrdersVariable = "QV_CRASH_CHILD_ORDERS";

// Run as a child by the test below: saves one more order at a time, as the program does (a
// journal step each), reports each save once it is done, then waits to be killed.
TEST(LocalStateStorageCrashChild, DISABLED_SavesOrdersThenWaits) {
  const int orders = qEnvironmentVariableIntValue(kOrdersVariable);
  if (orders == 0) GTEST_SKIP() << "run by TheDatabaseFileAloneHoldsEveryConfirmedSaveAfterAKill";
  auto storage = createLocalStateStorage(QString());
  Json tickets = Json::array();
  Json before;
  for (int n = 1; n <= orders; ++n) {
    tickets.push_back({{"id", "ticket-" + std::to_string(n)}, {"number", std::to_string(n)}});
    const Json snapshot{{"schemaVersion", 1}, {"tickets", tickets}, {"ticketCounter", n}};
    if (n == 1) {
      storage->writeSnapshot(SnapshotText::of(snapshot), false).waitForFinished();
    } else {
      storage->writeStep(stepBetween(before, snapshot)).waitForFinished();
    }
    before = snapshot;
    const std::string line = "\nack " + std::to_string(n) + "\n";
    ASSERT_EQ(::write(STDOUT_FILENO, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  QThread::sleep(20);
}

constexpr const char* kExitRoundVariable = "QV_CRASH_CHILD_EXIT_ROUND";

// A ticket of the exit test's store: a note long enough that the store takes a moment to fold.
Json exitTicket(const std::string& id) {
  return {{"id", id}, {"number", id}, {"note", std::string(300, 'x')}};
}

// Run as a child by the test below: opens what earlier rounds left (the first round writes a
// store of 4,000 tickets), saves a few orders as steps and reports each, then ends its run, which
// folds the journal in, and is killed somewhere in that.
TEST(LocalStateStorageCrashChild, DISABLED_SavesOrdersThenExits) {
  const int round = qEnvironmentVariableIntValue(kExitRoundVariable);
  if (round == 0) GTEST_SKIP() << "run by AKillDuringTheExitLosesNothing";
  auto storage = createLocalStateStorage(QString());
  const std::optional<QString> read = storage->read().result();
  Json snapshot;
  if (read) {
    snapshot = *core::parseJson(*read);
  } else {
    Json tickets = Json::array();
    for (int i = 0; i < 4000; ++i) tickets.push_back(exitTicket("history-" + std::to_string(i)));
    snapshot = Json{{"schemaVersion", 1}, {"tickets", tickets}};
    storage->writeSnapshot(SnapshotText::of(snapshot), false).waitForFinished();
  }
  for (int n = 1; n <= 5; ++n) {
    const std::string id = "order-" + std::to_string(round) + "-" + std::to_string(n);
    Json after = snapshot;
    after["tickets"].push_back(exitTicket(id));
    storage->writeStep(stepBetween(snapshot, after)).waitForFinished();
    snapshot = std::move(after);
    const std::string line = "\nack " + id + "\n";
    ASSERT_EQ(::write(STDOUT_FILENO, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  const std::string closing = "\nclosing\n";
  ASSERT_EQ(::write(STDOUT_FILENO, closing.data(), closing.size()),
            static_cast<ssize_t>(closing.size()));
  storage->close(std::chrono::seconds(30));
  QThread::sleep(20);
}

// The program is killed while it ends its run (a shutdown that does not wait): whatever moment of
// the exit's fold the kill meets, every confirmed order is there at the next start.
TEST_F(LocalStateStorageTest, AKillDuringTheExitLosesNothing) {
  const quint32 seed = QRandomGenerator::global()->generate();
  SCOPED_TRACE("seed " + std::to_string(seed));
  QRandomGenerator random(seed);
  static const QRegularExpression ackLine(QStringLiteral("^ack (\\S+)$"),
                                          QRegularExpression::MultilineOption);
  QStringList confirmed;
  for (int round = 1; round <= 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    QProcess child;
    QProcessEnvironment env = testsupport::childTestEnvironment();
    env.insert(QStringLiteral("APPDATA"), tmp_.path());
    env.insert(QString::fromLatin1(kExitRoundVariable), QString::number(round));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral(
                     "--gtest_filter=LocalStateStorageCrashChild.DISABLED_SavesOrdersThenExits")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer waiting;
    waiting.start();
    while (!out.contains("\nclosing\n") && waiting.elapsed() < 60000) {
      child.waitForReadyRead(20);
      out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("\nclosing\n")) << child.readAllStandardError().toStdString();
    // Anywhere from the start of the exit to well after its fold.
    QThread::usleep(random.bounded(0, round % 4 == 0 ? 400'000 : 80'000));
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    out += child.readAllStandardOutput();
    for (auto it = ackLine.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
      confirmed << it.next().captured(1);
    }
    ASSERT_EQ(confirmed.size(), round * 5);

    auto s = storage();
    const std::optional<QString> read = await(s->read());
    ASSERT_TRUE(read.has_value());
    const auto parsed = core::parseJson(*read);
    ASSERT_TRUE(parsed && parsed->is_object());
    QSet<QString> there;
    for (const Json& t : (*parsed)["tickets"]) there.insert(QString::fromStdString(t["id"]));
    for (const QString& id : confirmed) EXPECT_TRUE(there.contains(id)) << id.toStdString();
    EXPECT_EQ(there.size(), 4000 + confirmed.size());
    EXPECT_EQ(rows(s->databasePath(), "PRAGMA integrity_check"),
              (std::vector<QStringList>{{"ok"}}));
    EXPECT_EQ(rows(s->databasePath(), "SELECT count(*) FROM pos_tickets"),
              (std::vector<QStringList>{{QString::number(4000 + confirmed.size())}}));
    ASSERT_TRUE(s->close(std::chrono::seconds(10)));
  }
}

TEST_F(LocalStateStorageTest, TheDatabaseFileAloneHoldsEveryConfirmedSaveAfterAKill) {
  constexpr int kOrders = 12;
  QProcess child;
  QProcessEnvironment env = testsupport::childTestEnvironment();
  env.insert(QStringLiteral("APPDATA"), tmp_.path());
  env.insert(QString::fromLatin1(kOrdersVariable), QString::number(kOrders));
  child.setProcessEnvironment(env);
  child.start(
      QCoreApplication::applicationFilePath(),
      {QStringLiteral("--gtest_also_run_disabled_tests"),
       QStringLiteral("--gtest_filter=LocalStateStorageCrashChild.DISABLED_SavesOrdersThenWaits")});
  ASSERT_TRUE(child.waitForStarted(10000));
  const QByteArray last = "\nack " + QByteArray::number(kOrders) + "\n";
  QByteArray out;
  QElapsedTimer waiting;
  waiting.start();
  while (!out.contains(last) && waiting.elapsed() < 60000) {
    child.waitForReadyRead(100);
    out += child.readAllStandardOutput();
  }
  ASSERT_TRUE(out.contains(last)) << child.readAllStandardError().toStdString();
  const QString source = tmp_.path() + "/Quorvel/quorvel_pos_local.db";
  // Killed at once: the database with its log holds every confirmed save.
  child.kill();
  ASSERT_TRUE(child.waitForFinished(10000));
  const auto holdsEveryOrder = [&](const QStringList& companions) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(elsewhere.path() + "/Quorvel"));
    const QString copy = elsewhere.path() + "/Quorvel/quorvel_pos_local.db";
    for (const QString& c : companions) {
      if (QFile::exists(source + c)) {
        ASSERT_TRUE(QFile::copy(source + c, copy + c));
      }
    }
    EXPECT_EQ(rows(copy, "SELECT count(*) FROM pos_tickets"),
              (std::vector<QStringList>{{QString::number(kOrders)}}));
    ScopedEnv there("APPDATA", elsewhere.path().toUtf8());
    const std::optional<QString> read = await(storage()->read());
    ASSERT_TRUE(read.has_value());
    const auto parsed = core::parseJson(*read);
    ASSERT_TRUE(parsed && parsed->is_object());
    EXPECT_EQ((*parsed)["tickets"].size(), static_cast<std::size_t>(kOrders));
  };
  holdsEveryOrder({"", "-wal"});

  // Left running, the main file alone catches up within a second: the checkpoints are batched.
  child.start(
      QCoreApplication::applicationFilePath(),
      {QStringLiteral("--gtest_also_run_disabled_tests"),
       QStringLiteral("--gtest_filter=LocalStateStorageCrashChild.DISABLED_SavesOrdersThenWaits")});
  ASSERT_TRUE(child.waitForStarted(10000));
  out.clear();
  waiting.restart();
  while (!out.contains(last) && waiting.elapsed() < 60000) {
    child.waitForReadyRead(100);
    out += child.readAllStandardOutput();
  }
  ASSERT_TRUE(out.contains(last)) << child.readAllStandardError().toStdString();
  QThread::msleep(1500);
  holdsEveryOrder({""});
  child.kill();
  ASSERT_TRUE(child.waitForFinished(10000));
}

TEST_F(LocalStateStorageTest, KilledWhileSavingLosesNothingAcknowledged) {
  const quint32 seed = QRandomGenerator::global()->generate();
  SCOPED_TRACE("seed " + std::to_string(seed));
  QRandomGenerator random(seed);
  static const QRegularExpression ackLine(QStringLiteral("^ack (\\d+)$"),
                                          QRegularExpression::MultilineOption);

  long stored = 0;  // the sequence number the primary row holds, 0 before the first save
  int killedMidSave = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    QProcess child;
    QProcessEnvironment env = testsupport::childTestEnvironment();
    env.insert(QStringLiteral("APPDATA"), tmp_.path());
    env.insert(QString::fromLatin1(kFirstSeqVariable), QString::number(stored + 1));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=LocalStateStorageCrashChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000));

    // Most kills come after some saves were acknowledged; some come while the child is still
    // starting and opening the file.
    QByteArray out;
    if (random.bounded(5) != 0) {
      QElapsedTimer waiting;
      waiting.start();
      while (!out.contains("\nack ") && waiting.elapsed() < 30000) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
      }
      ASSERT_TRUE(out.contains("\nack ")) << child.readAllStandardError().toStdString();
      QThread::usleep(random.bounded(1, 60000));
    } else {
      QThread::usleep(random.bounded(1, 150000));
    }
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    out += child.readAllStandardOutput();

    long acknowledged = 0;
    for (auto it = ackLine.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
      acknowledged = std::max(acknowledged, it.next().captured(1).toLong());
    }
    if (acknowledged > 0) {
      ASSERT_GT(acknowledged, stored);
    }

    auto s = storage();
    const std::optional<QString> primary = await(s->read());
    const std::optional<QString> backup = await(s->readBackup());
    const long primarySeq = primary ? seqOf(*primary) : 0;
    ASSERT_NE(primarySeq, -1) << "the primary row is not a whole snapshot";
    // Everything acknowledged is there; at most one more save may have landed unacknowledged.
    ASSERT_GE(primarySeq, std::max(acknowledged, stored));
    ASSERT_LE(primarySeq, std::max(acknowledged, stored) + 1);
    if (primarySeq > 1) {
      ASSERT_TRUE(backup.has_value());
      ASSERT_EQ(seqOf(*backup), primarySeq - 1);
    }
    if (primarySeq > acknowledged && acknowledged > 0) ++killedMidSave;

    const QString path = s->databasePath();
    EXPECT_EQ(rows(path, "PRAGMA integrity_check"), (std::vector<QStringList>{{"ok"}}));
    if (primarySeq > 0) {
      // The mirror was written in the same transaction as the snapshot.
      EXPECT_EQ(rows(path, "SELECT number, count(*) FROM pos_tickets GROUP BY number"),
                (std::vector<QStringList>{{QString::number(primarySeq), "40"}}));
    }
    stored = primarySeq;
  }
  EXPECT_GT(stored, 0);
  // Not a requirement, just shown: how often the kill landed after a commit that was not yet
  // acknowledged.
  RecordProperty("killedBetweenCommitAndAck", killedMidSave);
}

}  // namespace
}  // namespace persistence::testing
