/*
 * Holds the form rules and the four dialogs for editing a menu: category, category deletion,
 * delivery rider price and menu item, plus a time picker. The item editor keeps most choices in
 * members; each control's handler changes one and calls redraw(), which writes the state back to
 * the widgets and rebuilds the rider and ingredient rows. Plain text fields hold their own values
 * until save() reads them, checks them in a fixed order and makes one store call. Child dialogs
 * report through signals. Each dialog deletes itself on closing, so success messages go to the
 * parent widget.
 */
#include "ui/screens/menu_management_screen_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QTextOption>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/pos_store_scope.h"
#include "core/amount.h"
#include "core/enum_names.h"
#include "core/lenient.h"
#include "core/text.h"
#include "store/pos_store.h"
#include "ui/screens/menu_management_screen.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/dialog_focus.h"
#include "ui/widgets/external_link.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/menu_image_picker.h"
#include "ui/widgets/menu_item_image.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/switch_tile.h"

namespace ui {

// ------------------------------------------------------------------------------ form rules

namespace menu_form {

// The limit counts QString characters (UTF-16 units) of the source text, not bytes of the decoded
// picture. Text exactly at the limit still fits.
bool fitsPictureStorage(const QString& source) { return source.size() <= kMaxPictureSourceLength; }

QString pictureRefusedText() {
  return QStringLiteral("Picture not kept: it is over 1.5 MB. Choose a smaller picture.");
}

// Only the start of a data address is checked, in any letter case, so this says the text has the
// form of a picture source, not that it decodes to one. The preview's failed() covers that second
// question.
bool isShownPictureSource(const QString& source) {
  return source.startsWith(QStringLiteral("data:image/"), Qt::CaseInsensitive) || isWebLink(source);
}

QString pictureNotLoadedText() {
  return QStringLiteral("The picture text is kept, but no picture could be loaded from it.");
}

QString pictureNotShownText() {
  return QStringLiteral(
      "The picture text is kept, but it is not a web link or a chosen picture, so no picture "
      "is shown.");
}

// Gives no value for text the lenient parser rejects, and also for infinity and NaN, which would
// otherwise slip through the later "below zero" checks, since every comparison with NaN is false.
// Callers choose what a missing value means: the item's price becomes 0, a rider price stays
// unset.
std::optional<double> readNumber(const QString& text) {
  const auto value = core::lenient::parseDoubleText(core::trimText(text));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// "Small" gives "size-small". The editor uses this id both in the widget names and as the stored
// id of the three standard sizes.
QString sizeIdFor(const QString& sizeName) { return QStringLiteral("size-") + sizeName.toLower(); }

// Looks a saved size up by its exact name. A missing item, a missing size and a price of 0 or less
// all give an empty field.
QString sizePriceText(const models::MenuItem* item, const QString& sizeName) {
  if (!item) return {};
  for (const auto& size : item->sizeOptions) {
    if (size->name == sizeName) return size->price > 0 ? core::amountText(size->price) : QString();
  }
  return {};
}

// An override of 0.0001 or less counts as none, so the field stays blank and its "Blank = base
// price" hint can show. An override of 1.5 fills the field.
QString channelPriceText(const models::MenuItem* item, const QString& channel) {
  if (!item) return {};
  const auto price = item->channelOverride(channel).priceOverride;
  return price && *price > 0.0001 ? core::amountText(*price) : QString();
}

// A QSet has no dependable order, so the days are sorted to give the store and the chips a stable
// list. Numbers outside 1 to 7 are dropped: {5, 9, 1} becomes 1, 5.
std::vector<int> sortedWeekdays(const QSet<int>& weekdays) {
  std::vector<int> days;
  for (const int day : weekdays) {
    if (day >= 1 && day <= 7) days.push_back(day);
  }
  std::sort(days.begin(), days.end());
  return days;
}

// Walks the fixed channel list rather than the map, so a channel missing from the form gets the
// default ChannelForm and a key outside the list is ignored. With a fixed price, "1.5" for
// staffOrders becomes an override of 1.5, while "0", a blank or unreadable text leaves the price
// unset.
models::MenuChannelOverrides buildChannelOverrides(const std::map<QString, ChannelForm>& channels,
                                                   bool fixedPrice) {
  models::MenuChannelOverrides result;
  for (const QString& channel : menu_text::outsideChannels()) {
    // The form's map is keyed by the channel name as listed, the result by the normalized key, so
    // both are needed here.
    const QString key = models::normalizeMenuChannelKey(channel);
    const auto found = channels.find(channel);
    const ChannelForm form = found == channels.end() ? ChannelForm{} : found->second;
    models::MenuChannelOverride setting;
    setting.enabled = form.shown;
    // For delivery only the visible switch is stored. Its prices and external ids belong to the
    // rider prices, which the editor saves as a separate list. In a category with manual amounts
    // no channel gets a price override.
    if (key != QStringLiteral("delivery") && fixedPrice) {
      const auto price = readNumber(form.priceText);
      if (price && *price > 0) setting.priceOverride = *price;
    }
    if (key != QStringLiteral("delivery"))
      setting.externalItemId = core::trimText(form.externalIdText);
    // Only settings that differ from the default are written, so an untouched channel leaves no
    // entry and reads back as the default.
    if (!setting.isDefault()) result[key] = setting;
  }
  return result;
}

// Turns a stored quantity into the text of the ingredient's field: 0 gives an empty field, 2 gives
// "2.0" and 0.25 stays "0.25". Fifteen significant digits keep binary rounding noise out of the
// text, so 0.1 does not show a long tail.
QString quantityText(double quantity) {
  if (quantity == 0) return {};
  QString text = QString::number(quantity, 'g', 15);
  // A number in exponent form such as "1e+20" has no point either, and appending ".0" to it would
  // make it unreadable as a number.
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
    text += QStringLiteral(".0");
  }
  return text;
}

}  // namespace menu_form

namespace {

using menu_form::readNumber;

QLabel* smallLabel(const QString& text, QWidget* parent = nullptr) {
  return makeLabel(text, TextStyle::bodySmall, 0, QColor(colors::muted), parent);
}

// A field under its label, as one widget.
QWidget* labeled(QLabel* label, QWidget* field) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // Restyles the label passed in, so callers can hand over a plain QLabel and all field labels
  // still look alike. The layout then gives label and field the new box as their parent.
  setTextStyle(label, TextStyle::labelMedium, 0, QColor(colors::onSurfaceVariant));
  column->addWidget(label);
  column->addWidget(field);
  return box;
}

// The object name is how a field is found from outside, so it has to stay stable. The hint is a
// placeholder and is never part of text().
QLineEdit* lineEdit(const QString& name, const QString& text = {}, const QString& hint = {}) {
  auto* field = new QLineEdit(text);
  field->setObjectName(name);
  field->setPlaceholderText(hint);
  return field;
}

// A switch row: its title with the subtitle beneath, the switch at the end. A subtitle asked
// for is shown even while empty: its caller fills it in.
QCheckBox* addSwitch(QVBoxLayout* column, const QString& name, const QString& title,
                     QLabel** subtitleOut, const QString& subtitle) {
  auto* tile = new SwitchTile(title, subtitle, name);
  column->addWidget(tile);
  if (subtitleOut) {
    *subtitleOut = tile->subtitleLabel();
    tile->subtitleLabel()->show();
  }
  return tile->switchButton();
}

// The card comes back without a layout; the caller has to create one on it before adding anything.
QFrame* section(QVBoxLayout* parent) {
  auto* frame = makeCard();
  parent->addWidget(frame);
  return frame;
}

// Cancel is already wired to reject(), but the save button is only handed out through saveOut:
// each dialog connects it itself, because a press may be refused and must then leave the dialog
// open. The caller also has to add the returned row to a layout, which takes ownership.
QHBoxLayout* dialogButtons(QDialog* dialog, const QString& cancelName, const QString& saveName,
                           const QString& saveText, QPushButton** saveOut,
                           const QString& saveIcon = {}) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = makeButton(QStringLiteral("Cancel"), ButtonKind::text);
  cancel->setObjectName(cancelName);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  row->addWidget(cancel);
  auto* save = makeButton(saveText, ButtonKind::filled, saveIcon);
  save->setObjectName(saveName);
  // As the default button it is also pressed by Enter in a single-line field.
  save->setDefault(true);
  row->addWidget(save);
  *saveOut = save;
  return row;
}

