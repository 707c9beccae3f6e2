/*
 * Checks that a scope passes on the changes of whichever store it currently points to. One running
 * count carries the first test: a rename, a replacement and a rename of the new store each add one
 * to `changed`, while a rename of the replaced store adds none, so the steps depend on their
 * order.
 */
#include "app/pos_store_scope.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>
#include <vector>

#include "store/pos_store.h"

namespace {

TEST(PosStoreScope, FollowsTheCurrentStoreAcrossAReplacement) {
  // Both stores are declared before the scope, so they outlive it; it works on these very objects,
  // not on copies.
  auto first = store::InMemoryPosStore::seeded();
  auto second = store::InMemoryPosStore::seeded();
  app::PosStoreScope scope(*first, {}, {});
  QSignalSpy changed(&scope, &app::PosStoreScope::changed);
  QSignalSpy replaced(&scope, &app::PosStoreScope::storeReplaced);
  std::vector<store::StoreChange> told;
  QObject::connect(&scope, &app::PosStoreScope::recordsChanged,
                   [&](const store::StoreChange& change) { told.push_back(change); });
  const auto rename = [](store::InMemoryPosStore& s, const QString& name) {
    s.updateSettings([&](models::PosSettings& st) { st.businessName = name; });
  };

  rename(*first, "First");
  EXPECT_EQ(changed.count(), 1);
  // An assertion that stops the test here keeps `told[0]` from being read out of an empty vector.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].touches(store::RecordKind::settings, store::kSettingsRecordId));
  EXPECT_FALSE(told[0].isEverything());

  // A replacement tells everything, as from a load.
  scope.replaceStore(*second);
  EXPECT_EQ(&scope.store(), second.get());
  EXPECT_EQ(replaced.count(), 1);
  // The replacement emits `changed` as well as `storeReplaced`, taking the count from 1 to 2.
  EXPECT_EQ(changed.count(), 2);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[1].isEverything());
  EXPECT_EQ(told[1].origin(), store::ChangeOrigin::load);

  // The old store is no longer followed; the new one is.
  rename(*first, "Gone");
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(told.size(), 2u);
  rename(*second, "Second");
  EXPECT_EQ(changed.count(), 3);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_TRUE(told[2].touches(store::RecordKind::settings));
}

TEST(PosStoreScope, ScreenTestsHaveAWidgetApplication) {
  QWidget widget;  // a QCoreApplication would abort here
  widget.resize(10, 10);
  EXPECT_EQ(widget.width(), 10);
}

}  // namespace
