/*
 * Keeps a cloud's documents, accounts and listeners in memory and answers document, sign-in and
 * transaction calls from them. One MemoryCloud holds the shared state, so a write through one app
 * is seen by the others, while each app keeps its own signed-in user. Calls go through later(),
 * which does the work on a later turn of the event loop, where a failure set beforehand can be
 * raised in place of the answer. A set or merge gives the document a new version, against which
 * transactions check their reads, and schedules one pass over the listeners.
 */
#include "cloud/memory_backend.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <list>

#include "cloud/query_match.h"
#include "cloud/task.h"

namespace cloud {

namespace {

struct Stored {
  ValueMap data;
  // Taken from a counter shared by all documents, so a document removed and created again never
  // gets an old number back. A path without a document counts as version 0.
  std::int64_t version = 0;
};

struct Account {
  QString uid;
  QString email;  // lower-cased; "" for anonymous accounts
  QString password;
  QString displayName;
  bool anonymous = false;
};

// One subscription, either to a document (path, onDocument) or to a query (query, onQuery);
// isQuery tells which fields are in use.
struct ListenerEntry {
  int id = 0;
  bool isQuery = false;
  QString path;
  Query query;
  DocumentCallback onDocument;
  QueryCallback onQuery;
  ErrorCallback onError;
  // Makes the first snapshot go out even when it is empty or the document does not exist; from
  // then on only differences from `last` are delivered.
  bool delivered = false;
  std::vector<DocumentSnapshot> last;  // one entry for a document listener
};

QString describe(Write::Kind kind) {
  switch (kind) {
    case Write::Kind::set:
      return QStringLiteral("set");
    case Write::Kind::merge:
      return QStringLiteral("merge");
    case Write::Kind::remove:
      return QStringLiteral("remove");
  }
  return {};
}

}  // namespace

class MemoryCloud : public QObject {
 public:
  explicit MemoryCloud(std::shared_ptr<core::Clock> clock) : clock_(std::move(clock)) {}

  // Runs `work` on a later turn of the event loop and finishes the future with its value or
  // its error.
  // While the cloud answers nothing, the call's future stays unfinished for good.
  template <typename T>
  QFuture<T> later(std::function<T()> work) {
    // Shared because std::function and the timer's callable need something copyable, which
    // QPromise is not.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    if (unanswered_) {
      // The promise must be kept: destroying the last owner of an unfinished QPromise cancels its
      // future, and the caller would see an end. The work itself is dropped, so it does not run
      // even after the cloud answers again.
      unansweredCalls_.push_back(promise);
      return future;
    }
    // The cloud is the timer's context object, so the work does not run once the cloud is
    // destroyed. A call already waiting here when unanswered_ is set still gets its answer, since
    // the flag is read only when the call is made.
    QTimer::singleShot(0, this, [this, promise, work = std::move(work)] {
      try {
        if constexpr (std::is_void_v<T>) {
          work();
        } else {
          promise->addResult(work());
        }
        if (health_) health_->noteAnswered();
      } catch (...) {
        // Any exception of the work ends in the future, and health_ hears of it before the caller
        // does.
        if (health_) health_->noteFailure(std::current_exception());
        promise->setException(std::current_exception());
      }
      promise->finish();
    });
    return future;
  }

  void takeDocumentFailure() {
    // An outage stays until it is cleared and goes before the one-time failure, which remains
    // armed meanwhile.
    if (outage_) throw *outage_;
    if (failDocument_) {
      // Copied first, because reset() destroys the stored error; clearing it before the throw
      // makes exactly one call fail.
      CloudError e = *failDocument_;
      failDocument_.reset();
      throw e;
    }
  }
  void takeAuthFailure() {
    if (failAuth_) {
      CloudError e = *failAuth_;
      failAuth_.reset();
      throw e;
    }
  }

