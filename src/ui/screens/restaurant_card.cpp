/*
 * Shows one restaurant record as a card: a line with title and email that opens and closes a body
 * with details, two links to copy and action buttons. The constructor builds all widgets once and
 * rebuild() fills them from record_, so setRecord() can change the record without making new
 * widgets or closing the card. Every way of opening or closing it ends in setExpandedState(),
 * which keeps the flag, the body and the arrow in step. Editing, PIN reset, owner login and
 * deletion are left to dialogs, which get the card and the scope.
 */
#include "ui/screens/restaurant_card.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

#include "app/pos_store_scope.h"
#include "core/text.h"
#include "identity/router_login_page.h"
#include "ui/screens/console_links.h"
#include "ui/screens/restaurant_card_dialogs.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/fitted_text.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/wrapping_text.h"

namespace ui {

namespace {

// Each detail row is a layout of its own, so this fixed width is what makes the values start at
// the same place in every row.
constexpr int kInfoLabelWidth = 108;

// The collapsed line: a click anywhere on it (outside its buttons) opens or closes the card.
class HeaderArea : public QWidget {
 public:
  // The function must not be empty, since it is called without a check.
  HeaderArea(std::function<void()> onClick, QWidget* parent)
      : QWidget(parent), onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // The click counts on release, and only with the left button and the pointer still inside the
  // line, so a press that is dragged away does nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      onClick_();
    }
    // The event is still passed on after the callback has run, so the callback must not destroy
    // this widget.
    QWidget::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> onClick_;
};

QToolButton* iconButton(const QString& icon, const QColor& color, const QString& tooltip,
                        const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(materialIcon(icon, color));
  button->setIconSize(QSize(22, 22));
  button->setToolTip(tooltip);
  // The button has an icon but no text, so the tooltip also serves as the name that a screen
  // reader announces.
  button->setAccessibleName(tooltip);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

using WrappingValue = WrappingText;

// Turns a label into part of an object name: "Admin PIN Reset" becomes "AdminPINReset". Rewording
// a label therefore also changes the names by which its widgets are found.
QString nameKey(const QString& label) {
  QString key = label;
  key.remove(u' ');
  return key;
}

}  // namespace

namespace {

// The rows of the card's details: each label with the text it shows of the record.
struct CardInfoRow {
  QString label;
  // A plain function pointer, so the functions in the table cannot capture anything and have to
  // take all they show from the record.
  QString (*text)(const models::AdminRestaurantRecord&);
};

// The order here is the order on the card, and a row added here needs no other change: the
// constructor makes its widgets and rebuild() fills them. The table lives as long as the program,
// so the cards can keep pointers to its rows.
const CardInfoRow kCardInfoRows[] = {
    {QStringLiteral("Restaurant"),
     [](const models::AdminRestaurantRecord& r) { return console::emptyText(r.restaurantName); }},
    {QStringLiteral("Owner"),
     [](const models::AdminRestaurantRecord& r) { return console::emptyText(r.ownerName); }},
    {QStringLiteral("Email"),
     [](const models::AdminRestaurantRecord& r) { return console::emptyText(r.email); }},
    {QStringLiteral("Phone"),
     [](const models::AdminRestaurantRecord& r) { return console::emptyText(r.phone); }},
    {QStringLiteral("Address"),
     [](const models::AdminRestaurantRecord& r) { return console::emptyText(r.address); }},
    {QStringLiteral("Domain"),
     [](const models::AdminRestaurantRecord& r) { return console::emptyText(r.domain); }},
    {QStringLiteral("Firestore"),
     [](const models::AdminRestaurantRecord& r) { return console::emptyText(r.firestorePath); }},
    {QStringLiteral("Requested"),
     [](const models::AdminRestaurantRecord& r) { return console::dateText(r.requestedAt); }},
    {QStringLiteral("Admin PIN Reset"),
     [](const models::AdminRestaurantRecord& r) { return console::adminPinResetStatus(r); }},
    {QStringLiteral("Quorvel"),
     [](const models::AdminRestaurantRecord& r) {
       return r.quorvelEnabled ? QStringLiteral("Active") : QStringLiteral("Disabled");
     }},
};

}  // namespace

// Holds the widgets that are needed again after construction. They belong to their Qt parents;
// this class only points to them.
class RestaurantCard::Parts {
 public:
  ElidedLabel* title = nullptr;
  QLabel* subtitle = nullptr;
  QToolButton* expand = nullptr;
  QWidget* body = nullptr;
  Chip* quorvelChip = nullptr;
  // Each pair joins a row of the table with the widget that shows it, so rebuild() needs no lookup
  // by label.
  std::vector<std::pair<const CardInfoRow*, WrappingValue*>> infoValues;
  WrappingValue* webLink = nullptr;
  QToolButton* copyWebLink = nullptr;
  WrappingValue* quorvelLink = nullptr;
  QToolButton* copyQuorvelLink = nullptr;
  QPushButton* copyLoginHtml = nullptr;
  // Kept as a flag of its own, because the visibility of the body would also read as false while
  // the card itself is hidden.
  bool expanded = false;
};

// Builds the closed line first and the body after it. Texts that depend on the record stay empty
// until the rebuild() at the end.
RestaurantCard::RestaurantCard(app::PosStoreScope& scope,
                               const models::AdminRestaurantRecord& record, QWidget* parent)
    : QWidget(parent), scope_(scope), record_(record), parts_(new Parts) {
  setObjectName(QStringLiteral("restaurantCard"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QFrame* card = makeCard(this);
  outer->addWidget(card);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Collapsed line.
  auto* header = new HeaderArea([this] { setExpandedState(!parts_->expanded); }, card);
  header->setObjectName(QStringLiteral("restaurantCardHeader"));
  auto* line = new QHBoxLayout(header);
  line->setContentsMargins(16, 10, 8, 10);
  line->setSpacing(12);
  auto* avatar = new QLabel(header);
  avatar->setFixedSize(40, 40);
  avatar->setAlignment(Qt::AlignCenter);
  // Drawn for the screen's pixel ratio, so the icon stays sharp on a high-density display.
  avatar->setPixmap(materialPixmap(QStringLiteral("store"), 22, QColor(colors::onPrimaryContainer),
                                   devicePixelRatioF()));
  // The radius is half of the label's fixed side of 40, which makes the square a circle.
  avatar->setStyleSheet(QStringLiteral("background: #DBE4FF; border-radius: 20px;"));
  line->addWidget(avatar);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  parts_->title = new ElidedLabel(QString(), 1, header);
  parts_->title->setObjectName(QStringLiteral("restaurantCardTitle"));
  setTextStyle(parts_->title, TextStyle::titleMedium, 600, QColor(colors::onSurface));
  parts_->subtitle = new ElidedLabel(QString(), 1, header);
  parts_->subtitle->setObjectName(QStringLiteral("restaurantCardSubtitle"));
  setTextStyle(parts_->subtitle, TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant));
  texts->addWidget(parts_->title);
  texts->addWidget(parts_->subtitle);
  // The texts take all the spare width, which pushes the two buttons to the end of the line.
  line->addLayout(texts, 1);
  QToolButton* deleteIcon = iconButton(QStringLiteral("delete_outline"), QColor(colors::error),
                                       QStringLiteral("Delete restaurant"),
                                       QStringLiteral("deleteRestaurantIcon"), header);
  // Opens the same dialog as the Delete button in the body, so a restaurant can be deleted without
  // opening the card.
  connect(deleteIcon, &QToolButton::clicked, this,
          [this] { openDeleteRestaurantDialog(this, scope_); });
  line->addWidget(deleteIcon);
  parts_->expand = iconButton(QStringLiteral("expand_more"), QColor(colors::onSurfaceVariant),
                              QString(), QStringLiteral("restaurantCardExpand"), header);
  // The button lies inside the clickable line but handles its own clicks, so the line does not
  // toggle the card a second time.
  connect(parts_->expand, &QToolButton::clicked, this,
          [this] { setExpandedState(!parts_->expanded); });
  line->addWidget(parts_->expand);
  column->addWidget(header);

  // Expanded body.
  parts_->body = new QWidget(card);
  parts_->body->setObjectName(QStringLiteral("restaurantCardBody"));
  auto* body = new QVBoxLayout(parts_->body);
  body->setContentsMargins(16, 0, 16, 16);
  body->setSpacing(6);

  auto* chipRow = new QHBoxLayout;
  parts_->quorvelChip =
      new Chip(QStringLiteral("Quorvel"), QStringLiteral("wifi_tethering"), parts_->body);
  parts_->quorvelChip->setObjectName(QStringLiteral("quorvelChip"));
  // The chip is only a sign that the phone menu is on, so it can be neither switched nor reached
  // with the keyboard.
  parts_->quorvelChip->setCheckable(false);
  parts_->quorvelChip->setFocusPolicy(Qt::NoFocus);
  chipRow->addWidget(parts_->quorvelChip);
  chipRow->addStretch(1);
  body->addLayout(chipRow);

  for (const CardInfoRow& info : kCardInfoRows) {
    const QString& label = info.label;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* caption =
        makeLabel(label, TextStyle::bodyMedium, 700, QColor(colors::onSurface), parts_->body);
    caption->setFixedWidth(kInfoLabelWidth);
    // A long value may wrap onto several lines; the caption then stays beside the first one.
    caption->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    auto* value = new WrappingValue(parts_->body);
    value->setObjectName(QStringLiteral("info_") + nameKey(label));
    row->addWidget(caption, 0, Qt::AlignTop);
    row->addWidget(value, 1);
    body->addLayout(row);
    // Keeping the address is fine because info refers to the table's own row and not to a copy
    // made for the loop.
    parts_->infoValues.emplace_back(&info, value);
  }

  // Builds one row with a link and its copy button, and stores both widgets through the given
  // pointers. These must point to fields of Parts, because the click handler goes on using one of
  // them after the constructor has returned.
  auto copyable = [&](const QString& label, WrappingValue** value, QToolButton** copy) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(12);
    row->addWidget(
        new IconView(QStringLiteral("link"), 22, QColor(colors::onSurfaceVariant), parts_->body), 0,
        Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        makeLabel(label, TextStyle::bodyLarge, 0, QColor(colors::onSurface), parts_->body));
    *value = new WrappingValue(parts_->body);
    (*value)->setObjectName(nameKey(label) + QStringLiteral("Value"));
    setTextStyle(*value, TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant));
    texts->addWidget(*value);
    row->addLayout(texts, 1);
    *copy =
        iconButton(QStringLiteral("content_copy"), QColor(colors::primary), QStringLiteral("Copy"),
                   QStringLiteral("copy") + nameKey(label), parts_->body);
    // The text is read at the time of the click, so the copy is the link now shown, also after
    // setRecord(). The label is captured by value and the pointer leads to a field of Parts, so
    // neither refers to a local that is gone.
    connect(*copy, &QToolButton::clicked, this,
            [this, label, value] { copyText(label, (*value)->toPlainText()); });
    row->addWidget(*copy, 0, Qt::AlignVCenter);
    body->addLayout(row);
  };
  // The label also gives the object names: here "RestaurantWebLinkValue" for the text and
  // "copyRestaurantWebLink" for the button.
  copyable(QStringLiteral("Restaurant Web Link"), &parts_->webLink, &parts_->copyWebLink);
  copyable(QStringLiteral("Quorvel Link"), &parts_->quorvelLink, &parts_->copyQuorvelLink);

