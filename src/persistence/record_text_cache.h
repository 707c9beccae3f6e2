#pragma once

#include <QByteArray>
#include <QHash>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codecs/ticket_codec.h"
#include "models/operational.h"
#include "models/settings.h"
#include "models/ticket.h"
#include "persistence/snapshot_text.h"

namespace store {
class InMemoryPosStore;
}

namespace persistence {

// Where the elements of a loaded text's ticket list and export object list stand in the text that
// was read, so that the first save can take those very bytes instead of encoding every ticket
// again; and a reader that reads such an element once more into a ticket of its own, apart from
// the store (with copies of the users and menu items the tickets name, as they were loaded).
struct ReadElements {
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  QByteArray text;             // the text read; its pieces are kept as views into it
  std::vector<Span> tickets;   // each ticket's element, in list order; empty when not split
  std::vector<Span> invoices;  // each export object's element, in list order
  bool hasInvoices = false;    // the export list was split (it may hold no element)
  // Gives a reader for one thread: the ticket of one element's bytes, null when they are not
  // JSON.
  using Reader = std::function<std::shared_ptr<models::Ticket>(const char*, std::size_t)>;
  std::function<Reader()> makeReader;
};

// The check of the texts a loaded store's first save took from the text read: each ticket element
// is read again apart from the store and encoded, and what it gives is compared with the bytes
// taken. It reads only its own copies, so it runs on any thread while the store is in use.
class LoadedTextCheck {
 public:
  // A text taken from the read text that is not what encoding its ticket gives.
  struct Finding {
    const models::Ticket* ticket = nullptr;
    bool invoice = false;         // the export object's text, else the ticket's
    const char* taken = nullptr;  // where the text taken starts (it is still that one)
    bool known = false;           // `fresh` is the text the ticket encodes to
    QByteArray fresh;
  };
  // What was taken for the ticket of each element of `read.tickets`.
  struct Item {
    const models::Ticket* ticket = nullptr;
    std::uint64_t print = 0;      // the ticket's fingerprint when taken
    std::ptrdiff_t invoice = -1;  // its export object's element, or -1
    const char* text = nullptr;
    const char* invoiceText = nullptr;
  };

  ReadElements read;
  models::PosSettings settings;  // the settings the export objects were taken with
  std::vector<Item> items;

  // Every difference found; stops early (with what it found) once `stop` is set.
  std::vector<Finding> run(const std::atomic<bool>& stop, unsigned threads) const;
  // The findings that drop every text taken, for when none can be vouched for.
  std::vector<Finding> noneVouchedFor() const;
};

// The compact texts of the tickets, of their e-invoice export objects and of the records of the
// lists that grow with the business, as the last pass wrote them, so that a save encodes only
// what changed since. Which records changed is what the pass is told (the store's change records
// since the last pass, see storeSnapshotText): a record it names is encoded anew, every other one
// keeps its text. An export object also follows the two settings it reads (one fingerprint of
// them per pass).
//
// The check of the debug build (and of tests that turn it on) vouches for that: each ticket a
// pass is not told of is compared, by a fingerprint of every value its texts are made from (its
// own fields, its lines with their modifiers, the menu items and the user it embeds), with what
// it was when its texts were made; one that changed although nothing named it is encoded again,
// and when its text differs the miss is logged and the fresh text taken. The fingerprint has to
// know every field, which the build checks with the sizes of the records.
class RecordTextCache {
 public:
  RecordTextCache();
  ~RecordTextCache();
  RecordTextCache(const RecordTextCache&) = delete;
  RecordTextCache& operator=(const RecordTextCache&) = delete;

  // The fingerprints of tickets, each shared record (a menu item, a user) taken once.
  struct Prints;
  // A ticket's texts.
  struct Entry {
    std::shared_ptr<const models::Ticket> ticket;  // kept, so that no other record takes its place
    std::uint64_t seen = 0;                        // the last pass that met it
    bool hasText = false;
    QByteArray text;
    bool hasInvoice = false;
    QByteArray invoice;
    std::uint64_t invoiceSettings = 0;  // the settings' fingerprint the export object was made at
    // The text (the export object's text) is still the one taken from the text the store was
    // read from.
    bool textTaken = false;
    bool invoiceTaken = false;
    // For the check: the ticket's fingerprint when its text (export object) was made, if known.
    bool printKnown = false;
    std::uint64_t print = 0;
    bool invoicePrintKnown = false;
    std::uint64_t invoicePrint = 0;
  };