  // A missing document gives a snapshot with the path set, exists left false and no data, not an
  // error.
  DocumentSnapshot snapshot(const QString& path) const {
    DocumentSnapshot s;
    s.path = path;
    auto it = docs_.find(path);
    if (it != docs_.end()) {
      s.exists = true;
      s.data = it->second.data;
    }
    return s;
  }
  std::int64_t version(const QString& path) const {
    auto it = docs_.find(path);
    return it == docs_.end() ? 0 : it->second.version;
  }

  // Walks the whole map in path order, keeps the matches and leaves the final order to
  // orderForQuery.
  std::vector<DocumentSnapshot> run(const Query& q) const {
    std::vector<DocumentSnapshot> out;
    for (const auto& [path, stored] : docs_) {
      // Only the documents of the collection are copied: the cloud may hold a whole database.
      if (parentCollection(path) != q.collection) continue;
      DocumentSnapshot s{path, true, stored.data};
      if (queryMatches(q, s)) out.push_back(std::move(s));
    }
    orderForQuery(q, out);
    return out;
  }

  // Applies all writes or, when one is malformed, none.
  // Takes the writes: a batch of the database mirror holds a few MiB.
  void apply(std::vector<Write> writes) {
    // All paths are checked before the first write is made; a check inside the second loop would
    // leave the earlier writes of a refused batch in place.
    for (const auto& w : writes) {
      if (!isDocumentPath(w.path))
        throw CloudError::documents(QStringLiteral("invalid-argument"),
                                    QStringLiteral("Invalid document path."));
    }
    // Read once, so server timestamps in different documents of one batch are equal.
    const core::DateTime now = clock_->now().toUtc();
    // Writes take effect in order: a set followed by a merge on the same path merges into what the
    // set has just stored.
    for (auto& w : writes) {
      log_ << describe(w.kind) + QLatin1Char(' ') + w.path;
      if (w.kind == Write::Kind::remove) {
        docs_.erase(w.path);
        continue;
      }
      ValueMap data = std::move(w.data);
      resolveServerTimestamps(data, now);
      // Creates the entry when the path is new, so a merge into a missing document starts from an
      // empty map.
      Stored& stored = docs_[w.path];
      if (w.kind == Write::Kind::merge) {
        mergeInto(stored.data, data);
      } else {
        stored.data = std::move(data);
      }
      stored.version = ++versionCounter_;
    }
    scheduleNotify();
  }

  int addListener(ListenerEntry entry) {
    entry.id = ++listenerCounter_;
    listeners_.push_back(std::move(entry));
    // The first snapshot comes on a later turn, when the caller already has the Listener in hand.
    // Ids start at 1 and are not used again.
    scheduleNotify();
    return listenerCounter_;
  }
  void removeListener(int id) {
    listeners_.remove_if([id](const ListenerEntry& e) { return e.id == id; });
  }

  void scheduleNotify() {
    // Joins the changes of one turn: three commits before the timer fires lead to one pass, and
    // listeners see only the final state.
    if (notifyPending_) return;
    notifyPending_ = true;
    QTimer::singleShot(0, this, [this] {
      // Cleared before the pass, so that a write or a new listener made inside a callback
      // schedules another pass.
      notifyPending_ = false;
      notifyListeners();
    });
  }

  void notifyListeners() {
    if (unanswered_) return;
    // The ids are fixed before any callback runs; a listener added by a callback waits for the
    // pass that addListener schedules.
    std::vector<int> ids;
    for (const auto& e : listeners_) ids.push_back(e.id);
    for (int id : ids) {
      // A callback may remove listeners (its own too): look each one up again.
      auto it = std::find_if(listeners_.begin(), listeners_.end(),
                             [id](const ListenerEntry& e) { return e.id == id; });
      if (it == listeners_.end()) continue;
      std::vector<DocumentSnapshot> now =
          it->isQuery ? run(it->query) : std::vector<DocumentSnapshot>{snapshot(it->path)};
      if (it->delivered && sameSnapshots(now, it->last)) continue;
      // Both fields are set before the callback, because the entry may be gone when it returns.
      it->delivered = true;
      it->last = now;
      // A snapshot delivered: the cloud is there (as a stream's answer tells the real client).
      if (health_) health_->noteReached();
      if (it->isQuery) {
        // A copy is called, since a callback that drops its own listener destroys the entry and
        // the function stored in it.
        QueryCallback cb = it->onQuery;
        cb(now);
      } else {
        DocumentCallback cb = it->onDocument;
        cb(now.front());
      }
    }
  }

