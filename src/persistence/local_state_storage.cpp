#include "persistence/local_state_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QRegularExpression>
#include <QStringDecoder>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "core/json_view.h"
#include "core/lenient.h"
#include "core/text.h"
#include "persistence/local_state_storage_internal.h"
#include "persistence/snapshot_journal.h"
#include "persistence/snapshot_text.h"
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
// Pages of 16 KiB. A save rewrites a dozen or so pages, each twice (the write-ahead log and the
// checkpoint that keeps the main file current): smaller pages write less per order (4 KiB about a
// third), but make the whole writes of the snapshot rows (a fold, an end of run) 15-20 % slower,
// hold a fold's lock longer, and would rebuild every existing file once at its next clean end.
constexpr int kPageSize = 16384;
// How long a statement waits for another program's lock: at a read at start, where the caller
// asks again and says why it waits; and for every other statement.
constexpr int kBusyWaitAtReadMs = 1000;
constexpr int kBusyWaitMs = 5000;

std::string readOnlyMessage(const QString& path) {
  return "The local database " + path.toStdString() +
         " is read-only: its owner may not write it, so nothing was saved.";
}

QString readOnlyFolderMessage(const QString& folder) {
  return QStringLiteral("The folder of the local database ") + folder +
         QStringLiteral(
             " may not be written, so its data is shown read-only and nothing is "
             "saved.");
}

// A folder this program may not write: the system says so, or its owner (this user) took the
// owner's write bit away, which is honoured even where the system would let the user write (the
// administrator), as a read-only database file is.
bool isReadOnlyFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  if (::access(path.constData(), W_OK) != 0) return true;
  struct stat st {};
  return ::stat(path.constData(), &st) == 0 && st.st_uid == ::geteuid() && !(st.st_mode & S_IWUSR);
}

constexpr QFile::Permissions kPrivateDatabaseFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kPrivateStateFolder =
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

// When and where each record last changed (store::RecordStamp), kept beside the snapshot. Files
// from before it get it at their next open; until then they load with no stamps.
const QString kStampsTable = QStringLiteral("pos_record_stamps");
const QString kStampsSchema = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS pos_record_stamps (\n"
    "  kind TEXT,\n"
    "  id TEXT,\n"
    "  changed_at TEXT,\n"
    "  installation_id TEXT,\n"
    "  removed INTEGER,\n"
    "  PRIMARY KEY(kind, id)\n"
    ")\n");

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

// One mirror table: the statement that stores a row, the binding of its columns between the id
// (1) and the payload (last), and the column that holds the write time of every row.
struct MirrorTable {
  const char* name;
  const char* insert;
  int payloadIndex;
  const char* writeTimeColumn;
  void (*bindColumns)(SqliteStatement&, const MirrorRecord&, const QString& now);
};

const std::array<MirrorTable, kMirroredListCount>& mirrorTables() {
  static const std::array<MirrorTable, kMirroredListCount> tables = {{
      {"pos_menu_items",
       "INSERT OR REPLACE INTO pos_menu_items (id, category_id, name, name_ar, description_en, "
       "description_ar, price, cost, available, updated_at, payload_json) VALUES (?, ?, ?, ?, ?, "
       "?, ?, ?, ?, ?, ?)",
       11, "updated_at",
       [](SqliteStatement& s, const MirrorRecord& r, const QString& now) {
         s.bind(2, r.text("categoryId"))
             .bind(3, r.text("name"))
             .bind(4, r.text("nameAr"))
             .bind(5, r.text("description"))
             .bind(6, r.text("descriptionAr"))
             .bind(7, r.number("price"))
             .bind(8, r.number("cost"))
             .bind(9, static_cast<std::int64_t>(r.flag("available") ? 1 : 0))
             .bind(10, now);
       }},
      {"pos_inventory_items",
       "INSERT OR REPLACE INTO pos_inventory_items (id, name, unit, on_hand, reorder_at, "
       "last_cost, updated_at, payload_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
       8, "updated_at",
       [](SqliteStatement& s, const MirrorRecord& r, const QString& now) {
         s.bind(2, r.text("name"))
             .bind(3, r.text("unit"))
             .bind(4, r.number("onHand"))
             .bind(5, r.number("reorderAt"))
             .bind(6, r.number("lastCost"))
             .bind(7, now);
       }},
      {"pos_tickets",
       "INSERT OR REPLACE INTO pos_tickets (id, number, opened_at, sale_type, status, source, "
       "car_plate, car_color_hex, total, updated_at, payload_json) VALUES (?, ?, ?, ?, ?, ?, ?, "
       "?, ?, ?, ?)",
       11, "updated_at",
       [](SqliteStatement& s, const MirrorRecord& r, const QString& now) {
         s.bind(2, r.text("number"))
             .bind(3, r.text("openedAt"))
             .bind(4, r.text("saleType"))
             .bind(5, r.text("status"))
             .bind(6, r.text("onlineSourceName"))
             .bind(7, r.text("carPlate"))
             .bind(8, r.text("carColorHex"))
             .bind(9, _ticketTotal(r.json()))
             .bind(10, now);
       }},
      {"pos_stock_movements",
       "INSERT OR REPLACE INTO pos_stock_movements (id, item_name, type, quantity, unit_cost, "
       "created_at, updated_at, payload_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
       8, "updated_at",
       [](SqliteStatement& s, const MirrorRecord& r, const QString& now) {
         s.bind(2, r.text("itemName"))
             .bind(3, r.text("type"))
             .bind(4, r.number("quantity"))
             .bind(5, r.number("unitCost"))
             .bind(6, r.text("createdAt"))
             .bind(7, now);
       }},
      {"pos_cash_movements",
       "INSERT OR REPLACE INTO pos_cash_movements (id, type, amount, user_name, created_at, "
       "updated_at, payload_json) VALUES (?, ?, ?, ?, ?, ?, ?)",
       7, "updated_at",
       [](SqliteStatement& s, const MirrorRecord& r, const QString& now) {
         s.bind(2, r.text("type"))
             .bind(3, r.number("amount"))
             .bind(4, r.text("userName", QStringLiteral("System")))
             .bind(5, r.text("createdAt"))
             .bind(6, now);
       }},
      // The sync queue keeps each change's own update time; the write time is "mirrored_at".
      {"pos_sync_queue",
       "INSERT OR REPLACE INTO pos_sync_queue (id, kind, action, target_id, created_at, "
       "updated_at, attempt_count, last_error, mirrored_at, payload_json) VALUES (?, ?, ?, ?, ?, "
       "?, ?, ?, ?, ?)",
       10, "mirrored_at",
       [](SqliteStatement& s, const MirrorRecord& r, const QString& now) {
         s.bind(2, r.text("kind"))
             .bind(3, r.text("action"))
             .bind(4, r.text("targetId"))
             .bind(5, r.text("createdAt"))
             .bind(6, r.text("updatedAt"))
             .bind(7, truncatedCount(r.number("attemptCount")))
             .bind(8, r.text("lastError"))
             .bind(9, now);
       }},
  }};
  return tables;
}

void _clearStructuredTables(SqliteDatabase& db) {
  for (const QString& table : kMirrorTables) db.execute(QStringLiteral("DELETE FROM ") + table);
}

// Every table refilled from a snapshot object, its payloads encoded again: the form of a text
// handed over as text. Entries that are not objects count as empty ones, and records without an
// id are left out.
void _writeStructuredMirror(SqliteDatabase& db, const Json& snapshot, bool fromText,
                            const QString& now) {
  _clearStructuredTables(db);
  for (int i = 0; i < kMirroredListCount; ++i) {
    const MirrorTable& table = mirrorTables()[i];
    SqliteStatement insert(db.handle(), QString::fromLatin1(table.insert));
    const Json& list =
        core::lenient::field(snapshot, mirroredListKey(static_cast<MirroredList>(i)));
    for (const Json& entry : _list(list)) {
      const MirrorRecord record(_map(entry), fromText);
      const QString id = record.text("id");
      if (id.isEmpty()) continue;
      insert.bind(1, id);
      table.bindColumns(insert, record, now);
      insert.bindUtf8(table.payloadIndex, record.payload());
      insert.run();
    }
  }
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

bool isRegularFile(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The state folder, made when missing: the folder itself private to this user, its parents as
// the system makes them.
QString ensureStateDirectory() {
  const QString path = _stateDirectory();
  const QFileInfo info(path);
  if (info.isDir()) return path;
  const QString parent = info.absolutePath();
  if (!QDir().mkpath(parent) ||
      (!QDir(parent).mkdir(info.fileName(), kPrivateStateFolder) && !QFileInfo(path).isDir())) {
    throw StorageError("Could not create the folder " + path.toStdString());
  }
  return path;
}

// The database file is made by us, private, before SQLite opens it; SQLite then gives its
// journal the same mode. An existing file loses what it grants other users and keeps its own
// owner's bits: a file its owner made read-only stays so. Returns whether it is read-only.
bool ensurePrivateDatabaseFile(const QString& path) {
  QFile file(path);
  if (!file.exists()) {
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateDatabaseFile)) file.close();
    return false;
  }
  const QFile::Permissions permissions = file.permissions();
  if (!(permissions & QFile::WriteOwner)) return true;
  constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  // Qt reports the user's bits as the owner's too; only the bits of the mode itself count.
  constexpr QFile::Permissions kUser = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
  if (permissions & kOthers) file.setPermissions(permissions & ~kOthers & ~kUser);
  return false;
}

std::optional<QString> _readLegacyFile(const QString& name) {
  QFile file(ensureStateDirectory() + QLatin1Char('/') + name);
  if (!file.exists()) return std::nullopt;
  if (!isRegularFile(file.fileName())) {
    throw StorageError(file.fileName().toStdString() + " is not a file");
  }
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

// A legacy text that a load could read: JSON, an object, within the depth limit.
bool isReadableSnapshot(const QString& text) {
  const std::optional<Json> parsed = _parseSnapshotText(text.toUtf8());
  return parsed && parsed->is_object();
}

// The main file; but when it is missing, blank or unreadable and the temporary copy an older
// writer left behind is readable, that copy. An unreadable main file is still the answer when
// the copy is no better, so that the load keeps it aside.
std::optional<QString> _readLegacyPrimary() {
  std::optional<QString> main;
  std::exception_ptr mainError;
  try {
    main = _readLegacyFile(kLegacyPrimary);
  } catch (const StorageError&) {
    mainError = std::current_exception();
  }
  if (!mainError && main && !core::isBlank(*main) && isReadableSnapshot(*main)) return main;
  std::optional<QString> temporary;
  try {
    temporary = _readLegacyFile(kLegacyTemporary);
  } catch (const StorageError&) {
    if (mainError || !main || core::isBlank(*main)) throw;
    return main;
  }
  const bool mainMissing = !mainError && (!main || core::isBlank(*main));
  if (mainMissing || (temporary && isReadableSnapshot(*temporary))) return temporary;
  if (mainError) std::rethrow_exception(mainError);
  return main;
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
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateDatabaseFile)) {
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
  // A pipe or a device would be read for ever: only a file's bytes are copied.
  if (!isRegularFile(from)) {
    throw StorageError("Could not copy " + from.toStdString() + ": it is not a file");
  }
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

QString localStateFolder() { return _stateDirectory(); }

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
  out << kStampsSchema;
  return out;
}

