/*
 * Keeps the active branch's accounting figures, journal, ledger, statement and lists up to date
 * from commit to commit. For each record it remembers what the record gave (sums and keyed lines),
 * so a changed record has its old share taken out and its new one put in. The constructor derives
 * everything once and then listens to the store; a commit that can't be followed record by record
 * has everything derived again and the held lists reset. Within a commit the drawer comes first,
 * then items, stock movements, tickets, bills and vendors, while order costs, bill lines and
 * drawer lines are posted last because they depend on the others. Lists are held weakly, and the
 * journal, ledger and statement books point into the lines kept here.
 */
#include "books/kept_books.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "books/journal_internal.h"
#include "books/kept_lists_internal.h"
#include "core/enum_names.h"

namespace books {

using models::PaymentType;
using models::SaleType;
using store::ChangeAction;
using store::InMemoryPosStore;
using store::RecordKind;
using namespace posting;

namespace {

// ----------------------------------------------------------------------------- where lines sort

constexpr int kSaleTypes = 6;
// Sizes the arrays that are indexed by a payment type's own enum value, so those values have to
// stay within 0 to 2.
constexpr int kPaymentTypes = 3;
// The journal is shown for every sale type (view 0) or for one (view 1 + the type).
constexpr int kViews = 1 + kSaleTypes;
// Seven views give (1 << 7) - 1 = 127, which fits the 8-bit mask. One more sale type would still
// fit, a second one would not.
constexpr std::uint8_t kEveryView = (1u << kViews) - 1;

// The enum value itself is the index into the per-type arrays and the offset of the type's view,
// so the values must run from 0 to 5 without gaps.
int typeIndex(SaleType type) { return static_cast<int>(type); }
std::uint8_t viewBit(int view) { return static_cast<std::uint8_t>(1u << view); }
// A ticket's lines show in the unfiltered view and in the view of its own type: type index 2 gives
// bits 0 and 3, so 1 | 8 = 9.
std::uint8_t typeViews(SaleType type) { return viewBit(0) | viewBit(1 + typeIndex(type)); }

// The journal posts tickets, then the stock of orders no ticket books, bills, vendors, the drawer
// and the stock movements; lines of one instant keep that order (the statement: payments, then
// the drawer).
enum Section : std::int8_t { kTickets, kOrderCosts, kBills, kVendors, kDrawer, kStock };
// These two go into the same section field of a key as the Section values. They can't clash, since
// statement keys are compared only with other statement keys.
constexpr std::int8_t kStatementPayments = 0;
constexpr std::int8_t kStatementDrawer = 1;
// A ticket's own lines come first, then the stock its order used.
constexpr std::int32_t kOrderCostLine = 1000;
// A stock item's lines: its start, then each movement's (at most this many each).
constexpr std::int32_t kLinesPerMovement = 8;

// Both the sort position of a line and its identity. When a record is posted again, a line with an
// equal key is taken for the same line and changed in place, so keys have to come out the same for
// unchanged input.
struct LineKey {
  std::int64_t us = 0;
  std::int64_t order = 0;           // the record's place within its section
  // Points at the key text inside the costs map, whose nodes don't move when the map grows. The
  // lines carrying it have to leave the books before that map entry is erased.
  const QString* number = nullptr;  // the order of a cost no ticket books, by its number
  std::int32_t sub = 0;             // the line's place within its record
  std::int8_t section = 0;
};

// Orders two lines of one instant by section, then record, then order number, then place in the
// record. For a ticket with place 5, its payment (sub 0) comes before the stock its order used
// (sub 1000), and both come before anything of ticket 6.
int compareWithinInstant(const LineKey& a, const LineKey& b) {
  if (a.section != b.section) return a.section < b.section ? -1 : 1;
  if (a.order != b.order) return a.order < b.order ? -1 : 1;
  // Equal pointers mean the same order, so the texts are compared only when the pointers differ.
  // When either key has no number, this step is passed over and sub decides.
  if (a.number != b.number && a.number && b.number) {
    const int byNumber = QString::compare(*a.number, *b.number);
    if (byNumber != 0) return byNumber;
  }
  if (a.sub != b.sub) return a.sub < b.sub ? -1 : 1;
  return 0;
}
// Zero from compareWithinInstant isn't enough, as that function ignores the time. A record whose
// time stamp changed therefore has its line removed and inserted again, not updated.
bool sameKey(const LineKey& a, const LineKey& b) {
  return a.us == b.us && compareWithinInstant(a, b) == 0;
}
// Oldest first, lines of one instant in the order they were posted: the ledger's order.
struct PostedOrder {
  bool operator()(const LineKey& a, const LineKey& b) const {
    return a.us != b.us ? a.us < b.us : compareWithinInstant(a, b) < 0;
  }
};
// Read backwards, newest first with lines of one instant in the order they were posted: the
// journal's order.
struct JournalOrder {
  // Time rises but the order within an instant is reversed. With A and B posted at 10:00 and C at
  // 11:00 the book holds B, A, C, and reading it backwards gives C, A, B: newest first, with A
  // still before B.
  bool operator()(const LineKey& a, const LineKey& b) const {
    return a.us != b.us ? a.us < b.us : compareWithinInstant(a, b) > 0;
  }
};

using JournalBook = kept::Book<LineKey, JournalLine, JournalOrder>;
using LedgerBook = kept::Book<LineKey, JournalLine, PostedOrder>;
using StatementBook = kept::Book<LineKey, AccountStatementEntry, PostedOrder>;

struct JournalRow {
  JournalLine operator()(const JournalBook::Entry& e) const { return *e.line; }
};
// The running balance comes from the book's entry, not from the journal line, which has none. A
// posting earlier in time can thus shift later balances without any stored line being rewritten.
struct LedgerRow {
  LedgerLine operator()(const LedgerBook::Entry& e) const {
    const JournalLine& l = *e.line;
    return {l.date, l.reference, l.accountCode, l.accountName, l.debit, l.credit, e.balance};
  }
};
// Statement lines are stored with a balance of 0; the copy made here gets the running one from the
// entry.
struct StatementRow {
  AccountStatementEntry operator()(const StatementBook::Entry& e) const {
    AccountStatementEntry row = *e.line;
    row.balance = e.balance;
    return row;
  }
};

using JournalView = kept::SpanView<JournalLine, KeptList<JournalLine>, JournalBook, JournalRow>;
using LedgerView = kept::SpanView<LedgerLine, KeptList<LedgerLine>, LedgerBook, LedgerRow>;
using StatementSpan =
    kept::SpanView<AccountStatementEntry, KeptStatement, StatementBook, StatementRow>;

// A missing time stays missing, which leaves that end of the span open.
std::optional<std::int64_t> usOf(const std::optional<core::DateTime>& time) {
  if (!time) return std::nullopt;
  return time->microsecondsSinceEpoch();
}

// A window on the one statement book. Several windows with different dates share the book and its
// running balances, so the balance in a row doesn't depend on the range chosen.
class StatementView final : public StatementSpan {
 public:
  StatementView(std::shared_ptr<StatementBook> book, const DaySpan& days)
      : StatementSpan(std::move(book), usOf(days.first), usOf(days.afterLast)) {}
  // Moves the window's ends only. The dates go through daySpan, as they do when the view is first
  // made, so both ways of setting a range agree.
  void setRange(const std::optional<core::DateTime>& from,
                const std::optional<core::DateTime>& to) override {
    const DaySpan days = daySpan(from, to);
    setSpan(usOf(days.first), usOf(days.afterLast));
  }
};

// The place is stored beside the ticket so that the sort never reads the ticket itself, whose
// contents may change while the entry is in the list.
struct TicketEntry {
  std::int64_t seq;
  TicketRef ref;
};
struct InStoreOrder {
  bool operator()(const TicketEntry& a, const TicketEntry& b) const { return a.seq < b.seq; }
};
struct TicketRow {
  TicketRef operator()(const TicketEntry& e) const { return e.ref; }
};
using TicketList = kept::SortedList<TicketRef, TicketEntry, InStoreOrder, TicketRow>;

// Carries the opening time as it was when the entry was made. Removing an entry needs that old
// time, because the ticket may already show a new one.
struct ReceivableEntry {
  std::int64_t openedUs;
  std::int64_t seq;
  TicketRef ref;
};
// Tickets opened at the same instant fall back to store order, which also makes every entry's
// position unique.
struct NewestOpenedFirst {
  bool operator()(const ReceivableEntry& a, const ReceivableEntry& b) const {
    return a.openedUs != b.openedUs ? a.openedUs > b.openedUs : a.seq < b.seq;
  }
};
struct ReceivableRow {
  TicketRef operator()(const ReceivableEntry& e) const { return e.ref; }
};
using ReceivableList =
    kept::SortedList<TicketRef, ReceivableEntry, NewestOpenedFirst, ReceivableRow>;

struct MovementEntry {
  std::int64_t ordinal;
  StockMovementRef ref;
};
// Goes by the order in which the movements were recorded, not by their time stamp, so a back-dated
// movement still stands at the top when it is entered.
struct NewestMadeFirst {
  bool operator()(const MovementEntry& a, const MovementEntry& b) const {
    return a.ordinal > b.ordinal;
  }
};
struct MovementRow {
  StockMovementRef operator()(const MovementEntry& e) const { return e.ref; }
};
using MovementList =
    kept::SortedList<StockMovementRef, MovementEntry, NewestMadeFirst, MovementRow>;

// ------------------------------------------------------------------------- what records gave

// The lines a record gave a book, each with its key, and the views that show them.
template <typename Line>
struct Parts {
  // Runs parallel to keys. Books hold pointers to these elements, so the vector may be moved (its
  // elements keep their addresses) but not resized or dropped while a book still has entries for
  // it.
  std::vector<Line> lines;
  std::vector<LineKey> keys;
  // One bit per view; 0 means that no view shows the lines, which is also how an empty set is
  // marked.
  std::uint8_t views = 0;
};
using JournalParts = Parts<JournalLine>;
using StatementParts = Parts<AccountStatementEntry>;

// Compares what a reader sees. The key has already matched by the time this is asked, so the
// answer only tells the book whether the row has to be announced as changed.
bool sameLine(const JournalLine& a, const JournalLine& b) {
  return a.date == b.date && a.debit == b.debit && a.credit == b.credit &&
         a.reference == b.reference && a.accountCode == b.accountCode &&
         a.accountName == b.accountName && a.memo == b.memo;
}
bool sameLine(const AccountStatementEntry& a, const AccountStatementEntry& b) {
  return a.date == b.date && a.debit == b.debit && a.credit == b.credit &&
         a.reference == b.reference && a.description == b.description;
}

// The ledger's account of a line: its chart row, or one more for 3000.
int ledgerAccountOf(const JournalLine& line) {
  // Account 3000 has no chart row but still needs a running balance of its own in the ledger, so
  // it takes index 12, one past the last row.
  const int row = chartRowOf(line.accountCode);
  return row < 0 ? kChartRows : row;
}
// Turns a line into a change of its account's balance. A debit of 100 on 1000 gives +100, and a
// credit of 100 on a credit-normal account gives +100 as well; a debit there gives -100.
double ledgerChangeOf(const JournalLine& line) {
  return isDebitNormal(line.accountCode) ? line.debit - line.credit : line.credit - line.debit;
}

// Local calendar days and months as numbers that sort as they do.
int dayNumberOf(const core::DateTime& time) {
  // The day is taken in local time, so a sale shortly after midnight counts for the day the shop's
  // clock showed.
  const core::DateTime local = time.toLocal();
  // 9 March 2024 becomes 20240309. The numbers have gaps between months, so they serve for
  // comparing and looking up, not for counting days.
  return local.year() * 10000 + local.month() * 100 + local.day();
}
int monthNumberOf(const core::DateTime& time) {
  const core::DateTime local = time.toLocal();
  // Neighbouring months differ by exactly 1, across a new year too: March 2024 is 2024 * 12 + 2 =
  // 24290. The profit and loss buckets count on that.
  return local.year() * 12 + (local.month() - 1);
}

// What a ticket counts for in the figures and lists (nothing when it is not of the branch).
struct TicketCount {
  // While this is false the other members keep their defaults. A default TicketCount therefore
  // also stands for a ticket that is gone.
  bool counted = false;
  bool posts = false;
  bool paid = false;
  bool receivable = false;
  bool online = false;
  SaleType type = SaleType::table;
  // Records which types were taken, whatever the amounts. Types 0 and 2 give 1 | 4 = 5, and the
  // mask is part of the index of the ticket's sales cell.
  std::uint8_t paymentMask = 0;  // bit per payment type taken
  QString number;
  std::int64_t openedUs = 0;
  int day = 0;
  // Set only for a ticket with a payment, and read only then. The day above follows the opening
  // time instead, so one ticket can count in the sales of one month and the profit of the next.
  int month = 0;  // of its first payment
  double total = 0, tax = 0, discount = 0, menuCost = 0, balance = 0;
  std::array<double, kPaymentTypes> payments{};
};

// What a ticket last gave the books. The count has to be a copy of the figures as they were, since
// the ticket may be changed in place and its old numbers could then no longer be subtracted.
struct TicketFacts {
  TicketRef ref;
  std::int64_t seq = 0;
  TicketCount count;
  JournalParts journal;  // without the stock its order used
  StatementParts statement;
};

// The drawer movement's share in the sums, signed as it was added, so that exactly this can be
// taken out again.
struct CashCount {
  bool counted = false;
  bool drawerStock = false;  // a drawer stock purchase or an initial stock purchase
  bool billPayment = false;
  double drawer = 0;
  double expense = 0;
  int month = 0;
};

struct CashFacts {
  std::shared_ptr<const models::CashMovement> ref;
  // Rises with age reversed: the oldest movement has 0 and each new one the next number. Line keys
  // use it negated, so that of two movements in one instant the newer is posted first, as in the
  // store's list.
  std::int64_t ordinal = 0;
  CashCount count;
  JournalParts journal;
  StatementParts statement;
};

struct BillFacts {
  std::shared_ptr<const models::PurchaseBill> ref;
  std::int64_t ordinal = 0;
  bool counted = false;
  // The values last seen. The bill is reached through the same pointer before and after a change,
  // so only these copies can show that its number or vendor became another.
  QString number, vendor;
  JournalParts journal;
};

struct VendorFacts {
  std::shared_ptr<const models::Vendor> ref;
  std::int64_t ordinal = 0;
  JournalParts journal;
};

struct MovementFacts {
  StockMovementRef ref;
  std::int64_t ordinal = 0;
  // Stays -1 for a movement of another branch. An index is kept and not a reference, because the
  // vector of stock books can move its elements when it grows.
  int book = -1;  // of the branch: its stock book
};

struct InventoryFacts {
  std::shared_ptr<const models::InventoryItem> ref;
  int book = -1;  // of the branch: its stock book
};

// One stock item's book as the journal walks it, and what it gave the orders and the bills.
struct StockBookFacts {
  // Places the book's lines among those of other stock items at one instant, and is part of the
  // keys under which its costs and receipts are filed.
  std::int64_t seq = 0;
  StockItemBook book;
  // 0 until a movement other than a recipe's sets a unit cost.
  double firstPrice = 0;
  StockStart start;
  StockWalk walk;  // after its last movement
  // The smallest value stands for a book with no movement walked, so the first one always counts
  // as later.
  std::int64_t lastUs = std::numeric_limits<std::int64_t>::min();
  JournalParts startLines;
  // By movement index, so walking a movement again replaces just the lines that it posted before.
  std::vector<JournalParts> movementLines;
  // Remembered so that walkBook can withdraw what an earlier walk handed to the orders before it
  // hands it over anew.
  std::vector<std::pair<QString, int>> costsGiven;  // order number, movement
  // Together with receiptMovements and the book's seq this rebuilds the keys of the receipts the
  // book gave. The two vectors grow and are cleared together.
  std::vector<std::int64_t> receiptsGiven;          // movement instants, by movement
  std::vector<int> receiptMovements;
};

// The stock an order's recipes used, from the books of the items it took, and the tickets of its
// number that post: the first of them books it (the first of a sale type, in that type's view).
struct OrderCost {
  // One recipe movement's share in an order. Book and movement identify it, so one book's walk can
  // withdraw its shares without touching those of other items in the same order.
  struct Part {
    std::int64_t bookSeq;
    int movement;
    core::DateTime at;
    double value;
  };
  std::vector<Part> parts;                                        // by book, then movement
  std::vector<std::pair<std::int64_t, SaleType>> postingTickets;  // by ticket
  // The lines as the views show them now: one set per ticket that books them, or a single set of
  // their own. The sets' view bits don't overlap.
  std::vector<JournalParts> placed;
};

// The sums are added to and subtracted from for as long as the program runs. Long double leaves
// less rounding behind where it is wider than double.
struct PaidSums {
  long double total = 0, tax = 0, cost = 0;
  std::array<long double, kPaymentTypes> payments{};
};
struct MonthSums {
  long double revenue = 0, cost = 0, expenses = 0;
};
// The reports' tickets of one day, of one sale type and one set of payment types taken.
struct SalesCell {
  // Tickets are grouped this finely because the reports filter by exactly these three things: any
  // filter is answered by adding up cells, without going through the tickets.
  int tickets = 0, paidOrders = 0;
  long double gross = 0, tax = 0, discounts = 0;
  std::array<long double, kPaymentTypes> payments{};
};
// Three payment types make 8 possible sets, so a day holds 6 * 8 = 48 cells.
constexpr int kPaymentMasks = 1 << kPaymentTypes;
using SalesDay = std::array<SalesCell, kSaleTypes * kPaymentMasks>;

// Books for names that no item has are numbered from 2^40 up, so their lines sort after those of
// the inventory's items whatever the number of items.
constexpr std::int64_t kUnknownItemBooks = std::int64_t{1} << 40;

// A sales list with the filter it was asked for. The filter's dates are turned into day numbers
// once, and a missing date leaves the widest int limit, which lets every day pass.
struct SalesHolder {
  SalesFilter filter;
  bool onlineOnly = false;
  int fromDay = std::numeric_limits<int>::min();
  int toDay = std::numeric_limits<int>::max();
  std::weak_ptr<TicketList> list;