// Empties a layout but keeps the layout itself, so the redraw functions can fill the same one
// again. takeAt(0) hands over ownership of each item, which is why every item is deleted here.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();  // gone from the picture now, deleted when the loop turns
      // Deleting at once would be wrong: a redraw is often started by a click on a button inside
      // the very row being cleared, and that button is still emitting its signal.
      widget->deleteLater();
    }
    // Nested layouts are emptied first, since deleting a layout does not delete the widgets it
    // arranged. For such an entry the item is the layout itself, so the delete below removes it
    // too.
    if (item->layout()) clearLayout(item->layout());
    delete item;
  }
}

}  // namespace

// ---------------------------------------------------------------------------- category dialog

CategoryDialog::CategoryDialog(app::PosStoreScope& scope,
                               std::shared_ptr<const models::MenuCategory> category,
                               QWidget* parent)
    : QDialog(parent),
      scope_(scope),
      category_(std::move(category)),
      color_(category_ ? category_->color : menu_text::categoryColors().front()) {
  // The dialog destroys itself once closed, so it must be created with new and not be touched
  // after accept() or reject() has returned to the event loop.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("categoryDialog"));
  setWindowTitle(category_ ? QStringLiteral("Edit category") : QStringLiteral("Add category"));
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);
  column->addWidget(makeLabel(windowTitle(), TextStyle::titleLarge, 600));
  name_ = lineEdit(QStringLiteral("categoryNameField"), category_ ? category_->name : QString());
  column->addWidget(labeled(new QLabel(QStringLiteral("Category name")), name_));
  column->addWidget(makeLabel(QStringLiteral("Color"), TextStyle::labelLarge, 600));
  auto* colorRow = new QHBoxLayout;
  colorRow->setSpacing(6);
  const auto& palette = menu_text::categoryColors();
  for (std::size_t i = 0; i < palette.size(); ++i) {
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("categoryColor-%1").arg(i));
    button->setToolTip(QStringLiteral("Choose category color"));
    button->setFixedSize(32, 32);
    // Copied per turn of the loop, so that each button's handler keeps its own colour.
    const std::uint32_t color = palette[i];
    connect(button, &QPushButton::clicked, this, [this, color] {
      color_ = color;
      showColor();
    });
    colorRow->addWidget(button);
    colorButtons_.push_back(button);
  }
  colorRow->addStretch(1);
  column->addLayout(colorRow);
  fixed_ = addSwitch(column, QStringLiteral("fixedAmountSwitch"), QStringLiteral("Fixed amount"),
                     &fixedSubtitle_, QString());
  // A new category starts with fixed prices. The state is set before the handler is connected,
  // which is why subtitle() has to be called once by hand below.
  fixed_->setChecked(category_ ? category_->fixedPrice : true);
  auto subtitle = [this] {
    fixedSubtitle_->setText(fixed_->isChecked()
                                ? QStringLiteral("Items use saved prices.")
                                : QStringLiteral("Amount is entered when ordering."));
  };
  subtitle();
  connect(fixed_, &QCheckBox::toggled, this, subtitle);
  QPushButton* save = nullptr;
  column->addStretch(1);
  column->addLayout(dialogButtons(this, QStringLiteral("categoryCancel"),
                                  QStringLiteral("categorySave"), QStringLiteral("Save"), &save));
  connect(save, &QPushButton::clicked, this, &CategoryDialog::save);
  showColor();
  setDialogWidth(this, 360);
}

// Redraws every colour button from color_, so the previous choice loses its tick and border in the
// same pass. The buttons were made in palette order, and the shared index relies on that. A
// category whose saved colour is not in the palette shows no tick, and keeps that colour unless a
// button is pressed.
void CategoryDialog::showColor() {
  const auto& palette = menu_text::categoryColors();
  for (std::size_t i = 0; i < colorButtons_.size(); ++i) {
    const bool chosen = palette[i] == color_;
    colorButtons_[i]->setIcon(chosen ? materialIcon(QStringLiteral("check"), Qt::white) : QIcon());
    // The theme's buttons are pills with a padding and a least height; these are circles of
    // 32 pixels, which a padding would stretch into ovals.
    colorButtons_[i]->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border-radius: 16px; border: %2; padding: 0; "
                       "min-width: 32px; max-width: 32px; min-height: 32px; max-height: 32px; }")
            .arg(QColor::fromRgba(palette[i]).name(),
                 chosen ? QStringLiteral("2px solid %1").arg(QColor(colors::onSurface).name())
                        : QStringLiteral("none")));
  }
}

// Checks the name, then adds or updates, and closes only on success. A refusal returns early with
// the dialog still open and the input intact.
void CategoryDialog::save() {
  auto& store = scope_.store();
  const QString name = core::trimText(name_->text());
  if (name.isEmpty()) {
    showSnackBar(this, QStringLiteral("Enter a category name."));
    return;
  }
  // Names are compared trimmed and in lower case, so "Hot Drinks" and " hot drinks" count as the
  // same category.
  const QString lowered = name.toLower();
  for (const auto& other : store.categories()) {
    // The category being edited must not collide with itself, or saving only a new colour or a
    // change of letter case would be refused.
    if (category_ && other->id == category_->id) continue;
    if (core::trimText(other->name).toLower() == lowered) {
      showSnackBar(this, QStringLiteral("Category already exists."));
      return;
    }
  }
  // The success message is shown on the parent, because this dialog is about to close and a
  // message on it would vanish with it.
  QWidget* screen = parentWidget();
  if (category_) {
    // Refused when the category went meanwhile (the cloud's menu, a copy taken up): the dialog
    // stays, so the name typed is not lost.
    if (showRefusal(this, store.updateMenuCategory(category_, color_, fixed_->isChecked(), name),
                    QStringLiteral("Category was not updated."))) {
      return;
    }
    showSnackBar(screen, QStringLiteral("Category updated."));
  } else {
    // None when refused (this copy of the program may not change the data; the window says so).
    if (!store.addMenuCategory(color_, fixed_->isChecked(), name)) return;
    showSnackBar(screen, QStringLiteral("Category saved."));
  }
  accept();
}

// ------------------------------------------------------------------------- delete category

DeleteCategoryDialog::DeleteCategoryDialog(
    app::PosStoreScope& scope, std::shared_ptr<const models::MenuCategory> category, int itemCount,
    std::vector<std::shared_ptr<const models::MenuCategory>> others, QWidget* parent)
    : QDialog(parent), scope_(scope), category_(std::move(category)), itemCount_(itemCount) {
  // The constructor has two preconditions: category must not be null, as its name is read below,
  // and others must hold at least one category, as its first entry becomes the move target even
  // when no item has to move.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("deleteCategoryDialog"));
  setWindowTitle(QStringLiteral("Delete category"));
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);
  column->addWidget(makeLabel(windowTitle(), TextStyle::titleLarge, 600));
  const QString quoted = QLatin1Char('"') + category_->name + QLatin1Char('"');
  auto* text = makeLabel(itemCount_ > 0
                             ? QString::number(itemCount_) + QStringLiteral(" menu item(s) use ") +
                                   quoted + QStringLiteral(". Move them before deleting.")
                             : QStringLiteral("Delete ") + quoted + QLatin1Char('?'));
  text->setObjectName(QStringLiteral("deleteCategoryText"));
  column->addWidget(text);
  // The first entry is also what the combo box shows at the start, so the target matches the
  // display even if the user never opens the list.
  targetId_ = others.front()->id;
  if (itemCount_ > 0) {
    auto* move = new QComboBox;
    move->setObjectName(QStringLiteral("moveItemsTo"));
    for (const auto& other : others) move->addItem(other->name, other->id);
    // activated comes only from the user's choice, not from filling the list. The category id
    // travels as item data, so two categories with equal names would still be told apart.
    connect(move, &QComboBox::activated, this, [this, move](int index) {
      const QString id = move->itemData(index).toString();
      if (!id.isEmpty()) targetId_ = id;
    });
    column->addWidget(labeled(new QLabel(QStringLiteral("Move items to")), move));
  }
  QPushButton* confirm = nullptr;
  column->addStretch(1);
  column->addLayout(dialogButtons(this, QStringLiteral("deleteCategoryCancel"),
                                  QStringLiteral("deleteCategoryConfirm"), QStringLiteral("Delete"),
                                  &confirm, QStringLiteral("delete")));
  // A move target is passed only when items use the category; with none, the store gets no target
  // at all. The count is the one given when the dialog was opened. If the store refuses, the
  // dialog stays open with the chosen target.
  connect(confirm, &QPushButton::clicked, this, [this] {
    const auto removed = scope_.store().removeMenuCategory(
        category_, itemCount_ >= 1 ? std::optional<QString>(targetId_) : std::nullopt);
    if (!removed) {
      showSnackBar(this, QStringLiteral("Category was not deleted."));
      return;
    }
    showSnackBar(parentWidget(), QStringLiteral("Category deleted."));
    accept();
  });
  setDialogWidth(this, 420);
}

