/*
 * Provides repeatable stores, change recorders and small model builders for store tests.
 * SeededStore fixes time and randomness; NotificationLog and CommitLog attach to a store and
 * gather its changes from then on, which merged() folds into one. The builders fill in only a few
 * fields and derive ids from their arguments or use fixed ones, so a test that needs distinct
 * records must pass distinct values. A log must be destroyed or go out of scope while no signal is
 * being delivered to it.
 */
#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/secure_random.h"
#include "store/pos_store.h"

namespace store_test {

inline core::DateTime fixedStart() { return core::DateTime::fromFields(2024, 3, 5, 14, 7, 9); }

// A seeded store on a fixed clock and a fixed random sequence.
struct SeededStore {
  // Clock and random come before the store because members are initialized in order of declaration
  // and the store's initializer uses both.
  std::shared_ptr<core::FixedClock> clock = std::make_shared<core::FixedClock>(fixedStart());
  // 31 values, so that successive 28-character tokens differ.
  std::shared_ptr<core::SequenceRandom> random = std::make_shared<core::SequenceRandom>(
      std::vector<std::uint32_t>{3,  14, 15, 92, 65, 35, 89, 79, 32, 38, 46, 26, 43, 38, 32, 79,
                                 50, 28, 84, 19, 71, 69, 39, 93, 75, 10, 58, 20, 97, 49, 44});
  std::unique_ptr<store::InMemoryPosStore> store =
      store::InMemoryPosStore::seeded({.clock = clock, .ids = nullptr, .random = random});

  // Lets a test use the fixture like a pointer to its store, while clock and random stay reachable
  // with a dot.
  store::InMemoryPosStore* operator->() { return store.get(); }
  store::InMemoryPosStore& operator*() { return *store; }
};

// Every change the store told its listeners (recordsChanged), with what the old one-shot flags
// said, now read from the change's reach.
struct NotificationLog {
  // One notification: both flags are read while it is being delivered and kept beside a copy of
  // the change.
  struct Seen {
    bool pendingSyncSkip;
    bool localSaveSkip;
    store::StoreChange change;
  };
  std::vector<Seen> seen;
  QMetaObject::Connection connection;

  // Changes made before the log is constructed are not seen, so create it after the setup whose
  // changes should not count.
  explicit NotificationLog(store::InMemoryPosStore& store) {
    connection = QObject::connect(&store, &store::InMemoryPosStore::recordsChanged,
                                  [this](const store::StoreChange& change) {
                                    seen.push_back(
                                        {change.pendingSyncSkip(), change.localSaveSkip(), change});
                                  });
  }
  // The connected lambda holds `this`, so the connection must end with the log; copying is deleted
  // because a copy would share the connection and cut it when destroyed.
  ~NotificationLog() { QObject::disconnect(connection); }
  NotificationLog(const NotificationLog&) = delete;
  NotificationLog& operator=(const NotificationLog&) = delete;
  int count() const { return static_cast<int>(seen.size()); }
  // Every told change merged.
  store::StoreChange merged() const {
    // With nothing recorded, the result is a default StoreChange.
    store::StoreChange all;
    for (const Seen& s : seen) all.merge(s.change);
    return all;
  }
};

// Every commit of the store (committed), bookkeeping included.
struct CommitLog {
  std::vector<store::StoreChange> commits;
  QMetaObject::Connection connection;

