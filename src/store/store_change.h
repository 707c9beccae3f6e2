#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

// What one notification of the store covers, beside the coarse changed() signal: the kinds of
// record that changed, and for some kinds the ids of the records, so that a view of many rows
// can update only those. An operation that does not tell covers everything.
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
  settings,  // the one settings record, the status line included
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
  // signed-in user and which ticket is open in the editor.
  storeFields,
};

class StoreChange {
 public:
  // Nothing yet; a notification that names nothing covers everything (see everything()).
  StoreChange() = default;
  static StoreChange everything();

  bool isEverything() const { return everything_; }
  bool isEmpty() const { return !everything_ && kinds_ == 0; }
  // Whether records of the kind may have changed.
  bool touches(RecordKind kind) const;
  // Whether the record of the kind and id may have changed: also when the kind changed as a
  // whole.
  bool touches(RecordKind kind, const QString& id) const;
  // Whether every record of the kind may have changed (no ids to go by).
  bool touchesAll(RecordKind kind) const;
  // The ids named for the kind, in the order first named; empty when the kind changed as a whole
  // or not at all.
  QStringList ids(RecordKind kind) const;

  void add(RecordKind kind, const QString& id);
  void addAll(RecordKind kind);
  void merge(const StoreChange& other);

 private:
  static std::uint32_t bit(RecordKind kind) { return std::uint32_t{1} << static_cast<int>(kind); }

  bool everything_ = false;
  std::uint32_t kinds_ = 0;  // kinds touched
  std::uint32_t whole_ = 0;  // kinds touched as a whole
  std::vector<std::pair<RecordKind, QString>> records_;
};

}  // namespace store

Q_DECLARE_METATYPE(store::StoreChange)
