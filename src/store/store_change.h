#pragma once

#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/date_time.h"

// What one commit of the store changed: the records added, modified and removed by kind and id,
// where the change came from and how far it goes (the disk, the cloud). Everything that follows
// the store reads this and nothing else: the save, the cloud's upload queue, the local server's
// kept answers and the screens. Only a load, a backup import and a reset say "everything".
namespace store {

// The store's lists by the kind of their records, its settings, and its own fields.
enum class RecordKind : std::uint8_t {
  user,
  table,
  category,
  menuItem,
  modifierGroup,
  inventoryItem,
  customer,
  location,
  settings,  // the one settings record (id "settings"); its status line is statusLine
  branch,
  ticket,  // the stored tickets and the draft open in the editor
  printJob,
  cashMovement,
  stockMovement,
  quorvelSession,  // by token
  onlineOrderDraft,
  apiIntegration,
  vendor,
  purchaseBill,
  databaseAction,
  appErrorLog,
  orderAlert,
  printer,
  pendingSyncChange,
  adminRestaurant,
  // The store's own fields: counters, selections, flags, sync times, the restaurant account, the
  // signed-in user and which ticket is open in the editor (id "store").
  storeFields,
  // The status line and its tone (id "status"). On disk it is a field of the settings record, so
  // the save writes the settings for it; views of the settings are not refreshed by it.
  statusLine,
  // Who is signed in, the ticket open in the editor and the branch and location chosen (id
  // "session"): named by the commit that changed any of them, beside storeFields, so that a view
  // that depends on them alone is not refreshed by the order counter moving on.
  session,
};
inline constexpr int kRecordKindCount = static_cast<int>(RecordKind::session) + 1;

// The name of a kind as it is stored beside the records ("ticket", "menuItem", ...).
QString recordKindName(RecordKind kind);
bool recordKindFromName(const QString& name, RecordKind& kind);

// Where a change came from.
enum class ChangeOrigin : std::uint8_t {
  counter,       // staff at this counter (and this program's own bookkeeping)
  guest,         // a guest's phone, through the local server
  staffDevice,   // a waiter's device (staff orders)
  cloud,         // documents the cloud gave: orders, the menu, the identity, the directory
  load,          // a load, a backup import, a reset
  otherProgram,  // another program that writes this data, whose saves this store follows
};

// How far a change goes beyond this store.
enum class ChangeReach : std::uint8_t {
  memoryOnly,        // neither saved by this commit nor queued for the cloud
  thisInstallation,  // saved, never queued for the cloud (logs, the status line, sync
                     // bookkeeping, what the cloud gave)
  everywhere,        // saved, and queued for the cloud when the restaurant uses it
};

// `embedded`: changed only in what the record holds of another one that changed (an order's
// lines hold the menu's own items, an order its opener): saved, but no change of the record's
// own for the cloud, which learns of the other record (neither stamped, queued nor copied).
enum class ChangeAction : std::uint8_t { added = 1, modified = 2, removed = 4, embedded = 8 };

// A record of the store by its kind and id.
struct RecordKey {
  RecordKind kind;
  QString id;
  bool operator==(const RecordKey&) const = default;
};
inline size_t qHash(const RecordKey& key, size_t seed = 0) {
  return qHashMulti(seed, static_cast<int>(key.kind), key.id);
}

// When and where a record last changed, for the records kept in the cloud or the mirror tables:
// what a copy from another installation is merged by. A removed record keeps its stamp as a
// tombstone.
struct RecordStamp {
  core::DateTime changedAt;
  QString installationId;
  bool removed = false;

  bool operator==(const RecordStamp&) const = default;
  // Whether this stamp is later than `other`: by time, then by installation id, so that two
  // installations agree on the order of any two stamps.
  bool newerThan(const RecordStamp& other) const;
};

// Whether records of the kind are the restaurant's, kept alike by every installation of it (the
// menu, users, tables, orders, ...), rather than this installation's own (its print queue, logs,
// alerts, guests' visits, drafts and upload queue): what a copy of the database from another
// installation is taken up by.
bool sharedAcrossInstallations(RecordKind kind);

// What a copy of the restaurant's data says of its shared records: the stamp of each record it
// holds, the tombstones of those removed on purpose, and the records it holds that no stamp
// dates (they last changed before stamps were kept, and count as older than any stamp).
struct CopyStamps {
  QHash<RecordKey, RecordStamp> stamps;
  QSet<RecordKey> unstamped;

