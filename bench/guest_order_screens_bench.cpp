// The UI thread's time for one guest order at a counter where every screen is built: the store's
// operation and every screen's following of it, up to the event loop being idle again. The
// screens that do not show orders (the books, reports, settings, menu, stock) should cost
// nothing here.
//
//   guest_order_screens_bench [--tickets 10000,50000] [--orders 40]
//
// Prints, per size, the CPU time of the UI thread per guest order (min/median/max), the screen
// refreshes an order caused and how long building the store and the screens took: once with
// every screen on screen at the same time, and once as the counter is used, with the shell and
// the POS module (floor, orders list) on screen and every other screen built behind them (shown
// once, then hidden, as the pages behind the open one).

#include <QApplication>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/pos_store_scope.h"
#include "process_figures.h"
#include "steps.h"
#include "store/pos_store.h"
#include "ui/counter_modules.h"
#include "ui/pos_app.h"
#include "ui/theme/theme.h"
#include "ui/widgets/store_watch.h"

namespace {

struct Counter {
  explicit Counter(int tickets) : store(store::InMemoryPosStore::seeded()) {
    bench::must(store->createFirstAdmin(QStringLiteral("Bench"), QStringLiteral("1234")));
    bench::must(store->login(QStringLiteral("1234")));
    store->setQuorvelEnabledFromPos(true);
    store->addMenuCategory(0xFF8844, false, QStringLiteral("Plates"));
    store::InMemoryPosStore::MenuItemDetails details;
    details.categoryId = store->categories().back()->id;
    for (int i = 0; i < 40; ++i) {
      details.name = QStringLiteral("Plate %1").arg(i);
      details.price = 2.5 + i * 0.25;
      store->addMenuItem(details);
    }
    // Paid quick sales, as a year of the counter leaves them.
    for (int i = 0; i < tickets; ++i) {
      store->openQuickSale();
      bench::must(store->addItem(store->menuItems()[static_cast<std::size_t>(i % 40)]));
      bench::must(store->addPayment(models::PaymentType::cash, store->activeTicket()->balance()));
      store->closeActiveTicketEditor();
    }
    auto ready = [] { return QtFuture::makeReadyFuture(); };
    scope = std::make_unique<app::PosStoreScope>(
        *store, app::AppCallbacks{ready, ready, ready, ready}, app::AppServices{});
  }

  void buildScreens(bool behind) {
    shell = std::make_unique<ui::PosApp>(*scope);
    shell->resize(1366, 768);
    shell->show();
    for (const ui::CounterModule& module : ui::counterModules()) {
      if (!module.available()) continue;
      if (module.index == ui::kPosModule) ordersScreen = static_cast<int>(screens.size());
      std::unique_ptr<QWidget> screen(module.factory(*scope));
      screen->resize(1366, 768);
      screen->show();
      screens.push_back(std::move(screen));
    }
    settle();
    if (behind) {
      // The POS module (the floor and the orders list) stays; the others are pages behind it.
      for (std::size_t i = 0; i < screens.size(); ++i) {
        if (static_cast<int>(i) != ordersScreen) screens[i]->hide();
      }
      settle();
    }
  }

  // The refreshes the screens' watchers ran so far.
  int refreshes() const {
    int total = 0;
    const auto count = [&total](const QObject& root) {
      for (const auto* watcher : root.findChildren<ui::StoreWatcher*>()) {
        total += watcher->refreshCount();
      }
    };
    count(*shell);
    for (const auto& screen : screens) count(*screen);
    return total;
  }

  static void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  void guestOrder(int i) {
    const auto& item = store->menuItems()[static_cast<std::size_t>(i % 40)];
    std::vector<models::MenuOrderSelection> cart{{item, 1, nullptr, {}}};
    store->createQuorvelOrder({}, QStringLiteral("%1").arg(i % 12 + 1), {}, {}, {}, {}, cart, {},
                              {});
  }

  std::unique_ptr<store::InMemoryPosStore> store;
  std::unique_ptr<app::PosStoreScope> scope;
  std::unique_ptr<ui::PosApp> shell;
  std::vector<std::unique_ptr<QWidget>> screens;
  int ordersScreen = -1;
};

std::vector<int> listOf(const QString& text) {
  std::vector<int> out;
  for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) out.push_back(part.toInt());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::applyLightTheme(app);
  std::vector<int> sizes{10000, 50000};
  int orders = 40;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == QLatin1String("--tickets")) sizes = listOf(args[i + 1]);
    if (args[i] == QLatin1String("--orders")) orders = args[i + 1].toInt();
  }
  for (const int size : sizes) {
    for (const bool behind : {false, true}) {
      const double start = bench::threadCpuMs();
      Counter counter(size);
      const double stored = bench::threadCpuMs();
      counter.buildScreens(behind);
      const double built = bench::threadCpuMs();
      // The first order pays for what every later one finds ready (glyphs, style caches).
      counter.guestOrder(0);
      Counter::settle();
      std::vector<double> times;
      const int refreshesBefore = counter.refreshes();
      for (int i = 1; i <= orders; ++i) {
        const double before = bench::threadCpuMs();
        counter.guestOrder(i);
        Counter::settle();
        times.push_back(bench::threadCpuMs() - before);
      }
      const double refreshesPerOrder =
          static_cast<double>(counter.refreshes() - refreshesBefore) / orders;
      std::sort(times.begin(), times.end());
      std::printf(
          "tickets %6d  screens %zu %-22s guest order on the UI thread: min %.2f  median %.2f  "
          "max %.2f ms, %.1f screen refreshes an order  (store built in %.0f ms, screens in %.0f "
          "ms)\n",
          size, counter.screens.size() + 1, behind ? "(behind the POS)" : "(all on screen)",
          times.front(), times[times.size() / 2], times.back(), refreshesPerOrder, stored - start,
          built - stored);
      std::fflush(stdout);
    }
  }
  return 0;
}