  auto* actions = new QWidget(parts_->body);
  actions->setObjectName(QStringLiteral("restaurantCardActions"));
  auto* flow = new FlowLayout(actions, 8);
  flow->setContentsMargins(0, 10, 0, 0);
  // Returns the button, so the caller can connect it or keep it, as is done for the login page's
  // button.
  auto action = [&](const QString& text, const QString& icon, const QString& name) {
    QPushButton* b = makeButton(text, ButtonKind::outlined, icon, actions);
    b->setObjectName(name);
    flow->addWidget(b);
    return b;
  };
  connect(action(QStringLiteral("Edit Details"), QStringLiteral("edit"),
                 QStringLiteral("editDetailsButton")),
          &QPushButton::clicked, this, [this] { openEditRestaurantDialog(this, scope_); });
  connect(action(QStringLiteral("Reset Admin PIN"), QStringLiteral("key"),
                 QStringLiteral("resetAdminPinButton")),
          &QPushButton::clicked, this, [this] { openResetAdminPinDialog(this, scope_); });
  connect(action(QStringLiteral("Create Owner Login"), QStringLiteral("admin_panel_settings"),
                 QStringLiteral("createOwnerLoginButton")),
          &QPushButton::clicked, this, [this] { openCreateOwnerLoginDialog(this, scope_); });
  parts_->copyLoginHtml = action(QStringLiteral("Copy login.html"), QStringLiteral("code"),
                                 QStringLiteral("copyLoginHtmlButton"));
  connect(parts_->copyLoginHtml, &QPushButton::clicked, this, [this] {
    // The page is made from the record as it is at the click. When none can be made, nothing is
    // copied and no message appears.
    if (const auto html = identity::adminRestaurantLoginHtml(record_)) {
      copyText(QStringLiteral("Quorvel login.html"), *html);
    }
  });
  // No icon name is passed, because the icon is set on the next line in the error colour to match
  // the red text.
  QPushButton* remove = action(QStringLiteral("Delete"), QString(), QStringLiteral("deleteButton"));
  remove->setIcon(materialIcon(QStringLiteral("delete_forever"), QColor(colors::error)));
  remove->setStyleSheet(QStringLiteral("QPushButton { color: #BA1A1A; }"));
  connect(remove, &QPushButton::clicked, this,
          [this] { openDeleteRestaurantDialog(this, scope_); });
  body->addWidget(actions);

