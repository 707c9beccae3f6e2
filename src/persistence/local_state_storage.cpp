#include "persistence/local_state_storage.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json_text.h"
#include "core/lenient.h"
#include "core/text.h"
#include "persistence/local_state_storage_internal.h"
#include "persistence/store_snapshot.h"
#include "persistence/store_snapshot_internal.h"

namespace persistence {
namespace {

using core::Json;

const QString kProductFolder = QStringLiteral("Quorvel");
const QString kPrimaryKey = QStringLiteral("primary");
const QString kBackupKey = QStringLiteral("backup");
const QString kLegacyPrimary = QStringLiteral("app_state.json");
const QString kLegacyTemporary = QStringLiteral("app_state.tmp.json");
const QString kLegacyBackup = QStringLiteral("app_state.backup.json");
constexpr int kSchemaVersion = 1;

constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kPrivateFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

struct Column {
  const char* name;
  const char* definition;
};

struct Table {
  const char* name;
  std::vector<Column> columns;
};

const char* const kText = "TEXT NOT NULL";
const char* const kTextDefault = "TEXT NOT NULL DEFAULT ''";
const char* const kReal = "REAL NOT NULL";
const char* const kInteger = "INTEGER NOT NULL";
const char* const kKey = "TEXT PRIMARY KEY";

const std::vector<Table>& schemaTables() {
  static const std::vector<Table> tables = {
      {"app_state", {{"state_key", kKey}, {"state_value", kText}, {"updated_at", kText}}},
      {"pos_tickets",
       {{"id", kKey},
        {"number", kText},
        {"opened_at", kText},
        {"sale_type", kText},
        {"status", kText},
        {"source", kText},
        {"car_plate", kText},
        {"car_color_hex", kText},
        {"total", kReal},
        {"updated_at", kText},
        {"payload_json", kText}}},
      {"pos_menu_items",
       {{"id", kKey},
        {"category_id", kText},
        {"name", kText},
        {"name_ar", kTextDefault},
        {"description_en", kTextDefault},
        {"description_ar", kTextDefault},
        {"price", kReal},
        {"cost", kReal},
        {"available", kInteger},
        {"updated_at", kText},
        {"payload_json", kText}}},
      {"pos_inventory_items",
       {{"id", kKey},
        {"name", kText},
        {"unit", kText},
        {"on_hand", kReal},
        {"reorder_at", kReal},
        {"last_cost", kReal},
        {"updated_at", kText},
        {"payload_json", kText}}},
      {"pos_stock_movements",
       {{"id", kKey},
        {"item_name", kText},
        {"type", kText},
        {"quantity", kReal},
        {"unit_cost", kReal},
        {"created_at", kText},
        {"updated_at", kText},
        {"payload_json", kText}}},
      {"pos_cash_movements",
       {{"id", kKey},
        {"type", kText},
        {"amount", kReal},
        {"user_name", kText},
        {"created_at", kText},
        {"updated_at", kText},
        {"payload_json", kText}}},
      {"pos_sync_queue",
       {{"id", kKey},
        {"kind", kText},
        {"action", kText},
        {"target_id", kText},
        {"created_at", kText},
        {"updated_at", kText},
        {"attempt_count", kInteger},
        {"last_error", kText},
        {"mirrored_at", kText},
        {"payload_json", kText}}},
  };
  return tables;
}

// The mirror tables, in the order they are emptied.
const QStringList kMirrorTables = {
    QStringLiteral("pos_tickets"),         QStringLiteral("pos_menu_items"),
    QStringLiteral("pos_inventory_items"), QStringLiteral("pos_stock_movements"),
    QStringLiteral("pos_cash_movements"),  QStringLiteral("pos_sync_queue"),
};

// Columns added to the menu-item mirror after its first release, so older files get them.
const char* const kAddedMenuColumns[] = {"name_ar", "description_en", "description_ar"};

QString createTableStatement(const Table& table) {
  QStringList lines;
  for (const Column& c : table.columns) {
    lines << QStringLiteral("  %1 %2").arg(QLatin1String(c.name), QLatin1String(c.definition));
  }
  return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + QLatin1String(table.name) +
         QStringLiteral(" (\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n)\n");
}

// --- Lenient readers of the snapshot's records ---

// An object as it is, anything else an empty object; without copying.
const Json& _map(const Json& value) {
  static const Json empty = Json::object();
  return value.is_object() ? value : empty;
}

const Json& _list(const Json& value) {
  static const Json empty = Json::array();
  return value.is_array() ? value : empty;
}

double _double(const Json& record, const char* key, double fallback = 0) {
  return core::lenient::asDouble(core::lenient::field(record, key), fallback);
}

// True and false as booleans or as texts; anything else (a missing value too) counts as true.
bool _bool(const Json& record, const char* key) {
  const Json& value = core::lenient::field(record, key);
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) {
    const QString t = core::trimText(core::fromStd(value.get_ref<const std::string&>())).toLower();
    if (t == QLatin1String("false")) return false;
  }
  return true;
}

std::int64_t truncatedCount(double value) {
  const double t = std::trunc(value);
  if (t <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
    return std::numeric_limits<std::int64_t>::min();
  }
  if (t >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(t);
}

std::optional<Json> _decodeSnapshot(const QByteArray& utf8) {
  std::optional<Json> parsed = _parseSnapshotText(utf8);
  if (!parsed) return std::nullopt;
  return parsed->is_object() ? std::move(*parsed) : Json::object();
}

// One record of a mirrored list. Read from the stored text, or from the object that text was
// written from; such an object may hold numbers that are not finite, which the text has as null.
class MirrorRecord {
 public:
  MirrorRecord(const Json& record, bool fromText) : record_(record), fromText_(fromText) {}

  const Json& json() const { return record_; }

  QString text(const char* key, const QString& fallback = QString()) const {
    const Json& value = core::lenient::field(record_, key);
    if (value.is_null() ||
        (!fromText_ && value.is_number_float() && !std::isfinite(value.get<double>()))) {
      return fallback;
    }
    const QString text = core::lenient::textForm(value);
    return text.isEmpty() ? fallback : text;
  }

  double number(const char* key, double fallback = 0) const {
    return _double(record_, key, fallback);
  }

  bool flag(const char* key) const { return _bool(record_, key); }

  // The record's own compact text, as the snapshot text holds it.
  QByteArray payload() const { return core::writeJsonUtf8(record_); }

 private:
  const Json& record_;
  const bool fromText_;
};

// The first bytes of a text that is not blank, seen without decoding all of it.
bool startsLikeJson(std::string_view utf8) {
  return !utf8.empty() && (utf8.front() == '{' || utf8.front() == '[');
}

bool isBlankUtf8(std::string_view utf8) {
  if (startsLikeJson(utf8)) return false;
  return core::isBlank(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): the texts that a
// round trip through QString gives back byte for byte.
bool isStrictUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p != end) {
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

// --- Mirror tables ---

// Runs one INSERT per usable record of a snapshot list: entries that are not objects count as
// empty ones, and records without an id are left out.
template <typename BindRow>
void writeRows(SqliteDatabase& db, const QString& sql, const Json& list, bool fromText,
               BindRow&& bindRow) {
  SqliteStatement insert(db.handle(), sql);
  for (const Json& entry : _list(list)) {
    const MirrorRecord record(_map(entry), fromText);
    const QString id = record.text("id");
    if (id.isEmpty()) continue;
    insert.bind(1, id);
    bindRow(insert, record);
    insert.run();
  }
}

void _clearStructuredTables(SqliteDatabase& db) {
  for (const QString& table : kMirrorTables) db.execute(QStringLiteral("DELETE FROM ") + table);
}

void _writeMenuItems(SqliteDatabase& db, const Json& snapshot, bool fromText, const QString& now) {
  writeRows(db,
            QStringLiteral("INSERT OR REPLACE INTO pos_menu_items (id, category_id, name, name_ar, "
                           "description_en, description_ar, price, cost, available, updated_at, "
                           "payload_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            core::lenient::field(snapshot, "menuItems"), fromText,
            [&](SqliteStatement& s, const MirrorRecord& r) {
              s.bind(2, r.text("categoryId"))
                  .bind(3, r.text("name"))
                  .bind(4, r.text("nameAr"))
                  .bind(5, r.text("description"))
                  .bind(6, r.text("descriptionAr"))
                  .bind(7, r.number("price"))
                  .bind(8, r.number("cost"))
                  .bind(9, std::int64_t{r.flag("available") ? 1 : 0})
                  .bind(10, now)
                  .bindUtf8(11, r.payload());
            });
}

void _writeInventoryItems(SqliteDatabase& db, const Json& snapshot, bool fromText,
                          const QString& now) {
  writeRows(db,
            QStringLiteral("INSERT OR REPLACE INTO pos_inventory_items (id, name, unit, on_hand, "
                           "reorder_at, last_cost, updated_at, payload_json) VALUES (?, ?, ?, ?, "
                           "?, ?, ?, ?)"),
            core::lenient::field(snapshot, "inventory"), fromText,
            [&](SqliteStatement& s, const MirrorRecord& r) {
              s.bind(2, r.text("name"))
                  .bind(3, r.text("unit"))
                  .bind(4, r.number("onHand"))
                  .bind(5, r.number("reorderAt"))
                  .bind(6, r.number("lastCost"))
                  .bind(7, now)
                  .bindUtf8(8, r.payload());
            });
}

void _writeTickets(SqliteDatabase& db, const Json& snapshot, bool fromText, const QString& now) {
  writeRows(db,
            QStringLiteral("INSERT OR REPLACE INTO pos_tickets (id, number, opened_at, sale_type, "
                           "status, source, car_plate, car_color_hex, total, updated_at, "
                           "payload_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            core::lenient::field(snapshot, "tickets"), fromText,
            [&](SqliteStatement& s, const MirrorRecord& r) {
              s.bind(2, r.text("number"))
                  .bind(3, r.text("openedAt"))
                  .bind(4, r.text("saleType"))
                  .bind(5, r.text("status"))
                  .bind(6, r.text("onlineSourceName"))
                  .bind(7, r.text("carPlate"))
                  .bind(8, r.text("carColorHex"))
                  .bind(9, _ticketTotal(r.json()))
                  .bind(10, now)
                  .bindUtf8(11, r.payload());
            });
}

void _writeStockMovements(SqliteDatabase& db, const Json& snapshot, bool fromText,
                          const QString& now) {
  writeRows(db,
            QStringLiteral("INSERT OR REPLACE INTO pos_stock_movements (id, item_name, type, "
                           "quantity, unit_cost, created_at, updated_at, payload_json) VALUES (?, "
                           "?, ?, ?, ?, ?, ?, ?)"),
            core::lenient::field(snapshot, "stockMovements"), fromText,
            [&](SqliteStatement& s, const MirrorRecord& r) {
              s.bind(2, r.text("itemName"))
                  .bind(3, r.text("type"))
                  .bind(4, r.number("quantity"))
                  .bind(5, r.number("unitCost"))
                  .bind(6, r.text("createdAt"))
                  .bind(7, now)
                  .bindUtf8(8, r.payload());
            });
}

void _writeCashMovements(SqliteDatabase& db, const Json& snapshot, bool fromText,
                         const QString& now) {
  writeRows(db,
            QStringLiteral("INSERT OR REPLACE INTO pos_cash_movements (id, type, amount, "
                           "user_name, created_at, updated_at, payload_json) VALUES (?, ?, ?, ?, "
                           "?, ?, ?)"),
            core::lenient::field(snapshot, "cashMovements"), fromText,
            [&](SqliteStatement& s, const MirrorRecord& r) {
              s.bind(2, r.text("type"))
                  .bind(3, r.number("amount"))
                  .bind(4, r.text("userName", QStringLiteral("System")))
                  .bind(5, r.text("createdAt"))
                  .bind(6, now)
                  .bindUtf8(7, r.payload());
            });
}

void _writeSyncQueue(SqliteDatabase& db, const Json& snapshot, bool fromText, const QString& now) {
  writeRows(db,
            QStringLiteral("INSERT OR REPLACE INTO pos_sync_queue (id, kind, action, target_id, "
                           "created_at, updated_at, attempt_count, last_error, mirrored_at, "
                           "payload_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            core::lenient::field(snapshot, "pendingSyncChanges"), fromText,
            [&](SqliteStatement& s, const MirrorRecord& r) {
              s.bind(2, r.text("kind"))
                  .bind(3, r.text("action"))
                  .bind(4, r.text("targetId"))
                  .bind(5, r.text("createdAt"))
                  .bind(6, r.text("updatedAt"))
                  .bind(7, truncatedCount(r.number("attemptCount")))
                  .bind(8, r.text("lastError"))
                  .bind(9, now)
                  .bindUtf8(10, r.payload());
            });
}

void _writeStructuredMirror(SqliteDatabase& db, const Json& snapshot, bool fromText,
                            const QString& now) {
  _clearStructuredTables(db);
  _writeMenuItems(db, snapshot, fromText, now);
  _writeInventoryItems(db, snapshot, fromText, now);
  _writeTickets(db, snapshot, fromText, now);
  _writeStockMovements(db, snapshot, fromText, now);
  _writeCashMovements(db, snapshot, fromText, now);
  _writeSyncQueue(db, snapshot, fromText, now);
}

void _ensureColumn(SqliteDatabase& db, const char* column) {
  SqliteStatement info(db.handle(), QStringLiteral("PRAGMA table_info(pos_menu_items)"));
  while (info.step()) {
    if (info.text(1) == QLatin1String(column)) return;
  }
  db.execute(QStringLiteral("ALTER TABLE pos_menu_items ADD COLUMN %1 %2")
                 .arg(QLatin1String(column), QLatin1String(kTextDefault)));
}

void upsertState(SqliteDatabase& db, const QString& key, const QString& value, const QString& now) {
  SqliteStatement insert(db.handle(), QStringLiteral("INSERT OR REPLACE INTO app_state (state_key, "
                                                     "state_value, updated_at) VALUES (?, ?, ?)"));
  insert.bind(1, key).bind(2, value).bind(3, now).run();
}

void upsertStateUtf8(SqliteDatabase& db, const QString& key, const QByteArray& utf8,
                     const QString& now) {
  SqliteStatement insert(db.handle(), QStringLiteral("INSERT OR REPLACE INTO app_state (state_key, "
                                                     "state_value, updated_at) VALUES (?, ?, ?)"));
  insert.bind(1, key).bindUtf8(2, utf8).bind(3, now).run();
}

// The current primary text becomes the backup, unless it is missing or blank. A text that reads
// back byte for byte through QString (any valid UTF-8 text) is copied inside the database, without
// bringing the whole snapshot over here twice.
void keepPrimaryAsBackup(SqliteDatabase& db, const QString& now) {
  SqliteStatement query(db.handle(),
                        QStringLiteral("SELECT state_value FROM app_state WHERE state_key = ? "
                                       "LIMIT 1"));
  query.bind(1, kPrimaryKey);
  if (!query.step() || query.isNull(0)) return;
  if (query.isText(0)) {
    const std::string_view previous = query.utf8(0);
    if (isStrictUtf8(previous)) {
      if (isBlankUtf8(previous)) return;
      query.reset();
      SqliteStatement copy(db.handle(),
                           QStringLiteral("INSERT OR REPLACE INTO app_state (state_key, "
                                          "state_value, updated_at) SELECT ?, state_value, ? FROM "
                                          "app_state WHERE state_key = ?"));
      copy.bind(1, kBackupKey).bind(2, now).bind(3, kPrimaryKey).run();
      return;
    }
  }
  const QString previous = query.text(0);
  query.reset();
  if (!core::isBlank(previous)) upsertState(db, kBackupKey, previous, now);
}

// --- Files ---

// The state folder, made when missing: the folder itself private to this user, its parents as
// the system makes them.
QString ensureStateDirectory() {
  const QString path = _stateDirectory();
  const QFileInfo info(path);
  if (info.isDir()) return path;
  const QString parent = info.absolutePath();
  if (!QDir().mkpath(parent) ||
      (!QDir(parent).mkdir(info.fileName(), kPrivateFolder) && !QFileInfo(path).isDir())) {
    throw StorageError("Could not create the folder " + path.toStdString());
  }
  return path;
}

// The database file is made by us, private, before SQLite opens it; SQLite then gives its
// journal the same mode.
void ensurePrivateDatabaseFile(const QString& path) {
  QFile file(path);
  if (!file.exists()) {
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) file.close();
    return;
  }
  constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  if (file.permissions() & kOthers) file.setPermissions(kPrivateFile);
}

std::optional<QString> _readLegacyFile(const QString& name) {
  QFile file(ensureStateDirectory() + QLatin1Char('/') + name);
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) {
    throw StorageError("Could not read " + file.fileName().toStdString() + ": " +
                       file.errorString().toStdString());
  }
  const QByteArray bytes = file.readAll();
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    throw StorageError(file.fileName().toStdString() + " is not valid UTF-8 text");
  }
  return text;
}

std::optional<QString> _readLegacyPrimary() {
  std::optional<QString> text = _readLegacyFile(kLegacyPrimary);
  if (!text || core::isBlank(*text)) text = _readLegacyFile(kLegacyTemporary);
  return text;
}

void _deleteLegacyFiles() {
  const QString dir = ensureStateDirectory();
  for (const QString& name : {kLegacyPrimary, kLegacyBackup, kLegacyTemporary}) {
    QFile file(dir + QLatin1Char('/') + name);
    if (file.exists() && !file.remove()) {
      throw StorageError("Could not delete " + file.fileName().toStdString() + ": " +
                         file.errorString().toStdString());
    }
  }
}

// Writes a new private file, never replacing one, and flushes it to the disk before the caller
// goes on to overwrite the original.
void writeNewPrivateFile(const QString& path, const std::function<void(QFile&)>& fill) {
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) {
    throw StorageError("Could not create " + path.toStdString() + ": " +
                       out.errorString().toStdString());
  }
  try {
    fill(out);
    if (!out.flush() || ::fsync(out.handle()) != 0) {
      throw StorageError("Could not write " + path.toStdString() + ": " +
                         out.errorString().toStdString());
    }
  } catch (...) {
    out.remove();  // a half-written copy would only mislead
    throw;
  }
  out.close();
}

void copyToNewPrivateFile(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) {
    throw StorageError("Could not read " + from.toStdString() + ": " +
                       in.errorString().toStdString());
  }
  writeNewPrivateFile(to, [&](QFile& out) {
    while (!in.atEnd()) {
      const QByteArray chunk = in.read(1 << 20);
      if (chunk.isEmpty() && in.error() != QFile::NoError) break;
      if (out.write(chunk) != chunk.size()) break;
    }
    if (in.error() != QFile::NoError || out.error() != QFile::NoError) {
      throw StorageError("Could not copy " + from.toStdString() + " to " + to.toStdString());
    }
  });
}

template <typename T, typename Work>
QFuture<T> runOnWorker(SerialWorker& worker, Work work) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  worker.post([promise, work = std::move(work)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        work();
      } else {
        promise->addResult(work());
      }
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return future;
}

}  // namespace

