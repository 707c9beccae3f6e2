// The orders list and the kitchen follow the store order by order where a notification names the
// orders it changed, and walk every order again where it does not: either way they must show what
// a screen made afresh on the same store shows.
#include "ui/widgets/ticket_list_follower.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "models/ticket.h"
#include "order_screens_support.h"
#include "support/busy_day.h"
#include "support/screen_fixture.h"
#include "support/store_internals.h"
#include "ui/screens/kitchen_screen.h"
#include "ui/screens/orders_screen.h"
#include "ui/widgets/summary_tile.h"
#include "ui/widgets/ticket_table.h"

namespace {

using models::TicketStatus;
using order_screens::addMenuItem;
using order_screens::at;
using order_screens::chooseEntry;
using order_screens::counterOrder;
using order_screens::pay;
using store::RecordKind;
using store_test::HeldPrintDispatch;
using testsupport::ScreenFixture;
using ui::TicketFilter;
using C = ui::TicketTableModel;

// Everything a list shows: its rows with all their cells, its four counts and which face is up.
struct Shown {
  // One text per row, its cells joined by " | ", so a failed comparison can be read row by row.
  QStringList rows;
  QStringList counts;
  QString face;
  bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by its name and argument type and calls it when a comparison of two Shown
// values fails, so the message lists face, counts and rows instead of raw bytes.
void PrintTo(const Shown& shown, std::ostream* os) {
  *os << "face " << shown.face.toStdString() << ", counts "
      << shown.counts.join(QLatin1Char(' ')).toStdString() << ", rows:";
  for (const QString& row : shown.rows) *os << "\n  " << row.toStdString();
}

const C* modelOf(const QWidget& screen, const char* table) {
  return ScreenFixture::child<ui::TicketTableView>(screen, QString::fromLatin1(table))
      ->ticketModel();
}

// Line breaks inside a cell become slashes so that a row stays on one line: two item lines read "7
// x Tea/1 x Burger", and a status above a payment state reads "Ready/Unpaid".
QString rowText(const C& model, int row) {
  QStringList cells;
  for (int column = 0; column < C::kColumnCount; ++column) {
    cells << model.cellText(row, column).replace(QLatin1Char('\n'), QLatin1Char('/'));
  }
  return cells.join(QStringLiteral(" | "));
}

QStringList rowsOf(const C& model) {
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) rows << rowText(model, row);
  return rows;
}

// The rows as a view draws them: read again only where the model reports a change. The model
// reads its tickets as they are, so a row that changed without being reported would be right in
// the model and stale on the screen.
class DrawnRows {
 public:
  // Reads the rows once at the start; from then on rows_ changes only inside the handlers below.
  // The model must outlive this object, since only a reference is kept.
  explicit DrawnRows(const C& model) : model_(model), rows_(rowsOf(model)) {
    // Whole rows are read again, whichever columns the signal gives. A change reported for too few
    // rows therefore leaves old text here, and the comparison fails.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &context_,
                     [this](const QModelIndex& top, const QModelIndex& bottom) {
                       for (int row = top.row(); row <= bottom.row(); ++row) {
                         rows_[row] = rowText(model_, row);
                       }
                     });
    // The signal arrives when the model already holds the new rows. Going upwards keeps each index
    // right: for rows 1 to 2, the first goes in at 1, the second at 2, and the old row 1 ends at
    // 3.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context_,
                     [this](const QModelIndex&, int first, int last) {
                       for (int row = first; row <= last; ++row) {
                         rows_.insert(row, rowText(model_, row));
                       }
                     });
    // `last` is included in the range, hence the one added: rows 2 to 4 are three rows.
    QObject::connect(
        &model, &QAbstractItemModel::rowsRemoved, &context_,
        [this](const QModelIndex&, int first, int last) { rows_.remove(first, last - first + 1); });
    // A reset or a new layout says nothing of single rows, so here and below the whole list is
    // read again.
    QObject::connect(&model, &QAbstractItemModel::modelReset, &context_,
                     [this] { rows_ = rowsOf(model_); });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, &context_,
                     [this] { rows_ = rowsOf(model_); });
  }
  const QStringList& rows() const { return rows_; }

 private:
  const C& model_;
  QStringList rows_;
  // Receiver of the connections above. Being the last member it is destroyed first, which ends
  // them before rows_ goes.
  QObject context_;
};