// --- LocalStateStorage ---

QFuture<void> LocalStateStorage::write(QByteArray utf8Text, std::shared_ptr<const core::Json>) {
  return write(QString::fromUtf8(utf8Text));
}

QFuture<std::optional<QByteArray>> LocalStateStorage::readUtf8() {
  return read().then(QtFuture::Launch::Sync, [](const std::optional<QString>& text) {
    return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
  });
}

QFuture<void> LocalStateStorage::writeSnapshot(SnapshotText text, bool) {
  return write(text.joined(), nullptr);
}

void LocalStateStorage::protectUnreadableData(const QStringList&, const QString&) {}
void LocalStateStorage::refuseWrites(const QString&) {}
QStringList LocalStateStorage::takeNotices() { return {}; }
StampRows LocalStateStorage::takeStamps() { return {}; }
bool LocalStateStorage::followsAnotherWriter() const { return false; }
QString LocalStateStorage::writersActiveTicketId() const { return QString(); }
QFuture<bool> LocalStateStorage::changedSinceRead() { return QtFuture::makeReadyFuture(false); }
QFuture<void> LocalStateStorage::compact() { return QtFuture::makeReadyFuture(); }
QFuture<void> LocalStateStorage::foldInBackground() { return compact(); }
bool LocalStateStorage::foldPending() const { return false; }
bool LocalStateStorage::compactionDue() const { return false; }
void LocalStateStorage::wholeWriteNext() {}
void LocalStateStorage::shareLoadedText(SnapshotText) {}
QString LocalStateStorage::keepUnsaved(const QByteArray&) { return QString(); }
bool LocalStateStorage::close(std::chrono::milliseconds) { return true; }
std::uint64_t LocalStateStorage::progress() const { return 0; }
QFuture<std::optional<FollowedSnapshot>> LocalStateStorage::readFollowed() {
  return QtFuture::makeReadyFuture(std::optional<FollowedSnapshot>());
}

// --- IoLocalStateStorage ---

namespace {

const QString kJournalTable = QStringLiteral("app_state_journal");
// What the writing program has open, for programs that follow it; only while it runs.
const QString kSessionTable = QStringLiteral("app_state_session");
const QString kSessionSchema = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS app_state_session (\n"
    "  session_key TEXT PRIMARY KEY,\n"
    "  session_value TEXT NOT NULL\n"
    ")\n");
const QString kJournalSchema = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS app_state_journal (\n"
    "  seq INTEGER PRIMARY KEY,\n"
    "  written_at TEXT NOT NULL,\n"
    "  entry TEXT NOT NULL\n"
    ")\n");

// A journal entry larger than this is no small step: the whole snapshot is written instead.
constexpr qsizetype kLargestEntry = 1024 * 1024;

// Every mirror row gets `writeTime`, as a whole write of the snapshot leaves them.
void stampMirrorRows(SqliteDatabase& db, const QString& writeTime) {
  for (const MirrorTable& table : mirrorTables()) {
    SqliteStatement stamp(
        db.handle(), QStringLiteral("UPDATE %1 SET %2 = ?")
                         .arg(QLatin1String(table.name), QLatin1String(table.writeTimeColumn)));
    stamp.bind(1, writeTime).run();
  }
}

void insertJournalEntry(SqliteDatabase& db, std::int64_t seq, const QString& writtenAt,
                        const QByteArray& entry) {
  db.execute(kJournalSchema);
  SqliteStatement insert(db.handle(), QStringLiteral("INSERT INTO app_state_journal (seq, "
                                                     "written_at, entry) VALUES (?, ?, ?)"));
  insert.bind(1, seq)
      .bind(2, writtenAt)
      .bindUtf8Static(3, entry.constData(), static_cast<std::size_t>(entry.size()));
  insert.run();
}

void writeActiveTicket(SqliteDatabase& db, const QString& activeTicketId) {
  db.execute(kSessionSchema);
  SqliteStatement session(db.handle(), QStringLiteral("INSERT OR REPLACE INTO app_state_session "
                                                      "(session_key, session_value) VALUES "
                                                      "('activeTicketId', ?)"));
  session.bind(1, activeTicketId).run();
}

// While a fold writes its rows, what it has written so far is handed to the disk every few
// milliseconds, as background writes the kernel keeps behind the saves' own syncs, instead of all
// at the sync that ends each transaction: a save's sync meanwhile then waits for a few
// megabytes, not for the whole snapshot.
class WritebackPacer {
 public:
  explicit WritebackPacer(const std::vector<QString>& paths) {
    for (const QString& path : paths) {
      const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) fds_.push_back(fd);
    }
    if (fds_.empty()) return;
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!stop_) {
        lock.unlock();
#if defined(__linux__)
        for (const int fd : fds_) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; });
      }
    });
  }
  WritebackPacer(const WritebackPacer&) = delete;
  WritebackPacer& operator=(const WritebackPacer&) = delete;
  ~WritebackPacer() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }
    for (const int fd : fds_) ::close(fd);
  }

 private:
  std::vector<int> fds_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// --- The steps file: saves made while a fold holds the database ---

// One save as a line of the file: its number in the journal, its write time, the journal entry
// and the stamps of the records it names.
QByteArray stepsLine(std::int64_t seq, const QString& writtenAt, const QByteArray& entry,
                     const StampRows& stamps) {
  Json rows = Json::array();
  for (const StampRow& r : stamps.rows) {
    rows.push_back(Json{{"kind", r.kind.toStdString()},
                        {"id", r.id.toStdString()},
                        {"changedAt", r.changedAt.toStdString()},
                        {"installationId", r.installationId.toStdString()},
                        {"removed", r.removed}});
  }
  const Json line{{"seq", seq},
                  {"writtenAt", writtenAt.toStdString()},
                  {"entry", entry.toStdString()},
                  {"stamps", std::move(rows)}};
  return core::writeJsonUtf8(line) + '\n';
}

struct StepsLine {
  std::int64_t seq = 0;
  QByteArray entry;
  StampRows stamps;
};

// The whole lines of a steps file, in order; a line cut short by the end of a run ends the list.
std::vector<StepsLine> readStepsLines(const QByteArray& bytes) {
  std::vector<StepsLine> out;
  for (const QByteArray& text : bytes.split('\n')) {
    if (text.isEmpty()) continue;
    const std::optional<Json> parsed = core::parseJson(text);
    if (!parsed || !parsed->is_object() || !(*parsed)["seq"].is_number_integer() ||
        !(*parsed)["entry"].is_string()) {
      break;
    }
    StepsLine line;
    line.seq = (*parsed)["seq"].get<std::int64_t>();
    line.entry = QByteArray::fromStdString((*parsed)["entry"].get<std::string>());
    for (const Json& r : _list((*parsed)["stamps"])) {
      const auto text = [&r](const char* key) {
        const Json& v = core::lenient::field(r, key);
        return v.is_string() ? core::fromStd(v.get_ref<const std::string&>()) : QString();
      };
      const Json& removed = core::lenient::field(r, "removed");
      line.stamps.rows.push_back(StampRow{text("kind"), text("id"), text("changedAt"),
                                          text("installationId"),
                                          removed.is_boolean() && removed.get<bool>()});
    }
    out.push_back(std::move(line));
  }
  return out;
}

// The folder entry of a file made or removed is flushed too, so that the change survives a
// crash of the system.
void syncFolderOf(const QString& path) {
  const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Ids and text hashes of the records of the mirrored lists, as the mirror rows hold them.
using MirrorKeys = std::array<QHash<QString, std::size_t>, kMirroredListCount>;

std::size_t textHash(const QByteArray& text) { return qHash(QByteArrayView(text), 0); }

const SnapshotText::Member* mirroredMember(const SnapshotText& text, MirroredList list) {
  if (!text.isObject()) return nullptr;
  for (const SnapshotText::Member& m : text.members()) {
    if (m.mirrored == list && m.list) return &m;
  }
  return nullptr;
}

MirrorKeys mirrorKeysOf(const SnapshotText& text) {
  MirrorKeys keys;
  for (int i = 0; i < kMirroredListCount; ++i) {
    const SnapshotText::Member* m = mirroredMember(text, static_cast<MirroredList>(i));
    if (m == nullptr) continue;
    keys[i].reserve(static_cast<qsizetype>(m->records.size()));
    for (const SnapshotText::Record& r : m->records) {
      if (!r.id.isEmpty()) keys[i].insert(r.id, textHash(r.text));
    }
  }
  return keys;
}

std::string_view viewOf(const QByteArray& text) {
  return {text.constData(), static_cast<std::size_t>(text.size())};
}

// One record's own text, read to fill its mirror row.
Json parseRecord(std::string_view text) {
  std::optional<Json> parsed =
      _parseSnapshotText(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
  return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

void upsertStateStatic(SqliteDatabase& db, const QString& key, const QByteArray& utf8,
                       const QString& now) {
  SqliteStatement insert(db.handle(), QStringLiteral("INSERT OR REPLACE INTO app_state (state_key, "
                                                     "state_value, updated_at) VALUES (?, ?, ?)"));
  insert.bind(1, key)
      .bindUtf8Static(2, utf8.constData(), static_cast<std::size_t>(utf8.size()))
      .bind(3, now)
      .run();
}

// One row of a mirror table from a record's own text, which is also its payload.
void insertRecordRow(SqliteStatement& insert, const MirrorTable& table, const QString& id,
                     std::string_view text, const QString& now) {
  const Json record = parseRecord(text);
  const MirrorRecord mirror(record, true);
  insert.bind(1, id);
  table.bindColumns(insert, mirror, now);
  insert.bindUtf8Static(table.payloadIndex, text.data(), text.size());
  insert.run();
}

// The mirror rows of what one journal entry changes: the rows of records that are new or changed
// are written (the last of a repeated id), those of records that went are deleted. What the rows
// then hold, by id: the text's hash, or no entry (a row deleted) in `gone`.
struct MirrorRows {
  MirrorKeys written;
  std::array<QStringList, kMirroredListCount> gone;
};

// A record the entry carries again with the bytes its row holds already (`known`, when known) is
// left as it is.
MirrorRows writeMirrorSteps(SqliteDatabase& db, const SnapshotText& text, const MirrorSteps& steps,
                            const std::optional<MirrorKeys>& known, const QString& now) {
  MirrorRows rows;
  for (int i = 0; i < kMirroredListCount; ++i) {
    if (steps.written[i].empty() && steps.left[i].empty()) continue;
    const MirrorTable& table = mirrorTables()[i];
    const SnapshotText::Member* member = mirroredMember(text, static_cast<MirroredList>(i));
    QHash<QString, const SnapshotText::Record*> changed;
    if (member != nullptr) {
      for (const std::size_t at : steps.written[i]) {
        const SnapshotText::Record& r = member->records[at];
        if (!r.id.isEmpty()) changed.insert(r.id, &r);
      }
    }
    if (!steps.left[i].empty()) {
      SqliteStatement remove(
          db.handle(),
          QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(QLatin1String(table.name)));
      for (const QString& id : steps.left[i]) {
        if (changed.contains(id)) continue;
        remove.bind(1, id).run();
        rows.gone[i] << id;
      }
    }
    if (changed.isEmpty()) continue;
    SqliteStatement insert(db.handle(), QString::fromLatin1(table.insert));
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
      const std::size_t hash = textHash(it.value()->text);
      if (known) {
        const auto was = (*known)[i].constFind(it.key());
        if (was != (*known)[i].cend() && was.value() == hash) continue;
      }
      insertRecordRow(insert, table, it.key(), viewOf(it.value()->text), now);
      rows.written[i].insert(it.key(), hash);
    }
  }
  return rows;
}

void adoptMirrorRows(MirrorKeys& keys, const MirrorRows& rows) {
  for (int i = 0; i < kMirroredListCount; ++i) {
    for (const QString& id : rows.gone[i]) keys[i].remove(id);
    for (auto it = rows.written[i].cbegin(); it != rows.written[i].cend(); ++it) {
      keys[i].insert(it.key(), it.value());
    }
  }
}

bool tableExists(SqliteDatabase& db, const QString& name) {
  SqliteStatement query(db.handle(),
                        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                       "name = ? LIMIT 1"));
  query.bind(1, name);
  return query.step();
}

// Which rows hold the snapshots now. Every whole write replaces both rows, and a replaced row
// gets a number above every row's, so this changes with each; read from the key's index alone,
// it costs nothing of the snapshot's own pages.
QString snapshotRowsStamp(SqliteDatabase& db) {
  SqliteStatement rows(db.handle(), QStringLiteral("SELECT state_key, rowid FROM app_state WHERE "
                                                   "state_key IN ('primary', 'backup') ORDER BY "
                                                   "state_key"));
  QString stamp;
  while (rows.step()) stamp += rows.text(0) + QLatin1Char('#') + rows.text(1) + QLatin1Char(' ');
  return stamp;
}

// The padded copy of a joined snapshot that a reader parses in place.
QByteArray withRoom(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size() + core::JsonDocument::kPadding);
  out.append(text);
  return out;
}

