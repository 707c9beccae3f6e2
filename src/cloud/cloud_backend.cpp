/*
 * Holds the shared parts of the cloud interface: chained query building, a default probe and the
 * reachability state. CallHealth's notes meet in setUnreachable, which signals only when the state
 * really changes.
 */
#include "cloud/cloud_backend.h"

#include "cloud/task.h"

namespace cloud {

QString DocumentSnapshot::id() const { return path.section(QLatin1Char('/'), -1); }

Query& Query::where(const QString& field, FilterOp op, Value value) {
  filters.push_back(FieldFilter{field, op, std::move(value)});
  return *this;
}

Query& Query::orderedBy(const QString& field, bool descending) {
  orderBy.push_back(FieldOrder{field, descending});
  return *this;
}

Query& Query::limitedTo(int n) {
  limit = n;
  return *this;
}

bool isUnreachedError(const CloudError& error) {
  const QString& code = error.code();
  return code == QLatin1String("unavailable") || code == QLatin1String("deadline-exceeded") ||
         code == QLatin1String("network-request-failed");
}

// This default sends nothing and leaves the health as it is; a backend that can ask the cloud
// overrides it.
QFuture<bool> CloudBackend::probe() { return readyFuture(available()); }

void CallHealth::noteAnswered() {
  // Counted before the state changes, so a slot run directly by reachabilityChanged already reads
  // the new count.
  ++answers_;
  setUnreachable(false);
}

void CallHealth::noteReached() { setUnreachable(false); }

void CallHealth::noteUnreached() { setUnreachable(true); }

void CallHealth::noteFailure(const CloudError& error) {
  if (isUnreachedError(error)) {
    noteUnreached();
  } else {
    noteAnswered();
  }
}

void CallHealth::noteFailure(const std::exception_ptr& error) {
  // An exception_ptr shows its type only when rethrown, so it must not be null here.
  try {
    std::rethrow_exception(error);
  } catch (const CloudError& e) {
    noteFailure(e);
  } catch (...) {
    // Not the cloud's answer (a step of our own failed): it says nothing of the cloud.
  }
}

void CallHealth::setUnreachable(bool unreachable) {
  if (unreachable == unreachable_) return;
  // Stored before the signal, so slots that ask unreachable() get the new state.
  unreachable_ = unreachable;
  Q_EMIT reachabilityChanged();
}

}  // namespace cloud