  // Ends the listeners whose document or collection path starts with the prefix with the error.
  void failListeners(const QString& prefix, const CloudError& error) {
    // The entries are erased first and the callbacks called afterwards, so a callback may add or
    // drop listeners without disturbing this loop. The Listener handle stays with its owner; its
    // later removeListener finds no such id and does nothing.
    std::vector<ErrorCallback> failed;
    for (auto it = listeners_.begin(); it != listeners_.end();) {
      const QString& path = it->isQuery ? it->query.collection : it->path;
      // A plain text comparison, not by path segment: the prefix "a/b" also matches "a/bc".
      if (path.startsWith(prefix)) {
        failed.push_back(it->onError);
        it = listeners_.erase(it);
      } else {
        ++it;
      }
    }
    for (const ErrorCallback& cb : failed)
      if (cb) cb(error);
  }

  // Pads the counter to four digits: the first account gets "uid-0001", the twelfth "uid-0012".
  QString newUid() { return QStringLiteral("uid-%1").arg(++uidCounter_, 4, 10, QLatin1Char('0')); }

  std::shared_ptr<core::Clock> clock_;
  // Clears itself when the object it points to is destroyed, hence the check before each use.
  QPointer<CallHealth> health_;
  bool unanswered_ = false;
  std::vector<std::shared_ptr<void>> unansweredCalls_;
  std::map<QString, Stored> docs_;
  std::map<QString, Account> accounts_;  // by uid
  std::list<ListenerEntry> listeners_;
  std::optional<CloudError> failDocument_;
  std::optional<CloudError> outage_;
  std::optional<CloudError> failAuth_;
  std::function<void()> beforeCommit_;
  // Counts runs of a transaction body over all transactions: one that commits after a single
  // conflict adds 2.
  int attempts_ = 0;
  QStringList resets_;
  // A call that ends in an injected failure leaves no line, because the failure is raised before
  // the call is logged.
  QStringList log_;
  std::int64_t versionCounter_ = 0;
  int listenerCounter_ = 0;
  int uidCounter_ = 0;
  bool notifyPending_ = false;
};

namespace {

// Handle of one subscription; destroying it unsubscribes. The weak pointer lets it outlive the
// cloud and keeps it from holding the cloud alive.
class MemoryListener final : public Listener {
 public:
  MemoryListener(std::weak_ptr<MemoryCloud> cloud, int id) : cloud_(std::move(cloud)), id_(id) {}
  ~MemoryListener() override {
    if (auto c = cloud_.lock()) c->removeListener(id_);
  }

 private:
  std::weak_ptr<MemoryCloud> cloud_;
  int id_;
};

class MemoryTransaction final : public Transaction {
 public:
  explicit MemoryTransaction(std::shared_ptr<MemoryCloud> cloud) : cloud_(std::move(cloud)) {}

  QFuture<DocumentSnapshot> get(const QString& path) override {
    auto cloud = cloud_;
    // Points into this transaction, which must therefore live until the read has finished;
    // runMemoryTransaction holds it while the body is awaited.
    auto* reads = &reads_;
    return cloud->later<DocumentSnapshot>([cloud, reads, path] {
      cloud->takeDocumentFailure();
      cloud->log_ << QStringLiteral("transaction get ") + path;
      // emplace keeps the version of the first read. If a path is read at version 3 and again at
      // version 5, 3 stays recorded and the commit counts as a conflict.
      reads->emplace(path, cloud->version(path));
      return cloud->snapshot(path);
    });
  }

