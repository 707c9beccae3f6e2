#pragma once

// The e-invoice checks of a store's tickets, as an auditor of its chains would make them.

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "store/einvoice_chain.h"
#include "store/pos_store.h"

namespace store_test {

// What is wrong with the invoices of the store, one line each (none: the checks pass). Each
// chain (the invoices of one branch in one installation's block) runs from its block's first
// sequence without a gap; each invoice names the hash of the one before it (the chain's start
// for the first), in its record and in its hashed payload; each hash is the SHA-256 of its
// payload; and no two invoices share a sequence of one branch, a previous hash or an id.
inline QStringList invoiceChainFaults(const store::InMemoryPosStore& store) {
  using store::EInvoiceChain;
  QStringList faults;
  std::map<std::pair<QString, int>, std::vector<const models::Ticket*>> chains;
  QSet<QString> uuids;
  QSet<QString> previous;
  for (const auto& t : store.tickets()) {
    if (!t || t->invoiceUuid.isEmpty()) continue;
    const QString name = t->number + QLatin1Char(' ') + t->id;
    if (uuids.contains(t->invoiceUuid)) faults << name + QStringLiteral(": invoice id given twice");
    uuids.insert(t->invoiceUuid);
    if (previous.contains(t->previousInvoiceHash))
      faults << name + QStringLiteral(": previous hash named twice");
    previous.insert(t->previousInvoiceHash);
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(t->invoicePayloadJson.toUtf8(), QCryptographicHash::Sha256)
            .toHex());
    if (hash != t->invoiceHash) faults << name + QStringLiteral(": hash is not its payload's");
    const core::Json payload = core::parseJson(t->invoicePayloadJson).value_or(core::Json());
    const core::Json& invoice = payload["invoice"];
    if (!invoice.is_object() || invoice["sequence"] != t->invoiceSequence ||
        invoice["previousInvoiceHash"] != t->previousInvoiceHash.toStdString())
      faults << name + QStringLiteral(": payload differs from the record");
    chains[{t->branchId, EInvoiceChain::blockOfSequence(t->invoiceSequence)}].push_back(t.get());
  }
  for (auto& [key, invoices] : chains) {
    std::sort(invoices.begin(), invoices.end(),
              [](const auto* a, const auto* b) { return a->invoiceSequence < b->invoiceSequence; });
    int expected = key.second * EInvoiceChain::kInvoiceBlock + 1;
    QString before = EInvoiceChain::chainStart(key.second);
    for (const models::Ticket* t : invoices) {
      const QString name = t->number + QLatin1Char(' ') + t->id;
      if (t->invoiceSequence != expected)
        faults << name + QStringLiteral(": sequence %1 where %2 was due")
                             .arg(t->invoiceSequence)
                             .arg(expected);
      if (t->previousInvoiceHash != before)
        faults << name + QStringLiteral(": does not name the invoice before it");
      expected = t->invoiceSequence + 1;
      before = t->invoiceHash;
    }
  }
  return faults;
}

}  // namespace store_test
