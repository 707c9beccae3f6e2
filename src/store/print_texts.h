#pragma once

#include <QString>
#include <memory>

#include "core/date_time.h"
#include "models/enums.h"
#include "models/ticket.h"

namespace store {

class InMemoryPosStore;

// The texts of the store's print jobs: receipt, kitchen ticket and test print, laid out from the
// store's settings and records as they are when the job is built. Values from the data have CR,
// LF and TAB turned into blanks, so that they cannot make lines, rules or columns of their own.
// A part of InMemoryPosStore, which makes it and reaches it.
class PrintTexts {
 public:
  QString receiptContent(const models::Ticket& ticket) const;
  QString kitchenContent(const models::Ticket& ticket) const;
  QString testPrintContent(const core::DateTime& time, const QString& printerName,
                           const QString& title) const;

  // The pieces of every print text: a value on one line ("-" when blank), the local time to the
  // minute, and a rule of 42 characters.
  static QString printValue(const QString& text);
  static QString printDateTime(const core::DateTime& time);
  static QString printSeparator(const QString& character = QStringLiteral("-"));

 private:
  friend class InMemoryPosStore;
  explicit PrintTexts(const InMemoryPosStore& store) : store_(store) {}

  // "label TAB value TAB Arabic label", the Arabic label only when the template shows them.
  QString printField(const QString& label, const QString& arabicLabel, const QString& value) const;
  QString printSaleTypeField(models::SaleType saleType) const;
  static QString printReceiptItemLine(const models::TicketLine& line);
  QString cashCounterForTicket(const models::Ticket& ticket) const;

  const InMemoryPosStore& store_;
};

}  // namespace store
