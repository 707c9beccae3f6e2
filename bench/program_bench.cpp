// The running program as a restaurant meets it: the app state with its real persistence and its
// local server (on its own thread), started in this process on a database of N paid, e-invoiced
// tickets that this bench writes through the store's own operations, with guests' orders posted
// over HTTP from another thread and the UI thread's event loop watched for stalls.
//
//   program_bench [--tickets 1000,10000,50000] [--runs 3] [--orders 150] [--rate 5]
//                 [--printing off,on] [--printers Front,Kitchen] [--backups off|on]
//                 [--program path/to/quorvel-pos] [--folder /tmp/quorvel-bench]
//   program_bench --kills 200 [--tickets 1000] [--fold-every 2]
//   program_bench --burst 200 [--tickets 1000,10000] [--runs 3]
//   program_bench --fold [--tickets 10000,50000] [--runs 3] [--rate 5] [--seconds 40]
//   program_bench --lag [--tickets 10000] [--seconds 420] [--rate 1] [--quiet 30] [--latest 300]
//   program_bench --quiet-exit [--tickets 10000,50000] [--runs 3]
//   program_bench --screens [--tickets 10000,50000,100000] [--runs 3] [--orders 30] [--rate 5]
//
// The first form prints, per N: start-up to the store being there and to usable (then no stall of
// the event loop over 50 ms for a second), the latency of an order's POST to its 201
// (min/median/p99/max), the event loop's lag while orders arrive (p99/max), /health and the menu
// meanwhile, bytes written per order (what was handed to write(), what of it went to files rather
// than sockets, and what reached the disk), RSS, and the time the end of the run takes. Each size
// is run with printing off (every sale type's route "None") and on (the default routes: a guest's
// order prints a kitchen ticket and a receipt) to the print service's printers named by --printers
// (receipt printer, kitchen printer; with
// --backups on each is the other's backup printer, so a failed job is failed over once); with
// printing on it also prints how long a job took from queued to handed to the print service, the
// UI thread's time per dispatch and per result applied, the print processes alive at most, the CPU
// time of the print processes per job, and the jobs printed, failed (kept in the store, with their
// reasons) and printed out of order.
// Stop the print service (CUPS) before a run to see the same with a service that does not
// answer. The first form also prints how long after its 201 an order's mirror row is there for
// another connection to the file (an SQL tool). The second form kills the real program
// (quorvel-pos) at random moments of a stream of orders, starts it again each time, and counts
// confirmed orders that are missing and order numbers given twice; with --fold-every K, every
// K-th kill comes after the quiet time that starts a fold in the background, while orders arrive
// again.
//
// --burst posts N guests' orders at once (each on a connection of its own, all sent together)
// and prints how many were answered 201, the time of the last 201, how many journal entries (saves)
// held them, and what the orders list answered meanwhile. --fold folds the stored snapshot in the
// background at a moment of a stream of orders and prints the slowest POST and the UI thread's lag
// during the fold beside those outside it. --lag streams orders with the program's own fold timing
// (--quiet and --latest change it, in seconds) and prints how far the primary row fell behind,
// the bytes written per order with the folds, and the end of the run after the quiet time's fold.
// --quiet-exit starts on the data, makes no change, ends the run, and prints the time of the end
// and whether the file was written. --screens opens the program's window (offscreen) on the
// data and shows the dashboard, then Reports, Accounting and Settings, one at a time, each while
// orders stream in at --rate (--orders of them per screen, 30 unless told), and prints per screen
// the UI thread's CPU time per order (its whole thread time over the stream, divided by the orders)
// and its round trips: the event loop's lag (the 5 ms timer above) and a call another thread posts
// to the UI thread and waits for, every 20 ms (/health is answered on the server's thread).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "core/json.h"
#include "journal_padding.h"
#include "models/operational.h"
#include "persistence/local_pos_persistence.h"
#include "persistence/local_state_storage.h"
#include "print/print_dispatch_service.h"
#include "process_figures.h"
#include "steps.h"
#include "store/pos_store.h"
#include "store_contents.h"
#include "support/process_tree.h"
#include "ui/app_root.h"
#include "ui/counter_modules.h"
#include "ui/pos_app.h"
#include "ui/theme/theme.h"

namespace {

using bench::padJournal;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// --- A blocking HTTP/1.1 client: one request per connection, as the ordering page does ---

// What this process wrote to its sockets: each request, and each answer of the server (which runs
// in this process). Taken from the bytes it wrote, it leaves what went to the files.
std::atomic<long long> socketBytes{0};

struct Answer {
  int status = 0;  // 0: no answer
  std::string body;
};

Answer request(quint16 port, const std::string& method, const std::string& path,
               const std::string& body = {}, int timeoutMs = 5000) {
  Answer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return answer;
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return answer;
  }
  std::string out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!body.empty()) {
    out +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  out += "\r\n" + body;
  if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
    ::close(fd);
    return answer;
  }
  socketBytes += static_cast<long long>(out.size());
  std::string in;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    in.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  socketBytes += static_cast<long long>(in.size());
  if (in.rfind("HTTP/1.1 ", 0) != 0 || in.size() < 12) return answer;
  answer.status = std::stoi(in.substr(9, 3));
  const std::size_t start = in.find("\r\n\r\n");
  if (start != std::string::npos) answer.body = in.substr(start + 4);
  return answer;
}

std::string orderBody(int n) {
  return R"({"customerRef":"Table )" + std::to_string(n % 40 + 1) +
         R"(","orderMode":"table","notes":"less spicy","items":[{"menuItemId":"menu-17","quantity":2},{"menuItemId":"menu-150","quantity":1}]})";
}

quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// --- Figures ---

struct Spread {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double at(double q) const {
    if (values.empty()) return 0;
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
  }
  double min() const { return at(0); }
  double median() const { return at(0.5); }
  double p99() const { return at(0.99); }
  double max() const { return at(1); }
};

// min/median/max over the runs of one figure.
std::string overRuns(const std::vector<double>& runs, const char* unit, int decimals = 1) {
  Spread s;
  for (double v : runs) s.add(v);
  char text[160];
  std::snprintf(text, sizeof text, "%.*f / %.*f / %.*f %s", decimals, s.min(), decimals, s.median(),
                decimals, s.max(), unit);
  return text;
}

double loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return f.readAll().split(' ').value(0).toDouble();
}

// A field of /proc/<pid>/io or /proc/<pid>/status, as a number.
long long procField(qint64 pid, const char* file, const char* name) {
  QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(name)) {
      return line.mid(static_cast<qsizetype>(std::strlen(name)))
          .trimmed()
          .split(' ')[0]
          .toLongLong();
    }
  }
  return -1;
}

// --- The database the program starts on ---

// A store of `tickets` paid, e-invoiced, closed tickets made through the store's own operations,
// saved into the database of `folder`. Kept between runs of the bench (it takes a while).
QString databaseMarker(const QString& folder, int tickets) {
  return folder + QStringLiteral("/Quorvel/.tickets-%1-installed").arg(tickets);
}

