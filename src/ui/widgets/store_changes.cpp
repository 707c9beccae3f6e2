/*
 * Relays the change notifications of a scope's current store to a callback, and moves the
 * subscription when that store is replaced. The relay is a QObject child of the context, so it is
 * destroyed, and its connections end, with the context.
 */
#include "ui/widgets/store_changes.h"

#include <QObject>

#include "app/pos_store_scope.h"
#include "store/pos_store.h"

namespace ui {

namespace {

// Follows the scope's current store, and the next one when the scope is given another.
class StoreChangeFollower final : public QObject {
 public:
  StoreChangeFollower(app::PosStoreScope& scope, QObject* context,
                      std::function<void(const store::StoreChange&)> onChange)
      : QObject(context), scope_(scope), onChange_(std::move(onChange)) {
    follow();
    connect(&scope_, &app::PosStoreScope::storeReplaced, this, [this] {
      // Subscribed before the callback runs, so changes that the callback itself causes in the new
      // store are relayed too.
      follow();
      onChange_(store::StoreChange::everything());
    });
  }

 private:
  void follow() {
    // Without this a former store that lives on would still reach the callback. On the first call
    // the connection is empty and nothing happens.
    QObject::disconnect(connection_);
    connection_ = connect(&scope_.store(), &store::InMemoryPosStore::recordsChanged, this,
                          [this](const store::StoreChange& change) { onChange_(change); });
  }

  app::PosStoreScope& scope_;
  std::function<void(const store::StoreChange&)> onChange_;
  QMetaObject::Connection connection_;
};

}  // namespace

void followStoreChanges(app::PosStoreScope& scope, QObject* context,
                        std::function<void(const store::StoreChange&)> onChange) {
  // The context owns the follower as its parent, so no pointer is kept here.
  new StoreChangeFollower(scope, context, std::move(onChange));
}

}  // namespace ui