// --- Public helpers ---

QString _normalizeNamespace(const QString& ns) {
  static const QRegularExpression unsafe(QStringLiteral("[^a-z0-9_.-]+"));
  QString out = core::trimText(ns).toLower();
  if (out.isEmpty()) return out;
  return out.replace(unsafe, QStringLiteral("-"));
}

QString _stateDirectory() {
  QString base;
  if (!qEnvironmentVariableIsEmpty("APPDATA")) {
    base = qEnvironmentVariable("APPDATA");
  } else if (!qEnvironmentVariableIsEmpty("HOME")) {
    base = qEnvironmentVariable("HOME");
  } else {
    base = QDir::currentPath();
  }
  return base + QLatin1Char('/') + kProductFolder;
}

QString _databaseFileName(const QString& normalizedNamespace) {
  if (normalizedNamespace.isEmpty()) return QStringLiteral("quorvel_pos_local.db");
  return QStringLiteral("quorvel_pos_local_") + normalizedNamespace + QStringLiteral(".db");
}

double _ticketTotal(const Json& ticket) {
  double subtotal = 0;
  double tax = 0;
  for (const Json& entry : _list(core::lenient::field(ticket, "lines"))) {
    const Json& line = _map(entry);
    const Json& item = _map(core::lenient::field(line, "item"));
    const double quantity = _double(line, "quantity", 1);
    double modifiers = 0;
    for (const Json& modifier : _list(core::lenient::field(line, "modifiers"))) {
      modifiers += _double(_map(modifier), "priceDelta");
    }
    const double amount = quantity * (_double(item, "price") + modifiers);
    subtotal += amount;
    tax += amount * _double(item, "taxRate");
  }
  const double total =
      subtotal + tax + _double(ticket, "serviceCharge") - _double(ticket, "discount");
  return total < 0 ? 0 : total;
}