// Asks whether the widget would be visible if the screen were. The screens are never shown in
// these tests, so plain isVisible() would be false for both faces.
bool faceUp(const QWidget& screen, const char* name) {
  return ScreenFixture::child<QWidget>(screen, QString::fromLatin1(name))->isVisibleTo(&screen);
}

// With `drawn`, the rows as they were drawn; else as the model has them now.
Shown shownBy(const ui::OrdersScreen& screen, const DrawnRows* drawn = nullptr) {
  // Only the rows can come from `drawn`; counts and face are left empty here and read from the
  // live screen below.
  Shown shown{drawn ? drawn->rows() : rowsOf(*modelOf(screen, "ordersTable")), {}, {}};
  for (const char* tile :
       {"openCountTile", "paidCountTile", "closedCountTile", "cancelledCountTile"}) {
    // The tile is looked up as a plain QWidget and its number read through the "count" property,
    // then turned into text so that both lists fill the same Shown.
    shown.counts << QString::number(ScreenFixture::child<QWidget>(screen, QString::fromLatin1(tile))
                                        ->property("count")
                                        .toInt());
  }
  shown.face = faceUp(screen, "noOrdersFound") ? "No orders found" : "table";
  return shown;
}

Shown shownBy(const ui::KitchenScreen& screen, const DrawnRows* drawn = nullptr) {
  Shown shown{drawn ? drawn->rows() : rowsOf(*modelOf(screen, "kitchenTable")), {}, {}};
  for (const char* tile :
       {"kitchenOpenTile", "kitchenPaidTile", "kitchenClosedTile", "kitchenCancelledTile"}) {
    shown.counts
        << ScreenFixture::child<ui::SummaryTile>(screen, QString::fromLatin1(tile))->value();
  }
  // The kitchen has two empty faces, one for no orders yet and one for none found; the table is
  // taken to be up only when neither of them is.
  shown.face = faceUp(screen, "noOrdersYet")
                   ? "No orders yet"
                   : (faceUp(screen, "noOrdersFound") ? "No orders found" : "table");
  return shown;
}

// Screens of both lists with some of their filters, made at the start and following the store
// from then on.
struct Lists {
  // Position i here belongs to orders[i] and drawnOrders[i], and likewise for the kitchens below.
  // The constructor fills the vectors in this order and expectAsMadeNow relies on it.
  static constexpr TicketFilter kOrderFilters[] = {TicketFilter::all, TicketFilter::open,
                                                   TicketFilter::unpaid};
  static constexpr TicketFilter kKitchenFilters[] = {TicketFilter::all, TicketFilter::ready,
                                                     TicketFilter::paid};

  // The filter is chosen before DrawnRows takes its first reading, so that reading is already the
  // filtered list and the signals that follow are changes to it.
  explicit Lists(ScreenFixture& fixture) : f(fixture) {
    for (TicketFilter filter : kOrderFilters) {
      orders.push_back(makeOrders(filter));
      drawnOrders.push_back(std::make_unique<DrawnRows>(*modelOf(*orders.back(), "ordersTable")));
    }
    for (TicketFilter filter : kKitchenFilters) {
      kitchens.push_back(makeKitchen(filter));
      drawnKitchens.push_back(
          std::make_unique<DrawnRows>(*modelOf(*kitchens.back(), "kitchenTable")));
    }
  }

  std::unique_ptr<ui::OrdersScreen> makeOrders(TicketFilter filter) {
    auto screen = std::make_unique<ui::OrdersScreen>(f.scope());
    chooseEntry(*ScreenFixture::child<QComboBox>(*screen, "orderFilter"), static_cast<int>(filter));
    return screen;
  }
  std::unique_ptr<ui::KitchenScreen> makeKitchen(TicketFilter filter) {
    auto screen = std::make_unique<ui::KitchenScreen>(f.scope());
    chooseEntry(*ScreenFixture::child<QComboBox>(*screen, "kitchenFilter"),
                static_cast<int>(filter));
    return screen;
  }