// ------------------------------------------------------------------------ rider price dialog

DeliveryRiderPriceDialog::DeliveryRiderPriceDialog(const models::DeliveryRiderPrice* entry,
                                                   QWidget* parent)
    : QDialog(parent), id_(entry ? entry->id : QString()) {
  // A null entry means a new price. Only the id is kept from the entry; the other values are
  // copied into the fields, so the pointer is not needed after construction.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("riderPriceDialog"));
  setWindowTitle(entry ? QStringLiteral("Edit delivery rider price")
                       : QStringLiteral("Add delivery rider price"));
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);
  column->addWidget(makeLabel(windowTitle(), TextStyle::titleLarge, 600));
  riderName_ = lineEdit(QStringLiteral("riderNameField"), entry ? entry->riderName : QString(),
                        QStringLiteral("Example: Talabat, TM Done, Khidma"));
  column->addWidget(labeled(new QLabel(QStringLiteral("Rider / channel name")), riderName_));
  provider_ = lineEdit(QStringLiteral("riderProviderField"),
                       entry ? entry->normalizedProviderKey() : QString(),
                       QStringLiteral("Example: talabat"));
  column->addWidget(labeled(new QLabel(QStringLiteral("Provider key")), provider_));
  // The same 0.0001 threshold as for the channel prices: a stored price at or below it shows as a
  // blank field, whose hint says the base delivery price applies.
  const bool priced = entry && entry->priceOverride && *entry->priceOverride > 0.0001;
  price_ = lineEdit(QStringLiteral("riderPriceField"),
                    priced ? core::amountText(*entry->priceOverride) : QString(),
                    QStringLiteral("Blank = base delivery price"));
  column->addWidget(labeled(new QLabel(QStringLiteral("Delivery rider price")), price_));
  externalId_ = lineEdit(QStringLiteral("riderExternalIdField"),
                         entry ? entry->externalItemId : QString(), QStringLiteral("Optional"));
  column->addWidget(labeled(new QLabel(QStringLiteral("External item ID")), externalId_));
  QPushButton* save = nullptr;
  column->addStretch(1);
  column->addLayout(dialogButtons(this, QStringLiteral("riderCancel"), QStringLiteral("riderSave"),
                                  QStringLiteral("Save"), &save));
  connect(save, &QPushButton::clicked, this, &DeliveryRiderPriceDialog::save);
  setDialogWidth(this, 460);
}

void DeliveryRiderPriceDialog::save() {
  const QString rider = core::trimText(riderName_->text());
  const QString provider = core::trimText(provider_->text());
  // One of the two is enough, because the editor's row falls back to the provider key as its title
  // when the rider name is blank.
  if (rider.isEmpty() && provider.isEmpty()) {
    showSnackBar(this, QStringLiteral("Enter rider name or provider key."));
    return;
  }
  // Blank text gives no value and so no override, which means the base delivery price. Only a
  // number below zero is refused.
  const auto price = readNumber(price_->text());
  if (price && *price < 0) {
    showSnackBar(this, menu_form::kNegativePrice);
    return;
  }
  models::DeliveryRiderPrice entry;
  // An edited entry keeps its id, which is how the editor finds the row to replace. A new one gets
  // an id from the clock in milliseconds times 1000: at 1700000000000 ms it is
  // "delivery-1700000000000000".
  entry.id = !id_.isEmpty() ? id_
                            : QStringLiteral("delivery-") +
                                  QString::number(QDateTime::currentMSecsSinceEpoch() * 1000);
  entry.riderName = rider;
  entry.providerKey = provider;
  entry.priceOverride = price;
  entry.externalItemId = core::trimText(externalId_->text());
  // The dialog changes no data itself. The receiver gets the entry before the dialog closes and
  // must copy it, since it is a local variable here.
  Q_EMIT saved(entry);
  accept();
}

// --------------------------------------------------------------------------- time of day

TimeOfDayDialog::TimeOfDayDialog(int hour, int minute, QWidget* parent) : QDialog(parent) {
  // Expects an hour of 0 to 23 and a minute of 0 to 59, as QTime is invalid outside those ranges.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("timeOfDayDialog"));
  setWindowTitle(QStringLiteral("Select time"));
  auto* column = new QVBoxLayout(this);
  column->addWidget(makeLabel(windowTitle(), TextStyle::titleMedium, 600));
  time_ = new QTimeEdit(QTime(hour, minute));
  time_->setObjectName(QStringLiteral("timeOfDayEdit"));
  // A time reads hours then minutes from the left in Arabic too: made right to left, the field
  // orders its sections when its format is set and shows 07:20 as 20:07.
  time_->setLayoutDirection(Qt::LeftToRight);
  time_->setDisplayFormat(QStringLiteral("HH:mm"));
  setTextStyle(time_, TextStyle::headlineSmall);
  // Up and down as buttons a finger can find: without rules of their own, the theme's framed
  // field leaves them as two slivers at its edge.
  time_->setStyleSheet(
      QStringLiteral(
          "QTimeEdit { padding: 9px 56px 9px 12px; }"
          "QTimeEdit:focus { padding: 8px 55px 8px 11px; }"
          "QTimeEdit::up-button, QTimeEdit::down-button { subcontrol-origin: border; width: 44px;"
          " border: none; border-left: 1px solid %1; }"
          "QTimeEdit::up-button { subcontrol-position: top right; border-bottom: 1px solid %1;"
          " border-top-right-radius: 8px; }"
          "QTimeEdit::down-button { subcontrol-position: bottom right; border-bottom-right-radius: "
          "8px; }"
          "QTimeEdit::up-button:hover, QTimeEdit::down-button:hover { background: %2; }"
          "QTimeEdit::up-arrow { image: url(:/theme/spin_up_arrow.xpm); width: 16px; height: 16px; "
          "}"
          "QTimeEdit::down-arrow { image: url(:/theme/combo_arrow.xpm); width: 16px; height: 16px; "
          "}")
          .arg(QColor(colors::cardBorder).name(), QColor(colors::secondaryContainer).name()));
  time_->setMinimumWidth(200);
  column->addWidget(time_);
  QPushButton* ok = nullptr;
  column->addLayout(dialogButtons(this, QStringLiteral("timeOfDayCancel"),
                                  QStringLiteral("timeOfDayOk"), QStringLiteral("OK"), &ok));
  // Sends the time with both parts padded to two digits, 7 hours and 5 minutes as "07:05". The
  // editor stores this text as it is, and it is in the form menu_text::timeOfDayFromText reads
  // when the picker is opened again.
  connect(ok, &QPushButton::clicked, this, [this] {
    const QTime t = time_->time();
    Q_EMIT chosen(QStringLiteral("%1:%2")
                      .arg(t.hour(), 2, 10, QLatin1Char('0'))
                      .arg(t.minute(), 2, 10, QLatin1Char('0')));
    accept();
  });
}

// ----------------------------------------------------------------------------- item editor

namespace {

// The order matters beyond the display: the size rows are made in it, and save() takes the first
// ticked row's price as the base price when none is typed.
const QStringList kSizeNames = {QStringLiteral("Small"), QStringLiteral("Medium"),
                                QStringLiteral("Large")};

// Matches the channel names exactly as the channel list spells them; another name gets the general
// text at the end.
QString channelSubtitle(const QString& channel) {
  if (channel == QStringLiteral("quorvel")) {
    return QStringLiteral("Customer phone menu inside the restaurant WiFi.");
  }
  if (channel == QStringLiteral("staffOrders")) {
    return QStringLiteral("Cloud/mobile staff ordering menu.");
  }
  if (channel == QStringLiteral("delivery")) {
    return QStringLiteral("Menu shared with delivery app API partners.");
  }
  return QStringLiteral("Channel menu control.");
}

}  // namespace

