/*
 * Keeps the account of what a change did to the store, at three levels: single records with their
 * action, a whole kind, or everything. A wider level swallows the narrower ones, so no record is
 * listed under a kind that is noted as whole. Records stay in the order they were first noted, and
 * a map from kind and id to position finds them again when a later action has to be folded in. The
 * names of the kinds and the order of record stamps are settled here too.
 */
#include "store/store_change.h"

#include <algorithm>
#include <array>

namespace store {

namespace {

// The names stand in the order of the RecordKind values, because both lookups below turn a
// position into a kind or back. A new kind needs its name at the same place; one name too few
// would leave a null pointer at the end.
constexpr std::array<const char*, kRecordKindCount> kKindNames = {"user",
                                                                  "table",
                                                                  "category",
                                                                  "menuItem",
                                                                  "modifierGroup",
                                                                  "inventoryItem",
                                                                  "customer",
                                                                  "location",
                                                                  "settings",
                                                                  "branch",
                                                                  "ticket",
                                                                  "printJob",
                                                                  "cashMovement",
                                                                  "stockMovement",
                                                                  "quorvelSession",
                                                                  "onlineOrderDraft",
                                                                  "apiIntegration",
                                                                  "vendor",
                                                                  "purchaseBill",
                                                                  "databaseAction",
                                                                  "appErrorLog",
                                                                  "orderAlert",
                                                                  "printer",
                                                                  "pendingSyncChange",
                                                                  "adminRestaurant",
                                                                  "storeFields",
                                                                  "statusLine",
                                                                  "session"};

constexpr auto kAdded = static_cast<std::uint8_t>(ChangeAction::added);
constexpr auto kModified = static_cast<std::uint8_t>(ChangeAction::modified);
constexpr auto kRemoved = static_cast<std::uint8_t>(ChangeAction::removed);
constexpr auto kEmbedded = static_cast<std::uint8_t>(ChangeAction::embedded);

// The actions of a record after `next` follows `had`. A change of the record's own outweighs
// one of what it embeds.
std::uint8_t combined(std::uint8_t had, std::uint8_t next) {
  // What is embedded never hides an action already noted: added, then embedded, stays added.
  if (next == kEmbedded) return had;
  // A record known only through what it embeds counts as untouched once it changes itself, so
  // embedded, then modified, gives modified.
  if (had == kEmbedded) had = 0;
  // Removal wins even over added, so a record that came and went within one change is still
  // reported as removed.
  if (next & kRemoved) return kRemoved;
  if (had & kRemoved) return kModified;      // removed, then there again
  if ((had | next) & kAdded) return kAdded;  // new to whoever looks after the whole change
  return kModified;
}

}  // namespace

QString recordKindName(RecordKind kind) {
  return QString::fromLatin1(kKindNames[static_cast<std::size_t>(kind)]);
}

// Compares with case, and leaves `kind` as it was when the name is unknown, so the caller must
// look at the result first.
bool recordKindFromName(const QString& name, RecordKind& kind) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (name == QLatin1String(kKindNames[i])) {
      kind = static_cast<RecordKind>(i);
      return true;
    }
  }
  return false;
}

// A kind that is not listed here counts as shared, so a new kind that belongs to one installation
// has to be added to the cases.
bool sharedAcrossInstallations(RecordKind kind) {
  switch (kind) {
    case RecordKind::printJob:
    case RecordKind::quorvelSession:
    case RecordKind::onlineOrderDraft:
    case RecordKind::databaseAction:
    case RecordKind::appErrorLog:
    case RecordKind::orderAlert:
    case RecordKind::pendingSyncChange:
    case RecordKind::storeFields:
    case RecordKind::statusLine:
    case RecordKind::session:
      return false;
    default:
      return true;
  }
}

// At equal times the greater installation id wins, so two installations comparing the same stamps
// agree. Of two identical stamps neither is newer.
bool RecordStamp::newerThan(const RecordStamp& other) const {
  if (changedAt != other.changedAt) return other.changedAt < changedAt;
  return other.installationId < installationId;
}

StoreChange StoreChange::everything(ChangeOrigin origin, ChangeReach reach) {
  StoreChange change(origin, reach);
  change.everything_ = true;
  return change;
}

// Gives the first origin noted, which merge() keeps; with none noted it is the counter.
ChangeOrigin StoreChange::origin() const {
  return first_ == kNoOrigin ? ChangeOrigin::counter : static_cast<ChangeOrigin>(first_);
}

bool StoreChange::touches(RecordKind kind) const { return everything_ || (kinds_ & bit(kind)); }

// A whole kind keeps no ids, so the answer is yes for any id of it.
bool StoreChange::touches(RecordKind kind, const QString& id) const {
  if (touchesAll(kind)) return true;
  if (!(kinds_ & bit(kind))) return false;
  return positions_.contains({static_cast<int>(kind), id});
}

