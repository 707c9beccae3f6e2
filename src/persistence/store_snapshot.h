#pragma once

#include <memory>

#include "core/json.h"
#include "store/pos_store.h"

// The one stored form of the whole store: a JSON object with 39 keys in a fixed order. It is the
// text of the local database rows, of backup files and of the cloud mirror.
namespace persistence {

// The store as a snapshot object. Reads the store and changes nothing.
core::Json _storeToSnapshot(const store::InMemoryPosStore& store);

// A new store from a snapshot object. Never fails: missing keys, wrong types, unreadable numbers,
// dates and names take their defaults, and the selected branch and location, the ticket counter
// and the links of tickets to users and menu items are repaired. The new store gets `services`;
// its clock also stands in for times that are missing in the document.
std::unique_ptr<store::InMemoryPosStore> _storeFromSnapshot(const core::Json& snapshot,
                                                            store::StoreServices services);

// A JSON text read as core::parseJson reads it (the same value, nullopt when it is not JSON; a
// repeated key keeps its first place and its last value), faster for large documents: members
// are collected and then placed once, as the library's ordered object copies its members each
// time it grows.
std::optional<core::Json> _parseSnapshotText(const QByteArray& utf8);

// The order number after the highest numeric ticket number, 1000 when there is none.
int _nextTicketCounter(const store::RecordList<models::Ticket>& tickets);

}  // namespace persistence