MenuItemEditorDialog::MenuItemEditorDialog(app::PosStoreScope& scope,
                                           std::shared_ptr<const models::MenuItem> item,
                                           QWidget* parent)
    : QDialog(parent), scope_(scope), item_(std::move(item)) {
  // Fills the form values from the item, or with defaults when item is null, then builds the
  // widgets and draws the state. Nothing is written to the item or the store until save(), so
  // Cancel only has to close the dialog.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("menuItemEditor"));
  setWindowTitle(item_ ? QStringLiteral("Edit menu item")
                       : QStringLiteral("Add menu item with picture"));
  const auto& store = scope_.store();
  const auto active = store.activeBranch();
  const QString activeId = active ? active->id : QString();

  // The form values.
  if (item_ && menu_text::categoryFor(store, item_->categoryId)) {
    categoryId_ = item_->categoryId;
  } else if (!store.categories().empty()) {
    // Also reached for an item whose category no longer exists: the form then moves it to the
    // first category. Without any category the id stays empty.
    categoryId_ = store.categories().front()->id;
  }
  if (item_) {
    // An item without branch ids is sold in all branches. The empty list therefore has a meaning
    // of its own, and save() takes care not to produce it by accident.
    shareAll_ = item_->branchIds.empty();
    for (const auto& id : item_->branchIds) branchIds_.insert(id);
    outsideOrdering_ = item_->externalOrderingEnabled;
    for (const int day : item_->externalOrderingWeekdays) weekdays_.insert(day);
    startText_ = item_->externalOrderingStartTime;
    endText_ = item_->externalOrderingEndTime;
    for (const auto& rider : item_->deliveryRiderPrices) {
      // The editor works on its own copies of the rider prices, so removing or replacing one
      // leaves the saved item untouched until save().
      riders_.push_back(std::make_shared<models::DeliveryRiderPrice>(*rider));
    }
    // An old single delivery setting becomes the first rider price.
    const auto delivery = item_->channelOverride(QStringLiteral("delivery"));
    // Happens only when the item has no rider prices and the old setting carries a price or an
    // external id. An old delivery price of 2.5 then shows as one rider row at 2.5. On saving it
    // is stored as a rider price, because buildChannelOverrides writes no price or external id for
    // delivery.
    if (riders_.empty() && ((delivery.priceOverride && *delivery.priceOverride > 0.0001) ||
                            !core::isBlank(delivery.externalItemId))) {
      riders_.push_back(std::make_shared<models::DeliveryRiderPrice>(models::DeliveryRiderPrice{
          .id = QStringLiteral("delivery-generic"),
          .riderName = QStringLiteral("Delivery/API"),
          .providerKey = QStringLiteral("generic"),
          .priceOverride = delivery.priceOverride,
          .externalItemId = delivery.externalItemId,
      }));
    }
    for (const auto& line : item_->ingredients) {
      // The quantity is held as text beside the number, so what the user types survives a rebuild
      // of the rows, even half typed such as "1.".
      recipe_.push_back({*line, menu_form::quantityText(line->quantity)});
    }
  } else {
    branchIds_.insert(activeId);
  }
  for (const QString& channel : menu_text::outsideChannels()) {
    channelShown_[channel] = item_ ? item_->channelOverride(channel).enabled : true;
  }
  // The form values must be complete before this, since build() reads some of them for the
  // switches. redraw() must come after, as it uses the widgets build() creates.
  build();
  redraw();
}

// Tells whether the chosen category, not the saved item's, uses saved prices. It is asked afresh
// on each redraw and save, so switching the category changes the form at once. An unknown category
// counts as fixed, the stricter case, in which a price is required.
bool MenuItemEditorDialog::fixedFlag() const {
  const auto category = menu_text::categoryFor(scope_.store(), categoryId_);
  return !category || category->fixedPrice;
}

// Looks at the item as saved, not at the branch choice in the form: no ids means all branches,
// more than one means several. A new item is never shared here. redrawIngredients uses this to
// decide whether a line for another branch's stock may stay.
bool MenuItemEditorDialog::sharedAcrossBranches() const {
  return item_ && (item_->branchIds.empty() || item_->branchIds.size() > 1);
}

