#pragma once

#include <QByteArray>
#include <QHash>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "codecs/ticket_codec.h"
#include "models/operational.h"
#include "models/settings.h"
#include "models/ticket.h"
#include "persistence/snapshot_text.h"

namespace store {
class InMemoryPosStore;
}

namespace persistence {

// The compact texts of the tickets and of their e-invoice export objects, as the last save wrote
// them, so that a save encodes only the tickets that changed since. Nothing has to tell the cache
// that a ticket changed: each text is kept with a fingerprint of every value it was made from
// (the ticket's own fields, its lines with their modifiers, the texts of the menu items and of
// the user it embeds, and for the export the settings it reads), and every save compares the
// fingerprint anew. A change that no operation announces, a menu edit that reaches the lines of
// open tickets, a user renamed: each gives another fingerprint and so a fresh text. Only the
// fingerprint has to know every field, and the build checks that with the sizes of the records.
class RecordTextCache {
 public:
  RecordTextCache();
  ~RecordTextCache();
  RecordTextCache(const RecordTextCache&) = delete;
  RecordTextCache& operator=(const RecordTextCache&) = delete;

  // One pass over a store that does not change meanwhile (one save, one slice of filling): what
  // it learns of the records that tickets share (menu items, users) holds for the pass only.
  // A ticket's texts with the fingerprints they were made at.
  struct Prints;
  struct Entry {
    std::shared_ptr<const models::Ticket> ticket;  // kept, so that no other record takes its place
    std::uint64_t seen = 0;                        // the last pass that met it
    std::uint64_t printPass = 0;                   // the pass that took `print`
    std::uint64_t print = 0;                       // the ticket's fingerprint in that pass
    bool hasText = false;
    std::uint64_t textPrint = 0;
    QByteArray text;
    bool hasInvoice = false;
    std::uint64_t invoicePrint = 0;
    QByteArray invoice;
  };

  // The same for a record of one of the flat lists.
  struct FlatEntry {
    std::shared_ptr<const void> record;
    std::uint64_t seen = 0;
    std::uint64_t print = 0;
    QByteArray text;
  };

  class Pass {
   public:
    Pass(RecordTextCache& cache, const models::PosSettings& settings);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // The records of the snapshot's ticket list (the tickets that are not null, in order).
    std::vector<SnapshotText::Record> ticketRecords(
        const std::vector<std::shared_ptr<models::Ticket>>& tickets);
    // A ticket's kept texts, or null when it has none yet.
    const Entry* kept(const models::Ticket* ticket);
    // A flat record's kept text, marked as met; null when it has none yet.
    const QByteArray* kept(const void* record);
    // Whether the settings the export objects read are those of the last pass.
    bool sameInvoiceSettings() const { return settingsPrint_ == cache_.lastSettingsPrint_; }
    // The ticket's text, byte for byte core::writeJsonUtf8(codecs::ticketToJson(ticket)).
    const QByteArray& ticket(const std::shared_ptr<models::Ticket>& ticket);
    // Its e-invoice export object's text, as codecs::ticketEInvoiceToJson with the settings.
    const QByteArray& invoice(const std::shared_ptr<models::Ticket>& ticket);
    // The text of a record of the other lists that grow with the business (print jobs, drawer
    // and stock movements, the cloud queue, guests' sessions, the logs and alerts), as its codec
    // writes it.
    const QByteArray& record(const std::shared_ptr<models::PrintJob>& job);
    const QByteArray& record(const std::shared_ptr<models::CashMovement>& movement);
    const QByteArray& record(const std::shared_ptr<models::StockMovement>& movement);
    const QByteArray& record(const std::shared_ptr<models::PendingSyncChange>& change);
    const QByteArray& record(const std::shared_ptr<models::QuorvelSession>& session);
    const QByteArray& record(const std::shared_ptr<models::DatabaseActionLog>& action);
    const QByteArray& record(const std::shared_ptr<models::AppErrorLog>& log);
    const QByteArray& record(const std::shared_ptr<models::IncomingOrderAlert>& alert);

    // Forgets the tickets and records no pass met since the last whole one (a whole pass meets
    // every stored record). Only a whole pass may: a partial one leaves lists it did not read.
    void dropUnmet();
    // This pass read every record of the store.
    void markWhole() { whole_ = true; }

    // How many texts this pass made anew (the others were taken from the cache).
    int encoded() const { return encoded_; }

   private:
    template <typename T, typename Encode>
    const QByteArray& flat(const std::shared_ptr<T>& record, std::uint64_t print, Encode encode);
    Entry& entryOf(const std::shared_ptr<models::Ticket>& ticket);
    const QByteArray& textOf(Entry& entry, const models::Ticket& ticket);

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

  // Makes the texts of the store's tickets from `next` on, for at most `budget`; `next` moves
  // past the tickets done. True when every ticket is done.
  bool fill(const store::InMemoryPosStore& store, std::size_t& next,
            std::chrono::nanoseconds budget);
  // Makes the texts of every ticket and of the records of the flat lists at once, the tickets on
  // several threads: for a store that no one else reads or changes meanwhile (one just loaded,
  // before it is handed over).
  void fillAll(const store::InMemoryPosStore& store);

  // How many tickets, and how many records of the flat lists, it holds.
  std::size_t size() const { return entries_.size(); }
  std::size_t flatSize() const { return flatEntries_.size(); }

  // The snapshot text of the last pass, whose pieces a partial pass takes again for the lists
  // that did not change.
  const std::optional<SnapshotText>& last() const { return last_; }
  void remember(const SnapshotText& text) { last_ = text; }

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
  // Where the next partial pass begins to read tickets again anyway (a few each pass, so that
  // over time every ticket is read again); it moves on by `count`.
  std::size_t takeVerifyWindow(std::size_t count, std::size_t total);

 private:
  std::unordered_map<const models::Ticket*, Entry> entries_;
  std::unordered_map<const void*, FlatEntry> flatEntries_;
  std::uint64_t passes_ = 0;
  std::uint64_t lastSettingsPrint_ = 0;
  std::optional<SnapshotText> last_;
  std::size_t verifyCursor_ = 0;
  std::map<std::string, Places> places_;
  std::vector<std::size_t> invoicePlaces_;
};

}  // namespace persistence
