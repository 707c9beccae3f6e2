/*
 * Drives the menu management screen and its dialogs through their widgets, then checks what they
 * show and what the in-memory store holds. The screen tests wrap a ScreenFixture in a MenuScreen
 * with fake file dialogs and find widgets by object name. Dialogs do not block: a click opens one,
 * the test looks it up, and after saving or rejecting it usually waits for it to go before moving
 * on. Items are shared pointers to the store's records, so a test can keep one across an edit and
 * read the new values from it. The text and form helpers are tested without a screen, and so is
 * the scaling of pictures.
 */
#include "ui/screens/menu_management_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimeEdit>

#include "models/api_integration.h"
#include "persistence/file_dialogs.h"
#include "support/qstring_print.h"
#include "support/screen_fixture.h"
#include "support/store_internals.h"
#include "ui/screens/menu_management_screen_dialogs.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/menu_image_picker.h"
#include "ui/widgets/menu_item_image.h"
#include "ui/widgets/switch_tile.h"

namespace {

using testsupport::ScreenFixture;
using ui::MenuItemEditorDialog;
using ui::MenuManagementScreen;

// Answers every open dialog with `next` (none: cancelled) at once.
class FakeFileDialogs final : public persistence::FileDialogs {
 public:
  // Saving plays no part in these tests, so it answers as cancelled and is not counted in `asked`.
  QFuture<std::optional<QString>> chooseSavePath(
      const QString&, const QString&, const std::vector<persistence::FileTypeFilter>&) override {
    return QtFuture::makeReadyFuture(std::optional<QString>());
  }
  // The future is already finished when it is returned, so a cancelled pick can be reported within
  // the click itself; the picker test relies on that.
  QFuture<std::optional<QString>> chooseOpenPath(
      const QString&, const std::vector<persistence::FileTypeFilter>& filters) override {
    ++asked;
    lastFilters = filters;
    return QtFuture::makeReadyFuture(next);
  }
  // Stays set until a test changes it; answering does not use it up.
  std::optional<QString> next;
  // Counts open requests only, so a test can show that a second pick during a running one never
  // reached the dialogs.
  int asked = 0;
  std::vector<persistence::FileTypeFilter> lastFilters;
};

// Hands over the fixture's own link opener and image fetcher, so answers a test registers on the
// fixture reach the screen. The other services keep their defaults.
app::AppServices servicesWith(ScreenFixture& f, std::shared_ptr<persistence::FileDialogs> files) {
  app::AppServices services;
  services.linkOpener = f.links;
  services.imageFetcher = f.images;
  services.fileDialogs = std::move(files);
  return services;
}

// The screen on its own scope, whose picture picker asks the fake file dialogs.
struct MenuScreen {
  // The screen is shown and its events handled here, because clicks and geometry checks need a
  // finished layout.
  explicit MenuScreen(ScreenFixture& f, QSize size = {1366, 768})
      : scope(f.store(), {}, servicesWith(f, files)), screen(scope) {
    screen.resize(size);
    screen.show();
    QApplication::processEvents();
  }

  template <typename T>
  T* find(const QString& name) {
    return ScreenFixture::child<T>(screen, name);
  }
  // A failed ASSERT returns from this helper only; the calling test runs on. That is also why the
  // clicking helpers return void, which ASSERT requires.
  void click(const QString& name) {
    auto* button = find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
  }
  // Takes visible dialogs only, because a closed one can remain a child of the screen until it is
  // deleted. Null means that none is open, which tests use to wait for a close.
  template <typename D>
  D* dialog() {
    for (auto* candidate : screen.findChildren<D*>()) {
      if (candidate->isVisible()) return candidate;
    }
    return nullptr;
  }
  // Reads the message from the screen's window, and gives an empty string when no bar is showing.
  // Messages inside an open dialog are read with snackOf.
  QString snack() {
    auto* label = screen.window()->findChild<QLabel*>(QStringLiteral("snackBar"));
    return label && label->isVisible() ? label->text() : QString();
  }
  ui::TileGridView* grid() { return find<ui::TileGridView>(QStringLiteral("menuItemGrid")); }
  // A tile's buttons are found by rectangle and not by object name, so the click goes to the
  // grid's viewport at the centre of buttonRect. An item the model does not list has row -1 and
  // fails here.
  void clickTile(const QString& itemId, int button) {
    const int row = screen.itemModel()->rowOf(itemId);
    ASSERT_GE(row, 0);
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                      grid()->buttonRect(row, button).center());
    QApplication::processEvents();
  }

  // Must stay declared before `scope`: members are initialised in declaration order, and the
  // scope's initialiser already passes `files` on. The test keeps this pointer to change the next
  // answer while the screen is running.
  std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
  // Declared before the screen that is built on it, so it is also destroyed after the screen.
  app::PosStoreScope scope;
  ui::MenuManagementScreen screen;
};

// `root` is dereferenced at once, so it must not be null; callers assert their dialog first where
// it may be missing.
template <typename T>
T* in(QWidget* root, const QString& name) {
  return ScreenFixture::child<T>(*root, name);
}

void clickIn(QWidget* root, const QString& name) {
  auto* button = in<QAbstractButton>(root, name);
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  QApplication::processEvents();
}

// Selecting everything first makes the typed keys replace the old text. Real key events also raise
// the signals of user typing, which setText does not. An empty `text` would send no key and leave
// the field as it was.
void type(QWidget* root, const QString& name, const QString& text) {
  auto* field = in<QLineEdit>(root, name);
  ASSERT_NE(field, nullptr);
  field->selectAll();
  QTest::keyClicks(field, text);
}

// Picks by the entry's data, not its visible text. setCurrentIndex does not emit `activated`,
// which a user's choice does, so it is emitted by hand and listeners on either signal are served.
void choose(QWidget* root, const QString& comboName, const QString& id) {
  auto* combo = in<QComboBox>(root, comboName);
  ASSERT_NE(combo, nullptr);
  const int index = combo->findData(id);
  ASSERT_GE(index, 0) << id.toStdString();
  combo->setCurrentIndex(index);
  Q_EMIT combo->activated(index);
  QApplication::processEvents();
}

// A refusal inside an open dialog appears in that dialog's own bar, so the dialog is passed here;
// MenuScreen::snack covers the screen.
QString snackOf(QWidget* window) {
  auto* label = window->findChild<QLabel*>(QStringLiteral("snackBar"));
  return label && label->isVisible() ? label->text() : QString();
}

void clickChip(QWidget* root, const QString& group, const QString& key) {
  auto* chips = in<ui::ChipGroup>(root, group);
  ASSERT_NE(chips, nullptr);
  QTest::mouseClick(chips->chip(key), Qt::LeftButton);
  QApplication::processEvents();
}

// Sets a time through the editor's time-of-day picker.
void pickTime(MenuItemEditorDialog* editor, const QString& button, QTime time) {
  clickIn(editor, button);
  // The QPointer turns null when the picker is deleted. Waiting for that at the end keeps the next
  // call from finding this picker again when it searches the editor's children.
  QPointer<ui::TimeOfDayDialog> picker = editor->findChild<ui::TimeOfDayDialog*>();
  ASSERT_TRUE(picker);
  in<QTimeEdit>(picker, QStringLiteral("timeOfDayEdit"))->setTime(time);
  clickIn(picker, QStringLiteral("timeOfDayOk"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!picker); }));
}

// Gives the first item whose `name` matches exactly, or null, so it also serves to show that an
// item is gone.
std::shared_ptr<const models::MenuItem> itemNamed(store::InMemoryPosStore& store,
                                                  const QString& name) {
  for (const auto& item : store.menuItems()) {
    if (item->name == name) return item;
  }
  return nullptr;
}

// Puts the record straight into the store without any dialog. `lastCost` matters to recipes: a
// line linked to this stock in the editor is saved with it as its unitCost.
std::shared_ptr<const models::InventoryItem> stock(store::InMemoryPosStore& store,
                                                   const QString& id, const QString& name,
                                                   models::InventoryUnit unit, double lastCost,
                                                   const QString& branchId) {
  return store::internals(store).insert(std::make_shared<models::InventoryItem>(
      models::InventoryItem{id, name, unit, branchId, 10, 1, lastCost}));
}

