#pragma once

// How a view follows the store: it declares the kinds of record it shows, and its refresh runs
// once per turn of the event loop after commits that touched one of them (or after the store
// was loaded, imported, reset or replaced). Commits of other kinds cost the view nothing. A view
// that was shown and is hidden now (a page behind another) is refreshed when it is shown again,
// once, however many changes came meanwhile.
//
// Use, in a screen's constructor:
//   ui::watchStore(scope_, this, {store::RecordKind::ticket, store::RecordKind::settings},
//                  [this] { refresh(); });
// The watcher is a child of the view; tests find it with findChild<ui::StoreWatcher*>() and read
// refreshCount().

#include <QObject>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <vector>

#include "store/store_change.h"

namespace app {
class PosStoreScope;
}

namespace ui {

class StoreWatcher : public QObject {
  Q_OBJECT

 public:
  StoreWatcher(app::PosStoreScope& scope, QObject* view, std::vector<store::RecordKind> kinds,
               std::function<void(const store::StoreChange&)> refresh);

  // Narrows the kind to the records for which `shown` holds (a view of one ticket: its id);
  // a change of that kind as a whole still counts.
  void watchOnly(store::RecordKind kind, std::function<bool(const QString& id)> shown);

  // The refreshes run so far.
  int refreshCount() const { return refreshCount_; }
  // Whether a refresh waits for the next turn.
  bool pending() const { return pending_; }
  // Runs a waiting refresh now (a view about to be read that cannot wait for the turn).
  void flush();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool hiddenNow() const;
  bool concerns(const store::StoreChange& change) const;
  void take(const store::StoreChange& change);

  std::vector<store::RecordKind> kinds_;
  std::vector<std::pair<store::RecordKind, std::function<bool(const QString&)>>> narrowed_;
  std::function<void(const store::StoreChange&)> refresh_;
  store::StoreChange waiting_;
  bool pending_ = false;
  bool stale_ = false;      // changes came while the view was hidden
  bool shownOnce_ = false;  // the view has been on screen
  QWidget* widget_ = nullptr;
  int refreshCount_ = 0;
};

// Makes the view's watcher (a child of `view`).
StoreWatcher* watchStore(app::PosStoreScope& scope, QObject* view,
                         std::initializer_list<store::RecordKind> kinds,
                         std::function<void()> refresh);
StoreWatcher* watchStore(app::PosStoreScope& scope, QObject* view,
                         std::initializer_list<store::RecordKind> kinds,
                         std::function<void(const store::StoreChange&)> refresh);

}  // namespace ui