  // Every followed screen shows what one made now shows.
  void expectAsMadeNow(const std::string& step) {
    // The followed screen gives its rows as drawn, the fresh one its rows straight from the model.
    // A row wrong in the model and a row changed without a signal both show up as a difference.
    for (std::size_t i = 0; i < orders.size(); ++i) {
      const TicketFilter filter = kOrderFilters[i];
      EXPECT_EQ(shownBy(*orders[i], drawnOrders[i].get()), shownBy(*makeOrders(filter)))
          << step << ": orders list, " << ui::ticketFilterLabel(filter).toStdString();
    }
    for (std::size_t i = 0; i < kitchens.size(); ++i) {
      const TicketFilter filter = kKitchenFilters[i];
      EXPECT_EQ(shownBy(*kitchens[i], drawnKitchens[i].get()), shownBy(*makeKitchen(filter)))
          << step << ": kitchen, " << ui::ticketFilterLabel(filter).toStdString();
    }
  }

  ScreenFixture& f;
  std::vector<std::unique_ptr<ui::OrdersScreen>> orders;
  std::vector<std::unique_ptr<ui::KitchenScreen>> kitchens;
  // Declared after the screens so that they are destroyed before them: each DrawnRows refers to a
  // model that belongs to a screen.
  std::vector<std::unique_ptr<DrawnRows>> drawnOrders;
  std::vector<std::unique_ptr<DrawnRows>> drawnKitchens;
};

// A day at the counter (8 August) after an order of yesterday, with a second branch that has an
// order of its own.
struct CounterDay {
  // Leaves five orders in the main branch and one in Souq. Souq is selected just for its own
  // order, and the main branch is selected again before the others are made.
  explicit CounterDay(ScreenFixture& fixture) : f(fixture), s(fixture.store()) {
    burger = addMenuItem(s, QStringLiteral("Burger"), 2.5, QStringLiteral("برغر"));
    tea = addMenuItem(s, QStringLiteral("Tea"), 1, QStringLiteral("شاي"));
    souq = s.addBranch({.name = QStringLiteral("Souq")});
    EXPECT_TRUE(s.selectBranch(souq->id));
    counterOrder(f, at(8, 9, 0), {{tea, 1}});
    EXPECT_TRUE(s.selectBranch(QStringLiteral("branch-main")));
    yesterday = counterOrder(f, at(7, 20, 0), {{burger, 1}});
    first = counterOrder(f, at(8, 9, 30), {{burger, 2}});
    second = counterOrder(f, at(8, 10, 0), {{tea, 1}, {burger, 1}});
    third = counterOrder(f, at(8, 10, 30), {{tea, 2}});
    single = counterOrder(f, at(8, 11, 0), {{tea, 1}});
    // Paid in full but not closed, so this order counts both as open and as paid.
    pay(s, yesterday, yesterday->total());
    // Later than the orders above, and the clock then stands still: guest orders made one after
    // the other get the same moment, which puts the order of ties to the test.
    f.clock->set(at(8, 12, 0));
  }

  std::shared_ptr<const models::Ticket> guestOrder(const QString& table) {
    return s.createQuorvelOrder({}, table, {}, {}, {}, QStringLiteral("no onion"),
                                {{burger, 2, nullptr, {}}}, {}, {});
  }

  ScreenFixture& f;
  store::InMemoryPosStore& s;
  std::shared_ptr<const models::MenuItem> burger, tea;
  std::shared_ptr<const models::RestaurantBranch> souq;
  // The store changes these tickets in place, so the tests read the present status, lines and
  // balance through them. That ends once a test puts copies into the list, as the rewriting test
  // does.
  std::shared_ptr<const models::Ticket> yesterday, first, second, third, single;
};

