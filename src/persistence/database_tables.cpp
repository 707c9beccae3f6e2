/*
 * Lays out the store's SQLite file and reads and writes its rows: the snapshot's text in
 * app_state, a journal, record stamps, the active ticket, and mirror tables that repeat some of
 * the snapshot's lists as plain columns. One column list in schemaTables feeds both the CREATE
 * statements and the mirror upserts, so the numbered binds in mirrorTables depend on its order.
 * createSchema has to run before snapshot, stamp or mirror rows are written, while the journal and
 * session tables are made at their first write. No function here opens a transaction, so a write
 * of several statements is atomic only inside one the caller holds.
 */
#include "persistence/database_tables.h"

#include <sqlite3.h>

#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/json_text.h"
#include "core/lenient.h"
#include "core/text.h"
#include "persistence/local_state_storage_internal.h"
#include "persistence/store_snapshot_internal.h"

namespace persistence {
namespace {

using core::Json;

// The name and definition are pasted into SQL as they are, without quoting, so they must be
// literals from this code and not outside input.
struct Column {
  const char* name;
  const char* definition;
};

// The order of the columns is part of the contract: in a mirror table the id comes first and the
// payload last, and the binds count positions from 1.
struct Table {
  const char* name;
  std::vector<Column> columns;
};

const char* const kText = "TEXT NOT NULL";
// SQLite accepts a NOT NULL column in ALTER TABLE ADD COLUMN only with a default that is not null,
// so the columns ensureMenuColumn adds need this form.
const char* const kTextDefault = "TEXT NOT NULL DEFAULT ''";
const char* const kReal = "REAL NOT NULL";
const char* const kInteger = "INTEGER NOT NULL";
const char* const kKey = "TEXT PRIMARY KEY";

// The one description of the app_state and mirror tables. A column inserted in the middle shifts
// the bind numbers in mirrorTables for that table. CREATE TABLE IF NOT EXISTS leaves an existing
// table alone, so a column added here also needs a step that alters older files.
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

// Compares the text, not the pointers, so any equal name finds its table. An unknown name is a
// mistake in the calling code and throws. The reference stays valid because the list is static.
const Table& schemaTable(const char* name) {
  for (const Table& t : schemaTables()) {
    if (std::string_view(t.name) == name) return t;
  }
  throw StorageError(std::string("no table ") + name);
}

// When and where each record last changed (store::RecordStamp), kept beside the snapshot. Files
// from before it get it at their next open; until then they load with no stamps.
const QString kStampsSchema = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS pos_record_stamps (\n"
    "  kind TEXT,\n"
    "  id TEXT,\n"
    "  changed_at TEXT,\n"
    "  installation_id TEXT,\n"
    "  removed INTEGER,\n"
    "  PRIMARY KEY(kind, id)\n"
    ")\n");
// This table is not part of _schemaStatements; the functions that write the journal create it. As
// an INTEGER PRIMARY KEY, seq is the rowid itself, so reading in seq order needs no extra index.
const QString kJournalSchema = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS app_state_journal (\n"
    "  seq INTEGER PRIMARY KEY,\n"
    "  written_at TEXT NOT NULL,\n"
    "  entry TEXT NOT NULL\n"
    ")\n");
// What the writing program has open, for programs that follow it; only while it runs.
const QString kSessionSchema = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS app_state_session (\n"
    "  session_key TEXT PRIMARY KEY,\n"
    "  session_value TEXT NOT NULL\n"
    ")\n");

// Columns added to the menu-item mirror after its first release, so older files get them.
const char* const kAddedMenuColumns[] = {"name_ar", "description_en", "description_ar"};

// Joins the column definitions with commas into one statement. IF NOT EXISTS makes it harmless to
// run at each open.
QString createTableStatement(const Table& table) {
  QStringList lines;
  for (const Column& c : table.columns) {
    lines << QStringLiteral("  %1 %2").arg(QLatin1String(c.name), QLatin1String(c.definition));
  }
  return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + QLatin1String(table.name) +
         QStringLiteral(" (\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n)\n");
}

void ensureMenuColumn(SqliteDatabase& db, const char* column) {
  SqliteStatement info(db.handle(), QStringLiteral("PRAGMA table_info(pos_menu_items)"));
  while (info.step()) {
    if (info.text(1) == QLatin1String(column)) return;
  }
  db.execute(QStringLiteral("ALTER TABLE pos_menu_items ADD COLUMN %1 %2")
                 .arg(QLatin1String(column), QLatin1String(kTextDefault)));
}

// --- Lenient readers of the snapshot's records ---

const Json& mapOf(const Json& value) {
  // Returns the argument itself or a static empty object, never a copy. The result must therefore
  // not outlive the value passed in, and a temporary must not be passed where the reference is
  // kept.
  static const Json empty = Json::object();
  return value.is_object() ? value : empty;
}

// The counterpart of mapOf for arrays: a loop over a missing or wrongly typed list simply runs
// zero times.
const Json& listOf(const Json& value) {
  static const Json empty = Json::array();
  return value.is_array() ? value : empty;
}

double numberOf(const Json& record, const char* key, double fallback = 0) {
  return core::lenient::asDouble(core::lenient::field(record, key), fallback);
}

// Drops the fraction toward zero and clamps to the range of a 64-bit integer, since casting a
// double outside that range is undefined. So 2.9 gives 2, -2.9 gives -2 and 1e30 gives the largest
// value. The largest integer rounds up to 2^63 as a double, hence the comparison with >=.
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

// One record of a mirrored list, as read from its stored text.
class MirrorRecord {
 public:
  // Keeps only a reference, so the JSON value must outlive this object.
  explicit MirrorRecord(const Json& record) : record_(record) {}

