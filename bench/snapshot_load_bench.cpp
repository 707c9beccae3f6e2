// Loading a month of business in a fresh process: a database of N paid, e-invoiced tickets,
// written by the store's own operations, is loaded again and again by new processes of this
// program. Each load reads the stored row and decodes the store from it, timed beside simdjson
// parsing the same bytes (its cold parse, as a fresh process meets it, is the floor), and reports
// what the loaded store holds in memory against the size of the text. Runs alternate between the
// decode and the floor; figures are min / median / max with the load average of the machine.
//
//   snapshot_load_bench [N ...]        (default 1000 10000 50000; about 15 KiB of disk a ticket)
//   QV_BENCH_KEEP=<folder> keeps the databases in <folder>/<N>.
#include <simdjson.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "persistence/local_pos_persistence.h"
#include "persistence/local_state_storage.h"
#include "persistence/store_snapshot_internal.h"
#include "process_figures.h"
#include "steps.h"
#include "store/pos_store.h"

namespace {

using bench::memoryMiB;
using bench::msSince;
using bench::threadCpuMs;
using models::PaymentType;
using models::SaleType;
using store::InMemoryPosStore;

constexpr int kRuns = 5;
constexpr int kMenuItems = 60;
constexpr int kTables = 24;

template <typename T>
T settled(QFuture<T> future) {
  while (!future.isFinished()) {
    QCoreApplication::processEvents();
    QThread::usleep(50);
  }
  if constexpr (!std::is_void_v<T>) {
    return future.takeResult();
  } else {
    future.waitForFinished();
  }
}

// A restaurant's month: a menu with sizes and Arabic texts, four cashiers (one leaves at the end,
// so that their tickets keep copies of their user), tables, quick and drive-thru sales, every
// ticket paid in full with its e-invoice chained, prices raised twice on the way.
std::unique_ptr<InMemoryPosStore> makeStore(int tickets) {
  auto clock = std::make_shared<core::FixedClock>(core::DateTime::fromFields(2026, 1, 1, 9, 0));
  auto store = InMemoryPosStore::seeded({.clock = clock, .ids = nullptr, .random = nullptr});
  InMemoryPosStore& st = *store;
  st.updateSettings([](models::PosSettings& p) {
    p.businessName = QStringLiteral("Harbour Grill");
    p.sellerTaxRegistrationNumber = QStringLiteral("OM1100223344");
  });
  for (const SaleType type : {SaleType::table, SaleType::quick, SaleType::online, SaleType::quorvel,
                              SaleType::staffOrders, SaleType::driveThru}) {
    st.updateSalePrintRoute(type, models::PrintRoute::none);  // no dispatcher: jobs would pile up
  }
  bench::must(st.createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("1234")));
  std::vector<std::shared_ptr<const models::AppUser>> cashiers{st.currentUser()};
  for (int i = 0; i < 3; ++i) {
    cashiers.push_back(st.addUser({.name = QStringLiteral("Cashier %1").arg(i + 1),
                                   .pin = QStringLiteral("%1").arg(5550 + i),
                                   .rights = {QStringLiteral("orders"), QStringLiteral("cash")},
                                   .cloudEmail = QStringLiteral("cashier%1@harbour.example").arg(i),
                                   .cloudRole = QStringLiteral("cashier"),
                                   .cashierNumber = QStringLiteral("C%1").arg(i + 1),
                                   .branchIds = {}})
                           .value());
  }
  for (int i = 0; i < kTables; ++i) {
    st.addTable(st.selectedLocationId(), QStringLiteral("T%1").arg(i + 1), 4,
                QStringLiteral("Hall"));
  }
  for (int i = 0; i < kMenuItems; ++i) {
    InMemoryPosStore::MenuItemDetails d;
    d.categoryId = st.categories()[static_cast<std::size_t>(i) % st.categories().size()]->id;
    d.name = QStringLiteral("House dish %1").arg(i);
    d.nameAr = QStringLiteral("طبق البيت %1").arg(i);
    if (i % 3 == 0) {
      d.description = QStringLiteral("Grilled to order with rice and salad");
      d.descriptionAr = QStringLiteral("مشوي حسب الطلب مع الأرز والسلطة");
    }
    d.price = 1.25 + 0.375 * i;
    d.cost = 0.4 + 0.1 * i;
    d.localImagePath = QStringLiteral("C:/Quorvel/images/dish-%1.png").arg(i);
    if (i % 4 == 0) {
      d.sizeOptions = {std::make_shared<models::MenuItemSizeOption>(models::MenuItemSizeOption{
                           QStringLiteral("size-reg"), QStringLiteral("Regular"), d.price}),
                       std::make_shared<models::MenuItemSizeOption>(models::MenuItemSizeOption{
                           QStringLiteral("size-lg"), QStringLiteral("Large"), d.price + 1})};
    }
    st.addMenuItem(d);
  }
  for (int t = 0; t < tickets; ++t) {
    clock->advanceSeconds(53);
    st.carryOver(cashiers[static_cast<std::size_t>(t) % cashiers.size()], nullptr);
    const int kind = t % 5;
    if (kind < 2) {
      st.openTicket(st.tables()[static_cast<std::size_t>(t) % kTables]->id);
    } else if (kind < 4) {
      st.openQuickSale();
    } else {
      st.openDriveThruSale();
    }
    for (int l = 0; l < 1 + t % 3; ++l) {
      const auto& item = st.menuItems()[static_cast<std::size_t>(t * 7 + l * 11) % kMenuItems];
      bench::must(st.addItem(item, std::nullopt,
                             item->sizeOptions.empty() ? nullptr : item->sizeOptions[1]));
    }
    const auto ticket = st.activeTicket();
    bench::must(st.addPayment(t % 2 ? PaymentType::card : PaymentType::cash, ticket->balance()));
    bench::must(st.updateTicketStatus(ticket, models::TicketStatus::closed));
    st.closeActiveTicketEditor();
    if (t == tickets / 3 || t == 2 * tickets / 3) {
      // The menu's prices go up, in one commit.
      auto tx = st.transaction();
      for (const auto& item : st.menuItems()) {
        st.updateRecord(item, [](models::MenuItem& m) { m.price += 0.25; });
      }
    }
  }
  st.carryOver(cashiers.front(), nullptr);
  bench::must(st.removeUser(cashiers.back()));
  return store;
}