  column->addWidget(parts_->body);
  // Agrees with the flag, which starts as false, and with the arrow, which already points down, so
  // setExpandedState() is not needed here.
  parts_->body->hide();
  rebuild();
}

// Frees only the struct of pointers. The widgets are deleted afterwards by the QWidget base class,
// as children of the card.
RestaurantCard::~RestaurantCard() { delete parts_; }

// Only texts and enabled states change, so a card that is open stays open when its record is
// replaced.
void RestaurantCard::setRecord(const models::AdminRestaurantRecord& record) {
  record_ = record;
  rebuild();
}

bool RestaurantCard::isExpanded() const { return parts_->expanded; }

void RestaurantCard::setExpanded(bool expanded) { setExpandedState(expanded); }

// Sets the flag, the body and the arrow together. Calling it with the present state changes
// nothing that can be seen.
void RestaurantCard::setExpandedState(bool expanded) {
  parts_->expanded = expanded;
  parts_->body->setVisible(expanded);
  parts_->expand->setIcon(
      materialIcon(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                   QColor(colors::onSurfaceVariant)));
}

// The label is used only in the message, such as "Quorvel Link copied"; the clipboard gets the
// value alone.
void RestaurantCard::copyText(const QString& label, const QString& value) {
  QGuiApplication::clipboard()->setText(value);
  showSnackBar(this, label + QStringLiteral(" copied"));
}

