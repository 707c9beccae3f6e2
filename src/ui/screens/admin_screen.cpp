/*
 * Shows the store's users as a column of cards, each with actions and a set of right chips that
 * write to the store directly. The screen watches user and branch records and runs refresh() when
 * they change; refresh() matches cards to users by object identity, reuses those that match and
 * creates the rest. A card holds its user weakly, so each action first checks that the user still
 * exists. Refusals appear as a snack bar on the screen, while editing and PIN resets open their
 * own dialogs.
 */
#include "ui/screens/admin_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/pos_store_scope.h"
#include "core/text.h"
#include "models/restaurant.h"
#include "store/pos_store.h"
#include "ui/screens/admin_screen_dialogs.h"
#include "ui/theme/theme.h"
#include "ui/widgets/back_office_parts.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/store_watch.h"

namespace ui {

namespace {

// Width and height in pixels; half of it is the corner radius, which makes the avatar a circle.
constexpr int kAvatarSize = 40;

}  // namespace

// The table is built on the first call and kept for later ones. A key without an entry comes back
// unchanged, so a new right shows its raw key until a label is added here.
QString rightLabel(const QString& key) {
  static const QHash<QString, QString> labels = {
      {QStringLiteral("staff_orders"), QStringLiteral("Staff orders")},
      {QStringLiteral("orders"), QStringLiteral("POS orders")},
      {QStringLiteral("kitchen"), QStringLiteral("Kitchen")},
      {QStringLiteral("menu"), QStringLiteral("Menu")},
      {QStringLiteral("inventory"), QStringLiteral("Inventory")},
      {QStringLiteral("cash"), QStringLiteral("Cash")},
      {QStringLiteral("print"), QStringLiteral("Print")},
      {QStringLiteral("reports"), QStringLiteral("Reports")},
      {QStringLiteral("settings"), QStringLiteral("Settings")},
      {QStringLiteral("users"), QStringLiteral("Users")},
      {QStringLiteral("accounting"), QStringLiteral("Accounting")},
      {QStringLiteral("admin"), QStringLiteral("Admin")},
  };
  return labels.value(key, key);
}

// The order comes from models::allRightKeys(), not from the label table, whose hash has no fixed
// order.
std::vector<ChipGroup::Entry> rightChipEntries() {
  std::vector<ChipGroup::Entry> entries;
  for (const QString& key : models::allRightKeys()) entries.push_back({key, rightLabel(key)});
  return entries;
}

// An empty set of ids means access to all branches, so it must be tested before any names are
// gathered. Names follow the store's order, and ids the store does not know are skipped: with ids
// {a, x} and only branch a in the store, the result names a alone.
QString branchAccessLabel(const store::InMemoryPosStore& store, const models::AppUser& user) {
  if (user.branchIds.empty()) return QStringLiteral("Branches: all");
  QStringList names;
  for (const auto& branch : store.branches()) {
    if (user.branchIds.contains(branch->id)) names.append(branch->name);
  }
  if (names.isEmpty()) return QStringLiteral("Branches: selected");
  return QStringLiteral("Branches: ") + names.join(QStringLiteral(", "));
}

// One user: avatar, name, cloud e-mail, branches and cashier number, the three actions, and the
// twelve rights as chips that switch the right at once.
class UserCard : public QFrame {
 public:
  // Dialogs open over `host`, the screen.
  UserCard(app::PosStoreScope& scope, std::shared_ptr<const models::AppUser> user, QWidget* host,
           QWidget* parent)
      : QFrame(parent), scope_(scope), host_(host), user_(user) {
    // The user's id is part of the object name, which keeps the cards apart when one is looked up
    // by name.
    setObjectName(QStringLiteral("userRow_") + user->id);
    markAsCard(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 12, 14);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    avatar_ = new QLabel(this);
    avatar_->setObjectName(QStringLiteral("avatar"));
    avatar_->setFixedSize(kAvatarSize, kAvatarSize);
    avatar_->setAlignment(Qt::AlignCenter);
    setTextStyle(avatar_, TextStyle::titleMedium, 700);
    // The two-string arg() call fills %1 and %2 together, and the next call fills %3 with 40 / 2 =
    // 20. The selector names the label so that the rule does not spread to other widgets.
    avatar_->setStyleSheet(
        QStringLiteral("QLabel#avatar { background: %1; color: %2; border-radius: %3px; }")
            .arg(QColor(colors::primaryContainer).name(), QColor(colors::onPrimaryContainer).name())
            .arg(kAvatarSize / 2));
    top->addWidget(avatar_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = makeLabel(QString(), TextStyle::titleMedium, 700, QColor(colors::onSurface), this);
    name_->setObjectName(QStringLiteral("userName"));
    email_ = makeLabel(QString(), TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant), this);
    email_->setObjectName(QStringLiteral("userEmail"));
    branches_ = makeLabel(QString(), TextStyle::bodySmall, 0, QColor(colors::muted), this);
    branches_->setObjectName(QStringLiteral("userBranches"));
    cashier_ = makeLabel(QString(), TextStyle::bodySmall, 0, QColor(colors::muted), this);
    cashier_->setObjectName(QStringLiteral("userCashier"));
    for (QLabel* label : {name_, email_, branches_, cashier_}) texts->addWidget(label);
    top->addLayout(texts, 1);

    // The handlers capture a weak pointer, so a card does not keep a user alive after the store
    // has let it go. A click on such a card does nothing.
    std::weak_ptr<const models::AppUser> weak = user;
    auto* reset = makeIconButton(QStringLiteral("lock_reset"), QStringLiteral("Reset PIN"),
                                 QStringLiteral("resetPin"), this);
    connect(reset, &QPushButton::clicked, this, [this, weak] {
      if (auto u = weak.lock()) openResetPinDialog(host_, scope_, u);
    });
    auto* edit = makeIconButton(QStringLiteral("edit"), QStringLiteral("Edit user"),
                                QStringLiteral("editUser"), this);
    connect(edit, &QPushButton::clicked, this, [this, weak] {
      if (auto u = weak.lock()) openUserDialog(host_, scope_, u);
    });
    auto* remove = makeIconButton(QStringLiteral("delete_outline"), QStringLiteral("Remove user"),
                                  QStringLiteral("removeUser"), this);
    connect(remove, &QPushButton::clicked, this, [this, weak] {
      auto u = weak.lock();
      if (!u) return;
      // Only a refusal is handled here. The card does not remove itself; AdminScreen::refresh()
      // decides which cards remain.
      if (const auto removed = scope_.store().removeUser(u); !removed) {
        showSnackBar(host_, removed.sentence());
      }
    });
    for (QPushButton* b : {reset, edit, remove}) top->addWidget(b, 0, Qt::AlignTop);
    column->addLayout(top);

    rights_ = new ChipGroup(ChipGroup::Selection::multiple, this);
    rights_->setObjectName(QStringLiteral("rights"));
    rights_->setChips(rightChipEntries());
    connect(rights_, &ChipGroup::selectionChanged, this, [this, weak](const QString& key) {
      // The locked pointer holds the user for the whole handler, so it stays valid through the
      // store call and the redraw of the chips.
      auto u = weak.lock();
      if (!u) return;
      if (const auto toggled = scope_.store().toggleRight(u, key); !toggled) {
        showSnackBar(host_, toggled.sentence());
      }
      // A refused toggle leaves the chip as the store has it.
      if (auto still = weak.lock()) showRights(*still);
    });
    column->addWidget(rights_);
  }