  // Same lifetime rule as NotificationLog: it records from construction on and disconnects in the
  // destructor.
  explicit CommitLog(store::InMemoryPosStore& store) {
    connection = QObject::connect(
        &store, &store::InMemoryPosStore::committed,
        [this](const store::StoreChange& change) { commits.push_back(change); });
  }
  ~CommitLog() { QObject::disconnect(connection); }
  CommitLog(const CommitLog&) = delete;
  CommitLog& operator=(const CommitLog&) = delete;
  store::StoreChange merged() const {
    store::StoreChange all;
    for (const store::StoreChange& c : commits) all.merge(c);
    return all;
  }
};

// The id doubles as the name, and the category is the same for each item made here.
inline std::shared_ptr<models::MenuItem> menuItem(const QString& id, double price, double cost,
                                                  double taxRate = 0.0) {
  models::MenuItemFields fields;
  fields.id = id;
  fields.categoryId = QStringLiteral("cat-food");
  fields.name = id;
  fields.price = price;
  fields.cost = cost;
  fields.taxRate = taxRate;
  return std::make_shared<models::MenuItem>(std::move(fields));
}

// {"a":{"a":...{}}} nested `depth` levels, built without recursion: a hostile cloud document.
inline core::Json deeplyNested(int depth) {
  // Starts with the innermost object and wraps it depth - 1 times: depth 3 runs the loop twice and
  // gives {"a":{"a":{}}}. A depth of 1 or less gives a plain {}.
  core::Json v = core::Json::object();
  for (int i = 1; i < depth; ++i) {
    core::Json outer = core::Json::object();
    // Moved, not copied, so that no level duplicates the whole nest built so far.
    outer["a"] = std::move(v);
    v = std::move(outer);
  }
  return v;
}

// The item must not be null, as its id is read. Two lines of the same item get the same id: item
// "tea" gives "line-tea" both times.
inline std::shared_ptr<models::TicketLine> line(const std::shared_ptr<models::MenuItem>& item,
                                                int quantity, bool returned = false,
                                                bool gifted = false) {
  auto l = std::make_shared<models::TicketLine>();
  l->id = QStringLiteral("line-") + item->id;
  l->item = item;
  l->quantity = quantity;
  l->returned = returned;
  l->gifted = gifted;
  return l;
}

// The tendered amount equals the amount, so there is no change to give. The id is fixed; a ticket
// with several payments needs them renamed by the test.
inline std::shared_ptr<models::TicketPayment> payment(models::PaymentType type, double amount) {
  auto p = std::make_shared<models::TicketPayment>();
  p->id = QStringLiteral("pay-1");
  p->type = type;
  p->amount = amount;
  p->tenderedAmount = amount;
  return p;
}

// Number and id are the same text. Totals are not set here, whatever lines and payments are
// passed.
inline std::shared_ptr<models::Ticket> ticket(
    const QString& id, const QString& branchId = QStringLiteral("branch-main"),
    std::vector<std::shared_ptr<const models::TicketLine>> lines = {},
    std::vector<std::shared_ptr<const models::TicketPayment>> payments = {}) {
  auto t = std::make_shared<models::Ticket>();
  t->id = id;
  t->number = id;
  t->branchId = branchId;
  t->lines = std::move(lines);
  t->payments = std::move(payments);
  return t;
}

// The id comes from the note: "float" gives "cash-float", and movements with equal or empty notes
// share an id.
inline std::shared_ptr<models::CashMovement> cash(
    models::CashMovementType type, double amount, const QString& note = QString(),
    const QString& branchId = QStringLiteral("branch-main")) {
  auto m = std::make_shared<models::CashMovement>();
  m->id = QStringLiteral("cash-") + note;
  m->type = type;
  m->amount = amount;
  m->note = note;
  m->branchId = branchId;
  return m;
}

inline std::shared_ptr<models::AppUser> user(const QString& id, const QString& pin,
                                             bool admin = false) {
  auto u = std::make_shared<models::AppUser>();
  u->id = id;
  u->name = id;
  u->pin = pin;
  // An admin is simply a user holding each right that allRightKeys() lists; otherwise the rights
  // stay as a new AppUser has them.
  if (admin) {
    for (const QString& right : models::allRightKeys()) u->rights.insert(right);
  }
  return u;
}

// Pass false for `active` to get a branch that is switched off; the id also serves as its name.
inline std::shared_ptr<models::RestaurantBranch> branch(const QString& id, bool active = true) {
  models::RestaurantBranchFields fields;
  fields.id = id;
  fields.name = id;
  fields.active = active;
  return std::make_shared<models::RestaurantBranch>(std::move(fields));
}

}  // namespace store_test
