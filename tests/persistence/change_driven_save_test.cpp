// Saves that follow the store's change records through LocalPosPersistence and the SQLite
// storage, and the stamps kept beside the snapshot: written with the records a save names, read
// back with the load, kept as tombstones, replaced by a save of everything.

#include <gtest/gtest.h>

#include <QDir>
#include <QMessageLogContext>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/json_text.h"
#include "event_loop_support.h"
#include "persistence/local_pos_persistence.h"
#include "persistence/store_snapshot.h"
#include "storage_fixture.h"

namespace persistence::testing {
namespace {

using store::InMemoryPosStore;
using StorePtr = std::unique_ptr<InMemoryPosStore>;

QString fullEncode(const InMemoryPosStore& store) {
  return QString::fromUtf8(core::writeJsonUtf8(storeToSnapshot(store)));
}

// The warnings that tell of a step that missed a change. The debug build's saves check each step
// against a full encode and write the store whole on a difference, so the stored bytes alone would
// not show a miss; this log does.
class MissedChangeLog {
 public:
  MissedChangeLog() {
    current_ = this;
    previous_ = qInstallMessageHandler(&MissedChangeLog::handle);
  }
  ~MissedChangeLog() {
    qInstallMessageHandler(previous_);
    current_ = nullptr;
  }
  MissedChangeLog(const MissedChangeLog&) = delete;
  MissedChangeLog& operator=(const MissedChangeLog&) = delete;

  QStringList seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    MissedChangeLog* log = current_;
    if (log == nullptr) return;
    if (type == QtWarningMsg && text.contains(QStringLiteral("does not give a full encode"))) {
      std::lock_guard<std::mutex> lock(log->mutex_);
      log->seen_ << text;
    }
    if (log->previous_ != nullptr) log->previous_(type, context, text);
  }

  static inline std::atomic<MissedChangeLog*> current_{nullptr};
  QtMessageHandler previous_ = nullptr;
  mutable std::mutex mutex_;
  QStringList seen_;
};

class ChangeDrivenSaveTest : public LocalStateStorageTest {
 protected:
  ChangeDrivenSaveTest() { reopen(); }
  ~ChangeDrivenSaveTest() override { EXPECT_EQ(missed_.seen().size(), expectedMisses_); }

  void reopen() {
    persistence_.reset();
    storage_ = std::shared_ptr<IoLocalStateStorage>(storage());
    persistence_ = std::make_unique<LocalPosPersistence>(storage_, services());
  }
  // The end of the run, leaving the plain database file.
  void close() {
    ASSERT_TRUE(persistence_->close(nullptr, std::chrono::seconds(5)));
    persistence_.reset();
    storage_.reset();
  }

  store::StoreServices services() const {
    store::StoreServices s;
    s.clock = clock_;
    return s;
  }

  // A counter with two menu items, a signed-in administrator, e-invoicing on and `orders`
  // orders, two of each three paid; the clock moves on between them, so that their stamps differ.
  StorePtr counter(int orders = 30) {
    StorePtr s = InMemoryPosStore::seeded(services());
    InMemoryPosStore::MenuItemDetails d;
    d.categoryId = QStringLiteral("cat-food");
    d.name = QStringLiteral("Burger");
    d.price = 2.5;
    s->addMenuItem(d);
    d.name = QStringLiteral("Tea");
    d.price = 0.4;
    s->addMenuItem(d);
    EXPECT_TRUE(s->createFirstAdmin(QStringLiteral("Admin"), QStringLiteral("1234")));
    EXPECT_TRUE(s->login(QStringLiteral("1234")));
    s->updateSettings([](models::PosSettings& p) { p.eInvoiceAutoQueueEnabled = true; });
    for (int i = 0; i < orders; ++i) {
      tick();
      s->openQuickSale();
      EXPECT_TRUE(s->addItem(s->menuItems()[static_cast<std::size_t>(i % 2)]));
      if (i % 3 != 0) {
        EXPECT_TRUE(s->addPayment(models::PaymentType::cash, s->activeTicket()->balance()));
      }
    }
    return s;
  }
  void tick() { clock_->advanceSeconds(7); }

  StorePtr load() { return settled(persistence_->load()).takeResult(); }
  QString primary() const { return await(storage_->read()).value_or(QStringLiteral("<none>")); }
  QString dbPath() const { return stateDir() + "/quorvel_pos_local.db"; }

  // The stamps table as rows of kind, id, time, installation and removed, in key order.
  std::vector<QStringList> storedStamps() const {
    return rows(dbPath(),
                "SELECT kind, id, changed_at, installation_id, removed FROM pos_record_stamps "
                "ORDER BY kind, id");
  }
  // The store's stamps as those rows would hold them.
  static std::vector<QStringList> stampRows(const InMemoryPosStore& s) {
    std::vector<QStringList> out;
    for (auto it = s.stamps().cbegin(); it != s.stamps().cend(); ++it) {
      out.push_back({store::recordKindName(it.key().kind), it.key().id,
                     it.value().changedAt.toIso8601(), it.value().installationId,
                     it.value().removed ? QStringLiteral("1") : QStringLiteral("0")});
    }
    std::sort(out.begin(), out.end(), [](const QStringList& a, const QStringList& b) {
      return a[0] != b[0] ? a[0].toUtf8() < b[0].toUtf8() : a[1].toUtf8() < b[1].toUtf8();
    });
    return out;
  }

