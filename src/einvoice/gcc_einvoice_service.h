#pragma once

#include <QString>

#include "core/date_time.h"
#include "core/json.h"
#include "models/restaurant.h"
#include "models/settings.h"
#include "models/ticket.h"

namespace einvoice {

// The invoice record of a completed ticket: a payload that is written as one canonical text and
// hashed. Each hash is carried into the branch's next invoice, so every byte of the canonical text
// is part of the format. Holds no state.
class GccEInvoiceService {
 public:
  // The payload of the ticket; the branch and the location may be null. Changes nothing.
  core::Json canonicalInvoicePayload(const models::Ticket& ticket,
                                     const models::PosSettings& settings,
                                     const models::RestaurantBranch* branch,
                                     const models::BusinessLocation* location, int sequence,
                                     const QString& uuid, const core::DateTime& issuedAt,
                                     const QString& previousInvoiceHash) const;

  // SHA-256 of the UTF-8 bytes of the payload's canonical text, as 64 lower-case hex digits.
  QString hashCanonicalPayload(const core::Json& payload) const;
};

// The one instance the program uses.
const GccEInvoiceService& gccEInvoiceService();

// The canonical text: keys sorted at every level by UTF-16 code units, no whitespace.
QString canonicalize(const core::Json& value);

// The effective submission model: the settings' own, or the tax profile's when that is none.
models::EInvoiceSubmissionModel effectiveEInvoiceSubmissionModel(
    const models::PosSettings& settings);

}  // namespace einvoice