  bool includes(const TicketCount& c) const {
    if (!c.counted || (onlineOnly && !c.online)) return false;
    if (filter.saleType && c.type != *filter.saleType) return false;
    // One payment of the type is enough: a ticket paid partly in cash and partly by card passes a
    // cash filter and a card filter alike.
    if (filter.payment && !(c.paymentMask & (1u << static_cast<int>(*filter.payment)))) {
      return false;
    }
    return c.day >= fromDay && c.day <= toDay;
  }
};

}  // namespace

// =================================================================================== the state

class KeptBooks::State {
 public:
  explicit State(const InMemoryPosStore& s) : store(s) {}

  // Held by reference and read on every commit, so the store must outlive the books.
  const InMemoryPosStore& store;
  std::uint64_t visited = 0;
  int derivations = 0;
  // While set, the replace functions leave the lists alone: their contents are set as a whole
  // afterwards by resetLists.
  bool deriving = false;

  // The branch the books were derived for. Everything kept below depends on it, so another active
  // branch means deriving again.
  QString branchId;
  QString taxLabel;
  std::optional<TicketTexts> texts;

  // --- The records, all branches, by id ---
  std::unordered_map<QString, TicketFacts> tickets;
  // Each of these maps keeps records of other branches too, with nothing counted. followKind needs
  // that, because it compares the map's size with the length of the store's whole list.
  std::unordered_map<QString, CashFacts> cash;
  std::unordered_map<QString, BillFacts> bills;
  std::unordered_map<QString, VendorFacts> vendors;
  std::unordered_map<QString, MovementFacts> movements;
  std::unordered_map<QString, InventoryFacts> inventory;
  // These numbers only go up until the next full derivation. A removed record leaves a gap, which
  // does no harm because only their order matters.
  std::int64_t nextTicketSeq = 0, nextCashOrdinal = 0, nextBillOrdinal = 0, nextVendorOrdinal = 0,
               nextMovementOrdinal = 0, nextInventorySeq = 0, nextUnknownBook = 0;

  // --- The branch's stock, orders' costs, receipts and bills ---
  std::vector<StockBookFacts> stockBooks;
  // If two items share a name, the first keeps it, and movements, which name their item only by
  // text, go to that one.
  QHash<QString, int> bookByName;
  DrawerStock drawer;
  // Holds purchases whether or not the drawer had paid for them when they were walked, so that a
  // cash-out recorded later still finds the book to walk again.
  QHash<QString, int> purchaseKeys;  // drawer purchase keys of the purchases walked, by book
  std::unordered_map<QString, OrderCost> costs;
  // Keyed by instant, book and movement: going through the map gives the receipts by the time they
  // were entered, as billedStock needs them, and the last two parts keep receipts of one instant
  // apart.
  std::map<std::tuple<std::int64_t, std::int64_t, int>, Receipt> receipts;
  BillsByNumber billsByNumber;
  // The drawer movements whose lines depend on the bills; they are posted again when a bill's
  // number or vendor changes.
  QSet<QString> billPayments;  // cash ids

  // --- Sums ---
  std::array<PaidSums, kSaleTypes> paid{};
  long double drawerSum = 0, expenses = 0, receivable = 0;
  std::map<int, MonthSums> months;
  std::map<int, SalesDay> days;
  // Has no place for 3000, so these balances alone don't add up to a closed set of books.
  std::array<long double, kChartRows> chart{};

