#include "ui/platform/cups_printer_list.h"

#include <QObject>
#include <QPointer>

#include "print/print_dispatch_service.h"

namespace ui {

CupsPrinterList::CupsPrinterList(std::shared_ptr<print::ProcessRunner> runner, QString toolPath)
    : query_(runner ? std::move(runner) : std::make_shared<print::QProcessRunner>(),
             toolPath.isEmpty() ? print::defaultPrintToolPath() : std::move(toolPath)) {}

void CupsPrinterList::list(QObject* context, Done done) {
  QPointer<QObject> alive(context);
  // A list that cannot be had leaves the name to be typed, and the page says why.
  query_.list([alive, done = std::move(done)](const QStringList& printers, const QString& error) {
    if (alive) done(printers, error);
  });
}

}  // namespace ui