QStringList _schemaStatements() {
  QStringList out;
  for (const Table& t : schemaTables()) out << createTableStatement(t);
  return out;
}

// --- LocalStateStorage ---

QFuture<void> LocalStateStorage::write(QByteArray utf8Text, std::shared_ptr<const core::Json>) {
  return write(QString::fromUtf8(utf8Text));
}

// --- IoLocalStateStorage ---

IoLocalStateStorage::IoLocalStateStorage(const QString& ns,
                                         std::shared_ptr<const core::Clock> clock)
    : namespace_(_normalizeNamespace(ns)), clock_(std::move(clock)) {}

IoLocalStateStorage::~IoLocalStateStorage() = default;

QString IoLocalStateStorage::databasePath() const {
  return _stateDirectory() + QLatin1Char('/') + _databaseFileName(namespace_);
}

QFuture<std::optional<QString>> IoLocalStateStorage::read() {
  return runOnWorker<std::optional<QString>>(worker_, [this] { return _read(); });
}

QFuture<std::optional<QString>> IoLocalStateStorage::readBackup() {
  return runOnWorker<std::optional<QString>>(worker_, [this] { return _readBackup(); });
}

QFuture<void> IoLocalStateStorage::write(const QString& text) {
  return runOnWorker<void>(worker_, [this, text] { _write(text); });
}

