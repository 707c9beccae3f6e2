#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/json.h"
#include "persistence/database_tables.h"
#include "persistence/local_state_storage.h"
#include "persistence/snapshot_step.h"
#include "persistence/sqlite_database.h"
#include "persistence/storage_fixture.h"

namespace apptest {

using persistence::testing::ScopedEnv;

// Runs the event loop until `done` holds or the time is up; true when it holds.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10'000) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

// Runs the event loop for a while.
inline void pump(int ms) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

// A port that was free a moment ago.
inline quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// The data folders of a test (state folder, backups) in a fresh temporary directory.
class TempDataFolder {
 public:
  TempDataFolder()
      : appData_("APPDATA", dir_.path().toUtf8()),
        profile_("USERPROFILE", dir_.path().toUtf8()),
        home_("HOME", dir_.path().toUtf8()) {}

  QString path() const { return dir_.path(); }
  QString stateDir() const { return dir_.path() + QStringLiteral("/Quorvel"); }
  QString databasePath(const QString& file = QStringLiteral("quorvel_pos_local.db")) const {
    return stateDir() + QLatin1Char('/') + file;
  }

 private:
  QTemporaryDir dir_;
  ScopedEnv appData_;
  ScopedEnv profile_;
  ScopedEnv home_;
};

// The stored snapshot of a database file ("primary" or "backup"), parsed; none when missing. The
// primary row with the journal's entries applied is what the program has saved.
inline std::optional<core::Json> storedSnapshot(const QString& dbPath,
                                                const char* key = "primary") {
  if (!QFileInfo::exists(dbPath)) return std::nullopt;
  try {
    persistence::SqliteDatabase db(dbPath, true);
    std::optional<QByteArray> text;
    std::vector<persistence::JournalRow> rows;
    const bool primary = std::string_view(key) == "primary";
    db.transaction(
        [&] {
          text = persistence::readSnapshotRow(
              db, primary ? persistence::SnapshotRow::primary : persistence::SnapshotRow::backup);
          if (primary) rows = persistence::readJournal(db);
        },
        "BEGIN");
    if (!text || text->isEmpty()) return std::nullopt;
    if (!rows.empty()) {
      std::optional<persistence::SnapshotText> pieces = persistence::SnapshotText::split(*text);
      if (!pieces) return std::nullopt;
      for (const persistence::JournalRow& row : rows) {
        if (!row.marker() && !persistence::applyJournalEntry(*pieces, row.entry)) break;
      }
      text = pieces->joined();
    }
    return core::parseJson(*text);
  } catch (const std::exception&) {
    return std::nullopt;  // not created yet, or being written
  }
}

// A file's bytes, empty when it cannot be read.
inline QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString storedBusinessName(const QString& dbPath) {
  const auto snapshot = storedSnapshot(dbPath);
  if (!snapshot || !snapshot->contains("settings")) return QString();
  return QString::fromStdString((*snapshot)["settings"].value("businessName", std::string()));
}

// The real SQLite storage with a record of the writes handed to it, and switches that make it
// hold writes back, fail them, or never answer reads.
class RecordingStorage final : public persistence::LocalStateStorage {
 public:
  explicit RecordingStorage(std::shared_ptr<persistence::LocalStateStorage> real)
      : real_(std::move(real)) {}

  struct Write {
    qint64 atMs;          // when the write was handed over, on the test's timer
    QByteArray utf8Text;  // what it was to store
  };

  bool holdWrites = false;  // later writes wait until release()
  bool failWrites = false;
  bool failClear = false;
  bool readsNeverAnswer = false;
  // Reads take this long, getting on all the while (a large store on a busy disk); 0: as fast as
  // the real storage.
  std::chrono::milliseconds slowReads{0};
  QElapsedTimer clock;
  std::vector<Write> writes;  // every write asked for, in order
  int forwarded = 0;          // writes handed to the real storage
  int wholeReads = 0;         // reads of the whole snapshot (a follower's reloads among them)

  QFuture<std::optional<QString>> read() override {
    ++wholeReads;
    if (slowReads.count() > 0) {
      auto promise = std::make_shared<QPromise<std::optional<QString>>>();
      promise->start();
      auto* reading = new QTimer();
      auto since = std::make_shared<QElapsedTimer>();
      since->start();
      QObject::connect(reading, &QTimer::timeout, reading, [this, reading, since, promise] {
        ++readSteps_;  // a slice of the text read
        if (since->elapsed() < slowReads.count()) return;
        promise->addResult(real_->read().result());
        promise->finish();
        reading->deleteLater();
      });
      reading->start(20);
      return promise->future();
    }
    if (readsNeverAnswer) {
      auto promise = std::make_shared<QPromise<std::optional<QString>>>();
      promise->start();
      pendingReads_.push_back(promise);
      return promise->future();
    }
    return real_->read();
  }
  // Answers the reads kept waiting with what the real storage holds.
  void answerReads() {
    for (auto& promise : pendingReads_) {
      promise->addResult(real_->read().result());
      promise->finish();
    }
    pendingReads_.clear();
  }
  QFuture<std::optional<QString>> readBackup() override { return real_->readBackup(); }
  QFuture<QString> keepRescueCopy(const QStringList& texts) override {
    return real_->keepRescueCopy(texts);
  }
  QFuture<void> write(const QString& text) override {
    if (text.trimmed().isEmpty() && failClear) {
      return QtFuture::makeExceptionalFuture<void>(
          std::make_exception_ptr(persistence::StorageError("clear refused")));
    }
    return take(text.toUtf8(), [this, text] { return real_->write(text); });
  }