// The suffix of `name` decides the file format, and a second call with the same name overwrites
// the first file. The ARGB format keeps the colour's alpha, which the tests with see-through
// pictures need.
QString writePicture(const QTemporaryDir& dir, const QString& name, QSize size, QColor color) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(color);
  const QString path = dir.filePath(name);
  EXPECT_TRUE(image.save(path));
  return path;
}

// A picture file whose header announces 20,000 x 20,000 pixels (about 1.6 GB decoded).
QString writeHugePictureHeader(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("huge.ppm"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("P6\n20000 20000\n255\n");
  // Only 4096 bytes follow the header, while a complete picture would need 20000 x 20000 x 3 = 1.2
  // billion. The answer "too large" therefore has to come from the announced size and not from
  // decoding.
  file.write(QByteArray(4096, '\x7f'));
  return path;
}

// Text that is no data picture gives an invalid size, and bytes that do not decode give an empty
// one, so neither can equal a size a test expects.
QSize decodedSize(const QString& dataUrl) {
  const auto bytes = ui::MenuItemImage::decodeDataImage(dataUrl);
  if (!bytes) return {};
  return QImage::fromData(*bytes).size();
}

using Details = store::InMemoryPosStore::MenuItemDetails;

// Everything else keeps its default. The empty branchIds matter: they mean that the item is shared
// by all branches.
Details details(const QString& categoryId, const QString& name, double price) {
  Details d;
  d.categoryId = categoryId;
  d.name = name;
  d.price = price;
  return d;
}

// The branch the fixture's screen works in; a new item is bound to it unless another is chosen.
const QString kMain = QStringLiteral("branch-main");

// -------------------------------------------------------------------------------- texts

TEST(MenuManagementTexts, PriceLabelsBranchesOutsideOrderingAndTimes) {
  ScreenFixture f;
  auto& store = f.store();
  // The last value is fixedPrice, so this category asks for an amount at the sale.
  models::MenuCategory manual{QStringLiteral("c"), QStringLiteral("Open"), 0, false};
  models::MenuItem sized;
  sized.price = 1;
  // The label runs from the lowest size price to the highest, so 2.5004 in the middle never shows,
  // nor does the item's own price of 1.
  for (double price : {2.0, 2.5004, 3.0}) {
    sized.sizeOptions.push_back(
        std::make_shared<models::MenuItemSizeOption>(models::MenuItemSizeOption{{}, {}, price}));
  }
  models::MenuItem close = sized;
  // 2.0004 and 2.0 differ as numbers but both print as 2.000, so the label must shrink to one
  // price instead of a range of equal ends.
  close.sizeOptions = {
      std::make_shared<models::MenuItemSizeOption>(models::MenuItemSizeOption{{}, {}, 2.0004}),
      std::make_shared<models::MenuItemSizeOption>(models::MenuItemSizeOption{{}, {}, 2.0})};
  models::MenuItem plain;
  plain.price = 1.25;
  EXPECT_EQ(ui::menu_text::menuItemPriceLabel(sized, nullptr, "OMR"), "OMR 2.000 - 3.000");
  EXPECT_EQ(ui::menu_text::menuItemPriceLabel(close, nullptr, "OMR"), "OMR 2.000");
  EXPECT_EQ(ui::menu_text::menuItemPriceLabel(plain, nullptr, "AED"), "AED 1.250");
  // The same sized item in a manual category shows none of its prices.
  EXPECT_EQ(ui::menu_text::menuItemPriceLabel(sized, &manual, "OMR"), "Manual amount");

  models::MenuItem scoped;
  EXPECT_EQ(ui::menu_text::branchSummary(store, scoped), "Branches: all");
  // An id the store does not know has no name to show, so the summary falls back to "current
  // branch".
  scoped.branchIds = {QStringLiteral("nowhere")};
  EXPECT_EQ(ui::menu_text::branchSummary(store, scoped), "Branches: current branch");
  scoped.branchIds = {kMain};
  EXPECT_EQ(ui::menu_text::branchSummary(store, scoped),
            QStringLiteral("Branches: ") + store.branches().front()->name);

  models::MenuItem outside;
  // Each override sets one field and leaves the other at its default: a hidden channel is listed
  // without a price, and a priced one is not listed as hidden.
  outside.channelOverrides[QStringLiteral("quorvel")] = {.enabled = false};
  outside.channelOverrides[QStringLiteral("delivery")] = {.enabled = false};
  outside.channelOverrides[QStringLiteral("staffOrders")] = {.priceOverride = 1.5};
  outside.externalOrderingWeekdays = {5};
  // No end time is set, so the window is shown as running to midnight. Weekday 5 prints as Fri.
  outside.externalOrderingStartTime = QStringLiteral("17:00");
  EXPECT_EQ(ui::menu_text::outsideOrderingSummary(outside),
            "Outside ordering: Fri, 5:00 PM to midnight - hidden: Quorvel, Delivery/API - "
            "prices: Staff Orders 1.500");
  // Days keep their stored order, so 5 comes before 1, and 9 is dropped as no weekday. "25:00" is
  // no time of day and is shown as it stands.
  outside.externalOrderingWeekdays = {5, 1, 9};
  outside.externalOrderingStartTime = QStringLiteral("25:00");
  outside.channelOverrides.clear();
  EXPECT_EQ(ui::menu_text::outsideOrderingSummary(outside),
            "Outside ordering: Fri, Mon, 25:00 to midnight");
  // Once outside ordering is off, the summary says only that, although the days, the start time
  // and a hidden channel are still set.
  outside.externalOrderingEnabled = false;
  outside.channelOverrides[QStringLiteral("quorvel")] = {.enabled = false};
  EXPECT_EQ(ui::menu_text::outsideOrderingSummary(outside), "Outside ordering: disabled");

  struct TimeCase {
    const char* text;
    const char* shown;
  };
  // Hours may have one digit but minutes need two, so "0:05" is converted and "9:5" is not. Hour 0
  // becomes 12 AM and hour 12 becomes 12 PM. The whole text has to match: a leading space, a
  // trailing line break or hour 24 returns it unchanged.
  for (const TimeCase& c :
       {TimeCase{"17:00", "5:00 PM"}, TimeCase{"0:05", "12:05 AM"}, TimeCase{"12:30", "12:30 PM"},
        TimeCase{"07:05", "7:05 AM"}, TimeCase{"23:59", "11:59 PM"}, TimeCase{"24:00", "24:00"},
        TimeCase{" 9:00", " 9:00"}, TimeCase{"9:5", "9:5"}, TimeCase{"9:00\n", "9:00\n"},
        TimeCase{"", ""}}) {
    EXPECT_EQ(ui::menu_text::displayTime(QString::fromLatin1(c.text)), QString::fromLatin1(c.shown))
        << c.text;
  }
}

TEST(MenuManagementTexts, ChannelOverridesAndWeekdaysFromTheForm) {
  using ui::menu_form::ChannelForm;
  // Nothing changed: nothing stored.
  EXPECT_TRUE(ui::menu_form::buildChannelOverrides({}, true).empty());
  // Hidden phone menu, a staff price, a delivery price text that is never stored.
  auto built =
      ui::menu_form::buildChannelOverrides({{"quorvel", ChannelForm{false, "", ""}},
                                            {"staffOrders", ChannelForm{true, " 2.25 ", " ext-9 "}},
                                            {"delivery", ChannelForm{true, "4", "x"}}},
                                           true);
  // Three channels went in and two came out: delivery was left on, and its price and id are not
  // stored, so nothing remained to keep for it.
  ASSERT_EQ(built.size(), 2u);
  EXPECT_FALSE(built.at("quorvel").enabled);
  // The form's texts are trimmed: " 2.25 " is read as 2.25 and " ext-9 " is kept as "ext-9".
  EXPECT_DOUBLE_EQ(*built.at("staffOrders").priceOverride, 2.25);
  EXPECT_EQ(built.at("staffOrders").externalItemId, "ext-9");
  // In a manual-amount category no channel price is kept; 0 and words are none.
  built =
      ui::menu_form::buildChannelOverrides({{"staffOrders", ChannelForm{true, "2.25", ""}}}, false);
  EXPECT_TRUE(built.empty());
  // "nan" and "inf" can be read as floating-point numbers, so a successful conversion is not
  // enough; the price must also be finite and above zero.
  for (const char* text : {"0", "abc", "-1", "nan", "inf"}) {
    EXPECT_TRUE(ui::menu_form::buildChannelOverrides(
                    {{"staffOrders", ChannelForm{true, QString::fromLatin1(text), ""}}}, true)
                    .empty())
        << text;
  }
  // Delivery switched off is stored with its flag alone.
  built = ui::menu_form::buildChannelOverrides({{"delivery", ChannelForm{false, "4", "x"}}}, true);
  ASSERT_EQ(built.size(), 1u);
  EXPECT_FALSE(built.at("delivery").enabled);
  EXPECT_FALSE(built.at("delivery").priceOverride.has_value());

  // The days come back in ascending order without the 9: {7, 2, 9} gives {2, 7}.
  EXPECT_EQ(ui::menu_form::sortedWeekdays({7, 2, 9}), (std::vector<int>{2, 7}));
  // A whole quantity keeps one decimal. Zero gives an empty text, which leaves the field blank
  // instead of showing a 0.
  EXPECT_EQ(ui::menu_form::quantityText(2), "2.0");
  EXPECT_EQ(ui::menu_form::quantityText(0.25), "0.25");
  EXPECT_EQ(ui::menu_form::quantityText(0), "");

  // The two answers are independent: a file path is kept but not shown, while an overlong data
  // picture could be shown but is not kept.
  struct PictureCase {
    QString source;
    bool shown;  // a picture this program loads
    bool fits;   // kept
  };
  for (const PictureCase& c :
       {PictureCase{"data:image/jpeg;base64,AAAA", true, true},
        PictureCase{"https://x.test/a.png", true, true},
        PictureCase{"HTTPS://x.test/a.png", true, true},
        PictureCase{"http://example.com/mezze.png", true, true},
        PictureCase{"file:///etc/passwd", false, true}, PictureCase{"/home/a.png", false, true},
        PictureCase{"blob:abc", false, true}, PictureCase{"data:text/html,<b>", false, true},
        PictureCase{"https://", false, true},
        PictureCase{"data:image/png;base64," + QString(ui::menu_form::kMaxPictureSourceLength, 'A'),
                    true, false}}) {
    // Only the first 40 characters go into a failure message, as the last source is longer than
    // the storage limit.
    EXPECT_EQ(ui::menu_form::isShownPictureSource(c.source), c.shown)
        << c.source.left(40).toStdString();
    EXPECT_EQ(ui::menu_form::fitsPictureStorage(c.source), c.fits)
        << c.source.left(40).toStdString();
  }
}

// -------------------------------------------------------------------- the whole journey

// A category's edit and delete buttons are small rounded squares inside its pill; the style
// sheet's button height made them 40 high, over the pill's lower border.
TEST(MenuManagementScreen, ACategoryPillHoldsItsButtonsInsideItsBorder) {
  ScreenFixture f;
  // Checked at a wide and a narrow window, each with a screen of its own on the same fixture.
  for (const QSize size : {QSize(1366, 768), QSize(390, 844)}) {
    MenuScreen m(f, size);
    const auto category = f.store().categories().front();
    auto* pill = m.find<QWidget>(QStringLiteral("categoryPill-") + category->id);
    for (const QString& name :
         {QStringLiteral("editCategory-"), QStringLiteral("deleteCategory-")}) {
      auto* button = m.find<QPushButton>(name + category->id);
      EXPECT_EQ(button->size(), QSize(30, 30)) << name.toStdString();
      // Shrinking the pill by 2 pixels on each side leaves its border out of the allowed area.
      // geometry() is relative to the button's parent, so the comparison holds while the button is
      // a direct child of the pill.
      EXPECT_TRUE(pill->rect().adjusted(2, 2, -2, -2).contains(button->geometry()))
          << name.toStdString();
    }
  }
}

// One continuous story: the category made first takes the item, and the item is then edited,
// priced, checked for availability and removed. Later steps read values saved by earlier ones, so
// their order matters.
TEST(MenuManagementScreen, AddsEditsAndRemovesAnItemWithPictureSizesRecipeAndChannels) {
  ScreenFixture f;
  auto& store = f.store();
  // Needed before the editor can add a recipe line; with no stock, the add button only shows a
  // message.
  stock(store, "inv-rice", "Rice", models::InventoryUnit::kg, 0.5, kMain);
  QTemporaryDir dir;
  MenuScreen m(f);

  // A category.
  m.click("addCategoryButton");
  auto* category = m.dialog<ui::CategoryDialog>();
  ASSERT_NE(category, nullptr);
  type(category, "categoryNameField", "  Grill ");
  // The switch is the program's one switch; the colour buttons are circles.
  EXPECT_NE(qobject_cast<ui::SwitchButton*>(in<QCheckBox>(category, "fixedAmountSwitch")), nullptr);
  for (int i = 0; i < 8; ++i) {
    const QSize side = in<QPushButton>(category, QStringLiteral("categoryColor-%1").arg(i))->size();
    EXPECT_EQ(side.width(), side.height()) << i;
  }
  clickIn(category, "categoryColor-2");
  clickIn(category, "categorySave");
  // The fixture's store starts with four categories, so the new one is the fifth and stands last.
  ASSERT_EQ(store.categories().size(), 5u);
  const auto grill = store.categories().back();
  EXPECT_EQ(grill->name, "Grill");
  // The colour is the one behind button 2. fixedPrice is true because the dialog's switch was left
  // alone.
  EXPECT_EQ(grill->color, 0xFFDC2626u);
  EXPECT_TRUE(grill->fixedPrice);
  EXPECT_EQ(m.snack(), "Category saved.");
  EXPECT_NE(m.screen.findChild<QWidget*>("categoryPill-" + grill->id), nullptr);

  // An item with a picture, two sizes and a recipe line.
  m.files->next = writePicture(dir, "wrap.png", {1800, 1200}, QColor(200, 40, 40, 128));
  m.click("addItemButton");
  auto* editor = m.dialog<MenuItemEditorDialog>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->windowTitle(), "Add menu item with picture");
  type(editor, "itemNameEnglish", "Shawarma");
  // keyClicks sends Latin-1 characters only, so the Arabic name is set directly.
  in<QLineEdit>(editor, "itemNameArabic")->setText(QString::fromUtf8("شاورما"));
  // Its on/offs are switches; the sizes are ticked in check boxes.
  for (QCheckBox* box : editor->findChildren<QCheckBox*>()) {
    // Checked in both directions: a box is a switch exactly when its name does not start with
    // "sizeCheck-", so neither a plain on/off nor a switch among the sizes passes.
    EXPECT_EQ(qobject_cast<ui::SwitchButton*>(box) != nullptr,
              !box->objectName().startsWith("sizeCheck-"))
        << box->objectName().toStdString();
  }
  // The Arabic texts are written from the right, the English ones from the left: an empty field
  // starts its cursor on its own side.
  for (const auto& [name, fromRight] :
       {std::pair{"itemDescriptionArabic", true}, std::pair{"itemDescriptionEnglish", false}}) {
    auto* area = in<QPlainTextEdit>(editor, QString::fromLatin1(name));
    EXPECT_EQ(area->document()->defaultTextOption().textDirection() == Qt::RightToLeft, fromRight);
    // The cursor's place shows where writing really starts; the text option checked before it is
    // only the setting.
    EXPECT_EQ(area->cursorRect().center().x() > area->viewport()->width() / 2, fromRight) << name;
  }
  choose(editor, "itemCategory", grill->id);
  clickIn(editor, "chooseImageButton");
  // The picture is read in the background, so the field fills some time after the click. The test
  // waits for the text itself.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return static_cast<bool>(
        in<QLineEdit>(editor, "itemPicture")->text().startsWith("data:image/jpeg;base64,"));
  }));
  // The longer side is brought down to 900, which halves 1800 x 1200 to 900 x 600.
  EXPECT_EQ(decodedSize(in<QLineEdit>(editor, "itemPicture")->text()), QSize(900, 600));
  EXPECT_EQ(m.files->asked, 1);
  clickIn(editor, "sizeCheck-size-small");
  clickIn(editor, "sizeCheck-size-large");
  // Medium was not ticked, so its price cannot be typed.
  EXPECT_FALSE(in<QLineEdit>(editor, "sizePrice-size-medium")->isEnabled());
  type(editor, "sizePrice-size-small", "1.5");
  type(editor, "sizePrice-size-large", "2.5");
  // The new line starts on a stock item already: nothing is chosen here, yet the saved line points
  // to the rice.
  clickIn(editor, "addIngredientButton");
  type(editor, "ingredientQty-0", "0.25");
  f.saveScreenshots(*editor, "menu_item_editor_new");
  clickIn(editor, "itemSave");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return static_cast<bool>(!m.dialog<MenuItemEditorDialog>()); }));
  EXPECT_EQ(m.snack(), "Menu item saved.");

  auto item = itemNamed(store, "Shawarma");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->categoryId, grill->id);
  EXPECT_EQ(item->nameAr, QString::fromUtf8("شاورما"));
  EXPECT_TRUE(item->localImagePath.startsWith("data:image/jpeg;base64,"));
  EXPECT_DOUBLE_EQ(item->price, 1.5);  // the first size's price
  ASSERT_EQ(item->sizeOptions.size(), 2u);
  EXPECT_EQ(item->sizeOptions[0]->id, "size-small");
  EXPECT_EQ(item->sizeOptions[1]->id, "size-large");
  EXPECT_DOUBLE_EQ(item->sizeOptions[1]->price, 2.5);
  ASSERT_EQ(item->ingredients.size(), 1u);
  EXPECT_EQ(item->ingredients[0]->inventoryItemId, "inv-rice");
  EXPECT_DOUBLE_EQ(item->ingredients[0]->quantity, 0.25);
  // The rice's lastCost, copied into the recipe line on saving.
  EXPECT_DOUBLE_EQ(item->ingredients[0]->unitCost, 0.5);
  // A new item belongs to the current branch alone; an empty set would have shared it with all.
  EXPECT_EQ(item->branchIds, tsl::ordered_set<QString>({kMain}));
  EXPECT_TRUE(item->channelOverrides.empty());

  // This row number is used again after the edit, which has to leave the item in the same place.
  const int row = m.screen.itemModel()->rowOf(item->id);
  ASSERT_GE(row, 0);
  const auto& card = m.screen.itemModel()->rows()[static_cast<std::size_t>(row)];
  EXPECT_EQ(card.priceLabel, "OMR 1.500 - 2.500");
  EXPECT_EQ(card.sizesLine, "2 size option(s)");
  EXPECT_EQ(card.ingredientsLine, "1 ingredients");
  EXPECT_EQ(card.categoryName, "Grill");
  EXPECT_EQ(card.outsideLine, "Outside ordering: every day, opening to midnight");

  // The item is sold with a modifier group of its own (kept by every edit).
  store.updateRecord(
      item, [](models::MenuItem& i) { i.modifierGroupIds = {QStringLiteral("mod-sauces")}; });

  // Channel prices, a delivery rider price and a window across midnight on Friday and Saturday.
  m.clickTile(item->id, MenuManagementScreen::editButton);
  editor = m.dialog<MenuItemEditorDialog>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->windowTitle(), "Edit menu item");
  // A channel is shown by default, so this one click hides it.
  clickIn(editor, "channelShown-quorvel");
  type(editor, "channelPrice-staffOrders", "2.25");
  type(editor, "channelExternalId-staffOrders", "stf-1");
  clickIn(editor, "addRiderButton");
  auto* rider = editor->findChild<ui::DeliveryRiderPriceDialog*>();
  ASSERT_NE(rider, nullptr);
  type(rider, "riderNameField", "Talabat");
  type(rider, "riderProviderField", "Talabat");
  type(rider, "riderPriceField", "3.1");
  f.saveScreenshots(*rider, "menu_rider_price_dialog");
  clickIn(rider, "riderSave");
  // The provider was typed with a capital and comes out in lower case, the spelling that the
  // integration's `provider` has further down.
  ASSERT_EQ(editor->riderPrices().size(), 1u);
  EXPECT_EQ(in<QLabel>(editor->findChild<QWidget*>("riderRow-0"), "riderSubtitle")->text(),
            "Provider: talabat - Price 3.100");
  clickChip(editor, "weekdayChips", "5");
  clickChip(editor, "weekdayChips", "6");
  // An end earlier than the start makes the window run on into the next day, here from 22:00 to
  // 02:00.
  pickTime(editor, "startTimeButton", QTime(22, 0));
  pickTime(editor, "endTimeButton", QTime(2, 0));
  EXPECT_EQ(in<QPushButton>(editor, "startTimeButton")->text(), "Start: 10:00 PM");
  EXPECT_EQ(in<QPushButton>(editor, "endTimeButton")->text(), "End: 2:00 AM");
  // Scrolling serves the screenshot only; the checks do not need it.
  editor->findChild<QScrollArea*>("menuItemEditorScroll")
      ->ensureWidgetVisible(in<QWidget>(editor, "addRiderButton"));
  f.saveScreenshots(*editor, "menu_item_editor_outside_ordering");
  clickIn(editor, "itemSave");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return static_cast<bool>(!m.dialog<MenuItemEditorDialog>()); }));
  EXPECT_EQ(m.snack(), "Menu item updated.");

  // `item` was fetched before this edit. Saving changes the stored record in place, so the same
  // pointer shows the new values.
  EXPECT_EQ(item->externalOrderingWeekdays, (std::vector<int>{5, 6}));
  EXPECT_EQ(item->externalOrderingStartTime, "22:00");
  EXPECT_EQ(item->externalOrderingEndTime, "02:00");
  EXPECT_EQ(item->modifierGroupIds, QStringList({"mod-sauces"}));
  // The staff channel has a price of its own. The hidden channel has none and gives the base price
  // of 1.5: hiding a channel does not change what it would charge.
  EXPECT_DOUBLE_EQ(item->priceForOrderChannel("staffOrders"), 2.25);
  EXPECT_DOUBLE_EQ(item->priceForOrderChannel("quorvel"), 1.5);
  EXPECT_EQ(item->channelOverride("staffOrders").externalItemId, "stf-1");

  // The delivery price at a partner: the rider's own, else the base with the partner's markup.
  models::ApiIntegration talabat;
  talabat.provider = "talabat";
  talabat.priceMarkupPercent = 10;
  models::ApiIntegration other = talabat;
  other.provider = "careem";
  // The rider's 3.1 is taken as it is, without the 10 percent. The second partner has no rider
  // price, so it gets 1.5 x 1.10 = 1.65. The multiplication is not exact in floating point, hence
  // the small tolerance.
  EXPECT_NEAR(talabat.deliveryPriceFor(*item), 3.1, 1e-9);
  EXPECT_NEAR(other.deliveryPriceFor(*item), 1.65, 1e-9);

  // Availability from the store's rules: Friday 23:00 and Saturday 01:00 inside the window,
  // Saturday 14:03 outside it, the phone menu hidden, the counter always.
  struct When {
    core::DateTime at;
    bool staff;
  };
  // The last case is a Thursday: 23:00 lies within the hours, but the day was not chosen.
  for (const When& w : {When{core::DateTime::fromFields(2026, 8, 7, 23, 0), true},
                        When{core::DateTime::fromFields(2026, 8, 8, 1, 0), true},
                        When{core::DateTime::fromFields(2026, 8, 8, 14, 3), false},
                        When{core::DateTime::fromFields(2026, 8, 6, 23, 0), false}}) {
    f.clock->set(w.at);
    EXPECT_EQ(item->isAvailableForOrderChannel("staffOrders", kMain, *f.clock), w.staff)
        << w.at.toIso8601().toStdString();
    EXPECT_FALSE(item->isAvailableForOrderChannel("quorvel", kMain, *f.clock));
    EXPECT_TRUE(item->isAvailableForOrderChannel("pos", kMain, *f.clock));
  }
  // Puts the clock back to the fixture's start time before the screen is read and its pictures are
  // saved.
  f.clock->set(ScreenFixture::start());
  EXPECT_EQ(m.screen.itemModel()->rows()[static_cast<std::size_t>(row)].outsideLine,
            "Outside ordering: Fri, Sat, 10:00 PM to 2:00 AM - hidden: Quorvel - prices: Staff "
            "Orders 2.250");
  f.saveScreenshots(m.screen, "menu_management_list");

  // Removed at once, without a question.
  m.clickTile(item->id, MenuManagementScreen::removeButton);
  EXPECT_FALSE(itemNamed(store, "Shawarma"));
  // The test's pointer keeps the removed record alive, so its id can still be looked up in the
  // model.
  EXPECT_EQ(m.screen.itemModel()->rowOf(item->id), -1);
}