QFuture<void> IoLocalStateStorage::write(QByteArray utf8Text,
                                         std::shared_ptr<const core::Json> snapshot) {
  if (!snapshot) return write(QString::fromUtf8(utf8Text));
  return runOnWorker<void>(worker_,
                           [this, utf8Text = std::move(utf8Text), snapshot = std::move(snapshot)] {
                             _write(utf8Text, *snapshot);
                           });
}

QFuture<QString> IoLocalStateStorage::keepRescueCopy(const QStringList& unreadableTexts) {
  return runOnWorker<QString>(worker_,
                              [this, unreadableTexts] { return _keepRescueCopy(unreadableTexts); });
}

SqliteDatabase& IoLocalStateStorage::_openDatabase() {
  if (database_) return *database_;
  const QString path = ensureStateDirectory() + QLatin1Char('/') + _databaseFileName(namespace_);
  ensurePrivateDatabaseFile(path);
  auto db = std::make_unique<SqliteDatabase>(path);
  // A new file gets its schema in one exclusive transaction and then counts as version 1; a
  // newer version is simply marked 1, as there is no step between versions yet.
  const int version = db->userVersion();
  if (version == 0) {
    db->transaction(
        [&] {
          _createSchema(*db);
          db->setUserVersion(kSchemaVersion);
        },
        "BEGIN EXCLUSIVE");
  } else if (version > kSchemaVersion) {
    db->setUserVersion(kSchemaVersion);
  }
  _createSchema(*db);
  database_ = std::move(db);
  return *database_;
}

