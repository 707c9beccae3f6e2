// quorvel-print: prints one text file on an 80 mm receipt printer.
//
// Inputs come from the environment: QV_PRINT_FILE (the UTF-8 text), QV_PRINTER_NAME (the printer;
// blank or unknown means the default printer) and QV_PRINT_TITLE (the document name). The pages
// are laid out into a PDF beside the text file and handed to the print service (an IPP request of
// this process, so a job starts no further process). Exit code 0 means the print service took the
// job, and the last line on standard output names the printer that was used; any other exit code
// comes with the reason on standard error. The tool runs at a lower priority (nice 5): printing
// yields the processor to the counter, yet still gets its share beside a busy process.
//
// QV_PRINT_PRINTER_CHECKED=1 says that QV_PRINTER_NAME is a printer the print service listed a
// moment ago: the job goes to it without asking the service for its printers first.
//
// QV_PRINT_SERVE=1 keeps the tool running for one job after another: each line on standard input
// is a JSON object {"file", "printer", "title", "checked"} standing for the three variables and
// QV_PRINT_PRINTER_CHECKED, answered by one line {"exitCode", "output", "error"} that says what a
// one-shot run would have exited with and written. In place of "file" a job may carry its "text"
// itself; the tool then lays it out in a temporary folder of its own, so that the program touches
// no file for it.
//
// QV_PRINT_LIST_PRINTERS=1 prints nothing: the computer's printers are written to standard
// output, one name a line, for the printer settings to offer.
//
// QV_PRINT_PDF_OUTPUT, when set, names a PDF file that receives the pages instead of a printer
// (used by the tests); the output line then names that file.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTextOption>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

#include "print/cups_names.h"
#include "print/tool/cups_client.h"
#include "print/tool/receipt_layout.h"

namespace {

constexpr int kPrintNice = 5;

// Read as Unicode: on Windows the 8-bit form of the environment loses every character outside
// the ANSI code page, as in a temporary folder under a user name written in Arabic.
QString envText(const char* name) { return qEnvironmentVariable(name); }

void printLine(FILE* stream, const QString& line) {
  std::fputs(line.toLocal8Bit().constData(), stream);
  std::fputs("\n", stream);
}

int fail(const QString& message, int code = 1) {
  printLine(stderr, message);
  return code;
}

QString documentName(const QString& title) {
  return title.trimmed().isEmpty() ? QStringLiteral("Quorvel receipt") : title;
}

// A box's text in lines of the box's width, `lineHeight` apart: broken at a word, or inside one
// only when the word alone is wider than the box.
std::unique_ptr<QTextLayout> layOutBox(const QPainter& painter, const QString& text, double width,
                                       double lineHeight, Qt::Alignment align,
                                       Qt::LayoutDirection direction) {
  auto layout = std::make_unique<QTextLayout>(text, painter.font(), painter.device());
  QTextOption option(align | Qt::AlignTop);
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, line.lineNumber() * lineHeight));
  }
  layout->endLayout();
  return layout;
}

void drawBox(QPainter& painter, const QRectF& box, const QTextLayout& layout) {
  painter.save();
  painter.setClipRect(box);
  layout.draw(&painter, box.topLeft());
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
        y += lineHeight;
        continue;
      }
      // The boxes of the line: three columns, or one across the print width. A text wider than
      // its box goes on below it at a word ("2 x Chicken" over "Shawarma"), and the next line
      // of the text comes after the tallest box.
      struct Box {
        double left, width;
        std::unique_ptr<QTextLayout> layout;
      };
      std::vector<Box> boxes;
      if (kind == receipt_layout::LineKind::columns) {
        const QStringList parts = receipt_layout::columnsOf(line);
        boxes.push_back({x, column,
                         layOutBox(painter, parts.value(0), column, lineHeight, Qt::AlignLeft,
                                   Qt::LeftToRight)});
        boxes.push_back({x + column, column,
                         layOutBox(painter, parts.value(1), column, lineHeight, Qt::AlignHCenter,
                                   Qt::LeftToRight)});
        // Absolute: in right-to-left text a plain AlignRight would mean the left edge.
        boxes.push_back({x + 2 * column, printWidth - 2 * column,
                         layOutBox(painter, parts.value(2), printWidth - 2 * column, lineHeight,
                                   Qt::AlignRight | Qt::AlignAbsolute, Qt::RightToLeft)});
      } else {
        boxes.push_back(
            {x, printWidth,
             layOutBox(painter, line, printWidth, lineHeight, Qt::AlignLeft, Qt::LeftToRight)});
      }
      int rows = 1;
      for (const Box& box : boxes) rows = std::max(rows, box.layout->lineCount());
      const double height = (rows - 1) * lineHeight;
      // A line that would run past the page's end and is not the page's first starts the next.
      if (rows > 1 && y + height >= pageEnd && y > 3.0 * unit) {
        --next;
        break;
      }
      for (const Box& box : boxes) {
        drawBox(painter, QRectF(box.left, y, box.width, boxHeight + height), *box.layout);
      }
      y += rows * lineHeight;
    }
  }
  return true;
}