  // Compares each path read with its present version. A path that was missing is recorded as 0, so
  // its creation by someone else is noticed, as is the removal of a document that was there.
  bool readsUnchanged() const {
    for (const auto& [path, version] : reads_)
      if (cloud_->version(path) != version) return false;
    return true;
  }

 private:
  std::shared_ptr<MemoryCloud> cloud_;
  std::map<QString, std::int64_t> reads_;
};

// Optimistic transaction: runs the body, then commits its writes if nothing it read has changed,
// else starts over with a fresh MemoryTransaction. An exception from the body leaves the coroutine
// before any write is applied.
Task<void> runMemoryTransaction(std::shared_ptr<MemoryCloud> cloud, TransactionBody body) {
  constexpr int kMaxAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    ++cloud->attempts_;
    auto tx = std::make_shared<MemoryTransaction>(cloud);
    co_await body(*tx);
    // Taken out before the call, so the hook runs for one attempt only. It comes before the
    // version check: a putDocument in the hook on a path the body read forces a retry, which then
    // sees the new data.
    if (auto hook = std::exchange(cloud->beforeCommit_, nullptr)) hook();
    if (tx->readsUnchanged()) {
      std::vector<Write> writes = tx->writes().writes();
      // Built before the co_await: g++ 12 destroys temporaries of a co_await expression twice.
      QFuture<void> committed = cloud->later<void>([cloud, writes] {
        cloud->takeDocumentFailure();
        cloud->apply(writes);
      });
      co_await committed;
      co_return;
    }
    // The fifth conflict in a row ends the transaction with "aborted" and none of its writes
    // applied.
    if (attempt == kMaxAttempts)
      throw CloudError::documents(QStringLiteral("aborted"),
                                  QStringLiteral("Transaction failed after repeated conflicts."));
  }
}

class MemoryDocuments final : public Documents {
 public:
  explicit MemoryDocuments(std::shared_ptr<MemoryCloud> cloud) : cloud_(std::move(cloud)) {}

  QFuture<DocumentSnapshot> get(const QString& path) override {
    auto cloud = cloud_;
    return cloud->later<DocumentSnapshot>([cloud, path] {
      cloud->takeDocumentFailure();
      cloud->log_ << QStringLiteral("get ") + path;
      if (!isDocumentPath(path))
        throw CloudError::documents(QStringLiteral("invalid-argument"),
                                    QStringLiteral("Invalid document path."));
      return cloud->snapshot(path);
    });
  }

  QFuture<std::vector<DocumentSnapshot>> query(const Query& q) override {
    auto cloud = cloud_;
    return cloud->later<std::vector<DocumentSnapshot>>([cloud, q] {
      cloud->takeDocumentFailure();
      cloud->log_ << QStringLiteral("query ") + q.collection;
      return cloud->run(q);
    });
  }

  QFuture<void> set(const QString& path, ValueMap data) override {
    return writeOne(Write{Write::Kind::set, path, std::move(data)});
  }
  QFuture<void> merge(const QString& path, ValueMap data) override {
    return writeOne(Write{Write::Kind::merge, path, std::move(data)});
  }
  QFuture<void> remove(const QString& path) override {
    return writeOne(Write{Write::Kind::remove, path, {}});
  }

  QFuture<void> commit(WriteBatch batch) override {
    auto cloud = cloud_;
    // The work is held in a copyable std::function, so the writes sit behind a shared pointer and
    // can be moved into apply() without copying the batch.
    auto writes = std::make_shared<std::vector<Write>>(std::move(batch).takeWrites());
    return cloud->later<void>([cloud, writes] {
      cloud->takeDocumentFailure();
      cloud->apply(std::move(*writes));
    });
  }

  QFuture<void> runTransaction(TransactionBody body) override {
    return runMemoryTransaction(cloud_, std::move(body));
  }