// ---------------------------------------------------------------------------- refusals

TEST(MenuManagementScreen, CategoryDialogsRefuseAndMoveItems) {
  ScreenFixture f;
  auto& store = f.store();
  MenuScreen m(f);

  struct NameCase {
    const char* editId;  // "" adds
    const char* typed;
    const char* line;
    bool closes;
  };
  // Names are compared trimmed and without regard to case, so " food " clashes with the first
  // category. That category may itself become "FOOD", as it is not compared with itself. The
  // renaming comes last because it is the one case that changes the store.
  for (const NameCase& c : {NameCase{"", "   ", "Enter a category name.", false},
                            NameCase{"", " food ", "Category already exists.", false},
                            NameCase{"cat-drinks", "FOOD", "Category already exists.", false},
                            NameCase{"cat-food", "FOOD", "Category updated.", true}}) {
    const QString editId = QString::fromLatin1(c.editId);
    m.click(editId.isEmpty() ? QStringLiteral("addCategoryButton") : "editCategory-" + editId);
    QPointer<ui::CategoryDialog> dialog = m.dialog<ui::CategoryDialog>();
    ASSERT_TRUE(dialog);
    type(dialog, "categoryNameField", QString::fromLatin1(c.typed));
    clickIn(dialog, "categorySave");
    if (c.closes) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!dialog); }));
      EXPECT_EQ(m.snack(), QString::fromLatin1(c.line));
    } else {
      // The pointer is tested first because a dialog that wrongly closed may already be deleted.
      ASSERT_TRUE(dialog && dialog->isVisible()) << c.typed;
      EXPECT_EQ(snackOf(dialog), QString::fromLatin1(c.line)) << c.typed;
      dialog->reject();
      ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!dialog); }));
    }
  }
  EXPECT_EQ(store.categories().front()->name, "FOOD");
  // Neither the refused additions nor the renaming changed the number of categories.
  EXPECT_EQ(store.categories().size(), 4u);

  // A category with an item of this branch needs a move target, preset to the first other one.
  store.addMenuItem(details("cat-drinks", "Tea", 1));
  m.click("deleteCategory-cat-drinks");
  QPointer<ui::DeleteCategoryDialog> remove = m.dialog<ui::DeleteCategoryDialog>();
  ASSERT_TRUE(remove);
  EXPECT_EQ(in<QLabel>(remove, "deleteCategoryText")->text(),
            "1 menu item(s) use \"Drinks\". Move them before deleting.");
  EXPECT_EQ(in<QComboBox>(remove, "moveItemsTo")->currentData().toString(), "cat-food");
  // A target other than the preset one, to show that the choice is used and not the default.
  choose(remove, "moveItemsTo", "cat-other");
  clickIn(remove, "deleteCategoryConfirm");
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!remove); }));
  EXPECT_EQ(m.snack(), "Category deleted.");
  EXPECT_EQ(itemNamed(store, "Tea")->categoryId, "cat-other");

  // A category used only by another branch's items: the plain question, then the store refuses.
  auto kunafa = details("cat-desserts", "Kunafa", 2);
  kunafa.branchIds = {"branch-2"};
  store.addMenuItem(kunafa);
  m.click("deleteCategory-cat-desserts");
  remove = m.dialog<ui::DeleteCategoryDialog>();
  ASSERT_TRUE(remove);
  EXPECT_EQ(in<QLabel>(remove, "deleteCategoryText")->text(), "Delete \"Desserts\"?");
  EXPECT_EQ(remove->findChild<QComboBox*>("moveItemsTo"), nullptr);
  clickIn(remove, "deleteCategoryConfirm");
  // A refusal leaves the dialog open with the message in its own bar, so the test has to reject
  // it.
  EXPECT_EQ(snackOf(remove), "Category was not deleted.");
  remove->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!remove); }));

  // The last category stays.
  for (const char* id : {"cat-food", "cat-desserts"}) {
    // Removed directly through the store, with a target for any items: desserts still holds the
    // other branch's item, which is what made the dialog fail above.
    EXPECT_TRUE(store.removeMenuCategory(ui::menu_text::categoryFor(store, id),
                                         QStringLiteral("cat-other")));
  }
  ASSERT_EQ(store.categories().size(), 1u);
  m.click("deleteCategory-cat-other");
  // With one category left, the screen refuses before any dialog opens, so the message is on the
  // screen itself.
  EXPECT_EQ(m.dialog<ui::DeleteCategoryDialog>(), nullptr);
  EXPECT_EQ(m.snack(), "At least one category is required.");
  f.saveScreenshots(m.screen, "menu_management_categories");
}