  MissedChangeLog missed_;
  qsizetype expectedMisses_ = 0;
  std::shared_ptr<IoLocalStateStorage> storage_;
  std::unique_ptr<LocalPosPersistence> persistence_;
};

TEST_F(ChangeDrivenSaveTest, StampsAreSavedWithTheRecordsTheSaveNamesAndLoadedBack) {
  StorePtr s = counter();
  await(persistence_->save(*s));
  EXPECT_EQ(primary(), fullEncode(*s));
  ASSERT_FALSE(s->stamps().isEmpty());
  EXPECT_EQ(storedStamps(), stampRows(*s));

  // A save of a few changes: their stamps are upserted beside the others.
  tick();
  s->openQuickSale();
  EXPECT_TRUE(s->addItem(s->menuItems()[1]));
  EXPECT_TRUE(s->updateTicketStatus(s->tickets()[2], models::TicketStatus::closed));
  await(persistence_->save(*s));
  EXPECT_EQ(primary(), fullEncode(*s));
  EXPECT_EQ(storedStamps(), stampRows(*s));

  // The load reads them with the snapshot; its first save is of what was committed since.
  reopen();
  StorePtr loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(fullEncode(*loaded), fullEncode(*s));
  EXPECT_EQ(loaded->stamps(), s->stamps());
  tick();
  loaded->openQuickSale();
  EXPECT_TRUE(loaded->addItem(loaded->menuItems()[0]));
  EXPECT_TRUE(persistence_->stepsStandFor(*loaded));
  await(persistence_->save(*loaded));
  EXPECT_EQ(primary(), fullEncode(*loaded));
  EXPECT_EQ(storedStamps(), stampRows(*loaded));
  EXPECT_EQ(loaded->stamps().size(), s->stamps().size() + 1);  // the new order's
  close();

  // A file from before the stamps table loads with none, and gets the table at its next open.
  {
    SqliteDatabase older(dbPath());
    older.execute("DROP TABLE pos_record_stamps");
  }
  reopen();
  StorePtr again = load();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->stamps().isEmpty());
  EXPECT_EQ(fullEncode(*again), fullEncode(*loaded));
  tick();
  EXPECT_TRUE(again->updateTicketStatus(again->tickets()[4], models::TicketStatus::closed));
  await(persistence_->save(*again));
  EXPECT_EQ(primary(), fullEncode(*again));
  EXPECT_TRUE(again->stampOf(store::RecordKind::ticket, again->tickets()[4]->id));
  EXPECT_EQ(storedStamps(), stampRows(*again));
}

TEST_F(ChangeDrivenSaveTest, ARemovedRecordKeepsItsStampAndASaveOfEverythingReplacesThem) {
  StorePtr s = counter();
  await(persistence_->save(*s));
  tick();
  const QString gone = s->menuItems()[0]->id;
  s->removeMenuItem(s->menuItems()[0]);
  await(persistence_->save(*s));
  const auto tombstone = s->stampOf(store::RecordKind::menuItem, gone);
  ASSERT_TRUE(tombstone && tombstone->removed);
  EXPECT_EQ(clock_->now(), tombstone->changedAt);
  EXPECT_EQ(rows(dbPath(),
                 "SELECT removed, changed_at FROM pos_record_stamps WHERE kind = "
                 "'menuItem' AND id = '" +
                     gone + "'"),
            (std::vector<QStringList>{{"1", tombstone->changedAt.toIso8601()}}));
  EXPECT_EQ(storedStamps(), stampRows(*s));

  // A backup imported on purpose has no stamps: its save of everything empties the table.
  StorePtr imported = persistence_->importSnapshot(LocalPosPersistence::exportSnapshot(*s));
  ASSERT_TRUE(imported);
  EXPECT_TRUE(imported->stamps().isEmpty());
  await(persistence_->save(*imported));
  EXPECT_EQ(primary(), fullEncode(*imported));
  EXPECT_TRUE(storedStamps().empty());

  // From then on its saves follow its commits, stamps and mirror rows too.
  tick();
  imported->openQuickSale();
  EXPECT_TRUE(imported->addItem(imported->menuItems()[0]));
  await(persistence_->save(*imported));
  EXPECT_EQ(primary(), fullEncode(*imported));
  EXPECT_FALSE(imported->stamps().isEmpty());
  EXPECT_EQ(storedStamps(), stampRows(*imported));
  EXPECT_EQ(rows(dbPath(), "SELECT count(*) FROM pos_tickets")[0][0],
            QString::number(imported->tickets().size()));

  // The cloud mirror's text between two saves is the store's: what was committed is saved first.
  tick();
  ASSERT_TRUE(imported->addCashMovement(models::CashMovementType::cashIn, QStringLiteral("f"), 5));
  EXPECT_EQ(await(persistence_->storedText(*imported)), fullEncode(*imported).toUtf8());
  await(persistence_->save(*imported));
  EXPECT_EQ(primary(), fullEncode(*imported));
  EXPECT_EQ(storedStamps(), stampRows(*imported));
}

