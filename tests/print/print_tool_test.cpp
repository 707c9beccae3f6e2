/*
 * Runs the built printing tool as a real process, either directly or through the dispatch service,
 * with QV_PRINT_PDF_OUTPUT naming a PDF for it to write. The tests then read that PDF back with
 * the command-line programs pdftotext and pdftoppm, which must be on PATH: one gives words with
 * their positions, the other a picture in which drawn lines can be measured. Positions are
 * compared in points with the print area of 80 mm paper. Failing runs are covered too: an input
 * that cannot be read, and a program that cannot be started.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "print/print_dispatch_service.h"
#include "print/print_dispatch_service_internal.h"
#include "print_test_support.h"

namespace {

using print_test::waitUntil;

const QString kTool = QStringLiteral(QV_BINARY_DIR "/src/print/tool/quorvel-print");

// Both checks are non-fatal, since a function that returns a value cannot use ASSERT. After a
// failure the caller goes on with whatever output there was, and its own checks may fail as well.
QString runTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
  EXPECT_EQ(process.exitCode(), 0)
      << program.toStdString() << " " << process.readAllStandardError().toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

// Positions are in points, measured from the top left of the page, so a larger yMin is further
// down.
struct Word {
  double xMin, xMax, yMin;
  QString text;
};

// The words of the first page with their boxes, from pdftotext's bounding-box output.
std::vector<Word> wordsOf(const QString& pdf) {
  const QString html =
      runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  static const QRegularExpression word(
      QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                     "yMax=\"[\\d.]+\">([^<]*)</word>"));
  std::vector<Word> out;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    // The groups are captured in the order xMin, yMin, xMax, but Word declares xMax before yMin,
    // hence 1, 3, 2.
    out.push_back({m.captured(1).toDouble(), m.captured(3).toDouble(), m.captured(2).toDouble(),
                   m.captured(4)});
  }
  return out;
}

// Compares the whole word and gives the first match, or null, so callers assert the pointers
// before using them. The pointer leads into `words`, which must stay alive and unchanged while it
// is used.
const Word* find(const std::vector<Word>& words, const QString& text) {
  for (const Word& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// Horizontal rules of the first page rendered at 300 dpi: runs of dark rows that are dark across
// most of the print width, as pairs of first row and thickness in rows.
std::vector<std::pair<int, int>> rulesOf(const QString& pdf, const QString& prefix) {
  // With -singlefile the picture is named after the prefix with no page number added, and -gray
  // makes it a .pgm with one byte per pixel.
  runTool(QStringLiteral("pdftoppm"),
          {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
           QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
           QStringLiteral("-l"), QStringLiteral("1"), pdf, prefix});
  QFile file(prefix + QStringLiteral(".pgm"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray data = file.readAll();
  // "P5\n<width> <height>\n255\n" and then one byte per pixel.
  const QList<QByteArray> header = data.left(64).split('\n');
  EXPECT_EQ(header.value(0), QByteArray("P5"));
  const QList<QByteArray> size = header.value(1).split(' ');
  const int width = size.value(0).toInt();
  const int height = size.value(1).toInt();
  // Three header lines and their three newlines: "P5", "945 1200" and "255" would give 2 + 8 + 3 +
  // 3 = 16.
  const qsizetype offset =
      header.value(0).size() + header.value(1).size() + header.value(2).size() + 3;
  // Confirms that the header was read correctly; a wrong offset or size would shift every row
  // measured below.
  EXPECT_EQ(data.size() - offset, qsizetype(width) * height);

  std::vector<std::pair<int, int>> rules;
  int runStart = -1;
  // Goes one row past the last. That row counts as light, which closes a rule that touches the
  // bottom edge.
  for (int y = 0; y <= height; ++y) {
    int longest = 0;
    if (y < height) {
      int run = 0;
      for (int x = 0; x < width; ++x) {
        // Plain char may be signed, and a light pixel of 200 would then read as -56 and count as
        // dark.
        const auto value = static_cast<unsigned char>(data.at(offset + qsizetype(y) * width + x));
        run = value < 128 ? run + 1 : 0;
        longest = std::max(longest, run);
      }
    }
    // One unbroken run must cover more than 60% of the page. At 300 dpi the page is about 945
    // pixels wide, so that is some 567, while a rule across the 198 pt print area has 825. Lines
    // of text have gaps between their letters and stay far below.
    const bool dark = longest > width * 0.6;
    if (dark && runStart < 0) runStart = y;
    if (!dark && runStart >= 0) {
      // Here y is the first light row after the rule: rows 100 to 103 dark end at y = 104 and give
      // (100, 4).
      rules.emplace_back(runStart, y - runStart);
      runStart = -1;
    }
  }
  return rules;
}

// Arabic comes out of the PDF in presentation forms inside direction marks; compare plain letters.
QString plainText(const QString& text) {
  // Form KC is needed because presentation forms are only compatibility variants of the plain
  // letters; form C would leave them as they are.
  QString out = text.normalized(QString::NormalizationForm_KC);
  // Normalization keeps direction marks, and one inside a phrase would make contains() miss it.
  out.remove(QRegularExpression(QStringLiteral("[\u200e\u200f\u202a-\u202e]")));
  return out;
}

TEST(PrintToolTest, PrintsTheLayoutIntoAPdf) {
  ASSERT_TRUE(QFile::exists(kTool)) << kTool.toStdString();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
  // Set in this process because the tool started by the dispatch service inherits its environment.
  qputenv("QV_PRINT_PDF_OUTPUT", pdf.toLocal8Bit());

  // Mixes the cases the layout must tell apart: a CRLF and LF line ends, lines with tab-separated
  // columns, an empty third column, and runs of 42, 7 and 8 dashes and 42 equals signs.
  const QString content = QStringLiteral(
                              "Quorvel Cafe\r\n"
                              "Restaurant Name\tQuorvel\tاسم المطعم\n"
                              "Order #\t1001\tرقم الطلب\n") +
                          QString(42, u'-') +
                          QStringLiteral("\n2 x Burger\t5.000\t\n-------\n--------\n") +
                          QString(42, u'=') + u'\n';
  print::SystemPrintJobDispatchService service(std::make_shared<print::QProcessRunner>(), kTool);
  bool arrived = false;
  QString message;
  bool success = false;
  service.printJobToSystemPrinter(content, QStringLiteral("No Such Printer"),
                                  QStringLiteral("Receipt 1001"),
                                  [&](const store::PrintJobDispatchResult& result) {
                                    const QString& m = result.message;
                                    const bool ok = result.success;
                                    arrived = true;
                                    message = m;
                                    success = ok;
                                  });
  ASSERT_TRUE(waitUntil([&] { return arrived; }));
  // Cleared only after the job has been answered, so the tool has had it, and before the checks
  // below can leave the test.
  qunsetenv("QV_PRINT_PDF_OUTPUT");
  ASSERT_TRUE(success) << message.toStdString();
  // The message names the PDF as the destination, not the unknown printer that was asked for.
  EXPECT_EQ(message, QStringLiteral("Sent Receipt 1001 to ") + pdf + u'.');

  const QString text = plainText(
      runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
  EXPECT_TRUE(text.contains(QStringLiteral("Quorvel Cafe")));
  EXPECT_TRUE(text.contains(QStringLiteral("اسم المطعم"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("رقم الطلب"))) << text.toStdString();
  // Seven dashes are text; eight and more are rules, not characters.
  EXPECT_TRUE(text.contains(QStringLiteral("-------")));
  // A run of 42 dashes printed as text would contain eight too, so this covers both thin rules.
  EXPECT_FALSE(text.contains(QStringLiteral("--------")));
  EXPECT_FALSE(text.contains(QStringLiteral("====")));

  // Three columns: label left, value centred, Arabic label at the right edge.
  const std::vector<Word> words = wordsOf(pdf);
  const Word* label = find(words, QStringLiteral("Restaurant"));
  const Word* value = find(words, QStringLiteral("Quorvel"));
  const Word* number = find(words, QStringLiteral("1001"));
  const Word* amount = find(words, QStringLiteral("5.000"));
  ASSERT_TRUE(label && value && number && amount);
  // With no matching word arabicMax stays 0, and the check of the right edge fails.
  double arabicMin = 1e9, arabicMax = 0;
  for (const Word& w : words) {
    // The Arabic label is found by its place, on the label's row and to the right of the centred
    // number, because its words come out in presentation forms that a plain comparison would miss.
    if (w.yMin >= label->yMin - 1 && w.yMin <= label->yMin + 1 && w.xMin > number->xMax) {
      arabicMin = std::min(arabicMin, w.xMin);
      arabicMax = std::max(arabicMax, w.xMax);
    }
  }
  // 80 mm paper is 3.15 in = 226.8 pt; the print area runs from 14.4 pt to 212.4 pt.
  EXPECT_NEAR(label->xMin, 14.4, 0.5);
  const double middle = 14.4 + 198.0 / 2;
  EXPECT_NEAR((number->xMin + number->xMax) / 2, middle, 1.0);
  EXPECT_NEAR((amount->xMin + amount->xMax) / 2, middle, 1.0);
  // The right third starts at 14.4 + 132 = 146.4 pt; one point of tolerance is allowed.
  EXPECT_GT(arabicMin, 14.4 + 2 * 198.0 / 3 - 1);
  EXPECT_NEAR(arabicMax, 212.4, 1.0);

  // Rules: the thin one of 42 "-", the thin one of exactly 8, and the heavy one of "=".
  const auto rules = rulesOf(pdf, dir.filePath(QStringLiteral("page")));
  // Exactly three also shows that the seven dashes drew no rule. The list runs down the page, so
  // it follows the order of the content.
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].second, rules[1].second);
  EXPECT_GT(rules[2].second, rules[0].second);
}

// Paths, titles and printer names reach the tool in Unicode: a temporary folder under a user
// name in Arabic must still be readable.
TEST(PrintToolTest, ReadsItsInputsAsUnicode) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("مستخدم")));
  const QString folder = dir.filePath(QStringLiteral("مستخدم"));
  // The file name has a space as well as Arabic letters.
  const QString input = folder + QStringLiteral("/إيصال 1001.txt");
  const QString pdf = folder + QStringLiteral("/إيصال.pdf");
  QFile file(input);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("Order #\t1001\tرقم الطلب\n").toUtf8());
  file.close();

  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QV_PRINT_FILE"), input);
  environment.insert(QStringLiteral("QV_PRINT_TITLE"), QStringLiteral("إيصال 1001"));
  environment.insert(QStringLiteral("QV_PRINT_PDF_OUTPUT"), pdf);
  process.setProcessEnvironment(environment);
  process.start(kTool, {});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  // The path must also survive the way back, through the tool's standard output.
  EXPECT_EQ(print::_lastOutputLine(QString::fromUtf8(process.readAllStandardOutput())), pdf);
  // QFileInfo gives size 0 for a file that does not exist, so this checks that the PDF was made at
  // all.
  EXPECT_GT(QFileInfo(pdf).size(), 0);
}

// Item names wider than their column go on below it at a word, as the rest of the receipt
// does ("2 x Chicken Shawa" was cut at the column's edge), and the next line comes after them.
TEST(PrintToolTest, AnItemNameWiderThanItsColumnGoesOnBelowAtAWord) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString input = dir.filePath(QStringLiteral("receipt.txt"));
  const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
  QFile file(input);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // A column is a third of the 198 pt print area, 66 pt, too narrow for either item name on one
  // line.
  file.write(QStringLiteral("2 x Chicken Shawarma\t1.500\t\n"
                            "1 x RETURN Karak Tea\t-0.300\t\n"
                            "Total\t1.200\tالمجموع\n")
                 .toUtf8());
  file.close();
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QV_PRINT_FILE"), input);
  environment.insert(QStringLiteral("QV_PRINT_PDF_OUTPUT"), pdf);
  process.setProcessEnvironment(environment);
  process.start(kTool, {});
  ASSERT_TRUE(process.waitForFinished(30000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

  const std::vector<Word> words = wordsOf(pdf);
  QStringList texts;
  for (const Word& w : words) texts.append(w.text);
  // Every word whole, none cut at the column's edge.
  for (const char* whole : {"Chicken", "Shawarma", "RETURN", "Karak", "Tea", "1.500", "-0.300"}) {
    // The list is searched for whole entries, so a fragment such as "Shawa" does not count as
    // "Shawarma".
    EXPECT_TRUE(texts.contains(QString::fromLatin1(whole)))
        << whole << " in " << texts.join(u' ').toStdString();
  }
  const Word* chicken = find(words, QStringLiteral("Chicken"));
  const Word* shawarma = find(words, QStringLiteral("Shawarma"));
  const Word* price = find(words, QStringLiteral("1.500"));
  const Word* karak = find(words, QStringLiteral("Karak"));
  const Word* returned = find(words, QStringLiteral("RETURN"));
  const Word* total = find(words, QStringLiteral("Total"));
  ASSERT_TRUE(chicken && shawarma && price && karak && returned && total);
  // "Shawarma" on the line below, at the column's left edge; the price beside the name's first
  // line; each item below the one before, and the total below the last.
  EXPECT_GT(shawarma->yMin, chicken->yMin + 3);
  EXPECT_NEAR(shawarma->xMin, 14.4, 0.5);
  EXPECT_LT(shawarma->xMax, 14.4 + 198.0 / 3);
  EXPECT_NEAR(price->yMin, chicken->yMin, 1.0);
  EXPECT_GT(returned->yMin, shawarma->yMin + 3);
  // "Karak" may stand beside "RETURN" or below it, depending on where the name breaks; it must
  // only not be above.
  EXPECT_GE(karak->yMin, returned->yMin - 1);
  EXPECT_GT(total->yMin, karak->yMin + 3);
}

TEST(PrintToolTest, MissingInputFails) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QV_PRINT_FILE"), QStringLiteral("/nonexistent/quorvel.txt"));
  environment.insert(QStringLiteral("QV_PRINT_PDF_OUTPUT"), QStringLiteral("/nonexistent/x.pdf"));
  process.setProcessEnvironment(environment);
  process.start(kTool, {});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_NE(process.exitCode(), 0);
  // On success the tool names its destination on standard output, so an empty output claims no
  // print.
  EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
  EXPECT_TRUE(
      QString::fromLocal8Bit(process.readAllStandardError())
          .startsWith(QStringLiteral("Cannot read the print file /nonexistent/quorvel.txt")));
}

}  // namespace

namespace {

TEST(ProcessRunnerTest, AProgramThatCannotStartIsAFailedDispatch) {
  print::SystemPrintJobDispatchService service(std::make_shared<print::QProcessRunner>(),
                                               QStringLiteral("/nonexistent/quorvel-print"));
  bool arrived = false;
  QString message;
  // Starts as the opposite of the expected result, so only the callback can make the check below
  // pass.
  bool success = true;
  service.printJobToSystemPrinter(QStringLiteral("text"), QStringLiteral("Front"),
                                  QStringLiteral("Receipt 1"),
                                  [&](const store::PrintJobDispatchResult& result) {
                                    const QString& m = result.message;
                                    const bool ok = result.success;
                                    arrived = true;
                                    message = m;
                                    success = ok;
                                  });
  EXPECT_FALSE(arrived);  // never inside the call
  ASSERT_TRUE(waitUntil([&] { return arrived; }));
  EXPECT_FALSE(success);
  EXPECT_TRUE(message.startsWith(QStringLiteral("Printer dispatch failed: ")))
      << message.toStdString();
}

}  // namespace