TEST(MenuItemEditor, RefusalsKeepTheDialogOpenAndTheStoreUnchanged) {
  ScreenFixture f;
  auto& store = f.store();
  MenuScreen m(f);
  // `fill` types into a newly opened editor, `line` is the message expected after pressing save,
  // and `what` names the case in a failure report.
  struct Case {
    const char* what;
    std::function<void(QWidget*)> fill;
    const char* line;
  };
  // Also a case by itself: a name and nothing else is refused for its missing price. The other
  // cases hold it by reference, so it has to be declared before them.
  auto named = [](QWidget* e) { type(e, "itemNameEnglish", "Soup"); };
  const std::vector<Case> cases = {
      {"no name", [](QWidget* e) { type(e, "itemPrice", "2"); }, "Enter a menu item name."},
      {"no price", named, "Enter a valid sale price."},
      {"price not a number",
       [&](QWidget* e) {
         named(e);
         type(e, "itemPrice", "abc");
       },
       "Enter a valid sale price."},
      {"negative price",
       [&](QWidget* e) {
         named(e);
         type(e, "itemPrice", "-1");
       },
       "Prices cannot be negative."},
      {"negative cost",
       [&](QWidget* e) {
         named(e);
         type(e, "itemPrice", "1");
         type(e, "itemCost", "-0.5");
       },
       "Prices cannot be negative."},
      {"size without price",
       [&](QWidget* e) {
         named(e);
         type(e, "itemPrice", "3");
         // The item's own price of 3 is valid but does not stand in for a ticked size that has
         // none.
         clickIn(e, "sizeCheck-size-small");
       },
       "Enter a valid price for each size."},
      {"negative channel price",
       [&](QWidget* e) {
         named(e);
         type(e, "itemPrice", "3");
         type(e, "channelPrice-quorvel", "-2");
       },
       "Prices cannot be negative."},
  };
  // Each case opens an editor of its own, so nothing typed in one carries over to the next. The
  // store has to be empty after every refusal.
  for (const Case& c : cases) {
    m.click("addItemButton");
    QPointer<MenuItemEditorDialog> editor = m.dialog<MenuItemEditorDialog>();
    ASSERT_TRUE(editor) << c.what;
    c.fill(editor);
    clickIn(editor, "itemSave");
    ASSERT_TRUE(editor && editor->isVisible()) << c.what;
    EXPECT_EQ(snackOf(editor), QString::fromLatin1(c.line)) << c.what;
    EXPECT_TRUE(store.menuItems().empty()) << c.what;
    editor->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!editor); }));
  }

  // A negative recipe quantity.
  stock(store, "inv-lentils", "Lentils", models::InventoryUnit::kg, 0.8, kMain);
  m.click("addItemButton");
  QPointer<MenuItemEditorDialog> editor = m.dialog<MenuItemEditorDialog>();
  named(editor);
  type(editor, "itemPrice", "1");
  clickIn(editor, "addIngredientButton");
  // The hint in the quantity field is the linked stock's unit, so it shows what the number counts.
  EXPECT_EQ(in<QLineEdit>(editor, "ingredientQty-0")->placeholderText(), "kg");
  type(editor, "ingredientQty-0", "-2");
  clickIn(editor, "itemSave");
  EXPECT_EQ(snackOf(editor), "Quantities cannot be negative.");
  // A quantity that is not a number drops its line; a picture text that is no picture this
  // program shows is kept as typed, and the editor says so, under the field and on saving.
  type(editor, "ingredientQty-0", "lots");
  // isVisibleTo asks whether the note itself is hidden within the editor, whatever the state of
  // the windows above.
  EXPECT_FALSE(in<QLabel>(editor, "itemPictureNote")->isVisibleTo(editor));
  type(editor, "itemPicture", " file:///etc/passwd ");
  EXPECT_TRUE(in<QLabel>(editor, "itemPictureNote")->isVisibleTo(editor));
  EXPECT_EQ(in<QLabel>(editor, "itemPictureNote")->text(), ui::menu_form::pictureNotShownText());
  clickIn(editor, "itemSave");
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!editor); }));
  EXPECT_EQ(m.snack(), "Menu item saved. " + ui::menu_form::pictureNotShownText());
  ASSERT_EQ(store.menuItems().size(), 1u);
  // The spaces typed around the path were trimmed before it was stored.
  EXPECT_EQ(store.menuItems().front()->localImagePath, "file:///etc/passwd");
  EXPECT_TRUE(store.menuItems().front()->ingredients.empty());

  // A plain web link is a picture like any other.
  m.clickTile(store.menuItems().front()->id, MenuManagementScreen::editButton);
  editor = m.dialog<MenuItemEditorDialog>();
  ASSERT_TRUE(editor);
  EXPECT_TRUE(in<QLabel>(editor, "itemPictureNote")->isVisibleTo(editor));  // as stored
  // A link that gives no picture is said so under the field once its load has failed.
  type(editor, "itemPicture", "https://x.test/gone.png");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return in<QLabel>(editor, "itemPictureNote")->isVisibleTo(editor); }, 5000));
  EXPECT_EQ(in<QLabel>(editor, "itemPictureNote")->text(), ui::menu_form::pictureNotLoadedText());
  {
    // The bytes have to be registered before the link is typed, because the field starts the load.
    // A 4 x 4 PNG built in memory is enough for the preview.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    picture.save(&bytes, "PNG");
    f.images->answers.insert(QStringLiteral("http://example.com/mezze.png"), bytes.data());
  }
  type(editor, "itemPicture", "http://example.com/mezze.png");
  // A web link gets no note while it loads; only a failed load brings one. The same check is made
  // again once the preview shows the picture.
  EXPECT_FALSE(in<QLabel>(editor, "itemPictureNote")->isVisibleTo(editor));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return in<ui::MenuItemImage>(editor, "itemPicturePreview")->showsPicture(); }, 5000));
  EXPECT_FALSE(in<QLabel>(editor, "itemPictureNote")->isVisibleTo(editor));
  clickIn(editor, "itemSave");
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!editor); }));
  // The message stands alone this time, without the sentence about a picture that is not shown.
  EXPECT_EQ(m.snack(), "Menu item updated.");
  EXPECT_EQ(store.menuItems().front()->localImagePath, "http://example.com/mezze.png");

  // A chosen picture is far longer than a line of text, and is kept whole.
  m.clickTile(store.menuItems().front()->id, MenuManagementScreen::editButton);
  editor = m.dialog<MenuItemEditorDialog>();
  ASSERT_TRUE(editor);
  // A QLineEdit cuts text at 32767 characters unless its limit is raised, so 200000 letters show
  // that the field lets the whole text through. The letters are no real JPEG; only the prefix and
  // the length count here.
  const QString chosen = "data:image/jpeg;base64," + QString(200000, 'A');
  in<QLineEdit>(editor, "itemPicture")->setText(chosen);
  clickIn(editor, "itemSave");
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!editor); }));
  EXPECT_EQ(m.snack(), "Menu item updated.");
  EXPECT_EQ(store.menuItems().front()->localImagePath, chosen);
  m.clickTile(store.menuItems().front()->id, MenuManagementScreen::editButton);
  editor = m.dialog<MenuItemEditorDialog>();
  ASSERT_TRUE(editor);
  // The text has to survive the way back too: a field that cut it on opening would spoil the
  // picture at the next save.
  EXPECT_EQ(in<QLineEdit>(editor, "itemPicture")->text(), chosen);
  editor->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!editor); }));

  // One too long for the item's cloud document is not kept, and says so; the item keeps the
  // picture it had.
  m.clickTile(store.menuItems().front()->id, MenuManagementScreen::editButton);
  editor = m.dialog<MenuItemEditorDialog>();
  ASSERT_TRUE(editor);
  in<QLineEdit>(editor, "itemPicture")
      ->setText("data:image/png;base64," + QString(ui::menu_form::kMaxPictureSourceLength, 'A'));
  // The refusal is shown as soon as the text is set. Saving still closes the editor, but its
  // message is the refusal alone, and the stored picture stays the earlier `chosen`.
  EXPECT_EQ(in<QLabel>(editor, "itemPictureNote")->text(), ui::menu_form::pictureRefusedText());
  clickIn(editor, "itemSave");
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!editor); }));
  EXPECT_EQ(m.snack(), ui::menu_form::pictureRefusedText());
  EXPECT_EQ(store.menuItems().front()->localImagePath, chosen);

  // The rider price dialog.
  m.click("addItemButton");
  editor = m.dialog<MenuItemEditorDialog>();
  clickIn(editor, "addRiderButton");
  // The same rider dialog is kept through two refusals and then accepted, so a refused save must
  // leave it open with its fields editable.
  QPointer<ui::DeliveryRiderPriceDialog> rider = editor->findChild<ui::DeliveryRiderPriceDialog*>();
  ASSERT_TRUE(rider);
  type(rider, "riderPriceField", "2");
  clickIn(rider, "riderSave");
  EXPECT_EQ(snackOf(rider), "Enter rider name or provider key.");
  // A provider key is enough without a name; the next refusal is about the price alone.
  type(rider, "riderProviderField", "khidma");
  type(rider, "riderPriceField", "-2");
  clickIn(rider, "riderSave");
  EXPECT_EQ(snackOf(rider), "Prices cannot be negative.");
  type(rider, "riderPriceField", "0");
  clickIn(rider, "riderSave");
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!rider); }));
  // Only a provider key: titled by it; a price of 0 is kept as typed but not shown.
  auto* row = editor->findChild<QWidget*>("riderRow-0");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(in<QLabel>(row, "riderTitle")->text(), "khidma");
  EXPECT_EQ(in<QLabel>(row, "riderSubtitle")->text(), "Provider: khidma");
  // No stock in another branch's view.
  store::internals(store).rewriteList<models::InventoryItem>([](auto& list) { list.clear(); });
  clickIn(editor, "addIngredientButton");
  EXPECT_EQ(snackOf(editor), "Add stock items first, then link them as ingredients.");
  editor->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!editor); }));
  EXPECT_EQ(store.menuItems().size(), 1u);

  // Without categories the editor does not open, for a new item or an existing one.
  store::internals(store).rewriteList<models::MenuCategory>([](auto& list) { list.clear(); });
  ScreenFixture::settle();
  m.click("addItemButton");
  EXPECT_EQ(m.dialog<MenuItemEditorDialog>(), nullptr);
  EXPECT_EQ(m.snack(), "Add a category before adding items.");
  // The item outlives the cleared category list and is still in the grid, so its edit button can
  // be pressed.
  m.clickTile(store.menuItems().front()->id, MenuManagementScreen::editButton);
  EXPECT_EQ(m.dialog<MenuItemEditorDialog>(), nullptr);
}