// Writes the laid-out pages into a PDF file; "" when done, else why not.
QString writePdf(const QString& pdfPath, const QString& title, const QStringList& lines) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdfPath);
  printer.setDocName(documentName(title));
  printer.setFullPage(true);
  printer.setPageLayout(
      QPageLayout(QPageSize(QSizeF(3.15, 11.0), QPageSize::Inch, QStringLiteral("Quorvel 80mm"),
                            QPageSize::ExactMatch),
                  QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Inch));

  QPainter painter;
  if (!painter.begin(&printer)) {
    return QStringLiteral("Cannot write the print document %1.").arg(pdfPath);
  }
  const bool drawn = drawDocument(painter, printer, lines);
  const bool ended = painter.end();
  if (!drawn || !ended || printer.printerState() == QPrinter::Error) {
    return QStringLiteral("Cannot write the print document %1.").arg(pdfPath);
  }
  return QString();
}

// The document goes beside the text file: the job's own directory, which goes away with the job.
QString documentPathFor(const QString& textPath) {
  const QFileInfo text(textPath);
  QString name = text.completeBaseName();
  if (name.isEmpty()) name = QStringLiteral("quorvel-print-job");
  return text.dir().filePath(name + QStringLiteral(".pdf"));
}

// Qt's own notices (a missing runtime folder and the like) would end up in the caller's error
// message; only this tool's messages belong on standard error.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(message.toLocal8Bit().constData(), stderr);
    std::fputs("\n", stderr);
  }
}

// What one job came to, as a one-shot run reports it: the exit code, the printer (or PDF) that
// got it for standard output, and the reason or a warning for standard error.
struct JobOutcome {
  int exitCode = 0;
  QString output;
  QString error;
};

struct JobInput {
  QString path;
  std::optional<QString> text;  // the text itself, in place of the file at `path`
  QString configured;
  QString title;
  QString pdfOutput;
  bool checked = false;  // the program matched the printer against the service's list
};

JobOutcome failed(const QString& message, int code = 1) { return {code, QString(), message}; }

