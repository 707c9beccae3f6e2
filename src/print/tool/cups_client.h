#pragma once

#include <QString>
#include <QStringList>

// The print service as its command-line client sees it: `lpstat` for the printers, `lp` for the
// jobs. Both are looked up on PATH, so the tests can put fakes in their place.
namespace cups_client {

struct Destinations {
  QString error;  // non-empty: the printers could not be listed, and this says why
  QStringList printers;
  QString defaultPrinter;  // "" when there is no default
};

// The printers (`lpstat -e`) and the default one (`lpstat -d`).
Destinations destinations();

// Hands the document to the print service (`lp`); "" once it has taken the job, else why not.
QString submit(const QString& printer, const QString& title, const QString& document);

}  // namespace cups_client
