#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "persistence/local_state_storage.h"
#include "persistence/sqlite_database.h"
#include "step_support.h"
#include "support/qstring_print.h"

namespace persistence::testing {

// Sets an environment variable for the life of the object and puts the old value back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<QByteArray>& value) {
    if (value) {
      qputenv(name_, *value);
    } else {
      qunsetenv(name_);
    }
  }
  const char* name_;
  std::optional<QByteArray> old_;
};

// A storage whose rescue copies fail while `failCopies` is set, as on a full disk.
class CopyFailingStorage : public IoLocalStateStorage {
 public:
  using IoLocalStateStorage::IoLocalStateStorage;
  std::atomic<bool> failCopies{true};

 protected:
  QString _keepRescueCopy(const QStringList& texts) override {
    if (failCopies) throw StorageError("No space left on device");
    return IoLocalStateStorage::_keepRescueCopy(texts);
  }
};

// Another program holds the writer's lock (a child process stands in for it).
class HeldLock {
 public:
  explicit HeldLock(const QString& databasePath) {
    process_.start("flock", {databasePath + ".lock", "sleep", "60"});
    EXPECT_TRUE(process_.waitForStarted(5000));
    QThread::msleep(300);  // until it has the lock
  }
  ~HeldLock() {
    process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  QProcess process_;
};

// A state folder in a fresh temporary directory: APPDATA points there for the whole test.
class LocalStateStorageTest : public ::testing::Test {
 protected:
  LocalStateStorageTest()
      : appData_("APPDATA", tmp_.path().toUtf8()),
        clock_(std::make_shared<core::FixedClock>(
            core::DateTime::fromFields(2026, 8, 8, 14, 3, 55, 120))) {}

  std::unique_ptr<IoLocalStateStorage> storage(const QString& ns = QString()) {
    auto made = std::make_unique<IoLocalStateStorage>(ns, clock_);
    saved_.erase(made.get());  // a new storage has saved nothing yet
    return made;
  }

  QString stateDir() const { return tmp_.path() + QStringLiteral("/Quorvel"); }
  QString writeTime() const { return clock_->now().toIso8601(); }

  template <typename T>
  static T await(QFuture<T> future) {
    return future.result();
  }
  static void await(QFuture<void> future) { future.waitForFinished(); }

  // Rows of a query on its own connection, every column in its text form ("<null>" for null).
  static std::vector<QStringList> rows(const QString& dbPath, const QString& sql) {
    SqliteDatabase db(dbPath);
    SqliteStatement query(db.handle(), sql);
    std::vector<QStringList> out;
    const int columns = query.columnCount();
    while (query.step()) {
      QStringList row;
      for (int c = 0; c < columns; ++c) {
        row << (query.isNull(c) ? QStringLiteral("<null>") : query.text(c));
      }
      out.push_back(row);
    }
    return out;
  }

  // A save as the program makes it: the first one of a storage is whole, each one after it the
  // step from the snapshot saved before (see stepBetween). A storage that read what it saves over
  // is told so with `follows`.
  void save(IoLocalStateStorage& s, const core::Json& snapshot) {
    const auto last = saved_.find(&s);
    if (last == saved_.end()) {
      await(s.writeSnapshot(SnapshotText::of(snapshot), false));
    } else {
      await(s.writeStep(stepBetween(last->second, snapshot)));
    }
    saved_[&s] = snapshot;
  }
  void follows(IoLocalStateStorage& s, const core::Json& stored) { saved_[&s] = stored; }
  void forgetSaves(IoLocalStateStorage& s) { saved_.erase(&s); }

  static void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }

  // The file's mode bits as the system has them (0600, 0700 ...).
  static unsigned posixMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }

  static QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  std::map<const IoLocalStateStorage*, core::Json> saved_;
  QTemporaryDir tmp_;
  ScopedEnv appData_;
  std::shared_ptr<core::FixedClock> clock_;
};

}  // namespace persistence::testing
