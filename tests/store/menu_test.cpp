/*
 * Checks the menu side of the in-memory store: editing items and categories, importing a public
 * menu from JSON documents, and managing API integrations. Each test builds its own SeededStore,
 * runs an operation, and reads back the lists and the queue of pending sync changes. Tests that
 * expect queue entries switch to hybrid mode first, and records put in through insertAll or
 * store::internals leave no entry in that queue. A NotificationLog is created after the set-up, so
 * its count covers just the operation under test and its first entry holds the change that the
 * operation announced.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/store_fixtures.h"
#include "support/store_internals.h"
#include "support/test_values.h"

namespace {

using store::insertAll;

using core::Json;
using Kind = models::PendingSyncChangeKind;
using Action = models::PendingSyncAction;
using store::ChangeAction;
using store::InMemoryPosStore;
using store::RecordKind;
using MenuRefusal = store::InMemoryPosStore::MenuRefusal;
using store_test::NotificationLog;
using store_test::SeededStore;

using test_values::j;

// Must run before the operation whose queue entries a test expects. The settings change itself
// adds nothing to the queue, which is why tests can compare the queue with an exact list of item
// ids.
void goHybrid(InMemoryPosStore& s) {
  s.updateSettings(
      [](models::PosSettings& st) { st.databaseMode = models::DatabaseMode::hybridOfflineFirst; });
}

// Hands back a mutable pointer, so a test can set branches, tax or availability before inserting
// it. The store then holds that same object, not a copy, and pointer comparisons against the
// returned value are valid.
std::shared_ptr<models::MenuItem> itemIn(const QString& id, const QString& categoryId) {
  auto item = store_test::menuItem(id, 1, 0);
  item->categoryId = categoryId;
  return item;
}

// Searches the live list on each call, so after an update that replaces the record it finds the
// new one. Returns null for an unknown id, which the removal refusals rely on.
std::shared_ptr<const models::MenuCategory> category(InMemoryPosStore& s, const QString& id) {
  for (const auto& c : s.categories()) {
    if (c->id == id) return c;
  }
  return nullptr;
}

// Keeps the store's own order, so comparing the result checks the position of the categories as
// well as which ones remain.
QStringList categoryIds(const InMemoryPosStore& s) {
  QStringList ids;
  for (const auto& c : s.categories()) ids << c->id;
  return ids;
}

// One id per queue entry, in queue order and without merging duplicates. An item queued twice
// would appear twice and fail the comparison.
QStringList queuedTargets(const InMemoryPosStore& s) {
  QStringList ids;
  for (const auto& change : s.pendingSyncChanges()) ids << change->targetId;
  return ids;
}

// --------------------------------------------------------------------------------- items

TEST(MenuItems, AddTakesTheDefaultTaxRateCleansChannelsAndQueuesTheItem) {
  SeededStore s;
  goHybrid(*s);
  // The details below carry no tax rate, so 0.15 can reach the new item through this setting
  // alone.
  s->updateSettings([](models::PosSettings& st) { st.defaultTaxRate = 0.15; });
  NotificationLog log(*s);
  InMemoryPosStore::MenuItemDetails details;
  details.categoryId = "cat-food";
  details.name = " Tea ";
  details.price = 1.5;
  // Two overrides go in and one comes out: "Quorvel" is stored under the lower-case key "quorvel",
  // while the entry for "pos" is dropped.
  details.channelOverrides["Quorvel"] = models::MenuChannelOverride{.enabled = false};
  details.channelOverrides["pos"] = models::MenuChannelOverride{.enabled = false};
  s->addMenuItem(details);

  ASSERT_EQ(s->menuItems().size(), 1u);
  const auto& item = *s->menuItems()[0];
  EXPECT_TRUE(item.id.startsWith("menu-"));
  EXPECT_EQ(item.name, " Tea ");  // the editor trims; the store keeps what it is given
  EXPECT_DOUBLE_EQ(item.taxRate, 0.15);
  EXPECT_TRUE(item.available);
  EXPECT_TRUE(item.modifierGroupIds.isEmpty());
  ASSERT_EQ(item.channelOverrides.size(), 1u);
  EXPECT_TRUE(item.channelOverrides.contains("quorvel"));
  EXPECT_EQ(queuedTargets(*s), QStringList{item.id});
  EXPECT_EQ(s->pendingSyncChangeCount(), 1);
  ASSERT_EQ(log.count(), 1);
  // The item and its queue entry, in one change.
  const store::StoreChange& change = log.seen[0].change;
  EXPECT_EQ(change.ids(RecordKind::menuItem, ChangeAction::added), QStringList{item.id});
  EXPECT_EQ(change.ids(RecordKind::pendingSyncChange, ChangeAction::added),
            QStringList{s->pendingSyncChanges()[0]->id});
}

TEST(MenuItems, UpdateRewritesTheSameObjectSoTicketLinesFollow) {
  SeededStore s;
  goHybrid(*s);
  auto item = itemIn("m1", "cat-food");
  // The details passed to the update set none of these three fields. They get distinctive values
  // here so that the checks below can tell "left alone" from "reset to a default".
  item->taxRate = 0.05;
  item->modifierGroupIds = {"g1"};
  item->available = false;
  store::internals(*s).insert(item);
  // The line holds the same item object as the store, with a quantity of 2. When the price becomes
  // 3, the subtotal becomes 2 × 3 = 6.0 without the ticket being edited.
  auto ticket = store_test::ticket("t1", "branch-main", {store_test::line(item, 2)});
  store::internals(*s).insert(ticket);
  // A control: this ticket does not hold the item, so its id must stay out of the announced
  // change.
  store::internals(*s).insert(store_test::ticket("t2"));
  NotificationLog log(*s);

  InMemoryPosStore::MenuItemDetails details;
  details.categoryId = "cat-drinks";
  details.name = "Coffee";
  details.price = 3;
  details.branchIds = {"branch-2"};
  details.channelOverrides["Staff Orders"] = models::MenuChannelOverride{.enabled = false};
  // This override sets no enabled value, yet the result is expected to be enabled. The default is
  // therefore on, and the switched-off first alias must leave no trace in the merged entry.
  details.channelOverrides["staff_orders"] = models::MenuChannelOverride{.priceOverride = 2.5};
  s->updateMenuItem(item, details);

  // Compares pointers, not contents. Had the update put a new object in the list, ticket lines
  // would go on showing the old name and price.
  EXPECT_EQ(s->menuItems()[0], item);
  EXPECT_EQ(item->name, "Coffee");
  EXPECT_EQ(item->categoryId, "cat-drinks");
  EXPECT_DOUBLE_EQ(ticket->subtotal(), 6.0);
  EXPECT_EQ(item->id, "m1");
  EXPECT_DOUBLE_EQ(item->taxRate, 0.05);
  EXPECT_EQ(item->modifierGroupIds, QStringList{"g1"});
  EXPECT_FALSE(item->available);
  EXPECT_TRUE(item->branchIds.contains("branch-2"));
  // Both aliases name one channel; the later entry wins.
  ASSERT_EQ(item->channelOverrides.size(), 1u);
  const auto& staff = item->channelOverrides.at("staffOrders");
  EXPECT_TRUE(staff.enabled);
  EXPECT_DOUBLE_EQ(staff.priceOverride.value_or(0), 2.5);
  EXPECT_EQ(queuedTargets(*s), QStringList{"m1"});
  // The stored ticket that holds the item changed with it; the other did not.
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.seen[0].change.ids(RecordKind::menuItem), QStringList{"m1"});
  EXPECT_EQ(log.seen[0].change.ids(RecordKind::ticket), QStringList{"t1"});
}

TEST(MenuItems, RemoveDropsEveryCopyOfTheIdAndQueuesADelete) {
  SeededStore s;
  goHybrid(*s);
  auto item = itemIn("m1", "cat-food");
  // Two separate records share the id "m1", in different categories. Removal goes by id and not by
  // pointer, so passing the first record takes out both and leaves m2.
  insertAll(*s, {item, itemIn("m2", "cat-food"), itemIn("m1", "cat-drinks")});
  auto ticket = store_test::ticket("t1", "branch-main", {store_test::line(item, 1)});
  s->removeMenuItem(s->menuItems()[0]);

  ASSERT_EQ(s->menuItems().size(), 1u);
  EXPECT_EQ(s->menuItems()[0]->id, "m2");
  // The line owns a share of the item, so the sold item stays readable on the ticket after it has
  // left the menu.
  EXPECT_EQ(ticket->lines[0]->item, item);
  // Two copies were removed, but the queue holds a single delete because both have the same id.
  ASSERT_EQ(s->pendingSyncChanges().size(), 1u);
  EXPECT_EQ(s->pendingSyncChanges()[0]->action, Action::delete_);
  EXPECT_EQ(s->pendingSyncChanges()[0]->targetId, "m1");
}

TEST(MenuItems, ActiveBranchMenuIgnoresAvailabilityButNotBranches) {
  SeededStore s;
  auto everywhere = itemIn("all", "cat-food");
  // Stays in the result although it is unavailable. It names no branches, which counts as being
  // sold in all of them.
  everywhere->available = false;
  auto here = itemIn("here", "cat-food");
  here->branchIds = {"branch-main"};
  auto elsewhere = itemIn("elsewhere", "cat-food");
  elsewhere->branchIds = {"branch-2"};
  // The item of the other branch goes in between the two expected ones, so the checks below also
  // show that filtering keeps the list's order.
  insertAll(*s, {everywhere, elsewhere, here});
  const auto items = s->activeBranchMenuItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], everywhere);
  EXPECT_EQ(items[1], here);
}

// ---------------------------------------------------------------------------- categories

TEST(MenuCategories, AddTrimsTheNameAndRefusesABlankOne) {
  SeededStore s;
  NotificationLog log(*s);
  // A blank name is an exception here, whereas updateMenuCategory answers the same mistake with a
  // refusal. Nothing may be added or announced before the throw.
  EXPECT_THROW(s->addMenuCategory(0xFF000000, true, " \t "), std::invalid_argument);
  EXPECT_EQ(s->categories().size(), 4u);
  EXPECT_EQ(log.count(), 0);

  const auto added = s->addMenuCategory(0xFF112233, false, "  Grill ");
  ASSERT_EQ(s->categories().size(), 5u);
  EXPECT_EQ(s->categories().back(), added);
  EXPECT_TRUE(added->id.startsWith("cat-"));
  EXPECT_EQ(added->name, "Grill");
  EXPECT_EQ(added->color, 0xFF112233u);
  EXPECT_FALSE(added->fixedPrice);
  EXPECT_EQ(log.count(), 1);
}

TEST(MenuCategories, UpdateReplacesTheRecordAndQueuesItsItemsInHybridMode) {
  SeededStore s;
  goHybrid(*s);
  insertAll(*s, {itemIn("m1", "cat-food"), itemIn("m2", "cat-drinks"), itemIn("m3", "cat-food")});
  // Held on purpose across the update: the replaced record must live on unchanged for whoever
  // still has it.
  const auto old = category(*s, "cat-food");
  ASSERT_TRUE(s->updateMenuCategory(old, 0xFF000001, false, " Mains "));

  EXPECT_EQ(old->name, "Food");  // a screen holding the old record still sees the old name
  const auto current = category(*s, "cat-food");
  // Unlike menu items, which are rewritten in place, a category gets a new record. It takes the
  // old one's slot, so the category stays first in the list.
  EXPECT_NE(current, old);
  EXPECT_EQ(s->categories()[0], current);
  EXPECT_EQ(current->name, "Mains");
  EXPECT_EQ(current->color, 0xFF000001u);
  EXPECT_FALSE(current->fixedPrice);
  // Items m1 and m3 belong to the category and are queued; m2 sits in another category and is not.
  EXPECT_EQ(queuedTargets(*s), (QStringList{"m1", "m3"}));
  EXPECT_EQ(s->pendingSyncChangeCount(), 2);

  // Has an id that the seeded list does not contain, so the update finds nothing to replace.
  auto stranger = std::make_shared<models::MenuCategory>(models::MenuCategory{.id = "cat-x"});
  // A category that is not (or no longer) in the menu: the refusal has a sentence to show.
  const core::Result<> gone = s->updateMenuCategory(stranger, 0, true, "X");
  EXPECT_TRUE(gone.refusedFor(MenuRefusal::kRemoved));
  EXPECT_FALSE(gone.sentence().isEmpty());
  // A blank name gets a different code from a missing category, and the name set by the earlier
  // update must survive the refusal.
  EXPECT_TRUE(s->updateMenuCategory(current, 0, true, "  ").refusedFor(MenuRefusal::kInvalid));
  EXPECT_EQ(category(*s, "cat-food")->name, "Mains");
}

TEST(MenuCategories, RemovalRefusalsChangeNothing) {
  // One refused removal. A replacement of nullopt means that none was given, which is distinct
  // from a blank one, and onlyOneCategory cuts the list down before the attempt.
  struct Case {
    const char* what;
    QString removed;
    std::optional<QString> replacement;
    bool onlyOneCategory;
    QString code;
  };
  // A category that is not in the list is kInvalid; the other rows are kKept, as the category
  // exists but has to stay. Replacement ids are trimmed, as the next test shows with " cat-drinks
  // ", so " cat-food " in the last row names the category being removed.
  const Case cases[] = {
      {"the only category", "cat-food", std::nullopt, true, MenuRefusal::kKept},
      {"a category not in the list", "cat-none", std::nullopt, false, MenuRefusal::kInvalid},
      {"items without a replacement", "cat-food", std::nullopt, false, MenuRefusal::kKept},
      {"items with a blank replacement", "cat-food", QString("  "), false, MenuRefusal::kKept},
      {"items with an unknown replacement", "cat-food", QString("cat-none"), false,
       MenuRefusal::kKept},
      {"items with its own id as replacement", "cat-food", QString(" cat-food "), false,
       MenuRefusal::kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeededStore s;
    goHybrid(*s);
    if (c.onlyOneCategory) {
      // Copies the records after the first into a list of its own, so that erasing them from the
      // store does not disturb the loop. The one left is cat-food, which comes first in the seeded
      // list.
      const auto others = store::RecordList<models::MenuCategory>(s->categories().begin() + 1,
                                                                  s->categories().end());
      for (const auto& other : others) store::internals(*s).erase(other);
    }
    // Puts an item into cat-food in each case, so there is something that a refused removal could
    // wrongly move.
    store::internals(*s).insert(itemIn("m1", "cat-food"));
    const QStringList before = categoryIds(*s);
    NotificationLog log(*s);
    auto target = category(*s, c.removed);
    // The lookup gives null for an id that is not in the list, but the removal needs a record to
    // be asked about, so one is made with just that id.
    if (!target)
      target = std::make_shared<models::MenuCategory>(models::MenuCategory{.id = c.removed});
    EXPECT_TRUE(s->removeMenuCategory(target, c.replacement).refusedFor(c.code));
    EXPECT_EQ(categoryIds(*s), before);
    EXPECT_EQ(s->menuItems()[0]->categoryId, "cat-food");
    EXPECT_TRUE(s->pendingSyncChanges().empty());
    EXPECT_EQ(log.count(), 0);
  }
}

TEST(MenuCategories, RemovalMovesItemsToTheReplacement) {
  SeededStore s;
  goHybrid(*s);
  insertAll(*s, {itemIn("m1", "cat-food"), itemIn("m2", "cat-other"), itemIn("m3", "cat-food")});
  NotificationLog log(*s);
  // The spaces around the replacement id are trimmed before it is matched.
  ASSERT_TRUE(s->removeMenuCategory(category(*s, "cat-food"), QString(" cat-drinks ")).ok());
  EXPECT_EQ(categoryIds(*s), (QStringList{"cat-drinks", "cat-desserts", "cat-other"}));
  EXPECT_EQ(s->menuItems()[0]->categoryId, "cat-drinks");
  EXPECT_EQ(s->menuItems()[1]->categoryId, "cat-other");
  EXPECT_EQ(s->menuItems()[2]->categoryId, "cat-drinks");
  // The two moved items, as menu-item upserts (the change mark adds no others without an
  // operator signed in).
  EXPECT_EQ(queuedTargets(*s), (QStringList{"m1", "m3"}));
  for (const auto& change : s->pendingSyncChanges()) EXPECT_EQ(change->kind, Kind::menuItem);
  // Moving the items and dropping the category are announced together, so no listener is told of a
  // state in which items point to a category that is gone.
  EXPECT_EQ(log.count(), 1);

  // An empty category needs no replacement.
  ASSERT_TRUE(s->removeMenuCategory(category(*s, "cat-desserts")).ok());
  EXPECT_EQ(categoryIds(*s), (QStringList{"cat-drinks", "cat-other"}));
}

// --------------------------------------------------------------------------- public menu

std::vector<Json> docs(std::initializer_list<const char*> texts) {
  std::vector<Json> out;
  for (const char* text : texts) out.push_back(j(text));
  return out;
}

TEST(PublicMenuImport, PriceAndTaxFallbacks) {
  struct Case {
    const char* document;
    double price;
    double taxRate;
  };
  // basePrice wins when it can be read as a number, even from text, as with "2.5" over 2.
  // Otherwise price is tried, and if that fails too the price is 0. A boolean is not a number, so
  // the true in the fourth row is passed over for 4. A tax rate of 0 is a real rate and is kept,
  // while a missing or unreadable one gives 0.05.
  const Case cases[] = {
      {R"({"id":"a","name":"A","price":2,"basePrice":"2.5"})", 2.5, 0.05},
      {R"({"id":"a","name":"A","price":"abc"})", 0, 0.05},
      {R"({"id":"a","name":"A","price":"3.25","basePrice":"x"})", 3.25, 0.05},
      {R"({"id":"a","name":"A","price":true,"basePrice":4})", 4, 0.05},
      {R"({"id":"a","name":"A","taxRate":"0.15"})", 0, 0.15},
      {R"({"id":"a","name":"A","taxRate":0})", 0, 0},
      {R"({"id":"a","name":"A","taxRate":"high"})", 0, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    SeededStore s;
    ASSERT_EQ(s->importPublicMenuItemDocuments(docs({c.document})), 1);
    EXPECT_DOUBLE_EQ(s->menuItems()[0]->price, c.price);
    // No document here gives a cost, and the import fills in 0.
    EXPECT_DOUBLE_EQ(s->menuItems()[0]->cost, 0);
    EXPECT_DOUBLE_EQ(s->menuItems()[0]->taxRate, c.taxRate);
  }
}

TEST(PublicMenuImport, TextFallbacks) {
  SeededStore s;
  // The first document has no "name" or "nameAr", so "nameEn" and "name_ar" are used, and
  // "description" beats "description_en". The second has the preferred keys as well, so "name",
  // "nameAr", "descriptionEn" and "imageDataUrl" win over their alternatives.
  ASSERT_EQ(s->importPublicMenuItemDocuments(docs({
                R"({"id":" a ","nameEn":" Tea ","name_ar":" شاي","description":"d",
                    "description_en":"e","description_ar":"da","imageSource":"src.png",
                    "sizeOptions":[{"id":"s","name":"Small","price":1},{"id":" ","name":"X"}],
                    "externalOrderingWeekdays":[2,"3",4.9,"x",0,-1,true],
                    "externalOrderingStartTime":"00:00"})",
                R"({"id":"b","name":"B","nameEn":"Bee","nameAr":"ب","name_ar":"x",
                    "descriptionEn":"en","description":"d","imageDataUrl":"data:",
                    "imageSource":"src","categoryId":"c2","categoryName":" Drinks ",
                    "fixedPrice":false})",
            })),
            2);
  const auto& a = *s->menuItems()[0];
  EXPECT_EQ(a.id, "a");
  EXPECT_EQ(a.name, "Tea");
  EXPECT_EQ(a.nameAr, " شاي");  // untrimmed
  EXPECT_EQ(a.description, "d");
  EXPECT_EQ(a.descriptionAr, "da");
  EXPECT_EQ(a.localImagePath, "src.png");
  // The second size has a blank id and is dropped, while the rest of the item is still imported.
  ASSERT_EQ(a.sizeOptions.size(), 1u);
  EXPECT_EQ(a.sizeOptions[0]->name, "Small");
  // Of [2,"3",4.9,"x",0,-1,true], the text "3" is read as 3 and 4.9 is cut to 4; "x", 0, -1 and
  // true are dropped. The 2 matters to the import itself, as the store's clock stands on weekday 2
  // and an item not offered that day would be skipped.
  EXPECT_EQ(a.externalOrderingWeekdays, (std::vector<int>{2, 3, 4}));
  // A start time without an end time is kept, and does not shut the item out.
  EXPECT_EQ(a.externalOrderingStartTime, "00:00");
  EXPECT_TRUE(a.available);
  EXPECT_TRUE(a.externalOrderingEnabled);
  EXPECT_TRUE(a.ingredients.empty());
  EXPECT_TRUE(a.modifierGroupIds.isEmpty());

  const auto& b = *s->menuItems()[1];
  EXPECT_EQ(b.name, "B");
  EXPECT_EQ(b.nameAr, "ب");
  EXPECT_EQ(b.description, "en");
  EXPECT_EQ(b.localImagePath, "data:");

  // The seeded categories are gone, and the new ones come from the items. The first item names no
  // category and falls into "menu", which has a fixed price by default; the second sets its own
  // id, name and fixedPrice, and the name keeps its spaces.
  ASSERT_EQ(s->categories().size(), 2u);
  EXPECT_EQ(s->categories()[0]->id, "menu");
  EXPECT_EQ(s->categories()[0]->name, "menu");
  EXPECT_TRUE(s->categories()[0]->fixedPrice);
  EXPECT_EQ(s->categories()[1]->id, "c2");
  EXPECT_EQ(s->categories()[1]->name, " Drinks ");
  EXPECT_FALSE(s->categories()[1]->fixedPrice);
}

TEST(PublicMenuImport, FiltersSkipDocuments) {
  // 2024-03-05 14:07 local time is a Tuesday (weekday 2).
  struct Case {
    const char* what;
    const char* document;
  };
  // Each document breaks one rule. A "name" that is present but blank is not rescued by "nameEn",
  // although an absent one is. The last two depend on the store's clock: weekday 2 is not in
  // [1,3], and 14:07 comes before 15:00.
  const Case cases[] = {
      {"no id", R"({"name":"A"})"},
      {"id not text", R"({"id":5,"name":"A"})"},
      {"blank id", R"({"id":"  ","name":"A"})"},
      {"blank category", R"({"id":"a","name":"A","categoryId":" "})"},
      {"blank name, no English name", R"({"id":"a","name":" "})"},
      {"text name blank even with nameEn", R"({"id":"a","name":"","nameEn":"A"})"},
      {"another branch", R"({"id":"a","name":"A","branchIds":["branch-2"]})"},
      {"unavailable", R"({"id":"a","name":"A","available":false})"},
      {"outside ordering off", R"({"id":"a","name":"A","externalOrderingEnabled":false})"},
      {"phone menu off",
       R"({"id":"a","name":"A","channelOverrides":{"Quorvel":{"enabled":false}}})"},
      {"not today", R"({"id":"a","name":"A","externalOrderingWeekdays":[1,3]})"},
      {"outside the hours",
       R"({"id":"a","name":"A","externalOrderingStartTime":"15:00",
           "externalOrderingEndTime":"22:00"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeededStore s;
    NotificationLog log(*s);
    // Finding nothing to import still replaces the menu: the seeded categories are cleared, the
    // status line says so, and one notification goes out.
    EXPECT_EQ(s->importPublicMenuItemDocuments(docs({c.document})), 0);
    EXPECT_TRUE(s->menuItems().empty());
    EXPECT_TRUE(s->categories().empty());
    EXPECT_EQ(s->settings().backupStatus, "Public Quorvel is empty.");
    ASSERT_EQ(log.count(), 1);
  }

  // What stays in: this branch listed, today listed, a number as a branch id text form.
  SeededStore s;
  // 14:07 lies within 14:00 to 14:30, and the text "2" counts as weekday 2. The text "no" is not
  // the boolean false, so that item stays available, and an empty branch list does not exclude
  // this branch.
  EXPECT_EQ(s->importPublicMenuItemDocuments(docs({
                R"({"id":"a","name":"A","branchIds":["branch-2","branch-main"]})",
                R"({"id":"b","name":"B","externalOrderingWeekdays":["2"],
                    "externalOrderingStartTime":"14:00","externalOrderingEndTime":"14:30"})",
                R"({"id":"c","name":"C","available":"no","branchIds":[]})",
            })),
            3);
  // The branch list is kept whole, not cut down to the branch that ran the import.
  EXPECT_TRUE(s->menuItems()[0]->branchIds.contains("branch-2"));
}

TEST(PublicMenuImport, ReplacesTheWholeMenuFromTheCloudNeitherSavedNorSentBack) {
  SeededStore s;
  // The old item must disappear with the import, while the modifier group below must survive it,
  // since the import replaces items and categories alone.
  store::internals(*s).insert(itemIn("old", "cat-food"));
  auto group = std::make_shared<models::ModifierGroup>();
  group->id = "group-1";
  store::internals(*s).insert(group);
  NotificationLog log(*s);

  EXPECT_EQ(s->importPublicMenuItemDocuments(docs({
                R"({"id":"a","name":"A","categoryId":"c1"})",
                R"({"id":"b","name":"B","categoryId":"c2"})",
                R"({"id":"c","name":"C","categoryId":"c1"})",
            })),
            3);
  ASSERT_EQ(s->menuItems().size(), 3u);
  EXPECT_EQ(s->menuItems()[0]->id, "a");
  // Items a and c share c1, which is created once; categories follow the order in which the
  // documents first mention them.
  EXPECT_EQ(categoryIds(*s), (QStringList{"c1", "c2"}));
  EXPECT_EQ(s->modifierGroups().size(), 1u);
  EXPECT_EQ(s->settings().backupStatus, "Public Quorvel loaded: 3 item(s).");
  ASSERT_EQ(log.count(), 1);
  const store::StoreChange& change = log.seen[0].change;
  EXPECT_EQ(change.origin(), store::ChangeOrigin::cloud);
  EXPECT_EQ(change.reach(), store::ChangeReach::memoryOnly);
  // The two replaced lists are marked as whole kinds. Modifier groups were not touched and must
  // not be reported, and the change must stay narrower than "everything".
  EXPECT_TRUE(change.touchesAll(RecordKind::menuItem));
  EXPECT_TRUE(change.touchesAll(RecordKind::category));
  EXPECT_TRUE(change.touches(RecordKind::statusLine));
  EXPECT_FALSE(change.touches(RecordKind::modifierGroup));
  EXPECT_FALSE(change.isEverything());

  // An empty import is not a no-op: it clears the menu that the previous call loaded.
  EXPECT_EQ(s->importPublicMenuItemDocuments({}), 0);
  EXPECT_TRUE(s->menuItems().empty());
  EXPECT_TRUE(s->categories().empty());
  EXPECT_EQ(s->settings().backupStatus, "Public Quorvel is empty.");
}

TEST(PublicMenuImport, CategoriesTakeThePaletteInTurnStartingWithTheSecondEntry) {
  SeededStore s;
  std::vector<Json> documents;
  // Seven documents with seven different categories, one more than the six colours, so that the
  // last category shows the wrap-around.
  for (int i = 1; i <= 7; ++i) {
    documents.push_back(Json{{"id", QString("m%1").arg(i).toStdString()},
                             {"name", "N"},
                             {"categoryId", QString("c%1").arg(i).toStdString()}});
  }
  ASSERT_EQ(s->importPublicMenuItemDocuments(documents), 7);
  // The sixth category takes the palette's first entry, and the seventh starts again with
  // 0xFF16A34A, the colour of the first.
  const std::uint32_t expected[] = {0xFF16A34A, 0xFFDC2626, 0xFF9333EA, 0xFFEA580C,
                                    0xFF0891B2, 0xFF2563EB, 0xFF16A34A};
  ASSERT_EQ(s->categories().size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(s->categories()[i]->color, expected[i]) << i;
}

// -------------------------------------------------------------------------- integrations

TEST(ApiIntegrations, AddTrimsAndDerivesTheProviderKey) {
  SeededStore s;
  goHybrid(*s);
  // Gives the store a menu, so that the empty queue checked below means something.
  store::internals(*s).insert(itemIn("m1", "cat-food"));
  NotificationLog log(*s);
  // A blank name is ignored without an exception, unlike in addMenuCategory, and nothing is
  // announced.
  s->addApiIntegration("  ", "x", "y");
  EXPECT_TRUE(s->apiIntegrations().empty());
  EXPECT_EQ(log.count(), 0);

  s->addApiIntegration(" Talabat ", " https://api.example ", " key ");
  ASSERT_EQ(s->apiIntegrations().size(), 1u);
  const auto& added = *s->apiIntegrations()[0];
  EXPECT_TRUE(added.id.startsWith("api-"));
  EXPECT_EQ(added.name, "Talabat");
  EXPECT_EQ(added.apiLink, "https://api.example");
  EXPECT_EQ(added.apiKey, "key");
  EXPECT_EQ(added.provider, "talabat");
  EXPECT_EQ(added.syncStatus, "Not connected");
  EXPECT_TRUE(added.active && added.menuSyncEnabled && added.orderWebhookEnabled);
  EXPECT_TRUE(s->pendingSyncChanges().empty());  // adding a partner does not send the menu
  EXPECT_EQ(log.count(), 1);
}

TEST(ApiIntegrations, UpdateSetsTheProviderKeyAndQueuesTheMenu) {
  struct Case {
    QString name;
    QString provider;
    QString key;
  };
  // A blank provider falls back to the name, so "Talabat" gives "talabat"; "Online" gives
  // "generic"; " Deliveroo " is trimmed and lower-cased; and with both blank the key is "generic".
  // The last row also shows that an update accepts a blank name, which an add ignores.
  for (const Case& c : {Case{"Talabat", "", "talabat"}, Case{"Talabat", "Online", "generic"},
                        Case{"Talabat", " Deliveroo ", "deliveroo"}, Case{"", "", "generic"}}) {
    SCOPED_TRACE(c.provider.toStdString());
    SeededStore s;
    goHybrid(*s);
    insertAll(*s, {itemIn("m1", "cat-food"), itemIn("m2", "cat-food")});
    s->addApiIntegration("Old", "", "");
    const auto integration = s->apiIntegrations()[0];
    // The details of the update do not include these two fields, so they are set directly to show
    // that the update leaves them as they are.
    s->updateRecord(integration, [](models::ApiIntegration& i) {
      i.webhookPath = "/hook";
      i.syncStatus = "Synced";
    });
    s->updateApiIntegration(integration, {.name = " " + c.name + " ",
                                          .apiLink = " l ",
                                          .apiKey = " k ",
                                          .active = false,
                                          .provider = c.provider,
                                          .storeId = " 42 ",
                                          .menuSyncEnabled = false,
                                          .orderWebhookEnabled = false,
                                          .priceMarkupPercent = 12.5});
    // Read through the pointer taken before the update, so the integration is changed in place, as
    // menu items are and categories are not.
    EXPECT_EQ(integration->name, c.name);
    EXPECT_EQ(integration->provider, c.key);
    EXPECT_EQ(integration->apiLink, "l");
    EXPECT_EQ(integration->apiKey, "k");
    EXPECT_EQ(integration->storeId, "42");
    EXPECT_FALSE(integration->active || integration->menuSyncEnabled ||
                 integration->orderWebhookEnabled);
    EXPECT_DOUBLE_EQ(integration->priceMarkupPercent, 12.5);
    EXPECT_EQ(integration->webhookPath, "/hook");
    EXPECT_EQ(integration->syncStatus, "Synced");
    // The menu is queued although this update switches the integration and its menu sync off.
    EXPECT_EQ(queuedTargets(*s), (QStringList{"m1", "m2"}));
  }
}

TEST(ApiIntegrations, RemoveDropsEveryCopyAndQueuesTheMenu) {
  SeededStore s;
  goHybrid(*s);
  store::internals(*s).insert(itemIn("m1", "cat-food"));
  s->addApiIntegration("A", "", "");
  // A separate object with the same id as the first integration. The list is then A, A, B, and
  // removal by id has to leave B alone.
  store::internals(*s).insert(std::make_shared<models::ApiIntegration>(*s->apiIntegrations()[0]));
  s->addApiIntegration("B", "", "");
  s->removeApiIntegration(s->apiIntegrations()[0]);
  ASSERT_EQ(s->apiIntegrations().size(), 1u);
  EXPECT_EQ(s->apiIntegrations()[0]->name, "B");
  EXPECT_EQ(queuedTargets(*s), QStringList{"m1"});
}

}  // namespace

TEST(PublicMenuImport, DocumentsNestedTooDeepAreSkipped) {
  SeededStore s;
  Json deep = j(R"({"id":"a","name":"A"})");
  // Moved, never copied: copying a value that deep would itself recurse per level.
  deep["branchIds"] = Json::array();
  // The nested value is a temporary and is moved into the array, which keeps to the rule above.
  deep["branchIds"].push_back(store_test::deeplyNested(100'000));
  std::vector<Json> documents;
  // Filled by push_back with a move because building the vector from a braced list would copy the
  // documents.
  documents.push_back(std::move(deep));
  documents.push_back(j(R"({"id":"b","name":"B"})"));
  // The document that is nested too deep is passed over by itself: the call returns normally, and
  // the one after it is still imported.
  EXPECT_EQ(s->importPublicMenuItemDocuments(documents), 1);
  ASSERT_EQ(s->menuItems().size(), 1u);
  EXPECT_EQ(s->menuItems()[0]->id, "b");
}
