#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cloud/cloud_error.h"
#include "cloud/cloud_value.h"

// The cloud as the services see it: a document database (documents, collections, queries,
// listeners, batches, transactions) and a sign-in service (password and anonymous accounts),
// reached through named app instances that share the same project. Every future finishes, and
// every listener callback runs, on the UI thread, on a later turn of its event loop; the work in
// between runs elsewhere.
namespace cloud {

// --- Documents ---

struct DocumentSnapshot {
  QString path;  // "restaurantClients/main"
  bool exists = false;
  ValueMap data;
  QString id() const;  // the last segment of the path
};

enum class FilterOp {
  equal,
  notEqual,
  less,
  lessOrEqual,
  greater,
  greaterOrEqual,
  arrayContains,
  in
};

struct FieldFilter {
  QString field;  // a dotted field path
  FilterOp op = FilterOp::equal;
  Value value;
};

struct FieldOrder {
  QString field;
  bool descending = false;
};

// A query of one collection: all filters must hold; documents that lack an ordering field are
// left out, as the cloud does.
struct Query {
  QString collection;  // "restaurants/main/orders"
  std::vector<FieldFilter> filters;
  std::vector<FieldOrder> orderBy;
  int limit = 0;  // 0: no limit

  Query() = default;
  explicit Query(QString collectionPath) : collection(std::move(collectionPath)) {}
  Query& where(const QString& field, FilterOp op, Value value);
  Query& orderedBy(const QString& field, bool descending = false);
  Query& limitedTo(int n);
};

struct Write {
  enum class Kind { set, merge, remove };
  Kind kind = Kind::set;
  QString path;
  ValueMap data;  // set: the whole document; merge: the fields to change, nested maps merged
};

// Writes committed together: all of them or none.
class WriteBatch {
 public:
  void set(const QString& path, ValueMap data) { add(Write::Kind::set, path, std::move(data)); }
  void merge(const QString& path, ValueMap data) { add(Write::Kind::merge, path, std::move(data)); }
  void remove(const QString& path) { add(Write::Kind::remove, path, {}); }
  const std::vector<Write>& writes() const { return writes_; }
  std::vector<Write> takeWrites() && { return std::move(writes_); }
  bool empty() const { return writes_.empty(); }

 private:
  void add(Write::Kind kind, const QString& path, ValueMap data) {
    writes_.push_back(Write{kind, path, std::move(data)});
  }
  std::vector<Write> writes_;
};

// Inside a transaction body: reads see the documents as of the transaction, writes are held
// until the body has finished and then committed together.
class Transaction {
 public:
  virtual ~Transaction() = default;
  virtual QFuture<DocumentSnapshot> get(const QString& path) = 0;
  void set(const QString& path, ValueMap data) { writes_.set(path, std::move(data)); }
  void merge(const QString& path, ValueMap data) { writes_.merge(path, std::move(data)); }
  void remove(const QString& path) { writes_.remove(path); }
  const WriteBatch& writes() const { return writes_; }
  void clearWrites() { writes_ = WriteBatch(); }

 private:
  WriteBatch writes_;
};

// The body may run more than once: when a document it read changed before the commit, the
// writes are dropped and the body runs again on fresh reads (at most five times in all). An
// error of the body ends the transaction with nothing written.
using TransactionBody = std::function<QFuture<void>(Transaction&)>;

// A live listener; it stops when this handle is destroyed. No callback runs after that.
class Listener {
 public:
  virtual ~Listener() = default;
};

using DocumentCallback = std::function<void(const DocumentSnapshot&)>;
using QueryCallback = std::function<void(const std::vector<DocumentSnapshot>&)>;
using ErrorCallback = std::function<void(const CloudError&)>;

class Documents {
 public:
  virtual ~Documents() = default;

  // A missing document is a snapshot with `exists` false, not an error.
  virtual QFuture<DocumentSnapshot> get(const QString& path) = 0;
  virtual QFuture<std::vector<DocumentSnapshot>> query(const Query& query) = 0;
  virtual QFuture<void> set(const QString& path, ValueMap data) = 0;
  virtual QFuture<void> merge(const QString& path, ValueMap data) = 0;
  virtual QFuture<void> remove(const QString& path) = 0;
  virtual QFuture<void> commit(WriteBatch batch) = 0;
  virtual QFuture<void> runTransaction(TransactionBody body) = 0;