// Whether the file is missing, empty or begins as an SQLite database does. Something that is no
// file at all (a pipe, a folder) is no database either, and is never opened.
bool hasDatabaseHeader(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return true;  // none yet
  if (!S_ISREG(st.st_mode)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return true;  // SQLite will say why
  const QByteArray head = file.read(16);
  return head.isEmpty() || head == QByteArray("SQLite format 3\0", 16);
}

// --- The writer's lock ---

// Held while this program writes one database file: an flock on the file beside it, which the
// system lets go when the program ends however it ends. Every storage of this program on the file
// shares one.
class WriterLock {
 public:
  explicit WriterLock(int fd) : fd_(fd) {}
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  int fd_;
};

// The lock of `databasePath`; none when another program holds it.
std::shared_ptr<void> acquireWriterLock(const QString& databasePath) {
  static std::mutex mutex;
  static std::map<QString, std::weak_ptr<WriterLock>> held;
  std::lock_guard guard(mutex);
  if (auto existing = held[databasePath].lock()) return existing;
  const QByteArray path = QFile::encodeName(databasePath + QStringLiteral(".lock"));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // No lock file can be made (a folder that cannot be written): nothing can be written there
    // either, which the database will say in its own words.
    auto none = std::make_shared<WriterLock>(-1);
    held[databasePath] = none;
    return none;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto lock = std::make_shared<WriterLock>(fd);
  held[databasePath] = lock;
  return lock;
}

// --- Rescue files ---

QByteArray fileDigest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return {};
  return hash.result();
}

// A rescue file of this database with the same bytes as `path`, if one is kept already.
QString sameRescueFile(const QString& databasePath, const QString& path, const QString& suffix) {
  const QFileInfo info(path);
  const QFileInfo db(databasePath);
  const QString prefix = db.fileName().chopped(3) + QStringLiteral(".rescue-");
  QByteArray digest;
  const QFileInfoList candidates =
      QDir(db.absolutePath())
          .entryInfoList({prefix + QLatin1Char('*') + suffix}, QDir::Files | QDir::Hidden);
  for (const QFileInfo& other : candidates) {
    if (other.absoluteFilePath() == info.absoluteFilePath() || other.size() != info.size()) {
      continue;
    }
    if (digest.isEmpty()) digest = fileDigest(path);
    if (!digest.isEmpty() && fileDigest(other.absoluteFilePath()) == digest) {
      return other.absoluteFilePath();
    }
  }
  return {};
}

// The base name of a new rescue file beside the database: "quorvel_pos_local.rescue-" and the
// local time, with "-2", "-3" ... when that is taken.
QString newRescueBase(const QString& databasePath, const core::Clock& clock) {
  QString stamp = clock.now().toIso8601();
  stamp = stamp.left(stamp.indexOf(QLatin1Char('.'))).replace(QLatin1Char(':'), QLatin1Char('-'));
  const QString stem = databasePath.chopped(3) + QStringLiteral(".rescue-") + stamp;
  QString base = stem;
  for (int n = 2; QFile::exists(base + QStringLiteral(".db")) ||
                  QFile::exists(base + QStringLiteral(".db-journal")) ||
                  QFile::exists(base + QStringLiteral(".db-wal")) ||
                  QFile::exists(base + QStringLiteral(".json"));
       ++n) {
    base = stem + QLatin1Char('-') + QString::number(n);
  }
  return base;
}

// A new rescue file whose bytes another one holds already goes again: one copy per content.
QString keepOnce(const QString& databasePath, const QString& path, const QString& suffix) {
  const QString same = sameRescueFile(databasePath, path, suffix);
  if (same.isEmpty()) return path;
  QFile::remove(path);
  return same;
}

// The texts as one JSON list in "<base>.json", or the file that holds the same already.
QString writeRescueTexts(const QString& databasePath, const QString& base,
                         const QStringList& texts) {
  const QString path = base + QStringLiteral(".json");
  Json list = Json::array();
  for (const QString& t : texts) list.push_back(core::jsonText(t));
  writeNewPrivateFile(path, [&](QFile& out) { out.write(core::writeJsonUtf8(list)); });
  return keepOnce(databasePath, path, QStringLiteral(".json"));
}

// The files SQLite keeps beside a database, and the steps file of saves made during a fold.
const char* const kCompanions[] = {"-wal", "-shm", "-journal", ".steps"};

}  // namespace

// What the database holds, as this storage last read or wrote it. Valid while no other program
// has committed since (SQLite's data_version tells).
struct IoLocalStateStorage::Committed {
  CommittedSnapshot snapshot;  // the primary with the journal applied
  std::int64_t dataVersion = 0;
  qsizetype journalEntries = 0;
  bool wholeWriteNeeded = false;     // the journal holds entries that could not be applied
  std::optional<MirrorKeys> mirror;  // what the mirror rows hold; none when unknown
  // Where a follower stands: the snapshot rows it read (snapshotRowsStamp) and the last journal
  // entry it applied.
  QString primaryStamp;
  std::int64_t lastEntry = 0;
};

// The snapshot write that waits while another runs; a newer one takes its place.
struct IoLocalStateStorage::PendingSnapshot {
  SnapshotText text;
  bool replacesOnPurpose = false;
  std::uint64_t ticket = 0;  // its place in the worker's queue
  QPromise<void> promise;
};

// A fold under way: what it writes, and the step its thread is at.
struct IoLocalStateStorage::Fold {
  std::uint64_t id = 0;
  // 1: the backup row, 2: the primary row, 3 (when nothing was saved since): every mirror row
  // takes the primary row's time, which leaves the end of the run nothing to write.
  int step = 1;
  bool stamped = false;  // step 3 found the journal empty and gave the rows that time
  // The text the primary row holds (none: the row is copied within the database), and the
  // snapshot it is to hold, which has the journal entries up to `throughSeq` (`entries` of them,
  // `bytes` long).
  std::shared_ptr<const CommittedSnapshot> backup;
  CommittedSnapshot primary;
  std::int64_t throughSeq = 0;
  qsizetype entries = 0;
  qsizetype bytes = 0;
  QString writtenAt;
  std::vector<std::shared_ptr<QPromise<void>>> waiters;
  // Set by the folder when a step has ended.
  std::mutex mutex;
  std::condition_variable ended;
  bool stepEnded = false;
  std::exception_ptr error;
};

// A save kept in the steps file while a fold held the database.
struct IoLocalStateStorage::HeldSave {
  std::int64_t seq = 0;
  QString writtenAt;
  QByteArray entry;
  MirrorSteps mirror;
  SnapshotText text;  // the snapshot it gave, whose records its mirror rows are
};

template <typename T, typename Work>
QFuture<T> IoLocalStateStorage::post(Work work) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  std::lock_guard lock(queueMutex_);
  ++posted_;
  worker_.post([this, promise, work = std::move(work)]() mutable {
    ++progress_;
    try {
      if constexpr (std::is_void_v<T>) {
        work();
      } else {
        promise->addResult(work());
      }
    } catch (...) {
      promise->setException(std::current_exception());
    }
    ++progress_;
    promise->finish();
  });
  return future;
}

IoLocalStateStorage::IoLocalStateStorage(const QString& ns,
                                         std::shared_ptr<const core::Clock> clock)
    : namespace_(_normalizeNamespace(ns)), clock_(std::move(clock)) {}

IoLocalStateStorage::~IoLocalStateStorage() {
  // Whoever wrote through the storage (the program, a tool, a test) leaves the file in its plain
  // form: the worker runs this after every task handed over, and a closed storage has nothing
  // left to do.
  // A storage that only read (a second look at the file while its writer runs) leaves it to the
  // writer.
  worker_.post([this] {
    if (!wrote_) return;
    try {
      _close();
    } catch (...) {
      // What could not be folded in is still in the journal, which the next read applies.
    }
  });
}

QString IoLocalStateStorage::databasePath() const {
  return _stateDirectory() + QLatin1Char('/') + _databaseFileName(namespace_);
}

QFuture<std::optional<QString>> IoLocalStateStorage::read() {
  return post<std::optional<QString>>([this] { return _read(); });
}

QFuture<std::optional<QByteArray>> IoLocalStateStorage::readUtf8() {
  return post<std::optional<QByteArray>>([this] {
    std::optional<QByteArray> bytes = _readUtf8(true);
    // Queued before anything the caller asks once it has the bytes.
    if (deferredRead_) post<void>([this] { _finishDeferredRead(); });
    return bytes;
  });
}

QFuture<std::optional<QString>> IoLocalStateStorage::readBackup() {
  return post<std::optional<QString>>([this] { return _readBackup(); });
}

QFuture<void> IoLocalStateStorage::write(const QString& text) {
  {
    std::lock_guard lock(queueMutex_);
    if (refusal_) {
      return QtFuture::makeExceptionalFuture<void>(
          std::make_exception_ptr(WritesRefused(refusal_->toStdString())));
    }
  }
  return post<void>([this, text] {
    if (!core::isBlank(text)) _checkWritable(false);  // a clear is a reset on purpose
    _write(text);
  });
}