  // --- Lists handed out, kept while held ---
  std::array<std::weak_ptr<JournalBook>, kViews> journalBooks;
  std::array<std::weak_ptr<LedgerBook>, kViews> ledgerBooks;
  std::weak_ptr<StatementBook> statementBook;
  // Weak like the books above: a list nobody shows any more isn't kept up, and its slot is cleared
  // at the start of a later commit.
  std::vector<SalesHolder> salesLists;
  std::vector<std::weak_ptr<ReceivableList>> receivableLists;
  std::vector<std::weak_ptr<MovementList>> movementLists;
  // Those alive, held for the time of one commit.
  struct Live {
    // Strong pointers, so that no list can vanish between two steps of a commit after some of its
    // changes were told.
    std::array<std::shared_ptr<JournalBook>, kViews> journal;
    std::array<std::shared_ptr<LedgerBook>, kViews> ledger;
    std::shared_ptr<StatementBook> statement;
    std::vector<std::pair<const SalesHolder*, std::shared_ptr<TicketList>>> sales;
    std::vector<std::shared_ptr<ReceivableList>> receivables;
    std::vector<std::shared_ptr<MovementList>> movements;
  } live;

  // --- A commit's work ---
  std::unordered_set<QString> dirtyNumbers;
  // Filled during the commit and worked off at its end, because a bill payment's lines need the
  // bills as they stand after the commit.
  QSet<QString> dirtyCash;
  std::vector<int> dirtyBooks;    // to walk again from their start
  std::vector<int> touchedBooks;  // to check their start
  bool billsDirty = false;
  bool billNumbersDirty = false;

  // ------------------------------------------------------------------------- lists: in & out

  void holdLive() {
    for (int v = 0; v < kViews; ++v) {
      live.journal[v] = journalBooks[v].lock();
      live.ledger[v] = ledgerBooks[v].lock();
    }
    live.statement = statementBook.lock();
    // Expired holders go before the pointers below are taken. Those pointers lead into salesLists,
    // so the vector must not change again until releaseLive.
    std::erase_if(salesLists, [](const SalesHolder& h) { return h.list.expired(); });
    for (const SalesHolder& h : salesLists) live.sales.emplace_back(&h, h.list.lock());
    std::erase_if(receivableLists, [](const auto& w) { return w.expired(); });
    for (const auto& w : receivableLists) live.receivables.push_back(w.lock());
    std::erase_if(movementLists, [](const auto& w) { return w.expired(); });
    for (const auto& w : movementLists) live.movements.push_back(w.lock());
  }
  void releaseLive() { live = Live{}; }

  template <typename BookType, typename Line>
  static typename BookType::Entry entryOf(const Parts<Line>& parts, std::size_t i, bool balances) {
    // The entry points at the line and doesn't copy it, so the parts passed in have to be the ones
    // that stay in the state.
    typename BookType::Entry e;
    e.key = parts.keys[i];
    e.line = &parts.lines[i];
    if constexpr (std::is_same_v<Line, JournalLine>) {
      // The journal shows no balances, so its entries keep the default account and change. They
      // then never look like a change of account in rediff.
      if (balances) {
        e.account = ledgerAccountOf(parts.lines[i]);
        e.change = ledgerChangeOf(parts.lines[i]);
      }
    } else {
      e.account = 0;
      // The statement is one single account whose balance grows with money in.
      e.change = parts.lines[i].credit - parts.lines[i].debit;
    }
    return e;
  }

  // Tells a book what a record's lines became: lines of the same key changed in place, the
  // others taken out or put in. Either side may be none.
  template <typename BookType, typename Line>
  static void rediff(BookType& book, const Parts<Line>* old, const Parts<Line>* fresh,
                     bool balances) {
    // Pairs old and new lines by key with a plain search, which suits the few lines that one
    // record posts. A line taken once is marked, so two old lines can't claim the same new one.
    const std::size_t n = old ? old->keys.size() : 0;
    const std::size_t m = fresh ? fresh->keys.size() : 0;
    std::vector<char> matched(m, 0);
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t j = 0;
      while (j < m && (matched[j] || !sameKey(old->keys[i], fresh->keys[j]))) ++j;
      if (j == m) {
        book.remove(old->keys[i]);
        continue;
      }
      matched[j] = 1;
      auto entry = entryOf<BookType>(*fresh, j, balances);
      if (entry.account != entryOf<BookType>(*old, i, balances).account) {
        // Another account now: its balances and the old one's run again.
        book.remove(old->keys[i]);
        book.insert(std::move(entry));
        continue;
      }
      // Called even when the text and amounts are the same: the entry still points at the old
      // line's storage, which is dropped once the caller replaces the parts.
      book.update(entry, !sameLine(old->lines[i], fresh->lines[j]));
    }
    for (std::size_t j = 0; j < m; ++j) {
      if (!matched[j]) book.insert(entryOf<BookType>(*fresh, j, balances));
    }
  }

  void countChart(const JournalParts& parts, long double sign) {
    for (const JournalLine& line : parts.lines) {
      const int row = chartRowOf(line.accountCode);
      // Lines on 3000 have no row and are left out of the chart.
      if (row >= 0) chart[static_cast<std::size_t>(row)] += sign * ledgerChangeOf(line);
    }
  }

  // What a record's journal lines became (the lines of several parts, at most one per view).
  void replaceJournal(std::vector<JournalParts>& old, std::vector<JournalParts> fresh) {
    // Takes a record's lines from their old state to the new one in the held books and in the
    // chart. The books must be told first, while both sets of lines exist; the old set is dropped
    // by the move at the end, which leaves the new lines at the addresses the books were given.
    if (!deriving) {
      for (int v = 0; v < kViews; ++v) {
        if (!live.journal[v] && !live.ledger[v]) continue;
        const JournalParts* before = nullptr;
        const JournalParts* after = nullptr;
        // A view shows at most one of the sets, so finding the set with its bit is enough. A cost
        // that passes from one ticket to another shows up here as a different set before and
        // after.
        for (const JournalParts& p : old) {
          if (p.views & viewBit(v)) before = &p;
        }
        for (const JournalParts& p : fresh) {
          if (p.views & viewBit(v)) after = &p;
        }
        if (!before && !after) continue;
        if (live.journal[v]) rediff(*live.journal[v], before, after, false);
        if (live.ledger[v]) rediff(*live.ledger[v], before, after, true);
      }
    }
    // Only the sets of the unfiltered view count for the chart. A line shown both there and under
    // its sale type is thus added once, not twice.
    for (const JournalParts& p : old) {
      if (p.views & viewBit(0)) countChart(p, -1);
    }
    for (const JournalParts& p : fresh) {
      if (p.views & viewBit(0)) countChart(p, 1);
    }
    old = std::move(fresh);
  }
  void replaceJournal(JournalParts& old, JournalParts fresh) {
    // Moving the parts into vectors and back keeps the lines at their addresses, so the books'
    // pointers hold throughout.
    std::vector<JournalParts> before;
    before.push_back(std::move(old));
    std::vector<JournalParts> after;
    after.push_back(std::move(fresh));
    replaceJournal(before, std::move(after));
    old = std::move(before.front());
  }

  void replaceStatement(StatementParts& old, StatementParts fresh) {
    if (!deriving && live.statement) {
      // An empty set is passed as none, so rediff does only the removing or only the inserting.
      rediff(*live.statement, old.lines.empty() ? nullptr : &old,
             fresh.lines.empty() ? nullptr : &fresh, true);
    }
    old = std::move(fresh);
  }