void MenuItemEditorDialog::build() {
  // 640 wide for the fields where the window has room; on a phone as wide as it is. The fields
  // scroll inside, the buttons stay below them in view.
  setDialogWidth(this, 640 + 16 + 16 + 8 + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  // Creates the widgets once and connects their handlers; redraw() later only updates them. The
  // handlers listen to clicked and activated, which come from the user, so the setChecked and
  // setCurrentIndex calls in redraw() do not set them off again.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 12);
  outer->addWidget(makeLabel(windowTitle(), TextStyle::titleLarge, 600));
  auto* scroll = new DialogScrollArea;
  scroll->setObjectName(QStringLiteral("menuItemEditorScroll"));
  scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  outer->addWidget(scroll, 1);
  auto* content = new QWidget;
  content->setMaximumWidth(640);
  scroll->setWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 8, 0);
  column->setSpacing(10);
  const models::MenuItem* item = item_.get();

  name_ = lineEdit(QStringLiteral("itemNameEnglish"), item ? item->name : QString());
  column->addWidget(labeled(new QLabel(QStringLiteral("Item name English")), name_));
  nameAr_ = lineEdit(QStringLiteral("itemNameArabic"), item ? item->nameAr : QString());
  nameAr_->setLayoutDirection(Qt::RightToLeft);
  nameAr_->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
  column->addWidget(labeled(new QLabel(QStringLiteral("Item name Arabic")), nameAr_));
  auto textArea = [](const QString& name, const QString& text, bool rtl) {
    auto* area = new QPlainTextEdit(text);
    area->setObjectName(name);
    // Without this, Tab would type a tab character and the keyboard could not leave the field.
    area->setTabChangesFocus(true);
    const int line = QFontMetrics(area->font()).lineSpacing();
    // Three text lines plus 14 pixels for the frame and margins: with a line spacing of 17 the
    // field is 65 high.
    area->setFixedHeight(line * 3 + 14);
    if (rtl) {
      // The widget's direction moves its frame and scroll bar; the text runs by the document's.
      area->setLayoutDirection(Qt::RightToLeft);
      QTextOption option = area->document()->defaultTextOption();
      option.setTextDirection(Qt::RightToLeft);
      option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
      area->document()->setDefaultTextOption(option);
    }
    return area;
  };
  description_ = textArea(QStringLiteral("itemDescriptionEnglish"),
                          item ? item->description : QString(), false);
  column->addWidget(labeled(new QLabel(QStringLiteral("Description English")), description_));
  descriptionAr_ = textArea(QStringLiteral("itemDescriptionArabic"),
                            item ? item->descriptionAr : QString(), true);
  column->addWidget(labeled(new QLabel(QStringLiteral("Description Arabic")), descriptionAr_));

  category_ = new QComboBox;
  category_->setObjectName(QStringLiteral("itemCategory"));
  // The width no longer follows the longest category name, which could push the form wider than a
  // phone's window.
  category_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  category_->setMinimumContentsLength(10);
  connect(category_, &QComboBox::activated, this, [this](int index) {
    const QString id = category_->itemData(index).toString();
    if (id.isEmpty()) return;
    categoryId_ = id;
    redraw();
  });
  column->addWidget(labeled(new QLabel(QStringLiteral("Category")), category_));

  shareSwitch_ = addSwitch(column, QStringLiteral("shareAllBranches"),
                           QStringLiteral("Share item with all branches"), nullptr,
                           QStringLiteral("Turn off to make this item visible only in selected "
                                          "branches."));
  connect(shareSwitch_, &QCheckBox::clicked, this, [this](bool on) {
    shareAll_ = on;
    // With sharing off there must be at least one chosen branch, since an empty list would mean
    // all branches. The active branch is the starting choice.
    if (!on && branchIds_.isEmpty()) {
      const auto active = scope_.store().activeBranch();
      if (active) branchIds_.insert(active->id);
    }
    redraw();
  });
  branchChips_ = new ChipGroup(ChipGroup::Selection::multiple);
  branchChips_->setObjectName(QStringLiteral("branchChips"));
  // branchIds_ is the truth, not the chips: a press flips the id in the set and redraw() sets the
  // chips from it. That is why a press on the last chosen branch shows it as chosen again.
  connect(branchChips_, &ChipGroup::selectionChanged, this, [this](const QString& id) {
    if (branchIds_.contains(id)) {
      if (branchIds_.size() > 1) branchIds_.remove(id);  // the last branch stays chosen
    } else {
      branchIds_.insert(id);
    }
    redraw();
  });
  column->addWidget(branchChips_);

  priceLabel_ = new QLabel;
  priceLabel_->setObjectName(QStringLiteral("itemPriceLabel"));
  price_ = lineEdit(QStringLiteral("itemPrice"), item ? core::amountText(item->price) : QString());
  cost_ = lineEdit(QStringLiteral("itemCost"), item ? core::amountText(item->cost) : QString());
  auto* priceRow = new QHBoxLayout;
  priceRow->addWidget(labeled(priceLabel_, price_));
  priceRow->addWidget(labeled(new QLabel(QStringLiteral("Cost")), cost_));
  column->addLayout(priceRow);

  // Sizes.
  {
    auto* frame = section(column);
    auto* box = new QVBoxLayout(frame);
    auto* head = new QHBoxLayout;
    auto* title = makeLabel(QStringLiteral("Sizes"), TextStyle::titleSmall, 700);
    title->setWordWrap(false);
    head->addWidget(title);
    head->addWidget(smallLabel(QStringLiteral("Optional")));
    head->addStretch(1);
    box->addLayout(head);
    // Makes one size row and remembers its widgets in sizes_. The lambda captures locals by
    // reference, which holds because it is called only inside this block; the click handler
    // captures just this, as it outlives the block.
    auto addRow = [&](const QString& id, const QString& name, bool extra, bool chosen,
                      const QString& priceText) {
      SizeRow row{id, name, extra, new QCheckBox, nullptr};
      row.check->setObjectName(QStringLiteral("sizeCheck-") + id);
      row.check->setChecked(chosen);
      connect(row.check, &QCheckBox::clicked, this, [this] { redraw(); });
      row.price = lineEdit(QStringLiteral("sizePrice-") + id, priceText);
      auto* line = new QHBoxLayout;
      line->addWidget(row.check);
      auto* label = new QLabel(name);
      label->setFixedWidth(86);
      line->addWidget(label);
      line->addWidget(row.price, 1);
      box->addLayout(line);
      sizes_.push_back(row);
    };
    // The names of the saved sizes decide which of the standard rows start ticked.
    QSet<QString> chosenNames;
    if (item) {
      for (const auto& size : item->sizeOptions) chosenNames.insert(size->name);
    }
    for (const QString& name : kSizeNames) {
      addRow(menu_form::sizeIdFor(name), name, false, chosenNames.contains(name),
             menu_form::sizePriceText(item, name));
    }
    if (item) {
      for (const auto& size : item->sizeOptions) {
        // A saved size with a name of its own gets an additional ticked row with its saved id.
        // Without these rows, saving would drop such sizes, because save() builds the list from
        // the rows alone.
        if (kSizeNames.contains(size->name)) continue;
        addRow(size->id, size->name, true, true,
               size->price > 0 ? core::amountText(size->price) : QString());
      }
    }
    manualSizesNote_ =
        smallLabel(QStringLiteral("Prices for this category are entered during order."));
    box->addWidget(manualSizesNote_);
  }

  // Outside ordering.
  {
    auto* frame = section(column);
    auto* box = new QVBoxLayout(frame);
    outsideSwitch_ = addSwitch(box, QStringLiteral("outsideOrdering"),
                               QStringLiteral("Show in outside ordering"), nullptr,
                               QStringLiteral("Controls Quorvel, Staff Orders, and Delivery menu. "
                                              "Windows POS can still sell this item."));
    outsideSwitch_->setChecked(outsideOrdering_);
    connect(outsideSwitch_, &QCheckBox::clicked, this, [this](bool on) {
      outsideOrdering_ = on;
      redraw();
    });
    box->addWidget(makeLabel(QStringLiteral("Available days"), TextStyle::labelLarge, 600));
    weekdayChips_ = new ChipGroup(ChipGroup::Selection::multiple);
    weekdayChips_->setObjectName(QStringLiteral("weekdayChips"));
    // "every" is not a day but stands for an empty weekday set. The other keys are the day numbers
    // 1 to 7 as text.
    std::vector<ChipGroup::Entry> days{{QStringLiteral("every"), QStringLiteral("Every day")}};
    for (int day = 1; day <= 7; ++day) {
      days.push_back({QString::number(day), menu_text::weekdayName(day)});
    }
    weekdayChips_->setChips(days);
    connect(weekdayChips_, &ChipGroup::selectionChanged, this, [this](const QString& key) {
      if (key == QStringLiteral("every")) {
        // Choosing every day empties the set instead of filling it with seven days. In the other
        // direction, removing the last single day also empties it, so the form falls back to every
        // day and never to no day.
        weekdays_.clear();
      } else {
        const int day = key.toInt();
        if (weekdays_.contains(day)) {
          weekdays_.remove(day);
        } else {
          weekdays_.insert(day);
        }
      }
      redraw();
    });
    box->addWidget(weekdayChips_);
    auto* timeBox = new QWidget;
    auto* times = new FlowLayout(timeBox, 8);
    startButton_ = makeButton(QString(), ButtonKind::outlined, QStringLiteral("schedule"));
    startButton_->setObjectName(QStringLiteral("startTimeButton"));
    connect(startButton_, &QPushButton::clicked, this, [this] { pickTime(true); });
    endButton_ = makeButton(QString(), ButtonKind::outlined, QStringLiteral("bedtime"));
    endButton_->setObjectName(QStringLiteral("endTimeButton"));
    connect(endButton_, &QPushButton::clicked, this, [this] { pickTime(false); });
    auto* allDay = makeButton(QStringLiteral("All day"), ButtonKind::text, QStringLiteral("clear"));
    allDay->setObjectName(QStringLiteral("allDayButton"));
    // An empty start means opening and an empty end means midnight, so clearing both makes the
    // item available all day.
    connect(allDay, &QPushButton::clicked, this, [this] {
      startText_.clear();
      endText_.clear();
      redraw();
    });
    times->addWidget(startButton_);
    times->addWidget(endButton_);
    times->addWidget(allDay);
    box->addWidget(timeBox);
    box->addWidget(smallLabel(QStringLiteral(
        "Examples: choose Friday only for Haleem. For items after 5pm, set Start 17:00 and leave "
        "End as Midnight.")));
  }

  // Channels.
  {
    auto* frame = section(column);
    auto* box = new QVBoxLayout(frame);
    box->addWidget(
        makeLabel(QStringLiteral("Channel pricing and visibility"), TextStyle::titleSmall, 700));
    box->addWidget(
        smallLabel(QStringLiteral("Use this for delivery markups, hiding items from "
                                  "customer/staff menus, and external menu IDs.")));
    for (const QString& channel : menu_text::outsideChannels()) {
      auto* toggle =
          addSwitch(box, QStringLiteral("channelShown-") + channel,
                    models::menuChannelLabel(channel), nullptr, channelSubtitle(channel));
      toggle->setChecked(channelShown_[channel]);
      connect(toggle, &QCheckBox::clicked, this, [this, channel](bool on) {
        channelShown_[channel] = on;
        redraw();
      });
      channelSwitch_[channel] = toggle;
      // Delivery gets a list of rider prices and an add button in place of a price field. It
      // therefore has no entry in channelPrice_ or channelExternalId_, and code that goes through
      // all channels must check for one, as save() does.
      if (channel == QStringLiteral("delivery")) {
        auto* riders = new QWidget;
        riderRows_ = new QVBoxLayout(riders);
        riderRows_->setContentsMargins(0, 0, 0, 0);
        box->addWidget(riders);
        auto* add = makeButton(QStringLiteral("Add Delivery Rider Price"), ButtonKind::tonal,
                               QStringLiteral("add"));
        add->setObjectName(QStringLiteral("addRiderButton"));
        // -1 stands for a new entry.
        connect(add, &QPushButton::clicked, this, [this] { editRider(-1); });
        box->addWidget(add, 0, Qt::AlignLeading);
        continue;
      }
      auto* fields = new QHBoxLayout;
      auto* priceLabel = new QLabel;
      auto* price = lineEdit(QStringLiteral("channelPrice-") + channel,
                             menu_form::channelPriceText(item, channel));
      auto* external = lineEdit(QStringLiteral("channelExternalId-") + channel,
                                item ? item->channelOverride(channel).externalItemId : QString(),
                                QStringLiteral("Optional"));
      fields->addWidget(labeled(priceLabel, price));
      fields->addWidget(labeled(new QLabel(QStringLiteral("External item ID")), external));
      box->addLayout(fields);
      channelPrice_[channel] = price;
      channelPriceLabel_[channel] = priceLabel;
      channelExternalId_[channel] = external;
    }
  }

  // Picture.
  preview_ =
      new MenuItemImage(scope_.services().imageFetcher, item ? item->localImagePath : QString(),
                        QStringLiteral("fastfood"), 44);
  preview_->setObjectName(QStringLiteral("itemPicturePreview"));
  preview_->setFixedHeight(150);
  column->addWidget(preview_);
  picture_ = lineEdit(QStringLiteral("itemPicture"));
  // A chosen picture is a long data address: the field's usual limit of 32767 characters would
  // cut it. Too long a text is refused whole at save instead.
  picture_->setMaxLength(std::numeric_limits<int>::max());
  // Has to follow the raised length limit: set earlier, a long saved picture would be cut to the
  // old limit and then saved in that cut form.
  if (item) picture_->setText(item->localImagePath);
  column->addWidget(labeled(new QLabel(QStringLiteral("Image URL or selected image")), picture_));
  pictureNote_ = makeLabel(QString(), TextStyle::bodySmall, 0, QColor(colors::error));
  pictureNote_->setObjectName(QStringLiteral("itemPictureNote"));
  column->addWidget(pictureNote_);
  // Shows at most one note, the first that applies: too long, then nothing for an empty source,
  // then not a picture source, then a failed load. The order matters, as an overlong data address
  // might also fail to load, and its size is the more useful reason.
  auto showNote = [this] {
    const QString source = preview_->source();
    const QString note = !menu_form::fitsPictureStorage(source) ? menu_form::pictureRefusedText()
                         : source.isEmpty()                     ? QString()
                         : !menu_form::isShownPictureSource(source)
                             ? menu_form::pictureNotShownText()
                         // A link or data address the preview could not make a picture of.
                         : preview_->failed() ? menu_form::pictureNotLoadedText()
                                              : QString();
    pictureNote_->setText(note);
    pictureNote_->setVisible(!note.isEmpty());
  };
  // The source is set before the note is worked out, because showNote reads it back from the
  // preview.
  auto showPicture = [this, showNote](const QString& text) {
    preview_->setSource(core::trimText(text));
    showNote();
  };
  // A load can fail well after the text was set, for instance with a web link, so the note is
  // worked out again at that moment.
  connect(preview_, &MenuItemImage::loadFailed, this, showNote);
  connect(picture_, &QLineEdit::textChanged, this, showPicture);
  // The saved text was put in before the connection above existed, so the first preview and note
  // need this call.
  showPicture(picture_->text());
  auto* pictureRow = new QHBoxLayout;
  chooseImage_ =
      makeButton(QStringLiteral("Choose Image"), ButtonKind::tonal, QStringLiteral("upload"));
  chooseImage_->setObjectName(QStringLiteral("chooseImageButton"));
  auto* clear = makeButton(QString(), ButtonKind::outlined, QStringLiteral("close"));
  clear->setObjectName(QStringLiteral("clearImageButton"));
  clear->setToolTip(QStringLiteral("Clear image"));
  // Clearing the text is enough: textChanged runs showPicture, which also empties the preview and
  // its note.
  connect(clear, &QPushButton::clicked, this, [this] { picture_->clear(); });
  pictureRow->addWidget(chooseImage_, 1);
  pictureRow->addWidget(clear);
  column->addLayout(pictureRow);
  picker_ = new MenuImagePicker(scope_.services().fileDialogs, this);
  connect(chooseImage_, &QPushButton::clicked, picker_, &MenuImagePicker::pick);
  // Keeps a second pick from starting while the first is still at work.
  connect(picker_, &MenuImagePicker::busyChanged, chooseImage_,
          [this](bool busy) { chooseImage_->setEnabled(!busy); });
  connect(picker_, &MenuImagePicker::finished, this, [this](const MenuImageResult& result) {
    if (result.dataUrl && !result.dataUrl->isEmpty()) {
      // The chosen picture goes through the same text field as a typed link, so preview, note and
      // saving have a single path to follow.
      picture_->setText(*result.dataUrl);
      picture_->setCursorPosition(0);  // its readable start, not the end of the base64
      return;
    }
    showSnackBar(
        this, result.refusal.isEmpty() ? QStringLiteral("No image was selected.") : result.refusal);
  });

  // Recipe.
  auto* recipeHead = new QHBoxLayout;
  auto* recipeTitle = makeLabel(QStringLiteral("Ingredients"), TextStyle::titleSmall, 700);
  recipeTitle->setWordWrap(false);
  recipeHead->addWidget(recipeTitle, 1);
  auto* addLine = makeButton(QStringLiteral("Add"), ButtonKind::text, QStringLiteral("add"));
  addLine->setObjectName(QStringLiteral("addIngredientButton"));
  connect(addLine, &QPushButton::clicked, this, [this] {
    const auto stock = scope_.store().activeBranchInventory();
    if (stock.empty()) {
      showSnackBar(this, QStringLiteral("Add stock items first, then link them as ingredients."));
      return;
    }
    // Starts with the first stock item and no quantity. A line left like this does no harm: save()
    // leaves out lines without a positive quantity.
    recipe_.push_back(
        {models::MenuIngredient{stock.front()->id, stock.front()->name, 0, stock.front()->lastCost},
         QString()});
    redraw();
  });
  recipeHead->addWidget(addLine);
  column->addLayout(recipeHead);
  auto* lines = new QWidget;
  ingredientRows_ = new QVBoxLayout(lines);
  ingredientRows_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(lines);
  column->addStretch(1);

  QPushButton* save = nullptr;
  outer->addLayout(dialogButtons(this, QStringLiteral("itemCancel"), QStringLiteral("itemSave"),
                                 QStringLiteral("Save"), &save));
  connect(save, &QPushButton::clicked, this, &MenuItemEditorDialog::save);
}

