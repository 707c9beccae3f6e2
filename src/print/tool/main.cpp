// quorvel-print: prints one text file on an 80 mm receipt printer.
//
// Inputs come from the environment: QV_PRINT_FILE (the UTF-8 text), QV_PRINTER_NAME (the printer;
// blank or unknown means the default printer) and QV_PRINT_TITLE (the document name). Exit code 0
// means printed, and the last line on standard output names the printer that was used; any other
// exit code comes with the reason on standard error.
//
// QV_PRINT_PDF_OUTPUT, when set, names a PDF file that receives the pages instead of a printer
// (used by the tests); the output line then names that file.

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <QTextOption>
#include <cstdio>

#include "print/tool/receipt_layout.h"

namespace {

QString envText(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

int fail(const QString& message, int code = 1) {
  std::fputs(message.toLocal8Bit().constData(), stderr);
  std::fputs("\n", stderr);
  return code;
}

// The installed printer of that name (letter case ignored), or a null info.
QPrinterInfo findPrinter(const QString& name) {
  for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
    if (info.printerName().compare(name, Qt::CaseInsensitive) == 0) return info;
  }
  return QPrinterInfo();
}

void drawBox(QPainter& painter, const QRectF& box, const QString& text, Qt::Alignment align,
             Qt::LayoutDirection direction) {
  QTextOption option(align | Qt::AlignTop);
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::NoWrap);
  painter.save();
  painter.setClipRect(box);
  painter.drawText(box, text, option);
  painter.restore();
}

// Lays the lines out page after page; false when the printer refused a new page.
bool drawDocument(QPainter& painter, QPrinter& printer, const QStringList& lines) {
  // The layout is measured in hundredths of an inch, as the paper size is.
  const double unit = printer.resolution() / 100.0;
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(7.5);
  font.setBold(true);
  font.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.setRenderHint(QPainter::TextAntialiasing, false);

  QPen thin(Qt::black);
  thin.setWidthF(1.0 * unit);
  QPen heavy(Qt::black);
  heavy.setWidthF(1.6 * unit);

  const QRectF paper = printer.pageLayout().fullRectPixels(printer.resolution());
  const double lineHeight = QFontMetricsF(font, &printer).height() + 1.0 * unit;
  const double x = 20.0 * unit;
  const double printWidth = std::max(220.0 * unit, paper.width() - 2 * x);
  const double column = printWidth / 3.0;
  const double pageEnd = paper.height() - 8.0 * unit;
  const double boxHeight = lineHeight + 3.0 * unit;

  qsizetype next = 0;
  while (next < lines.size()) {
    if (next > 0 && !printer.newPage()) return false;
    double y = 3.0 * unit;
    while (next < lines.size() && y < pageEnd) {
      const QString& line = lines.at(next++);
      const receipt_layout::LineKind kind = receipt_layout::kindOf(line);
      if (kind == receipt_layout::LineKind::thinRule ||
          kind == receipt_layout::LineKind::heavyRule) {
        painter.save();
        painter.setPen(kind == receipt_layout::LineKind::thinRule ? thin : heavy);
        const double ruleY = y + lineHeight / 2.0;
        painter.drawLine(QPointF(x, ruleY), QPointF(x + printWidth, ruleY));
        painter.restore();
      } else if (kind == receipt_layout::LineKind::columns) {
        const QStringList parts = receipt_layout::columnsOf(line);
        drawBox(painter, QRectF(x, y, column, boxHeight), parts.value(0), Qt::AlignLeft,
                Qt::LeftToRight);
        drawBox(painter, QRectF(x + column, y, column, boxHeight), parts.value(1), Qt::AlignHCenter,
                Qt::LeftToRight);
        // Absolute: in right-to-left text a plain AlignRight would mean the left edge.
        drawBox(painter, QRectF(x + 2 * column, y, printWidth - 2 * column, boxHeight),
                parts.value(2), Qt::AlignRight | Qt::AlignAbsolute, Qt::RightToLeft);
      } else {
        drawBox(painter, QRectF(x, y, printWidth, boxHeight), line, Qt::AlignLeft, Qt::LeftToRight);
      }
      y += lineHeight;
    }
  }
  return true;
}

// Qt's own notices (a missing runtime folder and the like) would end up in the caller's error
// message; only this tool's messages belong on standard error.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(message.toLocal8Bit().constData(), stderr);
    std::fputs("\n", stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(quietQtMessages);
  // Printing needs fonts and painting, not a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  const QString path = envText("QV_PRINT_FILE");
  const QString configured = envText("QV_PRINTER_NAME").trimmed();
  const QString title = envText("QV_PRINT_TITLE");
  const QString pdfOutput = envText("QV_PRINT_PDF_OUTPUT");
  if (path.isEmpty()) return fail(QStringLiteral("QV_PRINT_FILE is not set."), 2);

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return fail(QStringLiteral("Cannot read the print file %1: %2").arg(path, file.errorString()),
                2);
  }
  const QStringList lines = receipt_layout::splitLines(QString::fromUtf8(file.readAll()));
  file.close();

  QPrinterInfo target;
  QString usedPrinter;
  if (pdfOutput.isEmpty()) {
    if (!configured.isEmpty()) {
      target = findPrinter(configured);
      if (target.isNull()) {
        std::fputs(QStringLiteral("WARNING: Configured printer '%1' was not available. Falling "
                                  "back to the Windows default printer.\n")
                       .arg(configured)
                       .toLocal8Bit()
                       .constData(),
                   stderr);
      }
    }
    if (target.isNull()) target = QPrinterInfo::defaultPrinter();
    if (target.isNull()) return fail(QStringLiteral("No printer is installed on this computer."));
    usedPrinter = target.printerName();
  }

  QPrinter printer = pdfOutput.isEmpty() ? QPrinter(target, QPrinter::HighResolution)
                                         : QPrinter(QPrinter::HighResolution);
  if (!pdfOutput.isEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfOutput);
    usedPrinter = pdfOutput;
  }
  printer.setDocName(title.trimmed().isEmpty() ? QStringLiteral("Quorvel receipt") : title);
  printer.setFullPage(true);
  printer.setPageLayout(
      QPageLayout(QPageSize(QSizeF(3.15, 11.0), QPageSize::Inch, QStringLiteral("Quorvel 80mm"),
                            QPageSize::ExactMatch),
                  QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Inch));

  QPainter painter;
  if (!painter.begin(&printer)) {
    return fail(QStringLiteral("Printer '%1' could not start the print job.").arg(usedPrinter));
  }
  const bool drawn = drawDocument(painter, printer, lines);
  const bool ended = painter.end();
  if (!drawn || !ended || printer.printerState() == QPrinter::Error) {
    return fail(QStringLiteral("Printer '%1' could not print the job.").arg(usedPrinter));
  }

  std::fputs(usedPrinter.toLocal8Bit().constData(), stdout);
  std::fputs("\n", stdout);
  return 0;
}