QFuture<void> IoLocalStateStorage::write(QByteArray utf8Text,
                                         std::shared_ptr<const core::Json> snapshot) {
  if (!snapshot || !snapshot->is_object() ||
      isBlankUtf8(std::string_view(utf8Text.constData(), utf8Text.size()))) {
    return write(QString::fromUtf8(utf8Text));
  }
  // The object says where its records are; the text is the one it gives.
  return writeSnapshot(SnapshotText::of(*snapshot), false);
}

QFuture<void> IoLocalStateStorage::writeSnapshot(SnapshotText text, bool replacesOnPurpose) {
  std::lock_guard lock(queueMutex_);
  if (refusal_) {
    return QtFuture::makeExceptionalFuture<void>(
        std::make_exception_ptr(WritesRefused(refusal_->toStdString())));
  }
  if (pending_ && pending_->ticket == posted_) {
    // Nothing was queued after the waiting one: this newer snapshot takes its place, with the
    // stamps of both.
    StampRows stamps = std::move(pending_->text.stamps);
    stamps.merge(std::move(text.stamps));
    pending_->text = std::move(text);
    pending_->text.stamps = std::move(stamps);
    pending_->replacesOnPurpose = pending_->replacesOnPurpose || replacesOnPurpose;
    return pending_->promise.future();
  }
  auto job = std::make_shared<PendingSnapshot>();
  job->text = std::move(text);
  job->replacesOnPurpose = replacesOnPurpose;
  job->ticket = ++posted_;
  job->promise.start();
  QFuture<void> future = job->promise.future();
  pending_ = job;
  worker_.post([this, job] {
    ++progress_;
    {
      std::lock_guard taken(queueMutex_);
      if (pending_ == job) pending_.reset();
    }
    try {
      _writeSnapshot(std::move(job->text), job->replacesOnPurpose);
    } catch (...) {
      job->promise.setException(std::current_exception());
    }
    ++progress_;
    job->promise.finish();
  });
  return future;
}

void IoLocalStateStorage::protectUnreadableData(const QStringList& unreadableTexts,
                                                const QString& reason) {
  post<void>([this, unreadableTexts, reason] {
    protection_ = Protection{unreadableTexts, reason};
  });
}

QFuture<QString> IoLocalStateStorage::keepRescueCopy(const QStringList& unreadableTexts) {
  return post<QString>([this, unreadableTexts] { return _keepRescueCopy(unreadableTexts); });
}

void IoLocalStateStorage::refuseWrites(const QString& reason) {
  std::lock_guard lock(queueMutex_);
  refusal_ = reason;
}

QStringList IoLocalStateStorage::takeNotices() {
  std::lock_guard lock(noticesMutex_);
  return std::exchange(notices_, {});
}

void IoLocalStateStorage::_note(const QString& sentence) {
  std::lock_guard lock(noticesMutex_);
  notices_ << sentence;
}

StampRows IoLocalStateStorage::takeStamps() {
  std::lock_guard lock(noticesMutex_);
  return std::exchange(readStamps_, {});
}

QString IoLocalStateStorage::writersActiveTicketId() const {
  std::lock_guard lock(const_cast<std::mutex&>(noticesMutex_));
  return readActiveTicketId_;
}

QFuture<bool> IoLocalStateStorage::changedSinceRead() {
  return post<bool>([this] {
    if (!database_) {
      // A follower that found no file yet: there is news once the file is there.
      return follower_ && QFile::exists(databasePath());
    }
    const std::int64_t version = database_->pragmaInteger("data_version");
    return !committed_ || committed_->dataVersion != version;
  });
}

bool IoLocalStateStorage::compactionDue() const {
  return journalBytes_ > 0 &&
         journalBytes_ >= std::max(compactionThreshold_, committedSize_.load());
}

void IoLocalStateStorage::wholeWriteNext() {
  post<void>([this] {
    if (committed_) committed_->wholeWriteNeeded = true;
  });
}

void IoLocalStateStorage::shareLoadedText(SnapshotText text) {
  post<void>([this, text = std::move(text)] {
    _finishDeferredRead();
    if (committed_) committed_->snapshot.shareWith(text);
  });
}

QString IoLocalStateStorage::keepUnsaved(const QByteArray& snapshotText) {
  try {
    const QString path = ensureStateDirectory() + QLatin1Char('/') + _databaseFileName(namespace_);
    QString stamp = clock_->now().toIso8601();
    stamp = stamp.left(stamp.indexOf(QLatin1Char('.'))).replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString stem = path.chopped(3) + QStringLiteral(".unsaved-") + stamp;
    QString target = stem + QStringLiteral(".json");
    for (int n = 2; QFile::exists(target); ++n) {
      target = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    }
    writeNewPrivateFile(target, [&](QFile& out) { out.write(snapshotText); });
    return target;
  } catch (const std::exception&) {
    return QString();
  }
}

QFuture<void> IoLocalStateStorage::compact() {
  return post<void>([this] { _compact(); });
}

QFuture<void> IoLocalStateStorage::foldInBackground() {
  auto done = std::make_shared<QPromise<void>>();
  QFuture<void> future = done->future();
  done->start();
  worker_.post([this, done] {
    ++progress_;
    try {
      _startFold(done);
    } catch (...) {
      done->setException(std::current_exception());
      done->finish();
    }
  });
  return future;
}

void IoLocalStateStorage::_insideFoldStep(int) {}
void IoLocalStateStorage::_beforeFoldCheckpoint(int) {}

bool IoLocalStateStorage::close(std::chrono::milliseconds stall) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  post<void>([this, finished] {
    try {
      _close();
    } catch (...) {
      // The run ends either way; what could not be folded in is still in the journal.
    }
    *finished = true;
  });
  // Wait as long as the worker gets on, and give up only after `stall` without any.
  std::uint64_t seen = progress();
  auto lastStep = std::chrono::steady_clock::now();
  while (!*finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::uint64_t now = progress();
    if (now != seen) {
      seen = now;
      lastStep = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastStep >= stall) {
      return false;
    }
  }
  return true;
}

std::uint64_t IoLocalStateStorage::progress() const {
  // Steps of its statements, its processor time, bytes it reads and writes: a long write of a
  // large store makes few steps. The worker may wait for a fold, whose thread then gets on.
  return progress_ + worker_.activity() + folder_.activity();
}

namespace {

// Counts the steps of long statements, so that a wait for the worker can tell a long write
// from a stuck one.
int countProgress(void* counter) {
  ++*static_cast<std::atomic<std::uint64_t>*>(counter);
  return 0;
}

}  // namespace

std::string IoLocalStateStorage::_readOnlyMessage() const {
  return readOnlyFolder_
             ? readOnlyFolderMessage(QFileInfo(databasePath()).absolutePath()).toStdString()
             : readOnlyMessage(databasePath());
}

