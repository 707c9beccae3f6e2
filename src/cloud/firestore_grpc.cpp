/*
 * Speaks the Firestore v1 API over gRPC: reads, queries, commits, transactions and listeners, with
 * conversion between Value trees and protobuf. A one-shot call gets a token from Auth, blocks on a
 * pool worker, and has its result queued back to the thread of GrpcDocuments, where the promise is
 * fulfilled. A listener has a thread of its own that reads one stream and queues whole states back
 * to its object. In both classes mutex_ guards the pointers to running contexts, so that a
 * destructor can cancel a blocked call before it waits for the thread. Answers come as queued
 * calls, so both objects need a running event loop.
 */
#include "cloud/firestore_grpc.h"

#include <grpcpp/grpcpp.h>

#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "cloud/query_match.h"
#include "cloud/task.h"
#include "google/firestore/v1/firestore.grpc.pb.h"

namespace cloud {

namespace v1 = google::firestore::v1;

namespace {

constexpr int kCallDeadlineSeconds = 30;
constexpr int kMaxTransactionAttempts = 5;
// A stream carries a single target, so a fixed id is enough; runStream looks for it in the ids of
// a document change.
constexpr int kListenTargetId = 1;

// Stands in for void, which std::optional cannot hold: work for a QFuture<void> returns Unit, and
// call then finishes the promise without a result.
struct Unit {};
template <typename T>
using Held = std::conditional_t<std::is_void_v<T>, Unit, T>;

std::string utf8(const QString& s) { return s.toStdString(); }
QString text(const std::string& s) { return QString::fromStdString(s); }

// --- Values ---

void toProto(const Value& value, v1::Value* out) {
  switch (value.kind()) {
    case Value::Kind::null:
    case Value::Kind::serverTime:  // taken out of the fields before; never sent as a value
      out->set_null_value(google::protobuf::NULL_VALUE);
      break;
    case Value::Kind::boolean:
      out->set_boolean_value(value.toBool());
      break;
    case Value::Kind::integer:
      out->set_integer_value(value.toInteger());
      break;
    case Value::Kind::number:
      out->set_double_value(value.toDouble());
      break;
    case Value::Kind::text:
      out->set_string_value(utf8(value.toText()));
      break;
    case Value::Kind::timestamp: {
      const std::int64_t us = value.toTimestamp().microsecondsSinceEpoch();
      std::int64_t seconds = us / 1'000'000;
      std::int64_t micros = us % 1'000'000;
      // Division truncates towards zero, but the protobuf timestamp wants nanos that count
      // forward, also before 1970. With us = -1,500,000 the division gives -1 s and -500,000 us;
      // the correction makes it -2 s and +500,000 us, sent as 500,000,000 nanos.
      if (micros < 0) {
        micros += 1'000'000;
        seconds -= 1;
      }
      out->mutable_timestamp_value()->set_seconds(seconds);
      out->mutable_timestamp_value()->set_nanos(static_cast<int>(micros * 1000));
      break;
    }
    case Value::Kind::bytes: {
      const QByteArray b = value.toBytes();
      out->set_bytes_value(std::string(b.constData(), static_cast<std::size_t>(b.size())));
      break;
    }
    case Value::Kind::list: {
      auto* array = out->mutable_array_value();
      for (const auto& e : value.toList()) toProto(e, array->add_values());
      break;
    }
    case Value::Kind::map: {
      auto* fields = out->mutable_map_value()->mutable_fields();
      for (const auto& [k, v] : value.toMap()) toProto(v, &(*fields)[utf8(k)]);
      break;
    }
  }
}

ValueMap fieldsFromProto(const google::protobuf::Map<std::string, v1::Value>& fields);

Value fromProto(const v1::Value& v) {
  switch (v.value_type_case()) {
    case v1::Value::kBooleanValue:
      return Value(v.boolean_value());
    case v1::Value::kIntegerValue:
      return Value(static_cast<std::int64_t>(v.integer_value()));
    case v1::Value::kDoubleValue:
      return Value(v.double_value());
    // Nanoseconds are cut to microseconds: 1 s and 2,500 ns become 1,000,002 us. Times before 1970
    // come out right, as -2 s and 500,000,000 ns give -1,500,000 us.
    case v1::Value::kTimestampValue:
      return Value(core::DateTime::fromMicrosecondsSinceEpoch(
          v.timestamp_value().seconds() * 1'000'000 + v.timestamp_value().nanos() / 1000, true));
    case v1::Value::kStringValue:
      return Value(text(v.string_value()));
    case v1::Value::kBytesValue:
      return Value::bytes(QByteArray::fromStdString(v.bytes_value()));
    // References and geo points have no kind of their own in Value: they become text and a map,
    // and toProto would send them back as such.
    case v1::Value::kReferenceValue:
      return Value(text(v.reference_value()));
    case v1::Value::kGeoPointValue:
      return Value(ValueMap{{QStringLiteral("latitude"), v.geo_point_value().latitude()},
                            {QStringLiteral("longitude"), v.geo_point_value().longitude()}});
    case v1::Value::kArrayValue: {
      ValueList list;
      for (const auto& e : v.array_value().values()) list.push_back(fromProto(e));
      return Value(std::move(list));
    }
    case v1::Value::kMapValue:
      return Value(fieldsFromProto(v.map_value().fields()));
    default:
      return Value();
  }
}

// The cloud keeps no field order; sorted keys keep what we hand out stable.
ValueMap fieldsFromProto(const google::protobuf::Map<std::string, v1::Value>& fields) {
  std::vector<const std::string*> keys;
  keys.reserve(fields.size());
  for (const auto& [k, v] : fields) keys.push_back(&k);
  std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return *a < *b; });
  ValueMap out;
  for (const auto* k : keys) out.set(text(*k), fromProto(fields.at(*k)));
  return out;
}

