#pragma once

// The store the counter's screens meet after a busy month, for the screen benchmarks: tickets
// made by the store's own operations and paid in full (each with its e-invoice chained), then
// written into a database of its own through the real persistence and loaded back from it, as
// the program starts on it. Loaded, a paid ticket's lines hold the items as they were sold and
// its user as stored, which is what the screens walk; a store made in memory and never loaded
// would flatter them.
//
// Use:
//   bench_sales::Sales sales(start);
//   sales.addMenu(1000, [](int i) { return i < 900 ? 0 : 1; });   // items by category index
//   sales.sell(10'000, 8, [](int t) { return models::TicketStatus::closed; });
//   auto store = sales.reloaded();   // the same clock; the signed-in user is the owner

#include <QCoreApplication>
#include <QDir>
#include <QFuture>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "core/clock.h"
#include "persistence/local_pos_persistence.h"
#include "persistence/local_state_storage.h"
#include "persistence/store_snapshot.h"
#include "steps.h"
#include "store/pos_store.h"

namespace bench_sales {

using models::SaleType;
using models::TicketStatus;
using store::InMemoryPosStore;

class Sales {
 public:
  explicit Sales(core::DateTime start)
      : clock(std::make_shared<core::FixedClock>(start)),
        store(InMemoryPosStore::seeded({.clock = clock, .ids = nullptr, .random = nullptr})) {
    InMemoryPosStore& st = *store;
    st.updateSettings([](models::PosSettings& p) {
      p.businessName = QStringLiteral("Harbour Grill");
      p.taxAuthorityProfile = models::TaxAuthorityProfile::saudiZatca;
      p.sellerLegalNameArabic = QStringLiteral("مطعم الميناء");
      p.sellerTaxRegistrationNumber = QStringLiteral("310122393500003");
      p.sellerCommercialRegistrationNumber = QStringLiteral("1010010000");
    });
    // Nothing prints while the month is made: without a printer the jobs would pile up.
    for (const SaleType type : {SaleType::table, SaleType::quick, SaleType::online,
                                SaleType::quorvel, SaleType::staffOrders, SaleType::driveThru}) {
      st.updateSalePrintRoute(type, models::PrintRoute::none);
    }
    bench::must(st.createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("1234")));
    ownerId_ = st.currentUser()->id;
    for (int i = 0; i < kTables; ++i) {
      st.addTable(st.selectedLocationId(), QStringLiteral("T%1").arg(i + 1), 4,
                  i < kTables / 2 ? QStringLiteral("Hall") : QStringLiteral("Terrace"));
    }
  }

  static constexpr int kTables = 24;

  // `count` items with English and Arabic names and descriptions; `categoryOf` gives each its
  // category by index in the store's categories.
  void addMenu(int count, const std::function<int(int)>& categoryOf) {
    InMemoryPosStore& st = *store;
    for (int i = 0; i < count; ++i) {
      InMemoryPosStore::MenuItemDetails d;
      d.categoryId = st.categories()[static_cast<std::size_t>(categoryOf(i))]->id;
      d.name = QStringLiteral("Grilled dish %1").arg(i);
      d.nameAr = QStringLiteral("طبق مشوي %1").arg(i);
      d.description = QStringLiteral("Served with rice, salad and the house sauce");
      d.descriptionAr = QStringLiteral("يقدم مع الأرز والسلطة وصلصة البيت");
      d.price = 1.25 + (i % 40) * 0.375;
      d.cost = 0.4 + (i % 40) * 0.1;
      if (i % 4 == 0) {
        d.sizeOptions = {std::make_shared<models::MenuItemSizeOption>(models::MenuItemSizeOption{
                             QStringLiteral("size-reg"), QStringLiteral("Regular"), d.price}),
                         std::make_shared<models::MenuItemSizeOption>(models::MenuItemSizeOption{
                             QStringLiteral("size-lg"), QStringLiteral("Large"), d.price + 1})};
      }
      st.addMenuItem(d);
    }
  }

