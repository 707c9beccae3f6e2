#include "ui/theme/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include "core/enum_names.h"
#include "models/enums.h"
#include "support/screen_fixture.h"
#include "ui/theme/app_text.h"
#include "ui/theme/icons.h"

namespace {

TEST(AppText, LooksUpTheLanguageThenEnglishThenTheKey) {
  struct Case {
    const char* language;
    const char* key;
    QString expected;
  };
  const Case cases[] = {
      {"ar", "settings", QStringLiteral("الإعدادات")},
      {"ar", "tickets", QStringLiteral("الطلبات")},
      {"en", "tickets", QStringLiteral("Orders")},
      {"fr", "logout", QStringLiteral("Logout")},  // no French table: English
      {"ar-OM", "menu", QStringLiteral("Menu")},   // only exactly "ar" is Arabic
      {"ar", "noSuchKey", QStringLiteral("noSuchKey")},
      {"en", "", QString()},
  };
  for (const Case& c : cases) {
    const ui::AppText text{QString::fromLatin1(c.language)};
    EXPECT_EQ(text(QString::fromLatin1(c.key)), c.expected) << c.language << " " << c.key;
  }
  EXPECT_EQ(ui::AppText::keys().size(), 31);
  EXPECT_EQ(ui::AppText::keys().first(), QStringLiteral("pos"));
  EXPECT_EQ(ui::AppText::keys().last(), QStringLiteral("logout"));
}

TEST(AppText, IsArabicOnlyForExactlyAr) {
  EXPECT_TRUE(ui::AppText(QStringLiteral("ar")).isArabic());
  for (const char* code : {"ar-OM", "AR", "en", "", " ar"}) {
    EXPECT_FALSE(ui::AppText(QString::fromLatin1(code)).isArabic()) << code;
  }
}

TEST(Theme, LaysTheApplicationOutRightToLeftForArabic) {
  testsupport::ScreenFixture f;
  ui::applyInterfaceLanguage(QStringLiteral("ar"));
  EXPECT_TRUE(QGuiApplication::isRightToLeft());
  ui::applyInterfaceLanguage(QStringLiteral("ar-OM"));
  EXPECT_FALSE(QGuiApplication::isRightToLeft());
  f.setLanguage(QStringLiteral("ar"));
  EXPECT_TRUE(QGuiApplication::isRightToLeft());
  EXPECT_EQ(f.store().settings().languageCode, QStringLiteral("ar"));
}

TEST(Theme, FollowsTheLanguageOfTheCurrentStore) {
  testsupport::ScreenFixture f;
  ui::followInterfaceLanguage(f.scope());
  EXPECT_FALSE(QGuiApplication::isRightToLeft());
  f.store().updateSettings([](models::PosSettings& s) { s.languageCode = QStringLiteral("ar"); });
  testsupport::ScreenFixture::settle();
  EXPECT_TRUE(QGuiApplication::isRightToLeft());
  // A replaced store brings its own language.
  f.replaceStore(store::InMemoryPosStore::seeded());
  testsupport::ScreenFixture::settle();
  EXPECT_FALSE(QGuiApplication::isRightToLeft());
}

TEST(Theme, TurnsStartAlignedTextToTheRightInArabic) {
  testsupport::ScreenFixture f;
  QLabel start(QStringLiteral("Enter operator PIN"));
  QLabel centred(QStringLiteral("Quorvel"));
  centred.setAlignment(Qt::AlignCenter);
  QLabel pinned(QStringLiteral("12:30"));
  pinned.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
  for (QLabel* l : {&start, &centred, &pinned}) l->show();
  f.setLanguage(QStringLiteral("ar"));
  // Start-aligned text is pinned to the right edge (absolute, whatever the script of the text).
  EXPECT_EQ(start.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignAbsolute);
  EXPECT_EQ(centred.alignment(), Qt::AlignCenter);
  EXPECT_TRUE(pinned.alignment() & Qt::AlignLeft);
  EXPECT_FALSE(pinned.alignment() & Qt::AlignRight);
  f.setLanguage(QStringLiteral("en"));
  EXPECT_EQ(start.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft | Qt::AlignAbsolute);
}

TEST(Theme, LoadsTheTextAndIconFonts) {
  testsupport::ScreenFixture f;
  EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Noto Sans")));
  EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Noto Sans Arabic")));
  ASSERT_TRUE(ui::iconFontAvailable());
  // The name turns into one glyph of one em through the font's ligatures.
  const QFontMetrics metrics(ui::iconFont(24));
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("point_of_sale")), 24);
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("backspace")), 24);
}

TEST(Theme, IconsPaintInTheirColour) {
  testsupport::ScreenFixture f;
  const QImage image =
      ui::materialPixmap(QStringLiteral("home"), 48, QColor(ui::colors::primary)).toImage();
  int inked = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() == 255) {
        ++inked;
        EXPECT_EQ(c.rgb(), QColor(ui::colors::primary).rgb());
      }
    }
  }
  EXPECT_GT(inked, 200);
}

// The columns of a label's picture that hold ink, as the first and last.
std::pair<int, int> inkedColumns(QLabel& label) {
  const QImage image = label.grab().toImage();
  const QRgb background = image.pixel(0, 0);
  int first = image.width();
  int last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == background) continue;
      first = std::min(first, x);
      last = std::max(last, x);
    }
  }
  return {first, last};
}

