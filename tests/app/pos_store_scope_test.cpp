#include "app/pos_store_scope.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include "store/pos_store.h"

namespace {

TEST(PosStoreScope, FollowsTheCurrentStoreAcrossAReplacement) {
  auto first = store::InMemoryPosStore::seeded();
  auto second = store::InMemoryPosStore::seeded();
  app::PosStoreScope scope(*first, {}, {});
  QSignalSpy changed(&scope, &app::PosStoreScope::changed);
  QSignalSpy replaced(&scope, &app::PosStoreScope::storeReplaced);

  first->notifyListeners();
  EXPECT_EQ(changed.count(), 1);

  scope.replaceStore(*second);
  EXPECT_EQ(&scope.store(), second.get());
  EXPECT_EQ(replaced.count(), 1);
  EXPECT_EQ(changed.count(), 2);

  // The old store is no longer followed; the new one is.
  first->notifyListeners();
  EXPECT_EQ(changed.count(), 2);
  second->notifyListeners();
  EXPECT_EQ(changed.count(), 3);
}

TEST(PosStoreScope, ScreenTestsHaveAWidgetApplication) {
  QWidget widget;  // a QCoreApplication would abort here
  widget.resize(10, 10);
  EXPECT_EQ(widget.width(), 10);
}

}  // namespace