// --- Field paths ---

QString encodeSegment(const QString& segment) {
  static const QRegularExpression simple(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
  if (simple.match(segment).hasMatch()) return segment;
  // Backslashes are doubled first; the other way round, those added in front of backquotes would
  // be doubled too. A key such as order-id fails the pattern and goes out between backquotes.
  QString escaped = segment;
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  escaped.replace(QLatin1Char('`'), QStringLiteral("\\`"));
  return QLatin1Char('`') + escaped + QLatin1Char('`');
}

QString encodePath(const QStringList& segments) {
  QStringList out;
  for (const auto& s : segments) out << encodeSegment(s);
  return out.join(QLatin1Char('.'));
}

// Dots split here, so address.city means city inside address, and a key that itself contains a dot
// cannot be named this way. collectFields differs: it takes keys whole, and encodeSegment quotes
// such a key.
QString encodeDotted(const QString& dotted) { return encodePath(dotted.split(QLatin1Char('.'))); }

// Fields to send (server-time markers left out), the leaf paths a merge names and the paths
// that take the server's time.
void collectFields(const ValueMap& data, const QStringList& prefix,
                   google::protobuf::Map<std::string, v1::Value>* fields, QStringList* leaves,
                   QStringList* serverTimes) {
  // Example: {a: 1, b: {c: 2, t: server time}, m: {}} fills fields with a, b {c} and m, leaves
  // with a, b.c and m, and serverTimes with b.t. Maps are taken apart so that a merge touches just
  // the keys given; an empty map has no key to name and is a leaf itself, as is a list.
  for (const auto& [key, value] : data) {
    QStringList path = prefix;
    path << key;
    if (value.isServerTimestamp()) {
      serverTimes->push_back(encodePath(path));
    } else if (value.isMap() && !value.toMap().empty()) {
      v1::Value nested;
      auto* nestedFields = nested.mutable_map_value()->mutable_fields();
      collectFields(value.toMap(), path, nestedFields, leaves, serverTimes);
      // A map that held only server-time markers is still sent, so that the merge keeps it a map.
      (*fields)[utf8(key)] = nested;
    } else {
      toProto(value, &(*fields)[utf8(key)]);
      leaves->push_back(encodePath(path));
    }
  }
}

// A set sends no mask and so replaces the whole document; a merge names its leaves in the mask,
// and fields outside it stay as they are.
v1::Write toWrite(const Write& w, const QString& docsRoot) {
  v1::Write out;
  const std::string name = utf8(docsRoot + QLatin1Char('/') + w.path);
  if (w.kind == Write::Kind::remove) {
    out.set_delete_(name);
    return out;
  }
  auto* doc = out.mutable_update();
  doc->set_name(name);
  QStringList leaves;
  QStringList serverTimes;
  collectFields(w.data, {}, doc->mutable_fields(), &leaves, &serverTimes);
  if (w.kind == Write::Kind::merge) {
    // Created even when leaves is empty, as in a merge of server times alone: a present mask
    // without paths leaves the stored fields be, while a missing one would turn the write into a
    // replacement.
    auto* mask = out.mutable_update_mask();
    for (const auto& p : leaves) mask->add_field_paths(utf8(p));
  }
  for (const auto& p : serverTimes) {
    auto* t = out.add_update_transforms();
    t->set_field_path(utf8(p));
    t->set_set_to_server_value(v1::DocumentTransform::FieldTransform::REQUEST_TIME);
  }
  return out;
}

// --- Queries ---

v1::StructuredQuery::FieldFilter::Operator toOperator(FilterOp op) {
  using F = v1::StructuredQuery::FieldFilter;
  switch (op) {
    case FilterOp::equal:
      return F::EQUAL;
    case FilterOp::notEqual:
      return F::NOT_EQUAL;
    case FilterOp::less:
      return F::LESS_THAN;
    case FilterOp::lessOrEqual:
      return F::LESS_THAN_OR_EQUAL;
    case FilterOp::greater:
      return F::GREATER_THAN;
    case FilterOp::greaterOrEqual:
      return F::GREATER_THAN_OR_EQUAL;
    case FilterOp::arrayContains:
      return F::ARRAY_CONTAINS;
    case FilterOp::in:
      return F::IN;
  }
  return F::EQUAL;
}

void toFilter(const FieldFilter& f, v1::StructuredQuery::Filter* out) {
  if (f.value.isNull() && (f.op == FilterOp::equal || f.op == FilterOp::notEqual)) {
    auto* u = out->mutable_unary_filter();
    u->mutable_field()->set_field_path(utf8(encodeDotted(f.field)));
    u->set_op(f.op == FilterOp::equal ? v1::StructuredQuery::UnaryFilter::IS_NULL
                                      : v1::StructuredQuery::UnaryFilter::IS_NOT_NULL);
    return;
  }
  auto* ff = out->mutable_field_filter();
  ff->mutable_field()->set_field_path(utf8(encodeDotted(f.field)));
  ff->set_op(toOperator(f.op));
  toProto(f.value, ff->mutable_value());
}

// The parent resource and the structured query of a collection query.
std::pair<std::string, v1::StructuredQuery> toStructuredQuery(const Query& q,
                                                              const QString& docsRoot) {
  // For restaurants/alpha/orders the parent is docsRoot/restaurants/alpha and the collection id
  // orders; for a top-level collection such as orders, section gives an empty parentDoc and the
  // parent is docsRoot itself.
  const QString parentDoc = q.collection.section(QLatin1Char('/'), 0, -2);
  const QString collectionId = q.collection.section(QLatin1Char('/'), -1);
  const QString parent = parentDoc.isEmpty() ? docsRoot : docsRoot + QLatin1Char('/') + parentDoc;
  v1::StructuredQuery sq;
  sq.add_from()->set_collection_id(utf8(collectionId));
  // No filter leaves the where clause unset, which matches the whole collection; a single one is
  // sent bare, and several are joined so that a document must pass them all.
  if (q.filters.size() == 1) {
    toFilter(q.filters.front(), sq.mutable_where());
  } else if (q.filters.size() > 1) {
    auto* c = sq.mutable_where()->mutable_composite_filter();
    c->set_op(v1::StructuredQuery::CompositeFilter::AND);
    for (const auto& f : q.filters) toFilter(f, c->add_filters());
  }
  for (const auto& o : q.orderBy) {
    auto* order = sq.add_order_by();
    order->mutable_field()->set_field_path(utf8(encodeDotted(o.field)));
    order->set_direction(o.descending ? v1::StructuredQuery::DESCENDING
                                      : v1::StructuredQuery::ASCENDING);
  }
  if (q.limit > 0) sq.mutable_limit()->set_value(q.limit);
  return {utf8(parent), sq};
}

// --- Errors ---

QString statusCode(grpc::StatusCode code) {
  // These texts are compared by name elsewhere: isConflict here and the permission-denied check of
  // the device sign-in depend on the spelling. A changed text would break them without a compile
  // error.
  switch (code) {
    case grpc::StatusCode::CANCELLED:
      return QStringLiteral("cancelled");
    case grpc::StatusCode::INVALID_ARGUMENT:
      return QStringLiteral("invalid-argument");
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return QStringLiteral("deadline-exceeded");
    case grpc::StatusCode::NOT_FOUND:
      return QStringLiteral("not-found");
    case grpc::StatusCode::ALREADY_EXISTS:
      return QStringLiteral("already-exists");
    case grpc::StatusCode::PERMISSION_DENIED:
      return QStringLiteral("permission-denied");
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return QStringLiteral("resource-exhausted");
    case grpc::StatusCode::FAILED_PRECONDITION:
      return QStringLiteral("failed-precondition");
    case grpc::StatusCode::ABORTED:
      return QStringLiteral("aborted");
    case grpc::StatusCode::OUT_OF_RANGE:
      return QStringLiteral("out-of-range");
    case grpc::StatusCode::UNIMPLEMENTED:
      return QStringLiteral("unimplemented");
    case grpc::StatusCode::INTERNAL:
      return QStringLiteral("internal");
    case grpc::StatusCode::UNAVAILABLE:
      return QStringLiteral("unavailable");
    case grpc::StatusCode::DATA_LOSS:
      return QStringLiteral("data-loss");
    case grpc::StatusCode::UNAUTHENTICATED:
      return QStringLiteral("unauthenticated");
    default:
      return QStringLiteral("unknown");
  }
}

CloudError fromStatus(const grpc::Status& status) {
  const QString code = statusCode(status.error_code());
  // The service's own first line says which rule or field refused; it names no secret.
  QString message = text(status.error_message()).section(QLatin1Char('\n'), 0, 0).trimmed();
  if (message.isEmpty()) message = defaultMessageForCode(code);
  return CloudError::documents(code, message);
}

// What every call carries: the sign-in token and the database it is for.
struct CallMetadata {
  std::string authorization;
  std::string resourcePrefix;
  std::string requestParams;

  void applyTo(grpc::ClientContext& ctx) const {
    if (!authorization.empty()) ctx.AddMetadata("authorization", authorization);
    ctx.AddMetadata("google-cloud-resource-prefix", resourcePrefix);
    ctx.AddMetadata("x-goog-request-params", requestParams);
  }
};

// Copied into the work of a call, with the stub shared, so that a worker need not read the members
// of GrpcDocuments.
struct Endpoint {
  std::shared_ptr<v1::Firestore::Stub> stub;
  QString root;      // projects/P/databases/D
  QString docsRoot;  // root + "/documents"

  CallMetadata metadata(const QString& token) const {
    CallMetadata m;
    // Without a token the header is left out and the call goes as signed out, which is how
    // probeFirestore asks.
    if (!token.isEmpty()) m.authorization = "Bearer " + utf8(token);
    m.resourcePrefix = utf8(root);
    // Slashes are encoded and parentheses kept: projects/p/databases/(default) becomes
    // database=projects%2Fp%2Fdatabases%2F(default).
    m.requestParams = "database=" + QUrl::toPercentEncoding(root, QByteArray("()")).toStdString();
    return m;
  }
  // Cuts docsRoot and the slash after it from a resource name, so that docsRoot/orders/7 becomes
  // orders/7; a name outside the root is returned unchanged.
  QString relative(const std::string& name) const {
    const QString full = text(name);
    const QString prefix = docsRoot + QLatin1Char('/');
    return full.startsWith(prefix) ? full.mid(prefix.size()) : full;
  }
};

DocumentSnapshot toSnapshot(const Endpoint& e, const v1::Document& d) {
  return DocumentSnapshot{e.relative(d.name()), true, fieldsFromProto(d.fields())};
}

// --- Listeners ---

class GrpcListener final : public QObject, public Listener {
 public:
  // Serves either a query (query and onQuery given) or one document (documentPath and onDocument
  // given); deliver tells them apart by query_. The first stream is started last, when timer and
  // connections are in place.
  GrpcListener(Endpoint endpoint, Auth& auth, CallHealth* health, v1::Target target,
               std::optional<Query> query, QString documentPath, DocumentCallback onDocument,
               QueryCallback onQuery, ErrorCallback onError)
      : endpoint_(std::move(endpoint)),
        auth_(&auth),
        health_(health),
        target_(std::move(target)),
        query_(std::move(query)),
        documentPath_(std::move(documentPath)),
        onDocument_(std::move(onDocument)),
        onQuery_(std::move(onQuery)),
        onError_(std::move(onError)) {
    target_.set_target_id(kListenTargetId);
    // Another account sees other documents: the stream starts again with the new token.
    QObject::connect(&auth, &Auth::userChanged, this, [this] {
      // Cancelling makes the blocked Read return; streamEnded then finds restartPending_ and
      // connects again without a wait or a counted failure.
      std::lock_guard lock(mutex_);
      if (stopped_ || !active_) return;
      restartPending_ = true;
      active_->TryCancel();
    });
    // A stream waiting to be made again after a break is made at once when the cloud is heard
    // again (a call answered, the app's probe): its own wait may have grown to half a minute.
    reconnect_.setSingleShot(true);
    QObject::connect(&reconnect_, &QTimer::timeout, this,
                     [this] { connectStream(reconnectRefreshes_); });
    if (health_)
      QObject::connect(health_, &CallHealth::reachabilityChanged, this, [this] {
        // Acts when a reconnect is waiting and at no other time: a running stream must not get a
        // second beside it. The timer is stopped first for the same reason.
        if (!reconnect_.isActive() || !health_ || health_->unreachable()) return;
        reconnect_.stop();
        connectStream(reconnectRefreshes_);
      });
    connectStream(false);
  }

  ~GrpcListener() override {
    {
      // Under one lock, so that runStream either sees stopped_ before it publishes its context or
      // has that context cancelled here. The lock is let go before the join, as the stream's
      // thread needs it to finish.
      std::lock_guard lock(mutex_);
      stopped_ = true;
      if (active_) active_->TryCancel();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void connectStream(bool forceRefresh) {
    if (auth_.isNull()) {
      fail(CloudError::auth(QStringLiteral("cancelled")));
      return;
    }
    // With this as context the continuation runs on the thread this object lives in, and it is
    // dropped when the listener is destroyed before the token comes.
    auth_->idToken(forceRefresh).then(this, [this](QFuture<QString> token) {
      QString t;
      try {
        t = token.result();
      } catch (const CloudError& e) {
        fail(e);
        return;
      }
      // Assigning to a joinable std::thread ends the program. The former stream queues streamEnded
      // as its last step, so there is hardly anything to wait for.
      if (thread_.joinable()) thread_.join();
      {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
      }
      thread_ = std::thread([this, metadata = endpoint_.metadata(t)] { runStream(metadata); });
    });
  }

  // On the listener's own thread: one stream until it ends or is cancelled.
  void runStream(const CallMetadata& metadata) {
    grpc::ClientContext ctx;
    metadata.applyTo(ctx);
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      // ctx is a local: active_ may point to it until it is reset below, under the same lock,
      // before this method returns.
      active_ = &ctx;
    }
    auto stream = endpoint_.stub->Listen(&ctx);
    v1::ListenRequest request;
    request.set_database(utf8(endpoint_.root));
    *request.mutable_add_target() = target_;
    // The result is not looked at: if the write fails, Read returns false and Finish tells the
    // reason.
    stream->Write(request);

    // The target's state in full as this stream has told it, by resource name. It starts empty
    // with a new stream, to which the server sends the documents again.
    std::map<std::string, v1::Document> docs;
    bool current = false;
    std::optional<CloudError> refused;
    v1::ListenResponse r;
    while (stream->Read(&r)) {
      bool emit = false;
      switch (r.response_type_case()) {
        case v1::ListenResponse::kTargetChange: {
          const auto& tc = r.target_change();
          switch (tc.target_change_type()) {
            case v1::TargetChange::NO_CHANGE:
              // NO_CHANGE without target ids marks a moment when the state is consistent. Until
              // CURRENT has come the first load is incomplete, so nothing goes out: two documents,
              // CURRENT, then NO_CHANGE give one state of two documents.
              emit = current && tc.target_ids_size() == 0;
              break;
            case v1::TargetChange::CURRENT:
              current = true;
              break;
            case v1::TargetChange::RESET:
              docs.clear();
              current = false;
              break;
            case v1::TargetChange::REMOVE:
              // The server dropped the target, for instance because the rules refuse the query.
              // The error is kept apart from the stream's status, as the cancel below may make
              // that one say cancelled.
              refused = tc.has_cause()
                            ? CloudError::documents(
                                  statusCode(static_cast<grpc::StatusCode>(tc.cause().code())),
                                  text(tc.cause().message()).section(QLatin1Char('\n'), 0, 0))
                            : CloudError::documents(QStringLiteral("cancelled"));
              break;
            default:
              break;
          }
          break;
        }
        case v1::ListenResponse::kDocumentChange: {
          const auto& dc = r.document_change();
          const auto& ids = dc.target_ids();
          const auto& removed = dc.removed_target_ids();
          // A change lists the targets that the document now matches and those it has left; a
          // document that no longer fits the query can arrive here as removed, though it still
          // exists.
          if (std::find(ids.begin(), ids.end(), kListenTargetId) != ids.end()) {
            docs[dc.document().name()] = dc.document();
          } else if (std::find(removed.begin(), removed.end(), kListenTargetId) != removed.end()) {
            docs.erase(dc.document().name());
          }
          break;
        }
        case v1::ListenResponse::kDocumentDelete:
          docs.erase(r.document_delete().document());
          break;
        case v1::ListenResponse::kDocumentRemove:
          docs.erase(r.document_remove().document());
          break;
        default:
          break;
      }
      if (refused) {
        ctx.TryCancel();
        break;
      }
      if (emit) {
        std::vector<DocumentSnapshot> state;
        state.reserve(docs.size());
        for (const auto& [name, d] : docs) state.push_back(toSnapshot(endpoint_, d));
        QMetaObject::invokeMethod(
            this, [this, state = std::move(state)]() mutable { deliver(std::move(state)); },
            Qt::QueuedConnection);
      }
    }
    const grpc::Status status = stream->Finish();
    {
      std::lock_guard lock(mutex_);
      active_ = nullptr;
    }
    QMetaObject::invokeMethod(
        this, [this, status, refused] { streamEnded(status, refused); }, Qt::QueuedConnection);
  }

  void deliver(std::vector<DocumentSnapshot> state) {
    if (stopped()) return;
    failures_ = 0;
    if (health_) health_->noteReached();
    if (query_) {
      // docs hands the documents over sorted by resource name, so the query's own order is made
      // here. A stream made again sends the whole state, and comparing it with last_ keeps an
      // unchanged one from the caller; delivered_ lets the first state through even when it is
      // empty, like last_ at the start.
      orderForQuery(*query_, state);
      if (delivered_ && sameSnapshots(state, last_)) return;
      delivered_ = true;
      last_ = state;
      onQuery_(state);
    } else {
      // An empty state means that the document does not exist, which is passed on as a snapshot
      // with exists false.
      DocumentSnapshot snapshot{documentPath_, false, {}};
      if (!state.empty()) snapshot = state.front();
      std::vector<DocumentSnapshot> one{snapshot};
      if (delivered_ && sameSnapshots(one, last_)) return;
      delivered_ = true;
      last_ = one;
      onDocument_(snapshot);
    }
  }

  void streamEnded(const grpc::Status& status, const std::optional<CloudError>& refused) {
    if (stopped()) return;
    // Comes before refused and status, since the stream was cancelled on purpose for a new account
    // and its end says nothing. Reading the flag clears it for the next stream.
    if (std::exchange(restartPending_, false)) {
      failures_ = 0;
      connectStream(false);
      return;
    }
    if (refused) {
      fail(*refused);
      return;
    }
    const auto code = status.error_code();
    // A rejected token gets one retry with a fresh one, provided it is the first failure in a row;
    // otherwise it is passed to onError_. Codes outside both groups, such as permission-denied,
    // end the listener at once.
    const bool unauthenticated = code == grpc::StatusCode::UNAUTHENTICATED;
    const bool transient = code == grpc::StatusCode::UNAVAILABLE ||
                           code == grpc::StatusCode::INTERNAL ||
                           code == grpc::StatusCode::RESOURCE_EXHAUSTED ||
                           code == grpc::StatusCode::DEADLINE_EXCEEDED ||
                           code == grpc::StatusCode::OK;  // the server closed a quiet stream
    ++failures_;
    // A stream that broke or could not be made tells the light at once, though it is made again
    // here; the server closing a quiet stream is no failure.
    if (health_ && isUnreachedError(fromStatus(status))) health_->noteUnreached();
    if ((unauthenticated && failures_ <= 1) || transient) {
      // Back off 1, 2, 4 ... up to 30 seconds; a new stream sends the whole state again.
      const int delayMs = std::min(30'000, 1000 << std::min(failures_ - 1, 5));
      reconnectRefreshes_ = unauthenticated;
      reconnect_.start(delayMs);
      return;
    }
    fail(fromStatus(status));
  }

  // Ends the listener for good: with stopped_ set, states still queued are dropped and no stream
  // is started again. The lock is released before onError_, so the caller's code does not run
  // under mutex_.
  void fail(const CloudError& e) {
    if (stopped()) return;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    onError_(e);
  }

  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  Endpoint endpoint_;
  QPointer<Auth> auth_;
  QPointer<CallHealth> health_;
  v1::Target target_;
  std::optional<Query> query_;
  QString documentPath_;
  DocumentCallback onDocument_;
  QueryCallback onQuery_;
  ErrorCallback onError_;

  QTimer reconnect_;
  bool reconnectRefreshes_ = false;  // the next stream asks for a fresh token
  // Guards stopped_ and active_, which the stream's thread shares with the object's. That thread
  // also reads endpoint_ and target_, which stay unchanged after the constructor.
  mutable std::mutex mutex_;
  bool stopped_ = false;
  grpc::ClientContext* active_ = nullptr;
  std::thread thread_;
  bool delivered_ = false;
  std::vector<DocumentSnapshot> last_;
  int failures_ = 0;
  bool restartPending_ = false;  // on this object's thread only
};

// --- Documents ---

class GrpcDocuments;

// The version of a document a transaction read: its update time, or none when it did not exist.
using ReadVersions = std::map<QString, std::optional<google::protobuf::Timestamp>>;

struct VersionedSnapshot {
  DocumentSnapshot snapshot;
  std::optional<google::protobuf::Timestamp> updateTime;
};

// Reads as of now, remembering each document's version; the commit then holds only while every
// written document it read is still at that version.
class GrpcTransaction final : public Transaction {
 public:
  explicit GrpcTransaction(GrpcDocuments& documents)
      : documents_(&documents), reads_(std::make_shared<ReadVersions>()) {}
  QFuture<DocumentSnapshot> get(const QString& path) override;
  const ReadVersions& reads() const { return *reads_; }

 private:
  GrpcDocuments* documents_;
  // Shared with the continuations of get, so that an answer coming after the transaction has gone
  // still has a map to write to.
  std::shared_ptr<ReadVersions> reads_;
};

class GrpcDocuments final : public QObject, public Documents {
 public:
  GrpcDocuments(const CloudOptions& options, std::shared_ptr<grpc::Channel> channel, Auth& auth,
                CallHealth* health)
      : channel_(std::move(channel)), auth_(&auth), health_(health) {
    endpoint_.stub = v1::Firestore::NewStub(channel_);
    endpoint_.root =
        QStringLiteral("projects/%1/databases/%2").arg(options.projectId, options.databaseId);
    endpoint_.docsRoot = endpoint_.root + QStringLiteral("/documents");
    // A fifth call waits in the pool's queue; its deadline starts when a worker takes it up.
    pool_.setMaxThreadCount(4);
  }

  ~GrpcDocuments() override {
    {
      // closing_ turns away work that is still queued, and TryCancel ends the calls in flight. The
      // wait is needed because workers use mutex_ and active_ of this object.
      std::lock_guard lock(mutex_);
      closing_ = true;
      for (auto* ctx : active_) ctx->TryCancel();
    }
    pool_.waitForDone();
  }

  // Runs `work` on a worker with a fresh context that carries the current token; the answer
  // comes back to this object's thread.
  template <typename T>
  QFuture<T> call(std::function<Held<T>(v1::Firestore::Stub&, grpc::ClientContext&)> work) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    if (auth_.isNull()) {
      promise->setException(std::make_exception_ptr(CloudError::auth(QStringLiteral("cancelled"))));
      promise->finish();
      return future;
    }
    auth_->idToken().then(this, [this, promise, work = std::move(work)](QFuture<QString> token) {
      QString t;
      try {
        t = token.result();
      } catch (const CloudError& e) {
        if (health_) health_->noteFailure(e);
        promise->setException(std::make_exception_ptr(e));
        promise->finish();
        return;
      }
      const CallMetadata metadata = endpoint_.metadata(t);
      auto stub = endpoint_.stub;
      pool_.start([this, promise, work, metadata, stub] {
        grpc::ClientContext ctx;
        metadata.applyTo(ctx);
        ctx.set_deadline(std::chrono::system_clock::now() +
                         std::chrono::seconds(kCallDeadlineSeconds));
        std::optional<Held<T>> result;
        std::exception_ptr error;
        {
          // Checking closing_ and registering the context under one lock leaves no gap in which
          // the destructor could miss a call that is about to start.
          std::lock_guard lock(mutex_);
          if (closing_)
            error = std::make_exception_ptr(CloudError::documents(QStringLiteral("cancelled")));
          else
            active_.insert(&ctx);
        }
        if (!error) {
          try {
            result = work(*stub, ctx);
          } catch (...) {
            error = std::current_exception();
          }
          std::lock_guard lock(mutex_);
          active_.erase(&ctx);
        }
        QMetaObject::invokeMethod(
            this,
            [this, promise, result = std::move(result), error]() mutable {
              if (health_) {
                if (error) {
                  health_->noteFailure(error);
                } else {
                  health_->noteAnswered();
                }
              }
              if (error) {
                promise->setException(error);
              } else if constexpr (!std::is_void_v<T>) {
                promise->addResult(std::move(*result));
              }
              promise->finish();
            },
            Qt::QueuedConnection);
      });
    });
    return future;
  }

  QFuture<VersionedSnapshot> getVersioned(const QString& path) {
    if (!isDocumentPath(path)) return invalidPath<VersionedSnapshot>();
    const Endpoint e = endpoint_;
    return call<VersionedSnapshot>([e, path](v1::Firestore::Stub& stub, grpc::ClientContext& ctx) {
      v1::GetDocumentRequest req;
      req.set_name(utf8(e.docsRoot + QLatin1Char('/') + path));
      v1::Document doc;
      const grpc::Status status = stub.GetDocument(&ctx, req, &doc);
      // A missing document is an answer, not an error. The absent update time tells a transaction
      // that the commit must find it still missing.
      if (status.error_code() == grpc::StatusCode::NOT_FOUND)
        return VersionedSnapshot{DocumentSnapshot{path, false, {}}, std::nullopt};
      if (!status.ok()) throw fromStatus(status);
      return VersionedSnapshot{toSnapshot(e, doc), doc.update_time()};
    });
  }

  QFuture<DocumentSnapshot> get(const QString& path) override {
    return getVersioned(path).then([](const VersionedSnapshot& v) { return v.snapshot; });
  }

  QFuture<std::vector<DocumentSnapshot>> query(const Query& q) override {
    if (!isCollectionPath(q.collection)) return invalidPath<std::vector<DocumentSnapshot>>();
    const Endpoint e = endpoint_;
    return call<std::vector<DocumentSnapshot>>(
        [e, q](v1::Firestore::Stub& stub, grpc::ClientContext& ctx) {
          auto [parent, sq] = toStructuredQuery(q, e.docsRoot);
          v1::RunQueryRequest req;
          req.set_parent(parent);
          *req.mutable_structured_query() = sq;
          auto reader = stub.RunQuery(&ctx, req);
          std::vector<DocumentSnapshot> out;
          v1::RunQueryResponse resp;
          // Responses without a document, which report progress, are passed over. Read ends the
          // same way on success and on failure, so the status below decides, and a partial result
          // is thrown away.
          while (reader->Read(&resp))
            if (resp.has_document()) out.push_back(toSnapshot(e, resp.document()));
          const grpc::Status status = reader->Finish();
          if (!status.ok()) throw fromStatus(status);
          return out;
        });
  }

  QFuture<void> set(const QString& path, ValueMap data) override {
    WriteBatch b;
    b.set(path, std::move(data));
    return commit(b);
  }
  QFuture<void> merge(const QString& path, ValueMap data) override {
    WriteBatch b;
    b.merge(path, std::move(data));
    return commit(b);
  }
  QFuture<void> remove(const QString& path) override {
    WriteBatch b;
    b.remove(path);
    return commit(b);
  }

  QFuture<void> commit(WriteBatch batch) override { return commitIn(std::move(batch), {}); }

  QFuture<void> commitIn(WriteBatch batch, ReadVersions reads) {
    for (const auto& w : batch.writes())
      if (!isDocumentPath(w.path)) return invalidPath<void>();
    // The request is built on the call's thread: a batch of a few MiB takes a while to convert.
    struct Request {
      WriteBatch batch;
      ReadVersions reads;
      QString root;
      QString docsRoot;
    };
    // The work is copied from lambda to lambda; sharing the request keeps the batch itself from
    // being copied along.
    auto held = std::make_shared<const Request>(
        Request{std::move(batch), std::move(reads), endpoint_.root, endpoint_.docsRoot});
    return call<void>([held](v1::Firestore::Stub& stub, grpc::ClientContext& ctx) {
      v1::CommitRequest req;
      req.set_database(utf8(held->root));
      for (const auto& w : held->batch.writes()) {
        v1::Write* out = req.add_writes();
        *out = toWrite(w, held->docsRoot);
        // A document written but not read gets no precondition; one read must still have the
        // update time it had then, or still be missing. Two transactions that read a counter at
        // the same version thus cannot both commit: the second is refused and starts over. A
        // document read but not written is not checked.
        auto read = held->reads.find(w.path);
        if (read == held->reads.end()) continue;
        if (read->second) {
          *out->mutable_current_document()->mutable_update_time() = *read->second;
        } else {
          out->mutable_current_document()->set_exists(false);
        }
      }
      v1::CommitResponse resp;
      const grpc::Status status = stub.Commit(&ctx, req, &resp);
      if (!status.ok()) throw fromStatus(status);
      return Unit{};
    });
  }

  QFuture<void> runTransaction(TransactionBody body) override {
    return runGrpcTransaction(QPointer<GrpcDocuments>(this), std::move(body));
  }

  std::unique_ptr<Listener> listen(const QString& documentPath, DocumentCallback onSnapshot,
                                   ErrorCallback onError) override {
    v1::Target target;
    target.mutable_documents()->add_documents(
        utf8(endpoint_.docsRoot + QLatin1Char('/') + documentPath));
    return std::make_unique<GrpcListener>(endpoint_, *auth_, health_, std::move(target),
                                          std::nullopt, documentPath, std::move(onSnapshot),
                                          nullptr, std::move(onError));
  }

  std::unique_ptr<Listener> listen(const Query& query, QueryCallback onSnapshot,
                                   ErrorCallback onError) override {
    v1::Target target;
    auto [parent, sq] = toStructuredQuery(query, endpoint_.docsRoot);
    target.mutable_query()->set_parent(parent);
    *target.mutable_query()->mutable_structured_query() = sq;
    return std::make_unique<GrpcListener>(endpoint_, *auth_, health_, std::move(target), query,
                                          QString(), nullptr, std::move(onSnapshot),
                                          std::move(onError));
  }

 private:
  template <typename T>
  static QFuture<T> invalidPath() {
    return failedFuture<T>(CloudError::documents(QStringLiteral("invalid-argument"),
                                                 QStringLiteral("Invalid document path.")));
  }

  // A commit refused because a document changed since it was read runs the body again.
  static bool isConflict(const CloudError& e) {
    // already-exists stands for the exists(false) condition: the document was missing when read
    // and has been created since.
    return e.code() == QStringLiteral("failed-precondition") ||
           e.code() == QStringLiteral("aborted") || e.code() == QStringLiteral("already-exists");
  }

  static Task<void> runGrpcTransaction(QPointer<GrpcDocuments> self, TransactionBody body) {
    // An attempt gets a new transaction, so the reads and writes of a refused one are gone and the
    // body reads afresh. The body can run up to five times, so whatever else it does must bear
    // repeating.
    for (int attempt = 1;; ++attempt) {
      if (!self) throw CloudError::documents(QStringLiteral("cancelled"));
      GrpcTransaction tx(*self);
      // Outside the try: an error from the body itself, a failed read for instance, goes to the
      // caller without a retry.
      co_await body(tx);
      // The documents object may have been destroyed while the body was suspended.
      if (!self) throw CloudError::documents(QStringLiteral("cancelled"));
      bool conflict = false;
      try {
        co_await self->commitIn(tx.writes(), tx.reads());
      } catch (const CloudError& e) {
        if (!isConflict(e) || attempt == kMaxTransactionAttempts) throw;
        conflict = true;
      }
      if (!conflict) co_return;
    }
  }

  std::shared_ptr<grpc::Channel> channel_;
  QPointer<Auth> auth_;
  QPointer<CallHealth> health_;
  Endpoint endpoint_;
  QThreadPool pool_;
  // Guards active_ and closing_ between the workers and the destructor.
  std::mutex mutex_;
  std::set<grpc::ClientContext*> active_;
  bool closing_ = false;
};

QFuture<DocumentSnapshot> GrpcTransaction::get(const QString& path) {
  auto reads = reads_;
  return documents_->getVersioned(path).then([reads, path](const VersionedSnapshot& v) {
    // emplace keeps the first version when a path is read twice, so a change between the two reads
    // makes the commit fail, if the document is written. The read goes to the service and does not
    // show the transaction's own earlier writes.
    reads->emplace(path, v.updateTime);
    return v.snapshot;
  });
}

}  // namespace

std::shared_ptr<grpc::Channel> makeFirestoreChannel(const CloudOptions& options) {
  const std::string target = utf8(options.firestoreHost);
  // A channel that lost its connection tries again within seconds (gRPC's own wait grows to two
  // minutes): until it has, every call fails at once, and a counter would catch up that late.
  // (The minimum, which gRPC also takes as the time a connection attempt may take, stays.)
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 1'000);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 3'000);
  const std::shared_ptr<grpc::ChannelCredentials> credentials =
      options.firestoreTls ? grpc::SslCredentials(grpc::SslCredentialsOptions())
                           : grpc::InsecureChannelCredentials();
  return grpc::CreateCustomChannel(target, credentials, args);
}