bool StoreChange::touchesAny(std::initializer_list<RecordKind> kinds) const {
  return std::any_of(kinds.begin(), kinds.end(), [this](RecordKind kind) { return touches(kind); });
}

bool StoreChange::touchesAll(RecordKind kind) const { return everything_ || (whole_ & bit(kind)); }

// The list is empty both for an untouched kind and for one that changed as a whole, so ask
// touchesAll() before reading it as "nothing changed".
QStringList StoreChange::ids(RecordKind kind) const {
  QStringList out;
  if (touchesAll(kind) || !(kinds_ & bit(kind))) return out;
  for (const Entry& entry : records_) {
    if (entry.kind == kind) out.push_back(entry.id);
  }
  return out;
}

QStringList StoreChange::ids(RecordKind kind, ChangeAction action) const {
  QStringList out;
  if (touchesAll(kind) || !(kinds_ & bit(kind))) return out;
  for (const Entry& entry : records_) {
    if (entry.kind == kind && (entry.actions & static_cast<std::uint8_t>(action))) {
      out.push_back(entry.id);
    }
  }
  return out;
}

// Noting the same record again folds the action into its entry instead of adding a second one, so
// an id appears once for its kind.
void StoreChange::add(RecordKind kind, const QString& id, ChangeAction action) {
  if (everything_) return;
  kinds_ |= bit(kind);
  if (whole_ & bit(kind)) return;
  const auto key = std::make_pair(static_cast<int>(kind), id);
  const auto at = positions_.constFind(key);
  if (at != positions_.cend()) {
    Entry& entry = records_[*at];
    entry.actions = combined(entry.actions, static_cast<std::uint8_t>(action));
    return;
  }
  positions_.insert(key, records_.size());
  records_.push_back(Entry{kind, static_cast<std::uint8_t>(action), id});
}

void StoreChange::addAll(RecordKind kind) {
  if (everything_) return;
  kinds_ |= bit(kind);
  if (whole_ & bit(kind)) return;
  whole_ |= bit(kind);
  // Without entries of this kind no position moves, and the map need not be rebuilt.
  if (std::none_of(records_.begin(), records_.end(),
                   [kind](const Entry& entry) { return entry.kind == kind; }))
    return;
  std::erase_if(records_, [kind](const Entry& entry) { return entry.kind == kind; });
  // Erasing shifts the entries behind it: with ticket a, table b, ticket c, dropping the tickets
  // moves b from position 1 to 0.
  positions_.clear();
  for (std::size_t i = 0; i < records_.size(); ++i) {
    positions_.insert({static_cast<int>(records_[i].kind), records_[i].id}, i);
  }
}

// `other` is taken as the later change: a record added here and removed there ends as removed.
// Origins and reach are joined before the early return, so they grow even when this change already
// covers everything.
void StoreChange::merge(const StoreChange& other) {
  origins_ |= other.origins_;
  if (first_ == kNoOrigin) first_ = other.first_;
  reach_ = std::max(reach_, other.reach_);
  if (everything_) return;
  if (other.everything_) {
    everything_ = true;
    // The masks are cleared along with the records, so that this equals a change made by
    // everything() with the same origins and reach.
    kinds_ = whole_ = 0;
    records_.clear();
    positions_.clear();
    return;
  }
  // Whole kinds go first, so that the loop after this can skip their records.
  for (int k = 0; k < kRecordKindCount; ++k) {
    if (other.whole_ & (std::uint32_t{1} << k)) addAll(static_cast<RecordKind>(k));
  }
  for (const Entry& entry : other.records_) {
    const auto key = std::make_pair(static_cast<int>(entry.kind), entry.id);
    if (whole_ & bit(entry.kind)) continue;
    kinds_ |= bit(entry.kind);
    const auto at = positions_.constFind(key);
    if (at != positions_.cend()) {
      Entry& mine = records_[*at];
      mine.actions = combined(mine.actions, entry.actions);
    } else {
      positions_.insert(key, records_.size());
      records_.push_back(entry);
    }
  }
}

// The records must match in order as well. The first origin is not compared, so changes whose
// origins joined in another order can be equal.
bool StoreChange::operator==(const StoreChange& other) const {
  if (everything_ != other.everything_ || origins_ != other.origins_ || reach_ != other.reach_ ||
      kinds_ != other.kinds_ || whole_ != other.whole_ || records_.size() != other.records_.size())
    return false;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].kind != other.records_[i].kind ||
        records_[i].actions != other.records_[i].actions || records_[i].id != other.records_[i].id)
      return false;
  }
  return true;
}

}  // namespace store
