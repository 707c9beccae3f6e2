// The texts of receipts, kitchen tickets and test prints (the PrintTexts part of the store).

#include "store/print_texts.h"

#include "core/amount.h"
#include "core/text.h"
#include "store/pos_store.h"

namespace store {

using models::SaleType;
using models::Ticket;

namespace {

const QString kNewLine = QStringLiteral("\n");
const QString kTab = QStringLiteral("\t");

// Pads on the left with a zero, so 7 becomes "07"; a number that already has two or more digits
// stays as it is.
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0')); }

// A text from the data, kept on one line and in one column.
QString printable(const QString& text) { return core::singleLine(text); }

}  // namespace

// The text is put on one line first and trimmed after that, so a value of nothing but line breaks
// and TABs also ends as "-". A finished value passes through again unchanged, which lets
// cashCounterForTicket() hand its result to printField().
QString PrintTexts::printValue(const QString& text) {
  const QString value = core::trimText(printable(text));
  return value.isEmpty() ? QStringLiteral("-") : value;
}

// Both TABs are written even when the Arabic label is left out, so a field keeps its three
// columns. The label is cleaned like the value because the tax label comes from the settings; the
// Arabic labels are literals of this class and go in as they are.
QString PrintTexts::printField(const QString& label, const QString& arabicLabel,
                               const QString& value) const {
  const QString arabic = store_.settings().printTemplate.showArabicLabels ? arabicLabel : QString();
  return printable(label) + kTab + printValue(value) + kTab + arabic + kNewLine;
}

// Builds its row without printField(), so the sale type's label goes in just as
// models::saleTypeLabel() gives it, with no "-" in place of a blank one.
QString PrintTexts::printSaleTypeField(SaleType saleType) const {
  const QString arabic =
      store_.settings().printTemplate.showArabicLabels ? QStringLiteral("نوع البيع") : QString();
  return QStringLiteral("Sales type") + kTab + models::saleTypeLabel(saleType) + kTab + arabic +
         kNewLine;
}

// The time is made local before it is taken apart, so near midnight the printed day can differ
// from the stored one. Five past nine in the morning of 7 March 2025 gives "2025-03-07 09:05".
QString PrintTexts::printDateTime(const core::DateTime& time) {
  const core::DateTime local = time.toLocal();
  return QString::number(local.year()) + u'-' + twoDigits(local.month()) + u'-' +
         twoDigits(local.day()) + u' ' + twoDigits(local.hour()) + u':' + twoDigits(local.minute());
}

// Uses just the first character of the argument, so "=-" gives a rule of "=". The line break is
// left to the caller.
QString PrintTexts::printSeparator(const QString& character) {
  const QChar c = character.isEmpty() ? QChar(u'-') : character.at(0);
  return QString(42, c);
}

// The subtotal stands in the value column and the third column stays empty, in step with the rows
// of printField(). Two returned teas give "2 x RETURN Tea", TAB, the subtotal, TAB. A line without
// an item keeps its quantity and amount but has no name.
QString PrintTexts::printReceiptItemLine(const models::TicketLine& line) {
  const QString name = line.item ? printable(line.item->name) : QString();
  return QString::number(line.quantity) + QStringLiteral(" x ") +
         (line.returned ? QStringLiteral("RETURN ") : QString()) + name + kTab +
         core::amountText(line.subtotal()) + kTab + kNewLine;
}

// The number kept on the ticket wins over the cashier number of the user who opened it. When the
// first is blank and there is no such user, or that number is blank too, the result is "-".
QString PrintTexts::cashCounterForTicket(const Ticket& ticket) const {
  const QString counter = core::trimText(ticket.cashCounterNumber);
  if (!counter.isEmpty()) return printValue(counter);
  return printValue(ticket.openedBy ? ticket.openedBy->cashierNumber : QString());
}

// Appends the blocks in the order they have on paper: heading, order, items, amounts, cash, tax
// QR. The template's switches drop rows one by one, but the QR row has a setting of its own and
// the closing rule is always there, so with everything switched off the receipt is that one rule.
QString PrintTexts::receiptContent(const Ticket& ticket) const {
  const models::PrintTemplateSettings& show = store_.settings().printTemplate;
  const auto branch = store_._branchForTicket(ticket);
  // When no branch record is found, the id on the ticket is still enough to look for a location.
  const QString branchId = branch ? branch->id : ticket.branchId;

  // The location for the tax number: the selected one of this branch, else the branch's first,
  // else any first.
  const RecordList<models::BusinessLocation>& locations = store_.locations();
  std::shared_ptr<const models::BusinessLocation> location;
  for (const auto& l : locations) {
    // Being selected is not enough: with a location of branch B selected, a ticket of branch A
    // goes on to the search by branch below.
    if (l->id == store_.selectedLocationId() && l->branchId == branchId) {
      location = l;
      break;
    }
  }
  if (!location) {
    for (const auto& l : locations) {
      if (l->branchId == branchId) {
        location = l;
        break;
      }
    }
  }
  // The list is tested first because front() of an empty list is undefined. Without any location
  // the pointer stays null and the tax number row is left out.
  if (!location && !locations.empty()) location = locations.front();

  const bool tableReference = models::ticketUsesTableReference(ticket);
  QString out;
  // Set by each heading row, so that the blank line after the heading is written only when there
  // is a heading to set apart.
  bool header = false;
  if (show.showRestaurantName) {
    out += printField(QStringLiteral("Restaurant Name"), QStringLiteral("اسم المطعم"),
                      store_.settings().businessName);
    header = true;
  }
  if (show.showBranch) {
    out += printField(QStringLiteral("Branch"), QStringLiteral("الفرع"),
                      branch ? branch->name : QStringLiteral("Main Branch"));
    header = true;
  }
  if (show.showCashCounter) {
    out += printField(QStringLiteral("Cash Counter #"), QStringLiteral("رقم الكاشير"),
                      cashCounterForTicket(ticket));
    header = true;
  }
  if (show.showDateTime) {
    out += printField(QStringLiteral("Date and Time"), QStringLiteral("التاريخ والوقت"),
                      printDateTime(ticket.openedAt));
    header = true;
  }
  // The null test has to stand before the tax number is read. A blank number drops the whole row,
  // where printField() alone would print "-".
  if (show.showTaxNumber && location && !core::trimText(location->taxNumber).isEmpty()) {
    out += printField(store_.settings().taxLabel + QStringLiteral(" No"),
                      QStringLiteral("الرقم الضريبي"), location->taxNumber);
    header = true;
  }
  if (header) out += kNewLine;

  if (show.showOrderNumber) {
    out += printField(QStringLiteral("Order #"), QStringLiteral("رقم الطلب"), ticket.number);
  }
  if (show.showSalesType) out += printSaleTypeField(ticket.saleType);
  // On staff orders the online source field is printed as the staff member, so the sale type picks
  // the label.
  if (show.showSource && !ticket.onlineSourceName.isEmpty()) {
    const bool staff = ticket.saleType == SaleType::staffOrders;
    out += printField(staff ? QStringLiteral("Staff") : QStringLiteral("Online source"),
                      staff ? QStringLiteral("الموظف") : QStringLiteral("مصدر الطلب"),
                      ticket.onlineSourceName);
  }
  // The car plate field also carries the table of tickets that use a table reference; only the
  // label changes.
  if (show.showCustomerReference && !ticket.carPlate.isEmpty()) {
    out += printField(tableReference ? QStringLiteral("Table") : QStringLiteral("Car plate"),
                      tableReference ? QStringLiteral("الطاولة") : QStringLiteral("رقم السيارة"),
                      ticket.carPlate);
  }
  // A colour still stored on a ticket with a table reference is not printed, as it would describe
  // no car.
  if (show.showCarColor && !ticket.carColorHex.isEmpty() && !tableReference) {
    out += printField(QStringLiteral("Car color"), QStringLiteral("لون السيارة"),
                      models::vehicleColorName(ticket.carColorHex));
  }
  if (show.showOpenedBy) {
    out += printField(QStringLiteral("Opened by"), QStringLiteral("المستخدم"),
                      ticket.openedBy ? ticket.openedBy->name : QString());
  }
  if (show.showItems) {
    out += printSeparator() + kNewLine;
    for (const auto& line : ticket.lines) out += printReceiptItemLine(*line);
    out += printSeparator() + kNewLine;
  }

  // Both sums are taken once, so the total, paid and balance rows agree with each other.
  const double total = ticket.total();
  const double paid = ticket.paid();
  const QString currency = QStringLiteral(" ") + store_.settings().currency;
  if (show.showSubtotal) {
    out += printField(QStringLiteral("Subtotal"), QStringLiteral("المجموع"),
                      core::amountText(ticket.subtotal()));
  }
  if (show.showTax) {
    out += printField(store_.settings().taxLabel, QStringLiteral("الضريبة"),
                      core::amountText(ticket.tax()));
  }
  if (show.showTotal) {
    out += printField(QStringLiteral("Total"), QStringLiteral("الإجمالي"),
                      core::amountText(total) + currency);
  }
  if (show.showPaid) {
    out += printField(QStringLiteral("Paid"), QStringLiteral("المدفوع"),
                      core::amountText(paid) + currency);
  }
  // With a total of 100 and 60 paid this prints 40; when more was paid than the total, the balance
  // is negative.
  if (show.showBalance) {
    out += printField(QStringLiteral("Balance"), QStringLiteral("المتبقي"),
                      core::amountText(total - paid));
  }
  if (show.showCashDetails) {
    // Each cash payment that gave change gets its own pair of rows, so a split bill can show
    // several. For 50 tendered on an amount of 37.5 the difference is 12.5 and both rows appear;
    // for an exact payment neither does. The change printed is the one stored with the payment,
    // not this difference.
    for (const auto& payment : ticket.payments) {
      if (payment->type != models::PaymentType::cash) continue;
      // Change of a thousandth or less is none; the tiny margin absorbs binary rounding, by
      // which 5.251 - 5.25 comes out a hair above 0.001.
      if (payment->tenderedAmount - payment->amount <= 0.001 + 1e-9) continue;
      out += printField(QStringLiteral("Cash received"), QStringLiteral("النقد المستلم"),
                        core::amountText(payment->tenderedAmount));
      out += printField(QStringLiteral("Change due"), QStringLiteral("الباقي"),
                        core::amountText(payment->changeDue));
    }
  }
  const QString qrPayload = core::trimText(ticket.invoiceQrPayload);
  if (store_.settings().eInvoiceQrOnReceiptEnabled && !qrPayload.isEmpty()) {
    out += kNewLine;
    out += printField(QStringLiteral("Tax QR"), QStringLiteral("رمز الفاتورة"), qrPayload);
  }
  out += printSeparator(QStringLiteral("=")) + kNewLine;
  return out;
}

// Follows the same template switches as the receipt, so hiding a row there hides it here as well.
// It has no heading block, tax or payment rows, and with all its switches off the text is empty.
QString PrintTexts::kitchenContent(const Ticket& ticket) const {
  const models::PrintTemplateSettings& show = store_.settings().printTemplate;
  const auto branch = store_._branchForTicket(ticket);
  const bool tableReference = models::ticketUsesTableReference(ticket);
  QString out;
  if (show.showOrderNumber) {
    out +=
        printField(QStringLiteral("Kitchen Order #"), QStringLiteral("طلب المطبخ"), ticket.number);
  }
  if (show.showBranch) {
    out += printField(QStringLiteral("Branch"), QStringLiteral("الفرع"),
                      branch ? branch->name : QStringLiteral("Main Branch"));
  }
  if (show.showCashCounter) {
    out += printField(QStringLiteral("Cash Counter #"), QStringLiteral("رقم الكاشير"),
                      cashCounterForTicket(ticket));
  }
  if (show.showDateTime) {
    out += printField(QStringLiteral("Date and Time"), QStringLiteral("التاريخ والوقت"),
                      printDateTime(ticket.openedAt));
  }
  if (show.showSalesType) out += printSaleTypeField(ticket.saleType);
  if (show.showOpenedBy) {
    out += printField(QStringLiteral("Opened by"), QStringLiteral("المستخدم"),
                      ticket.openedBy ? ticket.openedBy->name : QString());
  }
  // Unlike the receipt, this names the source of staff orders only; an online source is not
  // printed for the kitchen.
  if (show.showSource && ticket.saleType == SaleType::staffOrders &&
      !ticket.onlineSourceName.isEmpty()) {
    out += printField(QStringLiteral("Staff"), QStringLiteral("الموظف"), ticket.onlineSourceName);
  }
  if (show.showCustomerReference && !ticket.carPlate.isEmpty()) {
    out += printField(tableReference ? QStringLiteral("Table") : QStringLiteral("Car plate"),
                      tableReference ? QStringLiteral("الطاولة") : QStringLiteral("رقم السيارة"),
                      ticket.carPlate);
  }
  if (show.showCarColor && !ticket.carColorHex.isEmpty() && !tableReference) {
    out += printField(QStringLiteral("Car color"), QStringLiteral("لون السيارة"),
                      models::vehicleColorName(ticket.carColorHex));
  }
  if (show.showItems) {
    out += printSeparator() + kNewLine;
    // No TAB on these lines: the kitchen reads them across the whole width.
    for (const auto& line : ticket.lines) {
      // The name is asked for in the kitchen's own language, which is a setting apart from the
      // receipt, where the item's plain name is used.
      const QString name =
          line->item ? printable(line->item->nameForLanguage(store_.settings().kitchenLanguageCode))
                     : QString();
      out += QString::number(line->quantity) + QStringLiteral(" x ") + name + kNewLine;
    }
  }
  if (show.showTotal) {
    out += printField(QStringLiteral("Total"), QStringLiteral("الإجمالي"),
                      core::amountText(ticket.total()));
  }
  return out;
}

// Uses no TAB and no template switch, so a test page has the same lines whatever the receipt
// shows. An empty printer name leaves "Printer: " with nothing after it, since the value does not
// go through printValue().
QString PrintTexts::testPrintContent(const core::DateTime& time, const QString& printerName,
                                     const QString& title) const {
  // To the second: a printed page is read by people, who have no use for fractions of a second.
  const core::DateTime local = time.toLocal();
  // The year is padded to four digits here, and the rest to two, as in "2025-03-07 09:05:02".
  const QString stamp = QStringLiteral("%1").arg(local.year(), 4, 10, QChar(u'0')) + u'-' +
                        twoDigits(local.month()) + u'-' + twoDigits(local.day()) + u' ' +
                        twoDigits(local.hour()) + u':' + twoDigits(local.minute()) + u':' +
                        twoDigits(local.second());
  const QString separator = printSeparator() + kNewLine;
  return printable(store_.settings().businessName) + kNewLine + separator +
         printable(title).toUpper() + kNewLine + QStringLiteral("Printer: ") +
         printable(printerName) + kNewLine + QStringLiteral("Time: ") + stamp + kNewLine +
         separator + QStringLiteral("Printer setup OK") + kNewLine + separator;
}

}  // namespace store
