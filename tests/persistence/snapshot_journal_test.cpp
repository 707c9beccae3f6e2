// The journal's entries: what one save changed of the stored snapshot, written as an entry and
// applied again to the stored text.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <functional>
#include <string>

#include "core/json_text.h"
#include "persistence/snapshot_step.h"
#include "step_support.h"

namespace persistence {
namespace {

using core::Json;

// Builds one small ticket whose id, number and line id all derive from n, so ticket(99) has the id
// "ticket-99", the number "1099" and the line "line-99". Different values of n therefore give
// different ids, and a test can foretell a record's id from its number alone.
Json ticket(int n, const std::string& note = "") {
  Json t = Json::object();
  t["id"] = "ticket-" + std::to_string(n);
  t["number"] = std::to_string(1000 + n);
  t["note"] = note;
  t["lines"] = Json::array({Json::object({{"id", "line-" + std::to_string(n)}, {"quantity", 2}})});
  return t;
}

// The tickets run from the highest number down to 1, so index i holds ticket-(tickets - i): in
// snapshot(12), index 5 is ticket-7. Tests that edit by index or expect a certain first id depend
// on this order.
Json snapshot(int tickets) {
  Json s = Json::object();
  s["schemaVersion"] = 1;
  s["users"] = Json::array({Json::object({{"id", "user-1"}, {"name", "Amal"}})});
  s["settings"] = Json::object({{"currency", "OMR"}, {"backupStatus", ""}});
  s["tickets"] = Json::array();
  for (int i = tickets; i > 0; --i) s["tickets"].push_back(ticket(i));
  s["deletedAdminRestaurantIds"] = Json::array();
  // Equals the number of the highest ticket, so the counter differs between snapshots of different
  // sizes.
  s["ticketCounter"] = 1000 + tickets;
  return s;
}

// The stored text of a snapshot, split as a load splits it.
struct Stored {
  QByteArray text;
  SnapshotText pieces;
  explicit Stored(const Json& s) : text(core::writeJsonUtf8(s)) {
    // A constructor cannot use ASSERT_TRUE, which returns from the function it stands in. A failed
    // split is reported by EXPECT_TRUE, the pieces stay empty, and the test runs on.
    std::optional<SnapshotText> split = SnapshotText::split(text);
    EXPECT_TRUE(split.has_value());
    if (split) pieces = std::move(*split);
  }
};

// The entry from `before` to `after`, applied to a fresh load of `before`, gives `after`'s text.
void expectRoundTrip(const Json& before, const Json& after) {
  // The reader below is loaded from `before` alone, so whatever it learns of `after` must come
  // through the entry.
  const QByteArray entry = journalEntry(stepBetween(before, after));
  Stored reader(before);
  // A failure here returns from this helper only, not from the test that called it; it keeps the
  // comparisons below from running on a text that took no entry.
  ASSERT_TRUE(applyJournalEntry(reader.pieces, entry)) << entry.toStdString();
  EXPECT_EQ(reader.pieces.joined(), core::writeJsonUtf8(after));
  // size() is checked apart from joined(), since a wrong count of bytes would not show in the
  // joined text.
  EXPECT_EQ(reader.pieces.size(), core::writeJsonUtf8(after).size());
}

// Each case edits its own copy of a twelve-ticket snapshot. The list includes a step that changes
// nothing, which must still give an entry that applies, and a ticket appended a second time, so
// that ticket-12 stands both first and last and its id alone does not tell the two apart.
TEST(SnapshotJournal, EachKindOfChangeReplaysToTheSameText) {
  const struct {
    const char* what;
    std::function<void(Json&)> change;
  } cases[] = {
      {"nothing", [](Json&) {}},
      {"a new ticket in front",
       [](Json& s) { s["tickets"].insert(s["tickets"].begin(), ticket(99)); }},
      {"a new ticket at the end", [](Json& s) { s["tickets"].push_back(ticket(98)); }},
      {"a ticket changed in the middle", [](Json& s) { s["tickets"][5]["note"] = "paid"; }},
      {"the first and the last changed",
       [](Json& s) {
         s["tickets"][0]["note"] = "a";
         s["tickets"][s["tickets"].size() - 1]["note"] = "z";
       }},
      {"one removed", [](Json& s) { s["tickets"].erase(s["tickets"].begin() + 3); }},
      {"all removed", [](Json& s) { s["tickets"] = Json::array(); }},
      {"reversed",
       [](Json& s) {
         // The reversed list is built apart and assigned at the end, because the loop is still
         // reading the old one. The records stay the same and only their order changes.
         Json r = Json::array();
         for (auto it = s["tickets"].rbegin(); it != s["tickets"].rend(); ++it) r.push_back(*it);
         s["tickets"] = r;
       }},
      {"a repeated element", [](Json& s) { s["tickets"].push_back(s["tickets"][0]); }},
      {"a value that is no list", [](Json& s) { s["settings"]["backupStatus"] = "Saved."; }},
      {"a counter", [](Json& s) { s["ticketCounter"] = 5000; }},
      {"a list becomes a text", [](Json& s) { s["users"] = "none"; }},
      {"a text becomes a list",
       [](Json& s) {
         s["ticketCounter"] = Json::array({1, 2});
       }},
      {"a text with every escape",
       [](Json& s) { s["tickets"][1]["note"] = "line\nquote\" back\\ \u00e9 \xf0\x9f\x8d\x94"; }},
  };
  for (const auto& c : cases) {
    // Names the case in every failure below it, including those reported from inside
    // expectRoundTrip.
    SCOPED_TRACE(c.what);
    const Json before = snapshot(12);
    Json after = before;
    c.change(after);
    expectRoundTrip(before, after);
  }
}

// Random edits of a list the database mirrors (tickets) and of one it does not (print jobs),
// each step applied alone and, as a start reads its journal, all through one index of ids.
TEST(SnapshotJournal, RandomEditsOverManyStepsReplayExactly) {
  // The fixed seed gives the same edits on every run, so a failure at some step can be repeated.
  QRandomGenerator random(20261216);
  Json state = snapshot(30);
  // Added before the readers are loaded, because a step may only name keys the stored text already
  // has.
  state["printJobs"] = Json::array();
  for (int i = 0; i < 20; ++i) {
    state["printJobs"].push_back({{"id", "print-" + std::to_string(i)}, {"content", "x"}});
  }
  // Two readers take the same entries. `reader` applies each without an index, while `indexed`
  // hands the same StepIndex to all 300 calls, so an index left stale by one step shows up in a
  // later one.
  Stored reader(state);
  Stored indexed(state);
  StepIndex index;
  // Starts above the 30 tickets already there and only grows, so an inserted ticket never reuses
  // an id, not even that of a removed one.
  int next = 100;
  for (int step = 0; step < 300; ++step) {
    Json after = state;
    const int edits = 1 + random.bounded(3);
    for (int e = 0; e < edits; ++e) {
      Json& tickets = after[random.bounded(3) == 0 ? "printJobs" : "tickets"];
      const int size = static_cast<int>(tickets.size());
      switch (random.bounded(4)) {
        case 0:
          // The bound is size + 1 so that the position may equal size, which appends; it also lets
          // an emptied list be filled again.
          tickets.insert(tickets.begin() + random.bounded(size + 1), ticket(next++));
          break;
        case 1:
          // An empty list has no index to draw, so this edit is then passed over. A print job
          // gains a `note` it did not have before.
          if (size > 0) tickets[random.bounded(size)]["note"] = "step " + std::to_string(step);
          break;
        case 2:
          if (size > 0) tickets.erase(tickets.begin() + random.bounded(size));
          break;
        default:
          // Changes the settings whichever list was drawn above, so some steps mix a plain value
          // with list edits.
          after["settings"]["backupStatus"] = "status " + std::to_string(step);
      }
    }
    const QByteArray entry = journalEntry(stepBetween(state, after));
    ASSERT_TRUE(applyJournalEntry(reader.pieces, entry)) << "step " << step;
    ASSERT_TRUE(applyJournalEntry(indexed.pieces, entry, nullptr, &index)) << "step " << step;
    state = after;
    // Compared after every step and with ASSERT, because each entry builds on the text the last
    // one left: the first step that goes wrong is the one reported.
    ASSERT_EQ(reader.pieces.joined(), core::writeJsonUtf8(state)) << "step " << step;
    ASSERT_EQ(indexed.pieces.joined(), core::writeJsonUtf8(state)) << "step " << step;
  }
}

TEST(SnapshotJournal, AnEntryNamesOnlyWhatChanged) {
  const Json before = snapshot(200);
  Json after = before;
  after["tickets"].insert(after["tickets"].begin(), ticket(500, "new"));
  // The insert above moved every ticket back by one, so index 100 is what was index 99 before:
  // ticket-101.
  after["tickets"][100]["note"] = "changed";
  const SnapshotStep step = stepBetween(before, after);
  const QByteArray entry = journalEntry(step);
  // Two tickets' texts and a few lines, not the 199 that stayed.
  EXPECT_LT(entry.size(), 2 * core::writeJsonUtf8(ticket(500, "changed")).size() + 300);
  EXPECT_TRUE(entry.contains("ticket-500"));
  // The closing quote limits the search to the id ticket-7 itself, leaving out ids such as
  // ticket-70.
  EXPECT_FALSE(entry.contains("ticket-7\""));
  // The entry reads back as the step it was made of, stamps and the open ticket with it.
  SnapshotStep stamped = step;
  // One stamp of a record that exists and one of a removed record, so that both values of the flag
  // go through the entry.
  stamped.stamps.rows.push_back(
      {"ticket", "ticket-500", "2026-12-18T10:00:00.000", "inst-1", false});
  stamped.stamps.rows.push_back({"menuItem", "gone", "2026-12-18T10:00:01.000", "", true});
  stamped.activeTicketId = QStringLiteral("ticket-500");
  const std::optional<SnapshotStep> read = readJournalEntry(journalEntry(stamped));
  ASSERT_TRUE(read.has_value());
  // Steps are compared through their entries. A field the writer left out would be missing from
  // both sides and pass unseen, which is why the flag and the open ticket are also checked
  // directly below.
  EXPECT_EQ(journalEntry(*read), journalEntry(stamped));
  ASSERT_EQ(read->stamps.rows.size(), 2u);
  EXPECT_TRUE(read->stamps.rows[1].removed);
  EXPECT_EQ(read->activeTicketId, QStringLiteral("ticket-500"));
}

// An entry of the older form names the runs of the text it was made for: it applies to that text
// only (a journal left by an older version is read once, at the start after the update).
TEST(SnapshotJournal, AnEntryOfTheOlderFormAppliesToItsOwnTextOnly) {
  const Json before = snapshot(3);
  Json after = before;
  after["ticketCounter"] = 2000;
  after["tickets"].push_back(ticket(9, "older"));
  const QByteArray from = core::writeJsonUtf8(before);
  const QByteArray to = core::writeJsonUtf8(after);
  const QByteArray counter = "2000";
  const QByteArray counterKey = "\"ticketCounter\"";
  const QByteArray ticketsKey = "\"tickets\"";
  const QByteArray added = core::writeJsonUtf8(ticket(9, "older"));
  // The older form is put together by hand. Its first line carries the byte lengths of the text
  // before and after the step.
  QByteArray body = "quorvel-journal 1 " + QByteArray::number(from.size()) + " " +
                    QByteArray::number(to.size()) + "\n";
  // Lengths count the raw JSON bytes, quotes included: "ticketCounter" with its quotes is 15 bytes
  // and 2000 is 4, giving "member 15 4".
  body += "member " + QByteArray::number(counterKey.size()) + " " +
          QByteArray::number(counter.size()) + "\n" + counterKey + counter + "\n";
  // The 2 stands for the two runs that follow: the copy of the three stored tickets and the one
  // new record.
  body += "list " + QByteArray::number(ticketsKey.size()) + " 2\n" + ticketsKey + "\n";
  body += "copy 0 3\n";
  body += "record " + QByteArray::number(added.size()) + "\n" + added + "\n";
  // The hash covers everything before its own line, including the line break after the last
  // record. Any change to the body must be made before this point.
  const QByteArray entry =
      body + "sha256 " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + "\n";
  ASSERT_TRUE(isPositionalEntry(entry));
  Stored reader(before);
  ASSERT_TRUE(applyJournalEntry(reader.pieces, entry));
  EXPECT_EQ(reader.pieces.joined(), to);
  // A snapshot of four tickets is longer than the text the entry was made for, so the length in
  // the first line does not match.
  Stored other(snapshot(4));
  EXPECT_FALSE(applyJournalEntry(other.pieces, entry));
  EXPECT_EQ(other.pieces.joined(), core::writeJsonUtf8(snapshot(4)));
}

// The second step matters most: its change to ticketCounter is valid and only its list is unknown,
// so a reader that applied changes as it went would leave the 7 behind. The third asks for list
// edits on a key that holds a number.
TEST(SnapshotJournal, AStepNamingAKeyTheTextLacksIsRefusedAndChangesNothing) {
  const QByteArray original = core::writeJsonUtf8(snapshot(3));
  for (const SnapshotStep& step :
       {SnapshotStep{{{"noSuchKey", "1"}}, {}, {}, {}},
        SnapshotStep{{{"ticketCounter", "7"}}, {{"noSuchList", {QStringLiteral("a")}, {}}}, {}, {}},
        SnapshotStep{{}, {{"ticketCounter", {QStringLiteral("a")}, {}}}, {}, {}}}) {
    Stored reader(snapshot(3));
    EXPECT_FALSE(applyStep(reader.pieces, step));
    EXPECT_EQ(reader.pieces.joined(), original);
  }
  // An array has no top-level keys, so a step that names one cannot apply to it.
  SnapshotText whole = SnapshotText::whole("[1,2]");
  EXPECT_FALSE(applyStep(whole, SnapshotStep{{{"ticketCounter", "7"}}, {}, {}, {}}));
}

TEST(SnapshotJournal, ADamagedEntryIsRefusedAndChangesNothing) {
  const Json before = snapshot(10);
  Json after = before;
  after["tickets"][2]["note"] = "x";
  const QByteArray entry = journalEntry(stepBetween(before, after));
  const QByteArray original = core::writeJsonUtf8(before);

  QByteArray flipped = entry;
  // Steps past the opening quote to change the letter alone. The entry keeps its length and its
  // record stays valid JSON, so neither gives the damage away.
  flipped[flipped.indexOf("\"x\"") + 1] = 'y';
  QByteArray cut = entry.left(entry.size() - 10);
  const struct {
    const char* what;
    QByteArray entry;
  } bad[] = {{"a byte changed", flipped},
             {"cut short", cut},
             {"empty", QByteArray()},
             {"not an entry", "{\"a\":1}\n"}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    Stored reader(before);
    EXPECT_FALSE(readJournalEntry(b.entry).has_value());
    EXPECT_FALSE(applyJournalEntry(reader.pieces, b.entry));
    EXPECT_EQ(reader.pieces.joined(), original);
  }
}

TEST(SnapshotText, SplitGivesPiecesThatJoinToTheTextOrNothing) {
  const QByteArray text = core::writeJsonUtf8(snapshot(4));
  const std::optional<SnapshotText> pieces = SnapshotText::split(text);
  ASSERT_TRUE(pieces.has_value());
  EXPECT_EQ(pieces->joined(), text);
  for (const auto& m : pieces->members()) {
    // Keys are kept as they stand in the text, with their quotes, so the comparison needs them
    // too.
    if (m.key == "\"tickets\"") {
      EXPECT_TRUE(m.list);
      ASSERT_EQ(m.records.size(), 4u);
      EXPECT_EQ(m.records[0].id, QStringLiteral("ticket-4"));
    }
  }
  // Split takes only the compact form. Refused here are a space after a colon, a repeated key, a
  // text that is no object, a space inside a list, a space after the end and a string left open.
  for (const QByteArray& other :
       {QByteArray("{\"a\": 1}"), QByteArray("{\"a\":1,\"a\":2}"), QByteArray("[1,2]"),
        QByteArray("{\"a\":[1 ,2]}"), QByteArray("{\"a\":1} "), QByteArray("{\"a\":\"open")}) {
    EXPECT_FALSE(SnapshotText::split(other).has_value()) << other.toStdString();
  }
  // An empty object is a valid split with no members, distinct from the empty optional that means
  // refusal.
  const std::optional<SnapshotText> empty = SnapshotText::split("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->joined(), QByteArray("{}"));
}

// Only the record's own id counts, wherever it stands, and not one nested deeper. A number is read
// as its digits, escapes are decoded, the later of two ids wins, and a null or missing id reads as
// empty.
TEST(SnapshotText, IdsOfMirroredRecordsAreReadAsTheMirrorReadsThem) {
  const struct {
    QByteArray record;
    QString id;
  } cases[] = {
      {"{\"id\":\"t-1\",\"x\":{\"id\":\"inner\"}}", "t-1"},
      {"{\"x\":1,\"id\":\"late\"}", "late"},
      {"{\"id\":42}", "42"},
      {"{\"id\":null}", ""},
      {"{\"id\":\"a\\u00e9\"}", QString::fromUtf8("a\xc3\xa9")},
      {"{\"id\":\"first\",\"id\":\"second\"}", "second"},
      {"{\"name\":\"no id\"}", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SnapshotText::idOf(c.record), c.id) << c.record.toStdString();
  }
}

}  // namespace
}  // namespace persistence

namespace persistence {
namespace {

QStringList idsOf(const RecordChain& chain) {
  QStringList out;
  for (const SnapshotRecord& r : chain) out << r.id;
  return out;
}

// A plain QStringList gets the same edits as the chain and serves as the expected result.
TEST(RecordChain, ReadsAndChangesLikeAVectorAndSharesWhatDidNotChange) {
  std::vector<SnapshotRecord> records;
  QStringList model;
  for (int i = 0; i < 1000; ++i) {
    records.push_back({QString::number(i), QByteArray::number(i)});
    model << QString::number(i);
  }
  const RecordChain original(records);
  ASSERT_EQ(original.size(), 1000u);
  // With a single run the sharing checks further down would prove nothing.
  EXPECT_GT(original.runs().size(), 1u);
  EXPECT_EQ(idsOf(original), model);

  RecordChain changed = original;
  QRandomGenerator random(7);
  for (int step = 0; step < 300; ++step) {
    // Never the end position, which is left to push_back. The list cannot run empty: 300 steps
    // remove at most 300 of the 1000 records.
    const auto at = static_cast<std::size_t>(random.bounded(static_cast<int>(changed.size())));
    const QString id = QStringLiteral("n%1").arg(step);
    switch (random.bounded(4)) {
      case 0:
        changed.replace(at, {id, id.toUtf8()});
        model[static_cast<qsizetype>(at)] = id;
        break;
      case 1:
        changed.insert(at, {id, id.toUtf8()});
        model.insert(static_cast<qsizetype>(at), id);
        break;
      case 2:
        changed.erase(at);
        model.removeAt(static_cast<qsizetype>(at));
        break;
      default:
        changed.push_back({id, id.toUtf8()});
        model << id;
    }
    ASSERT_EQ(changed.size(), static_cast<std::size_t>(model.size()));
    // Erasing the last record leaves `at` equal to the new size, so index 0 is looked at instead.
    ASSERT_EQ(changed[at < changed.size() ? at : 0].id, model[at < changed.size() ? at : 0]);
  }
  EXPECT_EQ(idsOf(changed), model);
  // The copy it began from is as it was.
  EXPECT_EQ(original.size(), 1000u);
  EXPECT_EQ(original[999].id, "999");

  // One record replaced: every other run is still the original's.
  RecordChain one = original;
  one.replace(500, {"x", "x"});
  std::size_t shared = 0;
  // Counts the runs equal at the same index in both chains, which relies on replace keeping the
  // number of runs.
  for (std::size_t r = 0; r < one.runs().size(); ++r) shared += one.runs()[r] == original.runs()[r];
  EXPECT_EQ(shared, original.runs().size() - 1);

  // A range of another chain: whole runs are taken as they are.
  RecordChain joined;
  joined.append(original, 0, original.size());
  EXPECT_EQ(joined.runs(), original.runs());
  RecordChain middle;
  // The last argument is a count, not an end: 800 records from index 100 are the records 100 to
  // 899.
  middle.append(original, 100, 800);
  EXPECT_EQ(middle.size(), 800u);
  EXPECT_EQ(middle.front().id, "100");
  EXPECT_EQ(middle.back().id, "899");

  // The bytes of the texts are kept along with every change.
  const auto bytesOf = [](const RecordChain& chain) {
    qsizetype bytes = 0;
    for (const SnapshotRecord& r : chain) bytes += r.text.size();
    return bytes;
  };
  // The list's type is spelled out because `&original` points to a const chain and the others do
  // not, so it could not be deduced.
  for (const RecordChain* chain :
       std::initializer_list<const RecordChain*>{&original, &changed, &one, &joined, &middle}) {
    EXPECT_EQ(chain->textBytes(), bytesOf(*chain));
  }
}

// A journal replayed: each step copies the list before it and puts one record at its end. The
// chain stays a few long runs (a run per step made every later step walk all of them: a start
// after a busy day without a quiet moment took longer than the load may).
TEST(RecordChain, OneRecordAddedAtEachOfManyStepsKeepsTheRunsLong) {
  std::vector<SnapshotRecord> records;
  for (int i = 0; i < 300; ++i) records.push_back({QString::number(i), QByteArray::number(i)});
  RecordChain chain(records);
  qsizetype bytes = chain.textBytes();
  for (int step = 0; step < 3000; ++step) {
    RecordChain next;
    // Each step rebuilds the chain from the previous one, so runs that stay short would pile up
    // over the 3000 steps.
    next.append(chain, 0, chain.size());
    const QByteArray text = "step " + QByteArray::number(step);
    next.push_back({QString::number(1000 + step), text});
    bytes += text.size();
    chain = std::move(next);
  }
  ASSERT_EQ(chain.size(), 3300u);
  EXPECT_EQ(chain.back().text, "step 2999");
  EXPECT_EQ(chain.textBytes(), bytes);
  // For 3300 records this allows 3300 / 128 + 2 = 27 runs, whereas one run per step would give
  // about 3000.
  EXPECT_LE(chain.runs().size(), chain.size() / 128 + 2);
}

}  // namespace
}  // namespace persistence