// Brings the widgets in line with the form values, and every handler that changes one ends here.
// It must not touch what lives only in the fields, such as names, descriptions and typed prices,
// or a press on a switch would wipe the user's input.
void MenuItemEditorDialog::redraw() {
  const auto& store = scope_.store();
  const bool fixed = fixedFlag();

  // Refilled each time, so the list follows the store if categories change while the dialog is
  // open. If the chosen one is gone, findData gives -1 and nothing is selected.
  category_->clear();
  for (const auto& category : store.categories()) category_->addItem(category->name, category->id);
  category_->setCurrentIndex(category_->findData(categoryId_));

  shareSwitch_->setChecked(shareAll_);
  redrawBranches();

  priceLabel_->setText(fixed ? QStringLiteral("Base price")
                             : QStringLiteral("Default amount (optional)"));
  for (auto& row : sizes_) {
    // A size price can be typed only for a ticked size in a fixed-price category. Disabling keeps
    // the text, so unticking and ticking again brings the typed price back.
    row.price->setEnabled(row.check->isChecked() && fixed);
    row.price->setPlaceholderText(fixed ? row.name + QStringLiteral(" price")
                                        : QStringLiteral("Manual amount"));
    row.price->setToolTip(row.price->placeholderText());
  }
  manualSizesNote_->setVisible(!fixed);

  outsideSwitch_->setChecked(outsideOrdering_);
  QStringList dayKeys;
  // An empty set is drawn as the "Every day" chip alone. With days 5 and 1 chosen, the keys are
  // "1" and "5".
  if (weekdays_.isEmpty()) dayKeys << QStringLiteral("every");
  for (const int day : menu_form::sortedWeekdays(weekdays_)) dayKeys << QString::number(day);
  weekdayChips_->setSelectedKeys(dayKeys);
  startButton_->setText(startText_.isEmpty()
                            ? QStringLiteral("Start: Opening")
                            : QStringLiteral("Start: ") + menu_text::displayTime(startText_));
  endButton_->setText(endText_.isEmpty()
                          ? QStringLiteral("End: Midnight")
                          : QStringLiteral("End: ") + menu_text::displayTime(endText_));

  for (auto& [channel, field] : channelPrice_) {
    // The text stays in a disabled field, but save() does not use it as a price while the category
    // takes manual amounts.
    field->setEnabled(fixed);
    field->setPlaceholderText(fixed ? QStringLiteral("Blank = base price") : QString());
    channelPriceLabel_[channel]->setText(fixed ? QStringLiteral("Channel price override")
                                               : QStringLiteral("Manual amount category"));
  }
  for (auto& [channel, toggle] : channelSwitch_) toggle->setChecked(channelShown_[channel]);
  redrawRiders();
  redrawIngredients();
}

// Offers the active branches only. A chosen id without a chip stays in branchIds_ all the same, so
// saving does not silently take the item out of a branch that is not shown here.
void MenuItemEditorDialog::redrawBranches() {
  std::vector<ChipGroup::Entry> entries;
  QStringList chosen;
  for (const auto& branch : scope_.store().activeBranches()) {
    entries.push_back({branch->id, branch->name});
    if (branchIds_.contains(branch->id)) chosen << branch->id;
  }
  branchChips_->setChips(entries);
  branchChips_->setSelectedKeys(chosen);
  branchChips_->setVisible(!shareAll_);
}