  std::unique_ptr<Listener> listen(const QString& documentPath, DocumentCallback onSnapshot,
                                   ErrorCallback onError) override {
    ListenerEntry e;
    e.path = documentPath;
    e.onDocument = std::move(onSnapshot);
    e.onError = std::move(onError);
    return std::make_unique<MemoryListener>(cloud_, cloud_->addListener(std::move(e)));
  }

  std::unique_ptr<Listener> listen(const Query& query, QueryCallback onSnapshot,
                                   ErrorCallback onError) override {
    ListenerEntry e;
    e.isQuery = true;
    e.query = query;
    e.onQuery = std::move(onSnapshot);
    e.onError = std::move(onError);
    return std::make_unique<MemoryListener>(cloud_, cloud_->addListener(std::move(e)));
  }

 private:
  QFuture<void> writeOne(Write w) {
    auto cloud = cloud_;
    return cloud->later<void>([cloud, w] {
      cloud->takeDocumentFailure();
      cloud->apply({w});
    });
  }

  std::shared_ptr<MemoryCloud> cloud_;
};

bool validEmail(const QString& email) {
  // Asks for one "@" with text free of spaces on both sides: "a@b" passes, "a@b@c" and "a b@c" do
  // not.
  static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
  return re.match(email).hasMatch();
}

// The sign-in state of one app. Accounts live in the shared cloud, user_ only here, so apps can be
// signed in as different users at the same time.
class MemoryAuth final : public Auth {
 public:
  explicit MemoryAuth(std::shared_ptr<MemoryCloud> cloud) : cloud_(std::move(cloud)) {}

  std::optional<CloudUser> currentUser() const override { return user_; }

  // Runs the step later, unless this sign-in is gone by then.
  template <typename T>
  QFuture<T> later(std::function<T()> work) {
    // The steps use a raw `this`; the guard ends the call with "cancelled" when this object was
    // destroyed before the step's turn came.
    QPointer<MemoryAuth> self(this);
    return cloud_->later<T>([self, work = std::move(work)]() -> T {
      if (!self) throw CloudError::auth(QStringLiteral("cancelled"));
      return work();
    });
  }