  // `count` tickets `secondsApart` apart: tables, quick and drive-thru sales at the counter and
  // every fourth a guest's order from a phone, each paid in full and then given `statusOf` its
  // index. Prices go up twice on the way, so that the items sold come in several copies.
  void sell(int count, int secondsApart, const std::function<TicketStatus(int)>& statusOf) {
    InMemoryPosStore& st = *store;
    const auto& menu = st.menuItems();
    const auto menuSize = static_cast<int>(menu.size());
    const auto made = std::chrono::steady_clock::now();
    for (int t = 0; t < count; ++t) {
      clock->advanceSeconds(secondsApart);
      const auto itemAt = [&](int l) {
        return menu[static_cast<std::size_t>((t * 7 + l * 11) % menuSize)];
      };
      std::shared_ptr<const models::Ticket> ticket;
      if (t % 4 == 3) {
        std::vector<models::MenuOrderSelection> cart;
        for (int l = 0; l < 1 + t % 3; ++l) {
          const auto item = itemAt(l);
          cart.push_back({item,
                          1 + l % 2,
                          item->sizeOptions.empty() ? nullptr : item->sizeOptions.front(),
                          {}});
        }
        ticket = st.createQuorvelOrder(t % 8 == 3 ? QStringLiteral("#1E3A8A") : QString(),
                                       QStringLiteral("%1").arg(t % 30 + 1), {}, {}, {},
                                       t % 5 == 0 ? QStringLiteral("no onion") : QString(), cart,
                                       {}, {});
        st.selectTicket(ticket);
      } else {
        // A table takes a new order only once its last one is finished.
        const int kind = t % 4;
        if (kind == 0 && statusOf(t) == TicketStatus::closed) {
          st.openTicket(st.tables()[static_cast<std::size_t>(t) % kTables]->id);
        } else if (kind != 2) {
          st.openQuickSale();
        } else {
          st.openDriveThruSale();
        }
        for (int l = 0; l < 1 + t % 3; ++l) {
          const auto item = itemAt(l);
          bench::step(st.addItem(item, std::nullopt,
                                 item->sizeOptions.empty() ? nullptr : item->sizeOptions.back()));
        }
        ticket = st.activeTicket();
      }
      bench::step(st.addPayment(t % 2 ? models::PaymentType::card : models::PaymentType::cash,
                                ticket->balance()));
      bench::step(st.updateTicketStatus(ticket, statusOf(t)));
      st.closeActiveTicketEditor();
      if (t == count / 3 || t == 2 * count / 3) {
        // The menu's prices go up, in one commit.
        auto tx = st.transaction();
        for (const auto& item : st.menuItems()) {
          st.updateRecord(item, [](models::MenuItem& m) { m.price += 0.25; });
        }
      }
    }
    std::fprintf(stderr, "  %d paid tickets made in %.1f s (%zu stored)\n", count,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count(),
                 st.tickets().size());
  }

  // The store written through the real persistence into a database of its own and loaded back,
  // with the same clock, the owner signed in and the prints routed as a new restaurant's are.
  std::unique_ptr<InMemoryPosStore> reloaded() {
    const QString folder = QDir::temp().filePath(
        QStringLiteral("quorvel-screens-bench-%1").arg(QCoreApplication::applicationPid()));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QByteArray appData = qgetenv("APPDATA");
    qputenv("APPDATA", folder.toUtf8());
    const store::StoreServices services{.clock = clock, .ids = nullptr, .random = nullptr};
    {
      std::shared_ptr<persistence::LocalStateStorage> storage =
          persistence::createLocalStateStorage(QString(), clock);
      persistence::LocalPosPersistence writer(storage, services);
      textBytes_ = persistence::storeSnapshotText(*store).size();
      writer.save(*store).waitForFinished();
      storage->close(std::chrono::seconds(60));
    }
    std::unique_ptr<InMemoryPosStore> loaded;
    {
      std::shared_ptr<persistence::LocalStateStorage> storage =
          persistence::createLocalStateStorage(QString(), clock);
      {
        // Gone once the store is there, so that it fills no texts while the screens are timed.
        persistence::LocalPosPersistence reader(storage, services);
        QFuture<std::unique_ptr<InMemoryPosStore>> future = reader.load();
        while (!future.isFinished()) {
          QCoreApplication::processEvents();
          QThread::usleep(100);
        }
        loaded = future.takeResult();
      }
      storage->close(std::chrono::seconds(60));
    }
    if (appData.isNull()) {
      qunsetenv("APPDATA");
    } else {
      qputenv("APPDATA", appData);
    }
    QDir(folder).removeRecursively();
    // The owner signed in (not saved), as a store that takes over from another keeps its user.
    loaded->carryOver(loaded->userById(ownerId_), nullptr);
    loaded->updateSettings(
        [](models::PosSettings& s) { s.salePrintRoutes = models::defaultSalePrintRoutes(); });
    const auto invoiced = std::count_if(loaded->tickets().begin(), loaded->tickets().end(),
                                        [](const auto& t) { return !t->invoiceHash.isEmpty(); });
    std::fprintf(stderr,
                 "  loaded back: %zu tickets (%lld e-invoiced), %zu menu items, %.1f MiB of "
                 "snapshot\n",
                 loaded->tickets().size(), static_cast<long long>(invoiced),
                 loaded->menuItems().size(), static_cast<double>(textBytes_) / (1 << 20));
    return loaded;
  }

  std::shared_ptr<core::FixedClock> clock;
  std::unique_ptr<InMemoryPosStore> store;

 private:
  QString ownerId_;
  qsizetype textBytes_ = 0;
};

}  // namespace bench_sales