// Rebuilds all rider rows from riders_. The handlers below hold indexes and ids, which stay right
// because each change to riders_ is followed by a redraw that replaces the rows.
void MenuItemEditorDialog::redrawRiders() {
  clearLayout(riderRows_);
  if (riders_.empty()) {
    auto* none = smallLabel(QStringLiteral("No delivery rider prices added."));
    none->setObjectName(QStringLiteral("noRiderPrices"));
    riderRows_->addWidget(none);
    return;
  }
  for (std::size_t i = 0; i < riders_.size(); ++i) {
    const auto& entry = *riders_[i];
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("riderRow-%1").arg(i));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->addWidget(new IconView(QStringLiteral("delivery_dining"), 22, QColor(colors::primary)));
    auto* texts = new QVBoxLayout;
    const QString key = entry.normalizedProviderKey();
    auto* title = makeLabel(core::isBlank(entry.riderName) ? key : entry.riderName,
                            TextStyle::labelLarge, 600);
    title->setObjectName(QStringLiteral("riderTitle"));
    QString subtitle = QStringLiteral("Provider: ") + key;
    if (entry.priceOverride && *entry.priceOverride > 0.0001) {
      subtitle += QStringLiteral(" - Price ") + core::amountText(*entry.priceOverride);
    }
    if (!core::isBlank(entry.externalItemId)) {
      subtitle += QStringLiteral(" - External ID ") + core::trimText(entry.externalItemId);
    }
    auto* sub = smallLabel(subtitle);
    sub->setObjectName(QStringLiteral("riderSubtitle"));
    texts->addWidget(title);
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    auto* edit = new QPushButton;
    edit->setObjectName(QStringLiteral("editRider-%1").arg(i));
    edit->setToolTip(QStringLiteral("Edit delivery rider price"));
    edit->setIcon(materialIcon(QStringLiteral("edit"), QColor(colors::primary)));
    edit->setFlat(true);
    const int index = static_cast<int>(i);
    connect(edit, &QPushButton::clicked, this, [this, index] { editRider(index); });
    auto* remove = new QPushButton;
    remove->setObjectName(QStringLiteral("removeRider-%1").arg(i));
    remove->setToolTip(QStringLiteral("Remove delivery rider price"));
    remove->setIcon(materialIcon(QStringLiteral("delete"), QColor(colors::error)));
    remove->setFlat(true);
    // Copied, because entry refers into riders_ and the handler runs long after this loop, when
    // that object may have been replaced.
    const QString id = entry.id;
    connect(remove, &QPushButton::clicked, this, [this, id] {
      std::erase_if(riders_, [&](const auto& candidate) { return candidate->id == id; });
      redraw();
    });
    line->addWidget(edit);
    line->addWidget(remove);
    riderRows_->addWidget(row);
  }
}

// Opens the rider dialog for the entry at index, or for a new one when the index is out of range.
// It returns at once; the result arrives later through saved, and Cancel changes nothing.
void MenuItemEditorDialog::editRider(int index) {
  const models::DeliveryRiderPrice* entry =
      index >= 0 && index < static_cast<int>(riders_.size()) ? riders_[index].get() : nullptr;
  auto* dialog = new DeliveryRiderPriceDialog(entry, this);
  // The handler goes by id and not by index, so it still meets the right entry if the list has
  // changed by the time the dialog is saved.
  const QString editedId = entry ? entry->id : QString();
  connect(dialog, &DeliveryRiderPriceDialog::saved, this,
          [this, editedId](const models::DeliveryRiderPrice& result) {
            if (editedId.isEmpty()) {
              riders_.push_back(std::make_shared<models::DeliveryRiderPrice>(result));
            } else {
              for (auto& candidate : riders_) {
                if (candidate->id == editedId) {
                  // The entry is replaced as a whole at its old place, so the order of the rows
                  // does not change.
                  candidate = std::make_shared<models::DeliveryRiderPrice>(result);
                }
              }
            }
            redraw();
          });
  openInFirstField(dialog);
}

// Rebuilds the recipe rows, and is more than drawing: a line whose stock item cannot be kept is
// changed in recipe_ itself, so that what is shown is also what will be saved.
void MenuItemEditorDialog::redrawIngredients() {
  clearLayout(ingredientRows_);
  const auto& store = scope_.store();
  const auto stock = store.activeBranchInventory();
  if (recipe_.empty()) {
    auto* none = smallLabel(QStringLiteral(
        "No ingredients added yet. Add stock items first, then link quantities here."));
    none->setObjectName(QStringLiteral("noIngredients"));
    ingredientRows_->addWidget(none);
    return;
  }
  auto inActiveBranch = [&](const QString& id) -> std::shared_ptr<const models::InventoryItem> {
    for (const auto& candidate : stock) {
      if (candidate->id == id) return candidate;
    }
    return nullptr;
  };
  // Searches the stock of all branches, to tell an item that belongs to another branch from one
  // that no longer exists.
  auto anywhere = [&](const QString& id) -> std::shared_ptr<const models::InventoryItem> {
    for (const auto& candidate : store.inventory()) {
      if (candidate->id == id) return candidate;
    }
    return nullptr;
  };
  for (std::size_t i = 0; i < recipe_.size(); ++i) {
    // A reference on purpose, as the repair below writes to the stored line.
    RecipeLine& recipe = recipe_[i];
    std::shared_ptr<const models::InventoryItem> shown =
        inActiveBranch(recipe.line.inventoryItemId);
    // A shared item's line for another branch's stock stays as it is: that branch sells it.
    const auto otherBranchStock = shown ? nullptr : anywhere(recipe.line.inventoryItemId);
    // Needs all three: the item is not in the active branch's stock, it does exist elsewhere, and
    // the menu item was saved as shared.
    const bool keepOtherBranchLine = !shown && otherBranchStock && sharedAcrossBranches();
    // Otherwise the line takes the active branch's first stock item with its name and last cost,
    // while the quantity stays as typed. With no stock in the branch there is nothing to switch
    // to, so the line keeps its old id and the combo box shows no selection.
    if (!shown && !keepOtherBranchLine && !stock.empty()) {
      shown = stock.front();
      recipe.line.inventoryItemId = shown->id;
      recipe.line.name = shown->name;
      recipe.line.unitCost = shown->lastCost;
    }
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("ingredient-%1-%2").arg(i).arg(recipe.line.inventoryItemId));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("ingredientItem-%1").arg(i));
    combo->setToolTip(QStringLiteral("Stock item"));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(4);
    // The other branch's stock item is added to the choices, as the list below holds only the
    // active branch's. Without it the line could not be shown as selected.
    if (keepOtherBranchLine) {
      combo->addItem(otherBranchStock->name + QStringLiteral(" (") +
                         core::enumName(otherBranchStock->unit) + QLatin1Char(')'),
                     otherBranchStock->id);
    }
    for (const auto& candidate : stock) {
      combo->addItem(candidate->name + QStringLiteral(" (") + core::enumName(candidate->unit) +
                         QLatin1Char(')'),
                     candidate->id);
    }
    combo->setCurrentIndex(combo->findData(recipe.line.inventoryItemId));
    const int index = static_cast<int>(i);
    connect(combo, &QComboBox::activated, this, [this, combo, index](int choice) {
      const QString id = combo->itemData(choice).toString();
      // Looks through all branches' stock, because the list can also hold the kept item of another
      // branch. Name and cost are copied into the line along with the id, so they always belong to
      // the same stock item.
      for (const auto& candidate : scope_.store().inventory()) {
        if (candidate->id != id) continue;
        auto& target = recipe_[static_cast<std::size_t>(index)].line;
        target.inventoryItemId = candidate->id;
        target.name = candidate->name;
        target.unitCost = candidate->lastCost;
      }
      redraw();
    });
    // The unit is the field's hint, taken from whichever stock item the row shows. If there is
    // none, the hint is just "Qty".
    const auto unitOf = shown ? shown : keepOtherBranchLine ? otherBranchStock : nullptr;
    auto* quantity = lineEdit(QStringLiteral("ingredientQty-%1").arg(i), recipe.quantityText,
                              unitOf ? core::enumName(unitOf->unit) : QStringLiteral("Qty"));
    quantity->setToolTip(quantity->placeholderText());
    // Does not call redraw(): that would replace the field while the user is typing and lose the
    // cursor. textEdited also leaves out changes made by code. Unreadable text counts as 0 in the
    // number, while the text itself is kept for save().
    connect(quantity, &QLineEdit::textEdited, this, [this, index](const QString& text) {
      auto& target = recipe_[static_cast<std::size_t>(index)];
      target.quantityText = text;
      target.line.quantity = readNumber(text).value_or(0);
    });
    auto* cost = smallLabel(QStringLiteral("Cost ") + core::amountText(recipe.line.unitCost));
    cost->setWordWrap(false);
    auto* remove = new QPushButton;
    remove->setObjectName(QStringLiteral("removeIngredient-%1").arg(i));
    remove->setToolTip(QStringLiteral("Remove ingredient"));
    remove->setIcon(materialIcon(QStringLiteral("delete"), QColor(colors::error)));
    remove->setFlat(true);
    // The index is safe to use since each added or removed line rebuilds the rows, so a visible
    // row always carries its current place in recipe_.
    connect(remove, &QPushButton::clicked, this, [this, index] {
      recipe_.erase(recipe_.begin() + index);
      redraw();
    });
    line->addWidget(combo, 2);
    line->addWidget(quantity, 1);
    line->addWidget(cost);
    line->addWidget(remove);
    ingredientRows_->addWidget(row);
  }
}