void IoLocalStateStorage::_createSchema(SqliteDatabase& db) {
  for (const Table& t : schemaTables()) db.execute(createTableStatement(t));
  for (const char* column : kAddedMenuColumns) _ensureColumn(db, column);
}

std::optional<QString> IoLocalStateStorage::_readValue(const QString& key) {
  SqliteDatabase& db = _openDatabase();
  SqliteStatement query(db.handle(),
                        QStringLiteral("SELECT state_value FROM app_state WHERE state_key = ? "
                                       "LIMIT 1"));
  query.bind(1, key);
  if (!query.step() || query.isNull(0)) return std::nullopt;
  return query.text(0);
}

void IoLocalStateStorage::_write(const QString& text) {
  _openDatabase();
  if (core::isBlank(text)) {
    _clear();
    return;
  }
  const QByteArray utf8 = text.toUtf8();
  const std::optional<Json> snapshot = _decodeSnapshot(utf8);
  _store(utf8, snapshot ? &*snapshot : nullptr, true);
}

void IoLocalStateStorage::_write(const QByteArray& utf8Text, const Json& snapshot) {
  _openDatabase();
  if (isBlankUtf8(std::string_view(utf8Text.constData(), utf8Text.size()))) {
    _clear();
    return;
  }
  static const Json empty = Json::object();
  _store(utf8Text, snapshot.is_object() ? &snapshot : &empty, false);
}