TEST(MenuItemEditor, ManualAmountCategoryKeepsNoPrices) {
  ScreenFixture f;
  auto& store = f.store();
  // Turns the first category to manual amounts before the screen is built. A new item starts in
  // that category, so the test never has to choose it.
  EXPECT_TRUE(store.updateMenuCategory(store.categories().front(), 0xFF2563EB, false, "Food"));
  MenuScreen m(f);
  m.click("addItemButton");
  auto* editor = m.dialog<MenuItemEditorDialog>();
  EXPECT_EQ(in<QLabel>(editor, "itemPriceLabel")->text(), "Default amount (optional)");
  type(editor, "itemNameEnglish", "Catch of the day");
  clickIn(editor, "sizeCheck-size-medium");
  // The size is ticked, which would open its price field in a category with fixed prices; here it
  // stays closed.
  EXPECT_FALSE(in<QLineEdit>(editor, "sizePrice-size-medium")->isEnabled());
  EXPECT_FALSE(in<QLineEdit>(editor, "channelPrice-staffOrders")->isEnabled());
  clickIn(editor, "itemSave");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return static_cast<bool>(!m.dialog<MenuItemEditorDialog>()); }));
  const auto item = itemNamed(store, "Catch of the day");
  ASSERT_TRUE(item);
  // The default amount was left empty, which is allowed here and stored as 0. The ticked size is
  // kept too, also at 0.
  EXPECT_DOUBLE_EQ(item->price, 0);
  ASSERT_EQ(item->sizeOptions.size(), 1u);
  EXPECT_DOUBLE_EQ(item->sizeOptions[0]->price, 0);
  EXPECT_EQ(m.screen.itemModel()->rows().front().priceLabel, "Manual amount");
}