  // The same for a record of one of the flat lists.
  struct FlatEntry {
    std::shared_ptr<const void> record;
    std::uint64_t seen = 0;
    QByteArray text;
  };

  // One pass over a store that does not change meanwhile (one save, one slice of filling). Where
  // a call takes `fresh`, true encodes the record anew (the pass was told it changed) and false
  // takes its kept text, if it has one.
  class Pass {
   public:
    Pass(RecordTextCache& cache, const models::PosSettings& settings);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // The records of the snapshot's ticket list (the tickets that are not null, in order); the
    // tickets to encode, on several threads when there are many.
    std::vector<SnapshotText::Record> ticketRecords(
        const std::vector<std::shared_ptr<const models::Ticket>>& tickets,
        const std::function<bool(const models::Ticket&)>& fresh);
    // The ticket's text, byte for byte core::writeJsonUtf8(codecs::ticketToJson(ticket)).
    const QByteArray& ticket(const std::shared_ptr<const models::Ticket>& ticket, bool fresh);
    // Its e-invoice export object's text, as codecs::ticketEInvoiceToJson with the settings;
    // made anew also when the settings it reads changed since it was made.
    const QByteArray& invoice(const std::shared_ptr<const models::Ticket>& ticket, bool fresh);
    // The check: whether the kept texts of a ticket the pass was not told of are still what it
    // encodes to (true for a ticket without kept texts). A difference is logged.
    bool keptStillHolds(const std::shared_ptr<const models::Ticket>& ticket);
    // Whether the settings the export objects read are those of the text last remembered.
    bool sameInvoiceSettings() const { return settingsPrint_ == cache_.lastSettingsPrint_; }
    std::uint64_t settingsPrint() const { return settingsPrint_; }
    // The text of a record of the other lists that grow with the business (print jobs, drawer
    // and stock movements, the cloud queue, guests' sessions, the logs and alerts), as its codec
    // writes it.
    const QByteArray& record(const std::shared_ptr<const models::PrintJob>& job, bool fresh);
    const QByteArray& record(const std::shared_ptr<const models::CashMovement>& movement,
                             bool fresh);
    const QByteArray& record(const std::shared_ptr<const models::StockMovement>& movement,
                             bool fresh);
    const QByteArray& record(const std::shared_ptr<const models::PendingSyncChange>& change,
                             bool fresh);
    const QByteArray& record(const std::shared_ptr<const models::QuorvelSession>& session,
                             bool fresh);
    const QByteArray& record(const std::shared_ptr<const models::DatabaseActionLog>& action,
                             bool fresh);
    const QByteArray& record(const std::shared_ptr<const models::AppErrorLog>& log, bool fresh);
    const QByteArray& record(const std::shared_ptr<const models::IncomingOrderAlert>& alert,
                             bool fresh);

    // Forgets the tickets and records no pass met since the last whole one (a whole pass meets
    // every stored record). Only a whole pass may: a partial one leaves lists it did not read.
    void dropUnmet();
    // This pass read every record of the store.
    void markWhole() { whole_ = true; }

    // How many texts this pass made anew (the others were taken from the cache).
    int encoded() const { return encoded_; }

   private:
    template <typename T, typename Encode>
    const QByteArray& flat(const std::shared_ptr<const T>& record, bool fresh, Encode encode);
    Entry& entryOf(const std::shared_ptr<const models::Ticket>& ticket);
    // Encodes the ticket's text into the entry (with its fingerprint while the check is on).
    void encodeText(Entry& entry, const models::Ticket& ticket, codecs::TicketJsonCache& objects,
                    Prints& prints);

    RecordTextCache& cache_;
    const models::PosSettings& settings_;
    std::uint64_t settingsPrint_ = 0;
    std::uint64_t pass_ = 0;
    int encoded_ = 0;
    bool whole_ = false;
    std::size_t met_ = 0;      // tickets met (with repeats)
    std::size_t flatMet_ = 0;  // records of the flat lists met (with repeats)
    std::unique_ptr<Prints> prints_;
    codecs::TicketJsonCache objects_;
  };