// Runs one day's changes in sequence on the same screens and compares after each step. The steps
// build on one another, so moving or removing one can break those after it.
TEST(TicketListFollower, EachChangeTheListsAreToldAboutShowsAsOnAScreenMadeAfresh) {
  ScreenFixture f;
  CounterDay c(f);
  auto& s = c.s;
  auto printer = std::make_shared<HeldPrintDispatch>();
  // Keeps print jobs until the test answers them, so that the result of a print comes back at a
  // moment the step chooses.
  s.setPrintDispatch(printer);
  Lists lists(f);
  // Filled by the first two steps. The lambdas capture them by reference, so later steps see the
  // orders although the list of steps is built before they exist.
  std::shared_ptr<const models::Ticket> guest, sameMoment;

  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"a guest's order from a phone", [&] { guest = c.guestOrder(QStringLiteral("12")); }},
      {"another in the same moment", [&] { sameMoment = c.guestOrder(QStringLiteral("4")); }},
      {"the earlier of the two is ready",
       [&] { EXPECT_TRUE(s.updateTicketStatus(guest, TicketStatus::ready)); }},
      {"and open again", [&] { EXPECT_TRUE(s.updateTicketStatus(guest, TicketStatus::open)); }},
      {"ready, then paid in part",
       [&] {
         EXPECT_TRUE(s.updateTicketStatus(c.first, TicketStatus::ready));
         // 1 against two burgers at 2.5 leaves a balance, which the next step pays.
         pay(s, c.first, 1);
       }},
      {"paid in full and closed",
       [&] {
         pay(s, c.first, c.first->balance());
         EXPECT_TRUE(s.updateTicketStatus(c.first, TicketStatus::closed));
       }},
      {"a cancellation the store refuses: the receipt was issued",
       [&] { EXPECT_FALSE(s.updateTicketStatus(c.first, TicketStatus::cancelled)); }},
      {"a line more on an open order",
       [&] {
         // addItem takes no order: it works on the selected one. The editor stays open on purpose,
         // as the next step goes on in it and closes it.
         s.selectTicket(c.second);
         EXPECT_TRUE(s.addItem(c.tea));
       }},
      {"a gift and a return on the order in the editor",
       [&] {
         // The order has at least a tea and a burger line, so front and back are different lines
         // and gift and return do not meet on one.
         EXPECT_TRUE(s.toggleGift(c.second->lines.front()));
         EXPECT_TRUE(s.toggleReturn(c.second->lines.back()));
         s.closeActiveTicketEditor();
       }},
      {"the last line of an unpaid order taken off: the order goes",
       [&] {
         s.selectTicket(c.single);
         // Takes off exactly what the line holds, 1 - 1 = 0, which removes the line and with it
         // the order.
         EXPECT_TRUE(s.changeQuantity(c.single->lines.front(), -c.single->lines.front()->quantity));
         s.closeActiveTicketEditor();
       }},
      {"cancelled", [&] { EXPECT_TRUE(s.updateTicketStatus(c.third, TicketStatus::cancelled)); }},
      {"a WhatsApp number and consent",
       [&] { s.updateTicketWhatsApp(sameMoment, true, QStringLiteral("96891234567")); }},
      {"a kitchen ticket printed, its result back",
       [&] {
         s.queueKitchenPrint(*guest);
         QCoreApplication::processEvents();
         // The held jobs are moved out before their callbacks run, so a job queued by a callback
         // would not change the list being walked.
         for (auto& held : std::exchange(printer->held, {})) held.done({true, QString()});
       }},
      {"an editor opened and closed on a new draft",
       [&] {
         s.openQuickSale();
         s.closeActiveTicketEditor();
       }},
      // A commit of the store's own fields and a draft, in which the selected branch changed
      // beside them: the lists must notice that another branch is active.
      {"another branch chosen among the store's own fields",
       [&] {
         // Holds the changes back until the lambda ends, so branch and draft reach the lists as
         // one commit. Setting the field through the internals goes round selectBranch and what it
         // would announce.
         auto tx = s.transaction();
         store::internals(s).setSelectedBranchId(c.souq->id);
         s.openQuickSale();
         s.closeActiveTicketEditor();
       }},
      {"and back",
       [&] {
         auto tx = s.transaction();
         store::internals(s).setSelectedBranchId(QStringLiteral("branch-main"));
         s.openQuickSale();
         s.closeActiveTicketEditor();
       }},
      {"the currency",
       [&] {
         s.updateSettings([](models::PosSettings& p) { p.currency = QStringLiteral("SAR"); });
       }},
      {"the kitchen's language",
       [&] {
         // Burger and Tea were given Arabic names in CounterDay, so a change of language has other
         // item names to show.
         s.updateSettings(
             [](models::PosSettings& p) { p.kitchenLanguageCode = QStringLiteral("ar"); });
       }},
      {"the counter's language",
       [&] {
         s.updateSettings([](models::PosSettings& p) { p.languageCode = QStringLiteral("ar"); });
       }},
      {"an item renamed",
       [&] {
         store::InMemoryPosStore::MenuItemDetails renamed;
         // Category and price are carried over from the item, so that only its two names change.
         renamed.categoryId = c.tea->categoryId;
         renamed.name = QStringLiteral("Karak tea");
         renamed.nameAr = QStringLiteral("شاي كرك");
         renamed.price = c.tea->price;
         s.updateMenuItem(c.tea, renamed);
       }},
  };
  // Checks the starting state first, so that a difference already there is not blamed on the first
  // step.
  lists.expectAsMadeNow("at first");
  for (const Step& step : steps) {
    step.run();
    // Lets pending updates of the screens run before they are compared.
    f.settle();
    lists.expectAsMadeNow(step.name);
  }
  // The steps did what they say.
  EXPECT_EQ(s.ticketById(c.single->id), nullptr);
  // Also shows that the refused cancellation left the order closed.
  EXPECT_EQ(c.first->status, TicketStatus::closed);
  EXPECT_TRUE(c.second->lines.front()->gifted);
}