  static JournalParts keyed(std::vector<JournalLine> lines, Section section, std::int64_t order,
                            std::int32_t firstSub, std::uint8_t views,
                            const QString* number = nullptr) {
    JournalParts parts;
    // An empty set gets no view bits whatever the caller passed, so replaceJournal doesn't look
    // into it.
    parts.views = lines.empty() ? 0 : views;
    parts.keys.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Lines are numbered from firstSub in the order they were posted. With firstSub 24, three
      // lines get 24, 25 and 26, and lines of one instant keep that order.
      parts.keys.push_back({lines[i].date.microsecondsSinceEpoch(), order, number,
                            firstSub + static_cast<std::int32_t>(i), section});
    }
    parts.lines = std::move(lines);
    return parts;
  }

  // ---------------------------------------------------------------------------------- tickets

  TicketCount countOf(const models::Ticket& t) const {
    TicketCount c;
    // A ticket of another branch is returned uncounted with everything at zero, so the callers
    // treat it just like one that is gone.
    if (t.branchId != branchId) return c;
    c.counted = true;
    c.posts = ticketPosts(t);
    c.paid = !t.payments.empty();
    c.online = isOnlineSale(t);
    c.type = t.saleType;
    c.number = t.number;
    c.openedUs = t.openedAt.microsecondsSinceEpoch();
    c.day = dayNumberOf(t.openedAt);
    c.total = t.total();
    c.tax = t.tax();
    c.discount = t.discount;
    c.balance = t.balance();
    // A difference of up to a thousandth is taken for rounding and not for a debt. A cancelled
    // ticket never owes here, as it isn't business.
    c.receivable = isBusinessTicket(t) && t.total() - t.paid() > 0.001;
    for (const auto& payment : t.payments) {
      const int k = static_cast<int>(payment->type);
      // Several payments of one type add up, while the mask below records the type once.
      c.payments[static_cast<std::size_t>(k)] += payment->amount;
      c.paymentMask |= static_cast<std::uint8_t>(1u << k);
    }
    if (c.paid) {
      // Worked out for paid tickets only, since the sums of cost read it for no others. It is the
      // ticket's own cost of goods, not the recipe stock that the journal books.
      c.menuCost = InMemoryPosStore::ticketCostOfGoods(t);
      c.month = monthNumberOf(t.payments.front()->paidAt);
    }
    return c;
  }

  // Called with -1 and the old figures, then with +1 and the new ones. Cells and months that fall
  // back to nothing stay in their maps.
  void countTicket(const TicketCount& c, long double sign) {
    if (c.paid) {
      PaidSums& p = paid[static_cast<std::size_t>(typeIndex(c.type))];
      // A ticket with any payment counts with its whole total. With 20 paid of 50, the total rises
      // by 50 and the payments by 20, and the missing 30 are in the receivables if the ticket is
      // business.
      p.total += sign * c.total;
      p.tax += sign * c.tax;
      p.cost += sign * c.menuCost;
      for (int k = 0; k < kPaymentTypes; ++k) p.payments[k] += sign * c.payments[k];
      MonthSums& month = months[c.month];
      month.revenue += sign * (c.total - c.tax);
      month.cost += sign * c.menuCost;
    }
    if (c.receivable) receivable += sign * c.balance;
    // Cells lie by sale type first, then by the set of payment types: type index 2 with mask 5 is
    // cell 2 * 8 + 5 = 21. Unlike the sums above, unpaid tickets count here too.
    SalesCell& cell =
        days[c.day][static_cast<std::size_t>(typeIndex(c.type) * kPaymentMasks + c.paymentMask)];
    cell.tickets += static_cast<int>(sign);
    if (c.paid) cell.paidOrders += static_cast<int>(sign);
    cell.gross += sign * c.total;
    cell.tax += sign * c.tax;
    cell.discounts += sign * c.discount;
    for (int k = 0; k < kPaymentTypes; ++k) cell.payments[k] += sign * c.payments[k];
  }

  void tellTicketLists(const TicketFacts& f, const TicketCount& was, const TicketCount& now) {
    if (deriving) return;
    const TicketEntry entry{f.seq, f.ref};
    for (auto& [holder, list] : live.sales) {
      // Asks the filter about the figures before and after the change. The four outcomes are a
      // changed row, a removed one, a new one, or nothing to tell.
      const bool before = holder->includes(was);
      const bool after = holder->includes(now);
      if (before && after) {
        list->changed(entry);
      } else if (before) {
        list->remove(entry);
      } else if (after) {
        list->insert(entry);
      }
    }
    const bool before = was.counted && was.receivable;
    const bool after = now.counted && now.receivable;
    for (const auto& list : live.receivables) {
      // The row can be changed in place only if its opening time, which sorts it, is the same.
      // Otherwise it's removed by the old time and inserted by the new one.
      if (before && after && was.openedUs == now.openedUs) {
        list->changed({now.openedUs, f.seq, f.ref});
        continue;
      }
      if (before) list->remove({was.openedUs, f.seq, f.ref});
      if (after) list->insert({now.openedUs, f.seq, f.ref});
    }
  }

  void postingTicketGone(const QString& number, std::int64_t seq) {
    const auto it = costs.find(number);
    if (it == costs.end()) return;
    // The entry itself stays even if nothing is left in it; placeCost erases it once its lines are
    // out of the books.
    std::erase_if(it->second.postingTickets, [seq](const auto& p) { return p.first == seq; });
    dirtyNumbers.insert(number);
  }
  void postingTicketCame(const QString& number, std::int64_t seq, SaleType type) {
    // Makes an entry for the number even when no stock was taken for it yet, so that stock
    // recorded later finds the ticket that books it.
    auto& posting = costs[number].postingTickets;
    // Kept by store order, because the first ticket of a number is the one that books the order's
    // stock.
    const auto at = std::lower_bound(posting.begin(), posting.end(), seq,
                                     [](const auto& p, std::int64_t s) { return p.first < s; });
    posting.insert(at, {seq, type});
    dirtyNumbers.insert(number);
  }

  // The ticket's figures, rows and lines as it is now (none when `gone`).
  void applyTicket(TicketFacts& f, bool gone) {
    // Serves new, changed and removed tickets alike. The old figures in f.count are needed by
    // every step below and are overwritten only in the last line.
    ++visited;
    const TicketCount now = gone ? TicketCount{} : countOf(*f.ref);
    const TicketCount& was = f.count;
    if (was.counted) countTicket(was, -1);
    if (now.counted) countTicket(now, 1);
    tellTicketLists(f, was, now);

    std::vector<JournalLine> lines;
    // No cost is passed: the stock an order used comes from the stock books and can change without
    // the ticket, so placeCost posts it apart.
    if (now.counted && now.posts) postTicket(*texts, *f.ref, nullptr, lines);
    replaceJournal(f.journal, keyed(std::move(lines), kTickets, f.seq, 0, typeViews(now.type)));

    StatementParts pay;
    // Money received is on the statement whatever the ticket's status, so the payments of a
    // cancelled ticket stay there.
    if (now.counted && now.paid) {
      const QString reference = QStringLiteral("Order ") + f.ref->number;
      const QString sale = models::saleTypeLabel(f.ref->saleType) + QStringLiteral(" sale - ");
      std::int32_t sub = 0;
      for (const auto& payment : f.ref->payments) {
        pay.lines.push_back({payment->paidAt, reference, sale + core::enumName(payment->type), 0.0,
                             payment->amount, 0.0});
        pay.keys.push_back(
            {payment->paidAt.microsecondsSinceEpoch(), f.seq, nullptr, sub++, kStatementPayments});
      }
    }
    replaceStatement(f.statement, std::move(pay));

    const bool wasPosting = was.counted && was.posts;
    const bool isPosting = now.counted && now.posts;
    // Only a change of number, of type or of whether the ticket posts can move an order's stock to
    // another place. Other edits, such as a new payment, leave the cost lines untouched.
    if (wasPosting != isPosting ||
        (isPosting && (was.number != now.number || was.type != now.type))) {
      if (wasPosting) postingTicketGone(was.number, f.seq);
      if (isPosting) postingTicketCame(now.number, f.seq, now.type);
    }
    f.count = now;
  }

  // ------------------------------------------------------------------------------ order costs

  // Where each view shows an order's stock: under the ticket that books it, on its own, or not.
  void placeCost(const QString& number) {
    // Works from the parts and tickets as they are now and replaces all the lines placed before,
    // so it can be called again for the same number without harm.
    const auto it = costs.find(number);
    if (it == costs.end()) return;
    OrderCost& c = it->second;
    std::vector<JournalParts> fresh;
    if (!c.parts.empty()) {
      SaleStockCost cost;
      for (const OrderCost::Part& part : c.parts) {
        // The cost is dated by the earliest of its movements, whichever book gave it.
        if (!cost.known || part.at < cost.at) cost.at = part.at;
        cost.known = true;
        cost.value += part.value;
      }
      std::vector<JournalLine> lines;
      postOrderCost(*texts, number, cost, lines);
      // Nothing is posted when the parts cancel out, for example when a return put back all that a
      // sale took. The earlier lines are then only withdrawn.
      if (!lines.empty()) {
        // The ticket (by its place) each view books it under: -1 on its own, -2 not at all.
        std::array<std::int64_t, kViews> under{};
        // Suppose tickets 3 (type index 0) and 8 (type index 2) share the number. Views 0 and 1
        // find ticket 3, view 3 finds ticket 8, and the rest find none and get -2. With no posting
        // ticket at all, every view gets -1.
        for (int v = 0; v < kViews; ++v) {
          std::int64_t owner = c.postingTickets.empty() ? -1 : -2;
          for (const auto& [seq, type] : c.postingTickets) {
            if (v == 0 || typeIndex(type) == v - 1) {
              owner = seq;
              break;
            }
          }
          under[static_cast<std::size_t>(v)] = owner;
        }
        for (int v = 0; v < kViews; ++v) {
          const std::int64_t owner = under[static_cast<std::size_t>(v)];
          if (owner == -2) continue;
          bool seen = false;
          // Views with the same owner share one set of lines, made at the first of them. In the
          // example that gives two sets: views 0 and 1 under ticket 3, view 3 under ticket 8.
          for (int w = 0; w < v; ++w) seen = seen || under[static_cast<std::size_t>(w)] == owner;
          if (seen) continue;
          std::uint8_t views = 0;
          for (int w = v; w < kViews; ++w) {
            if (under[static_cast<std::size_t>(w)] == owner) views |= viewBit(w);
          }
          // Stock on its own is keyed by the order's number, taken from the map's key so that the
          // pointer lasts. Under a ticket it takes that ticket's place, with sub numbers from 1000
          // so that it follows the ticket's own lines.
          fresh.push_back(owner == -1 ? keyed(lines, kOrderCosts, 0, 0, views, &it->first)
                                      : keyed(lines, kTickets, owner, kOrderCostLine, views));
        }
      }
    }
    replaceJournal(c.placed, std::move(fresh));
    // Has to come after the replacement above, because lines placed on their own point at this
    // entry's key.
    if (c.parts.empty() && c.postingTickets.empty()) costs.erase(it);
  }

  void addCostPart(const QString& number, const OrderCost::Part& part) {
    auto& parts = costs[number].parts;
    // The fixed order by book and movement makes the values add up in the same sequence however
    // the books came to be walked, so rounding can't make a followed cost differ from a derived
    // one.
    const auto at =
        std::lower_bound(parts.begin(), parts.end(), part, [](const auto& a, const auto& b) {
          return std::tie(a.bookSeq, a.movement) < std::tie(b.bookSeq, b.movement);
        });
    parts.insert(at, part);
    dirtyNumbers.insert(number);
  }
  void removeCostPart(const QString& number, std::int64_t bookSeq, int movement) {
    const auto it = costs.find(number);
    if (it == costs.end()) return;
    std::erase_if(it->second.parts, [&](const OrderCost::Part& p) {
      return p.bookSeq == bookSeq && p.movement == movement;
    });
    dirtyNumbers.insert(number);
  }

  // ------------------------------------------------------------------------------------ stock

  StockStart startOf(const StockBookFacts& b) const {
    // The book's first price is passed on only for an item that has no opening cost recorded. In
    // the other cases 0 stands for no price.
    if (!b.book.item || b.book.item->openingCost) return stockStartOf(b.book, drawer, 0.0);
    return stockStartOf(b.book, drawer, b.firstPrice);
  }

  JournalParts startLinesOf(const StockBookFacts& b, const StockStart& start) const {
    std::vector<JournalLine> lines;
    postStockStart(b.book, start, drawer, lines);
    // The start takes sub numbers from 0, and the first movement begins at 8, so the two can't get
    // the same key.
    return keyed(std::move(lines), kStock, b.seq, 0, kEveryView);
  }

  // Walks the book's movement at `index`, the movements before it walked.
  void walkMovement(int bookIndex, int index) {
    // Posting moves b.walk on, so a movement must be walked once per walk and in order. Walking it
    // a second time needs the walk set back first, as walkBook does.
    ++visited;
    StockBookFacts& b = stockBooks[static_cast<std::size_t>(bookIndex)];
    const models::StockMovement& m = *b.book.movements[static_cast<std::size_t>(index)];
    const bool recipe = InMemoryPosStore::isRecipeStockMovement(m);
    // Keeps the first price current when a movement is added at the end. If this changes what the
    // book starts with, settleBooks notices and walks the book again.
    if (b.firstPrice == 0.0 && m.unitCost > 0 && !recipe) b.firstPrice = m.unitCost;
    std::vector<JournalLine> lines;
    const MovementPosting posted = postStockMovement(b.book, m, drawer, b.walk, lines);
    if (static_cast<std::size_t>(index) >= b.movementLines.size()) {
      b.movementLines.resize(static_cast<std::size_t>(index) + 1);
    }
    // The movement at index 2 gets the sub numbers from 24 to 31. What an earlier walk posted at
    // this index is replaced, not added to.
    replaceJournal(
        b.movementLines[static_cast<std::size_t>(index)],
        keyed(std::move(lines), kStock, b.seq, (index + 1) * kLinesPerMovement, kEveryView));
    if (!posted.order.isEmpty()) {
      // The order number is a view into text it doesn't own, so it is copied before it's kept.
      const QString number = posted.order.toString();
      addCostPart(number, {b.seq, index, m.createdAt, posted.saleValue});
      b.costsGiven.emplace_back(number, index);
    }
    if (posted.receipt) {
      receipts[{posted.receipt->enteredAt.microsecondsSinceEpoch(), b.seq, index}] =
          *posted.receipt;
      b.receiptsGiven.push_back(posted.receipt->enteredAt.microsecondsSinceEpoch());
      b.receiptMovements.push_back(index);
      // A new receipt can change how much of any bill is for stock, so all the bills are posted
      // again at the end of the commit.
      billsDirty = true;
    }
    // Noted even if the drawer has paid already: a further cash-out with the same note and instant
    // also has to lead back to this book.
    if (m.type == models::StockMovementType::purchase && !recipe) {
      purchaseKeys.insert(drawerPurchaseKeyOf(b.book, m), bookIndex);
    }
    b.lastUs = std::max(b.lastUs, m.createdAt.microsecondsSinceEpoch());
  }

  // Walks the whole book again from its start.
  void walkBook(int bookIndex) {
    StockBookFacts& b = stockBooks[static_cast<std::size_t>(bookIndex)];
    // Everything the last walk gave to orders and bills is withdrawn first. The walk below gives
    // it again, and without this step the receipts that no longer apply would stay.
    for (const auto& [number, index] : b.costsGiven) removeCostPart(number, b.seq, index);
    b.costsGiven.clear();
    for (std::size_t i = 0; i < b.receiptsGiven.size(); ++i) {
      receipts.erase({b.receiptsGiven[i], b.seq, b.receiptMovements[i]});
      billsDirty = true;
    }
    b.receiptsGiven.clear();
    b.receiptMovements.clear();
    // The quantity moved and the first price are worked out before the start, which is valued from
    // the book as a whole.
    b.book.moved = 0.0;
    for (const models::StockMovement* m : b.book.movements) b.book.moved += m->quantity;
    b.firstPrice = firstPriceOf(b.book);
    b.start = startOf(b);
    replaceJournal(b.startLines, startLinesOf(b, b.start));
    // The empty set of taken purchases frees the drawer's payments, so that this walk can match
    // them to the purchases from the beginning.
    b.walk = StockWalk{b.start.quantity, b.start.cost, {}};
    b.lastUs = std::numeric_limits<std::int64_t>::min();
    const int n = static_cast<int>(b.book.movements.size());
    for (int i = 0; i < n; ++i) walkMovement(bookIndex, i);
    StockBookFacts& again = stockBooks[static_cast<std::size_t>(bookIndex)];
    // Sets beyond the last movement are withdrawn from the books before the resize destroys their
    // lines.
    for (std::size_t i = static_cast<std::size_t>(n); i < again.movementLines.size(); ++i) {
      replaceJournal(again.movementLines[i], JournalParts{});
    }
    again.movementLines.resize(static_cast<std::size_t>(n));
  }

  int newBook(const QString& name, const models::InventoryItem* item, std::int64_t seq) {
    StockBookFacts b;
    b.seq = seq;
    b.book.item = item;
    b.book.name = name;
    // May move all the stock books in memory. A reference to one taken before this call must not
    // be used after it, which is why books are passed around by index.
    stockBooks.push_back(std::move(b));
    const int index = static_cast<int>(stockBooks.size()) - 1;
    // A second item of the same name gets a book with its own start, but the name keeps leading to
    // the first.
    if (!bookByName.contains(name)) bookByName.insert(name, index);
    return index;
  }

  // The book a movement of the branch goes to: its item's, or one of its own for a name no
  // item has.
  int bookOf(const models::StockMovement& m) {
    // Movements are matched to items by name alone. The first movement of an unknown name opens a
    // book without an item, and later ones of that name join it.
    const auto found = bookByName.constFind(m.itemName);
    if (found != bookByName.cend()) return *found;
    return newBook(m.itemName, nullptr, kUnknownItemBooks + nextUnknownBook++);
  }

  void markBook(std::vector<int>& list, int book) {
    // Keeps each book in a list once, so that a commit with many movements of one item walks its
    // book again a single time.
    if (std::find(list.begin(), list.end(), book) == list.end()) list.push_back(book);
  }

  // --------------------------------------------------------------------------------- drawer

  CashCount countOf(const models::CashMovement& m) const {
    CashCount c;
    if (m.branchId != branchId) return c;
    c.counted = true;
    c.drawerStock = isDrawerStockPurchase(m) || isInitialStockPurchase(m);
    c.billPayment = InMemoryPosStore::isVendorPaymentCashMovement(m);
    // Money put in counts up, money taken out counts down. An opening of 100, 20 in and 30 out
    // leave 90, and a closing of 90 brings the drawer to 0.
    switch (m.type) {
      case models::CashMovementType::opening:
      case models::CashMovementType::cashIn:
        c.drawer = m.amount;
        break;
      case models::CashMovementType::cashOut:
      case models::CashMovementType::closing:
        c.drawer = -m.amount;
        break;
      case models::CashMovementType::drawerOpen:
        break;
    }
    // The month is set together with the expense and means nothing without it; countCash reads it
    // only when the expense isn't 0.
    if (InMemoryPosStore::isOperatingExpense(m)) {
      c.expense = m.amount;
      c.month = monthNumberOf(m.createdAt);
    }
    return c;
  }

  void countCash(const CashCount& c, long double sign) {
    drawerSum += sign * c.drawer;
    // Skipping a zero expense also avoids an entry for month 0, which a movement without an
    // expense would otherwise create.
    if (c.expense != 0) {
      expenses += sign * c.expense;
      months[c.month].expenses += sign * c.expense;
    }
  }

  // The movement's figures and statement line as it is now (none when `gone`); its journal
  // lines are posted at the end of the commit, when the bills they may pay are known.
  void applyCash(const QString& id, CashFacts& f, bool gone) {
    ++visited;
    // The record is still reachable through f.ref when it is gone, so the code below can read it;
    // the empty count keeps it from adding anything.
    const CashCount now = gone ? CashCount{} : countOf(*f.ref);
    if (f.count.counted) countCash(f.count, -1);
    if (now.counted) countCash(now, 1);
    StatementParts line;
    const models::CashMovement& m = *f.ref;
    // Movements of no amount and plain drawer openings change no balance, so they get no statement
    // line.
    if (now.counted && m.amount != 0 && m.type != models::CashMovementType::drawerOpen) {
      const bool out = m.type == models::CashMovementType::cashOut ||
                       m.type == models::CashMovementType::closing;
      line.lines.push_back({m.createdAt, core::enumName(m.type), m.note, out ? m.amount : 0.0,
                            out ? 0.0 : m.amount, 0.0});
      line.keys.push_back(
          {m.createdAt.microsecondsSinceEpoch(), -f.ordinal, nullptr, 0, kStatementDrawer});
    }
    replaceStatement(f.statement, std::move(line));
    if (now.counted && now.billPayment) {
      billPayments.insert(id);
    } else {
      billPayments.remove(id);
    }
    f.count = now;
    // Noted for a removed movement too. followCash takes the id off the list again, since the
    // record is about to be forgotten.
    dirtyCash.insert(id);
  }

  void postCash(CashFacts& f) {
    std::vector<JournalLine> lines;
    if (f.count.counted) postCashMovement(*f.ref, billsByNumber, lines);
    replaceJournal(f.journal, keyed(std::move(lines), kDrawer, -f.ordinal, 0, kEveryView));
  }

  // A new drawer stock purchase, the newest of the drawer: the purchase it pays takes it (walked
  // again if it was walked without it), an item's first stock its initial one.
  void takeDrawerStock(const models::CashMovement& m) {
    if (isDrawerStockPurchase(m)) {
      const QString key = drawerPurchaseKey(m.note, m.createdAt);
      auto& paidFor = drawer.purchases[key];
      // The amounts stand newest first, as derive fills them from the store's list, and this one
      // is the newest. Adding it at the back would pair payments and purchases differently from a
      // full derivation.
      paidFor.insert(paidFor.begin(), m.amount);
      const auto walked = purchaseKeys.constFind(key);
      if (walked != purchaseKeys.cend()) markBook(dirtyBooks, *walked);
      return;
    }
    const QString name = initialStockPurchaseItem(m);
    // The oldest initial purchase of a name counts, so a later one changes nothing.
    if (drawer.initial.contains(name)) return;
    drawer.initial.insert(name, m.amount);
    const auto book = bookByName.constFind(name);
    // Only the item's start can be affected, so the book is checked by settleBooks and walked
    // again only if its start really changed.
    if (book != bookByName.cend()) markBook(touchedBooks, *book);
  }

  // ------------------------------------------------------------------------------------ bills

  void postBills() {
    // All the branch's bills are posted together, because the stock received is shared out among
    // them in order: one changed bill or receipt can alter the part left for the others.
    const auto branchBills = store.activeBranchPurchaseBills();
    visited += branchBills.size() + receipts.size();
    std::vector<Receipt> waiting;
    waiting.reserve(receipts.size());
    for (const auto& [key, receipt] : receipts) waiting.push_back(receipt);
    const auto stockOf = billedStock(branchBills, waiting);
    for (const auto& bill : branchBills) {
      const auto it = bills.find(bill->id);
      if (it == bills.end()) continue;
      std::vector<JournalLine> lines;
      // A bill that met no stock isn't in the hash and gets 0.
      postBill(*bill, stockOf.value(bill.get()), lines);
      replaceJournal(it->second.journal,
                     keyed(std::move(lines), kBills, -it->second.ordinal, 0, kEveryView));
    }
    // Payments name a bill by its number, so with new numbers or vendors they may belong to
    // another bill. They are marked here and posted right after, when finishCommit works off
    // dirtyCash.
    if (billNumbersDirty) {
      billsByNumber = billsByNumberOf(branchBills);
      for (const QString& id : std::as_const(billPayments)) dirtyCash.insert(id);
    }
  }

  void postVendor(VendorFacts& f) {
    ++visited;
    std::vector<JournalLine> lines;
    // A vendor of another branch yields no lines, and posting that empty set also withdraws what
    // it had before.
    if (f.ref->branchId == branchId) postVendorOpening(*f.ref, lines);
    replaceJournal(f.journal, keyed(std::move(lines), kVendors, -f.ordinal, 0, kEveryView));
  }

  // ---------------------------------------------------------------------- deriving in full

  void clear() {
    // Empties what was derived and the pending work, but not the lists handed out. The books among
    // them still point at the lines dropped here and must be reset before anyone reads them.
    tickets.clear();
    cash.clear();
    bills.clear();
    vendors.clear();
    movements.clear();
    inventory.clear();
    nextTicketSeq = nextCashOrdinal = nextBillOrdinal = nextVendorOrdinal = nextMovementOrdinal =
        nextInventorySeq = nextUnknownBook = 0;
    stockBooks.clear();
    bookByName.clear();
    drawer = DrawerStock{};
    purchaseKeys.clear();
    costs.clear();
    receipts.clear();
    billsByNumber.clear();
    billPayments.clear();
    paid = {};
    drawerSum = expenses = receivable = 0;
    months.clear();
    days.clear();
    chart = {};
    dirtyNumbers.clear();
    dirtyCash.clear();
    dirtyBooks.clear();
    touchedBooks.clear();
    billsDirty = billNumbersDirty = false;
  }

  void derive() {
    ++derivations;
    deriving = true;
    clear();
    const auto branch = store.activeBranch();
    // Without an active branch the books are derived for an empty id.
    branchId = branch ? branch->id : QString();
    taxLabel = store.settings().taxLabel;
    texts.emplace(taxLabel);

    // The drawer first: what it says of the stock is read in its order, newest first.
    const auto& cashList = store.cashMovements();
    // The drawer is read before the stock, because the walk through the stock books asks it which
    // purchases were paid in cash.
    for (std::size_t i = 0; i < cashList.size(); ++i) {
      const auto& m = cashList[i];
      CashFacts& f = cash[m->id];
      f.ref = m;
      // The list is newest first, so of n movements the first gets n - 1 and the last 0. The next
      // new one then gets n and sorts as newer than all of them.
      f.ordinal = static_cast<std::int64_t>(cashList.size() - 1 - i);
      applyCash(m->id, f, false);
      if (!f.count.counted) continue;
      if (isDrawerStockPurchase(*m)) {
        drawer.purchases[drawerPurchaseKey(m->note, m->createdAt)].push_back(m->amount);
      } else if (isInitialStockPurchase(*m)) {
        // Inserting overwrites, and the oldest comes last, so the oldest amount of a name is the
        // one that remains.
        drawer.initial.insert(initialStockPurchaseItem(*m), m->amount);
      }
    }
    nextCashOrdinal = static_cast<std::int64_t>(cashList.size());

    for (const auto& item : store.inventory()) {
      ++visited;
      InventoryFacts& f = inventory[item->id];
      f.ref = item;
      const std::int64_t seq = nextInventorySeq++;
      // Books for the items are made before any movement is read. Otherwise a movement would open
      // a book without an item under the same name.
      if (item->branchId == branchId) f.book = newBook(item->name, item.get(), seq);
    }
    const auto& movementList = store.stockMovements();
    // Read from the back, oldest first, so that the ordinals rise with each movement recorded.
    for (std::size_t i = movementList.size(); i-- > 0;) {
      const auto& m = movementList[i];
      MovementFacts& f = movements[m->id];
      f.ref = m;
      f.ordinal = nextMovementOrdinal++;
      if (m->branchId != branchId) continue;
      f.book = bookOf(*m);
      stockBooks[static_cast<std::size_t>(f.book)].book.movements.push_back(m.get());
    }
    const auto madeBefore = [](const models::StockMovement* a, const models::StockMovement* b) {
      return a->createdAt < b->createdAt;
    };
    for (int b = 0; b < static_cast<int>(stockBooks.size()); ++b) {
      auto& list = stockBooks[static_cast<std::size_t>(b)].book.movements;
      if (!std::is_sorted(list.begin(), list.end(), madeBefore)) {
        // The sort is stable: movements of one instant keep the order in which they were recorded.
        // takeMovement puts late entries in by the same rule.
        std::stable_sort(list.begin(), list.end(), madeBefore);
      }
      walkBook(b);
    }

    for (const auto& ticket : store.tickets()) {
      TicketFacts& f = tickets[ticket->id];
      f.ref = ticket;
      f.seq = nextTicketSeq++;
      applyTicket(f, false);
    }

    const auto& billList = store.purchaseBills();
    for (std::size_t i = 0; i < billList.size(); ++i) {
      const auto& bill = billList[i];
      BillFacts& f = bills[bill->id];
      f.ref = bill;
      f.ordinal = static_cast<std::int64_t>(billList.size() - 1 - i);
      f.counted = bill->branchId == branchId;
      f.number = bill->billNo;
      f.vendor = bill->vendorName;
    }
    nextBillOrdinal = static_cast<std::int64_t>(billList.size());
    // Bills only get their facts above. This flag makes finishCommit post them once all the
    // receipts are known, and the bill payments with them.
    billNumbersDirty = true;
    const auto& vendorList = store.vendors();
    for (std::size_t i = 0; i < vendorList.size(); ++i) {
      VendorFacts& f = vendors[vendorList[i]->id];
      f.ref = vendorList[i];
      f.ordinal = static_cast<std::int64_t>(vendorList.size() - 1 - i);
      postVendor(f);
    }
    nextVendorOrdinal = static_cast<std::int64_t>(vendorList.size());
    finishCommit();
    deriving = false;
  }

  // What every commit ends with: the orders' costs, the bills and the drawer's lines.
  void finishCommit() {
    // The three steps are in order of need: the bills have to be settled and their numbers looked
    // up anew before the drawer's payments are posted against them.
    for (const QString& number : dirtyNumbers) placeCost(number);
    dirtyNumbers.clear();
    if (billsDirty || billNumbersDirty) postBills();
    // Cleared only after postBills, which reads billNumbersDirty itself.
    billsDirty = billNumbersDirty = false;
    for (const QString& id : std::as_const(dirtyCash)) {
      const auto it = cash.find(id);
      if (it != cash.end()) postCash(it->second);
    }
    dirtyCash.clear();
  }

  // Every list held shows the books as derived.
  void resetLists() {
    // Needed after every derivation while lists are held: the old entries point at lines that no
    // longer exist.
    for (int v = 0; v < kViews; ++v) {
      if (live.journal[v]) live.journal[v]->reset(journalEntries<JournalBook>(v, false));
      if (live.ledger[v]) live.ledger[v]->reset(journalEntries<LedgerBook>(v, true));
    }
    if (live.statement) live.statement->reset(statementEntries());
    for (auto& [holder, list] : live.sales) list->reset(salesEntries(*holder));
    for (const auto& list : live.receivables) list->reset(receivableEntries());
    for (const auto& list : live.movements) list->reset(movementEntries());
  }

  // ------------------------------------------------------------------ lists made when asked

  template <typename BookType>
  std::vector<typename BookType::Entry> journalEntries(int view, bool balances) const {
    // Gathers the lines in no particular order, since the maps have none. Their position comes
    // from the keys alone.
    std::vector<typename BookType::Entry> all;
    const auto take = [&](const JournalParts& p) {
      if (!(p.views & viewBit(view))) return;
      for (std::size_t i = 0; i < p.lines.size(); ++i) {
        all.push_back(entryOf<BookType>(p, i, balances));
      }
    };
    for (const auto& [id, f] : tickets) take(f.journal);
    for (const auto& [number, c] : costs) {
      for (const JournalParts& p : c.placed) take(p);
    }
    for (const auto& [id, f] : bills) take(f.journal);
    for (const auto& [id, f] : vendors) take(f.journal);
    for (const auto& [id, f] : cash) take(f.journal);
    for (const StockBookFacts& b : stockBooks) {
      take(b.startLines);
      for (const JournalParts& p : b.movementLines) take(p);
    }
    return all;
  }

  std::vector<StatementBook::Entry> statementEntries() const {
    std::vector<StatementBook::Entry> all;
    const auto take = [&](const StatementParts& p) {
      for (std::size_t i = 0; i < p.lines.size(); ++i) {
        all.push_back(entryOf<StatementBook>(p, i, true));
      }
    };
    for (const auto& [id, f] : tickets) take(f.statement);
    for (const auto& [id, f] : cash) take(f.statement);
    return all;
  }

  std::vector<TicketEntry> salesEntries(const SalesHolder& holder) const {
    std::vector<TicketEntry> all;
    for (const auto& [id, f] : tickets) {
      if (holder.includes(f.count)) all.push_back({f.seq, f.ref});
    }
    return all;
  }
  std::vector<ReceivableEntry> receivableEntries() const {
    std::vector<ReceivableEntry> all;
    for (const auto& [id, f] : tickets) {
      if (f.count.counted && f.count.receivable) all.push_back({f.count.openedUs, f.seq, f.ref});
    }
    return all;
  }
  std::vector<MovementEntry> movementEntries() const {
    std::vector<MovementEntry> all;
    // A movement has a book exactly when it is the active branch's, so the index serves as the
    // test.
    for (const auto& [id, f] : movements) {
      if (f.book >= 0) all.push_back({f.ordinal, f.ref});
    }
    return all;
  }

  // ---------------------------------------------------------------------- following commits

  // Whether the commit can be followed record by record.
  bool followable(const store::StoreChange& change) const {
    // A change that names no single records, whether of everything or of a whole kind, leaves
    // nothing to follow and has the books derived again.
    if (change.isEverything()) return false;
    for (const RecordKind kind :
         {RecordKind::ticket, RecordKind::cashMovement, RecordKind::stockMovement,
          RecordKind::inventoryItem, RecordKind::purchaseBill, RecordKind::vendor,
          RecordKind::branch, RecordKind::settings}) {
      if (change.touchesAll(kind)) return false;
    }
    const auto branch = store.activeBranch();
    if ((branch ? branch->id : QString()) != branchId) return false;
    // The tax label is part of texts that many lines share, so a new label would touch lines of
    // records the commit doesn't name. Other settings don't matter here.
    return store.settings().taxLabel == taxLabel;
  }

  // Follows the records of one kind a commit names, kept in `known` by id: `removed` is given
  // each removed one (before it is forgotten), `modified` each changed one, `added` each new
  // one, oldest first; any of them saying false has the books derived in full. New records stand
  // together at the list's front (at its back with `atBack`), else the same; a named record
  // `stored` denies is not in the list (a draft the editor holds).
  template <typename T, typename Facts, typename Removed, typename Modified, typename Added,
            typename Stored>
  bool followKind(const store::StoreChange& change, RecordKind kind,
                  std::unordered_map<QString, Facts>& known, const store::RecordList<T>& list,
                  bool atBack, Removed removed, Modified modified, Added added, Stored stored) {
    // Removed records go first, so that the sizes compared further down agree. A record is erased
    // only after its callback has taken its lines out of the books, which point into it.
    const QStringList gone = change.ids(kind, ChangeAction::removed);
    for (const QString& id : gone) {
      const auto it = known.find(id);
      if (it == known.end()) continue;
      if (!removed(it->second)) return false;
      known.erase(it);
    }
    QSet<QString> fresh;
    for (const QString& id : change.ids(kind)) {
      // An id can be named as changed and removed in one commit; it was dealt with above and must
      // not be looked for in the list.
      if (gone.contains(id)) continue;
      const auto it = known.find(id);
      if (it == known.end()) {
        if (stored(id)) fresh.insert(id);
      } else if (!modified(it->second)) {
        return false;
      }
    }
    const std::size_t k = static_cast<std::size_t>(fresh.size());
    // Guards against a record that came or went without being named. Any difference in number
    // means the kept state can't be trusted to match the list.
    if (list.size() != known.size() + k) return false;
    for (std::size_t i = 0; i < k; ++i) {
      // With 2 new records in a list of 10, the back gives places 8 and 9 and the front places 1
      // and 0: oldest first both times, so the sequence numbers rise as they would in a
      // derivation.
      const auto& record = atBack ? list[i + list.size() - k] : list[k - 1 - i];
      if (!fresh.contains(record->id)) return false;
      Facts& f = known[record->id];
      f.ref = record;
      if (!added(f)) return false;
    }
    return true;
  }
  template <typename T, typename Facts, typename Removed, typename Modified, typename Added>
  bool followKind(const store::StoreChange& change, RecordKind kind,
                  std::unordered_map<QString, Facts>& known, const store::RecordList<T>& list,
                  bool atBack, Removed removed, Modified modified, Added added) {
    return followKind(change, kind, known, list, atBack, removed, modified, added,
                      [](const QString&) { return true; });
  }

  bool followCash(const store::StoreChange& change) {
    return followKind(
        change, RecordKind::cashMovement, cash, store.cashMovements(), false,
        [this](CashFacts& f) {
          // The drawer's stock payments are spread over the purchases in order, so taking one away
          // could shift the others. The books are derived in full instead.
          if (f.count.drawerStock) return false;
          applyCash(f.ref->id, f, true);
          replaceJournal(f.journal, JournalParts{});
          // applyCash has just marked the id for posting, but the record is erased next.
          dirtyCash.remove(f.ref->id);
          return true;
        },
        [this](CashFacts& f) {
          // Read before applyCash overwrites the count. A movement that was a stock payment, or
          // has become one, leads to a full derivation.
          const bool wasStock = f.count.drawerStock;
          applyCash(f.ref->id, f, false);
          return !wasStock && !f.count.drawerStock;
        },
        [this](CashFacts& f) {
          f.ordinal = nextCashOrdinal++;
          applyCash(f.ref->id, f, false);
          if (f.count.drawerStock) takeDrawerStock(*f.ref);
          return true;
        });
  }

  bool followInventory(const store::StoreChange& change) {
    return followKind(
        change, RecordKind::inventoryItem, inventory, store.inventory(), true,
        [](InventoryFacts& f) { return f.book < 0; },
        [this](InventoryFacts& f) {
          ++visited;
          // An item that moved into the branch or out of it changes which movements have an item
          // behind them, so it isn't followed.
          if ((f.ref->branchId == branchId) != (f.book >= 0)) return false;
          if (f.book < 0) return true;
          // Movements name their item by text, so after a renaming they would belong to a
          // different book.
          if (stockBooks[static_cast<std::size_t>(f.book)].book.name != f.ref->name) return false;
          markBook(touchedBooks, f.book);
          return true;
        },
        [this](InventoryFacts& f) {
          ++visited;
          const std::int64_t seq = nextInventorySeq++;
          if (f.ref->branchId != branchId) return true;
          // The name is taken, by another item or by movements recorded without one. Those
          // movements would have to change books, so this is left to a full derivation.
          if (bookByName.contains(f.ref->name)) return false;
          f.book = newBook(f.ref->name, f.ref.get(), seq);
          // The new book has no movements yet, but it has to be walked for its start to be valued
          // and posted.
          markBook(dirtyBooks, f.book);
          return true;
        });
  }

  // A movement made after the book's last one is walked on from there; one made before it is
  // put in its place and the book walked again.
  bool takeMovement(MovementFacts& f) {
    const auto& m = f.ref;
    f.ordinal = nextMovementOrdinal++;
    if (m->branchId != branchId) return true;
    f.book = bookOf(*m);
    StockBookFacts& b = stockBooks[static_cast<std::size_t>(f.book)];
    auto& list = b.book.movements;
    const std::int64_t us = m->createdAt.microsecondsSinceEpoch();
    if (us < b.lastUs) {
      // Placed after those of the same instant, as the stable sort in derive would place it. Every
      // later movement may then be valued differently, so the whole book is walked again.
      const auto at = std::upper_bound(
          list.begin(), list.end(), m.get(),
          [](const auto* a, const auto* x) { return a->createdAt < x->createdAt; });
      list.insert(at, m.get());
      markBook(dirtyBooks, f.book);
    } else {
      list.push_back(m.get());
      b.book.moved += m->quantity;
      // A book already waiting to be walked again will take this movement in then; walking it now
      // would start from a state that no longer holds. Only lastUs moves on, so that further
      // movements are compared with the right time.
      if (std::find(dirtyBooks.begin(), dirtyBooks.end(), f.book) != dirtyBooks.end()) {
        b.lastUs = us;
      } else {
        walkMovement(f.book, static_cast<int>(list.size()) - 1);
      }
      // Even a movement at the end can change the start, through the quantity moved or the first
      // price.
      markBook(touchedBooks, f.book);
    }
    for (const auto& view : live.movements) view->insert({f.ordinal, m});
    return true;
  }

  bool followStockMovements(const store::StoreChange& change) {
    // A stock movement changed or removed after the fact would alter the value of all that follow,
    // so it always leads to a full derivation.
    const auto never = [](MovementFacts&) { return false; };
    return followKind(change, RecordKind::stockMovement, movements, store.stockMovements(), false,
                      never, never, [this](MovementFacts& f) { return takeMovement(f); });
  }

  // Books whose start may have moved: walked again when it did.
  void settleBooks() {
    for (const int b : touchedBooks) {
      if (std::find(dirtyBooks.begin(), dirtyBooks.end(), b) != dirtyBooks.end()) continue;
      StockBookFacts& book = stockBooks[static_cast<std::size_t>(b)];
      const StockStart start = startOf(book);
      // Compared exactly, as every later value of the book builds on these two numbers. If both
      // are the same, the walk still holds.
      if (start.quantity != book.start.quantity || start.cost != book.start.cost) {
        dirtyBooks.push_back(b);
        continue;
      }
      // Posted again even with the same quantity and cost, because who paid for the first stock,
      // the drawer or the owner, may have changed.
      replaceJournal(book.startLines, startLinesOf(book, start));
    }
    touchedBooks.clear();
    // Runs after all the touched books were checked, so each book is walked at most once here.
    for (const int b : dirtyBooks) walkBook(b);
    dirtyBooks.clear();
  }

  bool followTickets(const store::StoreChange& change) {
    return followKind(
        change, RecordKind::ticket, tickets, store.tickets(), true,
        [this](TicketFacts& f) {
          applyTicket(f, true);
          return true;
        },
        [this](TicketFacts& f) {
          // If the store now holds another object under this id, the kept pointer shows an old
          // state, so the ticket can't be followed through it.
          if (store.ticketById(f.ref->id) != f.ref) return false;
          applyTicket(f, false);
          return true;
        },
        [this](TicketFacts& f) {
          f.seq = nextTicketSeq++;
          applyTicket(f, false);
          return true;
        },
        [this](const QString& id) { return store.ticketById(id) != nullptr; });
  }

  // A bill's lines are posted again with all the bills (what stock each meets follows the
  // order they were entered in); its number and vendor are what the drawer's payments name.
  void takeBill(BillFacts& f) {
    ++visited;
    // Set for any change to a bill, as its amount or date may alter what stock the other bills
    // meet.
    billsDirty = true;
    const bool counted = f.ref->branchId == branchId;
    if (counted != f.counted || f.number != f.ref->billNo || f.vendor != f.ref->vendorName) {
      billNumbersDirty = true;
    }
    f.counted = counted;
    f.number = f.ref->billNo;
    f.vendor = f.ref->vendorName;
    // postBills goes through the active branch's bills only, so it would never withdraw the lines
    // of a bill that left the branch.
    if (!counted) replaceJournal(f.journal, JournalParts{});
  }

  bool followBills(const store::StoreChange& change) {
    return followKind(
        change, RecordKind::purchaseBill, bills, store.purchaseBills(), false,
        [this](BillFacts& f) {
          replaceJournal(f.journal, JournalParts{});
          // The stock the removed bill met is free for other bills, and payments that named it
          // have to be looked up again.
          billsDirty = billNumbersDirty = true;
          return true;
        },
        [this](BillFacts& f) {
          takeBill(f);
          return true;
        },
        [this](BillFacts& f) {
          f.ordinal = nextBillOrdinal++;
          billNumbersDirty = true;
          takeBill(f);
          return true;
        });
  }

  bool followVendors(const store::StoreChange& change) {
    return followKind(
        change, RecordKind::vendor, vendors, store.vendors(), false,
        [this](VendorFacts& f) {
          replaceJournal(f.journal, JournalParts{});
          return true;
        },
        [this](VendorFacts& f) {
          postVendor(f);
          return true;
        },
        [this](VendorFacts& f) {
          f.ordinal = nextVendorOrdinal++;
          postVendor(f);
          return true;
        });
  }

  bool followRecords(const store::StoreChange& change) {
    // The drawer goes first, so that a purchase and its payment made in one commit meet when the
    // movement is walked. Items follow before movements, so a new item's stock finds its book.
    if (change.touches(RecordKind::cashMovement) && !followCash(change)) return false;
    if (change.touches(RecordKind::inventoryItem) && !followInventory(change)) return false;
    if (change.touches(RecordKind::stockMovement) && !followStockMovements(change)) return false;
    // Runs whatever kinds were named, since a drawer payment alone can already mark a book. It
    // must come before finishCommit, which needs the final costs and receipts.
    settleBooks();
    if (change.touches(RecordKind::ticket) && !followTickets(change)) return false;
    if (change.touches(RecordKind::purchaseBill) && !followBills(change)) return false;
    if (change.touches(RecordKind::vendor) && !followVendors(change)) return false;
    finishCommit();
    return true;
  }

  void follow(const store::StoreChange& change) {
    if (!change.touchesAny({RecordKind::ticket, RecordKind::cashMovement, RecordKind::stockMovement,
                            RecordKind::inventoryItem, RecordKind::purchaseBill, RecordKind::vendor,
                            RecordKind::branch, RecordKind::settings})) {
      return;
    }
    holdLive();
    // A commit given up halfway may have changed part of the state. That does no harm, as derive
    // starts from nothing and resetLists then replaces the contents of every list held.
    if (!followable(change) || !followRecords(change)) {
      derive();
      resetLists();
    }
    releaseLive();
  }
};