void IoLocalStateStorage::_clear() {
  SqliteDatabase& db = _openDatabase();
  db.transaction([&] {
    db.execute(QStringLiteral("DELETE FROM app_state"));
    _clearStructuredTables(db);
  });
  // The legacy files belong to the storage of the empty namespace only.
  if (namespace_.isEmpty()) _deleteLegacyFiles();
}

void IoLocalStateStorage::_store(const QByteArray& utf8Text, const Json* snapshot, bool fromText) {
  SqliteDatabase& db = _openDatabase();
  const QString now = clock_->now().toIso8601();
  db.transaction([&] {
    // The old primary is read under the write lock, so no other write can slip in between and
    // leave two saves holding the same text as their backup.
    keepPrimaryAsBackup(db, now);
    upsertStateUtf8(db, kPrimaryKey, utf8Text, now);
    if (snapshot) _writeStructuredMirror(db, *snapshot, fromText, now);
  });
}

std::optional<QString> IoLocalStateStorage::_read() {
  std::optional<QString> primary = _readValue(kPrimaryKey);
  if (primary && !core::isBlank(*primary)) return primary;
  if (!namespace_.isEmpty()) return std::nullopt;
  std::optional<QString> legacy = _readLegacyPrimary();
  if (!legacy || core::isBlank(*legacy)) return std::nullopt;
  _write(*legacy);
  return legacy;
}