  // Meant for comparing identity: the lock ends with the call, so the pointer keeps nothing alive.
  // It is null once the user is gone.
  const models::AppUser* user() const { return user_.lock().get(); }

  // Copies the user's current values into the labels and chips. It does nothing when the user has
  // gone, leaving the old texts until the card is dropped.
  void refresh(const store::InMemoryPosStore& store) {
    const auto user = user_.lock();
    if (!user) return;
    const QString name = user->name;
    // The first character, whole also when it is a surrogate pair.
    const qsizetype first = name.size() > 1 && name.at(0).isHighSurrogate() ? 2 : 1;
    syncText(avatar_, name.isEmpty() ? QStringLiteral("?") : name.left(first));
    syncText(name_, name);
    const QString email = core::trimText(user->cloudEmail);
    // Trimming serves just to decide whether there is an address, so one made of spaces counts as
    // none; an existing address is shown as stored.
    syncText(email_, email.isEmpty() ? QStringLiteral("Local PIN only") : user->cloudEmail);
    syncText(branches_, branchAccessLabel(store, *user));
    const QString cashier = core::trimText(user->cashierNumber);
    // The text is set even without a number, but the line is then hidden, so a bare "Cash Counter
    // #" is not seen.
    syncText(cashier_, QStringLiteral("Cash Counter #") + cashier);
    setShown(cashier_, !cashier.isEmpty());
    showRights(*user);
  }