JobOutcome printJob(const JobInput& job) {
  QStringList lines;
  if (job.text) {
    lines = receipt_layout::splitLines(*job.text);
  } else {
    if (job.path.isEmpty()) return failed(QStringLiteral("QV_PRINT_FILE is not set."), 2);
    QFile file(job.path);
    if (!file.open(QIODevice::ReadOnly)) {
      return failed(
          QStringLiteral("Cannot read the print file %1: %2").arg(job.path, file.errorString()), 2);
    }
    lines = receipt_layout::splitLines(QString::fromUtf8(file.readAll()));
  }

  if (!job.pdfOutput.isEmpty()) {
    const QString error = writePdf(job.pdfOutput, job.title, lines);
    if (!error.isEmpty()) return failed(error);
    return {0, job.pdfOutput, QString()};
  }

  QString printer;
  QString warning;
  if (job.checked) {
    // The program has matched the name against the print service's list it keeps: asking the
    // service again would cost every job two `lpstat` runs.
    printer = job.configured;
  } else {
    const cups_client::Destinations destinations = cups_client::destinations();
    if (!destinations.error.isEmpty()) return failed(destinations.error);
    const cups_names::Choice choice = cups_names::choosePrinter(
        destinations.printers, destinations.defaultPrinter, job.configured);
    if (!choice.error.isEmpty()) return failed(choice.error);
    if (choice.fellBack) {
      warning = QStringLiteral(
                    "WARNING: Configured printer '%1' was not available. Falling "
                    "back to the computer's default printer.")
                    .arg(job.configured);
    }
    printer = choice.printer;
  }
  if (printer.isEmpty()) return failed(QStringLiteral("No printer was named."), 2);

  // A job that came as text gets a folder of its own for its document, gone with the job.
  std::optional<QTemporaryDir> own;
  if (job.text) {
    own.emplace(QDir::tempPath() + QStringLiteral("/quorvel-print-XXXXXX"));
    if (!own->isValid()) {
      return failed(QStringLiteral("Cannot write the print document: ") + own->errorString());
    }
  }
  const QString document =
      own ? own->filePath(QStringLiteral("job.pdf")) : documentPathFor(job.path);
  const QString written = writePdf(document, job.title, lines);
  if (!written.isEmpty()) return failed(written);
  // Printed means the print service has queued the job; anything less is a failure.
  const QString refused = cups_client::submit(printer, documentName(job.title), document);
  if (!refused.isEmpty()) return failed(refused);
  return {0, printer, warning};
}

// Serve mode: one job a line on standard input, each answered by one line on standard output,
// until standard input ends.
int serve() {
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return 2;
  const QString pdfOutput = envText("QV_PRINT_PDF_OUTPUT");
  while (true) {
    const QByteArray line = in.readLine();
    if (line.isEmpty()) return 0;  // the program has gone or let this tool go
    const QJsonObject request = QJsonDocument::fromJson(line).object();
    const QJsonValue text = request.value(QStringLiteral("text"));
    const JobOutcome outcome =
        printJob({request.value(QStringLiteral("file")).toString(),
                  text.isString() ? std::optional<QString>(text.toString()) : std::nullopt,
                  request.value(QStringLiteral("printer")).toString().trimmed(),
                  request.value(QStringLiteral("title")).toString(), pdfOutput,
                  request.value(QStringLiteral("checked")).toBool()});
    const QByteArray answer =
        QJsonDocument(QJsonObject{{QStringLiteral("exitCode"), outcome.exitCode},
                                  {QStringLiteral("output"), outcome.output},
                                  {QStringLiteral("error"), outcome.error}})
            .toJson(QJsonDocument::Compact) +
        '\n';
    std::fwrite(answer.constData(), 1, static_cast<std::size_t>(answer.size()), stdout);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_UNIX
  // Printing is background work: the counter goes first. Not the lowest priority, which a busy
  // process beside it would starve until jobs waited for tens of seconds.
  ::setpriority(PRIO_PROCESS, 0, kPrintNice);
#endif
  qInstallMessageHandler(quietQtMessages);
  // Printing needs fonts and painting, not a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  if (envText("QV_PRINT_LIST_PRINTERS") == QLatin1String("1")) {
    const cups_client::Destinations listed = cups_client::destinations();
    if (!listed.error.isEmpty()) return fail(listed.error);
    for (const QString& name : listed.printers) printLine(stdout, name);
    return 0;
  }
  if (envText("QV_PRINT_SERVE") == QLatin1String("1")) return serve();

  const JobOutcome outcome =
      printJob({envText("QV_PRINT_FILE"), std::nullopt, envText("QV_PRINTER_NAME").trimmed(),
                envText("QV_PRINT_TITLE"), envText("QV_PRINT_PDF_OUTPUT"),
                envText("QV_PRINT_PRINTER_CHECKED") == QLatin1String("1")});
  if (!outcome.error.isEmpty()) printLine(stderr, outcome.error);
  if (!outcome.output.isEmpty()) printLine(stdout, outcome.output);
  return outcome.exitCode;
}