std::optional<QString> IoLocalStateStorage::_readBackup() {
  std::optional<QString> backup = _readValue(kBackupKey);
  if (backup && !core::isBlank(*backup)) return backup;
  if (!namespace_.isEmpty()) return std::nullopt;
  return _readLegacyFile(kLegacyBackup);
}

QString IoLocalStateStorage::_keepRescueCopy(const QStringList& unreadableTexts) {
  const QString path = ensureStateDirectory() + QLatin1Char('/') + _databaseFileName(namespace_);
  const QString journal = path + QStringLiteral("-journal");
  const bool haveDatabase = QFile::exists(path);
  if (!haveDatabase && unreadableTexts.isEmpty()) return QString();

  // "quorvel_pos_local.rescue-2026-08-08T14-03-55.db", with "-2", "-3" ... when that is taken.
  QString stamp = clock_->now().toIso8601();
  stamp = stamp.left(stamp.indexOf(QLatin1Char('.'))).replace(QLatin1Char(':'), QLatin1Char('-'));
  const QString stem = path.chopped(3) + QStringLiteral(".rescue-") + stamp;
  QString base = stem;
  for (int n = 2; QFile::exists(base + QStringLiteral(".db")) ||
                  QFile::exists(base + QStringLiteral(".db-journal")) ||
                  QFile::exists(base + QStringLiteral(".json"));
       ++n) {
    base = stem + QLatin1Char('-') + QString::number(n);
  }

  QString result;
  if (haveDatabase) {
    result = base + QStringLiteral(".db");
    auto copy = [&] {
      copyToNewPrivateFile(path, result);
      // A journal left by an interrupted write belongs to the file and goes with it.
      if (QFile::exists(journal))
        copyToNewPrivateFile(journal, result + QStringLiteral("-journal"));
    };
    if (database_) {
      // Holding a read lock keeps another program from writing the file during the copy.
      database_->transaction(
          [&] {
            SqliteStatement(database_->handle(),
                            QStringLiteral("SELECT count(*) FROM sqlite_master"))
                .step();
            copy();
          },
          "BEGIN");
    } else {
      copy();
    }
  }
  if (!unreadableTexts.isEmpty()) {
    const QString textsPath = base + QStringLiteral(".json");
    Json list = Json::array();
    for (const QString& t : unreadableTexts) list.push_back(core::jsonText(t));
    writeNewPrivateFile(textsPath, [&](QFile& out) { out.write(core::writeJsonUtf8(list)); });
    if (result.isEmpty()) result = textsPath;
  }
  return result;
}

std::unique_ptr<IoLocalStateStorage> createLocalStateStorage(
    const QString& ns, std::shared_ptr<const core::Clock> clock) {
  return std::make_unique<IoLocalStateStorage>(ns, std::move(clock));
}

}  // namespace persistence