QByteArray loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return "?";
  return file.readAll().split(' ').mid(0, 3).join(' ');
}

QByteArray storedBytes() {
  persistence::IoLocalStateStorage storage{QString()};
  std::optional<QByteArray> bytes = settled(storage.readUtf8());
  if (!bytes) {
    std::fprintf(stderr, "no stored snapshot\n");
    std::exit(1);
  }
  return std::move(*bytes);
}

// One load in this process: "decode <ms> <cpu ms> <text MiB> <RSS MiB> <store MiB>".
int decodeOnce() {
  const double before = memoryMiB("VmRSS:");
  QByteArray bytes = storedBytes();
  const double textMiB = bytes.size() / (1024.0 * 1024.0);
  const double afterRead = memoryMiB("VmRSS:");
  QElapsedTimer timer;
  timer.start();
  const double cpu = threadCpuMs();
  auto store = persistence::_storeFromSnapshotPieces(bytes, {});
  const double cpuMs = threadCpuMs() - cpu;
  const double ms = msSince(timer);
  if (!store) {
    std::fprintf(stderr, "the snapshot was not read\n");
    return 1;
  }
  // The text goes once the store is made, as in the program.
  const double withText = memoryMiB("VmRSS:");
  bytes = QByteArray();
  const double rss = memoryMiB("VmRSS:");
  std::printf("decode %.3f %.3f %.3f %.3f %.3f %.3f %zu\n", ms, cpuMs, textMiB, rss, rss - before,
              withText - afterRead, store->tickets().size());
  return 0;
}