  QFuture<CloudUser> createUser(const QString& email, const QString& password) override {
    // Lower-cased here as in the other calls that take an email, because accounts store the
    // address in that form and are compared exactly.
    return later<CloudUser>([this, email = email.toLower(), password] {
      cloud_->takeAuthFailure();
      if (!validEmail(email)) throw authErrorFromRest(QStringLiteral("INVALID_EMAIL"));
      if (password.size() < 6)
        throw authErrorFromRest(
            QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters"));
      for (const auto& [uid, a] : cloud_->accounts_)
        if (a.email == email) throw authErrorFromRest(QStringLiteral("EMAIL_EXISTS"));
      Account a{cloud_->newUid(), email, password, QString(), false};
      cloud_->accounts_[a.uid] = a;
      return signIn(a);
    });
  }

  QFuture<CloudUser> signInWithPassword(const QString& email, const QString& password) override {
    return later<CloudUser>([this, email = email.toLower(), password] {
      cloud_->takeAuthFailure();
      // Also rejects an empty address, so the anonymous accounts, whose email is empty, cannot
      // match below.
      if (!validEmail(email)) throw authErrorFromRest(QStringLiteral("INVALID_EMAIL"));
      for (const auto& [uid, a] : cloud_->accounts_) {
        if (a.email != email) continue;
        if (a.password != password) throw authErrorFromRest(QStringLiteral("INVALID_PASSWORD"));
        return signIn(a);
      }
      throw authErrorFromRest(QStringLiteral("EMAIL_NOT_FOUND"));
    });
  }

  QFuture<CloudUser> signInAnonymously() override {
    return later<CloudUser>([this] {
      cloud_->takeAuthFailure();
      // Each call makes a new account, so two anonymous sign-ins add 2 to anonymousAccountCount().
      Account a{cloud_->newUid(), QString(), QString(), QString(), true};
      cloud_->accounts_[a.uid] = a;
      return signIn(a);
    });
  }

  QFuture<CloudUser> signInWithRefreshToken(const QString& refreshToken, bool) override {
    return later<CloudUser>([this, refreshToken] {
      cloud_->takeAuthFailure();
      const QString prefix = QStringLiteral("memory-refresh-");
      // The token is the prefix followed by the uid: "memory-refresh-uid-0001" looks up
      // "uid-0001". Nothing else is stored for it, so it stays usable after signOut() while the
      // account exists.
      const auto found = refreshToken.startsWith(prefix)
                             ? cloud_->accounts_.find(refreshToken.mid(prefix.size()))
                             : cloud_->accounts_.end();
      if (found == cloud_->accounts_.end())
        throw authErrorFromRest(QStringLiteral("INVALID_REFRESH_TOKEN"));
      return signIn(found->second);
    });
  }

  QString refreshToken() const override {
    return user_ ? QStringLiteral("memory-refresh-") + user_->uid : QString();
  }

  QFuture<void> updateDisplayName(const QString& name) override {
    return later<void>([this, name] {
      cloud_->takeAuthFailure();
      if (!user_) throw authErrorFromRest(QStringLiteral("INVALID_ID_TOKEN"));
      cloud_->accounts_[user_->uid].displayName = name;
      // user_ is a copy made at sign-in, so the name has to be set in both places. This changes no
      // user and emits no userChanged.
      user_->displayName = name;
    });
  }

  QFuture<void> sendPasswordResetEmail(const QString& email) override {
    return later<void>([this, email = email.toLower()] {
      cloud_->takeAuthFailure();
      for (const auto& [uid, a] : cloud_->accounts_) {
        if (a.email == email) {
          cloud_->resets_ << email;
          return;
        }
      }
      throw authErrorFromRest(QStringLiteral("EMAIL_NOT_FOUND"));
    });
  }

  // Gives an empty string when nobody is signed in, not an error, and leaves a failure set by
  // failNextAuthCall for the next call that takes it.
  QFuture<QString> idToken(bool) override {
    return later<QString>(
        [this] { return user_ ? QStringLiteral("memory-token-") + user_->uid : QString(); });
  }

  QFuture<void> signOut() override {
    return later<void>([this] {
      // Signing out twice succeeds, and userChanged comes only with the first.
      if (!user_) return;
      user_.reset();
      Q_EMIT userChanged();
    });
  }

 private:
  CloudUser signIn(const Account& a) {
    user_ = CloudUser{a.uid, a.email, a.displayName, a.anonymous};
    // Emitted while the step still runs: directly connected slots see the new currentUser() before
    // the caller's future finishes.
    Q_EMIT userChanged();
    return *user_;
  }

  std::shared_ptr<MemoryCloud> cloud_;
  std::optional<CloudUser> user_;
};

class MemoryApp final : public CloudApp {
 public:
  explicit MemoryApp(const std::shared_ptr<MemoryCloud>& cloud) : auth_(cloud), documents_(cloud) {}
  Auth& auth() override { return auth_; }
  Documents& documents() override { return documents_; }

 private:
  MemoryAuth auth_;
  MemoryDocuments documents_;
};

}  // namespace

MemoryBackend::MemoryBackend(std::shared_ptr<core::Clock> clock)
    : cloud_(std::make_shared<MemoryCloud>(std::move(clock))) {
  cloud_->health_ = &health();
}

MemoryBackend::~MemoryBackend() = default;

CloudApp& MemoryBackend::defaultApp() { return app(QStringLiteral("[DEFAULT]")); }

CloudApp& MemoryBackend::app(const QString& name) {
  auto& slot = apps_[name];
  // Made at first use; later calls with the same name return the same app with its sign-in.
  if (!slot) slot = std::make_unique<MemoryApp>(cloud_);
  return *slot;
}

