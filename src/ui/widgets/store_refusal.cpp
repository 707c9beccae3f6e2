/*
 * Remembers the latest refusal a store emits during the catcher's lifetime; the lambda captures
 * `this` without a receiver object, so the destructor must disconnect it.
 */
#include "ui/widgets/store_refusal.h"

#include "store/pos_store.h"

namespace ui {

RefusalCatcher::RefusalCatcher(store::InMemoryPosStore& store) {
  connection_ =
      QObject::connect(&store, &store::InMemoryPosStore::refused, [this](const QString& sentence) {
        caught_ = true;
        sentence_ = sentence;
      });
}

RefusalCatcher::~RefusalCatcher() { QObject::disconnect(connection_); }

}  // namespace ui