// On a phone the editor is as wide as the window allows and no taller: its fields scroll inside
// it, Save and Cancel stay in view below them, and every field (the cost too) can be reached.
TEST(MenuItemEditor, FitsAPhone) {
  ScreenFixture f;
  for (const QSize size : {QSize(390, 844), QSize(1366, 768)}) {
    // Adds the window width to any failure message, so it is clear which of the two sizes failed.
    SCOPED_TRACE(size.width());
    MenuScreen m(f, size);
    m.click("addItemButton");
    auto* editor = m.dialog<MenuItemEditorDialog>();
    ASSERT_NE(editor, nullptr);
    QApplication::processEvents();
    // Everything is compared in global coordinates, because the editor's frame and the screen have
    // different origins.
    const QRect window(m.screen.mapToGlobal(QPoint(0, 0)), m.screen.size());
    EXPECT_TRUE(window.contains(editor->frameGeometry()))
        << editor->width() << "x" << editor->height();
    for (const char* name : {"itemSave", "itemCancel"}) {
      auto* button = in<QWidget>(editor, QString::fromLatin1(name));
      const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
      EXPECT_TRUE(window.contains(shown)) << name;
      EXPECT_TRUE(button->isVisible()) << name;
    }
    auto* scroll = editor->findChild<QScrollArea*>("menuItemEditorScroll");
    auto* cost = in<QLineEdit>(editor, "itemCost");
    // Scrolling to the field shows that it can be reached. Events are handled before its place is
    // measured.
    scroll->ensureWidgetVisible(cost);
    QApplication::processEvents();
    // In the viewport's coordinates the field counts as reached only if its whole rectangle lies
    // inside the visible part.
    const QRect costShown(cost->mapTo(scroll->viewport(), QPoint(0, 0)), cost->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(costShown));
    EXPECT_GE(cost->width(), 120);
    // At the counter the content keeps its width of 640.
    if (size.width() == 1366) {
      EXPECT_EQ(scroll->widget()->width(), 640);
    }
    f.saveScreenshots(*editor, QStringLiteral("menu_item_editor_fitted"));
    editor->reject();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return static_cast<bool>(!m.dialog<MenuItemEditorDialog>()); }));
  }
}