// Replaces the records beneath the lists, first the orders and then the whole store. With no order
// named, the lists can't rely on being told which rows to refresh.
TEST(TicketListFollower, AListRewrittenAsAWholeShowsChangesNobodyNamed) {
  ScreenFixture f;
  CounterDay c(f);
  Lists lists(f);
  auto& s = c.s;
  // The first filter is `all`, so the rows and counts checked below cover the whole branch.
  auto& kitchen = *lists.kitchens.front();

  // The orders rewritten as a whole, as a load does, without a word of which changed: the lists
  // walk every order again.
  store::internals(s).rewriteList<models::Ticket>([&](store::RecordList<models::Ticket>& list) {
    for (auto& held : list) {
      // A copy, since the held tickets are const. It still shares its line objects with the old
      // ticket, which is why the line is copied as well before its quantity changes.
      auto ticket = std::make_shared<models::Ticket>(*held);
      // Compares pointers, which works only because `held` is replaced at the end of the round.
      if (held == c.second) {
        ticket->status = TicketStatus::ready;
        auto line = std::make_shared<models::TicketLine>(*ticket->lines.front());
        line->quantity = 7;
        ticket->lines.front() = line;
      } else if (held == c.third) {
        ticket->number = QStringLiteral("7777");
      } else if (held == c.single) {
        ticket->branchId = c.souq->id;
      }
      // Each order gets a new object, changed or not, so a row that went on using its old ticket
      // would show the old values.
      held = ticket;
    }
  });
  f.settle();
  lists.expectAsMadeNow("after the orders were rewritten as a whole");
  const QStringList rows = shownBy(kitchen).rows;
  ASSERT_EQ(rows.size(), 4);  // the order moved to the other branch is gone
  // Newest first: with the 11:00 order moved to Souq, the one of 10:30 leads and the one of 10:00
  // follows.
  EXPECT_TRUE(rows[0].startsWith("7777 | ")) << rows[0].toStdString();
  EXPECT_TRUE(rows[1].contains("7 x Tea/1 x Burger")) << rows[1].toStdString();
  EXPECT_TRUE(rows[1].contains("Ready/Unpaid")) << rows[1].toStdString();
  // Open are yesterday's order, the first and the third; the second is ready and not counted as
  // open. The one paid is yesterday's, counted among the open ones too.
  EXPECT_EQ(shownBy(kitchen).counts, (QStringList{"3", "1", "0", "0"}));

  // Another store in the scope's place (a backup import): its orders and nothing else.
  auto next =
      store::InMemoryPosStore::seeded({.clock = f.clock, .ids = nullptr, .random = nullptr});
  auto soup = addMenuItem(*next, QStringLiteral("Soup"), 3);
  // `s` and `c` still refer to the store that was replaced, so the next order goes through the
  // fixture.
  f.replaceStore(std::move(next));
  counterOrder(f, at(8, 13, 0), {{soup, 1}});
  f.settle();
  lists.expectAsMadeNow("after the store was replaced");
  EXPECT_EQ(shownBy(kitchen).rows.size(), 1);
}