// Writes everything that depends on the record. It runs at the end of the constructor and after
// each setRecord(), so a new widget that shows part of the record has to be filled here.
void RestaurantCard::rebuild() {
  using namespace console;
  syncText(parts_->title, emptyText(record_.restaurantName));
  syncText(parts_->subtitle, emptyText(record_.email));
  // The chip disappears when the phone menu is off, while the "Quorvel" row of the details stays
  // and reads "Disabled".
  setShown(parts_->quorvelChip, record_.quorvelEnabled);
  for (const auto& [info, value] : parts_->infoValues) value->setValue(info->text(record_));
  const QString web = restaurantWebLink(record_);
  const QString menu = quorvelLink(record_);
  parts_->webLink->setValue(web);
  parts_->quorvelLink->setValue(menu);
  // A lone dash is what the card shows for a missing link. Its copy button is switched off then,
  // so the dash does not end up on the clipboard.
  parts_->copyWebLink->setEnabled(web != QStringLiteral("-"));
  parts_->copyQuorvelLink->setEnabled(menu != QStringLiteral("-"));
  // A phone-menu link that is no web address gives no page (it would send guests elsewhere).
  parts_->copyLoginHtml->setEnabled(!core::isBlank(record_.customerMenuLink) &&
                                    identity::adminRestaurantLoginHtml(record_).has_value());
}

}  // namespace ui
