/*
 * Checks the shared UI widgets by building real ones, driving them with simulated clicks, keys and
 * wheel turns, and reading back their geometry, text and signals. Most tests open with a
 * ScreenFixture, whose fake picture source and link opener record what they were asked, so a test
 * can check requests as well as looks. Small builders supply the input: an in-memory PNG, a ticket
 * with a plate and colour, and a dialog of many fields shared by the dialog and snack bar tests.
 * Qt settles layouts and delivers answers through its event loop, so tests process events or wait
 * before they measure. The last part lays text out off screen and compares the x positions of its
 * pieces to prove the reading order.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "models/ticket.h"
#include "support/screen_fixture.h"
#include "ui/theme/theme.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/app_version_stamp.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/centered_page.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/expandable_tile.h"
#include "ui/widgets/external_link.h"
#include "ui/widgets/fitted_text.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/input_guards.h"
#include "ui/widgets/menu_item_image.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/responsive_grid.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/status_badge.h"
#include "ui/widgets/summary_tile.h"
#include "ui/widgets/ticket_table.h"
#include "ui/widgets/vehicle_info.h"

namespace {

using testsupport::ScreenFixture;

// Encodes a small picture of one colour in memory, so the tests need no picture file on disk.
QByteArray pngBytes(QColor color = Qt::red) {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  // The buffer writes into `bytes` through a pointer, so `bytes` has to be declared before it and
  // outlive it.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The header comes without its comma, which is added here. A caller can thus vary the header
// alone, such as its letter case, and keep a payload that decodes.
QString pngDataUrl(const char* header = "data:image/png;base64") {
  return QString::fromLatin1(header) + QLatin1Char(',') +
         QString::fromLatin1(pngBytes().toBase64());
}

// Sets just the three fields the vehicle widgets are tested on and leaves the rest of the ticket
// at its defaults. An empty string stands for a missing plate or colour.
models::Ticket ticketWith(models::SaleType type, const char* plate, const char* color) {
  models::Ticket t;
  t.saleType = type;
  t.carPlate = QString::fromLatin1(plate);
  t.carColorHex = QString::fromLatin1(color);
  return t;
}

// The counter's bar keeps its height whatever the title's script: an Arabic module name made it
// higher than the dashboard's, so the page jumped down as the module opened.
TEST(AppBar, KeepsItsHeightForAnArabicTitle) {
  // Declared before the widgets, so that it is destroyed after them; the other tests keep the same
  // order.
  ScreenFixture f;
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    // The language is set before the bar is built, so each pass measures a bar created under that
    // language.
    f.setLanguage(language);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* bar = new ui::AppBar(QStringLiteral("Quorvel"), &window);
    column->addWidget(bar);
    // The stretch takes up the spare height of the 768 pixel window, so the layout has no reason
    // to give the bar more than it asks for.
    column->addStretch(1);
    window.resize(1366, 768);
    window.show();
    QApplication::processEvents();
    const int height = bar->height();
    // Pins the height itself under both languages. The title checks below compare with the
    // measured height, so they report only a change caused by the title.
    EXPECT_EQ(height, 56) << language.toStdString();
    for (const char* title : {"Quorvel - الإعدادات", "Quorvel - Main Branch - المطبخ"}) {
      bar->setTitle(QString::fromUtf8(title));
      QApplication::processEvents();
      EXPECT_EQ(bar->height(), height) << language.toStdString() << " " << title;
    }
    testsupport::saveScreenshot(window, QStringLiteral("app_bar_arabic_title_") + language,
                                testsupport::kPhone);
  }
  // The last pass left Arabic set; English is put back so the test does not end in another
  // language than the first pass used.
  f.setLanguage(QStringLiteral("en"));
}

TEST(MenuItemImage, ShowsDataAndWebPicturesAndFallsBackOtherwise) {
  ScreenFixture f;
  const QString web = QStringLiteral("https://img.example/pizza.png");
  // The fake source answers by address. This is the one address with an answer, so the other web
  // address in the table stands for a failed fetch.
  f.images->answers.insert(web, pngBytes());
  struct Case {
    QString source;
    bool picture;
  };
  // Each row pairs a source with whether a picture must appear. A source that gives none must
  // leave the widget on its fallback without failing.
  const Case cases[] = {
      {pngDataUrl(), true},
      {QStringLiteral("  ") + pngDataUrl() + QStringLiteral("  "), true},  // trimmed
      {pngDataUrl("data:image/png;BASE64"), true},        // the header is read in lower case
      {QStringLiteral("data:image/png;base64,"), false},  // ends with its comma
      {QStringLiteral("data:image/png;base64,%%%"), false},
      {QStringLiteral("data:image/svg+xml,%3Csvg%3E"), false},  // text, but no picture format
      {QStringLiteral("/home/pos/pizza.png"), false},           // a file path is never read
      {QStringLiteral("file:///etc/passwd"), false},
      {QString(), false},
      {web, true},
      {QStringLiteral("http://img.example/missing.png"), false},  // the fetch fails
      {QStringLiteral("blob:http://x/1"), false},
  };
  for (const Case& c : cases) {
    ui::MenuItemImage image(f.images, c.source, QStringLiteral("restaurant_menu"), 32);
    // A fetched picture arrives through the event loop and not inside the constructor, so the
    // result may be read only after this.
    QCoreApplication::processEvents();
    // A data URL holds the whole encoded picture, so the failure message is cut to its first 60
    // characters.
    EXPECT_EQ(image.showsPicture(), c.picture) << c.source.left(60).toStdString();
  }
  // Only web and blob addresses reach the fetcher.
  EXPECT_EQ(f.images->asked, (QStringList{web, QStringLiteral("http://img.example/missing.png"),
                                          QStringLiteral("blob:http://x/1")}));
}

TEST(MenuItemImage, DecodesBase64AndPercentEncodedPayloads) {
  // "aGk=" is Base64 for the two bytes "hi". The media type after "image/" is not checked at this
  // step, so "image/x" will do.
  EXPECT_EQ(ui::MenuItemImage::decodeDataImage(QStringLiteral("data:image/x;base64,aGk=")),
            QByteArray("hi"));
  // %20 becomes a space, while %C3%A9 becomes the two bytes that encode one accented letter in
  // UTF-8. The result is compared as bytes, not as characters.
  EXPECT_EQ(ui::MenuItemImage::decodeDataImage(QStringLiteral("data:image/x,a%20b%C3%A9")),
            QByteArray("a b\xc3\xa9"));
  // An escape needs two hex digits. One cut short by the end of the text fails the whole payload
  // instead of being kept as it stands.
  EXPECT_FALSE(ui::MenuItemImage::decodeDataImage(QStringLiteral("data:image/x,a%2")));
  EXPECT_FALSE(ui::MenuItemImage::decodeDataImage(QStringLiteral("data:image/x,%FF")));  // no UTF-8
  // "$" is outside the Base64 alphabet. Qt's default decoding skips such characters, so the
  // refusal has to be asked for.
  EXPECT_FALSE(ui::MenuItemImage::decodeDataImage(QStringLiteral("data:image/x;base64,a$b")));
  EXPECT_FALSE(ui::MenuItemImage::decodeDataImage(QStringLiteral("data:text/plain,hi")));
  // Without a comma there is no payload to decode, which is a failure and not an empty picture.
  EXPECT_FALSE(ui::MenuItemImage::decodeDataImage(QStringLiteral("data:image/png")));
}

TEST(MenuItemImage, AnAnswerForAnEarlierSourceIsDropped) {
  ScreenFixture f;
  const QString web = QStringLiteral("https://img.example/a.png");
  f.images->answers.insert(web, pngBytes());
  // The constructor already asks for this address, and the answer is still pending when the source
  // changes below.
  ui::MenuItemImage image(f.images, web, QStringLiteral("image"), 24);
  image.setSource(QStringLiteral("/not/shown.png"));  // before the fetch answers
  QCoreApplication::processEvents();
  // The new source is a path, which shows no picture. A picture here could come only from the late
  // answer to the first source.
  EXPECT_FALSE(image.showsPicture());
  // The same source again on a refresh does not fetch again.
  image.setSource(QStringLiteral("/not/shown.png"));
  EXPECT_EQ(f.images->asked.size(), 1);
}

TEST(VehicleInfo, ShowsTheTableOrThePlateAndColour) {
  ScreenFixture f;
  using models::SaleType;
  struct Case {
    models::Ticket ticket;
    QString text;
    // No value means that no swatch is shown at all. A transparent colour means that the swatch is
    // there but its colour text could not be read.
    std::optional<QColor> swatch;
  };
  // The sale type decides how the plate text is read: as a table number in the first row, as a
  // vehicle plate in the others that have one. It is trimmed and put in upper case, so " a12 "
  // shows as "Table A12". Known colours are shown by name, and an unreadable one such as "#12" is
  // shown as typed.
  const Case cases[] = {
      {ticketWith(SaleType::quorvel, " a12 ", ""), QStringLiteral("Table A12"), std::nullopt},
      {ticketWith(SaleType::driveThru, "abc 123", "#ff0000"), QStringLiteral("Plate ABC 123\nRed"),
       QColor(255, 0, 0)},
      {ticketWith(SaleType::quick, "", "#0000FF"), QStringLiteral("Blue"), QColor(0, 0, 255)},
      {ticketWith(SaleType::quick, "k9", ""), QStringLiteral("Plate K9"), std::nullopt},
      {ticketWith(SaleType::quick, "", "#12"), QStringLiteral("#12"), QColor(Qt::transparent)},
  };
  for (const Case& c : cases) {
    ui::VehicleInfo info(c.ticket, false, false);
    EXPECT_EQ(info.text(), c.text);
    EXPECT_EQ(info.swatchColor().has_value(), c.swatch.has_value()) << c.text.toStdString();
    // The check above does not stop the test when it fails, so both values are tested before they
    // are read.
    if (c.swatch && info.swatchColor()) {
      EXPECT_EQ(info.swatchColor()->rgba(), c.swatch->rgba());
    }
  }
  // A plate and a colour of spaces alone count as missing, so this ticket has nothing to show.
  const models::Ticket none = ticketWith(SaleType::quick, " ", " ");
  // The last argument decides what an empty ticket gives: true shows "-", while false gives an
  // empty text and hides the widget, as the next lines check.
  EXPECT_EQ(ui::VehicleInfo(none, true, true).text(), QStringLiteral("-"));
  ui::VehicleInfo hidden(none, true, false);
  EXPECT_TRUE(hidden.text().isEmpty());
  EXPECT_TRUE(hidden.isHidden());
}

TEST(VehicleInfo, SwatchColoursNeedSixHexDigits) {
  // Spaces around the value are trimmed and the "#" may be left out. The pairs ff, 80 and 00 give
  // 255, 128 and 0.
  EXPECT_EQ(ui::vehicleSwatchColor(QStringLiteral(" #ff8000 ")), QColor(255, 128, 0));
  EXPECT_EQ(ui::vehicleSwatchColor(QStringLiteral("00ff00")), QColor(0, 255, 0));
  // "0x1234" and "#-12345" have the right length but hold a prefix or a sign that a lenient number
  // parser could take, so each character has to be a hex digit. One leading "#" is dropped at
  // most, which rules out "##123456". Failure is reported as a colour with alpha 0.
  for (const char* bad : {"#fff", "#12345g", "0x1234", "#-12345", "##123456", ""}) {
    EXPECT_EQ(ui::vehicleSwatchColor(QString::fromLatin1(bad)).alpha(), 0) << bad;
  }
}

TEST(VehicleInfoBanner, IsTitledTableOrVehicleAndHiddenWithoutAReference) {
  ScreenFixture f;
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* banner = new ui::VehicleInfoBanner(ticketWith(models::SaleType::staffOrders, "7", ""));
  layout->addWidget(banner);
  // The host must be shown before the checks, because isVisible() is false for a child of a hidden
  // window whatever the child's own state.
  host.show();
  EXPECT_EQ(banner->title(), QStringLiteral("Table"));
  EXPECT_TRUE(banner->isVisible());
  // A new ticket changes the title on the same banner, so the banner must work out its title and
  // visibility again on each setTicket().
  banner->setTicket(ticketWith(models::SaleType::driveThru, "X1", "#000000"));
  EXPECT_EQ(banner->title(), QStringLiteral("Vehicle"));
  // With neither plate nor colour the banner hides itself, though its host stays visible.
  banner->setTicket(ticketWith(models::SaleType::driveThru, "", ""));
  EXPECT_FALSE(banner->isVisible());
}

TEST(ResponsiveGrid, TakesItsColumnsFromTheWidthGivenToIt) {
  ScreenFixture f;
  // Each pair is a least width and the columns used from there on. The widest one reached applies:
  // 899 has passed 600 but not 900, so it gives 2.
  const std::vector<ui::GridBreakpoint> breakpoints{{0, 1}, {600, 2}, {900, 3}};
  for (auto [width, columns] :
       {std::pair{0, 1}, {599, 1}, {600, 2}, {899, 2}, {900, 3}, {5000, 3}}) {
    EXPECT_EQ(ui::ResponsiveGrid::columnsForWidth(width, breakpoints), columns) << width;
  }
  EXPECT_EQ(ui::ResponsiveGrid::columnsForWidth(300, {{400, 4}}), 1);  // below every breakpoint

  ui::ResponsiveGrid grid(breakpoints);
  QList<QWidget*> tiles;
  for (int i = 0; i < 5; ++i) tiles.append(new QLabel(QString::number(i)));
  grid.setWidgets(tiles);
  grid.resize(950, 400);
  grid.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(grid.columns(), 3);
  // Five tiles in three columns fill rows of three and two, so tiles 3 and 4 share the second row,
  // below tile 0.
  EXPECT_EQ(tiles[3]->y(), tiles[4]->y());
  EXPECT_GT(tiles[3]->y(), tiles[0]->y());
  // 390 is below 600, so the same tiles must now be laid out in one column, without setWidgets()
  // being called again.
  grid.resize(390, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(grid.columns(), 1);
  // A refresh with the same widgets keeps them.
  QPointer<QWidget> kept = tiles[0];
  grid.setWidgets(tiles.mid(0, 2));
  QCoreApplication::processEvents();
  EXPECT_TRUE(kept);
  EXPECT_EQ(grid.widgets().size(), 2);
}

TEST(ChipGroup, KeepsItsChipsAndSelectionAcrossARefresh) {
  ScreenFixture f;
  ui::ChipGroup group;
  group.setChips({{QStringLiteral("table"), QStringLiteral("Table")},
                  {QStringLiteral("quick"), QStringLiteral("Quick")}});
  group.show();
  // The spy starts after the chips are set, so it counts what happens from here on.
  QSignalSpy spy(&group, &ui::ChipGroup::selectionChanged);
  QPushButton* quick = group.chip(QStringLiteral("quick"));
  ASSERT_NE(quick, nullptr);
  QTest::mouseClick(quick, Qt::LeftButton);
  EXPECT_EQ(group.selectedKey(), QStringLiteral("quick"));
  QTest::mouseClick(quick, Qt::LeftButton);  // a single choice stays on
  EXPECT_EQ(group.selectedKey(), QStringLiteral("quick"));
  // Both clicks are reported, although the second one changed nothing. A listener must expect the
  // signal for a choice that is already on.
  EXPECT_EQ(spy.count(), 2);

  group.setChips({{QStringLiteral("online"), QStringLiteral("Online")},
                  {QStringLiteral("quick"), QStringLiteral("Quick sale")}});
  // Chips are matched by key: "quick" keeps its button and takes the new label, "table" goes, and
  // "online" comes in before it. Replacing the button would lose the selection, and any pointer
  // held to it.
  EXPECT_EQ(group.chip(QStringLiteral("quick")), quick);
  EXPECT_EQ(quick->text(), QStringLiteral("Quick sale"));
  EXPECT_EQ(group.selectedKey(), QStringLiteral("quick"));
  EXPECT_EQ(group.keys(), (QStringList{QStringLiteral("online"), QStringLiteral("quick")}));
  group.setSelectedKey(QStringLiteral("online"));
  EXPECT_EQ(spy.count(), 2);  // only clicks are reported

  ui::ChipGroup many(ui::ChipGroup::Selection::multiple);
  many.setChips(
      {{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}});
  many.show();
  QTest::mouseClick(many.chip(QStringLiteral("b")), Qt::LeftButton);
  QTest::mouseClick(many.chip(QStringLiteral("a")), Qt::LeftButton);
  // The keys come back in the order of the chips and not of the clicks: "b" was clicked first, yet
  // "a" leads.
  EXPECT_EQ(many.selectedKeys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(SnackBar, ShowsOneMessageAtATimeAndGoesAway) {
  ScreenFixture f;
  EXPECT_EQ(ui::kSnackBarMilliseconds, 4000);
  QWidget window;
  window.resize(390, 600);
  // The messages are asked for through an inner widget, while the bar is looked for in, and
  // measured against, the window around it.
  auto* inner = new QWidget(&window);
  window.show();
  ui::showSnackBar(inner, QStringLiteral("First"));
  // The second message replaces the first at once instead of waiting its turn. Its 50 milliseconds
  // stand in for the default so that the test can see it go.
  ui::showSnackBar(inner, QStringLiteral("Select a branch first."), 50);
  QCoreApplication::processEvents();
  auto* bar = window.findChild<QLabel*>(QStringLiteral("snackBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), QStringLiteral("Select a branch first."));
  EXPECT_TRUE(bar->isVisible());
  EXPECT_LE(bar->geometry().right(), window.width());
  EXPECT_LE(bar->geometry().bottom(), window.height());
  QPointer<QLabel> gone = bar;
  QTest::qWait(120);
  // Qt holds back deleteLater() until control returns to a suitable event loop, and a test body
  // has none around it. Sending these events by hand makes the deletion happen before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(gone);
}

TEST(ExternalLink, OpensOnlyWebLinks) {
  ScreenFixture f;
  // The second link has spaces around it, and the recorded list below shows that it is opened
  // without them.
  for (const char* link : {"https://quorvel.example/download", "  http://x.example/a?b=1  "}) {
    ui::openExternalLink(f.scope().services(), QString::fromLatin1(link));
  }
  for (const char* link : {"", "   ", "file:///etc/passwd", "javascript:alert(1)", "calc.exe",
                           "ms-settings:", "https://", "ftp://x.example/f"}) {
    ui::openExternalLink(f.scope().services(), QString::fromLatin1(link));
  }
  // Comparing the whole list proves both halves: the two web links were opened in order, and
  // nothing from the second loop was.
  EXPECT_EQ(f.links->opened, (QStringList{QStringLiteral("https://quorvel.example/download"),
                                          QStringLiteral("http://x.example/a?b=1")}));
  app::AppServices none;
  ui::openExternalLink(none, QStringLiteral("https://x.example"));  // no opener: nothing happens
}

TEST(ExpandableTile, OpensAndClosesItsBody) {
  ScreenFixture f;
  ui::ExpandableTile tile(QStringLiteral("Printers"), QStringLiteral("2 configured"),
                          QStringLiteral("print"));
  tile.bodyLayout()->addWidget(new QLabel(QStringLiteral("Kitchen printer")));
  tile.show();
  QSignalSpy spy(&tile, &ui::ExpandableTile::expandedChanged);
  EXPECT_FALSE(tile.body()->isVisible());
  QTest::mouseClick(tile.header(), Qt::LeftButton);
  EXPECT_TRUE(tile.body()->isVisible());
  tile.setTitle(QStringLiteral("Printers (3)"));  // a refresh keeps it open
  EXPECT_TRUE(tile.isExpanded());
  QTest::mouseClick(tile.header(), Qt::LeftButton);
  EXPECT_FALSE(tile.body()->isVisible());
  // One signal for each click. Changing the title in between must not add a third.
  EXPECT_EQ(spy.count(), 2);
}

TEST(Refresh, AFieldBeingTypedIntoKeepsItsText) {
  ScreenFixture f;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit;
  auto* other = new QLineEdit;
  layout->addWidget(field);
  layout->addWidget(other);
  window.show();
  // A widget gets the keyboard focus only in the active window, and the rest of the test depends
  // on `field` having it.
  QApplication::setActiveWindow(&window);
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("Burg"));
  // The cursor is put inside the word because QLineEdit::setText() moves it to the end. Finding it
  // still at 2 shows that the field was not written to at all.
  field->setCursorPosition(2);
  ui::syncEditText(field, QStringLiteral("from the store"));
  EXPECT_EQ(field->text(), QStringLiteral("Burg"));
  EXPECT_EQ(field->cursorPosition(), 2);
  // This field does not have the focus, so the stored text replaces its own.
  ui::syncEditText(other, QStringLiteral("from the store"));
  EXPECT_EQ(other->text(), QStringLiteral("from the store"));
}

// Puts the shared widgets together on one page and has the fixture save it as pictures for a
// person to look at. The test itself checks just the number of files.
TEST(SharedViews, Gallery) {
  ScreenFixture f;
  auto* panel = ui::makeCard();
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(ui::makeLabel(QStringLiteral("Shared views"), ui::TextStyle::titleLarge, 900));
  auto* grid = new ui::ResponsiveGrid({{0, 1}, {560, 2}, {900, 3}});
  grid->setWidgets({new ui::SummaryTile(QStringLiteral("Net sales"), QStringLiteral("OMR 12.500"),
                                        QStringLiteral("payments")),
                    new ui::SummaryTile(QStringLiteral("Open orders"), QStringLiteral("4"),
                                        QStringLiteral("receipt_long"), QColor(0xFF16A34A)),
                    new ui::SummaryTile(QStringLiteral("Alerts"), QStringLiteral("2"),
                                        QStringLiteral("notifications"), QColor(0xFFDC2626))});
  column->addWidget(grid);
  auto* badges = new ui::FlowLayout;
  // A hex literal this large is an unsigned int, so it selects the QRgb constructor. That one
  // ignores the leading alpha byte and gives an opaque colour.
  badges->addWidget(new ui::StatusBadge(QStringLiteral("Paid"), QColor(0xFF16A34A)));
  badges->addWidget(new ui::StatusBadge(QStringLiteral("Partial"), QColor(0xFFD97706)));
  badges->addWidget(new ui::StatusBadge(QStringLiteral("Unpaid"), QColor(0xFFDC2626)));
  column->addLayout(badges);
  auto* chips = new ui::ChipGroup;
  chips->setChips(
      {{QStringLiteral("table"), QStringLiteral("Table"), QStringLiteral("table_restaurant")},
       {QStringLiteral("quick"), QStringLiteral("Quick")},
       {QStringLiteral("online"), QStringLiteral("Online")},
       {QStringLiteral("quorvel"), QStringLiteral("Quorvel")},
       {QStringLiteral("staffOrders"), QStringLiteral("Staff Orders")},
       {QStringLiteral("driveThru"), QStringLiteral("Drive Thru")}});
  chips->setSelectedKey(QStringLiteral("quick"));
  column->addWidget(chips);
  auto* buttons = new ui::FlowLayout;
  buttons->addWidget(
      ui::makeButton(QStringLiteral("Pay"), ui::ButtonKind::filled, QStringLiteral("payments")));
  buttons->addWidget(ui::makeButton(QStringLiteral("Hold"), ui::ButtonKind::tonal));
  buttons->addWidget(
      ui::makeButton(QStringLiteral("Print"), ui::ButtonKind::outlined, QStringLiteral("print")));
  buttons->addWidget(ui::makeButton(QStringLiteral("Later"), ui::ButtonKind::text));
  column->addLayout(buttons);
  auto* images = new ui::FlowLayout;
  // One source that can be shown and one that cannot, so the page holds both a picture and the
  // fallback.
  for (const QString& source : {pngDataUrl(), QStringLiteral("/path/on/disk.png")}) {
    auto* image = new ui::MenuItemImage(f.images, source, QStringLiteral("restaurant_menu"), 32);
    // 96 by 72 has the same 4 to 3 shape as the 8 by 6 test picture.
    image->setFixedSize(96, 72);
    images->addWidget(image);
  }
  images->addWidget(new ui::Spinner(36));
  images->addWidget(new ui::VehicleInfo(
      ticketWith(models::SaleType::driveThru, "abc 123", "#ff0000"), true, true));
  column->addLayout(images);
  column->addWidget(new ui::VehicleInfoBanner(ticketWith(models::SaleType::quorvel, "12", "")));
  auto* tile = new ui::ExpandableTile(QStringLiteral("Printers"), QStringLiteral("2 configured"),
                                      QStringLiteral("print"));
  tile->bodyLayout()->addWidget(new QLabel(QStringLiteral("Kitchen printer")));
  tile->setExpanded(true);
  column->addWidget(tile);
  auto* field = new QLineEdit;
  field->setPlaceholderText(QStringLiteral("Search menu"));
  column->addWidget(field);
  column->addWidget(new ui::AppVersionStamp);
  ui::CenteredPage page(panel, 920, 16, ui::CenteredPage::Vertical::top);
  const QStringList files = f.saveScreenshots(page, QStringLiteral("shared_views"));
  EXPECT_EQ(files.size(), 4);
}

}  // namespace

// ------------------------------------------------------------------ dialogs, snack bar, inputs

namespace sharedviews {

// A dialog of `fields` labelled fields in a scrolling part, with Cancel and OK below it.
struct FieldsDialog {
  // The dialog is a child of the window it was built on, and the two members below are inside it.
  // Deleting the dialog therefore leaves them dangling.
  QDialog* dialog;
  ui::DialogScrollArea* scroll;
  QPushButton* ok;
};

// Puts the fields inside the scroll area and the button row outside it, so that however many
// fields there are, the buttons need no scrolling to reach.
FieldsDialog fieldsDialog(QWidget* window, int fields, int width) {
  auto* dialog = new QDialog(window);
  auto* column = new QVBoxLayout(dialog);
  auto* scroll = new ui::DialogScrollArea(dialog);
  auto* content = new QWidget(scroll);
  auto* rows = new QVBoxLayout(content);
  for (int i = 0; i < fields; ++i) {
    rows->addWidget(ui::makeLabel(QStringLiteral("Field %1 of a form that asks a lot").arg(i)));
    rows->addWidget(new QLineEdit(content));
  }
  scroll->setWidget(content);
  // The stretch of 1 gives spare height to the scrolling part, while the button row keeps the
  // height it needs.
  column->addWidget(scroll, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(new QPushButton(QStringLiteral("Cancel"), dialog));
  auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
  buttons->addWidget(ok);
  column->addLayout(buttons);
  // The width is a wish that gives way to the window: 420 asked for over a window 390 wide comes
  // out as 374.
  ui::setDialogWidth(dialog, width);
  return {dialog, scroll, ok};
}

// A dialog is a window of its own, so its geometry() is in screen coordinates. Mapping the other
// window to the screen as well makes the two rectangles comparable.
QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

}  // namespace sharedviews

TEST(DialogFit, ADialogOpensAtItsContentsSizeWithinTheWindowAndScrollsOnlyWhenShort) {
  ScreenFixture f;
  struct Case {
    int windowWidth, windowHeight, fields, askedWidth;
    bool scrolls;
  };
  // Four fields fit both windows. Thirty are too tall for 768 pixels and twelve for 500, so in
  // those cases the scrolling part has to give way.
  for (const Case c : {Case{1366, 768, 4, 420, false}, Case{390, 844, 4, 420, false},
                       Case{1366, 768, 30, 420, true}, Case{390, 500, 12, 460, true}}) {
    SCOPED_TRACE(testing::Message() << c.windowWidth << "x" << c.windowHeight << " " << c.fields);
    QWidget window;
    window.resize(c.windowWidth, c.windowHeight);
    window.show();
    // Sizes are final only once the window is really on screen, so the test stops here if it never
    // gets there.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto d = sharedviews::fieldsDialog(&window, c.fields, c.askedWidth);
    d.dialog->open();
    QTest::qWait(20);
    const QRect room = sharedviews::globalRect(&window);
    EXPECT_TRUE(room.contains(d.dialog->geometry()))
        << d.dialog->geometry().x() << "," << d.dialog->geometry().width();
    // The OK button must lie wholly inside the dialog, above all in the cases where the fields
    // scroll.
    EXPECT_TRUE(d.dialog->rect().contains(QRect(d.ok->mapTo(d.dialog, QPoint()), d.ok->size())));
    // Windows narrower than 600 leave 16 pixels beside the dialog and wider ones 32. So 390 gives
    // min(420, 374) = 374, and 1366 gives the 420 asked for.
    EXPECT_EQ(d.dialog->width(),
              std::min(c.askedWidth, c.windowWidth - (c.windowWidth < 600 ? 16 : 32)));
    // A scroll bar with a maximum of 0 has nothing to scroll to, so this tells whether the content
    // fits.
    EXPECT_EQ(d.scroll->verticalScrollBar()->maximum() > 0, c.scrolls);
    delete d.dialog;
  }
}

TEST(DialogFit, ADialogGrowsWithItsContentAndStaysCentred) {
  ScreenFixture f;
  QWidget window;
  window.resize(1366, 768);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto d = sharedviews::fieldsDialog(&window, 2, 420);
  d.dialog->open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d.dialog));
  QCoreApplication::processEvents();
  const int before = d.dialog->height();
  // The line goes into the content of the scroll area and not into the dialog's own layout, so the
  // dialog has to notice a change two levels down.
  auto* more = ui::makeLabel(QStringLiteral("An error line that appears later, under the fields."));
  d.scroll->widget()->layout()->addWidget(more);
  // The dialog grows once its layout has run; on a busy machine that is not within a fixed pause.
  EXPECT_TRUE(QTest::qWaitFor([&] { return d.dialog->height() > before; }, 5000))
      << d.dialog->height() << " vs " << before;
  // The dialog must have grown by enough for the whole new line. Growing by less would leave
  // something to scroll.
  EXPECT_EQ(d.scroll->verticalScrollBar()->maximum(), 0);
  // The tolerance of 2 pixels leaves room for rounding when odd heights are halved.
  EXPECT_NEAR(d.dialog->geometry().center().y(), sharedviews::globalRect(&window).center().y(), 2);
  delete d.dialog;
}

TEST(SnackBar, ShowsTheWholeSentenceInsideTheWindowAndAboveADialogsButtons) {
  ScreenFixture f;
  const QString sentence = QStringLiteral(
      "Local database could not open. Started a clean session. The reason is in the status line "
      "and in the error log of the settings.");
  for (const auto size : {testsupport::kPhone, testsupport::kCounter}) {
    SCOPED_TRACE(size.name);
    QWidget window;
    window.resize(size.width, size.height);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The returned label is the bar itself, so it can be measured without being searched for.
    QLabel* bar = ui::showSnackBar(&window, sentence);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.rect().contains(bar->geometry()));
    // Wrapped, not cut: the text's height at the bar's width is what it got.
    EXPECT_GE(bar->height(), bar->heightForWidth(bar->width()));
    // More than two lines high at both sizes, so a bar that kept the sentence on one line would
    // fail.
    EXPECT_GT(bar->height(), 2 * bar->fontMetrics().lineSpacing());
  }
  // Over a dialog: above its buttons.
  QWidget window;
  window.resize(1366, 768);
  window.show();
  auto d = sharedviews::fieldsDialog(&window, 2, 420);
  d.dialog->open();
  QTest::qWait(20);
  QLabel* bar =
      ui::showSnackBar(d.ok, QStringLiteral("Cash received is less than payment amount."));
  QCoreApplication::processEvents();
  // Asked for from a button inside the dialog, the bar belongs to the dialog and not to the window
  // behind it. Its geometry is therefore in the dialog's coordinates, which the button rectangles
  // below are mapped to.
  EXPECT_EQ(bar->parentWidget(), d.dialog);
  for (auto* button : d.dialog->findChildren<QPushButton*>()) {
    EXPECT_FALSE(
        QRect(button->mapTo(d.dialog, QPoint()), button->size()).intersects(bar->geometry()))
        << button->text().toStdString();
  }
  EXPECT_TRUE(d.dialog->rect().contains(bar->geometry()));
  delete d.dialog;
}

TEST(InputGuards, ADropDownListShowsAllItsRows) {
  ScreenFixture f;
  // QComboBox shows ten rows by default, so the count of 12 is the one that goes past that limit.
  for (int count : {2, 7, 12}) {
    SCOPED_TRACE(count);
    QWidget window;
    window.resize(1366, 768);
    auto* box = new QComboBox(&window);
    for (int i = 0; i < count; ++i) box->addItem(QStringLiteral("Entry %1").arg(i));
    box->setGeometry(20, 20, 240, 44);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    box->showPopup();
    QTest::qWait(30);
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(ui::visibleRowsOf(box), count);
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
    const QModelIndex last = box->model()->index(count - 1, 0);
    EXPECT_GE(view->visualRect(box->model()->index(0, 0)).top(), 0);
    // QRect::bottom() is the last row of pixels inside the rectangle: in a viewport 100 high a row
    // that just fits ends at 99. Hence "less than", not "at most".
    EXPECT_LT(view->visualRect(last).bottom(), view->viewport()->height());
    box->hidePopup();
  }
}

TEST(InputGuards, TheWheelChangesADropDownOrSpinBoxOnlyWithFocus) {
  ScreenFixture f;
  QWidget page;
  page.resize(400, 300);
  auto* column = new QVBoxLayout(&page);
  auto* field = new QLineEdit(&page);
  auto* box = new QComboBox(&page);
  box->addItems({QStringLiteral("Local Only"), QStringLiteral("Hybrid First Offline")});
  auto* spin = new QSpinBox(&page);
  spin->setValue(5);
  column->addWidget(field);
  column->addWidget(box);
  column->addWidget(spin);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // Gives the focus to the third widget, so that neither the box nor the spin box starts with it.
  field->setFocus();
  // Returns whether the widget took the turn of the wheel for itself.
  auto wheel = [](QWidget* target) {
    const QPoint at = target->rect().center();
    // An angle of -120 is one notch of an ordinary wheel, turned towards the user.
    QWheelEvent down(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent directly, the event has been handled when the call returns, so its accepted flag can be
    // read. The plain page behind the target ignores wheel events, so it does not set the flag
    // either.
    QApplication::sendEvent(target, &down);
    return down.isAccepted();
  };
  // Without the focus: not theirs, the page under them gets it; nor does it give them the focus.
  for (QWidget* target : std::initializer_list<QWidget*>{box, spin}) {
    // StrongFocus takes the focus from Tab and clicks but, unlike WheelFocus, not from a turn of
    // the wheel.
    EXPECT_EQ(target->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(wheel(target));
    EXPECT_FALSE(target->hasFocus());
  }
  EXPECT_EQ(box->currentIndex(), 0);
  EXPECT_EQ(spin->value(), 5);
  // With it, the value turns.
  box->setFocus();
  EXPECT_TRUE(wheel(box));
  EXPECT_EQ(box->currentIndex(), 1);
  spin->setFocus();
  EXPECT_TRUE(wheel(spin));
  // One notch down lowers the spin box from 5 to 4, while in the drop-down it moved one entry
  // further down the list.
  EXPECT_EQ(spin->value(), 4);
}

// Where each part of a mixed line is drawn: the x of its first character, laid out as the
// screens lay their texts out (one paragraph, in the given direction).
struct DrawnLine {
  // Sets the direction outright instead of letting the first letters decide it, as the same text
  // is laid out both ways and compared.
  DrawnLine(const QString& text, Qt::LayoutDirection direction) : layout(text, QFont()) {
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to keep the test texts on one line. The offset this causes does not matter,
    // because positions are compared only within one layout.
    line.setLineWidth(2000);
    layout.endLayout();
  }
  // Gives the middle of the part and not an edge, so that comparing two parts works the same for
  // words running either way.
  qreal xOf(const QString& part) const { return middleOf(layout, part); }
  // The middle of the drawn glyphs of `part`, which the layout's text holds once.
  static qreal middleOf(const QTextLayout& layout, const QString& part) {
    const QString text = layout.text();
    const int start = static_cast<int>(text.indexOf(part));
    EXPECT_GE(start, 0) << part.toStdString();
    // One part may be drawn as several glyph runs, for instance when the font or direction
    // changes, so their boxes are joined before the middle is taken.
    QRectF drawn;
    for (const QGlyphRun& run : layout.glyphRuns(start, static_cast<int>(part.size()))) {
      drawn = drawn.united(run.boundingRect());
    }
    return drawn.center().x();
  }
  QTextLayout layout;
};

TEST(BidiText, QuantitiesAndNamesOfMixedLinesAreDrawnInReadingOrder) {
  ScreenFixture f;
  using models::MenuItem;
  // This item has no Arabic name, so even an Arabic kitchen gets its Latin one. The next item has
  // both and is shown by its Arabic name.
  auto juice = std::make_shared<MenuItem>(
      models::MenuItemFields{.id = QStringLiteral("j"), .name = QStringLiteral("Fresh Juice")});
  auto shawarma =
      std::make_shared<MenuItem>(models::MenuItemFields{.id = QStringLiteral("s"),
                                                        .name = QStringLiteral("Chicken Shawarma"),
                                                        .nameAr = QStringLiteral("شاورما دجاج")});
  models::Ticket ticket;
  for (const auto& [item, quantity] : {std::pair{juice, 2}, std::pair{shawarma, 3}}) {
    auto line = std::make_shared<models::TicketLine>();
    line->item = item;
    line->quantity = quantity;
    ticket.lines.push_back(line);
  }
  // Compared and stored, the text is plain.
  EXPECT_EQ(ui::ticketOrderDetails(ticket, QStringLiteral("ar")),
            QStringLiteral("2 x Fresh Juice\n3 x شاورما دجاج"));
  // The last argument asks for the text as it is drawn, with invisible isolate characters around
  // its parts. Comparing it with plain text therefore needs withoutIsolates() first.
  const QStringList shown =
      ui::ticketOrderDetails(ticket, QStringLiteral("ar"), false, true).split(QLatin1Char('\n'));
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(ui::withoutIsolates(shown[0]), QStringLiteral("2 x Fresh Juice"));
  // An Arabic kitchen reads from the right: the quantity, then "x", then the name, whatever the
  // name's language.
  for (const auto& [text, quantity, name] :
       {std::tuple{shown[0], QStringLiteral("2"), QStringLiteral("Fresh Juice")},
        std::tuple{shown[1], QStringLiteral("3"), QStringLiteral("شاورما دجاج")}}) {
    SCOPED_TRACE(ui::withoutIsolates(text).toStdString());
    // In a right-to-left line the part read first has the larger x, so the quantity must lie to
    // the right of "x", and "x" to the right of the name.
    const DrawnLine rtl(text, Qt::RightToLeft);
    EXPECT_GT(rtl.xOf(quantity), rtl.xOf(QStringLiteral("x")));
    EXPECT_GT(rtl.xOf(QStringLiteral("x")), rtl.xOf(name));
    // An English one from the left, in the same order.
    const DrawnLine ltr(text, Qt::LeftToRight);
    EXPECT_LT(ltr.xOf(quantity), ltr.xOf(QStringLiteral("x")));
    EXPECT_LT(ltr.xOf(QStringLiteral("x")), ltr.xOf(name));
  }
  // The whole text as the orders list and the kitchen lay it out: each line in reading order
  // (as one text with line separators, the second line drew its name before its quantity).
  for (const auto& [lines, quantity, name] :
       {std::tuple{std::vector{juice, shawarma}, QStringLiteral("3"),
                   QStringLiteral("شاورما دجاج")},
        std::tuple{std::vector{shawarma, juice}, QStringLiteral("2"),
                   QStringLiteral("Fresh Juice")}}) {
    models::Ticket two;
    for (const auto& item : lines) {
      auto line = std::make_shared<models::TicketLine>();
      line->item = item;
      // The quantity follows the item and not its position, so the number looked for in the second
      // line stays 3 for the shawarma and 2 for the juice.
      line->quantity = item == juice ? 2 : 3;
      two.lines.push_back(line);
    }
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    const ui::ParagraphLayouts drawn(ui::ticketOrderDetails(two, QStringLiteral("ar"), false, true),
                                     QFont(), option, 2000);
    // Each line break starts a paragraph with a layout of its own, so text in one line cannot pull
    // on the order of the next.
    ASSERT_EQ(drawn.count(), 2);
    const QTextLayout& second = drawn.paragraph(1);
    EXPECT_GT(DrawnLine::middleOf(second, quantity),
              DrawnLine::middleOf(second, QStringLiteral("x")));
    EXPECT_GT(DrawnLine::middleOf(second, QStringLiteral("x")), DrawnLine::middleOf(second, name));
    const QTextLayout& first = drawn.paragraph(0);
    EXPECT_GT(DrawnLine::middleOf(first, QStringLiteral("x")),
              DrawnLine::middleOf(first, lines[0] == juice ? QStringLiteral("Fresh Juice")
                                                           : QStringLiteral("شاورما دجاج")));
  }

  // A guest's note in an Arabic kitchen: the label first as the kitchen reads, at the right as
  // the quantity of an item line is, and the note after it in its own direction, on one line or
  // wrapped. In an English kitchen the label is first at the left.
  for (const QString& note : {QStringLiteral("guest 1 no onion"), QStringLiteral("بدون بصل")}) {
    SCOPED_TRACE(note.toStdString());
    models::Ticket noted;
    noted.lines = ticket.lines;
    // The stored note carries a prefix with the order's origin and plate. The text shown to the
    // kitchen holds just what follows "Notes: ".
    noted.note = QStringLiteral("Quorvel order - Plate CAR002 - Notes: ") + note;
    // The third argument adds the note, which comes after the item lines and so is the last piece
    // of the split.
    const QString noteLine = ui::ticketOrderDetails(noted, QStringLiteral("ar"), true, true)
                                 .split(QLatin1Char('\n'))
                                 .back();
    EXPECT_EQ(ui::withoutIsolates(noteLine), QStringLiteral("Order note: ") + note);
    const DrawnLine rtl(noteLine, Qt::RightToLeft);
    EXPECT_GT(rtl.xOf(QStringLiteral("Order note:")), rtl.xOf(note));
    const DrawnLine ltr(noteLine, Qt::LeftToRight);
    EXPECT_LT(ltr.xOf(QStringLiteral("Order note:")), ltr.xOf(note));
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    // The width is made to fit the label and the first word of the note, with 8 pixels to spare,
    // so the rest has to wrap.
    const QString firstWord = note.section(QLatin1Char(' '), 0, 0);
    const int width =
        QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("Order note: ") + firstWord) + 8;
    const ui::ParagraphLayouts wrapped(noteLine, QFont(), option, width);
    const QTextLayout& layout = wrapped.paragraph(0);
    ASSERT_GE(layout.lineCount(), 2);
    const int label = static_cast<int>(layout.text().indexOf(QStringLiteral("Order note:")));
    const int word = static_cast<int>(layout.text().indexOf(firstWord));
    // The label must not stand alone on its line: the first word of the note begins beside it.
    EXPECT_EQ(layout.lineForTextPosition(label).lineNumber(), 0);
    EXPECT_EQ(layout.lineForTextPosition(word).lineNumber(), 0);
    EXPECT_GT(DrawnLine::middleOf(layout, QStringLiteral("Order note:")),
              DrawnLine::middleOf(layout, firstWord));
  }

  // A mixed note, wrapped inside its Arabic words: each line reads on from the one before, and
  // the count the guest wrote after the Arabic words stays whole after them ("2x" was drawn "2"
  // at one end of the line and "x" at the other). In the kitchen's table, and in a label that
  // draws each line alone (the ticket editor's note strip).
  {
    const QString note = QStringLiteral("no onion - بدون بصل مع صلصة إضافية على الجانب 2x");
    const QString drawn = ui::labelledValue(QStringLiteral("Order note:"), note);
    EXPECT_EQ(ui::withoutIsolates(drawn), QStringLiteral("Order note: ") + note);
    const QFontMetrics metrics{QFont()};
    // The Arabic words and the count fit a line, the label and the whole note do not: the
    // second line holds the rest of the Arabic words, then the count.
    const int width =
        metrics.horizontalAdvance(QStringLiteral("بدون بصل مع صلصة إضافية على الجانب 2x")) + 4;
    // The line that holds "2x", laid out as it is drawn.
    auto expectCountAfterTheWords = [&](const QTextLayout& line, const QString& lastWord) {
      // The count comes after the words, so it is drawn to their left, but inside it the "2" stays
      // left of the "x". Their middles must be closer than the width of "2x", which fails if the
      // two are torn to opposite ends of the line.
      const qreal two = DrawnLine::middleOf(line, QStringLiteral("2"));
      const qreal x = DrawnLine::middleOf(line, QStringLiteral("x"));
      EXPECT_LT(two, x);
      EXPECT_LT(x - two, metrics.horizontalAdvance(QStringLiteral("2x")));
      EXPECT_LT(x, DrawnLine::middleOf(line, lastWord));
    };
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    const ui::ParagraphLayouts table(drawn, QFont(), option, width);
    const QTextLayout& layout = table.paragraph(0);
    ASSERT_GE(layout.lineCount(), 2);
    const qsizetype count = layout.text().indexOf(QStringLiteral("2x"));
    const qsizetype side = layout.text().indexOf(QStringLiteral("الجانب"));
    // The two must share a line for the comparison of their x positions to mean anything.
    EXPECT_EQ(layout.lineForTextPosition(static_cast<int>(count)).lineNumber(),
              layout.lineForTextPosition(static_cast<int>(side)).lineNumber());
    expectCountAfterTheWords(layout, QStringLiteral("الجانب"));

    // Here each wrapped line comes back as a string of its own, three at most, and is laid out
    // below without its neighbours.
    const QStringList lines =
        ui::elidedLines(ui::inParagraphDirection(drawn, Qt::RightToLeft), QFont(), width, 3);
    ASSERT_GE(lines.size(), 2);
    // The first line begins with an English label, yet it must still count as right-to-left. Drawn
    // alone, it has no surrounding paragraph to take its direction from.
    EXPECT_TRUE(lines.front().isRightToLeft());
    const DrawnLine first(lines.front(), Qt::RightToLeft);
    EXPECT_GT(first.xOf(QStringLiteral("Order note:")), first.xOf(QStringLiteral("no onion")));
    const QString last = lines.back();
    // The last line must hold the count and not have lost it to shortening, or the check below
    // would have nothing to find.
    ASSERT_TRUE(last.contains(QStringLiteral("2x"))) << last.toStdString();
    // The temporary DrawnLine lives until the call is over, so passing its layout by reference is
    // sound.
    expectCountAfterTheWords(DrawnLine(last, Qt::RightToLeft).layout, QStringLiteral("الجانب"));
  }

  // Without the isolates the Arabic kitchen drew "x Fresh Juice 2": "x" ran into the name.
  const DrawnLine plain(QStringLiteral("2 x Fresh Juice"), Qt::RightToLeft);
  // The opposite of what the isolated text gave, which shows that these measurements can tell the
  // two orders apart.
  EXPECT_LT(plain.xOf(QStringLiteral("x")), plain.xOf(QStringLiteral("Fresh Juice")));

  // A title of parts in an Arabic window: the business name first, at the right.
  const DrawnLine title(
      ui::isolatedParts(QStringLiteral("Quorvel - نقاط البيع"), QStringLiteral(" - ")),
      Qt::RightToLeft);
  EXPECT_GT(title.xOf(QStringLiteral("Quorvel")), title.xOf(QStringLiteral("نقاط البيع")));

  // An English count laid out by its content reads "2 new orders" in an Arabic window (a button
  // draws its text in the application's direction); in an English one it is left as it is.
  const QString shownCount = ui::laidOutByContent(QStringLiteral("2 new orders"), Qt::RightToLeft);
  EXPECT_EQ(ui::withoutIsolates(shownCount), QStringLiteral("2 new orders"));
  // Compared without stripping isolates, so nothing invisible may have been added either.
  EXPECT_EQ(ui::laidOutByContent(QStringLiteral("2 new orders"), Qt::LeftToRight),
            QStringLiteral("2 new orders"));
  const DrawnLine count(shownCount, Qt::RightToLeft);
  EXPECT_LT(count.xOf(QStringLiteral("2")), count.xOf(QStringLiteral("new orders")));
  // The same words left as they are: a leading number has no strong direction of its own, so the
  // right-to-left paragraph puts it at the right, past the words it belongs to.
  const DrawnLine before(QStringLiteral("2 new orders"), Qt::RightToLeft);
  EXPECT_GT(before.xOf(QStringLiteral("2")), before.xOf(QStringLiteral("new orders")));
}