std::unique_ptr<Documents> makeGrpcDocuments(const CloudOptions& options,
                                             std::shared_ptr<grpc::Channel> channel, Auth& auth,
                                             CallHealth* health) {
  return std::make_unique<GrpcDocuments>(options, std::move(channel), auth, health);
}

QFuture<bool> probeFirestore(const CloudOptions& options, std::shared_ptr<grpc::Channel> channel) {
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  QFuture<bool> future = promise->future();
  Endpoint e;
  e.stub = v1::Firestore::NewStub(channel);
  e.root = QStringLiteral("projects/%1/databases/%2").arg(options.projectId, options.databaseId);
  e.docsRoot = e.root + QStringLiteral("/documents");
  // A detached worker: it holds only its own copies, and fulfils the promise from there.
  std::thread([promise, e] {
    grpc::ClientContext ctx;
    e.metadata(QString()).applyTo(ctx);
    // Bounds the life of the detached thread, which nothing waits for.
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(8));
    v1::GetDocumentRequest req;
    req.set_name(utf8(e.docsRoot + QStringLiteral("/system/appVersions")));
    v1::Document doc;
    const grpc::Status status = e.stub->GetDocument(&ctx, req, &doc);
    const auto code = status.error_code();
    // Whether the service answered is the question, not what: not-found or permission-denied gives
    // true, while the three codes of a call that got no answer give false.
    promise->addResult(code != grpc::StatusCode::UNAVAILABLE &&
                       code != grpc::StatusCode::DEADLINE_EXCEEDED &&
                       code != grpc::StatusCode::CANCELLED);
    promise->finish();
  }).detach();
  return future;
}

}  // namespace cloud
