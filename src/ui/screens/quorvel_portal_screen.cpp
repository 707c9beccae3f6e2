/*
 * Takes a guest's order in three steps: picking menu items, giving a car plate or table number,
 * and a thank-you. The launch link names the restaurant; the free functions read its parameters
 * and pick the best matching record, and without a known match or with the phone menu switched off
 * a closed page is shown. Button clicks and store changes change cart_, step_, carMode_ or
 * selectedCategoryId_ and then call refresh(), which fills the widgets of the menu and details
 * steps from those fields and the store. submit() checks everything again before it creates the
 * order, and moves to the last step only when the store returns one.
 */
#include "ui/screens/quorvel_portal_screen.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/pos_store_scope.h"
#include "core/amount.h"
#include "core/text.h"
#include "identity/uri_reference.h"
#include "models/order_limits.h"
#include "models/restaurant.h"
#include "store/pos_store.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/app_bar.h"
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

// The same channel goes to the availability checks, the price labels and the item dialog, so the
// guest sees and orders under one set of rules.
const QString kPortalChannel = QStringLiteral("quorvel");
// Has to stay no longer than kTableLength, because isValidPortalReference() applies that limit
// first in both modes. The message in submit() spells out the 12 as text and must be changed along
// with it.
constexpr int kCarPlateLength = 12;
constexpr int kTableLength = models::kOrderReferenceLength;  // 24
constexpr int kNoteLength = 140;                             // within the server's 500
constexpr QRgb kThankYouGreen = 0xFF16A34A;

// The value of a key inside a stored link: the query's, else the fragment's query's; "" when the
// link does not parse or has no such key.
QString linkQueryValue(const QString& link, const QString& name) {
  // Trims the link first, which portalLinkParameter() does not do. A query without the key does
  // not end the search: with the query "a=1" and the fragment "/menu?token=abc", asking for
  // "token" still finds "abc".
  const identity::UriReference uri = identity::UriReference::parse(core::trimText(link));
  if (!uri.valid) return QString();
  if (uri.hasQuery) {
    if (auto value = identity::queryValueOf(uri.query, name)) return *value;
  }
  const qsizetype mark = uri.fragment.indexOf(QLatin1Char('?'));
  if (mark >= 0) {
    if (auto value = identity::queryValueOf(uri.fragment.mid(mark + 1), name)) return *value;
  }
  return QString();
}