void writeDatabase(const QString& folder, int tickets) {
  const QString marker = databaseMarker(folder, tickets);
  if (QFile::exists(marker)) return;
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  qputenv("APPDATA", folder.toUtf8());
  const auto made = Clock::now();
  auto setUp = store::InMemoryPosStore::seeded();
  setUp->updateSettings([](models::PosSettings& s) {
    s.quorvelPortalConnected = true;
    s.businessName = QStringLiteral("Harbour Grill");
    s.taxAuthorityProfile = models::TaxAuthorityProfile::saudiZatca;
    s.sellerLegalNameArabic = QStringLiteral("مطعم الميناء");
    s.sellerTaxRegistrationNumber = QStringLiteral("310122393500003");
    s.sellerCommercialRegistrationNumber = QStringLiteral("1010010000");
    // As a program that ran on it left it: a start with no change has nothing to write.
    s.installedDeviceId = QStringLiteral("device-bench");
  });
  for (int i = 0; i < 40; ++i) {
    setUp->addTable(setUp->selectedLocationId(), QStringLiteral("Table %1").arg(i + 1), 4,
                    QStringLiteral("Hall"));
  }
  // The menu (the posted orders name items by id) and the signed-in cashier go into a store made
  // over the records so far; the tickets are then made by its operations.
  store::StoreContents contents = bench::contentsOf(std::move(setUp));
  for (int i = 0; i < 200; ++i) {
    models::MenuItemFields f;
    f.id = QStringLiteral("menu-%1").arg(i);
    f.categoryId = contents.categories.front()->id;
    f.name = QStringLiteral("Grilled item %1").arg(i);
    f.nameAr = QStringLiteral("طبق مشوي %1").arg(i);
    f.description = QStringLiteral("Served with rice, salad and the house sauce");
    f.price = 1.25 + i * 0.5;
    f.taxRate = 0.15;
    contents.menuItems.push_back(std::make_shared<models::MenuItem>(std::move(f)));
  }
  auto cashier = std::make_shared<models::AppUser>();
  cashier->id = QStringLiteral("user-cashier");
  cashier->name = QStringLiteral("Amal Cashier");
  cashier->rights.insert(QStringLiteral("admin"));
  contents.users.push_back(cashier);
  contents.currentUser = cashier;
  const auto store = bench::storeOf(std::move(contents));
  for (int t = 0; t < tickets; ++t) {
    const auto& table = store->tables()[static_cast<std::size_t>(t % 40)];
    auto ticket = store->openTicket(table->id);
    for (int l = 0; l < 3; ++l) {
      bench::must(
          store->addItem(store->menuItems()[static_cast<std::size_t>((t * 7 + l * 13) % 200)]));
    }
    bench::must(store->addPayment(models::PaymentType::cash, ticket->total()));
    bench::must(store->updateTicketStatus(ticket, models::TicketStatus::closed));
    if ((t + 1) % 5000 == 0) std::fprintf(stderr, "  %d tickets made\n", t + 1);
  }
  auto storage = std::shared_ptr<persistence::LocalStateStorage>(
      persistence::createLocalStateStorage(QString()));
  persistence::LocalPosPersistence persistence(storage);
  persistence.save(*store).waitForFinished();
  storage->close(std::chrono::seconds(60));
  QFile m(marker);
  m.open(QIODevice::WriteOnly);
  const qint64 size = QFileInfo(folder + QStringLiteral("/Quorvel/quorvel_pos_local.db")).size();
  std::fprintf(stderr, "  database of %d tickets written in %.1f s (%.1f MiB)\n", tickets,
               ms(Clock::now() - made) / 1000, static_cast<double>(size) / (1 << 20));
}

// A copy of the database for one run, so every run starts on the same file.
QString runFolder(const QString& base, int tickets) {
  const QString run = base + QStringLiteral("-run");
  QDir(run).removeRecursively();
  QDir().mkpath(run + QStringLiteral("/Quorvel"));
  const QString from = base + QStringLiteral("/Quorvel/quorvel_pos_local.db");
  QFile::copy(from, run + QStringLiteral("/Quorvel/quorvel_pos_local.db"));
  Q_UNUSED(tickets);
  return run;
}

struct Program {
  QProcess process;
  quint16 port = 0;
  Clock::time_point started;