// The follower itself: how often it walks every order, on the store's own notifications.
TEST(TicketListFollower, FollowsTheOrdersANotificationNamesAndWalksOnlyWhenItMust) {
  ScreenFixture f;
  CounterDay c(f);
  auto& s = c.s;
  C model([](const core::DateTime& t) { return t.toIso8601(); });
  ui::TicketListFollower follower(&model);
  const auto texts = [&s] {
    return C::Texts{.languageCode = s.settings().languageCode, .currency = s.settings().currency};
  };
  // The first walk, done before the connection is made, so that the count starts at a known 1.
  follower.rebuild(s, texts(), {}, TicketFilter::all);
  QObject::connect(&s, &store::InMemoryPosStore::recordsChanged, &model,
                   [&](const store::StoreChange& change) {
                     // The texts are built anew for each notification, so the follower is handed
                     // the currency and language now in force and can tell that they changed.
                     follower.follow(s, change, texts(), {}, TicketFilter::all);
                   });
  // Made after the rebuild, so the spies count only the signals that come from following.
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  ASSERT_EQ(follower.walks(), 1);
  ASSERT_EQ(model.rowCount(), 5);
  // All five orders are open and one, yesterday's, is paid in full.
  EXPECT_EQ(follower.counts(), (ui::TicketListFollower::Counts{5, 5, 1, 0, 0}));

  struct Case {
    const char* name;
    std::function<void()> run;
    // Whether the step must cause a walk. One step may send several notifications, so the check
    // asks for at least one walk, not for an exact number.
    bool walks;
  };
  std::shared_ptr<const models::Ticket> guest;
  const std::vector<Case> cases = {
      {"a status change", [&] { EXPECT_TRUE(s.updateTicketStatus(c.second, TicketStatus::ready)); },
       false},
      {"a guest's order", [&] { guest = c.guestOrder(QStringLiteral("3")); }, false},
      {"one in the same moment, stored last", [&] { c.guestOrder(QStringLiteral("5")); }, false},
      {"a payment", [&] { pay(s, c.third, 1); }, false},
      {"alerts seen", [&] { s.markOrderAlertsSeen(); }, false},
      {"a draft opened and closed",
       [&] {
         s.openQuickSale();
         s.closeActiveTicketEditor();
       },
       false},
      {"every order rewritten, as a load does",
       [&] { store::internals(s).rewriteList<models::Ticket>([](auto&) {}); }, true},
      {"an order gone from the store",
       [&] {
         // The order has a single tea, so one less removes it from the store.
         s.selectTicket(c.single);
         EXPECT_TRUE(s.changeQuantity(c.single->lines.front(), -1));
       },
       true},
      {"the currency changed beside a status change",
       [&] {
         // Both changes arrive in one commit. The order is named, but the currency is part of
         // every row's total, so refreshing that row alone would not do.
         auto tx = s.transaction();
         s.updateSettings([](models::PosSettings& p) { p.currency = QStringLiteral("AED"); });
         EXPECT_TRUE(s.updateTicketStatus(c.second, TicketStatus::open));
       },
       true},
  };
  for (const Case& step : cases) {
    SCOPED_TRACE(step.name);
    const int before = follower.walks();
    step.run();
    EXPECT_EQ(follower.walks() - before > 0, step.walks);
  }
  // What the rows and counts came to, followed and walked by turns.
  ASSERT_EQ(model.rowCount(), 6);
  EXPECT_EQ(model.ticketAt(1), guest);  // the one stored last of that moment comes first
  // The third order has 1 of its 2 paid and does not count as paid, so yesterday's is still the
  // only one.
  EXPECT_EQ(follower.counts(), (ui::TicketListFollower::Counts{6, 6, 1, 0, 0}));
  // Row 3 is the second order, after two guest orders and the third: the one whose status changed
  // together with the currency.
  EXPECT_EQ(model.cellText(3, C::totalColumn).left(3), "AED");
  // One insertion for each guest order at least, and below, one change each for the status and the
  // payment: rows were updated singly, not by a reset.
  EXPECT_GE(inserted.size(), 2);
  EXPECT_GE(changed.size(), 2);
}

}  // namespace