// ================================================================================ the books

KeptBooks::KeptBooks(const InMemoryPosStore& store, QObject* parent)
    : QObject(parent), state_(std::make_unique<State>(store)) {
  // The books are complete before the first commit can reach them.
  state_->derive();
  connect(&store, &InMemoryPosStore::committed, this,
          [this](const store::StoreChange& change) { follow(change); });
}

// Defined here, where State is a complete type, because the unique_ptr has to destroy it.
KeptBooks::~KeptBooks() = default;

void KeptBooks::follow(const store::StoreChange& change) { state_->follow(change); }

AccountingFigures KeptBooks::accountingFigures(std::optional<SaleType> saleType) const {
  const State& s = *state_;
  AccountingFigures f;
  long double gross = 0, tax = 0, cost = 0;
  std::array<long double, kPaymentTypes> payments{};
  // Every sale type gets its entry in the totals, with 0 for those the filter leaves out.
  for (const auto& [type, name] : core::EnumInfo<SaleType>::values) {
    const bool shown = !saleType || *saleType == type;
    const PaidSums& p = s.paid[static_cast<std::size_t>(typeIndex(type))];
    f.saleTypeTotals[type] = shown ? static_cast<double>(p.total) : 0.0;
    if (!shown) continue;
    gross += p.total;
    tax += p.tax;
    cost += p.cost;
    for (int k = 0; k < kPaymentTypes; ++k) payments[k] += p.payments[k];
  }
  for (const auto& [type, name] : core::EnumInfo<PaymentType>::values) {
    f.paymentTotals[type] = static_cast<double>(payments[static_cast<std::size_t>(type)]);
  }
  f.grossSales = static_cast<double>(gross);
  f.tax = static_cast<double>(tax);
  f.netSales = f.grossSales - f.tax;
  f.costOfGoods = static_cast<double>(cost);
  // Expenses belong to no sale type, so a filtered result bears them in full. With net sales of
  // 950, costs of 400 and expenses of 200 the profit is 350, whether those sales are of one type
  // or of all.
  f.expenses = operatingExpenses();
  f.netProfit = f.netSales - f.costOfGoods - f.expenses;
  return f;
}