 private:
  // Replaces the whole selection with the rights the user holds, which also undoes a chip the
  // click had switched.
  void showRights(const models::AppUser& user) {
    QStringList held;
    for (const QString& key : user.rights) held.append(key);
    rights_->setSelectedKeys(held);
  }

  app::PosStoreScope& scope_;
  QWidget* host_;
  std::weak_ptr<const models::AppUser> user_;
  QLabel* avatar_;
  QLabel* name_;
  QLabel* email_;
  QLabel* branches_;
  QLabel* cashier_;
  ChipGroup* rights_;
};

AdminScreen::AdminScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("adminScreen"));
  QVBoxLayout* column = makeScrollingColumn(this, QStringLiteral("adminScroll"));
  // Widgets are created on the scrolled page rather than on the screen itself, so they move with
  // the scroll area.
  QWidget* page = column->parentWidget();

  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  top->addWidget(makeLabel(QStringLiteral("Users & Rights"), TextStyle::headlineSmall, 700,
                           QColor(colors::onSurface), page),
                 1);
  auto* add = makeButton(QStringLiteral("Add User"), ButtonKind::filled,
                         QStringLiteral("person_add"), page);
  add->setObjectName(QStringLiteral("addUser"));
  connect(add, &QPushButton::clicked, this, [this] { openUserDialog(this, scope_); });
  top->addWidget(add, 0, Qt::AlignVCenter);
  column->addLayout(top);

  rows_ = new QVBoxLayout;
  rows_->setSpacing(8);
  // Must happen before the first refresh(): new cards take rows_->parentWidget() as parent, and a
  // layout that is not yet installed has none.
  column->addLayout(rows_);
  column->addStretch(1);

  using store::RecordKind;
  // The users, and the branches their cards name.
  watchStore(scope_, this, {RecordKind::user, RecordKind::branch}, [this] { refresh(); });
  refresh();
}

// Builds the new list in the store's order. With cards for A and B and users B and C, B's card is
// reused, C gets a new one, and A's is left out of next. A user now represented by a different
// object gets a new card even if the id is the same.
void AdminScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  std::vector<UserCard*> next;
  next.reserve(store.users().size());
  for (const auto& user : store.users()) {
    const auto found = std::find_if(cards_.begin(), cards_.end(),
                                    [&](UserCard* c) { return c->user() == user.get(); });
    UserCard* card =
        found != cards_.end() ? *found : new UserCard(scope_, user, this, rows_->parentWidget());
    card->refresh(store);
    next.push_back(card);
  }
  // Takes both the old list and the new one, so the layout can be brought in line with the
  // difference rather than rebuilt.
  syncLayoutWidgets(rows_, cards_, std::move(next));
}

}  // namespace ui
