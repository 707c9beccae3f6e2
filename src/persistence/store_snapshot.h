#pragma once

#include <QHash>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json_view.h"
#include "models/settings.h"
#include "persistence/snapshot_step.h"
#include "persistence/snapshot_text.h"
#include "store/pos_store.h"
#include "store/store_change.h"

// The one stored form of the whole store: a JSON object with 39 keys in a fixed order. It is the
// text of the local database rows, of backup files and of the cloud mirror.
namespace persistence {

// The store as a snapshot object. Reads the store and changes nothing.
core::Json storeToSnapshot(const store::InMemoryPosStore& store);
// The same as its compact text (byte for byte core::writeJsonUtf8(storeToSnapshot(store))),
// written record by record without holding the whole object.
SnapshotText storeSnapshotText(const store::InMemoryPosStore& store);

// What a step is made against, beside the stored text: what the text holds that a change record
// does not tell (see snapshotStep).
struct StepBase {
  // The lists whose records their ids do not tell apart (two share one, one has none): a change
  // of one of them writes it whole.
  std::set<std::string> ambiguousLists;
  // The two settings the e-invoice export objects read, as the stored objects were made with.
  bool invoiceSettingsKnown = false;
  models::TaxAuthorityProfile invoiceProfile{};
  QString invoiceCurrency;

  bool operator==(const StepBase&) const = default;
};
// The base of a store whose whole text is stored (a load, a whole write).
StepBase stepBaseOf(const store::InMemoryPosStore& store);
// What `change` (every commit since the last step, merged) did to the stored text: the records it
// names are encoded and found where they stand now, and nothing else of the store is read. Made
// against a text that the store's text was when `base` was, it gives the store's text as it is
// now; `base` then follows. Not for a change of everything (the whole text is written then).
SnapshotStep snapshotStep(const store::InMemoryPosStore& store, const store::StoreChange& change,
                          StepBase& base);

// Whether `key` is one of the snapshot's top-level keys.
bool isSnapshotKey(std::string_view key);

// When and where each record last changed, as the store keeps it (InMemoryPosStore::stamps).
using RecordStamps = QHash<store::RecordKey, store::RecordStamp>;

// A new store from a snapshot object. Never fails: missing keys, wrong types, unreadable numbers,
// dates and names take their defaults, and the selected branch and location, the ticket counter
// and the links of tickets to users and menu items are repaired. The new store gets `services`;
// its clock also stands in for times that are missing in the document. `stamps` are those kept
// beside the snapshot (none for a backup file).
std::unique_ptr<store::InMemoryPosStore> storeFromSnapshot(const core::Json& snapshot,
                                                           store::StoreServices services,
                                                           RecordStamps stamps = {});
// The same from a view of a parsed text (core::JsonDocument): the same store for the same JSON.
std::unique_ptr<store::InMemoryPosStore> storeFromSnapshot(const core::JsonView& snapshot,
                                                           store::StoreServices services,
                                                           RecordStamps stamps = {});

// The stamps a save writes beside the snapshot for `change`: the store's stamps of the records it
// names (of every record of a kind it names as a whole), or every stamp the store has when it is
// a change of everything.
StampRows stampRowsOf(const store::InMemoryPosStore& store, const store::StoreChange& change);
// The stamps of stored rows; a row of an unknown kind or an unreadable time is left out.
RecordStamps stampsOfRows(const StampRows& rows);

}  // namespace persistence