  bool operator==(const CopyStamps&) const = default;
};

class StoreChange {
 public:
  struct Entry {
    RecordKind kind;
    std::uint8_t actions;  // ChangeAction bits
    QString id;
    // Nothing but what it embeds changed (see ChangeAction::embedded).
    bool embeddedOnly() const {
      return actions == static_cast<std::uint8_t>(ChangeAction::embedded);
    }
  };

  // Nothing yet, from nowhere: what changes are merged into.
  StoreChange() = default;
  StoreChange(ChangeOrigin origin, ChangeReach reach)
      : origins_(bit(origin)), first_(static_cast<std::uint8_t>(origin)), reach_(reach) {}
  // A load, an import or a reset: every record may be new.
  static StoreChange everything(ChangeOrigin origin = ChangeOrigin::load,
                                ChangeReach reach = ChangeReach::everywhere);

  bool isEverything() const { return everything_; }
  bool isEmpty() const { return !everything_ && kinds_ == 0; }

  // Where it came from: the first origin of the commits merged into it, and whether a given
  // origin is among them.
  ChangeOrigin origin() const;
  bool from(ChangeOrigin origin) const { return origins_ & bit(origin); }
  ChangeReach reach() const { return reach_; }
  void setOrigin(ChangeOrigin origin) {
    origins_ = bit(origin);
    first_ = static_cast<std::uint8_t>(origin);
  }
  void setReach(ChangeReach reach) { reach_ = reach; }
  // The two old one-shot flags, as the reach tells them: the change is not for the cloud's upload
  // queue; it is not for the disk.
  bool pendingSyncSkip() const { return reach_ != ChangeReach::everywhere; }
  bool localSaveSkip() const { return reach_ == ChangeReach::memoryOnly; }

  // Whether records of the kind may have changed.
  bool touches(RecordKind kind) const;
  // Whether the record of the kind and id may have changed: also when the kind changed as a
  // whole.
  bool touches(RecordKind kind, const QString& id) const;
  // Whether any of the kinds may have changed.
  bool touchesAny(std::initializer_list<RecordKind> kinds) const;
  // Whether every record of the kind may have changed (no ids to go by).
  bool touchesAll(RecordKind kind) const;
  // The ids named for the kind, in the order first named; empty when the kind changed as a whole
  // or not at all.
  QStringList ids(RecordKind kind) const;
  // The same, of the records this change `action`ed. A record added and then modified counts as
  // added (and not modified); one removed after anything as removed; one removed and then added
  // again as modified.
  QStringList ids(RecordKind kind, ChangeAction action) const;
  // Every record named, in the order first named.
  const std::vector<Entry>& entries() const { return records_; }

  void add(RecordKind kind, const QString& id, ChangeAction action = ChangeAction::modified);
  void addAll(RecordKind kind);
  void merge(const StoreChange& other);

  bool operator==(const StoreChange& other) const;

 private:
  static std::uint32_t bit(RecordKind kind) { return std::uint32_t{1} << static_cast<int>(kind); }
  static std::uint8_t bit(ChangeOrigin origin) {
    return static_cast<std::uint8_t>(1u << static_cast<int>(origin));
  }

  bool everything_ = false;
  std::uint8_t origins_ = 0;        // ChangeOrigin bits
  std::uint8_t first_ = kNoOrigin;  // the origin of the first commit merged in
  static constexpr std::uint8_t kNoOrigin = 0xFF;
  ChangeReach reach_ = ChangeReach::memoryOnly;
  std::uint32_t kinds_ = 0;  // kinds touched
  std::uint32_t whole_ = 0;  // kinds touched as a whole
  std::vector<Entry> records_;
  QHash<std::pair<int, QString>, std::size_t> positions_;  // into records_
};

}  // namespace store

Q_DECLARE_METATYPE(store::StoreChange)
