#include "persistence/snapshot_text.h"

#include <cmath>
#include <string_view>

#include "core/json_text.h"
#include "core/lenient.h"

namespace persistence {
namespace {

constexpr std::array<const char*, kMirroredListCount> kListKeys = {
    "menuItems", "inventory", "tickets", "stockMovements", "cashMovements", "pendingSyncChanges"};

// The mirror's reading of a record id: the text form of any value but null, which the text
// also has for a number that is not finite.
QString recordId(const core::Json& record) {
  const core::Json& id = core::lenient::field(record, "id");
  if (id.is_null() || (id.is_number_float() && !std::isfinite(id.get<double>()))) return {};
  return core::lenient::textForm(id);
}

}  // namespace

const char* mirroredListKey(MirroredList list) { return kListKeys[static_cast<int>(list)]; }

std::optional<MirroredList> mirroredListOfKey(std::string_view key) {
  for (int i = 0; i < kMirroredListCount; ++i) {
    if (key == kListKeys[i]) return static_cast<MirroredList>(i);
  }
  return std::nullopt;
}

void SnapshotText::append(QByteArrayView literal) {
  if (parts_.empty() || parts_.back().list) parts_.emplace_back();
  parts_.back().literal.append(literal);
}

void SnapshotText::appendList(MirroredList list, std::vector<Record> records) {
  parts_.push_back(Part{QByteArray(), list, std::move(records)});
}

qsizetype SnapshotText::size() const {
  qsizetype total = 0;
  for (const Part& part : parts_) {
    if (!part.list) {
      total += part.literal.size();
      continue;
    }
    total += 2 + (part.records.empty() ? 0 : static_cast<qsizetype>(part.records.size()) - 1);
    for (const Record& record : part.records) total += record.text.size();
  }
  return total;
}

QByteArray SnapshotText::joined() const {
  QByteArray out;
  out.reserve(size());
  for (const Part& part : parts_) {
    if (!part.list) {
      out += part.literal;
      continue;
    }
    out += '[';
    for (std::size_t i = 0; i < part.records.size(); ++i) {
      if (i != 0) out += ',';
      out += part.records[i].text;
    }
    out += ']';
  }
  return out;
}

SnapshotText SnapshotText::of(const core::Json& snapshot) {
  SnapshotText out;
  if (!snapshot.is_object() || snapshot.empty()) {
    out.append(core::writeJsonUtf8(snapshot));
    return out;
  }
  bool first = true;
  for (const auto& [key, value] : snapshot.get_ref<const core::Json::object_t&>()) {
    out.append(first ? "{" : ",");
    first = false;
    out.append(core::writeJsonUtf8(core::Json(key)));
    out.append(":");
    const std::optional<MirroredList> list = mirroredListOfKey(key);
    if (!list || !value.is_array()) {
      out.append(core::writeJsonUtf8(value));
      continue;
    }
    std::vector<Record> records;
    records.reserve(value.size());
    for (const core::Json& element : value) {
      records.push_back(Record{recordId(element), core::writeJsonUtf8(element)});
    }
    out.appendList(*list, std::move(records));
  }
  out.append("}");
  return out;
}

}  // namespace persistence