TEST(Theme, LabelsStartAtTheLeadingEdgeWhateverTheScriptOfTheirText) {
  testsupport::ScreenFixture f;
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    f.setLanguage(language);
    for (const QString& text : {QStringLiteral("Fries"), QStringLiteral("برجر")}) {
      QLabel label(text);
      label.setAutoFillBackground(true);
      label.resize(300, 30);
      label.show();
      QApplication::processEvents();
      const auto [first, last] = inkedColumns(label);
      if (language == QLatin1String("ar")) {
        EXPECT_GT(first, 150) << text.toStdString();
      } else {
        EXPECT_LT(last, 150) << text.toStdString();
      }
    }
  }
  f.setLanguage(QStringLiteral("en"));
}

// A screen is built on its own and then moved into the counter's window; the style sheet polishes
// its widgets again there. Colours given after a widget was first polished (a stack shows its
// first page at once) must come along: the guest display's names turned dark on its navy.
TEST(Theme, ColoursGivenAfterThePolishStayWhenTheWidgetMovesIntoAWindow) {
  testsupport::ScreenFixture f;
  QWidget window;
  window.resize(300, 200);
  window.show();
  QApplication::processEvents();

  auto* screen = new QWidget;
  auto* label = new QLabel(QStringLiteral("Quorvel"), screen);
  auto* panel = new QWidget(screen);
  label->ensurePolished();
  panel->ensurePolished();
  ui::setTextSize(label, 24, 700, Qt::white);
  ui::fillBackground(panel, QColor(ui::colors::primary));
  // Once more with the same colours: nothing to do, and still nothing lost.
  ui::setTextColor(label, Qt::white);
  screen->setParent(&window);
  screen->show();
  QApplication::processEvents();
  const auto name = [](const QColor& c) { return c.name().toStdString(); };
  EXPECT_EQ(name(label->palette().color(QPalette::WindowText)), "#ffffff");
  EXPECT_EQ(name(label->palette().color(QPalette::Inactive, QPalette::Text)), "#ffffff");
  EXPECT_EQ(name(panel->palette().color(QPalette::Window)), name(QColor(ui::colors::primary)));
  EXPECT_EQ(label->font().pixelSize(), 24);
  EXPECT_EQ(label->font().weight(), 700);

  // A new colour given in the window stays too when the widget moves on.
  ui::setTextColor(label, QColor(ui::colors::primary));
  QWidget other;
  other.show();
  screen->setParent(&other);
  QApplication::processEvents();
  EXPECT_EQ(name(label->palette().color(QPalette::WindowText)), name(QColor(ui::colors::primary)));
}

TEST(TextScale, TheLayoutModeCapsTheTextSize) {
  using Mode = models::DeviceLayoutMode;
  struct Case {
    Mode mode;
    QSize window;
    double cap;
  };
  const Case cases[] = {
      {Mode::phone, {1366, 768}, 0.9},   {Mode::phone, {390, 844}, 0.9},
      {Mode::tablet, {1366, 768}, 0.98}, {Mode::tablet, {390, 844}, 0.98},
      {Mode::auto_, {390, 844}, 0.9},    {Mode::auto_, {844, 390}, 0.9},
      {Mode::auto_, {1366, 599}, 0.9},   {Mode::auto_, {600, 600}, 1.0},
      {Mode::auto_, {1366, 768}, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ui::textScaleCap(c.mode, c.window), c.cap)
        << core::enumName(c.mode).toStdString() << " " << c.window.width() << "x"
        << c.window.height();
    EXPECT_DOUBLE_EQ(ui::effectiveTextScale(c.mode, c.window), c.cap);
  }
  // The platform's own scale wins when it is smaller, never when it is larger.
  EXPECT_DOUBLE_EQ(ui::effectiveTextScale(Mode::auto_, {1366, 768}, 0.85), 0.85);
  EXPECT_DOUBLE_EQ(ui::effectiveTextScale(Mode::phone, {1366, 768}, 1.3), 0.9);
}

TEST(TextScale, ANewFactorResizesTheFontsMadeBeforeIt) {
  testsupport::ScreenFixture f;
  ASSERT_DOUBLE_EQ(ui::textScale(), 1.0);
  QWidget page;
  auto* title = ui::makeLabel(QStringLiteral("Orders"), ui::TextStyle::titleLarge, 900, {}, &page);
  auto* sized = new QLabel(QStringLiteral("OMR 2.000"), &page);
  ui::setTextSize(sized, 40, 800);
  auto* plain = new QLabel(QStringLiteral("Note"), &page);  // the application font
  EXPECT_EQ(title->font().pixelSize(), 22);

  ui::setTextScale(0.9);
  EXPECT_EQ(title->font().pixelSize(), 20);
  EXPECT_EQ(title->font().weight(), QFont::Black);
  EXPECT_EQ(sized->font().pixelSize(), 36);
  EXPECT_EQ(sized->font().weight(), QFont::ExtraBold);
  EXPECT_EQ(plain->font().pixelSize(), 13);
  EXPECT_EQ(ui::textFont(ui::TextStyle::bodySmall).pixelSize(), 11);
  EXPECT_EQ(ui::sizedTextFont(28).pixelSize(), 25);
  EXPECT_EQ(ui::scaledTextSize(15), 14);
  // Made while the factor holds, a label is drawn at it too.
  auto* later = ui::makeLabel(QStringLiteral("Later"), ui::TextStyle::bodyMedium, 0, {}, &page);
  EXPECT_EQ(later->font().pixelSize(), 13);

  // Going back gives every size its own value again, nothing rounded twice.
  ui::setTextScale(0.98);
  ui::setTextScale(1.0);
  EXPECT_EQ(title->font().pixelSize(), 22);
  EXPECT_EQ(sized->font().pixelSize(), 40);
  EXPECT_EQ(plain->font().pixelSize(), 14);
  EXPECT_EQ(later->font().pixelSize(), 14);
}

}  // namespace
