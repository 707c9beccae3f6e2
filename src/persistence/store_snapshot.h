#pragma once

#include <memory>

#include "core/json.h"
#include "store/pos_store.h"

// The one stored form of the whole store: a JSON object with 39 keys in a fixed order. It is the
// text of the local database rows, of backup files and of the cloud mirror.
namespace persistence {

// The store as a snapshot object. Reads the store and changes nothing.
core::Json storeToSnapshot(const store::InMemoryPosStore& store);

// A new store from a snapshot object. Never fails: missing keys, wrong types, unreadable numbers,
// dates and names take their defaults, and the selected branch and location, the ticket counter
// and the links of tickets to users and menu items are repaired. The new store gets `services`;
// its clock also stands in for times that are missing in the document.
std::unique_ptr<store::InMemoryPosStore> storeFromSnapshot(const core::Json& snapshot,
                                                           store::StoreServices services);

}  // namespace persistence
