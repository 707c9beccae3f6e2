/*
 * Gathers the store changes that concern a view and hands them to its refresh in one piece. take()
 * filters and merges them into waiting_; a visible view then gets a zero timer that calls flush(),
 * while a hidden one is marked stale_ and flushed by its next Show event. pending_ allows one
 * waiting refresh at a time and makes flush() do nothing when none waits.
 */
#include "ui/widgets/store_watch.h"

#include <QEvent>
#include <QTimer>
#include <algorithm>

#include "app/pos_store_scope.h"

namespace ui {

StoreWatcher::StoreWatcher(app::PosStoreScope& scope, QObject* view,
                           std::vector<store::RecordKind> kinds,
                           std::function<void(const store::StoreChange&)> refresh)
    : QObject(view),
      kinds_(std::move(kinds)),
      refresh_(std::move(refresh)),
      widget_(qobject_cast<QWidget*>(view)) {
  connect(&scope, &app::PosStoreScope::recordsChanged, this, &StoreWatcher::take);
  if (widget_) {
    shownOnce_ = widget_->isVisible();
    widget_->installEventFilter(this);
  }
}

// A view that has not been shown yet does not count as hidden, so it is refreshed in the normal
// way; so is a view that is not a widget.
bool StoreWatcher::hiddenNow() const { return widget_ && shownOnce_ && !widget_->isVisible(); }

bool StoreWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_ && event->type() == QEvent::Show) {
    shownOnce_ = true;
    if (stale_) {
      // Before the view is painted: what changed while it was hidden.
      stale_ = false;
      // Changes taken while hidden start no timer, and flush() returns at once unless this is set.
      pending_ = true;
      flush();
    }
  }
  return QObject::eventFilter(watched, event);
}

void StoreWatcher::watchOnly(store::RecordKind kind, std::function<bool(const QString&)> shown) {
  narrowed_.erase(std::remove_if(narrowed_.begin(), narrowed_.end(),
                                 [kind](const auto& entry) { return entry.first == kind; }),
                  narrowed_.end());
  // An empty function lifts the narrowing; erasing the old entry first keeps at most one per kind.
  if (shown) narrowed_.emplace_back(kind, std::move(shown));
}

bool StoreWatcher::concerns(const store::StoreChange& change) const {
  if (change.isEverything()) return true;
  for (const store::RecordKind kind : kinds_) {
    if (!change.touches(kind)) continue;
    const auto narrowed = std::find_if(narrowed_.begin(), narrowed_.end(),
                                       [kind](const auto& entry) { return entry.first == kind; });
    // Ids are tested only for a narrowed kind with named records; otherwise the kind alone
    // decides.
    if (narrowed == narrowed_.end() || change.touchesAll(kind)) return true;
    const QStringList ids = change.ids(kind);
    if (std::any_of(ids.begin(), ids.end(), narrowed->second)) return true;
  }
  return false;
}

void StoreWatcher::take(const store::StoreChange& change) {
  if (!concerns(change)) return;
  // Merged before the checks below, so the change is kept whether the view is hidden or a refresh
  // already waits.
  waiting_.merge(change);
  if (hiddenNow()) {
    stale_ = true;
    return;
  }
  if (pending_) return;
  pending_ = true;
  // Three commits in one turn start one timer and give one refresh with the merged change.
  QTimer::singleShot(0, this, &StoreWatcher::flush);
}

void StoreWatcher::flush() {
  if (!pending_) return;
  pending_ = false;
  // Hidden since the turn began: the refresh waits for the view to be shown.
  if (hiddenNow()) {
    stale_ = true;
    return;
  }
  store::StoreChange change;
  // Emptied before the callback, so a change made during the refresh is gathered for a next one.
  std::swap(change, waiting_);
  ++refreshCount_;
  refresh_(change);
}

StoreWatcher* watchStore(app::PosStoreScope& scope, QObject* view,
                         std::initializer_list<store::RecordKind> kinds,
                         std::function<void()> refresh) {
  return new StoreWatcher(scope, view, kinds,
                          [refresh = std::move(refresh)](const store::StoreChange&) { refresh(); });
}

StoreWatcher* watchStore(app::PosStoreScope& scope, QObject* view,
                         std::initializer_list<store::RecordKind> kinds,
                         std::function<void(const store::StoreChange&)> refresh) {
  return new StoreWatcher(scope, view, kinds, std::move(refresh));
}

}  // namespace ui