// The time picker's up and down buttons are big enough to find and hit, step the hour, and the
// time reads hours first from the left in Arabic too.
TEST(MenuItemEditor, TheTimePickerStepsWithItsButtons) {
  ScreenFixture f;
  // Set before the screen and its dialogs are built, so they are created under the right-to-left
  // language.
  f.setLanguage(QStringLiteral("ar"));
  MenuScreen m(f);
  m.click("addItemButton");
  auto* editor = m.dialog<MenuItemEditorDialog>();
  ASSERT_NE(editor, nullptr);
  clickIn(editor, "startTimeButton");
  QPointer<ui::TimeOfDayDialog> picker = editor->findChild<ui::TimeOfDayDialog*>();
  ASSERT_TRUE(picker);
  QApplication::processEvents();
  auto* time = in<QTimeEdit>(picker, QStringLiteral("timeOfDayEdit"));
  EXPECT_EQ(time->layoutDirection(), Qt::LeftToRight);
  time->setTime(QTime(7, 5));
  // The buttons step whichever section is current, so the hour is selected first; otherwise the
  // clicks could change the minutes.
  time->setCurrentSection(QDateTimeEdit::HourSection);
  EXPECT_EQ(time->text(), "07:05");
  // The up and down buttons are drawn by the style and are not widgets, so their places have to be
  // asked from it. The widget's own function for filling this option is protected, so the parts
  // needed are set by hand.
  QStyleOptionSpinBox option;
  option.initFrom(time);
  option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame |
                       QStyle::SC_SpinBoxEditField;
  option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
  const QRect up =
      time->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, time);
  const QRect down =
      time->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, time);
  EXPECT_GE(up.width(), 40);
  EXPECT_GE(up.height(), 18);
  EXPECT_GE(down.width(), 40);
  EXPECT_GT(up.left(), time->width() / 2);  // at the end of the field, after the digits
  // Two steps up and one down take 07:05 to 08:05, 09:05 and back to 08:05, so both buttons are
  // proved while the minutes stay at 5.
  QTest::mouseClick(time, Qt::LeftButton, {}, up.center());
  QTest::mouseClick(time, Qt::LeftButton, {}, up.center());
  QTest::mouseClick(time, Qt::LeftButton, {}, down.center());
  EXPECT_EQ(time->time(), QTime(8, 5));
  f.saveScreenshots(*picker, QStringLiteral("menu_time_picker"));
  clickIn(picker, QStringLiteral("timeOfDayOk"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!picker); }));
  EXPECT_EQ(in<QPushButton>(editor, "startTimeButton")->text(), "Start: 8:05 AM");
  f.setLanguage(QStringLiteral("en"));
}

TEST(MenuItemEditor, OpensStoredDataAsItWasWritten) {
  ScreenFixture f;
  auto& store = f.store();
  stock(store, "inv-a", "Chicken", models::InventoryUnit::kg, 1.2, kMain);
  // The bread belongs to the other branch, while the item below is shared, so its line must
  // survive an edit made here.
  stock(store, "inv-b", "Bread", models::InventoryUnit::each, 0.1, "branch-2");
  // The cost of 0.3 differs from both stock records, so a cost taken over from stock can be told
  // from the stored one.
  auto line = [](const char* id, double quantity) {
    return std::make_shared<models::MenuIngredient>(models::MenuIngredient{id, id, quantity, 0.3});
  };
  // An old delivery price, a size beyond the three, a recipe line of another branch's stock, a
  // category that no longer exists.
  auto platter = details("cat-gone", "Platter", 5);
  platter.ingredients = {line("inv-b", 2), line("inv-a", 0.5)};
  platter.sizeOptions = {std::make_shared<models::MenuItemSizeOption>(
                             models::MenuItemSizeOption{"size-medium", "Medium", 5}),
                         std::make_shared<models::MenuItemSizeOption>(
                             models::MenuItemSizeOption{"size-family", "Family", 9})};
  platter.channelOverrides = {{"delivery", models::MenuChannelOverride{.priceOverride = 4.0}}};
  store.addMenuItem(platter);
  const auto item = store.menuItems().back();
  MenuScreen m(f);
  EXPECT_EQ(m.screen.itemModel()->rows().front().categoryName, "Uncategorized");
  m.clickTile(item->id, MenuManagementScreen::editButton);
  auto* editor = m.dialog<MenuItemEditorDialog>();
  ASSERT_NE(editor, nullptr);
  // The missing category cannot be shown, so the editor falls back to the first one, and saving
  // then stores that.
  EXPECT_EQ(in<QComboBox>(editor, "itemCategory")->currentData().toString(), "cat-food");
  // The price stored under the delivery channel appears as a rider price with a general name and
  // the key "generic".
  ASSERT_EQ(editor->riderPrices().size(), 1u);
  EXPECT_EQ(editor->riderPrices()[0]->riderName, "Delivery/API");
  EXPECT_EQ(editor->riderPrices()[0]->providerKey, "generic");
  // A size outside the usual three gets a row of its own, ticked and with its stored price, so
  // saving does not lose it.
  EXPECT_TRUE(in<QCheckBox>(editor, "sizeCheck-size-family")->isChecked());
  EXPECT_EQ(in<QLineEdit>(editor, "sizePrice-size-family")->text(), "9.000");
  EXPECT_EQ(in<QLineEdit>(editor, "ingredientQty-0")->text(), "2.0");
  EXPECT_EQ(in<QComboBox>(editor, "ingredientItem-0")->currentData().toString(), "inv-b");
  f.saveScreenshots(*editor, "menu_item_editor_stored");
  clickIn(editor, "itemSave");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return static_cast<bool>(!m.dialog<MenuItemEditorDialog>()); }));

  EXPECT_EQ(item->categoryId, "cat-food");
  // The old delivery price moved into the rider list; no delivery override is left.
  EXPECT_TRUE(item->channelOverrides.empty());
  ASSERT_EQ(item->deliveryRiderPrices.size(), 1u);
  EXPECT_DOUBLE_EQ(*item->deliveryRiderPrices[0]->priceOverride, 4.0);
  ASSERT_EQ(item->sizeOptions.size(), 2u);
  EXPECT_EQ(item->sizeOptions[1]->id, "size-family");
  EXPECT_DOUBLE_EQ(item->sizeOptions[1]->price, 9);
  // The shared item's line for the other branch's bread stays.
  ASSERT_EQ(item->ingredients.size(), 2u);
  EXPECT_EQ(item->ingredients[0]->inventoryItemId, "inv-b");
  EXPECT_EQ(item->ingredients[1]->inventoryItemId, "inv-a");

  // An item of this branch only: a line whose stock is gone is re-pointed to this branch's first.
  auto onlyHere = details("cat-food", "Platter", 5);
  onlyHere.ingredients = {line("inv-missing", 1)};
  onlyHere.branchIds = {kMain};
  // The stored record is changed in place, so `item` stays valid for the second half of the test.
  store.updateMenuItem(item, onlyHere);
  m.clickTile(item->id, MenuManagementScreen::editButton);
  editor = m.dialog<MenuItemEditorDialog>();
  // Only the chicken belongs to this branch, so it is the first and only stock that the line can
  // move to.
  EXPECT_EQ(in<QComboBox>(editor, "ingredientItem-0")->currentData().toString(), "inv-a");
  clickIn(editor, "itemSave");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return static_cast<bool>(!m.dialog<MenuItemEditorDialog>()); }));
  ASSERT_EQ(item->ingredients.size(), 1u);
  EXPECT_EQ(item->ingredients[0]->inventoryItemId, "inv-a");
  // The re-pointed line takes the chicken's cost of 1.2 instead of keeping its old 0.3.
  EXPECT_DOUBLE_EQ(item->ingredients[0]->unitCost, 1.2);
}

