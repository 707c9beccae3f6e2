#pragma once

#include <QHash>
#include <QString>
#include <cstddef>
#include <memory>

#include "models/restaurant.h"
#include "models/ticket.h"
#include "store/store_change.h"

namespace store {

class InMemoryPosStore;

// The e-invoices of the store's tickets: each fully paid or closed ticket gets its invoice once,
// numbered and hash-chained per branch, and is locked. A part of InMemoryPosStore, which makes it
// and reaches it.
//
// Each installation of a restaurant issues into a chain of its own per branch, as tax
// authorities' device chains go, so that two counters that invoice while apart neither fork a
// chain nor give one sequence twice: installation k (PosSettings::installationNumber, 0 and 1
// alike) takes the sequences of block k - 1, kInvoiceBlock numbers wide, and the first invoice of
// block b names as its previous hash b in 64 hexadecimal digits (64 zeros for block 0). The first
// installation, and a restaurant with a single one, keep the one chain per branch from 1.
class EInvoiceChain {
 public:
  static constexpr int kInvoiceBlock = 10'000'000;
  // The block of the installation: installations beyond the last block that an int holds share
  // it (a restaurant of more than 214 installations).
  static int blockOfInstallation(int installationNumber);
  static int blockOfSequence(int sequence) {
    return sequence > 0 ? (sequence - 1) / kInvoiceBlock : 0;
  }
  // The previous hash of a block's first invoice.
  static QString chainStart(int block);

  // Gives the ticket (the store's record, handed out by the open transaction) its e-invoice
  // record when it has none yet and the settings issue them. Runs inside the transaction of the
  // calling operation, which commits it.
  void ensureEInvoicePrepared(models::Ticket& ticket);
  // 1 + the highest sequence among the branch's tickets in this installation's block (its
  // first number for a branch without invoices there).
  int nextInvoiceSequenceForBranch(const QString& branchId) const;
  // The hash of the latest invoice of the branch's chain of this installation other than this
  // ticket, or the chain's start.
  QString previousInvoiceHashForBranch(const QString& branchId, const QString& ticketId) const;
  // The location whose address and tax number back up the seller's fields, or null.
  std::shared_ptr<const models::BusinessLocation> locationForTicket(
      const models::Ticket& ticket) const;

 private:
  friend class InMemoryPosStore;
  explicit EInvoiceChain(InMemoryPosStore& store);

  // The end of each branch's chain, kept so that a payment does not walk every stored ticket.
  // The store's commits tell it which tickets changed: those are folded in, and a removal or a
  // list rewritten as a whole starts again from all tickets. Tickets appended since the last look
  // are folded in at once (they may be looked at before their commit). The tickets that hold the
  // highest sequence and the head are checked at every look, so one that lost them starts again.
  struct BranchChain {
    int highest = 0;    // highest sequence of the branch's tickets in the block
    QString highestId;  // a ticket with that sequence
    QString headId;     // latest with a sequence and a hash
    int headSequence = 0;
    QString headHash;
  };
  // A branch's chain of one block.
  struct ChainKey {
    QString branchId;
    int block = 0;
    bool operator==(const ChainKey&) const = default;
    friend size_t qHash(const ChainKey& key, size_t seed = 0) {
      return qHashMulti(seed, key.branchId, key.block);
    }
  };
  int ownBlock() const;
  const BranchChain& chainFor(const ChainKey& key) const;
  // Takes the ticket into its branch's chain. `inOrder`: it comes after every ticket folded so
  // far in the list; otherwise a tie with the head cannot be settled here and starts again.
  void fold(const models::Ticket& ticket, bool inOrder) const;
  void rebuildChains() const;
  // Folds in the tickets appended since the last look, in list order.
  void foldAppended() const;
  // Whether the tickets that the chain's values come from still have them.
  bool stillHolds(const ChainKey& key, const BranchChain& chain) const;
  // After `ticket` got its invoice: take it into its branch's chain.
  void noteIssued(const models::Ticket& ticket);
  // A commit of the store: the tickets it changed.
  void committed(const StoreChange& change);

  InMemoryPosStore& store_;
  mutable QHash<ChainKey, BranchChain> chains_;
  mutable std::size_t folded_ = 0;  // tickets of the list looked at, from its front
  mutable bool dirty_ = true;
};

}  // namespace store