double KeptBooks::cashExpected() const {
  long double cash = state_->drawerSum;
  // Adds the cash taken on tickets to what the drawer movements say, for all sale types.
  for (const PaidSums& p : state_->paid) cash += p.payments[static_cast<int>(PaymentType::cash)];
  return static_cast<double>(cash);
}

double KeptBooks::accountsReceivable() const { return static_cast<double>(state_->receivable); }

double KeptBooks::operatingExpenses() const { return static_cast<double>(state_->expenses); }

std::vector<AccountingAccount> KeptBooks::accounts() const {
  // An empty journal supplies just the rows with their codes, names and types. The balances kept
  // in the same row order are then filled in.
  std::vector<AccountingAccount> chart = accountingAccounts(state_->store, {});
  for (std::size_t i = 0; i < chart.size() && i < state_->chart.size(); ++i) {
    chart[i].balance = static_cast<double>(state_->chart[i]);
  }
  return chart;
}

std::vector<ProfitLossBucket> KeptBooks::profitLossBuckets(models::ProfitLossRange range) const {
  const int n = profitLossRangeMonths(range);
  const core::DateTime today = state_->store.now().toLocal();
  // The current month is the last bucket. In March 2024 (24290) a range of 3 months starts at
  // 24288, January 2024.
  const int first = today.year() * 12 + (today.month() - 1) - (n - 1);
  std::vector<ProfitLossBucket> buckets(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int index = first + i;
    // Rounds down for negative numbers too, where plain division would round towards zero: index
    // -1 gives year -1, and the next line then gives month 12.
    const int year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const int month = index - year * 12 + 1;
    ProfitLossBucket& bucket = buckets[static_cast<std::size_t>(i)];
    bucket.label = QString::number(month) + u'/' + QString::number(year);
    const auto found = state_->months.find(index);
    // A month without any entry keeps its label and stays at zero, so the number of buckets
    // doesn't depend on the data.
    if (found == state_->months.end()) continue;
    bucket.revenue = static_cast<double>(found->second.revenue);
    bucket.costOfGoods = static_cast<double>(found->second.cost);
    bucket.expenses = static_cast<double>(found->second.expenses);
  }
  return buckets;
}