  // The first callback brings the current state; each later one the state after a change. After
  // an error no further callback comes.
  virtual std::unique_ptr<Listener> listen(const QString& documentPath, DocumentCallback onSnapshot,
                                           ErrorCallback onError) = 0;
  virtual std::unique_ptr<Listener> listen(const Query& query, QueryCallback onSnapshot,
                                           ErrorCallback onError) = 0;

  QFuture<std::vector<DocumentSnapshot>> collection(const QString& path) {
    return query(Query(path));
  }
};

// --- Sign-in ---

struct CloudUser {
  QString uid;
  QString email;
  QString displayName;
  bool anonymous = false;
};

class Auth : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual std::optional<CloudUser> currentUser() const = 0;
  // True while a sign-in kept from an earlier run is being restored; userChanged follows.
  virtual bool restoring() const { return false; }

  // Creates an e-mail and password account and signs it in.
  virtual QFuture<CloudUser> createUser(const QString& email, const QString& password) = 0;
  virtual QFuture<CloudUser> signInWithPassword(const QString& email, const QString& password) = 0;
  virtual QFuture<CloudUser> signInAnonymously() = 0;
  // Signs in again the account whose refresh token a device kept from an earlier run. Fails with
  // an auth error when the token no longer stands for an account.
  virtual QFuture<CloudUser> signInWithRefreshToken(const QString& refreshToken,
                                                    bool anonymous) = 0;
  // The signed-in account's refresh token, "" when nobody is signed in: what a device keeps to
  // sign the same account in at its next start. Never logged or shown.
  virtual QString refreshToken() const = 0;
  virtual QFuture<void> updateDisplayName(const QString& name) = 0;
  virtual QFuture<void> sendPasswordResetEmail(const QString& email) = 0;
  // The signed-in account's token for document calls, refreshed when it is about to expire (or
  // always with `forceRefresh`). "" when nobody is signed in.
  virtual QFuture<QString> idToken(bool forceRefresh = false) = 0;
  virtual QFuture<void> signOut() = 0;

 Q_SIGNALS:
  // The signed-in account changed: signed in, signed out, or another account.
  void userChanged();
};

// One app instance: its own sign-in and the documents as that sign-in sees them.
class CloudApp {
 public:
  virtual ~CloudApp() = default;
  virtual Auth& auth() = 0;
  virtual Documents& documents() = 0;
};

// Whether the cloud answers the program's calls. Every call that ends tells it: one that did not
// reach the cloud (no connection, no answer in time) makes it unreachable; the next answer of any
// kind, a refusal too, makes it reachable again. The sync light follows it, and the app's cloud
// steps count its answers to tell a slow step from one that the cloud stopped answering. Used on
// the UI thread only.
class CallHealth : public QObject {
  Q_OBJECT

 public:
  // A call ended with an answer of the cloud.
  void noteAnswered();
  // Something of the cloud was heard (a listener's snapshot) that was no call's answer.
  void noteReached();
  void noteUnreached();
  // A call ended with this error: unreached when it says so (isUnreachedError), else answered.
  void noteFailure(const std::exception_ptr& error);
  void noteFailure(const CloudError& error);

  bool unreachable() const { return unreachable_; }
  // How many calls have been answered so far.
  quint64 answers() const { return answers_; }

 Q_SIGNALS:
  void reachabilityChanged();

 private:
  void setUnreachable(bool unreachable);
  bool unreachable_ = false;
  quint64 answers_ = 0;
};

// The errors of calls that never reached the cloud or got no answer in time.
bool isUnreachedError(const CloudError& error);

class CloudBackend {
 public:
  virtual ~CloudBackend() = default;

  // What the calls of every app instance of this backend came to lately.
  virtual CallHealth& health() { return health_; }

  // The options are set and the backend has answered; until then every service refuses with
  // its fixed text and nothing is sent.
  virtual bool available() const = 0;
  virtual CloudApp& defaultApp() = 0;
  // A further app instance with the default app's options, made on first use and kept.
  virtual CloudApp& app(const QString& name) = 0;
  // Asks the document service one small question: true when it answered (a refusal too). The
  // health follows the answer. Sent while the cloud is unreachable, to find out when it answers
  // again without waiting for a step's back-off.
  virtual QFuture<bool> probe();

 private:
  CallHealth health_;
};

}  // namespace cloud
