#include <QPointer>
#include <algorithm>

#include "core/amount.h"
#include "core/text.h"
#include "store/pos_store.h"

namespace store {

using models::PrintJob;
using models::PrintJobType;
using models::PrintRoute;
using models::SaleType;
using models::Ticket;

namespace {

const QString kNewLine = QStringLiteral("\n");
const QString kTab = QStringLiteral("\t");

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0')); }

// A text from the data, kept on one line and in one column.
QString printable(const QString& text) { return core::singleLine(text); }

void removeJobsWithId(RecordList<PrintJob>& jobs, const QString& id) {
  std::erase_if(jobs, [&id](const auto& job) { return job->id == id; });
}

// A new job for the kitchen or the receipt printer pair; the caller adds the content.
std::shared_ptr<PrintJob> newPrintJob(InMemoryPosStore& store, PrintJobType type,
                                      const QString& title, bool kitchenPrinters,
                                      const QString& branchId) {
  const auto& settings = store.settings;
  auto job = std::make_shared<PrintJob>();
  job->id = store.nextId(QStringLiteral("print-"));
  job->type = type;
  job->title = title;
  job->printerName = kitchenPrinters ? settings.kitchenPrinter : settings.receiptPrinter;
  job->backupPrinterName =
      kitchenPrinters ? settings.kitchenBackupPrinter : settings.receiptBackupPrinter;
  job->branchId = branchId;
  job->createdAt = store.now();
  return job;
}

}  // namespace

// ---------------------------------------------------------------------------------- texts

QString InMemoryPosStore::_printValue(const QString& text) {
  const QString value = core::trimText(printable(text));
  return value.isEmpty() ? QStringLiteral("-") : value;
}

QString InMemoryPosStore::_printField(const QString& label, const QString& arabicLabel,
                                      const QString& value) const {
  const QString arabic = settings.printTemplate.showArabicLabels ? arabicLabel : QString();
  return printable(label) + kTab + _printValue(value) + kTab + arabic + kNewLine;
}

QString InMemoryPosStore::_printSaleTypeField(SaleType saleType) const {
  const QString arabic =
      settings.printTemplate.showArabicLabels ? QStringLiteral("نوع البيع") : QString();
  return QStringLiteral("Sales type") + kTab + models::saleTypeLabel(saleType) + kTab + arabic +
         kNewLine;
}

QString InMemoryPosStore::_printDateTime(const core::DateTime& time) {
  const core::DateTime local = time.toLocal();
  return QString::number(local.year()) + u'-' + twoDigits(local.month()) + u'-' +
         twoDigits(local.day()) + u' ' + twoDigits(local.hour()) + u':' + twoDigits(local.minute());
}

QString InMemoryPosStore::_printSeparator(const QString& character) {
  const QChar c = character.isEmpty() ? QChar(u'-') : character.at(0);
  return QString(42, c);
}

QString InMemoryPosStore::_printReceiptItemLine(const models::TicketLine& line) {
  const QString name = line.item ? printable(line.item->name) : QString();
  return QString::number(line.quantity) + QStringLiteral(" x ") +
         (line.returned ? QStringLiteral("RETURN ") : QString()) + name + kTab +
         core::amountText(line.subtotal()) + kTab + kNewLine;
}

std::shared_ptr<models::RestaurantBranch> InMemoryPosStore::_branchForTicket(
    const Ticket& ticket) const {
  for (const auto& branch : branches) {
    if (branch->id == ticket.branchId) return branch;
  }
  return branches.empty() ? nullptr : branches.front();
}

QString InMemoryPosStore::_cashCounterForTicket(const Ticket& ticket) const {
  const QString counter = core::trimText(ticket.cashCounterNumber);
  if (!counter.isEmpty()) return _printValue(counter);
  return _printValue(ticket.openedBy ? ticket.openedBy->cashierNumber : QString());
}

QString InMemoryPosStore::_receiptContent(const Ticket& ticket) const {
  const models::PrintTemplateSettings& show = settings.printTemplate;
  const auto branch = _branchForTicket(ticket);
  const QString branchId = branch ? branch->id : ticket.branchId;

  // The location for the tax number: the selected one of this branch, else the branch's first,
  // else any first.
  std::shared_ptr<models::BusinessLocation> location;
  for (const auto& l : locations) {
    if (l->id == selectedLocationId && l->branchId == branchId) {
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
  if (!location && !locations.empty()) location = locations.front();

  const bool tableReference = models::ticketUsesTableReference(ticket);
  QString out;
  bool header = false;
  if (show.showRestaurantName) {
    out += _printField(QStringLiteral("Restaurant Name"), QStringLiteral("اسم المطعم"),
                       settings.businessName);
    header = true;
  }
  if (show.showBranch) {
    out += _printField(QStringLiteral("Branch"), QStringLiteral("الفرع"),
                       branch ? branch->name : QStringLiteral("Main Branch"));
    header = true;
  }
  if (show.showCashCounter) {
    out += _printField(QStringLiteral("Cash Counter #"), QStringLiteral("رقم الكاشير"),
                       _cashCounterForTicket(ticket));
    header = true;
  }
  if (show.showDateTime) {
    out += _printField(QStringLiteral("Date and Time"), QStringLiteral("التاريخ والوقت"),
                       _printDateTime(ticket.openedAt));
    header = true;
  }
  if (show.showTaxNumber && location && !core::trimText(location->taxNumber).isEmpty()) {
    out += _printField(settings.taxLabel + QStringLiteral(" No"), QStringLiteral("الرقم الضريبي"),
                       location->taxNumber);
    header = true;
  }
  if (header) out += kNewLine;

  if (show.showOrderNumber) {
    out += _printField(QStringLiteral("Order #"), QStringLiteral("رقم الطلب"), ticket.number);
  }
  if (show.showSalesType) out += _printSaleTypeField(ticket.saleType);
  if (show.showSource && !ticket.onlineSourceName.isEmpty()) {
    const bool staff = ticket.saleType == SaleType::staffOrders;
    out += _printField(staff ? QStringLiteral("Staff") : QStringLiteral("Online source"),
                       staff ? QStringLiteral("الموظف") : QStringLiteral("مصدر الطلب"),
                       ticket.onlineSourceName);
  }
  if (show.showCustomerReference && !ticket.carPlate.isEmpty()) {
    out += _printField(tableReference ? QStringLiteral("Table") : QStringLiteral("Car plate"),
                       tableReference ? QStringLiteral("الطاولة") : QStringLiteral("رقم السيارة"),
                       ticket.carPlate);
  }
  if (show.showCarColor && !ticket.carColorHex.isEmpty() && !tableReference) {
    out += _printField(QStringLiteral("Car color"), QStringLiteral("لون السيارة"),
                       models::vehicleColorName(ticket.carColorHex));
  }
  if (show.showOpenedBy) {
    out += _printField(QStringLiteral("Opened by"), QStringLiteral("المستخدم"),
                       ticket.openedBy ? ticket.openedBy->name : QString());
  }
  if (show.showItems) {
    out += _printSeparator() + kNewLine;
    for (const auto& line : ticket.lines) out += _printReceiptItemLine(*line);
    out += _printSeparator() + kNewLine;
  }

  const double total = ticket.total();
  const double paid = ticket.paid();
  const QString currency = QStringLiteral(" ") + settings.currency;
  if (show.showSubtotal) {
    out += _printField(QStringLiteral("Subtotal"), QStringLiteral("المجموع"),
                       core::amountText(ticket.subtotal()));
  }
  if (show.showTax) {
    out +=
        _printField(settings.taxLabel, QStringLiteral("الضريبة"), core::amountText(ticket.tax()));
  }
  if (show.showTotal) {
    out += _printField(QStringLiteral("Total"), QStringLiteral("الإجمالي"),
                       core::amountText(total) + currency);
  }
  if (show.showPaid) {
    out += _printField(QStringLiteral("Paid"), QStringLiteral("المدفوع"),
                       core::amountText(paid) + currency);
  }
  if (show.showBalance) {
    out += _printField(QStringLiteral("Balance"), QStringLiteral("المتبقي"),
                       core::amountText(total - paid));
  }
  if (show.showCashDetails) {
    for (const auto& payment : ticket.payments) {
      if (payment->type != models::PaymentType::cash) continue;
      // Change of a thousandth or less is none; the tiny margin absorbs binary rounding, by
      // which 5.251 - 5.25 comes out a hair above 0.001.
      if (payment->tenderedAmount - payment->amount <= 0.001 + 1e-9) continue;
      out += _printField(QStringLiteral("Cash received"), QStringLiteral("النقد المستلم"),
                         core::amountText(payment->tenderedAmount));
      out += _printField(QStringLiteral("Change due"), QStringLiteral("الباقي"),
                         core::amountText(payment->changeDue));
    }
  }
  const QString qrPayload = core::trimText(ticket.invoiceQrPayload);
  if (settings.eInvoiceQrOnReceiptEnabled && !qrPayload.isEmpty()) {
    out += kNewLine;
    out += _printField(QStringLiteral("Tax QR"), QStringLiteral("رمز الفاتورة"), qrPayload);
  }
  out += _printSeparator(QStringLiteral("=")) + kNewLine;
  return out;
}

QString InMemoryPosStore::_kitchenContent(const Ticket& ticket) const {
  const models::PrintTemplateSettings& show = settings.printTemplate;
  const auto branch = _branchForTicket(ticket);
  const bool tableReference = models::ticketUsesTableReference(ticket);
  QString out;
  if (show.showOrderNumber) {
    out +=
        _printField(QStringLiteral("Kitchen Order #"), QStringLiteral("طلب المطبخ"), ticket.number);
  }
  if (show.showBranch) {
    out += _printField(QStringLiteral("Branch"), QStringLiteral("الفرع"),
                       branch ? branch->name : QStringLiteral("Main Branch"));
  }
  if (show.showCashCounter) {
    out += _printField(QStringLiteral("Cash Counter #"), QStringLiteral("رقم الكاشير"),
                       _cashCounterForTicket(ticket));
  }
  if (show.showDateTime) {
    out += _printField(QStringLiteral("Date and Time"), QStringLiteral("التاريخ والوقت"),
                       _printDateTime(ticket.openedAt));
  }
  if (show.showSalesType) out += _printSaleTypeField(ticket.saleType);
  if (show.showOpenedBy) {
    out += _printField(QStringLiteral("Opened by"), QStringLiteral("المستخدم"),
                       ticket.openedBy ? ticket.openedBy->name : QString());
  }
  if (show.showSource && ticket.saleType == SaleType::staffOrders &&
      !ticket.onlineSourceName.isEmpty()) {
    out += _printField(QStringLiteral("Staff"), QStringLiteral("الموظف"), ticket.onlineSourceName);
  }
  if (show.showCustomerReference && !ticket.carPlate.isEmpty()) {
    out += _printField(tableReference ? QStringLiteral("Table") : QStringLiteral("Car plate"),
                       tableReference ? QStringLiteral("الطاولة") : QStringLiteral("رقم السيارة"),
                       ticket.carPlate);
  }
  if (show.showCarColor && !ticket.carColorHex.isEmpty() && !tableReference) {
    out += _printField(QStringLiteral("Car color"), QStringLiteral("لون السيارة"),
                       models::vehicleColorName(ticket.carColorHex));
  }
  if (show.showItems) {
    out += _printSeparator() + kNewLine;
    // No TAB on these lines: the kitchen reads them across the whole width.
    for (const auto& line : ticket.lines) {
      const QString name =
          line->item ? printable(line->item->nameForLanguage(settings.kitchenLanguageCode))
                     : QString();
      out += QString::number(line->quantity) + QStringLiteral(" x ") + name + kNewLine;
    }
  }
  if (show.showTotal) {
    out += _printField(QStringLiteral("Total"), QStringLiteral("الإجمالي"),
                       core::amountText(ticket.total()));
  }
  return out;
}

QString InMemoryPosStore::_testPrintContent(const core::DateTime& time, const QString& printerName,
                                            const QString& title) const {
  const core::DateTime local = time.toLocal();
  QString stamp = QStringLiteral("%1").arg(local.year(), 4, 10, QChar(u'0')) + u'-' +
                  twoDigits(local.month()) + u'-' + twoDigits(local.day()) + u' ' +
                  twoDigits(local.hour()) + u':' + twoDigits(local.minute()) + u':' +
                  twoDigits(local.second()) + u'.' +
                  QStringLiteral("%1").arg(local.millisecond(), 3, 10, QChar(u'0'));
  if (local.microsecond() != 0) {
    stamp += QStringLiteral("%1").arg(local.microsecond(), 3, 10, QChar(u'0'));
  }
  const QString separator = _printSeparator() + kNewLine;
  return printable(settings.businessName) + kNewLine + separator + printable(title).toUpper() +
         kNewLine + QStringLiteral("Printer: ") + printable(printerName) + kNewLine +
         QStringLiteral("Time: ") + stamp + kNewLine + separator +
         QStringLiteral("Printer setup OK") + kNewLine + separator;
}

// ---------------------------------------------------------------------------------- queue

void InMemoryPosStore::queueReceiptPrint(const Ticket& ticket) {
  auto job = newPrintJob(*this, PrintJobType::receipt, QStringLiteral("Receipt ") + ticket.number,
                         /*kitchenPrinters=*/false, ticket.branchId);
  job->content = _receiptContent(ticket);
  _queuePrintJob(job);
}

void InMemoryPosStore::queueKitchenPrint(const Ticket& ticket) {
  auto job = newPrintJob(*this, PrintJobType::kitchen, QStringLiteral("Kitchen ") + ticket.number,
                         /*kitchenPrinters=*/true, ticket.branchId);
  job->content = _kitchenContent(ticket);
  _queuePrintJob(job);
}

void InMemoryPosStore::queueTestPrint(PrintJobType type) {
  const bool kitchen = type == PrintJobType::kitchen;
  auto job = newPrintJob(
      *this, type,
      kitchen ? QStringLiteral("Kitchen test print") : QStringLiteral("Receipt test print"),
      kitchen, activeBranch()->id);
  job->content = _testPrintContent(job->createdAt, job->printerName, job->title);
  _queuePrintJob(job);
}

void InMemoryPosStore::queueReportPrint(const QString& title, const QString& content) {
  auto job = newPrintJob(*this, PrintJobType::cashReport, title, /*kitchenPrinters=*/false,
                         activeBranch()->id);
  job->content = content;
  _queuePrintJob(job);
}

void InMemoryPosStore::_queueConfiguredPrints(const Ticket& ticket, bool payment) {
  const auto found = settings.salePrintRoutes.find(ticket.saleType);
  const PrintRoute route =
      found == settings.salePrintRoutes.end() ? PrintRoute::both : found->second;
  const bool kitchen = route == PrintRoute::kitchen || route == PrintRoute::both;
  const bool reception = route == PrintRoute::reception || route == PrintRoute::both;
  if (!payment && kitchen) queueKitchenPrint(ticket);
  if (payment && reception) queueReceiptPrint(ticket);
  // Orders from guests' phones and staff devices get their receipt on arrival as well.
  if (!payment && reception &&
      (ticket.saleType == SaleType::quorvel || ticket.saleType == SaleType::staffOrders)) {
    queueReceiptPrint(ticket);
  }
}

// ---------------------------------------------------------------------------------- printers

void InMemoryPosStore::addPrinter(const QString& name, const QString& systemPrinterName) {
  const QString shownName = core::trimText(name);
  const QString systemName = core::trimText(systemPrinterName);
  if (shownName.isEmpty() || systemName.isEmpty()) return;
  auto printer = std::make_shared<models::AppPrinter>();
  printer->id = nextId(QStringLiteral("printer-"));
  printer->name = shownName;
  printer->systemPrinterName = systemName;
  printer->branchId = activeBranch()->id;
  printers.push_back(printer);
  notifyListeners();
}

void InMemoryPosStore::removePrinter(const std::shared_ptr<models::AppPrinter>& printer) {
  if (!printer || printers.size() <= 1) return;
  // Copied first: the caller's reference may point into the list that shrinks below.
  const QString id = printer->id;
  const QString systemName = printer->systemPrinterName;
  std::erase_if(printers, [&id](const auto& p) { return p->id == id; });
  if (!printers.empty()) {
    const QString replacement = printers.front()->systemPrinterName;
    if (settings.receiptPrinter == systemName) settings.receiptPrinter = replacement;
    if (settings.kitchenPrinter == systemName) settings.kitchenPrinter = replacement;
  }
  if (settings.receiptBackupPrinter == systemName) settings.receiptBackupPrinter = QString();
  if (settings.kitchenBackupPrinter == systemName) settings.kitchenBackupPrinter = QString();
  notifyListeners();
}

void InMemoryPosStore::updateSalePrintRoute(SaleType saleType, PrintRoute route) {
  settings.salePrintRoutes[saleType] = route;
  notifyListeners();
}

// ---------------------------------------------------------------------------------- dispatch

void InMemoryPosStore::_queuePrintJob(const std::shared_ptr<PrintJob>& job) {
  printJobs.insert(printJobs.begin(), job);
  notifyListeners();
  _dispatchPrintJob(*job);
}

void InMemoryPosStore::_dispatchPrintJob(const PrintJob& job) {
  if (!printDispatch) return;
  // The result may arrive after this store has been replaced and deleted; it is then dropped.
  QPointer<InMemoryPosStore> self(this);
  printDispatch->print(job, [self, job](const PrintJobDispatchResult& result) {
    // Copied out first: applying the result may start another dispatch, and the service may drop
    // this callback meanwhile.
    const PrintJob dispatched = job;
    const PrintJobDispatchResult outcome = result;
    if (self) self->_applyPrintJobResult(dispatched, outcome);
  });
}

void InMemoryPosStore::_applyPrintJobResult(const PrintJob& job,
                                            const PrintJobDispatchResult& result) {
  if (result.success) {
    removeJobsWithId(printJobs, job.id);
    notifyListeners();
    return;
  }
  const PrintJob failed = job.copyWith({.lastError = result.message});
  const auto queued = std::find_if(printJobs.begin(), printJobs.end(),
                                   [&failed](const auto& j) { return j->id == failed.id; });
  const bool stillQueued = queued != printJobs.end();
  if (stillQueued) *queued = std::make_shared<PrintJob>(failed);

  // A job that left the queue meanwhile (the queue is cleared when the device changes
  // restaurant) is not moved to its backup: that would print it for the new restaurant.
  if (!stillQueued || !_shouldFailoverPrintJob(failed)) {
    notifyListeners();
    return;
  }
  auto failover = std::make_shared<PrintJob>(failed.copyWith({
      .id = nextId(QStringLiteral("print-")) + QStringLiteral("-failover"),
      .printerName = failed.backupPrinterName,
      .backupPrinterName = QString(),
      .failoverFromPrinter = failed.printerName,
      .attempt = failed.attempt + 1,
  }));
  removeJobsWithId(printJobs, failed.id);
  printJobs.insert(printJobs.begin(), failover);
  notifyListeners();
  _dispatchPrintJob(*failover);
}

bool InMemoryPosStore::_shouldFailoverPrintJob(const PrintJob& job) const {
  const QString backup = core::trimText(job.backupPrinterName);
  return settings.printerFailoverEnabled && !backup.isEmpty() &&
         backup != core::trimText(job.printerName) &&
         core::trimText(job.failoverFromPrinter).isEmpty();
}

}  // namespace store
