#pragma once

// What each notification of the scope's store covers (store::StoreChange: the kinds of record and
// the ids it names), for a screen that updates only what changed. A replacement of the store
// covers everything, and so does any notification that does not say.
//
// Use, instead of connecting to the scope's changed():
//   ui::followStoreChanges(scope, this, [this](const store::StoreChange& change) {
//     if (!change.touches(store::RecordKind::ticket)) return;
//     ...
//   });
// The callback lives as long as `context`.

#include <functional>

#include "store/store_change.h"

class QObject;

namespace app {
class PosStoreScope;
}

namespace ui {

void followStoreChanges(app::PosStoreScope& scope, QObject* context,
                        std::function<void(const store::StoreChange&)> onChange);

}  // namespace ui
