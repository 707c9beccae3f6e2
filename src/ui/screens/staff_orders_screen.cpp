/*
 * Lets staff put together an order for a table or a car and send it to the kitchen. The
 * constructor builds a notice page and a form page, then watches the store; a store change, a
 * chip, a mode switch or a cart change leads to refresh(), which derives the visible state again
 * from the store, the cart and the chosen category. Tile buttons change the cart, with additions
 * going through the item dialog first. sendOrder() checks the form against the store's current
 * state, creates the order and clears the form only if a ticket came back.
 */
#include "ui/screens/staff_orders_screen.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "core/text.h"
#include "models/order_limits.h"
#include "store/pos_store.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/car_color_selector.h"
#include "ui/widgets/chip_strip.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/menu_item_dialog.h"
#include "ui/widgets/menu_tiles.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/segmented_choice.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/store_watch.h"
#include "ui/widgets/tile_grid_view.h"

namespace ui {

namespace {

// The channel key used for availability, tile prices and the item dialog alike, so the three speak
// of the same channel.
const QString kStaffOrdersChannel = QStringLiteral("staffOrders");
// Both the key and the caption of the chip that switches category filtering off.
const QString kAll = QStringLiteral("All");

// Items without a category are grouped under "Food". Chips and the filter both use this name, so
// categories with the same name share one chip.
QString categoryNameOf(const store::InMemoryPosStore& store, const models::MenuItem& item) {
  const models::MenuCategory* category = categoryOf(store, item);
  return category ? category->name : QStringLiteral("Food");
}

}  // namespace

// Tests run from the widest limit down, so the first match decides: 900 fails 1120, passes 820 and
// gives 3 columns; 559 falls through to 1.
int StaffOrdersScreen::gridColumnsForWidth(int width) {
  if (width >= 1120) return 4;
  if (width >= 820) return 3;
  if (width >= 560) return 2;
  return 1;
}

StaffOrdersScreen::StaffOrdersScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("staffOrdersScreen"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  root->addWidget(pages_);

  noRight_ = makeLabel(QStringLiteral("No Staff Orders right assigned."), TextStyle::bodyLarge, 0,
                       QColor(colors::onSurface), pages_);
  noRight_->setObjectName(QStringLiteral("staffNoRight"));
  noRight_->setAlignment(Qt::AlignCenter);
  // The page order matters: refresh() selects index 0 for this notice and index 1 for the form
  // added next.
  pages_->addWidget(noRight_);

  auto* page = new QWidget(pages_);
  pages_->addWidget(page);
  // The form must exist before the calls below, since followLayoutDirection() uses the notes field
  // and refresh() fills the chips, grid and bar.
  buildForm(page);

  using store::RecordKind;
  // The signed-in user's right, and the branch's fixed-price menu in the counter's currency and
  // language.
  watchStore(scope_, this,
             {RecordKind::session, RecordKind::user, RecordKind::branch, RecordKind::menuItem,
              RecordKind::category, RecordKind::settings},
             [this] { refresh(); });
  followLayoutDirection();
  refresh();
}

void StaffOrdersScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) followLayoutDirection();
}

void StaffOrdersScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

// Puts the menu beside the form on a wide window and under it on a narrow one. Resizes that do not
// cross the limit return early, so the layout is touched only when the arrangement really changes.
void StaffOrdersScreen::arrange() {
  const bool beside = width() >= kFormBesideMenuFrom;
  const auto direction = beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (body_->direction() == direction) return;
  body_->setDirection(direction);
  body_->setAlignment(formCard_, beside ? Qt::AlignTop : Qt::Alignment());
  formCard_->setFixedWidth(beside ? kFormWidthBesideMenu : QWIDGETSIZE_MAX);
  // setFixedWidth sets the minimum as well as the maximum. With the maximum opened to
  // QWIDGETSIZE_MAX, the minimum would be just as huge, so it is taken back to 0 and the card can
  // follow the window's width.
  if (!beside) formCard_->setMinimumWidth(0);
}