// Plain ASCII ranges are used because QChar's own letter and digit tests also accept other
// scripts, such as Arabic digits, which a plate may not contain here.
bool isAsciiLetterOrDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// Gives "1 item", but "0 items" and "3 items".
QString itemCountText(int count) {
  return QString::number(count) + QStringLiteral(" item") +
         (count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

// ------------------------------------------------------------------------ the link's restaurant

std::optional<QString> portalLinkParameter(const QString& link, const QString& name) {
  // Keeps a missing key apart from an empty one: nullopt when the link does not parse or lacks the
  // key, an empty string for "restaurant=". restaurant() depends on that difference to decide
  // whether "r" is consulted.
  const identity::UriReference uri = identity::UriReference::parse(link);
  if (!uri.valid) return std::nullopt;
  if (uri.hasQuery) {
    if (auto value = identity::queryValueOf(uri.query, name)) return value;
  }
  const qsizetype mark = uri.fragment.indexOf(QLatin1Char('?'));
  if (mark < 0) return std::nullopt;
  return identity::queryValueOf(uri.fragment.mid(mark + 1), name);
}

// The code is the last non-blank segment of the path, so "restaurants/Cafe/" gives "cafe". Only a
// path without such a segment falls back to the domain, and the result is empty when that has no
// "/r/" either. Lower case and trimming matter, since restaurant() compares it with a link code
// treated the same way.
QString portalRouteCode(const models::AdminRestaurantRecord& record) {
  QStringList segments;
  for (const QString& segment : record.firestorePath.split(QLatin1Char('/'))) {
    if (!core::isBlank(segment)) segments << segment;
  }
  QString code;
  if (!segments.isEmpty()) {
    code = segments.last();
  } else {
    const QString domain = core::trimText(record.domain);
    // The last "/r/" counts, and the 3 below skips its three characters. What follows is cut at a
    // slash and then at a question mark, so that a longer path or a query does not become part of
    // the code.
    const qsizetype at = domain.lastIndexOf(QStringLiteral("/r/"));
    if (at >= 0) {
      code = identity::cutAt(identity::cutAt(domain.mid(at + 3), QStringLiteral("/")),
                             QStringLiteral("?"));
    }
  }
  return core::asciiLower(core::trimText(code));
}

// The weights rank the records: without an id match the sum reaches at most 100 + 50 + 25 = 175,
// so a record whose id equals its route code, worth 2000, wins over one where they differ,
// whatever else that one has.
int portalRecordScore(const models::AdminRestaurantRecord& record) {
  int score = 0;
  if (record.quorvelEnabled) score += 100;
  if (!core::isBlank(linkQueryValue(record.customerMenuLink, QStringLiteral("tokenHash")))) {
    score += 50;
  }
  if (!core::isBlank(linkQueryValue(record.customerMenuLink, QStringLiteral("token")))) {
    score += 25;
  }
  if (core::asciiLower(core::trimText(record.id)) == portalRouteCode(record)) score += 2000;
  return score;
}

std::shared_ptr<const models::AdminRestaurantRecord> bestPortalRestaurantRecord(
    const std::vector<std::shared_ptr<const models::AdminRestaurantRecord>>& candidates) {
  // Records with the same id, path and menu link count as one. The later copy takes the earlier
  // one's place in the list, so its newer data is used while the order of first appearance, which
  // settles ties below, stays the same.
  std::vector<std::shared_ptr<const models::AdminRestaurantRecord>> unique;
  QHash<QString, std::size_t> seen;
  for (const auto& record : candidates) {
    if (!record) continue;
    const QString key = record->id + QLatin1Char('|') + record->firestorePath + QLatin1Char('|') +
                        record->customerMenuLink;
    if (const auto found = seen.constFind(key); found != seen.constEnd()) {
      unique[*found] = record;
    } else {
      seen.insert(key, unique.size());
      unique.push_back(record);
    }
  }
  std::shared_ptr<const models::AdminRestaurantRecord> best;
  int bestScore = 0;
  for (const auto& record : unique) {
    const int score = portalRecordScore(*record);
    // The test for no best yet lets a first record with score 0 win. The strict comparison keeps
    // the earlier record on a tie. With no usable candidate the result is null.
    if (!best || score > bestScore) {
      best = record;
      bestScore = score;
    }
  }
  return best;
}

// Expects text that is already trimmed, as submit() passes it. For a car "AB123" passes and "AB
// 123" fails because of the space; for a table any characters pass, up to 24 of them.
bool isValidPortalReference(const QString& text, bool carMode) {
  if (text.isEmpty() || text.size() > kTableLength) return false;
  if (!carMode) return true;
  if (text.size() > kCarPlateLength) return false;
  return std::all_of(text.begin(), text.end(), isAsciiLetterOrDigit);
}

// ------------------------------------------------------------------------------------ screen

QuorvelPortalScreen::QuorvelPortalScreen(app::PosStoreScope& scope, const QString& launchLocation,
                                         QWidget* parent)
    : QWidget(parent), scope_(scope), launchLocation_(launchLocation) {
  setObjectName(QStringLiteral("quorvelPortalScreen"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  root->addWidget(pages_);

  closed_ = makeLabel(QStringLiteral("Quorvel not available"), TextStyle::titleMedium, 0,
                      QColor(colors::onSurface), pages_);
  closed_->setObjectName(QStringLiteral("portalClosed"));
  closed_->setAlignment(Qt::AlignCenter);
  // The order of adding fixes the page numbers: refresh() selects 0 for this label and 1 for the
  // frame with the steps.
  pages_->addWidget(closed_);

  auto* frame = new QWidget(pages_);
  pages_->addWidget(frame);
  auto* frameColumn = new QVBoxLayout(frame);
  frameColumn->setContentsMargins(0, 0, 0, 0);
  frameColumn->setSpacing(0);
  appBar_ = new AppBar(QString(), frame);
  back_ = makeButton(QString(), ButtonKind::text, QStringLiteral("arrow_back"), appBar_);
  back_->setObjectName(QStringLiteral("portalBack"));
  back_->setToolTip(QStringLiteral("Back"));
  back_->setAccessibleName(QStringLiteral("Back"));
  back_->setIconSize(QSize(24, 24));
  // Going back always means the menu, as the button is shown on step 1 alone.
  connect(back_, &QPushButton::clicked, this, [this] { setStep(0); });
  appBar_->addLeading(back_);
  frameColumn->addWidget(appBar_);

  // The body: at most 480 wide, in the middle.
  auto* body = new QWidget(frame);
  auto* bodyRow = new QHBoxLayout(body);
  bodyRow->setContentsMargins(0, 0, 0, 0);
  bodyRow->addStretch(0);
  steps_ = new QStackedWidget(body);
  steps_->setMaximumWidth(480);
  steps_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  bodyRow->addWidget(steps_, 1);
  bodyRow->addStretch(0);
  frameColumn->addWidget(body, 1);
  // These three calls set the meaning of step_: 0 is the menu, 1 the details, 2 the thank-you.
  // setStep(), submit() and refresh() use these numbers, so a step put in between means changing
  // them too.
  steps_->addWidget(buildMenuStep());
  steps_->addWidget(buildDetailsStep());
  steps_->addWidget(buildThankYou());

  using store::RecordKind;
  // Whether the phone menu is open for the restaurant of the link, and the branch's menu in the
  // counter's currency and language.
  watchStore(scope_, this,
             {RecordKind::settings, RecordKind::storeFields, RecordKind::adminRestaurant,
              RecordKind::category, RecordKind::menuItem, RecordKind::branch},
             [this] { refresh(); });
  // Has to come after the three builders, because it writes to widgets that they create.
  refresh();
}

// Creates the widgets without their content; refreshMenu() fills in chips, tiles, count and total.
// The step has no parent yet and gets its owner when the constructor adds it to steps_.
QWidget* QuorvelPortalScreen::buildMenuStep() {
  auto* step = new QWidget;
  step->setObjectName(QStringLiteral("portalMenuStep"));
  auto* column = new QVBoxLayout(step);
  column->setContentsMargins(12, 0, 12, 0);
  column->setSpacing(0);

  chipStrip_ = new ChipStrip(step);
  chipStrip_->setRowHeight(64);
  chips_ = chipStrip_->group();
  chips_->setObjectName(QStringLiteral("portalCategoryChips"));
  connect(chips_, &ChipGroup::selectionChanged, this, [this](const QString& key) {
    selectedCategoryId_ = key;
    refresh();
  });
  column->addWidget(chipStrip_);

  menuMessage_ =
      makeLabel(QString(), TextStyle::bodyLarge, 0, QColor(colors::onSurfaceVariant), step);
  menuMessage_->setObjectName(QStringLiteral("portalMenuMessage"));
  menuMessage_->setAlignment(Qt::AlignCenter);
  column->addWidget(menuMessage_, 1);

  model_ = new MenuTileModel(scope_.services().imageFetcher, this);
  grid_ = new TileGridView(
      [](int width) {
        // Tiles at most 220 wide: as many columns as that needs.
        const int columns = std::max(1, static_cast<int>(std::ceil(width / (220.0 + 12.0))));
        // A width of 480 gives 480 / 232 = 2.07, so 3 columns; 232 gives exactly 1. The minimum of
        // 1 covers a grid that has no width yet.
        return TileGridView::Shape{columns, 0.82};
      },
      12, TileGridView::Height::own, step);
  grid_->setObjectName(QStringLiteral("portalMenuGrid"));
  grid_->setModel(model_);
  grid_->setItemDelegate(new MenuTileDelegate(MenuTileDelegate::Style::portal, grid_));
  grid_->setContentsMargins(0, 0, 0, 12);
  connect(grid_, &TileGridView::tileButtonClicked, this,
          [this](const QModelIndex& index, int button) {
            // The tile is known by its item id and not by a pointer, since the store's menu can
            // change after the rows were made. Removing needs the cart alone; adding looks the
            // item up again, and nothing happens when it is no longer in the branch's menu.
            const QString id = index.data(MenuTileModel::itemIdRole).toString();
            if (button == MenuTileDelegate::removeButton) {
              cart_.removeOne(id);
              refresh();
              return;
            }
            for (const auto& item : scope_.store().activeBranchMenuItems()) {
              if (item->id == id) {
                addItem(item);
                return;
              }
            }
          });
  column->addWidget(grid_, 1);

  // The bar with the cart's count and total, and "Next".
  auto* bar = new QFrame(step);
  bar->setObjectName(QStringLiteral("portalNextBar"));
  bar->setStyleSheet(
      QStringLiteral("QFrame#portalNextBar { background: %1; border-top: 1px solid %2; }")
          .arg(QColor(colors::pageBackground).name(), QColor(colors::cardBorder).name()));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(4, 10, 4, 12);
  auto* figures = new QVBoxLayout;
  figures->setSpacing(2);
  itemCount_ = makeLabel(QString(), TextStyle::bodyMedium, 700, QColor(colors::onSurface), bar);
  itemCount_->setObjectName(QStringLiteral("portalItemCount"));
  total_ = makeLabel(QString(), TextStyle::titleLarge, 800, QColor(colors::onSurface), bar);
  total_->setObjectName(QStringLiteral("portalTotal"));
  figures->addWidget(itemCount_);
  figures->addWidget(total_);
  barRow->addLayout(figures, 1);
  next_ = makeButton(QStringLiteral("Next"), ButtonKind::filled, {}, bar);
  next_->setObjectName(QStringLiteral("portalNext"));
  connect(next_, &QPushButton::clicked, this, [this] {
    // The cart is checked here as well as through the button's enabled state, so the details step
    // is never entered from here with nothing to order.
    if (!cart_.empty()) setStep(1);
  });
  barRow->addWidget(next_);
  column->addWidget(bar);
  return step;
}

QWidget* QuorvelPortalScreen::buildDetailsStep() {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("portalDetailsStep"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* panel = new QWidget;
  scroll->setWidget(panel);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(8);

  column->addWidget(makeLabel(QStringLiteral("Order details"), TextStyle::titleLarge, 700,
                              QColor(colors::onSurface), panel));

  mode_ = new SegmentedChoice(panel);
  mode_->setObjectName(QStringLiteral("portalMode"));
  mode_
      ->addSegment(QStringLiteral("car"), QStringLiteral("Car plate"),
                   QStringLiteral("directions_car"))
      ->setObjectName(QStringLiteral("portalModeCar"));
  mode_
      ->addSegment(QStringLiteral("table"), QStringLiteral("Table No"),
                   QStringLiteral("table_restaurant"))
      ->setObjectName(QStringLiteral("portalModeTable"));
  mode_->setSelectedKey(QStringLiteral("car"));
  // Connected after the first selection is set, so that building this step cannot run refresh()
  // while other widgets do not exist yet.
  connect(mode_, &SegmentedChoice::selectionChanged, this, [this](const QString& key) {
    carMode_ = key == QLatin1String("car");
    refresh();
  });
  column->addWidget(mode_, 0, Qt::AlignLeft);

  referenceLabel_ = formCaption(QStringLiteral("Car number plate"), panel);
  column->addWidget(referenceLabel_);
  reference_ = new QLineEdit(panel);
  reference_->setObjectName(QStringLiteral("portalReference"));
  // The limit follows the mode, but a text typed in the other mode stays until it is edited.
  connect(reference_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // The limit is applied by hand because setMaxLength() would cut a text as soon as the mode
    // changed. A table text of 20 characters stays at 20 when the guest switches to car, and the
    // next edit cuts it to 12. setText() does not emit textEdited, so this handler does not call
    // itself, but it moves the cursor, which is why the position is saved first.
    const int limit = carMode_ ? kCarPlateLength : kTableLength;
    if (text.size() > limit) {
      const int cursor = std::min(reference_->cursorPosition(), limit);
      reference_->setText(core::cutText(text, limit));
      reference_->setCursorPosition(cursor);
    }
    refresh();
  });
  column->addWidget(reference_);
  referenceCounter_ = formCaption(QString(), panel);
  referenceCounter_->setObjectName(QStringLiteral("portalReferenceCounter"));
  referenceCounter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  column->addWidget(referenceCounter_);

  colorRow_ = new QWidget(panel);
  auto* colorColumn = new QVBoxLayout(colorRow_);
  colorColumn->setContentsMargins(0, 0, 0, 8);
  colorColumn->setSpacing(8);
  colorColumn->addWidget(
      makeLabel(QStringLiteral("Car color"), TextStyle::titleSmall, 0, {}, colorRow_));
  colors_ = new CarColorSelector(38, colorRow_);
  colors_->setObjectName(QStringLiteral("portalCarColors"));
  colors_->setColor(startingCarColor());
  colorColumn->addWidget(colors_);
  column->addWidget(colorRow_);

  column->addWidget(makeLabel(QStringLiteral("Your order"), TextStyle::titleSmall, 700,
                              QColor(colors::onSurface), panel));
  auto* lines = new QWidget(panel);
  lines->setObjectName(QStringLiteral("portalOrderLines"));
  orderLines_ = new QVBoxLayout(lines);
  orderLines_->setContentsMargins(0, 0, 0, 8);
  orderLines_->setSpacing(4);
  column->addWidget(lines);

  column->addWidget(formCaption(QStringLiteral("Order note"), panel));
  note_ = new QLineEdit(panel);
  note_->setObjectName(QStringLiteral("portalNote"));
  note_->setPlaceholderText(QStringLiteral("Example: less spicy, no onion"));
  note_->setMaxLength(kNoteLength);
  note_->addAction(materialIcon(QStringLiteral("note"), QColor(colors::onSurfaceVariant)),
                   QLineEdit::LeadingPosition);
  column->addWidget(note_);

  column->addWidget(formCaption(QStringLiteral("WhatsApp number (optional)"), panel));
  whatsApp_ = new QLineEdit(panel);
  whatsApp_->setObjectName(QStringLiteral("portalWhatsApp"));
  whatsApp_->setPlaceholderText(QStringLiteral("+968 0000 0000"));
  // This only suggests a keyboard to the input method; it does not restrict what the field
  // accepts.
  whatsApp_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  whatsApp_->addAction(materialIcon(QStringLiteral("chat"), QColor(colors::onSurfaceVariant)),
                       QLineEdit::LeadingPosition);
  column->addWidget(whatsApp_);

  consent_ = new QCheckBox(QStringLiteral("Send me WhatsApp updates about this order"), panel);
  consent_->setObjectName(QStringLiteral("portalWhatsAppConsent"));
  column->addWidget(consent_, 0, Qt::AlignLeft);

  auto* divider = new QFrame(panel);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(
      QStringLiteral("color: %1; background: %1;").arg(QColor(colors::cardBorder).name()));
  divider->setFixedHeight(1);
  column->addSpacing(4);
  column->addWidget(divider);

  auto* totalRow = new QHBoxLayout;
  checkoutTotal_ =
      makeLabel(QString(), TextStyle::headlineSmall, 800, QColor(colors::onSurface), panel);
  checkoutTotal_->setObjectName(QStringLiteral("portalCheckoutTotal"));
  totalRow->addWidget(checkoutTotal_, 1);
  done_ = makeButton(QStringLiteral("Done"), ButtonKind::filled, {}, panel);
  done_->setObjectName(QStringLiteral("portalDone"));
  connect(done_, &QPushButton::clicked, this, &QuorvelPortalScreen::submit);
  totalRow->addWidget(done_);
  column->addLayout(totalRow);
  column->addStretch(1);
  return scroll;
}

// The end of the guest's way through the screen: this step has no button, and refresh() hides the
// back button here.
QWidget* QuorvelPortalScreen::buildThankYou() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("portalThankYou"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch(1);
  auto* icon = new IconView(QStringLiteral("check_circle"), 76, QColor(kThankYouGreen), view);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* thanks = makeLabel(QStringLiteral("Thank you for ordering."), TextStyle::headlineSmall, 700,
                           QColor(colors::onSurface), view);
  thanks->setAlignment(Qt::AlignCenter);
  column->addWidget(thanks);
  auto* received = makeLabel(QStringLiteral("Your order is received."), TextStyle::bodyLarge, 0,
                             QColor(colors::onSurface), view);
  received->setAlignment(Qt::AlignCenter);
  column->addWidget(received);
  column->addStretch(1);
  return view;
}

// A missing parameter and an empty one both come out as "". restaurant() needs to tell them apart
// and therefore calls portalLinkParameter() itself.
QString QuorvelPortalScreen::parameter(const QString& name) const {
  return portalLinkParameter(launchLocation_, name).value_or(QString());
}

// Returns the record together with whether the link may be served here. A code that matches
// nothing still yields the device's own record, but marked as not known, and menuOffered() then
// closes the screen.
QuorvelPortalScreen::Restaurant QuorvelPortalScreen::restaurant() const {
  store::InMemoryPosStore& store = scope_.store();
  // "restaurant" counts when present, even empty; only then "r".
  const std::optional<QString> named =
      portalLinkParameter(launchLocation_, QStringLiteral("restaurant"));
  const QString code = core::asciiLower(core::trimText(
      named ? *named
            : portalLinkParameter(launchLocation_, QStringLiteral("r")).value_or(QString())));
  const auto own = store.currentAdminRestaurantRecord();
  // A link that names no restaurant means this device's own. That includes "restaurant=&r=cafe",
  // where the empty first key hides the second.
  if (code.isEmpty()) return {own, true};
  std::vector<std::shared_ptr<const models::AdminRestaurantRecord>> candidates;
  for (const auto& record : store.adminRestaurantRecords()) {
    if (record && portalRouteCode(*record) == code) candidates.push_back(record);
  }
  // Added last on purpose of order: when the list holds a record with the same id, path and link,
  // bestPortalRestaurantRecord() lets this one replace it.
  if (own && portalRouteCode(*own) == code) candidates.push_back(own);
  if (candidates.empty()) return {own, false};
  return {bestPortalRestaurantRecord(candidates), true};
}

bool QuorvelPortalScreen::menuOffered() const {
  // Orders are taken only while the phone menu is switched on, as the local server takes them,
  // and only for a restaurant this device knows: a link naming another restaurant must not end
  // as an order here.
  if (!scope_.store().settings().quorvelPortalConnected) return false;
  return restaurant().known;
}

// Safe to repeat at any time, since it derives what is shown from the fields and the store. When
// the menu is not offered it stops early and leaves step_ and the cart alone, so the guest finds
// the same step and choice once it is offered again.
void QuorvelPortalScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  const bool offered = menuOffered();
  pages_->setCurrentIndex(offered ? 1 : 0);
  if (!offered) return;
  appBar_->setTitle(store.settings().businessName);
  setShown(back_, step_ == 1);
  steps_->setCurrentIndex(step_);
  // Both steps are filled whichever one is visible, so cart changes made in the menu are already
  // in the details when setStep() switches over.
  refreshMenu(store);
  refreshDetails(store);
}

void QuorvelPortalScreen::refreshMenu(store::InMemoryPosStore& store) {
  std::vector<ChipGroup::Entry> chips;
  QStringList ids;
  for (const auto& category : store.categories()) {
    // A category without fixedPrice gets no chip, and as tiles are shown for the selected category
    // alone, its items do not appear either.
    if (!category || !category->fixedPrice) continue;
    chips.push_back({category->id, category->name});
    ids << category->id;
  }
  // The guest's choice survives a store change as long as its category still has a chip. Otherwise
  // the first chip is taken, or none when the list is empty, and then no rows are built.
  if (!selectedCategoryId_ || !ids.contains(*selectedCategoryId_)) {
    selectedCategoryId_ = ids.isEmpty() ? std::nullopt : std::optional<QString>(ids.front());
  }
  chips_->setChips(chips);
  chips_->setSelectedKey(selectedCategoryId_.value_or(QString()));
  chipStrip_->chipsChanged();
  setShown(chipStrip_, !chips.empty());

  const auto branch = store.activeBranch();
  const QString branchId = branch ? branch->id : QString();
  const QString currency = store.settings().currency;
  const QString language = store.settings().languageCode;
  std::vector<MenuTileRow> rows;
  if (selectedCategoryId_) {
    for (const auto& item : store.activeBranchMenuItems()) {
      if (!item || item->categoryId != *selectedCategoryId_) continue;
      if (!item->isAvailableForOrderChannel(kPortalChannel, branchId, store.clock())) continue;
      rows.push_back(
          {item->id, item->nameForLanguage(language), item->descriptionForLanguage(language),
           QString(),
           menuItemPriceLabel(*item, categoryWithId(store.categories(), item->categoryId), currency,
                              kPortalChannel),
           item->localImagePath, cart_.quantityForItem(item->id)});
    }
  }
  // Read before the rows are moved into the model, because the vector's content cannot be relied
  // on afterwards.
  const bool anyItem = !rows.empty();
  model_->setRows(std::move(rows));
  setShown(grid_, anyItem);
  setShown(menuMessage_, !anyItem);
  syncText(menuMessage_, chips.empty() ? QStringLiteral("Menu is not available yet.")
                                       : QStringLiteral("No items in this category."));
  syncText(itemCount_, itemCountText(cart_.count()));
  syncText(total_, moneyLabel(currency, cart_.total()));
  next_->setEnabled(!cart_.empty());
}

void QuorvelPortalScreen::refreshDetails(store::InMemoryPosStore& store) {
  const QString currency = store.settings().currency;
  const QString language = store.settings().languageCode;
  mode_->setSelectedKey(carMode_ ? QStringLiteral("car") : QStringLiteral("table"));
  syncText(referenceLabel_,
           carMode_ ? QStringLiteral("Car number plate") : QStringLiteral("Table number"));
  reference_->setInputMethodHints(carMode_ ? Qt::ImhUppercaseOnly : Qt::ImhNone);
  const int limit = carMode_ ? kCarPlateLength : kTableLength;
  // The count can exceed the limit after a change of mode: a table text of 20 characters shows
  // "20/12" for a car until it is edited.
  syncText(referenceCounter_, QStringLiteral("%1/%2").arg(reference_->text().size()).arg(limit));
  setShown(colorRow_, carMode_);

  // The cart's lines: rebuilt only when one of their texts changed.
  QStringList lines;
  // Each entry adds two strings, the name and then the quantity with the unit price, not the
  // line's total. The loop that builds the rows relies on these pairs and moves on by 2.
  for (const CartEntry& entry : cart_.entries()) {
    lines << entry.displayNameForLanguage(language)
          << QStringLiteral("%1 x %2")
                 .arg(entry.quantity)
                 .arg(core::amountText(entry.unitPrice(), 3));
  }
  if (lines != shownLines_) {
    shownLines_ = lines;
    // takeAt() hands over the layout item, so it is deleted here, and returns null once the layout
    // is empty, which ends the loop. The widget is deleted later by the event loop and is hidden
    // now so that it does not show among the new rows.
    while (QLayoutItem* item = orderLines_->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    auto* parent = orderLines_->parentWidget();
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
      auto* row = new QWidget(parent);
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(0, 0, 0, 0);
      h->addWidget(makeLabel(lines[i], TextStyle::bodyMedium, 0, QColor(colors::onSurface), row),
                   1);
      auto* amount =
          makeLabel(lines[i + 1], TextStyle::bodyMedium, 600, QColor(colors::onSurface), row);
      amount->setWordWrap(false);
      h->addWidget(amount);
      orderLines_->addWidget(row);
    }
  }
  syncText(checkoutTotal_, moneyLabel(currency, cart_.total()));
  done_->setEnabled(!cart_.empty());
}

void QuorvelPortalScreen::setStep(int step) {
  // The menu's category choice lasts only while the menu is shown: back from the details, the
  // first category is chosen again.
  if (step != 0) selectedCategoryId_.reset();
  // Set before refresh(), which reads step_ to choose the page and to show or hide the back
  // button.
  step_ = step;
  refresh();
}

// Opens the item dialog and puts its entry in the cart. When the dialog gives no entry the cart
// stays as it was. The refresh afterwards updates the tile's quantity, the totals and the buttons.
void QuorvelPortalScreen::addItem(const std::shared_ptr<const models::MenuItem>& item) {
  store::InMemoryPosStore& store = scope_.store();
  const auto entry = MenuItemDialog::entryFor(
      this, item, categoryWithId(store.categories(), item->categoryId), store.settings().currency,
      store.settings().languageCode, kPortalChannel, 340);
  if (!entry) return;
  cart_.add(*entry);
  refresh();
}

void QuorvelPortalScreen::submit() {
  store::InMemoryPosStore& store = scope_.store();
  // The phone menu may have been switched off since the details were opened, so it is asked again,
  // and refresh() then shows the closed page. The step check also stops a second order, because
  // step_ is 2 after the first.
  if (step_ != 1 || !menuOffered()) {
    refresh();
    return;
  }
  // The trimmed text is both checked and stored, so spaces alone count as empty and " 12 " becomes
  // "12".
  const QString reference = core::trimText(reference_->text());
  // For a table only an empty text fails here, as the field cuts edits to 24 characters. For a car
  // a text left over from table mode can also be too long or hold other characters.
  if (!isValidPortalReference(reference, carMode_)) {
    showSnackBar(this, carMode_ ? QStringLiteral("Car plate must be 1 to 12 letters/numbers.")
                                : QStringLiteral("Table number is required."));
    return;
  }
  // Availability depends on the clock and on the store, so an item that could be ordered when it
  // was added may not be now. A filled cart can therefore still give no selections.
  const auto selections = cart_.selections([&](const models::MenuItem& item) {
    return item.isAvailableForOrderChannel(kPortalChannel, QString(), store.clock());
  });
  if (selections.empty()) {
    showSnackBar(this, QStringLiteral("Selected items are not available now."));
    return;
  }
  // The router's values come from the link as they are, only cut as the local server cuts them.
  const auto linkValue = [this](const char* name, int length) {
    return core::cutText(core::trimText(parameter(QString::fromLatin1(name))), length);
  };
  // The reference carries the plate or the table number; the color is left empty for a table, even
  // though the selector keeps its value.
  const auto order = store.createQuorvelOrder(
      carMode_ ? colors_->color() : QString(), reference,
      linkValue("ip", models::kOrderAddressLength), linkValue("mac", models::kOrderAddressLength),
      QStringLiteral("Quorvel guest"),
      core::cutText(core::trimText(note_->text()), models::kOrderNoteLength), selections,
      linkValue("sig", models::kOrderSessionFieldLength),
      linkValue("ts", models::kOrderSessionFieldLength), consent_->isChecked(),
      core::trimText(whatsApp_->text()));
  // Refused (this copy of the program may not change the data, and the window says why): the
  // guest's choice stays for another try.
  if (!order) return;
  // Reached only with an order in hand, so the thank-you is not shown for a refused one.
  setStep(2);
}

}  // namespace ui