  const Json& json() const { return record_; }

  // Missing, null and empty values all give the fallback; other types are stored in their text
  // form. With the default fallback the result is a null QString.
  QString text(const char* key, const QString& fallback = QString()) const {
    const Json& value = core::lenient::field(record_, key);
    if (value.is_null()) return fallback;
    const QString text = core::lenient::textForm(value);
    return text.isEmpty() ? fallback : text;
  }

  double number(const char* key, double fallback = 0) const {
    return numberOf(record_, key, fallback);
  }

  // True and false as booleans or as texts; anything else (a missing value too) counts as true.
  bool flag(const char* key) const {
    // Text is trimmed and lowered first, so " FALSE " counts as false. A number does not: 0 gives
    // true.
    const Json& value = core::lenient::field(record_, key);
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string()) {
      const QString t =
          core::trimText(core::fromStd(value.get_ref<const std::string&>())).toLower();
      if (t == QLatin1String("false")) return false;
    }
    return true;
  }

 private:
  const Json& record_;
};

// One mirror table: its columns between the id (first) and the payload (last), and how a record
// fills them.
struct MirrorTable {
  // A plain function pointer, so the lambdas in mirrorTables cannot capture anything; all they
  // need comes in as arguments.
  const char* name;
  void (*bindColumns)(SqliteStatement&, const MirrorRecord&, const QString& now);
};

// The position in this array is the value of the MirroredList enum, because MirrorRows indexes it
// with the list cast to int. Reordering entries would write records into the wrong table.
const std::array<MirrorTable, kMirroredListCount>& mirrorTables() {
  static const std::array<MirrorTable, kMirroredListCount> tables = {{
      {"pos_menu_items",
       [](SqliteStatement& s, const MirrorRecord& r, const QString& now) {
         // Numbers follow the column order in schemaTables: 1 is the id and 11 the payload, both
         // bound by MirrorRows::put, so this fills 2 to 10. The record's "description" goes to the
         // description_en column.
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
       [](SqliteStatement& s, const MirrorRecord& r, const QString& now) {
         s.bind(2, r.text("name"))
             .bind(3, r.text("unit"))
             .bind(4, r.number("onHand"))
             .bind(5, r.number("reorderAt"))
             .bind(6, r.number("lastCost"))
             .bind(7, now);
       }},
      {"pos_tickets",
       [](SqliteStatement& s, const MirrorRecord& r, const QString& now) {
         // The source column holds the online source's name. The total is not a field of the
         // stored ticket, so it is computed from its lines here.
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
       [](SqliteStatement& s, const MirrorRecord& r, const QString& now) {
         s.bind(2, r.text("itemName"))
             .bind(3, r.text("type"))
             .bind(4, r.number("quantity"))
             .bind(5, r.number("unitCost"))
             .bind(6, r.text("createdAt"))
             .bind(7, now);
       }},
      {"pos_cash_movements",
       [](SqliteStatement& s, const MirrorRecord& r, const QString& now) {
         // A movement that names no user is shown under "System", because the column may not be
         // null.
         s.bind(2, r.text("type"))
             .bind(3, r.number("amount"))
             .bind(4, r.text("userName", QStringLiteral("System")))
             .bind(5, r.text("createdAt"))
             .bind(6, now);
       }},
      // The sync queue keeps each change's own update time; the write time is "mirrored_at".
      {"pos_sync_queue",
       [](SqliteStatement& s, const MirrorRecord& r, const QString& now) {
         // The attempt count is read as a double like other JSON numbers and truncated to fit the
         // INTEGER column. Here position 6 takes the record's own time and position 9 the write
         // time.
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

// The statement that stores one row of a table: a row of the same id is updated in place, which
// leaves the key's index as it is.
QString upsertStatement(const char* tableName) {
  // Lists the columns in schema order with one mark each, so the mark numbers equal the column
  // positions. For a column "name" the update part reads "name = excluded.name", where excluded is
  // the row that was to be inserted. The id is left out of the updates, being what the rows
  // conflict on.
  const Table& table = schemaTable(tableName);
  QStringList names;
  QStringList marks;
  QStringList updates;
  for (const Column& c : table.columns) {
    names << QLatin1String(c.name);
    marks << QStringLiteral("?");
    if (std::string_view(c.name) != "id") {
      updates << QStringLiteral("%1 = excluded.%1").arg(QLatin1String(c.name));
    }
  }
  return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (id) DO UPDATE SET %4")
      .arg(QLatin1String(table.name), names.join(QStringLiteral(", ")),
           marks.join(QStringLiteral(", ")), updates.join(QStringLiteral(", ")));
}

// Writes rows of one mirror table.
class MirrorRows {
 public:
  // Holds references to the database, the table entry and the time text, so an object of this
  // class must not outlive its constructor's arguments.
  MirrorRows(SqliteDatabase& db, MirroredList list, const QString& now)
      : db_(db), table_(mirrorTables()[static_cast<int>(list)]), now_(now) {}

  // The row of a record's compact text, which is also its payload; a record without an id has
  // none.
  void put(const QString& id, const QByteArray& text) {
    // Parses the text to fill the plain columns but stores the text itself as payload. If it does
    // not parse to an object, the row is still written, with the columns at their defaults. A
    // second put with the same id overwrites the first.
    if (id.isEmpty()) return;
    std::optional<Json> parsed = _parseSnapshotText(text);
    const Json record = parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
    // Prepared at the first put and reused after that, so a list that only loses records never
    // prepares it. The payload's position is the table's column count, for example 11 for
    // pos_menu_items.
    if (!upsert_) {
      upsert_.emplace(db_.handle(), upsertStatement(table_.name));
      payload_ = static_cast<int>(schemaTable(table_.name).columns.size());
    }
    upsert_->bind(1, id);
    table_.bindColumns(*upsert_, MirrorRecord(mapOf(record)), now_);
    // The bytes belong to the caller's array, which lives until put returns, so the statement has
    // them for the whole of run().
    upsert_->bindUtf8Static(payload_, text.constData(), static_cast<std::size_t>(text.size()));
    upsert_->run();
  }

  // The delete statement is also prepared once, at first use. An id that has no row deletes
  // nothing and is no error.
  void drop(const QString& id) {
    if (!remove_) {
      remove_.emplace(
          db_.handle(),
          QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(QLatin1String(table_.name)));
    }
    remove_->bind(1, id).run();
  }

  void clear() { db_.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table_.name)); }

  // Replaces the whole table with the given records. Where an id repeats, the later record wins
  // through the upsert.
  void refill(const RecordChain& records) {
    clear();
    for (const SnapshotRecord& r : records) put(r.id, r.text);
  }

 private:
  SqliteDatabase& db_;
  const MirrorTable& table_;
  const QString& now_;
  std::optional<SqliteStatement> upsert_;
  std::optional<SqliteStatement> remove_;
  // Stays 0 until the upsert is prepared, and put sets both together; bind positions start at 1,
  // so 0 is not a usable one.
  int payload_ = 0;
};

// These texts are the stored keys themselves. Changing one would leave existing snapshots unfound.
const char* rowKey(SnapshotRow row) { return row == SnapshotRow::primary ? "primary" : "backup"; }

// The rows of a snapshot's pieces in order: its own row, then "<key>.2", "<key>.3" ...
struct PieceRow {
  // The rowid lets the value be read without another key lookup. The text flag tells whether
  // SQLite holds the value as TEXT, which the direct read in readSnapshotRow depends on.
  std::int64_t rowid = 0;
  int number = 1;
  bool text = false;
};

// Collects the rows of one snapshot and returns them in order, numbered 1, 2, 3 and so on. The
// result is empty when the row without a number is absent, even if numbered ones exist.
std::vector<PieceRow> pieceRows(SqliteDatabase& db, SnapshotRow row) {
  const QString key = QLatin1String(rowKey(row));
  SqliteStatement query(db.handle(),
                        QStringLiteral("SELECT rowid, state_key, typeof(state_value) FROM "
                                       "app_state WHERE state_key = ? OR state_key GLOB ?"));
  query.bind(1, key).bind(2, key + QStringLiteral(".[0-9]*"));
  std::vector<PieceRow> out;
  while (query.step()) {
    PieceRow piece;
    piece.rowid = query.text(0).toLongLong();
    const QString name = query.text(1);
    // The pattern only asks for a digit after the dot, so a key such as "primary.2x" also comes
    // back and is refused by toInt. For "primary.12" the text after the dot gives 12. Numbers
    // below 2 are refused since 1 is the row without a suffix.
    if (name != key) {
      bool ok = false;
      piece.number = name.mid(key.size() + 1).toInt(&ok);
      if (!ok || piece.number < 2) continue;
    }
    piece.text = query.text(2) == QLatin1String("text");
    out.push_back(piece);
  }
  // Sorted by number, because sorting keys as text would put ".10" before ".2".
  std::sort(out.begin(), out.end(),
            [](const PieceRow& a, const PieceRow& b) { return a.number < b.number; });
  // Pieces count from the row itself on without a gap; what stands after a gap is no piece.
  std::size_t whole = 0;
  while (whole < out.size() && out[whole].number == static_cast<int>(whole) + 1) ++whole;
  // Rows numbered 1, 2 and 4 leave two pieces; rows 2 and 3 alone leave none.
  out.resize(whole);
  return out;
}

// Deletes the numbered rows from the given number on. The pattern requires a dot, so the
// snapshot's first row is not touched. substr counts from 1: for "primary", with 7 characters, the
// number starts at 9, which is size + 2. It must be compared as an integer, as text "10" would
// sort before "9".
void deletePieces(SqliteDatabase& db, SnapshotRow row, int from) {
  const QString key = QLatin1String(rowKey(row));
  SqliteStatement drop(db.handle(),
                       QStringLiteral("DELETE FROM app_state WHERE state_key GLOB ? AND "
                                      "CAST(substr(state_key, ?) AS INTEGER) >= ?"));
  drop.bind(1, key + QStringLiteral(".[0-9]*"))
      .bind(2, static_cast<std::int64_t>(key.size() + 2))
      .bind(3, static_cast<std::int64_t>(from))
      .run();
}

// OR REPLACE removes the old row and inserts a new one rather than updating it, so rowids read
// earlier for this key no longer apply. snapshotRowsStamp relies on this change of rowid to tell a
// rewrite.
void upsertState(SqliteDatabase& db, const QString& key, const char* data, qsizetype size,
                 const QString& now) {
  SqliteStatement insert(db.handle(), QStringLiteral("INSERT OR REPLACE INTO app_state (state_key, "
                                                     "state_value, updated_at) VALUES (?, ?, ?)"));
  insert.bind(1, key).bindUtf8Static(2, data, static_cast<std::size_t>(size)).bind(3, now).run();
}

// Text that begins with a brace or bracket is plainly not blank, which spares converting it to a
// QString just to find that out.
bool isBlankBytes(std::string_view utf8) {
  if (!utf8.empty() && (utf8.front() == '{' || utf8.front() == '[')) return false;
  return core::isBlank(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

}  // namespace

// --- Schema ---

double _ticketTotal(const Json& ticket) {
  // Works on raw JSON with lenient defaults: a line without a quantity counts once, and missing
  // prices, rates and deltas count as 0. Two pieces at 10 with a modifier of 1.5 and a tax rate of
  // 0.15 give 23 plus 3.45 tax; a service charge of 2 and a discount of 5 make 23.45. Tax is taken
  // on the line amounts, before charge and discount. A negative result becomes 0.
  double subtotal = 0;
  double tax = 0;
  for (const Json& entry : listOf(core::lenient::field(ticket, "lines"))) {
    const Json& line = mapOf(entry);
    const Json& item = mapOf(core::lenient::field(line, "item"));
    const double quantity = numberOf(line, "quantity", 1);
    double modifiers = 0;
    for (const Json& modifier : listOf(core::lenient::field(line, "modifiers"))) {
      modifiers += numberOf(mapOf(modifier), "priceDelta");
    }
    const double amount = quantity * (numberOf(item, "price") + modifiers);
    subtotal += amount;
    tax += amount * numberOf(item, "taxRate");
  }
  const double total =
      subtotal + tax + numberOf(ticket, "serviceCharge") - numberOf(ticket, "discount");
  return total < 0 ? 0 : total;
}

// Gives the statements for the tables in schemaTables plus the stamps. The journal and session
// tables are left out because a file may exist without them.
QStringList _schemaStatements() {
  QStringList out;
  for (const Table& t : schemaTables()) out << createTableStatement(t);
  out << kStampsSchema;
  return out;
}

// Tables come first: on a fresh file the menu table must exist before its columns can be checked
// and altered. The whole step can be repeated on a file that is already up to date.
void createSchema(SqliteDatabase& db) {
  for (const QString& statement : _schemaStatements()) db.execute(statement);
  for (const char* column : kAddedMenuColumns) ensureMenuColumn(db, column);
}

// Readers ask this before they query, since preparing a statement on a missing table is an error
// and a file without the table should read as empty.
bool tableExists(SqliteDatabase& db, const QString& name) {
  SqliteStatement query(db.handle(),
                        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                       "name = ? LIMIT 1"));
  query.bind(1, name);
  return query.step();
}

// --- Snapshot rows ---

std::optional<QByteArray> readSnapshotRow(SqliteDatabase& db, SnapshotRow row, qsizetype room) {
  // Joins the pieces into one UTF-8 text, or gives nothing when the snapshot has no first row. An
  // empty result and no result are different answers.
  const std::vector<PieceRow> pieces = pieceRows(db, row);
  if (pieces.empty()) return std::nullopt;
  // Raw bytes can be joined only if each piece is stored as TEXT and the database encoding is
  // UTF-8; in a UTF-16 database the same bytes would mean something else. Otherwise SQLite
  // converts the values below.
  bool direct = std::all_of(pieces.begin(), pieces.end(), [](const PieceRow& p) { return p.text; });
  if (direct) {
    SqliteStatement encoding(db.handle(), QStringLiteral("PRAGMA encoding"));
    direct = encoding.step() && encoding.text(0) == QLatin1String("UTF-8");
  }
  QByteArray out;
  if (direct) {
    // The bytes go straight from the database's pages into the buffer the parser reads.
    for (const PieceRow& piece : pieces) {
      if (!db.appendValueBytes("app_state", "state_value", piece.rowid, out, room)) {
        // A first piece that cannot be read means no snapshot at all. If a later one fails, the
        // pieces before it are returned.
        return piece.number == 1 ? std::nullopt : std::optional<QByteArray>(out);
      }
    }
    return out;
  }
  // Another form of value or another encoding: SQLite's own text form of it.
  SqliteStatement value(db.handle(),
                        QStringLiteral("SELECT state_value FROM app_state WHERE rowid = ?"));
  // One statement serves the pieces in turn. The reset is needed because SQLite refuses a new bind
  // on a statement that is still in the middle of its rows.
  for (const PieceRow& piece : pieces) {
    value.bind(1, piece.rowid);
    if (value.step() && !value.isNull(0)) out += value.text(0).toUtf8();
    value.reset();
  }
  // Reserved after the pieces are joined, so the spare room comes on top of the full length and
  // the caller can append that much without a reallocation.
  out.reserve(out.size() + room);
  return out;
}

qsizetype valueLimitOf(SqliteDatabase& db) { return db.lengthLimit(); }

// Replaces a snapshot with as many rows as the limit asks for. With a limit of 100, a text of 60
// bytes is one row, while 120 bytes of plain ASCII go in pieces of 25: four full ones and one of
// 20, under "primary" and "primary.2" to "primary.5".
void writeSnapshotRow(SqliteDatabase& db, SnapshotRow row, const QByteArray& text,
                      const QString& now, qsizetype valueLimit) {
  const QString key = QLatin1String(rowKey(row));
  // A text that fits is one row; a longer one goes in pieces well within the limit, each cut
  // where a character begins so that every row holds whole text.
  const qsizetype most =
      text.size() <= valueLimit ? valueLimit : std::max<qsizetype>(valueLimit / 4, 4);
  // The loop tests at its end so that an empty text still writes its first row, which then
  // replaces the earlier snapshot.
  qsizetype at = 0;
  int number = 1;
  do {
    qsizetype end = std::min(text.size(), at + most);
    // A UTF-8 byte whose top bits are 10 continues a character, so the cut moves back until it
    // stands before a first byte. Pieces are at least 4 bytes, the longest UTF-8 character, so a
    // whole one fits; the check against at + 1 keeps the loop moving on malformed text.
    while (end < text.size() && end > at + 1 &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    upsertState(db, number == 1 ? key : key + QLatin1Char('.') + QString::number(number),
                text.constData() + at, end - at, now);
    at = end;
    ++number;
  } while (at < text.size());
  // After the loop number is one past the last piece written, so this removes what a longer
  // earlier snapshot left. Without it pieceRows would join those old rows to the new text.
  deletePieces(db, row, number);
}

// Copies the primary to the backup inside the database, without bringing its full text into
// memory. It has to run before the primary is overwritten if the backup is to hold the earlier
// state.
void keepPrimaryAsBackup(SqliteDatabase& db, const QString& now) {
  const std::vector<PieceRow> pieces = pieceRows(db, SnapshotRow::primary);
  if (pieces.empty()) return;
  {
    // A missing or blank primary is no backup: the one there stays.
    SqliteStatement first(db.handle(), QStringLiteral("SELECT substr(state_value, 1, 4096) FROM "
                                                      "app_state WHERE rowid = ?"));
    first.bind(1, pieces.front().rowid);
    if (!first.step() || first.isNull(0)) return;
    // Only a snapshot in a single piece can be found blank here; one in several pieces is copied
    // in any case.
    if (pieces.size() == 1 && isBlankBytes(first.utf8(0))) {
      // The test above saw at most the first 4096 characters. Only when the whole value is no
      // longer than 4096 bytes was all of it seen, so a longer value with a blank beginning is
      // still copied.
      SqliteStatement whole(db.handle(), QStringLiteral("SELECT length(CAST(state_value AS BLOB)) "
                                                        "<= 4096 FROM app_state WHERE rowid = ?"));
      whole.bind(1, pieces.front().rowid);
      if (whole.step() && whole.text(0) == QLatin1String("1")) return;
    }
  }
  SqliteStatement copy(db.handle(),
                       QStringLiteral("INSERT OR REPLACE INTO app_state (state_key, state_value, "
                                      "updated_at) SELECT ?, state_value, ? FROM app_state WHERE "
                                      "rowid = ?"));
  // The copies keep the primary's division into pieces, so no new cuts are needed. Writing backup
  // keys leaves the primary's rowids valid during the loop.
  for (const PieceRow& piece : pieces) {
    const QString key = piece.number == 1
                            ? QStringLiteral("backup")
                            : QStringLiteral("backup.") + QString::number(piece.number);
    copy.bind(1, key).bind(2, now).bind(3, piece.rowid).run();
  }
  // If the primary has 2 pieces and the old backup had 4, this deletes "backup.3" and "backup.4".
  deletePieces(db, SnapshotRow::backup, static_cast<int>(pieces.size()) + 1);
}

// Empties the whole table, so the primary, the backup and their further pieces go together. The
// table itself stays.
void deleteSnapshotRows(SqliteDatabase& db) { db.execute(QStringLiteral("DELETE FROM app_state")); }

// Gives a short text such as "backup#4 primary#7 " to compare for equality with an earlier one. It
// covers the first rows only, which is enough because writeSnapshotRow replaces the first row at
// each write. The fixed order keeps the text stable between calls.
QString snapshotRowsStamp(SqliteDatabase& db) {
  SqliteStatement rows(db.handle(), QStringLiteral("SELECT state_key, rowid FROM app_state WHERE "
                                                   "state_key IN ('primary', 'backup') ORDER BY "
                                                   "state_key"));
  QString stamp;
  while (rows.step()) stamp += rows.text(0) + QLatin1Char('#') + rows.text(1) + QLatin1Char(' ');
  return stamp;
}

// --- Journal ---

namespace {
// The entry text that stands for journal rows already folded away. It is stored in files and
// compared byte for byte, so changing it would make existing markers look like real entries.
const QByteArray kMarker = QByteArrayLiteral("quorvel-journal folded\n");
}  // namespace

bool JournalRow::marker() const { return entry == kMarker; }
QByteArray journalMarker() { return kMarker; }

// Returns rows with a seq greater than the given one, oldest first. Markers are included, so
// callers have to test marker() before they treat an entry as data.
std::vector<JournalRow> readJournal(SqliteDatabase& db, std::int64_t after) {
  std::vector<JournalRow> out;
  if (!tableExists(db, QStringLiteral("app_state_journal"))) return out;
  SqliteStatement rows(db.handle(), QStringLiteral("SELECT seq, entry FROM app_state_journal "
                                                   "WHERE seq > ? ORDER BY seq"));
  rows.bind(1, after);
  while (rows.step()) {
    // The view points into the statement's current row and ends with the next step, so the bytes
    // are copied into the QByteArray at once.
    const std::string_view e = rows.utf8(1);
    out.push_back(JournalRow{rows.text(0).toLongLong(),
                             QByteArray(e.data(), static_cast<qsizetype>(e.size()))});
  }
  return out;
}

// Makes the table if needed, so a journal can start on a file that has none. A row with the same
// seq is replaced; foldJournalThrough puts its marker in the same way.
void insertJournalRow(SqliteDatabase& db, std::int64_t seq, const QString& writtenAt,
                      const QByteArray& entry) {
  db.execute(kJournalSchema);
  SqliteStatement insert(db.handle(), QStringLiteral("INSERT OR REPLACE INTO app_state_journal "
                                                     "(seq, written_at, entry) VALUES (?, ?, ?)"));
  insert.bind(1, seq)
      .bind(2, writtenAt)
      .bindUtf8Static(3, entry.constData(), static_cast<std::size_t>(entry.size()));
  insert.run();
}

// Removes the rows up to and including the given seq and leaves a marker at that number. With rows
// 1 to 5, folding through 3 leaves the marker at 3 and entries 4 and 5. A reader that asks for
// rows after 1 then meets the marker in place of 2 and 3. For 0 there is nothing to mark.
void foldJournalThrough(SqliteDatabase& db, std::int64_t through, const QString& writtenAt) {
  db.execute(kJournalSchema);
  SqliteStatement drop(db.handle(), QStringLiteral("DELETE FROM app_state_journal WHERE seq <= ?"));
  drop.bind(1, through).run();
  if (through > 0) insertJournalRow(db, through, writtenAt, kMarker);
}

// Removes markers as well as entries, so unlike a fold it leaves no trace of the numbers used.
void clearJournal(SqliteDatabase& db) {
  if (tableExists(db, QStringLiteral("app_state_journal"))) {
    db.execute(QStringLiteral("DELETE FROM app_state_journal"));
  }
}

// Deletes single rows by number, whether entries or markers, and adds no marker in their place.
void deleteJournalRows(SqliteDatabase& db, const std::vector<std::int64_t>& seqs) {
  if (seqs.empty() || !tableExists(db, QStringLiteral("app_state_journal"))) return;
  SqliteStatement drop(db.handle(), QStringLiteral("DELETE FROM app_state_journal WHERE seq = ?"));
  for (const std::int64_t seq : seqs) drop.bind(1, seq).run();
}

// Markers do not count, so a journal that holds only a marker answers false, as does a file
// without the table.
bool journalHoldsEntries(SqliteDatabase& db) {
  if (!tableExists(db, QStringLiteral("app_state_journal"))) return false;
  SqliteStatement any(db.handle(),
                      QStringLiteral("SELECT 1 FROM app_state_journal WHERE entry <> ? LIMIT 1"));
  any.bindUtf8(1, kMarker);
  return any.step();
}

// --- Stamps ---

StampRows readStamps(SqliteDatabase& db) {
  // A file without the table gives no stamps. A null in the removed column reads as not removed.
  StampRows stamps;
  if (!tableExists(db, QStringLiteral("pos_record_stamps"))) return stamps;
  SqliteStatement rows(db.handle(), QStringLiteral("SELECT kind, id, changed_at, installation_id, "
                                                   "removed FROM pos_record_stamps"));
  while (rows.step()) {
    stamps.rows.push_back(StampRow{rows.text(0), rows.text(1), rows.text(2), rows.text(3),
                                   !rows.isNull(4) && rows.text(4).toLongLong() != 0});
  }
  return stamps;
}

// With the all flag set, the given rows replace the table's contents, so the delete must come
// before the first upsert. Otherwise only the given rows change. The table must already exist,
// since it is not created here.
void writeStamps(SqliteDatabase& db, const StampRows& stamps) {
  if (stamps.empty()) return;
  if (stamps.all) db.execute(QStringLiteral("DELETE FROM pos_record_stamps"));
  // An update in place: a record stamped again keeps its row.
  SqliteStatement upsert(db.handle(),
                         QStringLiteral("INSERT INTO pos_record_stamps (kind, id, changed_at, "
                                        "installation_id, removed) VALUES (?, ?, ?, ?, ?) ON "
                                        "CONFLICT (kind, id) DO UPDATE SET changed_at = "
                                        "excluded.changed_at, installation_id = "
                                        "excluded.installation_id, removed = excluded.removed"));
  for (const StampRow& row : stamps.rows) {
    upsert.bind(1, row.kind)
        .bind(2, row.id)
        .bind(3, row.changedAt)
        .bind(4, row.installationId)
        .bind(5, static_cast<std::int64_t>(row.removed ? 1 : 0))
        .run();
  }
}

// --- Session ---

QString readActiveTicket(SqliteDatabase& db) {
  // Gives an empty string both when the table is absent and when no ticket was ever recorded, so
  // callers cannot tell the two apart.
  if (!tableExists(db, QStringLiteral("app_state_session"))) return QString();
  SqliteStatement session(db.handle(), QStringLiteral("SELECT session_value FROM app_state_session "
                                                      "WHERE session_key = 'activeTicketId'"));
  return session.step() ? session.text(0) : QString();
}

// Creates the table on demand and keeps a single row under a fixed key, so each write replaces the
// last. An empty id is stored like any other.
void writeActiveTicket(SqliteDatabase& db, const QString& activeTicketId) {
  db.execute(kSessionSchema);
  SqliteStatement session(db.handle(), QStringLiteral("INSERT OR REPLACE INTO app_state_session "
                                                      "(session_key, session_value) VALUES "
                                                      "('activeTicketId', ?)"));
  session.bind(1, activeTicketId).run();
}

// Removes the table and not just its rows, so readActiveTicket afterwards gives an empty string
// until the next write creates it again.
void dropSessionTable(SqliteDatabase& db) {
  db.execute(QStringLiteral("DROP TABLE IF EXISTS app_state_session"));
}

// --- Mirror tables ---

void writeMirrorRows(SqliteDatabase& db, const SnapshotStep& step, const QString& now) {
  // Members that were set as a whole are handled first and refill their table completely; changes
  // to single records follow and apply on top. Keys without a mirror table are skipped.
  for (const auto& [key, value] : step.members) {
    const std::optional<MirroredList> list = mirroredListOfKey(key);
    if (!list) continue;
    MirrorRows rows(db, *list, now);
    const std::optional<RecordChain> records = recordsOfList(value, "id", true);
    if (records) {
      rows.refill(*records);
    } else {
      rows.clear();  // no list: no records
    }
  }
  for (const SnapshotStep::ListChange& change : step.lists) {
    const std::optional<MirroredList> list = mirroredListOfKey(change.key);
    if (!list) continue;
    MirrorRows rows(db, *list, now);
    // Drops run before puts, so an id that appears in both ends up with its new row.
    for (const QString& id : change.drops) rows.drop(id);
    for (const SnapshotStep::Put& put : change.puts) rows.put(put.id, put.text);
  }
}

// Fills the mirror tables from a text already split into members and records. If a key occurs
// twice, the first occurrence is used and the later ones are passed over.
void refillMirrorTables(SqliteDatabase& db, const SnapshotText& text, const QString& now) {
  std::array<bool, kMirroredListCount> filled{};
  if (text.isObject()) {
    for (const SnapshotText::Member& m : text.members()) {
      if (!m.mirrored || filled[static_cast<int>(*m.mirrored)]) continue;
      filled[static_cast<int>(*m.mirrored)] = true;
      MirrorRows rows(db, *m.mirrored, now);
      if (m.list) {
        rows.refill(m.records);
      } else {
        rows.clear();
      }
    }
  }
  // Lists the text does not mention must not keep rows from before, so their tables are emptied.
  // If the text is no object, this empties them all.
  for (int i = 0; i < kMirroredListCount; ++i) {
    if (!filled[i]) MirrorRows(db, static_cast<MirroredList>(i), now).clear();
  }
}

// The same refill from parsed JSON. Each record is written back to compact text, because put takes
// text for the payload and parses it again for the columns. The loop relies on the enum's values
// running from 0 without gaps.
void refillMirrorTables(SqliteDatabase& db, const Json& snapshot, const QString& now) {
  for (int i = 0; i < kMirroredListCount; ++i) {
    const auto list = static_cast<MirroredList>(i);
    MirrorRows rows(db, list, now);
    rows.clear();
    for (const Json& entry : listOf(core::lenient::field(snapshot, mirroredListKey(list)))) {
      const Json& record = mapOf(entry);
      const QString id = MirrorRecord(record).text("id");
      // Entries that are not objects count as empty ones, and records without an id are left out.
      if (!id.isEmpty()) rows.put(id, core::writeJsonUtf8(record));
    }
  }
}

// Deletes the rows of the mirror tables only; the snapshot, the journal and the stamps stay.
void clearMirrorTables(SqliteDatabase& db) {
  for (const MirrorTable& t : mirrorTables()) {
    db.execute(QStringLiteral("DELETE FROM ") + QLatin1String(t.name));
  }
}

}  // namespace persistence
