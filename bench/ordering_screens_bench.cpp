// The UI-thread cost of the two ordering screens on a large menu: what one change of the menu
// costs them, from the commit to the refresh that follows it on the next turn of the event loop.
// Both refresh in place on every change of the menu or the settings.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFuture>

#include "app/pos_store_scope.h"
#include "steps.h"
#include "store/pos_store.h"
#include "store_contents.h"
#include "ui/screens/quorvel_portal_screen.h"
#include "ui/screens/staff_orders_screen.h"
#include "ui/theme/theme.h"

namespace {

// A store with `items` menu items over the four seeded categories and a signed-in administrator.
struct Menu {
  explicit Menu(int items) {
    auto setUp = store::InMemoryPosStore::seeded();
    setUp->updateSettings([](models::PosSettings& s) { s.quorvelPortalConnected = true; });
    bench::must(setUp->createFirstAdmin(QStringLiteral("Bench"), QStringLiteral("1234")));
    store::StoreContents contents = bench::contentsOf(std::move(setUp));
    const QString categories[] = {QStringLiteral("cat-food"), QStringLiteral("cat-drinks"),
                                  QStringLiteral("cat-desserts"), QStringLiteral("cat-other")};
    for (int i = 0; i < items; ++i) {
      contents.menuItems.push_back(std::make_shared<models::MenuItem>(models::MenuItemFields{
          .id = QStringLiteral("menu-%1").arg(i),
          .categoryId = categories[i % 4],
          .name = QStringLiteral("Item %1 of the house").arg(i),
          .description = QStringLiteral("A plate of the house with its sauce"),
          .price = 1.5 + i * 0.01,
      }));
    }
    store = bench::storeOf(std::move(contents));
    auto ready = [] { return QtFuture::makeReadyFuture(); };
    scope = std::make_unique<app::PosStoreScope>(
        *store, app::AppCallbacks{ready, ready, ready, ready}, app::AppServices{});
  }
  std::unique_ptr<store::InMemoryPosStore> store;
  std::unique_ptr<app::PosStoreScope> scope;
};

template <typename Screen, typename... Args>
void notification(benchmark::State& state, Args... args) {
  Menu menu(static_cast<int>(state.range(0)));
  Screen screen(*menu.scope, args...);
  screen.resize(1366, 768);
  screen.show();
  QApplication::processEvents();
  // The change: the first item's price set back and forth, as the item editor saves it.
  const auto item = menu.store->menuItems().front();
  store::InMemoryPosStore::MenuItemDetails details;
  details.categoryId = item->categoryId;
  details.name = item->name;
  details.description = item->description;
  details.externalOrderingEnabled = item->externalOrderingEnabled;
  int i = 0;
  for (auto _ : state) {
    details.price = ++i % 2 ? 1.75 : 1.5;
    menu.store->updateMenuItem(item, details);
    QApplication::processEvents();
  }
  state.counters["items"] = static_cast<double>(state.range(0));
}

void StaffOrdersNotification(benchmark::State& state) {
  notification<ui::StaffOrdersScreen>(state);
}
void PhoneMenuNotification(benchmark::State& state) {
  notification<ui::QuorvelPortalScreen>(state, QStringLiteral("https://x.example/quorvel"));
}

BENCHMARK(StaffOrdersNotification)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(PhoneMenuNotification)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::applyLightTheme(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
