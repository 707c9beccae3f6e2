/*
 * Asks for what a menu item still needs before it goes into the cart: a size, when it has any, and
 * an amount, when its price is not fixed. entryFor() is the way in: it answers directly when
 * nothing has to be asked, and otherwise runs the dialog and waits. submit() checks the input,
 * stores the finished entry and accepts, after which entryFor() reads it. sizes_ and amount_ exist
 * only when their part is shown, so code using them tests for that first.
 */
#include "ui/widgets/menu_item_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/amount.h"
#include "core/lenient.h"
#include "ui/theme/theme.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/dialog_focus.h"
#include "ui/widgets/input_guards.h"
#include "ui/widgets/refresh.h"

namespace ui {

MenuItemDialog::MenuItemDialog(const models::MenuCategory* category, const QString& currency,
                               std::shared_ptr<const models::MenuItem> item, const QString& languageCode,
                               int contentWidth, QWidget* parent)
    : QDialog(parent), item_(std::move(item)), fixedPrice_(isFixedPriceItem(category)) {
  setObjectName(QStringLiteral("menuItemDialog"));
  setWindowTitle(item_->nameForLanguage(languageCode));
  setModal(true);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  auto* title = makeLabel(item_->nameForLanguage(languageCode), TextStyle::titleLarge, 0,
                          QColor(colors::onSurface), this);
  title->setObjectName(QStringLiteral("menuItemTitle"));
  column->addWidget(title);

  // The content is `contentWidth` wide where the window has room, and scrolls when it is short.
  auto* scroll = new DialogScrollArea(this);
  auto* content = new QWidget(scroll);
  // Kept at 220 or less, so the content can become narrower than contentWidth in a small window.
  content->setMinimumWidth(std::min(contentWidth, 220));
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(10);
  // The 48 makes up for the column's left and right margins of 24 each: a content width of 400
  // asks for a dialog of 448.
  setDialogWidth(this, contentWidth + 48);

  if (!item_->sizeOptions.empty()) {
    body->addWidget(makeLabel(QStringLiteral("Size"), TextStyle::bodyMedium, 700, {}, content));
    sizes_ = new ChipGroup(ChipGroup::Selection::single, content);
    sizes_->setObjectName(QStringLiteral("menuItemSizeChips"));
    std::vector<ChipGroup::Entry> chips;
    for (const auto& size : item_->sizeOptions) {
      // Empty entries get no chip, and submit() passes over them too.
      if (!size) continue;
      // With a fixed price the size decides what is paid, so its price is on the chip. Otherwise
      // the amount is typed and the name is enough.
      const QString label = fixedPrice_
                                ? size->name + QLatin1Char(' ') + moneyLabel(currency, size->price)
                                : size->name;
      chips.push_back({size->id, label});
    }
    sizes_->setChips(chips);
    // The first size is chosen from the start, so the user can add the item without touching the
    // chips.
    if (!chips.empty()) sizes_->setSelectedKey(chips.front().key);
    body->addWidget(sizes_);
  }

  if (!fixedPrice_) {
    body->addWidget(makeLabel(QStringLiteral("Amount (") + currency + QLatin1Char(')'),
                              TextStyle::bodySmall, 0, QColor(colors::onSurfaceVariant), content));
    amount_ = new QLineEdit(content);
    amount_->setObjectName(QStringLiteral("menuItemAmount"));
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // A price above 0 is offered as the starting amount; otherwise the field stays empty.
    if (item_->price > 0) amount_->setText(core::amountText(item_->price, 3));
    // textEdited fires for the user's typing but not for setText(), and the old error goes away
    // with the first change.
    connect(amount_, &QLineEdit::textEdited, this, [this] { setShown(error_, false); });
    submitOnEnter(amount_, this, [this] { submit(); });
    body->addWidget(amount_);
  }

  error_ = makeLabel(QString(), TextStyle::bodySmall, 0, QColor(colors::error), content);
  error_->setObjectName(QStringLiteral("menuItemError"));
  error_->hide();
  body->addWidget(error_);
  body->addStretch(1);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = makeButton(QStringLiteral("Cancel"), ButtonKind::text, {}, this);
  cancel->setObjectName(QStringLiteral("menuItemCancel"));
  cancel->setAutoDefault(false);
  auto* add = makeButton(QStringLiteral("Add"), ButtonKind::filled, {}, this);
  add->setObjectName(QStringLiteral("menuItemAdd"));
  // With auto-default off on both buttons the dialog has no default button for Enter to press; in
  // the amount field Enter reaches submit() through submitOnEnter().
  add->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(add);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(add, &QPushButton::clicked, this, &MenuItemDialog::submit);
}

std::optional<CartEntry> MenuItemDialog::entryFor(QWidget* parent,
                                                  const std::shared_ptr<const models::MenuItem>& item,
                                                  const models::MenuCategory* category,
                                                  const QString& currency,
                                                  const QString& languageCode,
                                                  const QString& channel, int contentWidth) {
  // Nothing to choose and nothing to type, so no dialog opens.
  if (isFixedPriceItem(category) && item->sizeOptions.empty()) {
    return directCartEntry(item, channel);
  }
  MenuItemDialog dialog(category, currency, item, languageCode, contentWidth, parent);
  focusFirstField(&dialog);
  // exec() blocks until the dialog closes. The dialog lives on the stack, so its entry is taken
  // before this returns; cancelling gives no entry.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.entry();
}

void MenuItemDialog::submit() {
  // A text that is not a number counts as 0, and only more than 0 is an amount.
  const double amount = amount_ ? core::lenient::parseDoubleText(amount_->text()).value_or(0) : 0;
  // Written as a negation so that NaN is refused along with 0 and negative amounts. Fixed-price
  // items have no amount field and skip the check.
  if (!fixedPrice_ && !(amount > 0)) {
    error_->setText(QStringLiteral("Enter a valid amount."));
    setShown(error_, true);
    return;
  }
  CartEntry entry{item_};
  if (sizes_) {
    // The chips know only the size's id, so the size itself is looked up again. If no id matches,
    // the entry's size is left as it was created.
    const QString id = sizes_->selectedKey();
    for (const auto& size : item_->sizeOptions) {
      if (size && size->id == id) {
        entry.size = size;
        break;
      }
    }
  }
  if (!fixedPrice_) entry.manualAmount = amount;
  // Stored before accept(), because accept() ends the exec() that entryFor() is waiting in.
  entry_ = entry;
  accept();
}

}  // namespace ui