SqliteDatabase& IoLocalStateStorage::_openDatabase() {
  if (database_) return *database_;
  const QString folder = ensureStateDirectory();
  const QString path = folder + QLatin1Char('/') + _databaseFileName(namespace_);
  if (!writerLock_ && !follower_ && isReadOnlyFolder(folder)) {
    // Nothing can be written beside the file (no lock, no journal, no new file): what it holds is
    // read as it is and shown, and every write is refused with the reason.
    if (!readOnlyFolder_) _note(readOnlyFolderMessage(folder));
    readOnlyFolder_ = true;
    readOnly_ = true;
    if (!isRegularFile(path)) {
      throw StorageError(readOnlyFolderMessage(folder).toStdString(), SQLITE_CANTOPEN);
    }
    auto db = std::make_unique<SqliteDatabase>(path, true);
    sqlite3_progress_handler(db->handle(), 1000, countProgress, &progress_);
    db->userVersion();  // an unreadable file says so now
    database_ = std::move(db);
    return *database_;
  }
  readOnlyFolder_ = false;
  if (!writerLock_ && !follower_) {
    writerLock_ = acquireWriterLock(path);
    follower_ = writerLock_ == nullptr;
  }
  if (follower_) {
    // Another program writes this file: it is read as that program leaves it, never written.
    auto db = std::make_unique<SqliteDatabase>(path, true);
    sqlite3_progress_handler(db->handle(), 1000, countProgress, &progress_);
    db->userVersion();  // an unreadable file says so now
    readOnly_ = true;
    database_ = std::move(db);
    return *database_;
  }
  // A file that does not even begin as a database is known as one before SQLite opens it (and
  // perhaps deals with the files beside it).
  if (!hasDatabaseHeader(path)) {
    throw StorageError("file is not a database (" + path.toStdString() + ")", SQLITE_NOTADB);
  }
  const bool readOnly = ensurePrivateDatabaseFile(path);
  auto db = std::make_unique<SqliteDatabase>(path);
  sqlite3_progress_handler(db->handle(), 1000, countProgress, &progress_);
  // A program holding the file is told apart quickly here: the caller asks again later.
  db->setBusyTimeout(kBusyWaitAtReadMs);
  // A file its owner made read-only is read as it is; every write is refused before it starts.
  if (!readOnly) {
    // A new file gets its schema in one exclusive transaction and then counts as version 1; a
    // newer version is simply marked 1, as there is no step between versions yet.
    const int version = db->userVersion();
    if (version == 0) {
      // Pages of kPageSize: a save's few rows fill few of them, and the snapshot rows span not too
      // many. Only a file without tables takes it; an older one is rebuilt at a clean end.
      db->execute(QStringLiteral("PRAGMA page_size = %1").arg(kPageSize));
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
    // The write-ahead log is switched on by the first write (_beginWriting): a run that writes
    // nothing leaves the file as it found it.
    SqliteStatement mode(db->handle(), QStringLiteral("PRAGMA journal_mode"));
    walSet_ = mode.step() && mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    mode.reset();
    db->execute(QStringLiteral("PRAGMA synchronous = FULL"));
    db->execute(QStringLiteral("PRAGMA journal_size_limit = 67108864"));
    // Every commit is checkpointed on purpose (_checkpoint), not inside the commit.
    db->execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
  } else {
    db->userVersion();
  }
  db->setBusyTimeout(kBusyWaitMs);
  readOnly_ = readOnly;
  database_ = std::move(db);
  return *database_;
}

void IoLocalStateStorage::_beginWriting(SqliteDatabase& db) {
  if (walSet_) return;
  // Each commit is one append to the write-ahead log, made durable before it counts; a reader
  // (the customer display beside the counter) never holds up a write.
  // The switch makes the connection read the file afresh, which counts as a change of its data
  // version: what this storage knew of the file before it still holds.
  const std::int64_t before = db.pragmaInteger("data_version");
  db.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
  walSet_ = true;
  if (committed_ && committed_->dataVersion == before) {
    committed_->dataVersion = db.pragmaInteger("data_version");
  }
}

const CommittedSnapshot* IoLocalStateStorage::_rowText() const {
  if (rowTextIsCommitted_) return committed_ ? &committed_->snapshot : nullptr;
  return rowText_.get();
}

void IoLocalStateStorage::_keepRowText() {
  if (!rowTextIsCommitted_ || !committed_) return;
  rowText_ = std::make_unique<CommittedSnapshot>(committed_->snapshot);
  rowTextIsCommitted_ = false;
}

void IoLocalStateStorage::_createSchema(SqliteDatabase& db) {
  for (const Table& t : schemaTables()) db.execute(createTableStatement(t));
  db.execute(kStampsSchema);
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

void IoLocalStateStorage::_checkWritable(bool replacesOnPurpose) {
  std::optional<QString> refusal;
  {
    std::lock_guard lock(queueMutex_);
    refusal = refusal_;
  }
  if (refusal) throw WritesRefused(refusal->toStdString());
  if (follower_) {
    throw WritesRefused(
        "Another Quorvel program on this computer is using this local database, so this one "
        "only shows its data and saves nothing.");
  }
  if (!protection_) return;
  if (replacesOnPurpose) {
    protection_.reset();
    return;
  }
  try {
    _keepRescueCopy(protection_->texts);
  } catch (const std::exception& e) {
    throw StorageError(
        ("Nothing was saved: local data that could not be read is kept as it is until a copy of "
         "it can be made (" +
         core::trimText(QString::fromUtf8(e.what())) +
         "). Free disk space or fix the folder's permissions, or import a backup or reset the "
         "local database to start over.")
            .toStdString());
  }
  protection_.reset();
}

void IoLocalStateStorage::_write(const QString& text) {
  _openDatabase();
  if (core::isBlank(text)) {
    _clear();
    return;
  }
  const QByteArray utf8 = text.toUtf8();
  const std::optional<Json> snapshot = _decodeSnapshot(utf8);
  _store(utf8, snapshot ? &*snapshot : nullptr);
}

void IoLocalStateStorage::_clear() {
  SqliteDatabase& db = _openDatabase();
  if (follower_) _checkWritable(true);
  if (readOnly_) throw WritesRefused(_readOnlyMessage());
  _awaitFold();
  // A reset: what was kept of the data that goes, goes with it.
  held_.clear();
  _removeStepsFile();
  _beginWriting(db);
  std::int64_t version = 0;
  db.transaction([&] {
    version = db.pragmaInteger("data_version");
    db.execute(QStringLiteral("DELETE FROM app_state"));
    if (tableExists(db, kJournalTable)) db.execute(QStringLiteral("DELETE FROM app_state_journal"));
    if (tableExists(db, kStampsTable)) db.execute(QStringLiteral("DELETE FROM pos_record_stamps"));
    _clearStructuredTables(db);
  });
  _checkpoint(db);
  unwrittenStamps_ = {};  // a reset: the next store's first save writes all of its own
  committed_.reset();
  rowText_.reset();
  rowTextIsCommitted_ = false;
  mirrorStampDue_ = false;
  primaryWrittenAt_.clear();
  foldPending_ = false;
  journalBytes_ = 0;
  committedSize_ = committed_ ? committed_->snapshot.size() : 0;
  protection_.reset();  // a reset on purpose: nothing unreadable is left to keep
  // The legacy files belong to the storage of the empty namespace only.
  if (namespace_.isEmpty()) _deleteLegacyFiles();
}

void IoLocalStateStorage::_store(const QByteArray& utf8Text, const Json* snapshot) {
  SqliteDatabase& db = _openDatabase();
  if (follower_) _checkWritable(false);
  if (readOnly_) throw WritesRefused(_readOnlyMessage());
  _awaitFold();
  _moveHeldSaves();
  _beginWriting(db);
  if (stepsFileStale_) _removeStepsFile();
  const QString now = clock_->now().toIso8601();
  std::int64_t version = 0;
  db.transaction([&] {
    version = db.pragmaInteger("data_version");
    // The old primary is read under the write lock, so no other write can slip in between and
    // leave two saves holding the same text as their backup.
    keepPrimaryAsBackup(db, now);
    upsertStateStatic(db, kPrimaryKey, utf8Text, now);
    if (tableExists(db, kJournalTable)) db.execute(QStringLiteral("DELETE FROM app_state_journal"));
    if (snapshot) _writeStructuredMirror(db, *snapshot, true, now);
  });
  _checkpoint(db);
  if (stepsFileApplied_) _removeStepsFile();
  mirrorStampDue_ = false;
  primaryWrittenAt_ = now;
  journalBytes_ = 0;
  committed_.reset();
  rowText_.reset();
  rowTextIsCommitted_ = false;
  foldPending_ = false;
  committedSize_ = 0;
  // The text as it is stored is what the next journal entry is made against, when it has the
  // form of one.
  if (std::optional<SnapshotText> pieces = SnapshotText::split(utf8Text); pieces && snapshot) {
    auto state = std::make_unique<Committed>();
    state->mirror = mirrorKeysOf(*pieces);
    state->snapshot = CommittedSnapshot(std::move(*pieces), utf8Text);
    state->dataVersion = version;
    committed_ = std::move(state);
    committedSize_ = committed_->snapshot.size();
    rowTextIsCommitted_ = true;
  }
}

void IoLocalStateStorage::_writeWhole(SqliteDatabase& db, const SnapshotText& text,
                                      const QByteArray& joined, const QString& now,
                                      const CommittedSnapshot* rowText) {
  // The text the primary row holds becomes the backup: from memory when this storage knows it,
  // which spares reading the whole row back.
  if (rowText != nullptr) {
    const QByteArray previous = rowText->text().joined();
    upsertStateStatic(db, kBackupKey, previous, now);
  } else {
    keepPrimaryAsBackup(db, now);
  }
  upsertStateStatic(db, kPrimaryKey, joined, now);
  if (tableExists(db, kJournalTable)) db.execute(QStringLiteral("DELETE FROM app_state_journal"));

  const std::optional<MirrorKeys>* before = committed_ ? &committed_->mirror : nullptr;
  const bool incremental = before != nullptr && before->has_value();
  if (!incremental) _clearStructuredTables(db);
  for (int i = 0; i < kMirroredListCount; ++i) {
    const MirrorTable& table = mirrorTables()[i];
    SqliteStatement insert(db.handle(), QString::fromLatin1(table.insert));
    const SnapshotText::Member* member = mirroredMember(text, static_cast<MirroredList>(i));
    if (!incremental) {
      if (member == nullptr) continue;
      for (const SnapshotText::Record& r : member->records) {
        if (!r.id.isEmpty()) insertRecordRow(insert, table, r.id, viewOf(r.text), now);
      }
      continue;
    }
    // Rows of removed records go; rows of new or changed ones are written (the last of a
    // repeated id, as a full refill leaves it); every row then gets the write time (below).
    const QHash<QString, std::size_t>& old = (**before)[i];
    QHash<QString, const SnapshotText::Record*> after;
    if (member != nullptr) {
      after.reserve(static_cast<qsizetype>(member->records.size()));
      for (const SnapshotText::Record& r : member->records) {
        if (!r.id.isEmpty()) after.insert(r.id, &r);
      }
    }
    SqliteStatement remove(
        db.handle(), QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(QLatin1String(table.name)));
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
      if (!after.contains(it.key())) remove.bind(1, it.key()).run();
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
      const auto was = old.constFind(it.key());
      if (was != old.cend() && was.value() == textHash(it.value()->text)) continue;
      insertRecordRow(insert, table, it.key(), viewOf(it.value()->text), now);
    }
  }
  stampMirrorRows(db, now);
  mirrorStampDue_ = false;
  primaryWrittenAt_ = now;
}

void IoLocalStateStorage::_writeSnapshot(SnapshotText text, bool replacesOnPurpose) {
  // Kept until a transaction holds them: a save that fails leaves them to the next.
  StampRows ownStamps = std::exchange(text.stamps, {});
  unwrittenStamps_.merge(ownStamps);
  SqliteDatabase& db = _openDatabase();
  _checkWritable(replacesOnPurpose);
  if (readOnly_) throw WritesRefused(_readOnlyMessage());
  if (!text.isObject() &&
      isBlankUtf8(std::string_view(text.wholeText().constData(), text.wholeText().size()))) {
    _clear();
    return;
  }
  // While a fold runs, its thread takes the database only between two transactions of this one.
  std::unique_lock<std::mutex> writing(foldWriting_, std::defer_lock);
  if (fold_) {
    writing.lock();
    if (foldInDatabase_) {
      writing.unlock();
      // A fold's transaction holds the database: the save goes into the steps file, unless only
      // a whole write can say it, which waits for the fold.
      if (_holdSave(text, replacesOnPurpose, ownStamps)) return;
      _awaitFold();
    }
  }
  // What was kept while a fold held the database goes in first.
  _moveHeldSaves(writing.owns_lock());
  _beginWriting(db);
  if (stepsFileStale_) _removeStepsFile();  // all it holds is in the journal
  const QString now = clock_->now().toIso8601();
  std::int64_t version = 0;
  QByteArray entry;
  MirrorSteps mirrorSteps;
  MirrorRows mirrorWritten;
  bool whole = false;
  bool rowKnown = false;
  db.transaction([&] {
    version = db.pragmaInteger("data_version");
    _writeStamps(db);
    rowKnown = committed_ && committed_->dataVersion == version;
    const bool known =
        rowKnown && !committed_->wholeWriteNeeded && !replacesOnPurpose &&
        journalBytes_ < 4 * std::max(compactionThreshold_, committed_->snapshot.size());
    if (text.activeTicketId != writtenActiveTicketId_) writeActiveTicket(db, text.activeTicketId);
    std::optional<QByteArray> step =
        known ? committed_->snapshot.entryTo(text, &mirrorSteps) : std::nullopt;
    if (step && !mirrorSteps.unknown &&
        step->size() <= std::max(kLargestEntry, committed_->snapshot.size() / 4)) {
      entry = std::move(*step);
      if (entry.isEmpty()) return;  // nothing changed: what is stored holds it already
      insertJournalEntry(db, lastSeq_ + 1, now, entry);
      // A reader of the mirror tables is never more than one save behind.
      mirrorWritten = writeMirrorSteps(db, text, mirrorSteps, committed_->mirror, now);
      mirrorStampDue_ = true;  // the rows it wrote have its time
      return;
    }
    whole = true;
    const QByteArray joined = text.joined();
    _writeWhole(db, text, joined, now, rowKnown ? _rowText() : nullptr);
  });
  writtenActiveTicketId_ = text.activeTicketId;
  unwrittenStamps_ = {};
  _checkpoint(db);
  if (!whole) {
    if (!entry.isEmpty()) {
      ++lastSeq_;
      if (committed_->mirror) adoptMirrorRows(*committed_->mirror, mirrorWritten);
      _keepRowText();
      committed_->snapshot.adopt(std::move(text));
      ++committed_->journalEntries;
      journalBytes_ += entry.size();
      committedSize_ = committed_->snapshot.size();
      foldPending_ = true;
    }
    return;
  }
  // The steps a read applied are in the snapshot now.
  if (stepsFileApplied_) _removeStepsFile();
  auto state = std::make_unique<Committed>();
  state->mirror = mirrorKeysOf(text);
  state->snapshot = CommittedSnapshot(std::move(text));
  state->dataVersion = version;
  committed_ = std::move(state);
  rowText_.reset();
  rowTextIsCommitted_ = true;
  foldPending_ = false;
  journalBytes_ = 0;
  committedSize_ = committed_ ? committed_->snapshot.size() : 0;
}

bool IoLocalStateStorage::refusing() {
  std::lock_guard lock(queueMutex_);
  return refusal_.has_value();
}

// The main file holds every commit, so that a copy of it alone, taken between two saves, is never
// emptier than what was confirmed. A passive checkpoint waits for nobody: a reader still on an
// older moment of the file keeps the pages after it in the log, and the next commit's checkpoint
// takes them up; so does a checkpoint that failed (the commit itself is durable in the log).
void IoLocalStateStorage::_checkpoint(SqliteDatabase& db) {
  if (follower_ || readOnly_) return;
  wrote_ = true;
  if (foldCheckpointing_) return;  // the fold's thread checkpoints, then hands it back
  sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void IoLocalStateStorage::_compact() {
  // A session that refuses writes folds nothing either: the file stays as it found it.
  if (!database_ || !committed_ || follower_ || readOnly_ || protection_ || refusing()) return;
  _awaitFold();
  _moveHeldSaves();
  if (!committed_) return;
  SqliteDatabase& db = *database_;
  if (committed_->journalEntries == 0 && !committed_->wholeWriteNeeded && committed_->mirror) {
    // Folded in the background already: the mirror rows get the time of the write that stored
    // the primary row, which leaves them as a whole write of it does.
    if (!mirrorStampDue_ || primaryWrittenAt_.isEmpty()) return;
    db.transaction([&] {
      if (db.pragmaInteger("data_version") != committed_->dataVersion) return;
      stampMirrorRows(db, primaryWrittenAt_);
    });
    _checkpoint(db);
    mirrorStampDue_ = false;
    return;
  }
  _beginWriting(db);
  if (stepsFileStale_) _removeStepsFile();
  const QString now = clock_->now().toIso8601();
  bool done = false;
  db.transaction([&] {
    // Another program wrote meanwhile: what it left is not ours to fold.
    if (db.pragmaInteger("data_version") != committed_->dataVersion) return;
    const SnapshotText& text = committed_->snapshot.text();
    _writeWhole(db, text, text.joined(), now, _rowText());
    done = true;
  });
  if (!done) return;
  _checkpoint(db);
  if (stepsFileApplied_) _removeStepsFile();
  committed_->journalEntries = 0;
  committed_->wholeWriteNeeded = false;
  committed_->mirror = mirrorKeysOf(committed_->snapshot.text());
  rowText_.reset();
  rowTextIsCommitted_ = true;
  foldPending_ = false;
  journalBytes_ = 0;
  committedSize_ = committed_ ? committed_->snapshot.size() : 0;
}

void IoLocalStateStorage::_close() {
  if (database_ && !follower_ && !readOnly_ && !refusing()) {
    std::exception_ptr failure;
    try {
      _awaitFold();
      _moveHeldSaves();
      _compact();
    } catch (...) {
      failure = std::current_exception();
    }
    // At rest the file is a plain database: no journal table, no write-ahead log beside it.
    if (!failure && (!committed_ || committed_->journalEntries == 0)) {
      try {
        SqliteDatabase& db = *database_;
        if (tableExists(db, kSessionTable))
          db.execute(QStringLiteral("DROP TABLE app_state_session"));
        if (tableExists(db, kJournalTable)) {
          SqliteStatement count(db.handle(),
                                QStringLiteral("SELECT count(*) FROM app_state_journal"));
          if (count.step() && count.text(0) == QLatin1String("0")) {
            count.reset();
            db.execute(QStringLiteral("DROP TABLE app_state_journal"));
          }
        }
        db.execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
        // A file made with other pages (an older one) is rebuilt with those new files get, now
        // that nobody waits for it, by a run that wrote to it. Should that fail (it needs room
        // for a second copy), the file stays as it was.
        if (wrote_ && db.pragmaInteger("page_size") != kPageSize) {
          db.execute(QStringLiteral("PRAGMA page_size = %1").arg(kPageSize));
          db.execute(QStringLiteral("VACUUM"));
        }
      } catch (const StorageError&) {
        // A reader holds the file (it keeps its log), or the disk refused: the next start
        // finds the same data either way.
      }
    }
  }
  if (stepsFd_ >= 0) {
    ::close(stepsFd_);
    stepsFd_ = -1;
  }
  database_.reset();
  committed_.reset();
  rowText_.reset();
  rowTextIsCommitted_ = false;
  mirrorStampDue_ = false;
  primaryWrittenAt_.clear();
  walSet_ = false;
  writerLock_.reset();
}

// --- Background folds ---

void IoLocalStateStorage::_startFold(std::shared_ptr<QPromise<void>> done) {
  if (fold_) {
    fold_->waiters.push_back(std::move(done));
    return;
  }
  // A session that refuses writes folds nothing; a journal that another program wrote to, or
  // whose entries could not all be read, is left to the next save, which writes the whole.
  if (!database_ || !committed_ || follower_ || readOnly_ || protection_ || refusing() ||
      committed_->wholeWriteNeeded || committed_->journalEntries == 0 ||
      database_->pragmaInteger("data_version") != committed_->dataVersion) {
    done->finish();
    return;
  }
  _moveHeldSaves();
  if (stepsFileStale_) _removeStepsFile();
  auto fold = std::make_shared<Fold>();
  fold->id = ++folds_;
  fold->primary = committed_->snapshot;
  if (const CommittedSnapshot* row = _rowText()) {
    fold->backup = std::make_shared<const CommittedSnapshot>(*row);
  }
  fold->throughSeq = lastSeq_;
  fold->entries = committed_->journalEntries;
  fold->bytes = journalBytes_;
  fold->writtenAt = clock_->now().toIso8601();
  fold->waiters.push_back(std::move(done));
  _beginWriting(*database_);
  wrote_ = true;
  fold_ = std::move(fold);
  _postFoldStep();
}

void IoLocalStateStorage::_postFoldStep() {
  std::shared_ptr<Fold> fold = fold_;
  const int step = fold->step;
  folderUsed_ = true;
  folder_.post([this, fold, step] {
    bool told = false;
    // Once the step's transaction has ended (before its checkpoint): handed to the worker before
    // the step counts as ended, so that a worker waiting for it finds the task posted already.
    const auto ended = [&] {
      if (std::exchange(told, true)) return;
      worker_.post([this, id = fold->id, step] { _onFoldStep(id, step); });
      {
        std::lock_guard lock(fold->mutex);
        fold->stepEnded = true;
      }
      fold->ended.notify_all();
    };
    try {
      _foldStep(fold, ended);
    } catch (...) {
      if (!told) fold->error = std::current_exception();
    }
    ended();
  });
}

void IoLocalStateStorage::_foldStep(const std::shared_ptr<Fold>& fold,
                                    const std::function<void()>& ended) {
  // A connection of its own: the worker's stays free for what the program asks meanwhile.
  SqliteDatabase db(databasePath());
  sqlite3_progress_handler(db.handle(), 1000, countProgress, &progress_);
  db.execute(QStringLiteral("PRAGMA synchronous = FULL"));
  // Its commit ends the transaction only; the checkpoint below follows once saves go on again.
  db.execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
  // The text is made before the database is held: the transaction only writes it. Step 1: the
  // backup row takes what the primary row holds (copied within the database when not known);
  // step 2: the primary row takes the snapshot with the entries it holds, which leave the journal;
  // step 3: the mirror rows are dated as a whole write of that row dates them.
  QByteArray text;
  if (fold->step == 2) {
    text = fold->primary.text().joined();
  } else if (fold->step == 1 && fold->backup) {
    text = fold->backup->text().joined();
  }
  {
    // From here until the worker has taken up the step's end, its saves go into the steps file.
    const std::lock_guard writing(foldWriting_);
    foldInDatabase_ = true;
  }
  // The step's rows reach the main file by this thread's checkpoint, not by one of the worker's
  // after a save (which would make that save's answer wait for it); the worker checkpoints what
  // it committed meanwhile once this one has ended.
  foldCheckpointing_ = true;
  struct CheckpointHandedBack {
    IoLocalStateStorage* storage;
    ~CheckpointHandedBack() {
      storage->foldCheckpointing_ = false;
      storage->worker_.post([s = storage] {
        if (s->database_) s->_checkpoint(*s->database_);
      });
    }
  } handBack{this};
  const WritebackPacer pacer({databasePath() + QStringLiteral("-wal"), databasePath()});
  db.transaction([&] {
    if (fold->step == 3) {
      // A save committed since the primary row was written dated its rows itself: they stay so.
      SqliteStatement later(db.handle(),
                            QStringLiteral("SELECT 1 FROM app_state_journal LIMIT 1"));
      if (!later.step()) {
        stampMirrorRows(db, fold->writtenAt);
        fold->stamped = true;
      }
    } else if (fold->step == 2) {
      upsertStateStatic(db, kPrimaryKey, text, fold->writtenAt);
      SqliteStatement drop(db.handle(),
                           QStringLiteral("DELETE FROM app_state_journal WHERE seq <= ?"));
      drop.bind(1, fold->throughSeq).run();
    } else if (fold->backup) {
      upsertStateStatic(db, kBackupKey, text, fold->writtenAt);
    } else {
      keepPrimaryAsBackup(db, fold->writtenAt);
    }
    _insideFoldStep(fold->step);
  });
  ended();
  text = QByteArray();
  _beforeFoldCheckpoint(fold->step);
  // Into the main file, as every commit is (the worker writes on meanwhile).
  sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void IoLocalStateStorage::_onFoldStep(std::uint64_t id, int step) {
  const std::shared_ptr<Fold> fold = fold_;
  if (!fold || fold->id != id || fold->step != step) return;  // taken up already
  std::exception_ptr error;
  {
    std::unique_lock lock(fold->mutex);
    fold->ended.wait(lock, [&] { return fold->stepEnded; });
    fold->stepEnded = false;
    error = fold->error;
  }
  {
    // The fold's commit is not another program's; from here the worker writes again.
    const std::lock_guard writing(foldWriting_);
    if (committed_ && database_) {
      committed_->dataVersion = database_->pragmaInteger("data_version");
    }
    foldInDatabase_ = false;
  }
  const auto end = [&](std::exception_ptr failure) {
    fold_.reset();
    for (const auto& waiter : fold->waiters) {
      if (failure) waiter->setException(failure);
      waiter->finish();
    }
  };
  if (!error && step == 1) {
    // Between the two steps the database is free: what was kept meanwhile goes in now.
    try {
      _moveHeldSaves();
    } catch (...) {
      // Still in the steps file; tried again after the next step.
    }
    fold->step = 2;
    _postFoldStep();
    return;
  }
  if (!error && step == 2 && committed_) {
    committed_->journalEntries -= fold->entries;
    journalBytes_ -= fold->bytes;
    primaryWrittenAt_ = fold->writtenAt;
    if (committed_->journalEntries == 0 && held_.empty()) {
      rowText_.reset();
      rowTextIsCommitted_ = true;
    } else {
      rowText_ = std::make_unique<CommittedSnapshot>(fold->primary);
      rowTextIsCommitted_ = false;
    }
  }
  // Saves kept during the stamp date their own rows again as they go in.
  if (!error && step == 3 && fold->stamped) mirrorStampDue_ = false;
  try {
    _moveHeldSaves();
  } catch (...) {
    // Still in the steps file; the next save tries again.
  }
  foldPending_ = committed_ && (committed_->journalEntries > 0 || !held_.empty());
  // Nothing came in during the fold: the mirror rows are dated now, while the program is quiet,
  // rather than at its end, when at 50,000 tickets that rewrite of every row takes seconds.
  if (!error && step == 2 && committed_ && committed_->mirror && mirrorStampDue_ &&
      committed_->journalEntries == 0 && held_.empty() && !primaryWrittenAt_.isEmpty()) {
    fold->step = 3;
    _postFoldStep();
    return;
  }
  // The fold itself is done whatever its stamp met: the end of the run dates the rows instead.
  end(step == 3 ? nullptr : error);
}

void IoLocalStateStorage::_awaitFold() {
  while (const std::shared_ptr<Fold> fold = fold_) {
    {
      std::unique_lock lock(fold->mutex);
      fold->ended.wait(lock, [&] { return fold->stepEnded; });
    }
    _onFoldStep(fold->id, fold->step);
  }
  // The fold's thread may still be at its last checkpoint, on its own connection: a write of the
  // whole and the end of the database find it idle.
  if (std::exchange(folderUsed_, false)) {
    std::promise<void> idle;
    folder_.post([&idle] { idle.set_value(); });
    idle.get_future().wait();
  }
}

bool IoLocalStateStorage::_holdSave(SnapshotText& text, bool replacesOnPurpose,
                                    const StampRows& stamps) {
  if (!committed_ || committed_->wholeWriteNeeded || replacesOnPurpose ||
      journalBytes_ >= 4 * std::max(compactionThreshold_, committed_->snapshot.size())) {
    return false;
  }
  MirrorSteps mirror;
  std::optional<QByteArray> entry = committed_->snapshot.entryTo(text, &mirror);
  if (!entry || mirror.unknown ||
      entry->size() > std::max(kLargestEntry, committed_->snapshot.size() / 4)) {
    return false;
  }
  if (entry->isEmpty()) return true;  // nothing changed
  const std::int64_t seq = lastSeq_ + 1;
  const QString now = clock_->now().toIso8601();
  const QByteArray line = stepsLine(seq, now, *entry, stamps);
  if (stepsFd_ < 0) {
    const QString path = stepsFilePath();
    stepsFd_ = ::open(QFile::encodeName(path).constData(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (stepsFd_ < 0) {
      throw StorageError("Could not create " + path.toStdString() + ": " + std::strerror(errno));
    }
    syncFolderOf(path);
  }
  const char* at = line.constData();
  qsizetype left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(stepsFd_, at, static_cast<std::size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      throw StorageError("Could not write " + stepsFilePath().toStdString() + ": " +
                         std::strerror(errno));
    }
    at += written;
    left -= written;
  }
  // Made durable before the save counts, as a commit of the database is.
  if (::fdatasync(stepsFd_) != 0) {
    throw StorageError("Could not write " + stepsFilePath().toStdString() + ": " +
                       std::strerror(errno));
  }
  ++progress_;
  lastSeq_ = seq;
  HeldSave held;
  held.seq = seq;
  held.writtenAt = now;
  held.entry = std::move(*entry);
  held.mirror = std::move(mirror);
  held.text = text;
  journalBytes_ += held.entry.size();
  held_.push_back(std::move(held));
  _keepRowText();
  committed_->snapshot.adopt(std::move(text));
  committedSize_ = committed_->snapshot.size();
  foldPending_ = true;
  return true;
}

void IoLocalStateStorage::_moveHeldSaves(bool writing) {
  if (held_.empty() || !database_ || !committed_) return;
  std::unique_lock<std::mutex> lock(foldWriting_, std::defer_lock);
  if (fold_ && !writing) {
    lock.lock();
    if (foldInDatabase_) return;  // a fold's transaction holds the database: later
  }
  SqliteDatabase& db = *database_;
  _beginWriting(db);
  std::optional<MirrorKeys> rows = committed_->mirror;
  db.transaction([&] {
    _writeStamps(db);
    for (const HeldSave& h : held_) {
      insertJournalEntry(db, h.seq, h.writtenAt, h.entry);
      const MirrorRows written = writeMirrorSteps(db, h.text, h.mirror, rows, h.writtenAt);
      if (rows) adoptMirrorRows(*rows, written);
    }
    mirrorStampDue_ = true;
    const QString& active = held_.back().text.activeTicketId;
    if (active != writtenActiveTicketId_) writeActiveTicket(db, active);
  });
  writtenActiveTicketId_ = held_.back().text.activeTicketId;
  unwrittenStamps_ = {};
  committed_->mirror = std::move(rows);
  committed_->journalEntries += static_cast<qsizetype>(held_.size());
  held_.clear();
  _checkpoint(db);
  _removeStepsFile();
}

void IoLocalStateStorage::_removeStepsFile() {
  if (stepsFd_ >= 0) {
    ::close(stepsFd_);
    stepsFd_ = -1;
  }
  stepsFileStale_ = false;
  stepsFileApplied_ = false;
  const QString path = stepsFilePath();
  if (::unlink(QFile::encodeName(path).constData()) == 0) syncFolderOf(path);
}

bool IoLocalStateStorage::_applyStepsFile(Committed& state, std::int64_t lastEntry) {
  QFile file(stepsFilePath());
  if (!isRegularFile(file.fileName()) || !file.open(QIODevice::ReadOnly)) return false;
  const std::vector<StepsLine> lines = readStepsLines(file.readAll());
  StampRows stamps;
  std::size_t applied = 0;
  std::vector<QByteArray> unread;
  for (const StepsLine& line : lines) {
    if (line.seq <= lastEntry) continue;  // in the journal already
    if (!unread.empty() || !state.snapshot.apply(line.entry)) {
      unread.push_back(line.entry);
      continue;
    }
    ++applied;
    journalBytes_ += line.entry.size();
    lastSeq_ = std::max(lastSeq_, line.seq);
    stamps.merge(line.stamps);
  }
  if (!unread.empty()) _keepJournalAside(unread, 0);
  if (applied == 0 && unread.empty()) {
    stepsFileStale_ = true;
    return false;
  }
  // Not in the database yet: the next save writes the whole snapshot, and the file goes then.
  state.wholeWriteNeeded = true;
  stepsFileApplied_ = true;
  unwrittenStamps_.merge(stamps);
  std::lock_guard lock(noticesMutex_);
  readStamps_.merge(std::move(stamps));
  return applied > 0;
}

std::optional<QString> IoLocalStateStorage::_read() {
  std::optional<QByteArray> bytes = _readUtf8();
  if (!bytes) return std::nullopt;
  return QString::fromUtf8(*bytes);
}

// The primary row's bytes go straight from the database's pages into the buffer the parser
// reads: no text form in between and no copy of SQLite's own. The journal's entries are applied
// to them in order.
std::optional<QByteArray> IoLocalStateStorage::_readUtf8(bool deferCommitted) {
  deferredRead_.reset();
  SqliteDatabase* opened = nullptr;
  try {
    opened = &_openDatabase();
  } catch (const StorageError& e) {
    if (follower_ && !QFile::exists(databasePath())) return std::nullopt;  // nothing written yet
    if (!e.unreadableFile() || follower_) throw;
    // Not a database at all: the file goes aside whole and a new one takes its place, so that
    // this session's saves land somewhere.
    database_.reset();
    const QString kept = _moveAsideUnreadableFile(databasePath());
    _note(QStringLiteral("The local database file could not be read as a database. It was kept "
                         "in ") +
          kept + QStringLiteral(", and a new one was started."));
    opened = &_openDatabase();
  }
  SqliteDatabase& db = *opened;
  // A program holding the file is told apart quickly at a read, which is asked again later.
  struct ShortWait {
    SqliteDatabase& db;
    explicit ShortWait(SqliteDatabase& d) : db(d) { db.setBusyTimeout(kBusyWaitAtReadMs); }
    ~ShortWait() { db.setBusyTimeout(kBusyWaitMs); }
  } shortWait(db);
  committed_.reset();
  journalBytes_ = 0;
  committedSize_ = committed_ ? committed_->snapshot.size() : 0;

  std::optional<QByteArray> bytes;
  std::vector<QByteArray> entries;
  std::int64_t version = 0;
  QString stamp;
  std::int64_t lastEntry = 0;
  // The primary row and the journal as one moment of the file.
  db.transaction(
      [&] {
        version = db.pragmaInteger("data_version");
        stamp = snapshotRowsStamp(db);
        SqliteStatement query(db.handle(),
                              QStringLiteral("SELECT rowid, typeof(state_value) FROM app_state "
                                             "WHERE state_key = ? LIMIT 1"));
        query.bind(1, kPrimaryKey);
        if (query.step()) {
          bool direct = false;
          if (query.text(1) == QLatin1String("text")) {
            static const QString kUtf8 = QStringLiteral("UTF-8");
            SqliteStatement encoding(db.handle(), QStringLiteral("PRAGMA encoding"));
            direct = encoding.step() && encoding.text(0) == kUtf8;
          }
          if (direct) {
            bytes = db.readValueBytes("app_state", "state_value", query.text(0).toLongLong(),
                                      core::JsonDocument::kPadding);
          } else {
            query.reset();
            // Another form of value or another encoding: SQLite's own text form of it.
            if (const std::optional<QString> text = _readValue(kPrimaryKey)) {
              bytes = withRoom(text->toUtf8());
            }
          }
        }
        // A row left by a run that ended without closing is what the next write compares with.
        writtenActiveTicketId_ = _readActiveTicket(db);
        lastEntry = _readJournal(db, 0, entries);
        _readStamps(db);
      },
      "BEGIN");

  if (!bytes || isBlankUtf8(std::string_view(bytes->constData(), bytes->size()))) {
    std::optional<QByteArray> none;
    if (!entries.empty()) {
      // Steps without the snapshot they belong to cannot be applied; they are kept all the same.
      _keepJournalAside(entries, 0);
    }
    if (!namespace_.isEmpty()) return none;
    std::optional<QString> legacy = _readLegacyPrimary();
    if (!legacy || core::isBlank(*legacy)) return none;
    if (!readOnly_ && !refusing()) _write(*legacy);
    return legacy->toUtf8();
  }

  lastSeq_ = lastEntry;
  rowText_.reset();
  rowTextIsCommitted_ = false;
  // Saves kept beside the database while a fold held it, when the run ended before they went in.
  const bool steps = !follower_ && isRegularFile(stepsFilePath());
  if (deferCommitted && entries.empty() && !steps) {
    deferredRead_ = DeferredRead{*bytes, version, stamp};
    return bytes;
  }
  std::optional<SnapshotText> pieces = SnapshotText::split(*bytes);
  if (!pieces) {
    if (!entries.empty()) _keepJournalAside(entries, 0);
    if (steps) {
      // Steps without the snapshot they belong to cannot be applied; they are kept all the same.
      QFile file(stepsFilePath());
      std::vector<QByteArray> kept;
      if (file.open(QIODevice::ReadOnly)) {
        for (const StepsLine& line : readStepsLines(file.readAll())) kept.push_back(line.entry);
      }
      if (!kept.empty()) _keepJournalAside(kept, 0);
      stepsFileApplied_ = true;  // gone with the next whole write
    }
    return bytes;
  }
  auto state = std::make_unique<Committed>();
  state->dataVersion = version;
  state->mirror = mirrorKeysOf(*pieces);
  state->snapshot = CommittedSnapshot(std::move(*pieces), *bytes);
  state->primaryStamp = stamp;
  state->lastEntry = lastEntry;
  std::size_t applied = 0;
  while (applied < entries.size() && state->snapshot.apply(entries[applied])) {
    journalBytes_ += entries[applied].size();
    ++applied;
  }
  state->journalEntries = static_cast<qsizetype>(entries.size());
  bool changed = applied > 0;
  if (applied < entries.size()) {
    state->wholeWriteNeeded = true;
    _keepJournalAside(entries, applied);
  } else if (steps && _applyStepsFile(*state, lastEntry)) {
    changed = true;
  }
  // The primary row holds the text read, unless steps were applied to it.
  rowTextIsCommitted_ = !changed && !state->wholeWriteNeeded;
  committed_ = std::move(state);
  committedSize_ = committed_ ? committed_->snapshot.size() : 0;
  foldPending_ = committed_->journalEntries > 0;
  if (!changed) return bytes;
  return withRoom(committed_->snapshot.text().joined());
}

void IoLocalStateStorage::_finishDeferredRead() {
  if (!deferredRead_) return;
  const DeferredRead read = std::move(*deferredRead_);
  deferredRead_.reset();
  std::optional<SnapshotText> pieces = SnapshotText::split(read.bytes);
  if (!pieces) return;  // known as no snapshot of records, as a read finds it
  auto state = std::make_unique<Committed>();
  state->dataVersion = read.dataVersion;
  state->mirror = mirrorKeysOf(*pieces);
  state->snapshot = CommittedSnapshot(std::move(*pieces), read.bytes);
  state->primaryStamp = read.primaryStamp;
  committed_ = std::move(state);
  committedSize_ = committed_->snapshot.size();
  rowTextIsCommitted_ = true;
  foldPending_ = false;
}

void IoLocalStateStorage::_writeStamps(SqliteDatabase& db) {
  if (unwrittenStamps_.empty()) return;
  if (unwrittenStamps_.all) db.execute(QStringLiteral("DELETE FROM pos_record_stamps"));
  SqliteStatement upsert(db.handle(),
                         // An update in place: a record stamped again keeps its row, so the
                         // key's index and the table's last page are not written for it.
                         QStringLiteral("INSERT INTO pos_record_stamps (kind, id, changed_at, "
                                        "installation_id, removed) VALUES (?, ?, ?, ?, ?) ON "
                                        "CONFLICT (kind, id) DO UPDATE SET changed_at = "
                                        "excluded.changed_at, installation_id = "
                                        "excluded.installation_id, removed = excluded.removed"));
  for (const StampRow& row : unwrittenStamps_.rows) {
    upsert.bind(1, row.kind)
        .bind(2, row.id)
        .bind(3, row.changedAt)
        .bind(4, row.installationId)
        .bind(5, static_cast<std::int64_t>(row.removed ? 1 : 0))
        .run();
  }
}

void IoLocalStateStorage::_readStamps(SqliteDatabase& db) {
  StampRows stamps;
  if (tableExists(db, kStampsTable)) {
    SqliteStatement rows(db.handle(),
                         QStringLiteral("SELECT kind, id, changed_at, installation_id, removed "
                                        "FROM pos_record_stamps"));
    while (rows.step()) {
      stamps.rows.push_back(StampRow{rows.text(0), rows.text(1), rows.text(2), rows.text(3),
                                     !rows.isNull(4) && rows.text(4).toLongLong() != 0});
    }
  }
  std::lock_guard lock(noticesMutex_);
  readStamps_ = std::move(stamps);
}

QString IoLocalStateStorage::_readActiveTicket(SqliteDatabase& db) {
  QString activeTicket;
  if (tableExists(db, kSessionTable)) {
    SqliteStatement session(db.handle(),
                            QStringLiteral("SELECT session_value FROM app_state_session "
                                           "WHERE session_key = 'activeTicketId'"));
    if (session.step()) activeTicket = session.text(0);
  }
  std::lock_guard lock(noticesMutex_);
  readActiveTicketId_ = activeTicket;
  return activeTicket;
}

std::int64_t IoLocalStateStorage::_readJournal(SqliteDatabase& db, std::int64_t after,
                                               std::vector<QByteArray>& entries) {
  std::int64_t last = after;
  if (!tableExists(db, kJournalTable)) return last;
  SqliteStatement rows(db.handle(), QStringLiteral("SELECT seq, entry FROM app_state_journal "
                                                   "WHERE seq > ? ORDER BY seq"));
  rows.bind(1, after);
  while (rows.step()) {
    last = rows.text(0).toLongLong();
    const std::string_view e = rows.utf8(1);
    entries.emplace_back(e.data(), static_cast<qsizetype>(e.size()));
  }
  return last;
}

std::optional<FollowedSnapshot> IoLocalStateStorage::_readFollowed() {
  _finishDeferredRead();
  if (!follower_ || !database_ || !committed_ || committed_->wholeWriteNeeded) return std::nullopt;
  SqliteDatabase& db = *database_;
  std::vector<QByteArray> entries;
  std::int64_t version = 0;
  std::int64_t lastEntry = committed_->lastEntry;
  bool folded = false;
  db.transaction(
      [&] {
        version = db.pragmaInteger("data_version");
        // The writer folded its journal into the snapshot (or cleared it): the row is read again.
        if (snapshotRowsStamp(db) != committed_->primaryStamp) {
          folded = true;
          return;
        }
        // So did a journal that lost the entries this one applied.
        if (committed_->lastEntry > 0) {
          const bool journal = tableExists(db, kJournalTable);
          SqliteStatement kept(db.handle(),
                               journal ? QStringLiteral("SELECT count(*) FROM app_state_journal "
                                                        "WHERE seq <= ?")
                                       : QStringLiteral("SELECT 0 WHERE ? IS NOT NULL"));
          kept.bind(1, committed_->lastEntry);
          if (!kept.step() || kept.text(0).toLongLong() != committed_->journalEntries) {
            folded = true;
            return;
          }
        }
        _readActiveTicket(db);
        lastEntry = _readJournal(db, lastEntry, entries);
      },
      "BEGIN");
  if (folded) return std::nullopt;
  FollowedSnapshot out;
  out.previous = committed_->snapshot.text();
  for (const QByteArray& entry : entries) {
    // An entry made for another text than the one followed: the writer folded meanwhile.
    if (!committed_->snapshot.apply(entry)) {
      committed_.reset();
      return std::nullopt;
    }
    ++committed_->journalEntries;
  }
  committed_->lastEntry = lastEntry;
  committed_->dataVersion = version;
  committedSize_ = committed_->snapshot.size();
  out.next = committed_->snapshot.text();
  return out;
}

QFuture<std::optional<FollowedSnapshot>> IoLocalStateStorage::readFollowed() {
  return post<std::optional<FollowedSnapshot>>([this] { return _readFollowed(); });
}

std::optional<QString> IoLocalStateStorage::_readBackup() {
  std::optional<QString> backup = _readValue(kBackupKey);
  if (backup && !core::isBlank(*backup)) return backup;
  if (!namespace_.isEmpty()) return std::nullopt;
  return _readLegacyFile(kLegacyBackup);
}

void IoLocalStateStorage::_keepJournalAside(const std::vector<QByteArray>& entries,
                                            std::size_t from) {
  QStringList texts;
  for (std::size_t i = from; i < entries.size(); ++i) texts << QString::fromUtf8(entries[i]);
  const QString count = QString::number(texts.size());
  try {
    const QString kept = _keepRescueTexts(texts);
    _note(count +
          QStringLiteral(" saved step(s) of the local database could not be read; they "
                         "were kept in ") +
          kept + QLatin1Char('.'));
  } catch (const std::exception& e) {
    // Nothing is written over them until they are kept.
    protection_ = Protection{texts, core::trimText(QString::fromUtf8(e.what()))};
    _note(count +
          QStringLiteral(" saved step(s) of the local database could not be read, nor "
                         "copied aside (") +
          protection_->reason + QStringLiteral("); nothing is saved until a copy can be made."));
  }
}

QString IoLocalStateStorage::_keepRescueTexts(const QStringList& texts) {
  const QString path = ensureStateDirectory() + QLatin1Char('/') + _databaseFileName(namespace_);
  return writeRescueTexts(path, newRescueBase(path, *clock_), texts);
}

QString IoLocalStateStorage::_moveAsideUnreadableFile(const QString& path) {
  const QString same = sameRescueFile(path, path, QStringLiteral(".db"));
  if (!same.isEmpty()) {
    // The same bytes were moved aside before (and came back somehow): one copy is enough.
    QFile::remove(path);
    for (const char* suffix : kCompanions) QFile::remove(path + QLatin1String(suffix));
    return same;
  }
  const QString target = newRescueBase(path, *clock_) + QStringLiteral(".db");
  if (!QFile::rename(path, target)) {
    throw StorageError("Could not move " + path.toStdString() + " aside to " +
                       target.toStdString());
  }
  QFile::setPermissions(target, kPrivateDatabaseFile);
  for (const char* suffix : kCompanions) {
    const QString companion = path + QLatin1String(suffix);
    if (QFile::exists(companion)) QFile::rename(companion, target + QLatin1String(suffix));
  }
  return target;
}

QString IoLocalStateStorage::_keepRescueCopy(const QStringList& unreadableTexts) {
  const QString path = ensureStateDirectory() + QLatin1Char('/') + _databaseFileName(namespace_);
  const bool haveDatabase = QFile::exists(path);
  if (!haveDatabase && unreadableTexts.isEmpty()) return QString();

  const QString base = newRescueBase(path, *clock_);
  QString result;
  if (haveDatabase) {
    result = base + QStringLiteral(".db");
    bool copied = false;
    if (database_) {
      // A consistent copy of what the database holds, its write-ahead log included.
      try {
        writeNewPrivateFile(result, [](QFile&) {});
        SqliteStatement into(database_->handle(), QStringLiteral("VACUUM INTO ?"));
        into.bind(1, result).run();
        copied = true;
      } catch (const StorageError&) {
        QFile::remove(result);
      }
    }
    if (!copied) {
      copyToNewPrivateFile(path, result);
      // Whatever belongs to the file goes with it.
      for (const char* suffix : {"-journal", "-wal"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFile::exists(companion))
          copyToNewPrivateFile(companion, result + QLatin1String(suffix));
      }
    }
    // Saves kept beside the database during a fold belong to what it holds.
    if (const QString steps = path + QStringLiteral(".steps"); isRegularFile(steps)) {
      copyToNewPrivateFile(steps, result + QStringLiteral(".steps"));
    }
    result = keepOnce(path, result, QStringLiteral(".db"));
  }
  if (!unreadableTexts.isEmpty()) {
    const QString kept = writeRescueTexts(path, base, unreadableTexts);
    if (result.isEmpty()) result = kept;
  }
  return result;
}

std::unique_ptr<IoLocalStateStorage> createLocalStateStorage(
    const QString& ns, std::shared_ptr<const core::Clock> clock) {
  return std::make_unique<IoLocalStateStorage>(ns, std::move(clock));
}

}  // namespace persistence