  void start(const QString& binary, const QString& folder) {
    port = freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATA"), folder);
    env.insert(QStringLiteral("HOME"), folder);
    env.insert(QStringLiteral("USERPROFILE"), folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUORVEL_LOCAL_SERVER_PORT"), QString::number(port));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    started = Clock::now();
    process.start(binary, {QStringLiteral("/")});
    process.waitForStarted(10'000);
  }
  qint64 pid() const { return process.processId(); }
};

// The same in a process of its own (this program again), so that what making the store leaves in
// this process's memory is not counted in the runs' RSS.
void ensureDatabase(const QString& folder, int tickets) {
  if (QFile::exists(databaseMarker(folder, tickets))) return;
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--write-database"), folder, QString::number(tickets)});
  if (!child.waitForFinished(-1) || child.exitCode() != 0 ||
      !QFile::exists(databaseMarker(folder, tickets))) {
    std::fprintf(stderr, "the database of %d tickets could not be written\n", tickets);
    std::exit(1);
  }
}

// --- The file as another program sees it ---

// A read-only connection to the database, as an SQL tool would open it.
class FileReader {
 public:
  explicit FileReader(const QString& path) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
    } else {
      sqlite3_busy_timeout(db_, 5000);
    }
  }
  ~FileReader() { sqlite3_close(db_); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // The first column of the first row of `sql` (with `text` bound to its parameter); -1 when
  // there is none.
  long long number(const char* sql, const std::string& text = {}) {
    return first(
        sql, text, [](sqlite3_stmt* q) { return sqlite3_column_int64(q, 0); }, -1LL);
  }
  std::string text(const char* sql) {
    return first(
        sql, {},
        [](sqlite3_stmt* q) {
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
          return std::string(t ? t : "");
        },
        std::string());
  }

 private:
  template <typename F, typename T>
  T first(const char* sql, const std::string& text, F column, T none) {
    if (!db_) return none;
    sqlite3_stmt* query = nullptr;
    T value = none;
    if (sqlite3_prepare_v2(db_, sql, -1, &query, nullptr) == SQLITE_OK) {
      if (!text.empty()) {
        sqlite3_bind_text(query, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
      if (sqlite3_step(query) == SQLITE_ROW && sqlite3_column_type(query, 0) != SQLITE_NULL) {
        value = column(query);
      }
    }
    sqlite3_finalize(query);
    return value;
  }
  sqlite3* db_ = nullptr;
};

QString databaseOf(const QString& folder) {
  return folder + QStringLiteral("/Quorvel/quorvel_pos_local.db");
}

// How long after its 201 each order's ticket row is in the file's mirror table for another
// connection.
class MirrorWatch {
 public:
  explicit MirrorWatch(const QString& path)
      : thread_([this, path] {
          FileReader reader(path);
          while (!stop_) {
            std::vector<std::pair<std::string, Clock::time_point>> waiting;
            {
              std::lock_guard lock(mutex_);
              waiting = waiting_;
            }
            for (const auto& [id, confirmed] : waiting) {
              if (reader.number("SELECT count(*) FROM pos_tickets WHERE id = ?", id) <= 0) continue;
              const double took = ms(Clock::now() - confirmed);
              std::lock_guard lock(mutex_);
              latency_.add(took);
              std::erase_if(waiting_, [&](const auto& w) { return w.first == id; });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~MirrorWatch() {
    stop_ = true;
    thread_.join();
  }
  void confirmed(const std::string& body) {
    const auto summary = core::parseJson(QByteArray::fromStdString(body));
    if (!summary) return;
    std::lock_guard lock(mutex_);
    waiting_.emplace_back(summary->value("id", std::string()), Clock::now());
  }
  // Waits (up to 10 s) for the rows still missing; those are counted as not seen.
  Spread latencies(int* unseen) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (waiting_.empty() || Clock::now() > until) {
          *unseen = static_cast<int>(waiting_.size());
          return latency_;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Clock::time_point>> waiting_;
  Spread latency_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// --- One measured run ---

// How late the UI thread's event loop runs a timer that should fire every 5 ms.
class LagProbe {
 public:
  LagProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      const double lag = ms(now - last_) - 5;
      last_ = now;
      if (recording_) {
        spread_.add(std::max(0.0, lag));
        timeline_.emplace_back(now, std::max(0.0, lag));
      }
      if (lag > 50) lastStall_ = now;
    });
    last_ = Clock::now();
    timer_.start();
  }
  void record(bool on) {
    recording_ = on;
    if (on) {
      spread_ = Spread();
      timeline_.clear();
    }
  }
  const Spread& lags() const { return spread_; }
  // Each lag recorded, with its time.
  const std::vector<std::pair<Clock::time_point, double>>& timeline() const { return timeline_; }
  Clock::time_point lastStall() const { return lastStall_; }

 private:
  QTimer timer_;
  Clock::time_point last_;
  Clock::time_point lastStall_{};
  bool recording_ = false;
  Spread spread_;
  std::vector<std::pair<Clock::time_point, double>> timeline_;
};

// The bytes of the stored snapshot text (the primary row), which the memory figures are told
// against.
long long snapshotTextBytes(const QString& path) {
  sqlite3* db = nullptr;
  long long bytes = 0;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT length(CAST(state_value AS BLOB)) FROM app_state "
                           "WHERE state_key = 'primary'",
                           -1, &query, nullptr) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW) {
      bytes = sqlite3_column_int64(query, 0);
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return bytes;
}

// The program's own print dispatch, timed: from a job's hand-over to its result (printed: the
// print service has taken it), the UI thread's time inside each hand-over and inside the store's
// application of each result, the reasons of failures, and the order in which
// each printer's jobs were printed.
class TimedDispatch final : public store::PrintJobDispatchService {
 public:
  explicit TimedDispatch(std::shared_ptr<store::PrintJobDispatchService> inner)
      : inner_(std::move(inner)) {}

  void print(const models::PrintJob& job, Done done) override {
    const auto queued = Clock::now();
    const std::uint64_t sequence = next_++;
    const QString printer = job.printerName.trimmed().toCaseFolded();
    ++inFlight;
    inner_->print(
        job, [this, queued, sequence, printer, done](const store::PrintJobDispatchResult& result) {
          --inFlight;
          if (result.success) {
            ++printed;
            toService.add(ms(Clock::now() - queued));
            auto& last = lastPrinted_[printer];
            if (sequence < last) ++outOfOrder;
            last = std::max(last, sequence);
          } else {
            ++printFailed;
            ++failures[result.message];
          }
          // The store applies the result: its commit, the failover, the staff's sentences.
          const auto applying = Clock::now();
          done(result);
          resultCall.add(ms(Clock::now() - applying));
        });
    dispatchCall.add(ms(Clock::now() - queued));
  }
  QString printerFor(const QString& printerName) const override {
    return inner_->printerFor(printerName);
  }

  Spread toService, dispatchCall, resultCall;
  int inFlight = 0, printed = 0, printFailed = 0, outOfOrder = 0;
  std::map<QString, int> failures;  // the reasons of failed jobs

 private:
  std::shared_ptr<store::PrintJobDispatchService> inner_;
  std::uint64_t next_ = 0;
  std::map<QString, std::uint64_t> lastPrinted_;
};

// The print processes (the printing tool and the print service's client commands) that are
// descendants of this process now.
int printProcessesAlive() {
  int alive = 0;
  for (const qv_test::ProcessEntry& p : qv_test::descendantsOf(::getpid())) {
    if (p.name == "quorvel-print" || p.name == "lp" || p.name == "lpstat") ++alive;
  }
  return alive;
}

double childrenCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

struct Run {
  double loadedMs = 0, usableMs = 0, exitMs = 0;
  // With printing on.
  Spread toService, dispatchCall, resultCall;
  std::map<QString, int> failures;
  int printed = 0, printFailed = 0, outOfOrder = 0, processesMax = 0, jobsInStore = 0;
  double cpuPerJobMs = 0;
  Spread post, health, menu, lag;
  double writtenPerOrder = 0, diskPerOrder = 0, filesPerOrder = 0;
  double rssStartMiB = 0, rssSettledMiB = 0, rssPeakMiB = 0, rssEndMiB = 0;
  int failed = 0;
  Spread mirror;  // from an order's 201 to its ticket row in the file
  int unseen = 0;
};

void spinUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done() && Clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// The run's printing, in memory only: it is this run's setting, not the restaurant's. Off: every
// sale type's route "None".
void setPrinting(store::InMemoryPosStore& store, bool printing, const QStringList& printers,
                 bool backups = false) {
  store.updateSettings(
      [&](models::PosSettings& settings) {
        if (printing) {
          settings.receiptPrinter = printers.value(0);
          settings.kitchenPrinter = printers.value(1);
          // Each printer backs the other up: a job that fails is moved to the other once.
          settings.receiptBackupPrinter = backups ? printers.value(1) : QString();
          settings.kitchenBackupPrinter = backups ? printers.value(0) : QString();
        } else {
          using models::SaleType;
          for (const SaleType type :
               {SaleType::table, SaleType::quick, SaleType::online, SaleType::quorvel,
                SaleType::staffOrders, SaleType::driveThru}) {
            settings.salePrintRoutes[type] = models::PrintRoute::none;
          }
        }
      },
      store::ChangeOrigin::counter, store::ChangeReach::memoryOnly);
}

// `orders` orders at `rate` from a thread of their own, numbered from `first`; `answered` gets
// each with the time it was asked; `ordered` is set at the end.
std::thread postOrders(quint16 port, int orders, double rate, int first, std::atomic<bool>& ordered,
                       std::function<void(Clock::time_point, const Answer&)> answered) {
  return std::thread([=, &ordered, answered = std::move(answered)] {
    const auto interval = std::chrono::duration<double>(1.0 / rate);
    const auto begin = Clock::now();
    for (int i = 0; i < orders; ++i) {
      std::this_thread::sleep_until(begin +
                                    std::chrono::duration_cast<Clock::duration>(interval * i));
      const auto asked = Clock::now();
      answered(asked, request(port, "POST", "/api/orders", orderBody(first + i), 10'000));
    }
    ordered = true;
  });
}

Run measure(const QString& base, int tickets, int orders, double rate, bool printing,
            const QStringList& printers, bool backups) {
  Run run;
  const QString folder = runFolder(base, tickets);
  for (const char* name : {"APPDATA", "HOME", "USERPROFILE"}) qputenv(name, folder.toUtf8());
  const quint16 port = freePort();
  LagProbe probe;
  app::AppStateOptions options;
  options.launch = app::LaunchLocation::fromText(QStringLiteral("/"));
  options.settings = app::AppSettings::fromEnvironment();
  options.settings.localServerPort = port;
  options.serverAddress = QHostAddress(QHostAddress::LocalHost);
  auto timed = std::make_shared<TimedDispatch>(print::createPrintJobDispatchService());
  options.printDispatch = timed;
  const double cpu0 = childrenCpuMs();
  // The peak from here on, not the last run's.
  if (QFile clear(QStringLiteral("/proc/self/clear_refs")); clear.open(QIODevice::WriteOnly)) {
    clear.write("5");
  }
  const auto started = Clock::now();
  auto state = std::make_unique<app::AppState>(std::move(options));
  state->start();
  spinUntil([&] { return state->store() != nullptr; }, 180'000);
  run.loadedMs = ms(Clock::now() - started);
  // Jobs the database already held (its tickets were made without a printer) are not this run's.
  const auto jobsBefore = static_cast<int>(state->store()->printJobs().size());
  setPrinting(*state->store(), printing, printers, backups);
  // Usable: the event loop has run without a stall over 50 ms for a whole second.
  spinUntil([&] { return ms(Clock::now() - std::max(probe.lastStall(), started)) >= 1000; },
            180'000);
  run.usableMs = ms(
      std::max(probe.lastStall(),
               started + std::chrono::microseconds(static_cast<long long>(run.loadedMs * 1000))) -
      started);
  run.rssStartMiB = static_cast<double>(procField(::getpid(), "status", "VmRSS:")) / 1024;
  // Two seconds on, the storage has made what it keeps of the text it read.
  spinUntil([] { return false; }, 2000);
  run.rssSettledMiB = static_cast<double>(procField(::getpid(), "status", "VmRSS:")) / 1024;
  run.rssPeakMiB = static_cast<double>(procField(::getpid(), "status", "VmHWM:")) / 1024;

  // Orders at the given rate from another thread, /health and the menu polled beside them.
  const long long written0 = procField(::getpid(), "io", "wchar:");
  const long long sockets0 = socketBytes;
  // Bytes that reach the disk: what was written less what was deleted before it got there (the
  // print jobs' temporary files).
  auto disk = [] {
    return procField(::getpid(), "io", "write_bytes:") -
           procField(::getpid(), "io", "cancelled_write_bytes:");
  };
  const long long disk0 = disk();
  MirrorWatch mirrors(databaseOf(folder));
  probe.record(true);
  std::atomic<bool> posting{true};
  std::atomic<int> processesMax{0};
  std::mutex spreadMutex;
  std::thread counter([&] {
    while (posting) {
      processesMax = std::max(processesMax.load(), printProcessesAlive());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::thread pulse([&] {
    int n = 0;
    while (posting) {
      const auto asked = Clock::now();
      const bool menu = ++n % 4 == 0;
      request(port, "GET", menu ? "/api/menu-items" : "/health", {}, 5000);
      const double took = ms(Clock::now() - asked);
      {
        std::lock_guard lock(spreadMutex);
        (menu ? run.menu : run.health).add(took);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::atomic<bool> ordered{false};
  std::thread guests =
      postOrders(port, orders, rate, 0, ordered, [&](Clock::time_point asked, const Answer& a) {
        std::lock_guard lock(spreadMutex);
        if (a.status == 201) {
          run.post.add(ms(Clock::now() - asked));
          mirrors.confirmed(a.body);
        } else {
          ++run.failed;
        }
      });
  spinUntil([&] { return ordered.load(); }, 3'600'000);
  guests.join();
  // The prints of the last orders come out (or fail) before the figures are taken.
  spinUntil([&] { return timed->inFlight == 0; }, 300'000);
  posting = false;
  pulse.join();
  counter.join();
  probe.record(false);
  run.toService = timed->toService;
  run.dispatchCall = timed->dispatchCall;
  run.resultCall = timed->resultCall;
  run.failures = timed->failures;
  run.printed = timed->printed;
  run.printFailed = timed->printFailed;
  run.outOfOrder = timed->outOfOrder;
  run.processesMax = processesMax;
  run.jobsInStore = static_cast<int>(state->store()->printJobs().size()) - jobsBefore;
  run.lag = probe.lags();
  run.writtenPerOrder =
      static_cast<double>(procField(::getpid(), "io", "wchar:") - written0) / orders;
  run.diskPerOrder = static_cast<double>(disk() - disk0) / orders;
  run.filesPerOrder = run.writtenPerOrder - static_cast<double>(socketBytes - sockets0) / orders;
  run.rssEndMiB = static_cast<double>(procField(::getpid(), "status", "VmRSS:")) / 1024;
  run.mirror = mirrors.latencies(&run.unseen);

  const auto stopping = Clock::now();
  state.reset();  // the end of the run: the last save and the journal folded in
  run.exitMs = ms(Clock::now() - stopping);
  timed.reset();  // the printing tools end with the dispatch
  const int jobs = run.printed + run.printFailed;
  if (jobs > 0) run.cpuPerJobMs = (childrenCpuMs() - cpu0) / jobs;
  return run;
}

// --- The app state on a copy of the database, for the modes below ---

struct FileState {
  qint64 size = 0;
  long long mtimeNs = 0;
  bool companions = false;
  bool operator==(const FileState&) const = default;
};

FileState fileState(const QString& db) {
  FileState f;
  struct stat st {};
  if (::stat(db.toUtf8().constData(), &st) == 0) {
    f.size = st.st_size;
    f.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  }
  for (const char* suffix : {"-wal", "-journal", ".steps"}) {
    f.companions = f.companions || QFile::exists(db + QLatin1String(suffix));
  }
  return f;
}

struct Session {
  LagProbe probe;
  FileState copied;  // the copy of the database before the start
  QString folder;
  quint16 port = 0;
  std::unique_ptr<app::AppState> state;
};

// Started, once the event loop has run a whole second without a stall; with printing off (in
// memory only, as measure does: the end of the run writes it) unless `asStored`.
std::unique_ptr<Session> startSession(const QString& base, int tickets,
                                      const std::function<void(app::AppStateOptions&)>& adjust,
                                      bool asStored = false) {
  auto s = std::make_unique<Session>();
  s->folder = runFolder(base, tickets);
  s->copied = fileState(databaseOf(s->folder));
  for (const char* name : {"APPDATA", "HOME", "USERPROFILE"}) qputenv(name, s->folder.toUtf8());
  s->port = freePort();
  app::AppStateOptions options;
  options.launch = app::LaunchLocation::fromText(QStringLiteral("/"));
  options.settings = app::AppSettings::fromEnvironment();
  options.settings.localServerPort = s->port;
  options.serverAddress = QHostAddress(QHostAddress::LocalHost);
  if (adjust) adjust(options);
  const auto started = Clock::now();
  s->state = std::make_unique<app::AppState>(std::move(options));
  s->state->start();
  spinUntil([&] { return s->state->store() != nullptr; }, 180'000);
  if (!asStored) setPrinting(*s->state->store(), false, {});
  spinUntil([&] { return ms(Clock::now() - std::max(s->probe.lastStall(), started)) >= 1000; },
            180'000);
  return s;
}

// Folds only when the bench asks for one.
void noFolds(app::AppStateOptions& options) {
  options.foldAfterQuiet = std::chrono::hours(24);
  options.foldAtLatest = std::chrono::hours(24);
}

// --- Orders posted at once ---

struct BurstRun {
  int created = 0, refused = 0, unanswered = 0;
  double firstMs = 0, medianMs = 0, lastMs = 0;
  long long wholeWrites = 0;
  long long saves = 0;
  int listOk = 0, listFailed = 0;
  double listMaxMs = 0;
};

BurstRun burst(const QString& base, int tickets, int n) {
  BurstRun run;
  auto s = startSession(base, tickets, noFolds);
  FileReader reader(databaseOf(s->folder));
  const long long seq0 = std::max(0LL, reader.number("SELECT max(seq) FROM app_state_journal"));
  const std::string primary0 =
      reader.text("SELECT updated_at FROM app_state WHERE state_key = 'primary'");
  std::vector<int> status(static_cast<std::size_t>(n), 0);
  std::vector<double> at(static_cast<std::size_t>(n), 0);
  std::latch start(1);
  std::atomic<int> done{0};
  Clock::time_point released;
  std::vector<std::thread> guests;
  guests.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    guests.emplace_back([&, i] {
      start.wait();
      const Answer a = request(s->port, "POST", "/api/orders", orderBody(i), 60'000);
      status[static_cast<std::size_t>(i)] = a.status;
      at[static_cast<std::size_t>(i)] = ms(Clock::now() - released);
      ++done;
    });
  }
  // The orders list meanwhile, as the staff's screen asks for it.
  std::mutex listMutex;
  std::thread lister([&] {
    while (done < n) {
      const auto asked = Clock::now();
      const Answer a = request(s->port, "GET", "/api/orders", {}, 60'000);
      std::lock_guard lock(listMutex);
      (a.status == 200 ? run.listOk : run.listFailed) += 1;
      run.listMaxMs = std::max(run.listMaxMs, ms(Clock::now() - asked));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  released = Clock::now();
  start.count_down();
  spinUntil([&] { return done == n; }, 600'000);
  for (auto& g : guests) g.join();
  spinUntil([] { return false; }, 200);
  lister.join();
  Spread answered;
  for (int i = 0; i < n; ++i) {
    const int st = status[static_cast<std::size_t>(i)];
    if (st == 201) {
      ++run.created;
      answered.add(at[static_cast<std::size_t>(i)]);
    } else if (st == 0) {
      ++run.unanswered;
    } else {
      ++run.refused;
    }
  }
  run.firstMs = answered.min();
  run.medianMs = answered.median();
  run.lastMs = answered.max();
  run.saves = reader.number("SELECT max(seq) FROM app_state_journal") - seq0;
  run.wholeWrites =
      reader.text("SELECT updated_at FROM app_state WHERE state_key = 'primary'") != primary0;
  s->state.reset();
  return run;
}

// Orders at `rate` for `seconds` from a thread of their own; `answered` gets each with the time
// it was asked; `ordered` is set at the end.
std::thread streamOrders(quint16 port, double rate, int seconds, std::atomic<bool>& ordered,
                         std::function<void(Clock::time_point, const Answer&)> answered) {
  return std::thread([port, rate, seconds, &ordered, answered = std::move(answered)] {
    const auto interval = std::chrono::duration<double>(1.0 / rate);
    const auto begin = Clock::now();
    for (int i = 0; Clock::now() - begin < std::chrono::seconds(seconds); ++i) {
      std::this_thread::sleep_until(begin +
                                    std::chrono::duration_cast<Clock::duration>(interval * i));
      const auto asked = Clock::now();
      answered(asked, request(port, "POST", "/api/orders", orderBody(i), 10'000));
    }
    ordered = true;
  });
}

// --- A fold during a stream of orders ---

struct FoldRun {
  Spread postDuring, postOutside, lagDuring, lagOutside, mirror;
  double foldMs = 0, exitMs = 0;
  int failed = 0, unseen = 0;
};

FoldRun foldDuringStream(const QString& base, int tickets, double rate, int seconds) {
  FoldRun run;
  auto s = startSession(base, tickets, noFolds);
  MirrorWatch mirrors(databaseOf(s->folder));
  struct Post {
    Clock::time_point asked;
    double tookMs;
  };
  std::vector<Post> posts;
  std::mutex postsMutex;
  std::atomic<bool> ordered{false};
  s->probe.record(true);
  std::thread guests =
      streamOrders(s->port, rate, seconds, ordered, [&](Clock::time_point asked, const Answer& a) {
        std::lock_guard lock(postsMutex);
        if (a.status == 201) {
          posts.push_back({asked, ms(Clock::now() - asked)});
          mirrors.confirmed(a.body);
        } else {
          ++run.failed;
        }
      });
  // The fold a third of the way in.
  spinUntil([] { return false; }, seconds * 1000 / 3);
  const auto foldStart = Clock::now();
  QFuture<void> fold = s->state->persistence()->storage().foldInBackground();
  spinUntil([&] { return fold.isFinished(); }, 600'000);
  const auto foldEnd = Clock::now();
  run.foldMs = ms(foldEnd - foldStart);
  spinUntil([&] { return ordered.load(); }, 3'600'000);
  guests.join();
  s->probe.record(false);
  for (const Post& p : posts) {
    const bool during =
        p.asked < foldEnd &&
        p.asked + std::chrono::microseconds(static_cast<long long>(p.tookMs * 1000)) > foldStart;
    (during ? run.postDuring : run.postOutside).add(p.tookMs);
    if (p.tookMs > 100) {
      std::fprintf(stderr,
                   "  a POST took %.0f ms, asked %.0f ms after the fold began (it took %.0f ms)\n",
                   p.tookMs, ms(p.asked - foldStart), run.foldMs);
    }
  }
  for (const auto& [when, lag] : s->probe.timeline()) {
    (when >= foldStart && when <= foldEnd ? run.lagDuring : run.lagOutside).add(lag);
  }
  run.mirror = mirrors.latencies(&run.unseen);
  const auto stopping = Clock::now();
  s->state.reset();
  run.exitMs = ms(Clock::now() - stopping);
  return run;
}

// --- How far the primary row falls behind with the program's own fold timing ---

struct LagRun {
  // exitMs: the end of the run once the quiet time's fold after the last order is done.
  double behindMaxS = 0, writtenPerOrderKiB = 0, filesPerOrderKiB = 0, quietFoldS = 0, exitMs = 0;
  int folds = 0, orders = 0, failed = 0;
};

LagRun primaryLag(const QString& base, int tickets, double rate, int seconds, int quietS,
                  int latestS) {
  LagRun run;
  auto s = startSession(base, tickets, [&](app::AppStateOptions& options) {
    if (quietS > 0) options.foldAfterQuiet = std::chrono::seconds(quietS);
    if (latestS > 0) options.foldAtLatest = std::chrono::seconds(latestS);
  });
  FileReader reader(databaseOf(s->folder));
  const long long written0 = procField(::getpid(), "io", "wchar:");
  const long long sockets0 = socketBytes;
  std::atomic<bool> ordered{false};
  std::atomic<int> orders{0}, failed{0};
  std::thread guests = streamOrders(
      s->port, rate, seconds, ordered,
      [&](Clock::time_point, const Answer& a) { ++(a.status == 201 ? orders : failed); });
  // Every second: the oldest save that the primary row does not hold yet is the oldest journal
  // entry (a fold deletes those it holds).
  long long lastFirst = 0;
  while (!ordered) {
    spinUntil([] { return false; }, 1000);
    const long long first = reader.number("SELECT min(seq) FROM app_state_journal");
    if (first > lastFirst && lastFirst > 0) ++run.folds;
    if (first > 0) lastFirst = first;
    const QDateTime oldest = QDateTime::fromString(
        QString::fromStdString(reader.text("SELECT min(written_at) FROM app_state_journal")),
        Qt::ISODateWithMs);
    if (oldest.isValid()) {
      run.behindMaxS =
          std::max(run.behindMaxS,
                   static_cast<double>(oldest.msecsTo(QDateTime::currentDateTimeUtc())) / 1000);
    }
  }
  guests.join();
  run.orders = orders;
  run.failed = failed;
  run.writtenPerOrderKiB = static_cast<double>(procField(::getpid(), "io", "wchar:") - written0) /
                           std::max(1, run.orders) / 1024;
  run.filesPerOrderKiB = run.writtenPerOrderKiB - static_cast<double>(socketBytes - sockets0) /
                                                      std::max(1, run.orders) / 1024;
  // The quiet time after the last order: the fold that follows it, then the end of the run.
  const auto quietSince = Clock::now();
  spinUntil(
      [&] {
        return !s->state->persistence()->storage().foldPending() &&
               reader.number("SELECT count(*) FROM app_state_journal") <= 0;
      },
      600'000);
  run.quietFoldS = ms(Clock::now() - quietSince) / 1000;
  const auto stopping = Clock::now();
  s->state.reset();
  run.exitMs = ms(Clock::now() - stopping);
  return run;
}

// --- The end of a run that changed nothing ---

struct QuietRun {
  double closeMs = 0, exitMs = 0;  // the last save and the database's end; then all of the end
  bool written = false;
};

QuietRun quietExit(const QString& base, int tickets) {
  QuietRun run;
  auto s = startSession(base, tickets, {}, true);
  spinUntil([] { return false; }, 2000);
  const auto stopping = Clock::now();
  s->state->shutDown();
  run.closeMs = ms(Clock::now() - stopping);
  s->state.reset();
  run.exitMs = ms(Clock::now() - stopping);
  run.written = !(fileState(databaseOf(s->folder)) == s->copied);
  return run;
}

// --- Kills ---

// Every `foldEvery`-th round (none when 0) the kill comes while a fold in the background may hold
// the database: a second of orders, the quiet time after which the program folds, then orders
// again and the kill within the next 2.5 s.
int killRounds(const QString& binary, const QString& base, int tickets, int rounds, int foldEvery) {
  const QString folder = runFolder(base, tickets);
  const QString steps = databaseOf(folder) + QStringLiteral(".steps");
  int foldRounds = 0, keptBeside = 0;
  QRandomGenerator random(20261216);
  std::map<std::string, std::string> confirmed;  // order id to the number the guest was told
  int lost = 0;
  int renumbered = 0;
  auto check = [&](quint16 port) {
    const auto asked = Clock::now();
    const Answer a = request(port, "GET", "/api/orders", {}, 30'000);
    const double tookMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    const auto list = core::parseJson(QByteArray::fromStdString(a.body));
    std::map<std::string, std::string> listed;
    if (list && list->is_array()) {
      for (const auto& o : *list)
        listed[o.value("id", std::string())] = o.value("orderNo", std::string());
    }
    std::set<std::string> numbers;
    int reused = 0;
    for (const auto& [id, number] : listed) reused += numbers.insert(number).second ? 0 : 1;
    int missing = 0;
    int moved = 0;
    for (const auto& [id, number] : confirmed) {
      const auto it = listed.find(id);
      if (it == listed.end()) {
        ++missing;
      } else if (it->second != number) {
        ++moved;
      }
    }
    lost = missing;
    renumbered = moved + reused;
    if (missing > 0) {
      std::fprintf(stderr, "  the order list answered %d in %.0f ms with %zu bytes, %zu orders\n",
                   a.status, tookMs, a.body.size(), listed.size());
    }
  };
  for (int round = 0; round < rounds; ++round) {
    const bool foldRound = foldEvery > 0 && round % foldEvery == foldEvery - 1;
    // Saves enough for the program to fold them in at its quiet time, whatever the size.
    if (foldRound) padJournal(databaseOf(folder));
    Program program;
    program.start(binary, folder);
    while (request(program.port, "GET", "/health", {}, 200).status != 200) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double healthyMs =
        std::chrono::duration<double, std::milli>(Clock::now() - program.started).count();
    check(program.port);
    if (lost)
      std::fprintf(stderr, "  round %d: answered /health %.0f ms after its start\n", round,
                   healthyMs);
    if (lost || renumbered) {
      std::printf("round %d: %d confirmed orders missing, %d numbers given twice\n", round, lost,
                  renumbered);
    }
    // Orders every 10 ms or every 0.5 s, killed at a random moment.
    foldRounds += foldRound ? 1 : 0;
    const int gapMs = foldRound || round % 2 == 0 ? 10 : 500;
    auto killAt = Clock::now() + std::chrono::milliseconds(200 + random.bounded(2800));
    std::atomic<bool> go{true};
    std::atomic<bool> folding{false};
    std::mutex m;
    std::thread stream([&] {
      int n = 0;
      const auto begin = Clock::now();
      while (go) {
        if (foldRound && !folding && Clock::now() - begin > std::chrono::seconds(1)) {
          // Quiet until the fold is due (the program's quiet time, from the last order), then
          // orders again while it runs.
          std::this_thread::sleep_for(std::chrono::milliseconds(30'050));
          folding = true;
        }
        const Answer a = request(program.port, "POST", "/api/orders", orderBody(n++), 3000);
        if (a.status != 201 && a.status != 0) {
          std::fprintf(stderr, "  round %d: an order was answered %d: %s\n", round, a.status,
                       a.body.substr(0, 160).c_str());
        }
        if (a.status == 201) {
          const auto summary = core::parseJson(QByteArray::fromStdString(a.body));
          if (summary) {
            std::lock_guard lock(m);
            confirmed[summary->value("id", std::string())] =
                summary->value("orderNo", std::string());
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
      }
    });
    if (foldRound) {
      while (!folding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      killAt = Clock::now() + std::chrono::milliseconds(random.bounded(2500));
    }
    std::this_thread::sleep_until(killAt);
    keptBeside += QFile::exists(steps) ? 1 : 0;
    ::kill(static_cast<pid_t>(program.pid()), SIGKILL);
    program.process.waitForFinished(10'000);
    go = false;
    stream.join();
    if ((round + 1) % 20 == 0) {
      std::fprintf(stderr, "  %d kills, %zu orders confirmed\n", round + 1, confirmed.size());
    }
  }
  Program last;
  last.start(binary, folder);
  while (request(last.port, "GET", "/health", {}, 200).status != 200) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  check(last.port);
  std::printf(
      "%d kills over a stream of orders on %d tickets (%d of them after the quiet time that starts "
      "a fold; %d with saves kept beside the database at the kill): %zu orders confirmed, %d "
      "lost, %d numbers given twice or changed\n",
      rounds, tickets, foldRounds, keptBeside, confirmed.size(), lost, renumbered);
  ::kill(static_cast<pid_t>(last.pid()), SIGTERM);
  last.process.waitForFinished(60'000);
  return lost == 0 && renumbered == 0 ? 0 : 1;
}

// --- The modes' runs and figures ---

QString baseFor(const QString& folder, int tickets) {
  const QString base = folder + QStringLiteral("/db-%1").arg(tickets);
  ensureDatabase(base, tickets);
  return base;
}

int burstRuns(const QString& folder, const std::vector<int>& sizes, int runs, int n) {
  std::printf("%d orders posted at once, %d runs per size, load average %.2f at the start\n", n,
              runs, loadAverage());
  bool allCreated = true;
  for (int tickets : sizes) {
    const QString base = baseFor(folder, tickets);
    std::vector<double> created, first, median, last, saves, whole, listMax;
    int refused = 0, unanswered = 0, listOk = 0, listFailed = 0;
    for (int r = 0; r < runs; ++r) {
      const BurstRun run = burst(base, tickets, n);
      created.push_back(run.created);
      first.push_back(run.firstMs);
      median.push_back(run.medianMs);
      last.push_back(run.lastMs);
      saves.push_back(static_cast<double>(run.saves));
      whole.push_back(static_cast<double>(run.wholeWrites));
      listMax.push_back(run.listMaxMs);
      refused += run.refused;
      unanswered += run.unanswered;
      listOk += run.listOk;
      listFailed += run.listFailed;
      allCreated = allCreated && run.created == n;
    }
    std::printf("\n%d tickets, min / median / max over the runs:\n", tickets);
    std::printf("  answered 201                    %s\n", overRuns(created, "", 0).c_str());
    std::printf("  the first 201 after the posts   %s\n", overRuns(first, "ms", 0).c_str());
    std::printf("  the median 201 after the posts  %s\n", overRuns(median, "ms", 0).c_str());
    std::printf("  the last 201 after the posts    %s\n", overRuns(last, "ms", 0).c_str());
    std::printf("  saves (journal entries) made    %s\n", overRuns(saves, "", 0).c_str());
    std::printf("  the primary row written         %s\n", overRuns(whole, "times", 0).c_str());
    std::printf("  orders list meanwhile, slowest  %s\n", overRuns(listMax, "ms", 0).c_str());
    std::printf(
        "  over all runs: %d answered otherwise, %d unanswered; orders list %d times 200, "
        "%d otherwise\n",
        refused, unanswered, listOk, listFailed);
    std::printf("  load average now %.2f\n", loadAverage());
  }
  return allCreated ? 0 : 1;
}

int foldRuns(const QString& folder, const std::vector<int>& sizes, int runs, double rate,
             int seconds) {
  std::printf(
      "a fold a third of the way into %d s of orders at %.1f/s, %d runs per size, load average "
      "%.2f at the start\n",
      seconds, rate, runs, loadAverage());
  for (int tickets : sizes) {
    const QString base = baseFor(folder, tickets);
    std::vector<double> fold, duringMax, during99, outsideMax, outside99, lagDuringMax,
        lagOutsideMax, lagDuring99, lagOutside99, mirrorMax, exit, postsDuring;
    int failed = 0, unseen = 0;
    for (int r = 0; r < runs; ++r) {
      const FoldRun run = foldDuringStream(base, tickets, rate, seconds);
      fold.push_back(run.foldMs);
      postsDuring.push_back(static_cast<double>(run.postDuring.values.size()));
      duringMax.push_back(run.postDuring.max());
      during99.push_back(run.postDuring.p99());
      outsideMax.push_back(run.postOutside.max());
      outside99.push_back(run.postOutside.p99());
      lagDuringMax.push_back(run.lagDuring.max());
      lagDuring99.push_back(run.lagDuring.p99());
      lagOutsideMax.push_back(run.lagOutside.max());
      lagOutside99.push_back(run.lagOutside.p99());
      mirrorMax.push_back(run.mirror.max());
      exit.push_back(run.exitMs);
      failed += run.failed;
      unseen += run.unseen;
    }
    std::printf("\n%d tickets, min / median / max over the runs:\n", tickets);
    std::printf("  the fold took                   %s\n", overRuns(fold, "ms", 0).c_str());
    std::printf("  orders posted during it         %s\n", overRuns(postsDuring, "", 0).c_str());
    std::printf("  POST -> 201 during, p99 / max   %s  /  %s\n", overRuns(during99, "ms").c_str(),
                overRuns(duringMax, "ms").c_str());
    std::printf("  POST -> 201 outside, p99 / max  %s  /  %s\n", overRuns(outside99, "ms").c_str(),
                overRuns(outsideMax, "ms").c_str());
    std::printf("  UI lag during, p99 / max        %s  /  %s\n",
                overRuns(lagDuring99, "ms").c_str(), overRuns(lagDuringMax, "ms").c_str());
    std::printf("  UI lag outside, p99 / max       %s  /  %s\n",
                overRuns(lagOutside99, "ms").c_str(), overRuns(lagOutsideMax, "ms").c_str());
    std::printf("  mirror row in the file, max     %s\n", overRuns(mirrorMax, "ms").c_str());
    std::printf("  end of the run after it         %s\n", overRuns(exit, "ms", 0).c_str());
    if (failed || unseen) {
      std::printf("  orders not answered 201: %d; mirror rows never seen: %d\n", failed, unseen);
    }
    std::printf("  load average now %.2f\n", loadAverage());
  }
  return 0;
}

int lagRuns(const QString& folder, const std::vector<int>& sizes, int runs, double rate,
            int seconds, int quietS, int latestS) {
  std::printf(
      "%d s of orders at %.1f/s with the program's fold timing%s, %d runs per size, load "
      "average %.2f at the start\n",
      seconds, rate, quietS > 0 || latestS > 0 ? " (changed)" : "", runs, loadAverage());
  for (int tickets : sizes) {
    const QString base = baseFor(folder, tickets);
    std::vector<double> behind, folds, written, files, quietFold, exit;
    int failed = 0;
    for (int r = 0; r < runs; ++r) {
      const LagRun run = primaryLag(base, tickets, rate, seconds, quietS, latestS);
      behind.push_back(run.behindMaxS);
      folds.push_back(run.folds);
      written.push_back(run.writtenPerOrderKiB);
      files.push_back(run.filesPerOrderKiB);
      quietFold.push_back(run.quietFoldS);
      exit.push_back(run.exitMs);
      failed += run.failed;
    }
    std::printf("\n%d tickets, min / median / max over the runs:\n", tickets);
    std::printf("  primary row behind, at most     %s\n", overRuns(behind, "s", 0).c_str());
    std::printf("  folds seen                      %s\n", overRuns(folds, "", 0).c_str());
    std::printf("  written per order, with folds   %s\n", overRuns(written, "KiB").c_str());
    std::printf("  the same, to files              %s\n", overRuns(files, "KiB").c_str());
    std::printf("  last order to the fold's end    %s\n", overRuns(quietFold, "s", 1).c_str());
    std::printf("  end of the run after it         %s\n", overRuns(exit, "ms", 0).c_str());
    if (failed) std::printf("  orders not answered 201: %d\n", failed);
    std::printf("  load average now %.2f\n", loadAverage());
  }
  return 0;
}

int quietExitRuns(const QString& folder, const std::vector<int>& sizes, int runs) {
  std::printf("a start that changes nothing, %d runs per size, load average %.2f at the start\n",
              runs, loadAverage());
  bool nothingWritten = true;
  for (int tickets : sizes) {
    const QString base = baseFor(folder, tickets);
    std::vector<double> close, exit;
    int written = 0;
    for (int r = 0; r < runs; ++r) {
      const QuietRun run = quietExit(base, tickets);
      close.push_back(run.closeMs);
      exit.push_back(run.exitMs);
      written += run.written ? 1 : 0;
    }
    nothingWritten = nothingWritten && written == 0;
    std::printf(
        "\n%d tickets: end of the run %s (of it the last save and the database's end %s); the "
        "file written in %d of %d runs\n",
        tickets, overRuns(exit, "ms", 0).c_str(), overRuns(close, "ms", 0).c_str(), written, runs);
    std::printf("  load average now %.2f\n", loadAverage());
  }
  return nothingWritten ? 0 : 1;
}

// --- A screen of the program's window on show while orders arrive ---

struct ScreenRun {
  double uiMsPerOrder = 0;
  Spread lag, roundTrip;
  int failed = 0;
  double load = 0;  // the load average at the end of the stream
};

// As spinUntil, but the event loop sleeps between events: the UI thread's CPU time is then what
// the program spent, not the wait's.
void idleUntil(const std::function<bool()>& done, int timeoutMs) {
  QEventLoop loop;
  QTimer poll;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || Clock::now() >= until) loop.quit();
  });
  poll.start(10);
  if (!done()) loop.exec();
}

// The screens measured, in this order: the dashboard (no module), then the back office's.
struct ShownScreen {
  const char* name;
  std::optional<int> module;
};
const std::vector<ShownScreen>& shownScreens() {
  static const std::vector<ShownScreen> screens{
      {"dashboard", std::nullopt}, {"Reports", 6}, {"Accounting", 3}, {"Settings", 7}};
  return screens;
}

// One run on a copy of the database: the window opened on the dashboard, then each screen shown
// in turn, `orders` orders posted at `rate` while it is on show. The orders of the earlier screens
// stay in the store (a few dozen beside the thousands of tickets).
std::vector<ScreenRun> screensRun(const QString& base, int tickets, int orders, double rate) {
  std::vector<ScreenRun> runs;
  auto s = startSession(base, tickets, noFolds);
  // The cashier the database was made with (an administrator), signed in as the PIN would.
  store::InMemoryPosStore& store = *s->state->store();
  for (const auto& user : store.users()) {
    if (user->id == QLatin1String("user-cashier")) store.carryOver(user, nullptr);
  }
  if (!store.currentUser()) {
    std::fprintf(stderr, "  the database has no cashier to sign in\n");
    std::exit(1);
  }
  auto root = std::make_unique<ui::AppRoot>(*s->state);
  root->resize(1366, 768);
  root->show();
  idleUntil([&] { return root->findChild<ui::PosApp*>() != nullptr; }, 60'000);
  int next = 0;
  for (const ShownScreen& screen : shownScreens()) {
    ScreenRun run;
    auto* shell = root->findChild<ui::PosApp*>();
    if (shell == nullptr) {
      std::fprintf(stderr, "  the window shows no dashboard (route %s)\n",
                   root->shownRoute().toUtf8().constData());
      std::exit(1);
    }
    if (screen.module) shell->openModule(*screen.module);
    // The screen's first build and what it starts are not an order's cost.
    idleUntil([] { return false; }, 2000);
    if (shell->shownModule() != screen.module) {
      std::fprintf(stderr, "  %s is not on show\n", screen.name);
      std::exit(1);
    }
    // A call the UI thread runs itself, posted from another thread and waited for.
    QObject onUi;
    std::atomic<bool> posting{true}, tripsEnded{false};
    std::mutex tripsMutex;
    std::thread trips([&] {
      while (posting) {
        const auto asked = Clock::now();
        QMetaObject::invokeMethod(
            &onUi, [] {}, Qt::BlockingQueuedConnection);
        const double took = ms(Clock::now() - asked);
        {
          std::lock_guard lock(tripsMutex);
          run.roundTrip.add(took);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      tripsEnded = true;
    });
    std::atomic<bool> ordered{false};
    std::atomic<int> failed{0};
    const int first = next;
    std::thread guests =
        postOrders(s->port, orders, rate, first, ordered,
                   [&](Clock::time_point, const Answer& a) { failed += a.status == 201 ? 0 : 1; });
    next += orders;
    s->probe.record(true);
    const double cpu0 = bench::threadCpuMs();
    idleUntil([&] { return ordered.load(); }, 3'600'000);
    guests.join();
    // What the last order set off on the UI thread (a coalesced refresh) is the stream's too.
    idleUntil([] { return false; }, 1500);
    run.uiMsPerOrder = (bench::threadCpuMs() - cpu0) / orders;
    s->probe.record(false);
    posting = false;
    idleUntil([&] { return tripsEnded.load(); }, 60'000);  // its last call answered
    trips.join();
    run.lag = s->probe.lags();
    run.failed = failed;
    run.load = loadAverage();
    runs.push_back(std::move(run));
  }
  root.reset();
  s->state.reset();
  return runs;
}

int screensRuns(const QString& folder, const std::vector<int>& sizes, int runs, int orders,
                double rate) {
  std::printf(
      "the window on each screen in turn, %d orders at %.1f/s on each, %d runs per size, load "
      "average %s at the start\n",
      orders, rate, runs, bench::loadAverageText().constData());
  for (int tickets : sizes) {
    const QString base = baseFor(folder, tickets);
    const std::size_t n = shownScreens().size();
    std::vector<std::vector<double>> perOrder(n), lag99(n), trip99(n), trip50(n), load(n);
    int failed = 0;
    for (int r = 0; r < runs; ++r) {
      const std::vector<ScreenRun> run = screensRun(base, tickets, orders, rate);
      for (std::size_t i = 0; i < n; ++i) {
        perOrder[i].push_back(run[i].uiMsPerOrder);
        lag99[i].push_back(run[i].lag.p99());
        trip99[i].push_back(run[i].roundTrip.p99());
        trip50[i].push_back(run[i].roundTrip.median());
        load[i].push_back(run[i].load);
        failed += run[i].failed;
      }
    }
    std::printf("\n%d tickets, min / median / max over the runs:\n", tickets);
    for (std::size_t i = 0; i < n; ++i) {
      std::printf("  %-10s UI thread per order %s   (load average %s)\n", shownScreens()[i].name,
                  overRuns(perOrder[i], "ms", 2).c_str(), overRuns(load[i], "", 2).c_str());
      std::printf("  %-10s event loop lag p99  %s   call to the UI thread p99 %s, median %s\n", "",
                  overRuns(lag99[i], "ms").c_str(), overRuns(trip99[i], "ms").c_str(),
                  overRuns(trip50[i], "ms").c_str());
    }
    if (failed) std::printf("  orders not answered 201: %d\n", failed);
    std::printf("  load average now %s\n", bench::loadAverageText().constData());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The window needs a widget application; the other forms have none.
  bool screens = false;
  for (int i = 1; i < argc; ++i) screens = screens || std::strcmp(argv[i], "--screens") == 0;
  if (screens && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  const std::unique_ptr<QCoreApplication> application =
      screens ? std::make_unique<QApplication>(argc, argv)
              : std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication& app = *application;
  if (screens) ui::applyLightTheme(static_cast<QApplication&>(app));
  app.setApplicationName(QStringLiteral("Quorvel"));
  QStringList args = app.arguments().mid(1);
  auto option = [&](const QString& name, const QString& fallback) {
    const int i = static_cast<int>(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
  };
  QString binary = option(QStringLiteral("--program"), QCoreApplication::applicationDirPath() +
                                                           QStringLiteral("/../quorvel-pos"));
  const QString folder = option(QStringLiteral("--folder"), QStringLiteral("/tmp/quorvel-bench"));
  const int runs = option(QStringLiteral("--runs"), QStringLiteral("3")).toInt();
  const int orders = option(QStringLiteral("--orders"), QStringLiteral("150")).toInt();
  const double rate = option(QStringLiteral("--rate"), QStringLiteral("5")).toDouble();
  const int kills = option(QStringLiteral("--kills"), QStringLiteral("0")).toInt();
  const QStringList printingModes =
      option(QStringLiteral("--printing"), QStringLiteral("off,on")).split(QLatin1Char(','));
  const QStringList printers =
      option(QStringLiteral("--printers"), QStringLiteral("Front,Kitchen")).split(QLatin1Char(','));
  const bool backups = option(QStringLiteral("--backups"), QStringLiteral("off")) == "on";
  if (const int i = static_cast<int>(args.indexOf(QStringLiteral("--write-database")));
      i >= 0 && i + 2 < args.size()) {
    writeDatabase(args[i + 1], args[i + 2].toInt());
    return 0;
  }
  std::vector<int> sizes;
  for (const QString& n :
       option(QStringLiteral("--tickets"),
              kills > 0 ? QStringLiteral("1000") : QStringLiteral("1000,10000,50000"))
           .split(QLatin1Char(','))) {
    sizes.push_back(n.toInt());
  }
  if (kills > 0) {
    const QString base = folder + QStringLiteral("/db-%1").arg(sizes.front());
    ensureDatabase(base, sizes.front());
    return killRounds(binary, base, sizes.front(), kills,
                      option(QStringLiteral("--fold-every"), QStringLiteral("0")).toInt());
  }
  if (const int n = option(QStringLiteral("--burst"), QStringLiteral("0")).toInt(); n > 0) {
    return burstRuns(folder, sizes, runs, n);
  }
  const int seconds = option(QStringLiteral("--seconds"), QStringLiteral("0")).toInt();
  if (args.contains(QStringLiteral("--fold"))) {
    return foldRuns(folder, sizes, runs, rate, seconds > 0 ? seconds : 40);
  }
  if (args.contains(QStringLiteral("--lag"))) {
    return lagRuns(folder, sizes, runs, args.contains(QStringLiteral("--rate")) ? rate : 1,
                   seconds > 0 ? seconds : 420,
                   option(QStringLiteral("--quiet"), QStringLiteral("0")).toInt(),
                   option(QStringLiteral("--latest"), QStringLiteral("0")).toInt());
  }
  if (args.contains(QStringLiteral("--quiet-exit"))) return quietExitRuns(folder, sizes, runs);
  if (screens) {
    return screensRuns(folder, sizes, runs,
                       option(QStringLiteral("--orders"), QStringLiteral("30")).toInt(), rate);
  }
  std::printf(
      "quorvel-pos's app state measured: %d runs per size, %d orders at %.1f/s, load "
      "average %.2f at the start\n",
      runs, orders, rate, loadAverage());
  for (int tickets : sizes) {
    for (const QString& mode : printingModes) {
      const bool printing = mode == QLatin1String("on");
      const QString base = folder + QStringLiteral("/db-%1").arg(tickets);
      ensureDatabase(base, tickets);
      std::vector<double> toService50, toService99, toServiceMax, call99, callMax, result99,
          resultMax, cpuPerJob, processes;
      std::map<QString, int> failures;
      int printedJobs = 0, failedJobs = 0, outOfOrder = 0, keptJobs = 0;
      std::vector<double> loaded, usable, p50, p99, pmax, lag99, lagMax, h99, hMax, m99, mMax,
          written, disk, files, rss0, rssSettled, rssPeak, rss1, exit, mirror50, mirrorMax;
      int failed = 0, unseen = 0;
      for (int r = 0; r < runs; ++r) {
        const Run run = measure(base, tickets, orders, rate, printing, printers, backups);
        toService50.push_back(run.toService.median());
        toService99.push_back(run.toService.p99());
        toServiceMax.push_back(run.toService.max());
        call99.push_back(run.dispatchCall.p99());
        callMax.push_back(run.dispatchCall.max());
        result99.push_back(run.resultCall.p99());
        resultMax.push_back(run.resultCall.max());
        for (const auto& [why, n] : run.failures) failures[why] += n;
        cpuPerJob.push_back(run.cpuPerJobMs);
        processes.push_back(run.processesMax);
        printedJobs += run.printed;
        failedJobs += run.printFailed;
        outOfOrder += run.outOfOrder;
        keptJobs += run.jobsInStore;
        loaded.push_back(run.loadedMs);
        usable.push_back(run.usableMs);
        p50.push_back(run.post.median());
        p99.push_back(run.post.p99());
        pmax.push_back(run.post.max());
        lag99.push_back(run.lag.p99());
        lagMax.push_back(run.lag.max());
        h99.push_back(run.health.p99());
        hMax.push_back(run.health.max());
        m99.push_back(run.menu.p99());
        mMax.push_back(run.menu.max());
        written.push_back(run.writtenPerOrder / 1024);
        disk.push_back(run.diskPerOrder / 1024);
        files.push_back(run.filesPerOrder / 1024);
        rss0.push_back(run.rssStartMiB);
        rssSettled.push_back(run.rssSettledMiB);
        rssPeak.push_back(run.rssPeakMiB);
        rss1.push_back(run.rssEndMiB);
        exit.push_back(run.exitMs);
        failed += run.failed;
        mirror50.push_back(run.mirror.median());
        mirrorMax.push_back(run.mirror.max());
        unseen += run.unseen;
      }
      const QString dbPath = base + QStringLiteral("/Quorvel/quorvel_pos_local.db");
      const qint64 dbSize = QFileInfo(dbPath).size();
      const double textMiB = static_cast<double>(snapshotTextBytes(dbPath)) / (1 << 20);
      std::printf(
          "\n%d tickets, printing %s (database %.1f MiB, snapshot text %.1f MiB), min / median / "
          "max over the runs:\n",
          tickets, printing ? "on" : "off", static_cast<double>(dbSize) / (1 << 20), textMiB);
      std::printf("  start-up, store there           %s\n", overRuns(loaded, "ms", 0).c_str());
      std::printf("  start-up, usable (no stall >50) %s\n", overRuns(usable, "ms", 0).c_str());
      std::printf("  POST order -> 201, median       %s\n", overRuns(p50, "ms").c_str());
      std::printf("  POST order -> 201, p99          %s\n", overRuns(p99, "ms").c_str());
      std::printf("  POST order -> 201, max          %s\n", overRuns(pmax, "ms").c_str());
      std::printf("  UI event loop lag, p99          %s\n", overRuns(lag99, "ms").c_str());
      std::printf("  UI event loop lag, max          %s\n", overRuns(lagMax, "ms").c_str());
      std::printf("  /health meanwhile, p99 / max    %s  /  %s\n", overRuns(h99, "ms").c_str(),
                  overRuns(hMax, "ms").c_str());
      std::printf("  menu GET meanwhile, p99 / max   %s  /  %s\n", overRuns(m99, "ms").c_str(),
                  overRuns(mMax, "ms").c_str());
      std::printf("  mirror row in the file, median  %s\n", overRuns(mirror50, "ms").c_str());
      std::printf("  mirror row in the file, max     %s\n", overRuns(mirrorMax, "ms").c_str());
      if (unseen) std::printf("  mirror rows not there 10 s after the stream: %d\n", unseen);
      std::printf("  written per order (all writes)  %s\n", overRuns(written, "KiB").c_str());
      std::printf("  written per order (to disk)     %s\n", overRuns(disk, "KiB").c_str());
      std::printf("  written per order (to files)    %s\n", overRuns(files, "KiB").c_str());
      const auto timesText = [textMiB](std::vector<double> mib) {
        for (double& v : mib) v /= textMiB;
        return overRuns(mib, "x the text", 2);
      };
      std::printf("  RSS when usable                 %s (%s)\n", overRuns(rss0, "MiB").c_str(),
                  timesText(rss0).c_str());
      std::printf("  RSS 2 s later                   %s (%s)\n",
                  overRuns(rssSettled, "MiB").c_str(), timesText(rssSettled).c_str());
      std::printf("  peak RSS of the start           %s (%s)\n", overRuns(rssPeak, "MiB").c_str(),
                  timesText(rssPeak).c_str());
      std::printf("  RSS after the orders            %s (%s)\n", overRuns(rss1, "MiB").c_str(),
                  timesText(rss1).c_str());
      std::printf("  end of the run                  %s\n", overRuns(exit, "ms", 0).c_str());
      if (failed) std::printf("  orders not answered 201: %d\n", failed);
      if (printing) {
        std::printf("  print job queued -> taken, med  %s\n", overRuns(toService50, "ms").c_str());
        std::printf("  print job queued -> taken, p99  %s\n", overRuns(toService99, "ms").c_str());
        std::printf("  print job queued -> taken, max  %s\n", overRuns(toServiceMax, "ms").c_str());
        std::printf("  UI time per dispatch, p99 / max %s  /  %s\n",
                    overRuns(call99, "ms", 3).c_str(), overRuns(callMax, "ms", 3).c_str());
        std::printf("  UI time per result, p99 / max   %s  /  %s\n",
                    overRuns(result99, "ms", 3).c_str(), overRuns(resultMax, "ms", 3).c_str());
        std::printf("  print CPU per job               %s\n", overRuns(cpuPerJob, "ms").c_str());
        std::printf("  print processes alive at most   %s\n", overRuns(processes, "", 0).c_str());
        std::printf(
            "  print jobs: %d printed, %d failed (%d kept in the store's queue), %d printed out of "
            "order\n",
            printedJobs, failedJobs, keptJobs, outOfOrder);
        for (const auto& [why, n] : failures) {
          std::printf("    %d failed: %s\n", n, why.toUtf8().constData());
        }
      }
      std::printf("  load average now %.2f\n", loadAverage());
    }
  }
  return 0;
}