QStringList MemoryBackend::appNames() const {
  QStringList names;
  for (const auto& [name, app] : apps_) names << name;
  return names;
}

// Adds the account at once, without the checks of createUser, signing nobody in.
QString MemoryBackend::addAccount(const QString& email, const QString& password,
                                  const QString& displayName) {
  Account a{cloud_->newUid(), email.toLower(), password, displayName, false};
  cloud_->accounts_[a.uid] = a;
  return a.uid;
}

bool MemoryBackend::hasAccount(const QString& email) const {
  for (const auto& [uid, a] : cloud_->accounts_)
    if (a.email == email.toLower()) return true;
  return false;
}

int MemoryBackend::anonymousAccountCount() const {
  int n = 0;
  for (const auto& [uid, a] : cloud_->accounts_)
    if (a.anonymous) ++n;
  return n;
}

// Only the account goes: an app already signed in with it keeps its user_, while the next sign-in
// by password or refresh token fails.
void MemoryBackend::removeAccount(const QString& uid) { cloud_->accounts_.erase(uid); }

void MemoryBackend::failListeners(const QString& pathPrefix, const CloudError& error) {
  cloud_->failListeners(pathPrefix, error);
}

// Writes at once instead of through later(), so outages and injected failures do not apply and
// documentCalls() gets no line. The new version makes a running transaction that has read the path
// start over.
void MemoryBackend::putDocument(const QString& path, ValueMap data) {
  Stored& s = cloud_->docs_[path];
  resolveServerTimestamps(data, cloud_->clock_->now().toUtc());
  s.data = std::move(data);
  s.version = ++cloud_->versionCounter_;
  cloud_->scheduleNotify();
}

std::optional<ValueMap> MemoryBackend::document(const QString& path) const {
  auto it = cloud_->docs_.find(path);
  if (it == cloud_->docs_.end()) return std::nullopt;
  return it->second.data;
}

QStringList MemoryBackend::documentPaths(const QString& prefix) const {
  QStringList out;
  for (const auto& [path, s] : cloud_->docs_)
    if (path.startsWith(prefix)) out << path;
  return out;
}

QFuture<bool> MemoryBackend::probe() {
  return cloud_
      ->later<bool>([cloud = cloud_.get()] {
        // Thrown, not returned as false, so that later() reports the failure to health_; onFailed
        // then turns it into false. An outage that isUnreachedError does not accept still gives
        // true, since the cloud did answer.
        if (cloud->outage_ && isUnreachedError(*cloud->outage_)) throw *cloud->outage_;
        return true;
      })
      .onFailed([] { return false; });
}

void MemoryBackend::failNextDocumentCall(const CloudError& error) { cloud_->failDocument_ = error; }

void MemoryBackend::setDocumentOutage(std::optional<CloudError> error) {
  cloud_->outage_ = std::move(error);
}

// Calls made while this is on stay unfinished even after it is turned off; only calls made
// afterwards are answered.
void MemoryBackend::setUnanswered(bool unanswered) {
  cloud_->unanswered_ = unanswered;
  // What changed meanwhile reaches the listeners once the cloud answers again.
  if (!unanswered) cloud_->scheduleNotify();
}

void MemoryBackend::failNextAuthCall(const CloudError& error) { cloud_->failAuth_ = error; }

// Holds one hook at a time: a second call replaces a hook not yet run, and after it has run it
// must be set again.
void MemoryBackend::setBeforeTransactionCommit(std::function<void()> hook) {
  cloud_->beforeCommit_ = std::move(hook);
}

int MemoryBackend::transactionAttempts() const { return cloud_->attempts_; }

QStringList MemoryBackend::passwordResetEmails() const { return cloud_->resets_; }

QStringList MemoryBackend::documentCalls() const { return cloud_->log_; }

}  // namespace cloud