// simdjson's parse of the same bytes, with a parser made for them as a fresh process does.
int simdjsonOnce() {
  QByteArray bytes = storedBytes();
  bytes.reserve(bytes.size() + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
  QElapsedTimer timer;
  timer.start();
  const double cpu = threadCpuMs();
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  const auto error =
      parser.parse(bytes.constData(), static_cast<std::size_t>(bytes.size()), false).get(root);
  const double cpuMs = threadCpuMs() - cpu;
  const double ms = msSince(timer);
  if (error || !root.is_object()) {
    std::fprintf(stderr, "simdjson: %s\n", simdjson::error_message(error));
    return 1;
  }
  std::printf("simdjson %.3f %.3f\n", ms, cpuMs);
  return 0;
}

struct Spread {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double at(double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * (values.size() - 1) + 0.5)];
  }
  QByteArray text(const char* format = "%.1f") {
    char out[96];
    char f[48];
    std::snprintf(f, sizeof f, "%s / %s / %s", format, format, format);
    std::snprintf(out, sizeof out, f, at(0), at(0.5), at(1));
    return out;
  }
};

QList<QByteArray> runChild(const QString& mode) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {mode});
  if (!child.waitForFinished(-1) || child.exitCode() != 0) {
    std::fprintf(stderr, "the %s run failed\n", qPrintable(mode));
    std::exit(1);
  }
  return child.readAllStandardOutput().trimmed().split(' ');
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
  if (mode == "--decode") return decodeOnce();
  if (mode == "--simdjson") return simdjsonOnce();

  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000, 50000};
  for (const int tickets : sizes) {
    // QV_BENCH_KEEP=<folder> keeps the databases there, one folder per size, to look at.
    QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("QV_BENCH_KEEP");
    const QString folder =
        kept.isEmpty() ? temporary.path() : kept + QStringLiteral("/%1").arg(tickets);
    qputenv("APPDATA", folder.toUtf8());
    {
      auto storage = std::make_shared<persistence::IoLocalStateStorage>(QString());
      persistence::LocalPosPersistence persistence(storage);
      auto store = makeStore(tickets);
      settled(persistence.save(*store));
    }
    const QByteArray loadBefore = loadAverage();
    Spread decode, decodeCpu, floor, floorCpu, ratio, rss, storeMiB, textPeak;
    double textMiB = 0;
    for (int run = 0; run < kRuns; ++run) {
      // Alternated, so that neither always meets the machine in the same state.
      for (int step = 0; step < 2; ++step) {
        if ((step == 0) == (run % 2 == 0)) {
          const auto f = runChild(QStringLiteral("--decode"));
          decode.add(f[1].toDouble());
          decodeCpu.add(f[2].toDouble());
          textMiB = f[3].toDouble();
          rss.add(f[4].toDouble());
          storeMiB.add(f[5].toDouble());
          textPeak.add(f[6].toDouble());
          if (f[7].toInt() != tickets) {
            std::fprintf(stderr, "the load gave %s tickets\n", f[7].constData());
            return 1;
          }
        } else {
          const auto f = runChild(QStringLiteral("--simdjson"));
          floor.add(f[1].toDouble());
          floorCpu.add(f[2].toDouble());
        }
      }
    }
    const double rssRatio = rss.at(0.5) / textMiB;
    std::printf("%d tickets: snapshot text %.1f MiB (%.2f KiB a ticket), load average %s -> %s\n",
                tickets, textMiB, textMiB * 1024 / tickets, loadBefore.constData(),
                loadAverage().constData());
    std::printf("  decode            %s ms (CPU %s ms), min / median / max of %d fresh processes\n",
                decode.text().constData(), decodeCpu.text().constData(), kRuns);
    std::printf("  simdjson parse    %s ms (CPU %s ms)\n", floor.text().constData(),
                floorCpu.text().constData());
    std::printf("  decode / simdjson %.2f x (medians; CPU %.2f x)  target <= 2 x: %s\n",
                decode.at(0.5) / floor.at(0.5), decodeCpu.at(0.5) / floorCpu.at(0.5),
                decode.at(0.5) <= 2 * floor.at(0.5) ? "met" : "MISSED");
    std::printf("  RSS after load    %s MiB = %.2f x the text (the store alone %s MiB = %.2f x)\n",
                rss.text().constData(), rssRatio, storeMiB.text().constData(),
                storeMiB.at(0.5) / textMiB);
    std::printf("  while decoding, with the text held: +%s MiB\n", textPeak.text().constData());
    std::fflush(stdout);
  }
  return 0;
}