  // Snapshots written whole, recorded as their joined text.
  QFuture<void> writeSnapshot(persistence::SnapshotText text, bool replacesOnPurpose) override {
    const QByteArray joined = text.joined();
    return take(joined, [this, text = std::move(text), replacesOnPurpose]() mutable {
      return real_->writeSnapshot(std::move(text), replacesOnPurpose);
    });
  }

  // Saves as steps, recorded as their journal entries (which hold the records they name).
  QFuture<void> writeStep(persistence::SnapshotStep step) override {
    const QByteArray entry = persistence::journalEntry(step);
    return take(entry, [this, step = std::move(step)]() mutable {
      return real_->writeStep(std::move(step));
    });
  }
  bool keepsSteps() const override { return real_->keepsSteps(); }
  QFuture<std::optional<QByteArray>> storedText() override { return real_->storedText(); }
  qsizetype storedSize() const override { return real_->storedSize(); }
  qsizetype largestStep() const override { return real_->largestStep(); }

  // The rest as the real storage has it.
  QFuture<std::optional<QByteArray>> readUtf8() override {
    if (readsNeverAnswer || slowReads.count() > 0) return LocalStateStorage::readUtf8();
    ++wholeReads;
    return real_->readUtf8();
  }
  QFuture<std::optional<persistence::FollowedSnapshot>> readFollowed() override {
    return real_->readFollowed();
  }
  QString writersActiveTicketId() const override { return real_->writersActiveTicketId(); }
  void protectUnreadableData(const QStringList& texts, const QString& reason) override {
    real_->protectUnreadableData(texts, reason);
  }
  void refuseWrites(const QString& reason) override { real_->refuseWrites(reason); }
  QStringList takeNotices() override { return real_->takeNotices(); }
  bool followsAnotherWriter() const override { return real_->followsAnotherWriter(); }
  QFuture<bool> changedSinceRead() override { return real_->changedSinceRead(); }
  QFuture<void> foldInBackground() override { return real_->foldInBackground(); }
  bool foldPending() const override { return real_->foldPending(); }
  bool compactionDue() const override { return real_->compactionDue(); }
  QString keepUnsaved(const QByteArray& text) override { return real_->keepUnsaved(text); }
  bool close(std::chrono::milliseconds stall) override {
    if (!held_.empty()) release();
    return real_->close(stall);
  }
  std::uint64_t progress() const override { return real_->progress() + readSteps_; }

  int heldCount() const { return static_cast<int>(held_.size()); }
  // Lets the held writes through, in order, and stops holding.
  void release() {
    holdWrites = false;
    for (auto& h : held_) {
      ++forwarded;
      QFuture<void> done = h.write();
      try {
        done.waitForFinished();
      } catch (...) {
      }
      h.promise->finish();
    }
    held_.clear();
  }

 private:
  struct Held {
    std::function<QFuture<void>()> write;
    std::shared_ptr<QPromise<void>> promise;
  };

  // A write asked for: recorded, then failed, held or handed to the real storage.
  template <typename Write>
  QFuture<void> take(const QByteArray& recorded, Write write) {
    if (!clock.isValid()) clock.start();
    writes.push_back({clock.elapsed(), recorded});
    if (failWrites) {
      return QtFuture::makeExceptionalFuture<void>(
          std::make_exception_ptr(persistence::StorageError("disk full")));
    }
    if (holdWrites) {
      auto promise = std::make_shared<QPromise<void>>();
      promise->start();
      held_.push_back(Held{std::function<QFuture<void>()>(std::move(write)), promise});
      return promise->future();
    }
    ++forwarded;
    return write();
  }

  std::shared_ptr<persistence::LocalStateStorage> real_;
  std::vector<Held> held_;
  std::vector<std::shared_ptr<QPromise<std::optional<QString>>>> pendingReads_;
  std::uint64_t readSteps_ = 0;
};

}  // namespace apptest

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace apptest {

struct HttpAnswer {
  int status = 0;  // 0: no answer
  QByteArray body;
};

// One request to the local server, waiting (with the event loop running) for its answer.
inline HttpAnswer httpRequest(const QByteArray& method, const QString& url,
                              const QByteArray& body = {}, int timeoutMs = 10'000) {
  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(url)};
  if (!body.isEmpty()) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  }
  QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
  HttpAnswer answer;
  if (waitUntil([reply] { return reply->isFinished(); }, timeoutMs)) {
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
  }
  reply->deleteLater();
  return answer;
}

// A guest's table order of two of the item, as the ordering page posts it.
inline QByteArray guestOrderBody(const char* itemId, const char* table) {
  return QByteArray(R"({"customerRef":")") + table +
         R"(","orderMode":"table","items":[{"menuItemId":")" + itemId + R"(","quantity":2}]})";
}

}  // namespace apptest
