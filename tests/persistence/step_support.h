#pragma once

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_text.h"
#include "persistence/snapshot_step.h"

// Steps between two snapshot objects, for tests of the journal and of the storage.
namespace persistence {

// The ids of a list's records when they tell them apart, in order.
inline std::optional<std::vector<std::string>> distinctIds(const core::Json& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const core::Json& r : list) {
    if (!r.is_object() || !r.contains("id") || !r["id"].is_string()) return std::nullopt;
    ids.push_back(r["id"].get<std::string>());
    if (!seen.insert(ids.back()).second) return std::nullopt;
  }
  return ids;
}

// The step from `before` to `after` as a save makes it from a change record: a list whose records
// stay told apart and in their order gets its drops and puts, anything else that changed is
// written whole.
inline SnapshotStep stepBetween(const core::Json& before, const core::Json& after) {
  SnapshotStep step;
  for (const auto& [key, value] : after.items()) {
    static const core::Json kNone;
    const core::Json& was = before.contains(key) ? before.at(key) : kNone;
    if (was == value) continue;
    const auto oldIds = distinctIds(was);
    const auto newIds = distinctIds(value);
    bool byIds = oldIds && newIds;
    if (byIds) {
      // The records that stayed keep their order.
      std::vector<std::string> kept;
      const std::set<std::string> now(newIds->begin(), newIds->end());
      for (const std::string& id : *oldIds) {
        if (now.count(id)) kept.push_back(id);
      }
      std::vector<std::string> keptAfter;
      const std::set<std::string> old(oldIds->begin(), oldIds->end());
      for (const std::string& id : *newIds) {
        if (old.count(id)) keptAfter.push_back(id);
      }
      byIds = kept == keptAfter;
    }
    if (!byIds) {
      step.members.emplace_back(key, core::writeJsonUtf8(value));
      continue;
    }
    SnapshotStep::ListChange list{key, {}, {}};
    const std::set<std::string> now(newIds->begin(), newIds->end());
    for (const std::string& id : *oldIds) {
      if (!now.count(id)) list.drops.push_back(QString::fromStdString(id));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::string& id = (*newIds)[i];
      const auto at = std::find(oldIds->begin(), oldIds->end(), id);
      if (at != oldIds->end() && was[static_cast<std::size_t>(at - oldIds->begin())] == value[i]) {
        continue;
      }
      list.puts.push_back({i, QString::fromStdString(id), core::writeJsonUtf8(value[i])});
    }
    step.lists.push_back(std::move(list));
  }
  return step;
}

}  // namespace persistence