SalesFigures KeptBooks::salesFigures(const SalesFilter& filter) const {
  // Adds up the day cells that match the filter. The work grows with the number of days that have
  // tickets, not with the number of tickets.
  SalesFigures f;
  for (const auto& [type, name] : core::EnumInfo<SaleType>::values) f.saleTypeTotals[type] = 0.0;
  for (const auto& [type, name] : core::EnumInfo<PaymentType>::values) f.paymentTotals[type] = 0.0;
  const auto& days = state_->days;
  auto from = filter.from ? days.lower_bound(dayNumberOf(*filter.from)) : days.begin();
  const auto to = filter.to ? days.upper_bound(dayNumberOf(*filter.to)) : days.end();
  long double gross = 0, tax = 0, discounts = 0, online = 0;
  std::array<long double, kSaleTypes> byType{};
  std::array<long double, kPaymentTypes> payments{};
  for (; from != to && (!filter.to || from->first <= dayNumberOf(*filter.to)); ++from) {
    for (int t = 0; t < kSaleTypes; ++t) {
      const auto type = static_cast<SaleType>(t);
      if (filter.saleType && *filter.saleType != type) continue;
      for (int mask = 0; mask < kPaymentMasks; ++mask) {
        // A cell passes if its set contains the type asked for: for type 0 those are the masks 1,
        // 3, 5 and 7.
        if (filter.payment && !(mask & (1 << static_cast<int>(*filter.payment)))) continue;
        const SalesCell& cell = from->second[static_cast<std::size_t>(t * kPaymentMasks + mask)];
        if (cell.tickets == 0 && cell.gross == 0) continue;
        f.tickets += cell.tickets;
        f.paidOrders += cell.paidOrders;
        gross += cell.gross;
        tax += cell.tax;
        discounts += cell.discounts;
        byType[static_cast<std::size_t>(t)] += cell.gross;
        if (type == SaleType::online || type == SaleType::quorvel) online += cell.gross;
        // All payments of a matching ticket are added, also those of other types. With a cash
        // filter, a ticket paid 20 in cash and 30 by card still adds 30 to the card total.
        for (int k = 0; k < kPaymentTypes; ++k) payments[k] += cell.payments[k];
      }
    }
  }
  f.gross = static_cast<double>(gross);
  f.tax = static_cast<double>(tax);
  f.discounts = static_cast<double>(discounts);
  f.onlineTotal = static_cast<double>(online);
  for (const auto& [type, name] : core::EnumInfo<SaleType>::values) {
    f.saleTypeTotals[type] = static_cast<double>(byType[static_cast<std::size_t>(type)]);
  }
  for (const auto& [type, name] : core::EnumInfo<PaymentType>::values) {
    f.paymentTotals[type] = static_cast<double>(payments[static_cast<std::size_t>(type)]);
  }
  return f;
}