// Opens the time picker for the start or the end of the outside ordering hours. It begins at the
// stored time, or at the store's current local time when none is set or the text cannot be read.
void MenuItemEditorDialog::pickTime(bool start) {
  const QString current = start ? startText_ : endText_;
  auto time = menu_text::timeOfDayFromText(current);
  if (!time) {
    const core::DateTime now = scope_.store().now().toLocal();
    time = std::make_pair(now.hour(), now.minute());
  }
  auto* dialog = new TimeOfDayDialog(time->first, time->second, this);
  connect(dialog, &TimeOfDayDialog::chosen, this, [this, start](const QString& text) {
    (start ? startText_ : endText_) = text;
    redraw();
  });
  // open() returns at once, so the chosen time comes only through the signal above.
  dialog->open();
}

// Collects all values first, then checks them, then saves. Nothing reaches the store before the
// last check has passed, and the first failed check shows its message and leaves the dialog open
// as it was.
void MenuItemEditorDialog::save() {
  auto& store = scope_.store();
  // 1-6: the values as they will be stored.
  const QString name = core::trimText(name_->text());
  const QString nameAr = core::trimText(nameAr_->text());
  const QString description = core::trimText(description_->toPlainText());
  const QString descriptionAr = core::trimText(descriptionAr_->toPlainText());
  const auto typedPrice = readNumber(price_->text());
  const auto typedCost = readNumber(cost_->text());
  double price = typedPrice.value_or(0);
  const double cost = typedCost.value_or(0);
  const bool fixed = fixedFlag();
  std::vector<std::shared_ptr<models::MenuIngredient>> ingredients;
  bool negativeQuantity = false;
  // Goes by the typed text: "0.5" is kept as a line, a blank or "0" is left out, and "-1" only
  // sets a flag here, so that the message comes in its turn among the checks.
  for (const auto& recipe : recipe_) {
    const auto quantity = readNumber(recipe.quantityText);
    if (quantity && *quantity < 0) negativeQuantity = true;
    if (quantity && *quantity > 0) {
      auto line = std::make_shared<models::MenuIngredient>(recipe.line);
      line->quantity = *quantity;
      ingredients.push_back(line);
    }
  }
  tsl::ordered_set<QString> branchIds;
  if (!shareAll_) {
    // branchIds_ has no order of its own, so the chosen ids are first taken in the order of the
    // store's branches. The ordered set ignores an id it already holds, so the second loop adds
    // only those the store does not know.
    for (const auto& branch : store.branches()) {
      if (branchIds_.contains(branch->id)) branchIds.insert(branch->id);
    }
    for (const QString& id : branchIds_) branchIds.insert(id);  // ids of no branch stay
    // Sharing is off here, and an empty list would be read as all branches, so the active branch
    // steps in.
    if (branchIds.empty()) {
      if (const auto active = store.activeBranch()) branchIds.insert(active->id);
    }
  }
  std::vector<std::shared_ptr<models::MenuItemSizeOption>> sizes;
  bool negativeSize = false;
  for (const auto& row : sizes_) {
    if (!row.check->isChecked()) continue;
    // With manual amounts the size is kept but its price is saved as 0, and a negative text left
    // in the disabled field is not held against the user.
    const auto typed = readNumber(row.price->text());
    if (fixed && typed && *typed < 0) negativeSize = true;
    sizes.push_back(std::make_shared<models::MenuItemSizeOption>(
        models::MenuItemSizeOption{row.id, row.name, fixed ? typed.value_or(0) : 0}));
  }
  std::map<QString, menu_form::ChannelForm> channels;
  bool negativeChannel = false;
  for (const QString& channel : menu_text::outsideChannels()) {
    menu_form::ChannelForm form;
    form.shown = channelShown_[channel];
    // False for delivery, which has no fields of its own: only its switch goes into the form.
    if (channelPrice_.contains(channel)) {
      form.priceText = channelPrice_[channel]->text();
      form.externalIdText = channelExternalId_[channel]->text();
      const auto typed = readNumber(form.priceText);
      if (fixed && typed && *typed < 0) negativeChannel = true;
    }
    channels[channel] = form;
  }

  // 7-10: the checks, in order.
  if (name.isEmpty()) {
    showSnackBar(this, QStringLiteral("Enter a menu item name."));
    return;
  }
  // Negative values are refused before the base price is filled in from a size, so a typed -1 gets
  // its own message and is not quietly replaced. The base price and cost are checked in manual
  // categories too.
  if ((typedPrice && *typedPrice < 0) || (typedCost && *typedCost < 0) || negativeSize ||
      negativeChannel) {
    showSnackBar(this, menu_form::kNegativePrice);
    return;
  }
  if (negativeQuantity) {
    showSnackBar(this, menu_form::kNegativeQuantity);
    return;
  }
  // The base price may be left out when sizes are priced: with Small at 1.25 and Large at 2
  // ticked, it becomes 1.25. It is the first ticked row that counts, not the cheapest. If that row
  // has no price either, the next check refuses.
  if (fixed && price <= 0 && !sizes.empty()) price = sizes.front()->price;
  if (fixed && price <= 0) {
    showSnackBar(this, QStringLiteral("Enter a valid sale price."));
    return;
  }
  // Reached with a valid base price, yet a single ticked size without a price still refuses the
  // save. Manual categories skip this, as their size prices are all 0.
  if (fixed &&
      std::any_of(sizes.begin(), sizes.end(), [](const auto& size) { return size->price <= 0; })) {
    showSnackBar(this, QStringLiteral("Enter a valid price for each size."));
    return;
  }

  // 11: one store call.
  const QString typedPicture = core::trimText(picture_->text());
  // Judged on the trimmed text, the same as the preview was given, so the outcome agrees with the
  // note under the field.
  const bool pictureKept = menu_form::fitsPictureStorage(typedPicture);
  // Text that is no picture source is still saved; the flag only adds a remark to the final
  // message. An empty field counts as fine, since having no picture is a valid choice.
  const bool pictureShown = typedPicture.isEmpty() || menu_form::isShownPictureSource(typedPicture);
  store::InMemoryPosStore::MenuItemDetails details{
      .categoryId = categoryId_,
      .name = name,
      .nameAr = nameAr,
      .description = description,
      .descriptionAr = descriptionAr,
      .price = price,
      .cost = cost,
      // A picture too large to keep leaves the item's earlier one as it was.
      .localImagePath = pictureKept ? typedPicture
                        : item_     ? item_->localImagePath
                                    : QString(),
      .ingredients = ingredients,
      .sizeOptions = sizes,
      .externalOrderingEnabled = outsideOrdering_,
      .externalOrderingWeekdays = menu_form::sortedWeekdays(weekdays_),
      .externalOrderingStartTime = startText_,
      .externalOrderingEndTime = endText_,
      .channelOverrides = menu_form::buildChannelOverrides(channels, fixed),
      .deliveryRiderPrices = {},
      .branchIds = branchIds,
  };
  for (const auto& rider : riders_) {
    // Handed over as fresh copies, so the stored item does not share objects with this dialog.
    details.deliveryRiderPrices.push_back(std::make_shared<models::DeliveryRiderPrice>(*rider));
  }
  // Taken before closing: the message has to appear on the window that remains.
  QWidget* screen = parentWidget();
  const bool isNew = !item_;
  if (isNew) {
    store.addMenuItem(details);
  } else {
    store.updateMenuItem(item_, details);
  }
  // 12.
  const QString saved =
      isNew ? QStringLiteral("Menu item saved.") : QStringLiteral("Menu item updated.");
  // A picture that was too large takes the place of the usual message, although the item's other
  // values were passed on. Text that is kept but not shown is added after the usual message
  // instead.
  showSnackBar(screen, !pictureKept    ? menu_form::pictureRefusedText()
                       : !pictureShown ? saved + u' ' + menu_form::pictureNotShownText()
                                       : saved);
  accept();
}

}  // namespace ui
