// Taking up another installation's copy of the data: record by record by their stamps, tickets
// merged so that no payment is dropped, tombstones removing only what is older, and the whole in
// one transaction from the cloud that names what it changed.
#include <gtest/gtest.h>

#include <functional>

#include "identity/restaurant_codes.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace store_test {
namespace {

using store::ChangeOrigin;
using store::ChangeReach;
using store::InMemoryPosStore;
using store::RecordKind;
using store::RecordStamp;

const QString kHere = QStringLiteral("dev-a");
const QString kThere = QStringLiteral("dev-b");

// This installation's store and another's copy, both seeded alike, with the same stamp of their
// settings (so that only what a case puts in differs).
struct TwoStores {
  SeededStore here;
  SeededStore there;

  TwoStores() {
    for (auto [s, id] : {std::pair{&here, kHere}, std::pair{&there, kThere}}) {
      (*s)->updateSettings([id](models::PosSettings& p) { p.installedDeviceId = id; });
      auto tx = (*s)->transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
      tx.stamp(RecordKind::settings, store::kSettingsRecordId,
               RecordStamp{at(0), QString(), false});
    }
  }
  static core::DateTime at(int seconds) { return fixedStart().addSeconds(seconds); }
};

// How one side holds the menu item "m1".
struct Held {
  enum Form { absent, live, removed };
  Form form = absent;
  double price = 0;
  int at = 0;  // seconds after the start
  QString by;
  bool stamped = true;
};

void hold(InMemoryPosStore& s, const Held& h) {
  if (h.form == Held::absent) return;
  auto in = store::internals(s);
  auto tx = s.transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
  if (h.form == Held::live) in.insert(menuItem(QStringLiteral("m1"), h.price, 0));
  if (h.stamped) {
    tx.stamp(RecordKind::menuItem, QStringLiteral("m1"),
             RecordStamp{TwoStores::at(h.at), h.by, h.form == Held::removed});
  } else {
    tx.leaveUnstamped(RecordKind::menuItem, QStringLiteral("m1"));
  }
}

std::optional<double> priceOf(const InMemoryPosStore& s) {
  const auto item = s.menuItemById(QStringLiteral("m1"));
  return item ? std::optional(item->price) : std::nullopt;
}

TEST(TakeUp, EachRecordWhereTheCopysIsNewerByItsStamp) {
  using F = Held::Form;
  const struct {
    const char* what;
    Held here;
    Held there;
    int writtenAt;                // when the copy was written
    std::optional<double> price;  // held here afterwards
    std::optional<RecordStamp> stamp;
  } cases[] = {
      {"the copy's is newer",
       {F::live, 1, 10, kHere},
       {F::live, 2, 20, kThere},
       30,
       2,
       RecordStamp{TwoStores::at(20), kThere, false}},
      {"the copy's is older",
       {F::live, 1, 20, kHere},
       {F::live, 2, 10, kThere},
       30,
       1,
       RecordStamp{TwoStores::at(20), kHere, false}},
      {"the same version",
       {F::live, 1, 10, kThere},
       {F::live, 1, 10, kThere},
       30,
       1,
       RecordStamp{TwoStores::at(10), kThere, false}},
      {"the same time: the installation decides",
       {F::live, 1, 10, kHere},
       {F::live, 2, 10, kThere},
       30,
       2,
       RecordStamp{TwoStores::at(10), kThere, false}},
      {"removed there later",
       {F::live, 1, 10, kHere},
       {F::removed, 0, 20, kThere},
       30,
       std::nullopt,
       RecordStamp{TwoStores::at(20), kThere, true}},
      {"removed there before it changed here",
       {F::live, 1, 20, kHere},
       {F::removed, 0, 10, kThere},
       30,
       1,
       RecordStamp{TwoStores::at(20), kHere, false}},
      {"removed here later",
       {F::removed, 0, 20, kHere},
       {F::live, 2, 10, kThere},
       30,
       std::nullopt,
       RecordStamp{TwoStores::at(20), kHere, true}},
      {"changed there after it was removed here",
       {F::removed, 0, 10, kHere},
       {F::live, 2, 20, kThere},
       30,
       2,
       RecordStamp{TwoStores::at(20), kThere, false}},
      {"removed there, never held here",
       {},
       {F::removed, 0, 20, kThere},
       30,
       std::nullopt,
       RecordStamp{TwoStores::at(20), kThere, true}},
      // The copy's clock ran ahead: its version claims a later time than a change made here
      // after the copy was written.
      {"changed here since the copy was written",
       {F::live, 1, 40, kHere},
       {F::live, 2, 50, kThere},
       30,
       1,
       RecordStamp{TwoStores::at(40), kHere, false}},
      {"new there",
       {},
       {F::live, 2, 20, kThere},
       30,
       2,
       RecordStamp{TwoStores::at(20), kThere, false}},
      {"new there, without a stamp", {}, {F::live, 2, 0, {}, false}, 30, 2, std::nullopt},
      {"without a stamp here",
       {F::live, 1, 0, {}, false},
       {F::live, 2, 20, kThere},
       30,
       2,
       RecordStamp{TwoStores::at(20), kThere, false}},
      {"without a stamp there",
       {F::live, 1, 20, kHere},
       {F::live, 2, 0, {}, false},
       30,
       1,
       RecordStamp{TwoStores::at(20), kHere, false}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    TwoStores s;
    hold(*s.here, tc.here);
    hold(*s.there, tc.there);
    const std::optional<core::DateTime> writtenAt = TwoStores::at(tc.writtenAt);
    const InMemoryPosStore::TakeUpCounts planned = s.here->plannedTakeUp(*s.there, writtenAt);
    const bool readsCopy = s.here->copyHoldsNewer(s.there->copyStamps(), writtenAt);
    // Asked of other kinds only, the copy holds nothing newer.
    EXPECT_FALSE(s.here->copyHoldsNewer(s.there->copyStamps(), writtenAt, {RecordKind::menuItem}));
    CommitLog log(*s.here);
    const InMemoryPosStore::TakeUpCounts done = s.here->takeUpCopy(*s.there, writtenAt);
    EXPECT_EQ(priceOf(*s.here), tc.price);
    EXPECT_EQ(s.here->stampOf(RecordKind::menuItem, QStringLiteral("m1")), tc.stamp);
    EXPECT_EQ(planned.added, done.added);
    EXPECT_EQ(planned.modified, done.modified);
    EXPECT_EQ(planned.removed, done.removed);
    // What the stamps alone say: whether the copy is worth reading.
    EXPECT_EQ(readsCopy, !done.empty());
    // A second take-up finds nothing more.
    EXPECT_TRUE(s.here->takeUpCopy(*s.there, writtenAt).empty());
    EXPECT_FALSE(s.here->copyHoldsNewer(s.there->copyStamps(), writtenAt));
    if (done.empty()) {
      EXPECT_TRUE(log.commits.empty());
      continue;
    }
    // One commit from the cloud, saved here and not queued, naming the record.
    ASSERT_EQ(log.commits.size(), 1u);
    const store::StoreChange& change = log.commits[0];
    EXPECT_FALSE(change.isEverything());
    EXPECT_TRUE(change.from(ChangeOrigin::cloud));
    EXPECT_EQ(change.reach(), ChangeReach::thisInstallation);
    EXPECT_EQ(change.ids(RecordKind::menuItem), QStringList{"m1"});
    EXPECT_FALSE(change.touches(RecordKind::ticket));
  }
}

std::shared_ptr<models::TicketPayment> paid(const QString& id, double amount) {
  auto p = payment(models::PaymentType::cash, amount);
  p->id = id;
  return p;
}

// Puts the ticket in with the given stamp.
void holdTicket(InMemoryPosStore& s, std::shared_ptr<models::Ticket> t, int at, const QString& by) {
  auto in = store::internals(s);
  auto tx = s.transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
  const QString id = t->id;
  if (const auto held = s.ticketById(id)) {
    in.replaceAt(static_cast<std::size_t>(std::find(s.tickets().begin(), s.tickets().end(), held) -
                                          s.tickets().begin()),
                 std::move(t));
  } else {
    in.insert(std::move(t));
  }
  tx.stamp(RecordKind::ticket, id, RecordStamp{TwoStores::at(at), by, false});
}

QStringList paymentIds(const models::Ticket& t) {
  QStringList out;
  for (const auto& p : t.payments) out << p->id;
  return out;
}

TEST(TakeUp, TicketsAreMergedSoThatNoPaymentIsDropped) {
  TwoStores s;
  const auto tea = menuItem(QStringLiteral("tea"), 1, 0);
  for (SeededStore* side : {&s.here, &s.there}) {
    auto tx = (*side)->transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
    store::internals(**side).insert(menuItem(QStringLiteral("tea"), 1, 0));
    tx.stamp(RecordKind::menuItem, QStringLiteral("tea"), RecordStamp{TwoStores::at(0), {}, false});
  }
  // 1040: paid here; the copy holds a later version (one more tea) without the payment.
  auto mine = ticket(QStringLiteral("1040"), QStringLiteral("branch-main"), {line(tea, 1)},
                     {paid(QStringLiteral("p-here"), 1)});
  holdTicket(*s.here, mine, 10, kHere);
  holdTicket(*s.there,
             ticket(QStringLiteral("1040"), QStringLiteral("branch-main"), {line(tea, 2)}), 20,
             kThere);
  // 1387: paid there while the version here is later (its note, made offline).
  auto offline = ticket(QStringLiteral("1387"));
  offline->note = QStringLiteral("offline note");
  holdTicket(*s.here, offline, 25, kHere);
  holdTicket(*s.there,
             ticket(QStringLiteral("1387"), QStringLiteral("branch-main"), {},
                    {paid(QStringLiteral("p-there"), 3)}),
             15, kThere);
  // 2001: ended there later; open here.
  holdTicket(*s.here, ticket(QStringLiteral("2001")), 10, kHere);
  auto closed = ticket(QStringLiteral("2001"));
  closed->status = models::TicketStatus::closed;
  holdTicket(*s.there, closed, 20, kThere);
  // 3000: only there, with a line of the menu item that both hold.
  holdTicket(*s.there,
             ticket(QStringLiteral("3000"), QStringLiteral("branch-main"),
                    {line(menuItem(QStringLiteral("tea"), 1, 0), 2)}),
             20, kThere);
  // 4000: open in the editor here; the copy's later version (cancelled) waits.
  holdTicket(*s.here, ticket(QStringLiteral("4000")), 10, kHere);
  auto cancelled = ticket(QStringLiteral("4000"));
  cancelled->status = models::TicketStatus::cancelled;
  holdTicket(*s.there, cancelled, 20, kThere);
  store::internals(*s.here).setActiveTicket(s.here->ticketById(QStringLiteral("4000")));

  s.here.clock->set(TwoStores::at(60));
  const auto counts = s.here->takeUpCopy(*s.there, TwoStores::at(30));
  EXPECT_EQ(counts.added, 1);
  EXPECT_EQ(counts.modified, 3);

  const auto t1040 = s.here->ticketById(QStringLiteral("1040"));
  EXPECT_EQ(paymentIds(*t1040), QStringList{"p-here"});
  EXPECT_EQ(t1040->lines[0]->quantity, 2);
  // Neither side held this version: it is newer than both, and this installation's.
  EXPECT_EQ(s.here->stampOf(RecordKind::ticket, QStringLiteral("1040")),
            (RecordStamp{TwoStores::at(60), kHere, false}));
  const auto t1387 = s.here->ticketById(QStringLiteral("1387"));
  EXPECT_EQ(paymentIds(*t1387), QStringList{"p-there"});
  EXPECT_EQ(t1387->note, "offline note");
  EXPECT_EQ(s.here->stampOf(RecordKind::ticket, QStringLiteral("1387"))->installationId, kHere);
  EXPECT_EQ(s.here->ticketById(QStringLiteral("2001"))->status, models::TicketStatus::closed);
  EXPECT_EQ(s.here->stampOf(RecordKind::ticket, QStringLiteral("2001")),
            (RecordStamp{TwoStores::at(20), kThere, false}));
  const auto t3000 = s.here->ticketById(QStringLiteral("3000"));
  ASSERT_TRUE(t3000);
  EXPECT_EQ(t3000->lines[0]->item, s.here->menuItemById(QStringLiteral("tea")));
  EXPECT_EQ(s.here->ticketById(QStringLiteral("4000"))->status, models::TicketStatus::open);

  // What the copy lacks of this installation's work: the two versions made here.
  std::vector<store::RecordKey> beyond = s.here->changedHereBeyond(s.there->copyStamps());
  std::sort(beyond.begin(), beyond.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  EXPECT_EQ(beyond, (std::vector<store::RecordKey>{{RecordKind::ticket, QStringLiteral("1040")},
                                                   {RecordKind::ticket, QStringLiteral("1387")}}));

  // The other side takes this one's merge back, and then nothing differs but the editor's order.
  s.there.clock->set(TwoStores::at(70));
  s.there->takeUpCopy(*s.here, TwoStores::at(65));
  EXPECT_EQ(paymentIds(*s.there->ticketById(QStringLiteral("1040"))), QStringList{"p-here"});
  EXPECT_EQ(paymentIds(*s.there->ticketById(QStringLiteral("1387"))), QStringList{"p-there"});
  EXPECT_EQ(s.there->stampOf(RecordKind::ticket, QStringLiteral("1040")),
            s.here->stampOf(RecordKind::ticket, QStringLiteral("1040")));
  store::internals(*s.here).setActiveTicket(nullptr);
  const auto last = s.here->takeUpCopy(*s.there, TwoStores::at(75));
  EXPECT_EQ(last.modified, 1);  // 4000 at last
  EXPECT_TRUE(s.here->takeUpCopy(*s.there, TwoStores::at(75)).empty());
}

TEST(TakeUp, WhatTheCounterStandsOnIsNotRemovedByACopy) {
  TwoStores s;
  // The copy removed the only location, the main branch and the signed-in user, later than any
  // change here.
  const auto huda = user(QStringLiteral("huda"), QStringLiteral("1234"), true);
  {
    auto tx = s.here->transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
    store::internals(*s.here).insert(huda);
  }
  store::internals(*s.here).setCurrentUser(s.here->userById(QStringLiteral("huda")));
  {
    auto tx = s.there->transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
    auto in = store::internals(*s.there);
    in.erase(s.there->locations().front());
    in.erase(s.there->branches().front());
    for (const auto& [kind, id] :
         {std::pair{RecordKind::location, QStringLiteral("loc1")},
          std::pair{RecordKind::branch, QString::fromUtf16(models::kMainBranchId)},
          std::pair{RecordKind::user, QStringLiteral("huda")}})
      tx.stamp(kind, id, RecordStamp{TwoStores::at(100), kThere, true});
  }
  s.here->takeUpCopy(*s.there, TwoStores::at(100));
  EXPECT_TRUE(s.here->userById(QStringLiteral("huda")));
  EXPECT_EQ(s.here->locations().size(), 1u);
  EXPECT_TRUE(std::any_of(s.here->branches().begin(), s.here->branches().end(), [](const auto& b) {
    return b->id == QString::fromUtf16(models::kMainBranchId);
  }));
}

// What a new installation does to its settings while it joins the restaurant (its own link to the
// cloud, what the restaurant's record says, a token drawn in place of the placeholder) dates no
// newer version of them than the copy's: the copy's settings are taken up, this installation's
// own fields stay.
TEST(TakeUp, JoiningTheRestaurantLeavesTheCopysSettingsNewer) {
  const auto restaurant = [] {
    auto r = std::make_shared<models::AdminRestaurantRecord>();
    r->id = QStringLiteral("owner@grill.example");
    r->restaurantName = QStringLiteral("Grill");
    r->email = QStringLiteral("owner@grill.example");
    r->firestorePath = QStringLiteral("restaurants/grill");
    r->customerMenuLink = QStringLiteral("https://quorvel.app/quorvel?restaurant=grill");
    r->quorvelEnabled = true;
    return r;
  };
  const std::vector<std::pair<const char*, std::function<void(InMemoryPosStore&)>>> steps = {
      {"its link to the cloud",
       [](InMemoryPosStore& s) {
         s.updateSettings([](models::PosSettings& p) {
           p.firebaseProjectId = QStringLiteral("grill-project");
           p.firestoreRestaurantPath = QStringLiteral("restaurants/grill");
           p.databaseMode = models::DatabaseMode::hybridOfflineFirst;
         });
       }},
      {"the restaurant's record",
       [&](InMemoryPosStore& s) { s.applyCloudRestaurantIdentity(restaurant(), {}); }},
      {"a token drawn for the placeholder",
       [&](InMemoryPosStore& s) {
         s.applyCloudRestaurantIdentity(restaurant(), {});
         ASSERT_TRUE(s.currentAdminRestaurantRecord());
         ASSERT_FALSE(identity::isGenericQuorvelToken(s.settings().customerMenuToken));
       }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    TwoStores s;
    s.there.clock->set(TwoStores::at(10));
    s.there->updateSettings(
        [](models::PosSettings& p) { p.sellerTaxRegistrationNumber = QStringLiteral("OM-1100"); });
    s.here.clock->set(TwoStores::at(20));
    step(*s.here);
    s.here->takeUpCopy(*s.there, TwoStores::at(15));
    EXPECT_EQ(s.here->settings().sellerTaxRegistrationNumber, QStringLiteral("OM-1100"));
    EXPECT_EQ(s.here->settings().installedDeviceId, kHere);
  }
}

}  // namespace
}  // namespace store_test
