// Print jobs: building and queueing them, the sale types' print routes, the printers, and the
// dispatch of queued jobs with failover to the backup printer. The texts are in print_texts.cpp.

#include <QPointer>
#include <algorithm>
#include <utility>

#include "core/text.h"
#include "store/pos_store.h"
#include "store/print_texts.h"

namespace store {

using models::PrintJob;
using models::PrintJobType;
using models::PrintRoute;
using models::SaleType;
using models::Ticket;

namespace {

// Whether a job had the id. Ids are unique, and a job being dispatched is one of the newest, near
// the front: the search stops there instead of walking every job the queue has kept.
bool removeJobWithId(RecordList<PrintJob>& jobs, const QString& id) {
  const auto found =
      std::find_if(jobs.begin(), jobs.end(), [&id](const auto& job) { return job->id == id; });
  if (found == jobs.end()) return false;
  jobs.erase(found);
  return true;
}

// A new job for the kitchen or the receipt printer pair; the caller adds the content.
std::shared_ptr<PrintJob> newPrintJob(InMemoryPosStore& store, PrintJobType type,
                                      const QString& title, bool kitchenPrinters,
                                      const QString& branchId) {
  const models::PosSettings& settings = store.settings();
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

// ---------------------------------------------------------------------------------- queue

void InMemoryPosStore::queueReceiptPrint(const Ticket& ticket) {
  if (_refusedChange()) return;
  auto tx = transaction();
  _queueReceiptPrint(ticket);
}

void InMemoryPosStore::queueKitchenPrint(const Ticket& ticket) {
  if (_refusedChange()) return;
  auto tx = transaction();
  _queueKitchenPrint(ticket);
}

void InMemoryPosStore::_queueReceiptPrint(const Ticket& ticket) {
  auto job = newPrintJob(*this, PrintJobType::receipt, QStringLiteral("Receipt ") + ticket.number,
                         /*kitchenPrinters=*/false, ticket.branchId);
  job->content = printTexts_->receiptContent(ticket);
  _queuePrintJob(job);
}

void InMemoryPosStore::_queueKitchenPrint(const Ticket& ticket) {
  auto job = newPrintJob(*this, PrintJobType::kitchen, QStringLiteral("Kitchen ") + ticket.number,
                         /*kitchenPrinters=*/true, ticket.branchId);
  job->content = printTexts_->kitchenContent(ticket);
  _queuePrintJob(job);
}

void InMemoryPosStore::queueTestPrint(PrintJobType type) {
  if (_refusedChange()) return;
  auto tx = transaction();
  const bool kitchen = type == PrintJobType::kitchen;
  auto job = newPrintJob(
      *this, type,
      kitchen ? QStringLiteral("Kitchen test print") : QStringLiteral("Receipt test print"),
      kitchen, activeBranch()->id);
  // The page names the printer that will print it, which is not the configured one when the
  // computer does not have that printer.
  job->content =
      printTexts_->testPrintContent(job->createdAt, _printerFor(job->printerName), job->title);
  _queuePrintJob(job);
}

void InMemoryPosStore::queueReportPrint(const QString& title, const QString& content) {
  if (_refusedChange()) return;
  auto tx = transaction();
  auto job = newPrintJob(*this, PrintJobType::cashReport, title, /*kitchenPrinters=*/false,
                         activeBranch()->id);
  job->content = content;
  _queuePrintJob(job);
}

void InMemoryPosStore::_queueConfiguredPrints(const Ticket& ticket, bool payment) {
  const auto& routes = settings_.salePrintRoutes;
  const auto found = routes.find(ticket.saleType);
  const PrintRoute route = found == routes.end() ? PrintRoute::both : found->second;
  const bool kitchen = route == PrintRoute::kitchen || route == PrintRoute::both;
  const bool reception = route == PrintRoute::reception || route == PrintRoute::both;
  if (!payment && kitchen) _queueKitchenPrint(ticket);
  if (payment && reception) _queueReceiptPrint(ticket);
  // Orders from guests' phones and staff devices get their receipt on arrival as well.
  if (!payment && reception &&
      (ticket.saleType == SaleType::quorvel || ticket.saleType == SaleType::staffOrders)) {
    _queueReceiptPrint(ticket);
  }
}

// ---------------------------------------------------------------------------------- printers

void InMemoryPosStore::addPrinter(const QString& name, const QString& systemPrinterName) {
  if (_refusedChange()) return;
  auto tx = transaction();
  const QString shownName = core::trimText(name);
  const QString systemName = core::trimText(systemPrinterName);
  if (shownName.isEmpty() || systemName.isEmpty()) return;
  auto printer = std::make_shared<models::AppPrinter>();
  printer->id = nextId(QStringLiteral("printer-"));
  printer->name = shownName;
  printer->systemPrinterName = systemName;
  printer->branchId = activeBranch()->id;
  printers_.push_back(printer);
  _noteAdded(RecordKind::printer, printer->id);
}

void InMemoryPosStore::removePrinter(const std::shared_ptr<const models::AppPrinter>& printer) {
  if (_refusedChange()) return;
  auto tx = transaction();
  if (!printer || printers_.size() <= 1) return;
  // Copied first: the caller's reference may point into the list that shrinks below.
  const QString id = printer->id;
  const QString systemName = printer->systemPrinterName;
  if (std::erase_if(printers_, [&id](const auto& p) { return p->id == id; }) > 0) {
    _noteRemoved(RecordKind::printer, id);
  }
  // The settings change (and are noted) only where they named the printer removed.
  if (!printers_.empty()) {
    const QString replacement = printers_.front()->systemPrinterName;
    if (settings_.receiptPrinter == systemName) _settings().receiptPrinter = replacement;
    if (settings_.kitchenPrinter == systemName) _settings().kitchenPrinter = replacement;
  }
  if (settings_.receiptBackupPrinter == systemName) _settings().receiptBackupPrinter = QString();
  if (settings_.kitchenBackupPrinter == systemName) _settings().kitchenBackupPrinter = QString();
}

void InMemoryPosStore::updateSalePrintRoute(SaleType saleType, PrintRoute route) {
  if (_refusedChange()) return;
  auto tx = transaction();
  _settings().salePrintRoutes[saleType] = route;
}

// ---------------------------------------------------------------------------------- dispatch

void InMemoryPosStore::_queuePrintJob(const std::shared_ptr<PrintJob>& job) {
  printJobs_.insert(printJobs_.begin(), job);
  _noteAdded(RecordKind::printJob, job->id);
  // Sent once the transaction that queues it has committed, once for all it did.
  dispatchAfterCommit_.push_back(job);
}

void InMemoryPosStore::_dispatchPrintJob(const PrintJob& job) {
  if (!printDispatch_) return;
  // The result may arrive after this store has been replaced and deleted; it is then dropped.
  QPointer<InMemoryPosStore> self(this);
  printDispatch_->print(job, [self, job](const PrintJobDispatchResult& result) {
    // Copied out first: applying the result may start another dispatch, and the service may drop
    // this callback meanwhile.
    const PrintJob dispatched = job;
    const PrintJobDispatchResult outcome = result;
    if (self) self->_applyPrintJobResult(dispatched, outcome);
  });
}

void InMemoryPosStore::_applyPrintJobResult(const PrintJob& job,
                                            const PrintJobDispatchResult& result) {
  // What a printer did is this installation's own: saved, never sent to the cloud. The
  // sentences for staff go out once its commit is out.
  const auto apply = [&] {
    auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
    if (result.success) {
      if (removeJobWithId(printJobs_, job.id)) _noteRemoved(RecordKind::printJob, job.id);
      // A job moved to its backup printer was meant for the printer it left.
      const QString meant = core::trimText(core::trimText(job.failoverFromPrinter).isEmpty()
                                               ? job.printerName
                                               : job.failoverFromPrinter);
      const QString printedOn = core::trimText(result.printedOn);
      const bool elsewhere = !meant.isEmpty() && !printedOn.isEmpty() &&
                             printedOn.compare(meant, Qt::CaseInsensitive) != 0;
      if (elsewhere) {
        _reportPrint(models::AppErrorSeverity::warning,
                     job.title + QStringLiteral(" printed on ") + printedOn +
                         QStringLiteral(" because ") + meant + QStringLiteral(" is not available."),
                     result.message, job.id);
      }
      return;
    }
    const PrintJob failed = job.copyWith({.lastError = result.message});
    const auto queued = std::find_if(printJobs_.begin(), printJobs_.end(),
                                     [&failed](const auto& j) { return j->id == failed.id; });
    const bool stillQueued = queued != printJobs_.end();
    if (stillQueued) {
      *queued = std::make_shared<PrintJob>(failed);
      _note(RecordKind::printJob, failed.id);
    }

    // A job that left the queue meanwhile (the queue is cleared when the device changes
    // restaurant) is not moved to its backup: that would print it for the new restaurant.
    if (!stillQueued || !_shouldFailoverPrintJob(failed)) {
      // Said once, when no printer is left to try; the job waits in the queue with its error.
      if (stillQueued) {
        QString reason = core::trimText(result.message);
        if (!reason.endsWith(u'.')) reason += u'.';
        _reportPrint(models::AppErrorSeverity::error,
                     job.title + QStringLiteral(" was not printed: ") + reason +
                         QStringLiteral(" It stays in the print queue."),
                     result.message, job.id);
      }
      return;
    }
    auto failover = std::make_shared<PrintJob>(failed.copyWith({
        .id = nextId(QStringLiteral("print-")) + QStringLiteral("-failover"),
        .printerName = failed.backupPrinterName,
        .backupPrinterName = QString(),
        .failoverFromPrinter = failed.printerName,
        .attempt = failed.attempt + 1,
    }));
    // A test page moved to the backup names the backup.
    if (failed.content == printTexts_->testPrintContent(
                              failed.createdAt, _printerFor(failed.printerName), failed.title)) {
      failover->content = printTexts_->testPrintContent(
          failed.createdAt, _printerFor(failover->printerName), failed.title);
    }
    if (removeJobWithId(printJobs_, failed.id)) _noteRemoved(RecordKind::printJob, failed.id);
    printJobs_.insert(printJobs_.begin(), failover);
    _noteAdded(RecordKind::printJob, failover->id);
    // Sent once this result's commit is out.
    dispatchAfterCommit_.push_back(failover);
  };
  apply();
  _emitPrintReports();
}

void InMemoryPosStore::_reportPrint(models::AppErrorSeverity severity, const QString& sentence,
                                    const QString& detail, const QString& jobId) {
  _appendAppError(detail, sentence, severity, QStringLiteral("Printing"), std::nullopt, jobId);
  printReportsAfterCommit_.push_back(sentence);
}

void InMemoryPosStore::_emitPrintReports() {
  const std::vector<QString> reports = std::exchange(printReportsAfterCommit_, {});
  for (const QString& sentence : reports) Q_EMIT printReported(sentence);
}

QString InMemoryPosStore::_printerFor(const QString& printerName) const {
  return printDispatch_ ? printDispatch_->printerFor(printerName) : printerName;
}

bool InMemoryPosStore::_shouldFailoverPrintJob(const PrintJob& job) const {
  const QString backup = core::trimText(job.backupPrinterName);
  return settings_.printerFailoverEnabled && !backup.isEmpty() &&
         backup != core::trimText(job.printerName) &&
         core::trimText(job.failoverFromPrinter).isEmpty();
}

}  // namespace store