namespace {

// The book a view shows, made from the kept lines when none is held.
template <typename BookType, typename Entries>
std::shared_ptr<BookType> heldBook(std::weak_ptr<BookType>& slot, Entries entries) {
  // Everyone who asks for the same view shares one book. It is built for the first of them, kept
  // up by the commits while anyone holds it, and built anew after the last one let go.
  auto book = slot.lock();
  if (!book) {
    book = std::make_shared<BookType>();
    book->reset(entries());
    slot = book;
  }
  return book;
}

}  // namespace

std::shared_ptr<KeptList<JournalLine>> KeptBooks::journal(std::optional<SaleType> saleType) {
  const int v = saleType ? 1 + typeIndex(*saleType) : 0;
  return std::make_shared<JournalView>(
      heldBook(state_->journalBooks[static_cast<std::size_t>(v)],
               [&] { return state_->journalEntries<JournalBook>(v, false); }));
}

std::shared_ptr<KeptList<LedgerLine>> KeptBooks::ledger(std::optional<SaleType> saleType) {
  const int v = saleType ? 1 + typeIndex(*saleType) : 0;
  // The ledger has books of its own beside the journal's, because it sorts lines of one instant
  // the other way round and carries running balances.
  return std::make_shared<LedgerView>(
      heldBook(state_->ledgerBooks[static_cast<std::size_t>(v)],
               [&] { return state_->journalEntries<LedgerBook>(v, true); }));
}

std::shared_ptr<KeptStatement> KeptBooks::statement(const std::optional<core::DateTime>& from,
                                                    const std::optional<core::DateTime>& to) {
  // One book serves every date range; the range belongs to the view alone.
  return std::make_shared<StatementView>(
      heldBook(state_->statementBook, [&] { return state_->statementEntries(); }),
      daySpan(from, to));
}

std::shared_ptr<KeptList<TicketRef>> KeptBooks::salesTickets(const SalesFilter& filter,
                                                             bool onlineOnly) {
  SalesHolder holder;
  // The same filter and day numbers pick the first contents here and test each later change, so
  // the list can't drift away from its filter.
  holder.filter = filter;
  holder.onlineOnly = onlineOnly;
  if (filter.from) holder.fromDay = dayNumberOf(*filter.from);
  if (filter.to) holder.toDay = dayNumberOf(*filter.to);
  auto list = std::make_shared<TicketList>();
  list->reset(state_->salesEntries(holder));
  // The holder keeps a weak pointer only; the caller's pointer is what keeps the list alive and
  // followed.
  holder.list = list;
  state_->salesLists.push_back(std::move(holder));
  return list;
}

std::shared_ptr<KeptList<TicketRef>> KeptBooks::receivables() {
  auto list = std::make_shared<ReceivableList>();
  list->reset(state_->receivableEntries());
  state_->receivableLists.push_back(list);
  return list;
}

std::shared_ptr<KeptList<StockMovementRef>> KeptBooks::stockMovements() {
  auto list = std::make_shared<MovementList>();
  list->reset(state_->movementEntries());
  state_->movementLists.push_back(list);
  return list;
}

// Grows with every record worked on and is never set back, not even by a full derivation, so the
// difference between two readings tells what a commit cost.
std::uint64_t KeptBooks::recordsVisited() const { return state_->visited; }
// Includes the one made by the constructor, so it is at least 1.
int KeptBooks::derivations() const { return state_->derivations; }

}  // namespace books