  // Makes the texts of the store's tickets that have none from `next` on, for at most `budget`;
  // `next` moves past the tickets done. True when every ticket is done.
  bool fill(const store::InMemoryPosStore& store, std::size_t& next,
            std::chrono::nanoseconds budget);
  // Makes the texts of every ticket and of the records of the flat lists at once, the tickets on
  // several threads: for a store that no one else reads or changes meanwhile (one just loaded,
  // before it is handed over). What the cache held before is no longer taken for its lists.
  void fillAll(const store::InMemoryPosStore& store);
  // The same, taking each ticket's text and its export object's text from the text the store was
  // read from, where the elements line up with the store's tickets, instead of encoding them.
  // Those texts are taken on trust until the check given back runs: with `checkNow` it runs here
  // (and what it finds is mended before this returns; nothing is given back); else the caller
  // runs it (on any thread) and hands its findings to takeFindings().
  std::unique_ptr<LoadedTextCheck> fillAll(const store::InMemoryPosStore& store,
                                           const ReadElements& read, bool checkNow);
  // Mends what a check found: a text taken that is still this cache's text becomes the fresh one,
  // or is dropped when the check could not make it (the ticket reads differently apart from the
  // store). The next pass then walks the tickets. True when texts were dropped, which the next
  // pass or fill() makes again.
  bool takeFindings(const std::vector<LoadedTextCheck::Finding>& findings);
  // Whether the next pass must walk every ticket (once), and forgets it.
  bool takeReadAgain() { return std::exchange(readAgain_, false); }

  // The check of the tickets a pass is not told of (see above): on in the debug build.
  void setCheckUnnamed(bool on) { checkUnnamed_ = on; }
  bool checkUnnamed() const { return checkUnnamed_; }
  // How many kept texts the check found stale (each logged, and made anew).
  std::size_t missedChanges() const { return missed_; }

  // How many tickets, and how many records of the flat lists, it holds.
  std::size_t size() const { return entries_.size(); }
  std::size_t flatSize() const { return flatEntries_.size(); }

  // The snapshot text of the last pass, whose pieces a partial pass takes again for the lists
  // that did not change, and the fingerprint of the settings its export objects were made with.
  const std::optional<SnapshotText>& last() const { return last_; }
  void remember(const SnapshotText& text, std::uint64_t settingsPrint);

  // Where each record of a list stood in the last pass's text, by id, so that a pass told of a
  // few changes finds them without walking the list.
  struct Places {
    std::deque<const void*> records;  // in list order
    std::deque<QString> ids;          // the records' ids, in the same order
    QHash<QString, long long> byId;   // id to a number whose distance from `first` is the place
    long long first = 0;
    bool listed = false;  // `records` and `ids` stand for the last pass's list
    bool valid = false;   // `byId` tells every record's place (no id twice, none empty)
    std::size_t size() const { return records.size(); }
    std::optional<std::size_t> placeOf(const QString& id) const;
    void clear();
    void pushBack(const QString& id, const void* record);
    void pushFront(const QString& id, const void* record);
    // `byId` made again from `ids`.
    void index();
  };
  Places& places(const char* listKey) { return places_[listKey]; }
  // For each export object of the last pass, the place of its ticket in the tickets list (in
  // rising order); valid as the tickets' places are.
  std::vector<std::size_t>& invoicePlaces() { return invoicePlaces_; }

 private:
  std::unordered_map<const models::Ticket*, Entry> entries_;
  std::unordered_map<const void*, FlatEntry> flatEntries_;
  std::uint64_t passes_ = 0;
  std::uint64_t lastSettingsPrint_ = 0;
  std::optional<SnapshotText> last_;
  std::map<std::string, Places> places_;
  std::vector<std::size_t> invoicePlaces_;
  bool readAgain_ = false;
#ifndef NDEBUG
  bool checkUnnamed_ = true;
#else
  bool checkUnnamed_ = false;
#endif
  std::size_t missed_ = 0;
  // The tickets (and print jobs) in shares on several threads; with `read`, the tickets' texts
  // taken from it (and the export objects' where `invoiceOf`, each ticket's export element or -1,
  // says) instead of made, and listed in `check`.
  void fillShares(const store::InMemoryPosStore& store, const ReadElements* read,
                  const std::vector<std::ptrdiff_t>* invoiceOf, bool takeInvoices,
                  LoadedTextCheck* check);
};

}  // namespace persistence