TEST(MenuItemEditor, BranchChoiceKeepsOneBranch) {
  ScreenFixture f;
  auto& store = f.store();
  // A copy of the first branch, so that the two differ only in id and name.
  auto second = std::make_shared<models::RestaurantBranch>(*store.branches().front());
  second->id = "branch-2";
  second->name = "Seeb";
  store::internals(store).insert(second);
  MenuScreen m(f);
  m.click("addItemButton");
  auto* editor = m.dialog<MenuItemEditorDialog>();
  EXPECT_FALSE(in<QCheckBox>(editor, "shareAllBranches")->isChecked());
  auto* chips = in<ui::ChipGroup>(editor, "branchChips");
  EXPECT_EQ(chips->selectedKeys(), QStringList({kMain}));
  clickChip(editor, "branchChips", kMain);  // the last one stays
  EXPECT_EQ(chips->selectedKeys(), QStringList({kMain}));
  // The order matters: the second branch has to be on before the first can be switched off, since
  // the last selected chip ignores its click.
  clickChip(editor, "branchChips", "branch-2");
  clickChip(editor, "branchChips", kMain);
  EXPECT_EQ(chips->selectedKeys(), QStringList({"branch-2"}));
  type(editor, "itemNameEnglish", "Karak");
  type(editor, "itemPrice", "0.3");
  clickIn(editor, "itemSave");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return static_cast<bool>(!m.dialog<MenuItemEditorDialog>()); }));
  const auto item = itemNamed(store, "Karak");
  EXPECT_EQ(item->branchIds, tsl::ordered_set<QString>({"branch-2"}));
  // Not sold here, so not listed here.
  EXPECT_EQ(m.screen.itemModel()->rowOf(item->id), -1);
}

// ------------------------------------------------------------------------ picture picker

TEST(MenuImagePicker, ScalesToNineHundredPixelsOnWhite) {
  QTemporaryDir dir;
  struct Case {
    QSize source;
    QSize result;
  };
  // The longer side goes down to 900 and smaller pictures are not enlarged. For 5000 x 1 the
  // height would come to 0.18 and is held at 1; for 1201 x 1800 the width of 600.5 becomes 600.
  for (const Case& c : {Case{{1800, 1200}, {900, 600}}, Case{{640, 480}, {640, 480}},
                        Case{{5000, 1}, {900, 1}}, Case{{1201, 1800}, {600, 900}}}) {
    // The same file is overwritten for each case, so it has to be encoded before the next one is
    // written.
    const QString path = writePicture(dir, "p.png", c.source, Qt::transparent);
    const auto result = ui::MenuImagePicker::encodeFile(path);
    ASSERT_TRUE(result.dataUrl) << c.source.width();
    EXPECT_TRUE(result.dataUrl->startsWith("data:image/jpeg;base64,"));
    const auto bytes = ui::MenuItemImage::decodeDataImage(*result.dataUrl);
    const QImage decoded = QImage::fromData(*bytes);
    EXPECT_EQ(decoded.size(), c.result) << c.source.width();
    // JPEG has no transparency, so clear pixels must be laid on white or they could turn dark. The
    // limit of 240 leaves room for what JPEG compression changes.
    EXPECT_GT(qGray(decoded.pixel(0, 0)), 240) << "transparent became white";
  }
}

TEST(MenuImagePicker, RefusesHugePicturesAndOtherFilesWithoutBlockingTheScreen) {
  ScreenFixture f;
  QTemporaryDir dir;
  const QString huge = writeHugePictureHeader(dir);
  const QString text = dir.filePath("menu.txt");
  {
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Shawarma 1.500\n");
  }
  MenuScreen m(f);
  m.click("addItemButton");
  auto* editor = m.dialog<MenuItemEditorDialog>();
  ASSERT_NE(editor, nullptr);
  struct Case {
    std::optional<QString> path;
    const char* line;
  };
  const QString big = writePicture(dir, "big.png", {2400, 2400}, Qt::darkGreen);
  // The one picture that loads comes last, because the refused files are checked against a picture
  // field that is still empty.
  for (const Case& c :
       {Case{huge, "This picture is too large to open."}, Case{text, "This file is not a picture."},
        Case{std::nullopt, "No image was selected."}, Case{big, ""}}) {
    m.files->next = c.path;
    // Created anew before each click, so its count starts at zero and includes a signal sent
    // during the click itself.
    QSignalSpy done(editor->picker(), &ui::MenuImagePicker::finished);
    QElapsedTimer clock;
    clock.start();
    // Clicked directly and not through clickIn, which also handles pending events: that time would
    // count against the limit, and the result could arrive before busy() is checked.
    QTest::mouseClick(in<QPushButton>(editor, "chooseImageButton"), Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), 300) << c.line;  // the click returns at once
    if (!c.path) {
      // A cancelled dialog answers at once.
      EXPECT_EQ(done.count(), 1);
      EXPECT_EQ(snackOf(editor), QString::fromLatin1(c.line));
      continue;
    }
    // Reading goes on in the background, one pick at a time: the button is off and another
    // pick asks nothing.
    EXPECT_TRUE(editor->picker()->busy());
    EXPECT_FALSE(in<QPushButton>(editor, "chooseImageButton")->isEnabled());
    // If the second pick had reached the file dialogs, this count would have gone up.
    const int asked = m.files->asked;
    editor->picker()->pick();
    EXPECT_EQ(m.files->asked, asked);
    // The limit is generous because decoding and scaling 2400 x 2400 pixels can take long on a
    // slow machine; the wait ends as soon as the signal comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 20000));
    EXPECT_TRUE(in<QPushButton>(editor, "chooseImageButton")->isEnabled());
    if (c.path == big) {
      EXPECT_EQ(decodedSize(in<QLineEdit>(editor, "itemPicture")->text()), QSize(900, 900));
      continue;
    }
    EXPECT_EQ(snackOf(editor), QString::fromLatin1(c.line));
    EXPECT_TRUE(in<QLineEdit>(editor, "itemPicture")->text().isEmpty());
  }
  ASSERT_FALSE(m.files->lastFilters.empty());
  EXPECT_TRUE(m.files->lastFilters.front().pattern.contains("*.png"));

  // A result that comes back after the editor closed is dropped.
  m.files->next = writePicture(dir, "late.png", {1200, 1200}, Qt::red);
  clickIn(editor, "chooseImageButton");
  QPointer<MenuItemEditorDialog> closed(editor);
  editor->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!closed); }));
  // Keeps the event loop running for a while after the editor is deleted, so that a late result
  // has time to be delivered. No check follows; the test passes by getting through this wait.
  QTest::qWait(200);
}

}  // namespace