void StaffOrdersScreen::followLayoutDirection() {
  // A multi-line field starts its lines by its document's direction, not the window's.
  QTextOption option = notes_->document()->defaultTextOption();
  option.setTextDirection(layoutDirection());
  // The alignment is turned into a visual one for the current direction: left stays left in a
  // left-to-right window and becomes right in a right-to-left one.
  option.setAlignment(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft));
  notes_->document()->setDefaultTextOption(option);
}

// Builds the widgets once and leaves their changing content to refresh(). The scroll area takes
// the spare height and the bar is added after it on the page, so the total and the send button
// stay in view while the form and menu scroll.
void StaffOrdersScreen::buildForm(QWidget* page) {
  auto* pageColumn = new QVBoxLayout(page);
  pageColumn->setContentsMargins(0, 0, 0, 0);
  pageColumn->setSpacing(0);

  scroll_ = new QScrollArea(page);
  scroll_->setObjectName(QStringLiteral("staffScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pageColumn->addWidget(scroll_, 1);
  auto* content = new QWidget;
  scroll_->setWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  column->addWidget(makeLabel(QStringLiteral("Staff Orders"), TextStyle::headlineSmall, 700,
                              QColor(colors::onSurface), content));

  // The order form, and beside it (when there is room) or under it the menu: on a counter
  // screen the first row of items, names included, is in view without scrolling.
  auto* body = body_ = new QBoxLayout(QBoxLayout::TopToBottom);
  body->setSpacing(12);
  column->addLayout(body);
  auto* card = formCard_ = makeCard(content);
  card->setObjectName(QStringLiteral("staffOrderForm"));
  auto* form = new QVBoxLayout(card);
  form->setContentsMargins(16, 16, 16, 16);
  form->setSpacing(8);
  auto* mode = mode_ = new SegmentedChoice(card);
  mode->setObjectName(QStringLiteral("staffMode"));
  tableMode_ = mode->addSegment(QStringLiteral("table"), QStringLiteral("Table No"),
                                QStringLiteral("table_restaurant"));
  tableMode_->setObjectName(QStringLiteral("staffModeTable"));
  carModeButton_ = mode->addSegment(QStringLiteral("car"), QStringLiteral("Car plate"),
                                    QStringLiteral("directions_car"));
  carModeButton_->setObjectName(QStringLiteral("staffModeCar"));
  mode->setSelectedKey(QStringLiteral("table"));
  // Connected after the initial selection on purpose: setCarMode() calls refresh(), which needs
  // the chips, the grid and the bar that are created further down.
  connect(mode, &SegmentedChoice::selectionChanged, this,
          [this](const QString& key) { setCarMode(key == QLatin1String("car")); });
  form->addWidget(mode, 0, Qt::AlignLeft);

  referenceLabel_ = formCaption(QStringLiteral("Table number"), card);
  form->addWidget(referenceLabel_);
  reference_ = new QLineEdit(card);
  reference_->setObjectName(QStringLiteral("staffReference"));
  // Limits typing to the same length that sendOrder() cuts to.
  reference_->setMaxLength(models::kOrderReferenceLength);
  form->addWidget(reference_);

  colorRow_ = new QWidget(card);
  auto* colorColumn = new QVBoxLayout(colorRow_);
  colorColumn->setContentsMargins(0, 4, 0, 4);
  colorColumn->setSpacing(8);
  colorColumn->addWidget(
      makeLabel(QStringLiteral("Car color"), TextStyle::titleSmall, 0, {}, colorRow_));
  colors_ = new CarColorSelector(34, colorRow_);
  colors_->setObjectName(QStringLiteral("staffCarColors"));
  colors_->setColor(startingCarColor());
  colorColumn->addWidget(colors_);
  form->addWidget(colorRow_);

  form->addWidget(formCaption(QStringLiteral("Notes"), card));
  notes_ = new QPlainTextEdit(card);
  notes_->setObjectName(QStringLiteral("staffNotes"));
  // Tab moves on to the next field; without this a multi-line editor would insert a tab character.
  notes_->setTabChangesFocus(true);
  // Room for two lines of the current font plus 30 pixels: with a line spacing of 18 the height is
  // 2 * 18 + 30 = 66.
  notes_->setFixedHeight(2 * QFontMetrics(notes_->font()).lineSpacing() + 30);
  form->addWidget(notes_);

  form->addWidget(formCaption(QStringLiteral("WhatsApp number (optional)"), card));
  whatsApp_ = new QLineEdit(card);
  whatsApp_->setObjectName(QStringLiteral("staffWhatsApp"));
  // This is only a hint for on-screen keyboards. It does not restrict what a hardware keyboard
  // enters, and the text is handed to the store as typed.
  whatsApp_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  whatsApp_->addAction(materialIcon(QStringLiteral("chat"), QColor(colors::onSurfaceVariant)),
                       QLineEdit::LeadingPosition);
  form->addWidget(whatsApp_);

  consent_ = new QCheckBox(QStringLiteral("Customer agreed to WhatsApp updates"), card);
  consent_->setObjectName(QStringLiteral("staffWhatsAppConsent"));
  form->addWidget(consent_, 0, Qt::AlignLeft);
  form->addStretch(1);
  body->addWidget(card);
  auto* menuColumn = new QVBoxLayout;
  menuColumn->setSpacing(12);
  body->addLayout(menuColumn, 1);

  // Categories and items.
  auto* strip = chipStrip_ = new ChipStrip(content);
  chips_ = strip->group();
  chips_->setObjectName(QStringLiteral("staffCategoryChips"));
  connect(chips_, &ChipGroup::selectionChanged, this, [this](const QString& key) {
    // The choice is stored first because refresh() filters by it, and puts it back to "All" if no
    // offered item has that category any more.
    selectedCategory_ = key;
    refresh();
  });
  menuColumn->addWidget(strip);

  model_ = new MenuTileModel(scope_.services().imageFetcher, this);
  // The number of columns follows the width the grid passes in. A single column gets wide, low
  // tiles (2.55), several columns get tall ones (0.72).
  grid_ = new TileGridView(
      [](int width) {
        const int columns = gridColumnsForWidth(width);
        return TileGridView::Shape{columns, columns == 1 ? 2.55 : 0.72};
      },
      12, TileGridView::Height::content, content);
  grid_->setObjectName(QStringLiteral("staffMenuGrid"));
  grid_->setModel(model_);
  grid_->setItemDelegate(new MenuTileDelegate(MenuTileDelegate::Style::staff, grid_));
  // Handles the buttons drawn on a tile. Remove takes one of the item from the cart and delete
  // clears the item; any other button counts as add.
  connect(grid_, &TileGridView::tileButtonClicked, this,
          [this](const QModelIndex& index, int button) {
            // The id is copied out first, since refresh() replaces the model's rows and the index
            // must not be relied on after that.
            const QString id = index.data(MenuTileModel::itemIdRole).toString();
            if (button == MenuTileDelegate::removeButton) {
              cart_.removeOne(id);
            } else if (button == MenuTileDelegate::deleteButton) {
              cart_.clearItem(id);
            } else {
              // The item is looked up again in the present offer, because it may have gone since
              // the tile was drawn. In that case nothing is added and the refresh below updates
              // the grid.
              for (const auto& item : offeredItems(scope_.store())) {
                if (item->id == id) {
                  addItem(item);
                  // addItem() does its own refresh after a change, so the one below is skipped.
                  return;
                }
              }
            }
            refresh();
          });
  menuColumn->addWidget(grid_);

  auto* empty = makeCard(content);
  noItems_ = empty;
  empty->setObjectName(QStringLiteral("staffNoItems"));
  auto* emptyRow = new QVBoxLayout(empty);
  emptyRow->setContentsMargins(16, 16, 16, 16);
  emptyRow->addWidget(makeLabel(QStringLiteral("No menu items available."), TextStyle::bodyMedium,
                                0, QColor(colors::onSurfaceVariant), empty));
  menuColumn->addWidget(empty);
  menuColumn->addStretch(1);
  column->addStretch(1);

  // The bar below the list.
  auto* bar = new QFrame(page);
  bar->setObjectName(QStringLiteral("staffBar"));
  bar->setProperty("appBar", true);
  // The selector names this one frame, so the background and border do not spread to the widgets
  // inside it.
  bar->setStyleSheet(QStringLiteral("QFrame#staffBar { background: %1; border-top: 1px solid %2; }")
                         .arg(QColor(colors::surface).name(), QColor(colors::cardBorder).name()));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(16, 10, 16, 10);
  summary_ = makeLabel(QString(), TextStyle::bodyLarge, 700, QColor(colors::onSurface), bar);
  summary_->setObjectName(QStringLiteral("staffSummary"));
  barRow->addWidget(summary_, 1);
  send_ = makeButton(QStringLiteral("Send order"), ButtonKind::filled, QStringLiteral("send"), bar);
  send_->setObjectName(QStringLiteral("staffSendOrder"));
  connect(send_, &QPushButton::clicked, this, &StaffOrdersScreen::sendOrder);
  barRow->addWidget(send_);
  pageColumn->addWidget(bar);
}

// Lists what may be ordered here right now: items of the active branch that are available for this
// channel at the store's present time and have a fixed price. It is worked out anew on each call
// because availability can change with the clock; without an active branch the check gets an empty
// branch id.
std::vector<std::shared_ptr<const models::MenuItem>> StaffOrdersScreen::offeredItems(
    store::InMemoryPosStore& store) const {
  const auto branch = store.activeBranch();
  const QString branchId = branch ? branch->id : QString();
  std::vector<std::shared_ptr<const models::MenuItem>> offered;
  for (const auto& item : store.activeBranchMenuItems()) {
    if (!item || !item->isAvailableForOrderChannel(kStaffOrdersChannel, branchId, store.clock()))
      continue;
    if (!isFixedPriceItem(categoryOf(store, *item))) continue;
    offered.push_back(item);
  }
  return offered;
}

// Brings the whole screen in line with the store, the cart and the form's mode. It can be called
// at any time after the form is built. Without the right it only switches to the notice and stops,
// so the cart and the typed text are kept in case the right comes back.
void StaffOrdersScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  const bool allowed = store.canUseStaffOrders();
  pages_->setCurrentIndex(allowed ? 1 : 0);
  if (!allowed) return;

  const auto offered = offeredItems(store);
  // "All" comes first, then each category name once, in the order the offered items bring them up.
  // Categories with nothing on offer get no chip.
  QStringList names{kAll};
  for (const auto& item : offered) {
    const QString name = categoryNameOf(store, *item);
    if (!names.contains(name)) names << name;
  }
  // The chosen category may have lost its last item. Falling back before the chips and rows are
  // made keeps both on the same choice and avoids an empty grid under a missing chip.
  if (!names.contains(selectedCategory_)) selectedCategory_ = kAll;
  std::vector<ChipGroup::Entry> chips;
  for (const QString& name : names) chips.push_back({name, name});
  chips_->setChips(chips);
  chips_->setSelectedKey(selectedCategory_);
  chipStrip_->chipsChanged();

  const QString currency = store.settings().currency;
  const QString language = store.settings().languageCode;
  std::vector<MenuTileRow> rows;
  for (const auto& item : offered) {
    const QString category = categoryNameOf(store, *item);
    if (selectedCategory_ != kAll && category != selectedCategory_) continue;
    rows.push_back(
        {item->id, item->nameForLanguage(language), item->descriptionForLanguage(language),
         category,
         menuItemPriceLabel(*item, categoryOf(store, *item), currency, kStaffOrdersChannel),
         item->localImagePath, cart_.quantityForItem(item->id)});
  }
  // Must be read before the rows are moved into the model, as the vector's content cannot be
  // relied on afterwards.
  const bool anyShown = !rows.empty();
  model_->setRows(std::move(rows));
  setShown(grid_, anyShown);
  setShown(noItems_, !anyShown);

  syncText(referenceLabel_,
           carMode_ ? QStringLiteral("Car plate number") : QStringLiteral("Table number"));
  reference_->setInputMethodHints(carMode_ ? Qt::ImhUppercaseOnly : Qt::ImhNone);
  setShown(colorRow_, carMode_);
  // The count and total come from the whole cart, not from the filtered rows, so they stay the
  // same when another category is chosen.
  syncText(
      summary_,
      QStringLiteral("%1 item(s)\n%2").arg(cart_.count()).arg(moneyLabel(currency, cart_.total())));
  send_->setEnabled(cart_.count() > 0);
}

// Only the mode changes here; refresh() swaps the caption and keyboard hint and shows or hides the
// colours. Text already typed in the reference field stays.
void StaffOrdersScreen::setCarMode(bool car) {
  carMode_ = car;
  refresh();
}

void StaffOrdersScreen::addItem(const std::shared_ptr<const models::MenuItem>& item) {
  store::InMemoryPosStore& store = scope_.store();
  const auto entry =
      MenuItemDialog::entryFor(this, item, categoryOf(store, *item), store.settings().currency,
                               store.settings().languageCode, kStaffOrdersChannel, 360);
  // No entry came back from the dialog, so the cart and the screen stay as they are.
  if (!entry) return;
  cart_.add(*entry);
  refresh();
}

// Checks the reference, the selections and the user's right in that order, and leaves the form
// untouched at each early return so the order can be corrected and sent again.
void StaffOrdersScreen::sendOrder() {
  store::InMemoryPosStore& store = scope_.store();
  const QString reference = core::trimText(reference_->text());
  if (reference.isEmpty()) {
    showSnackBar(this, carMode_ ? QStringLiteral("Enter car plate number.")
                                : QStringLiteral("Enter table number."));
    return;
  }
  // The offer is worked out again at this moment, and the cart is asked for its selections against
  // it, because items may have become unavailable since they were added.
  const auto offered = offeredItems(store);
  QSet<QString> offeredIds;
  for (const auto& item : offered) offeredIds.insert(item->id);
  const auto selections =
      cart_.selections([&](const models::MenuItem& item) { return offeredIds.contains(item.id); });
  if (selections.empty()) return;
  // The right may have gone since the form was shown; the store refuses such a user.
  if (!store.canUseStaffOrders()) {
    refresh();
    return;
  }
  // The selector keeps a colour even in table mode, where it is hidden, so the colour is passed on
  // only for a car.
  const QString colour = carMode_ ? colors_->color() : QString();
  const QString staff = store.currentUser() ? store.currentUser()->name : QString();
  // Trimming comes before cutting, so leading spaces and blank lines do not use up the allowed
  // length.
  const QString notes =
      core::cutText(core::trimText(notes_->toPlainText()), models::kOrderNoteLength);
  const auto ticket =
      store.createStaffOrder(colour, carMode_, notes, selections, staff,
                             core::cutText(reference, models::kOrderReferenceLength),
                             consent_->isChecked(), whatsApp_->text());
  // Refused (this copy of the program may not change the data, and the window says why): the
  // order stays in the form.
  if (!ticket) return;
  // Reached only with a ticket in hand. The message below reads the number from that ticket, not
  // from the form, so clearing first loses nothing.
  resetForm();
  showSnackBar(this,
               QStringLiteral("Order ") + ticket->number + QStringLiteral(" sent to kitchen."));
}

// Returns to an empty table order. The fields are set first and refresh() comes last, so the
// category, the quantities on the tiles, the summary and the disabled send button all follow from
// the cleared state.
void StaffOrdersScreen::resetForm() {
  cart_.clear();
  reference_->clear();
  notes_->clear();
  whatsApp_->clear();
  consent_->setChecked(false);
  selectedCategory_ = kAll;
  // Set directly as well as through the segment below, so the mode is right whether or not
  // selecting a segment from code emits a change.
  carMode_ = false;
  mode_->setSelectedKey(QStringLiteral("table"));
  colors_->setColor(startingCarColor());
  refresh();
}

}  // namespace ui