// Thousands of tickets: saved, loaded, and a save after a menu edit that reaches the open tickets
// and a new order.
TEST_F(ChangeDrivenSaveTest, ALargeStoreSavesLoadsAndSavesWhatChangedSince) {
  StorePtr s = counter();
  for (int i = 0; i < 5000; ++i) {
    s->openQuickSale();
    EXPECT_TRUE(s->addItem(s->menuItems()[static_cast<std::size_t>(i % 2)]));
    EXPECT_TRUE(s->addPayment(models::PaymentType::cash, s->activeTicket()->balance()));
  }
  await(persistence_->save(*s));
  StorePtr loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(fullEncode(*loaded), fullEncode(*s));
  s.reset();

  tick();
  const auto& tea = loaded->menuItems()[1];
  InMemoryPosStore::MenuItemDetails d;
  d.categoryId = tea->categoryId;
  d.name = QStringLiteral("Mint tea");
  d.price = 0.6;
  loaded->updateMenuItem(tea, d);
  loaded->openQuickSale();
  EXPECT_TRUE(loaded->addItem(loaded->menuItems()[1]));
  ASSERT_TRUE(persistence_->stepsStandFor(*loaded));
  await(persistence_->save(*loaded));
  const QString full = fullEncode(*loaded);
  EXPECT_EQ(primary(), full);
  EXPECT_EQ(await(persistence_->storedText(*loaded)), full.toUtf8());
  EXPECT_EQ(storedStamps(), stampRows(*loaded));
}

// A store whose text is longer than one SQLite value (here the limit is made small): it is stored
// in pieces, saves steps on it, folds at the exit, loads, and its backup round-trips.
TEST_F(ChangeDrivenSaveTest, AStoreLongerThanOneValueSavesExitsLoadsAndRoundTripsItsBackup) {
  const auto limited = [&] { storage_->setValueLimit(20'000); };
  limited();
  StorePtr s = counter(120);
  ASSERT_GT(fullEncode(*s).toUtf8().size(), 3 * 20'000);
  await(persistence_->save(*s));
  tick();
  s->openQuickSale();
  EXPECT_TRUE(s->addItem(s->menuItems()[0]));
  EXPECT_TRUE(s->addPayment(models::PaymentType::cash, s->activeTicket()->balance()));
  await(persistence_->save(*s));
  const QString saved = fullEncode(*s);
  close();  // the journal is folded in, in pieces
  EXPECT_GT(rows(dbPath(), "SELECT count(*) FROM app_state WHERE state_key GLOB 'primary.*'")[0][0]
                .toInt(),
            1);

  reopen();
  limited();
  StorePtr loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(fullEncode(*loaded), saved);

  // The backup file is one text; imported, it is the store again, and stored so.
  const QString backup = LocalPosPersistence::exportSnapshot(*loaded);
  StorePtr imported = persistence_->importSnapshot(backup);
  ASSERT_TRUE(imported);
  EXPECT_EQ(fullEncode(*imported), saved);
  await(persistence_->save(*imported));
  close();
  reopen();
  limited();
  StorePtr again = load();
  ASSERT_TRUE(again);
  EXPECT_EQ(fullEncode(*again), saved);
}

// The check of the debug build (and of tests that turn it on): a ticket that changed although no
// commit named it makes the step miss it; the check finds that, says so and writes the store
// whole, so what is stored is still the store. Without the check the stored text keeps the stale
// record.
TEST_F(ChangeDrivenSaveTest, TheCheckFindsAChangeNoCommitNamedAndWritesTheStoreWhole) {
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check);
    QDir(stateDir()).removeRecursively();
    reopen();
    persistence_->setCheckSaves(check);
    StorePtr s = counter(60);
    await(persistence_->save(*s));
    ASSERT_TRUE(persistence_->stepsStandFor(*s));
    // Behind the store's back, as a faulty operation would change it: no commit names it.
    const_cast<models::Ticket&>(*s->tickets()[20]).note = QStringLiteral("silent");
    s->openQuickSale();  // a change that is named
    await(persistence_->save(*s));
    if (check) {
      ++expectedMisses_;
      EXPECT_EQ(missed_.seen().size(), expectedMisses_);
      EXPECT_EQ(primary(), fullEncode(*s));
    } else {
      EXPECT_NE(primary(), fullEncode(*s));
      EXPECT_FALSE(primary().contains(QStringLiteral("silent")));
    }
  }
}

}  // namespace
}  // namespace persistence::testing
