/*
 * Lists the branches, the cash counters of the active branch, and its locations with their tables,
 * and lets the user change them. The buttons do not touch the rows: they call the store or open a
 * dialog, and a store watcher then runs refresh(). Each refresh builds a list of keys from the
 * store and hands it to syncRows(), which keeps the widgets whose keys are still there, so an
 * opened location stays open. Texts, badges and enabled states are then written again on kept and
 * new rows alike. The button handlers hold weak pointers or counter names, not rows, and so
 * survive a record that has gone.
 */
#include "ui/screens/locations_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/pos_store_scope.h"
#include "core/text.h"
#include "store/pos_store.h"
#include "ui/screens/locations_screen_dialogs.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/back_office_parts.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/status_badge.h"
#include "ui/widgets/store_watch.h"

namespace ui {

namespace {

// The record's address as hexadecimal text, for example "1f40". Two live records cannot share one,
// so records with equal names still get separate rows. The text cannot contain a slash, which the
// counter keys rely on.
QString recordKey(const void* record) {
  return QString::number(reinterpret_cast<quintptr>(record), 16);
}

// A row of a section: a leading icon, a title over a subtitle, and actions (a badge, then icon
// buttons). From 620 px on it is a list row with the actions at the trailing end; below that the
// actions go under the texts: at the trailing end for a plain row, at the leading side, under
// the subtitle, for the header of an expandable row.
class TileRow : public QWidget {
 public:
  // The kind matters in the narrow form alone, where it decides which layout takes the actions.
  enum class Kind { action, expansionHeader };

  TileRow(const QString& icon, Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    // Box layouts, not a grid: they measure wrapping texts at the width they get.
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(16, 10, 12, 10);
    outer_->setSpacing(8);
    line_ = new QHBoxLayout;
    line_->setSpacing(16);
    outer_->addLayout(line_);
    icon_ = new IconView(icon, 24, QColor(colors::onSurfaceVariant), this);
    // Title and subtitle sit in a widget of their own, so arrange() can move them as one item and,
    // for a header, put the actions into the same column.
    texts_ = new QWidget(this);
    auto* column = new QVBoxLayout(texts_);
    textColumn_ = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    title_ = makeLabel(QString(), TextStyle::bodyLarge, 500, QColor(colors::onSurface), texts_);
    title_->setObjectName(QStringLiteral("title"));
    subtitle_ =
        makeLabel(QString(), TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant), texts_);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    column->addWidget(title_);
    column->addWidget(subtitle_);
    actions_ = new QWidget(this);
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    badge_ = new StatusBadge(QString(), QColor(colors::success), actions_);
    badge_->setObjectName(QStringLiteral("badge"));
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    // Makes the first placement: until here the icon, the texts and the actions are in no layout.
    // The row starts in the wide form, and the first resize to a narrow width switches it.
    arrange(false);
  }

  void setTexts(const QString& title, const QString& subtitle) {
    syncText(title_, title);
    syncText(subtitle_, subtitle);
    // A hidden label takes no room in a box layout, so a row without a subtitle does not keep the
    // 4 px gap below its title.
    setShown(subtitle_, !subtitle.isEmpty());
  }
  void setBadge(const QString& text, QRgb color) { badge_->setBadge(text, QColor(color)); }

  // Buttons appear after the badge in the order of the calls. The name matters beyond styling: the
  // refresh functions find a button again by it to enable or disable it.
  QPushButton* addAction(const QString& icon, const QString& tooltip, const QString& name) {
    auto* button = makeIconButton(icon, tooltip, name, actions_);
    static_cast<QHBoxLayout*>(actions_->layout())->addWidget(button, 0, Qt::AlignVCenter);
    return button;
  }

  bool stacked() const { return stacked_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The limit belongs to the wide form: with a limit of 620, a width of 619 is stacked and 620
    // is not.
    const bool stacked = width() < LocationsScreen::kStackedBelowWidth;
    // Rearranging just when the limit is crossed matters, because arrange() invalidates the layout
    // and would otherwise cause new layout work on every resize.
    if (stacked != stacked_) arrange(stacked);
  }

 private:
  // Takes the movable parts out of wherever they are and puts them back for the wanted form, so it
  // works from either form and also for the first placement.
  void arrange(bool stacked) {
    stacked_ = stacked;
    setProperty("stacked", stacked);
    // removeWidget() does nothing when the layout does not hold the widget. All three layouts that
    // may hold the actions can therefore be tried without recording which one has them.
    line_->removeWidget(icon_);
    line_->removeWidget(texts_);
    line_->removeWidget(actions_);
    outer_->removeWidget(actions_);
    textColumn_->removeWidget(actions_);
    // 4 px more than the column's own spacing puts it 8 px under the subtitle.
    const bool underSubtitle = stacked && kind_ == Kind::expansionHeader;
    actions_->layout()->setContentsMargins(0, underSubtitle ? 4 : 0, 0, 0);
    // Stacked, the icon stays at the top beside the title even when the texts wrap over several
    // lines; in the wide form it is centred on the row.
    line_->addWidget(icon_, 0, stacked ? Qt::AlignTop : Qt::AlignVCenter);
    line_->addWidget(texts_, 1, stacked ? Qt::Alignment() : Qt::AlignVCenter);
    if (!stacked) {
      line_->addWidget(actions_, 0, Qt::AlignVCenter | Qt::AlignTrailing);
    } else if (kind_ == Kind::action) {
      // Under the icon and the texts, at the trailing end.
      outer_->addWidget(actions_, 0, Qt::AlignTrailing);
    } else {
      // Part of the subtitle, 8 px under it, at the leading side.
      textColumn_->addWidget(actions_, 0, Qt::AlignLeading);
    }
    // The texts now wrap at another width: the rows above measure this one again.
    texts_->updateGeometry();
    updateGeometry();
  }

  Kind kind_;
  QVBoxLayout* outer_;
  QHBoxLayout* line_;
  QVBoxLayout* textColumn_;
  IconView* icon_;
  QWidget* texts_;
  QLabel* title_;
  QLabel* subtitle_;
  QWidget* actions_;
  StatusBadge* badge_;
  bool stacked_ = true;
};

// A row of a section in its own card.
class CardRow : public QFrame {
 public:
  // The frame takes the given name, which may be empty when the caller sets it later, as the
  // branch rows do. The row inside is called "tile" in every card.
  CardRow(const QString& icon, const QString& name, QWidget* parent) : QFrame(parent) {
    setObjectName(name);
    markAsCard(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    row = new TileRow(icon, TileRow::Kind::action, this);
    row->setObjectName(QStringLiteral("tile"));
    layout->addWidget(row);
  }
  // Owned by the card as its child widget; callers use it to set texts and badge and to add
  // buttons.
  TileRow* row;
};

// A location: its header row opens and closes the tables under it; opening it selects it.
class LocationCard : public QFrame {
 public:
  class Header : public TileRow {
   public:
    Header(LocationCard* card)
        : TileRow(QStringLiteral("storefront"), Kind::expansionHeader, card), card_(card) {
      setCursor(Qt::PointingHandCursor);
    }

   protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
      // The release must fall inside the header, so moving the pointer off before letting go
      // cancels the click, as with a push button. Clicks on the icon buttons are handled by those
      // buttons and do not open or close the card.
      if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        card_->toggle();
        return;
      }
      // Other buttons and releases outside go to the base class, so they keep their usual
      // handling.
      TileRow::mouseReleaseEvent(event);
    }

   private:
    LocationCard* card_;
  };

  // The id goes into the object names of the card, its header and its body, so that each can be
  // found for one given location. The callback must be set, since toggle() calls it without a
  // test.
  LocationCard(const QString& id, std::function<void()> onExpand, QWidget* parent)
      : QFrame(parent), onExpand_(std::move(onExpand)) {
    setObjectName(QStringLiteral("locationRow_") + id);
    markAsCard(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header = new Header(this);
    header->setObjectName(QStringLiteral("locationHeader_") + id);
    layout->addWidget(header);
    body = new QWidget(this);
    body->setObjectName(QStringLiteral("locationTables_") + id);
    tables = new QVBoxLayout(body);
    tables->setContentsMargins(24, 0, 0, 8);
    tables->setSpacing(0);
    // Hidden from the start to agree with expanded_, which begins as false; toggle() flips both
    // together.
    body->hide();
    layout->addWidget(body);
  }

  bool expanded() const { return expanded_; }
  void toggle() {
    expanded_ = !expanded_;
    setShown(body, expanded_);
    setProperty("expanded", expanded_);
    // Comes last, so a refresh set off by the callback finds the card in its finished state.
    // Closing does not call it, so a location stays selected after its card is closed.
    if (expanded_) onExpand_();
  }

  Header* header;
  QWidget* body;
  QVBoxLayout* tables;
  // The rows shown in `tables`, by record key. syncRows() updates the map and the layout together,
  // so rows must not be added to one of them alone.
  QHash<QString, TileRow*> tableRows;

 private:
  std::function<void()> onExpand_;
  bool expanded_ = false;
};

// Makes `layout` hold exactly the widgets of `keys`, in that order: rows already shown are kept
// (with their state), new ones made by `make`, others deleted.
template <typename W, typename Make>
void syncRows(QVBoxLayout* layout, QHash<QString, W*>& rows, const QStringList& keys, Make make) {
  // erase() returns the next position, so the iterator is advanced by hand just for the rows that
  // stay.
  for (auto it = rows.begin(); it != rows.end();) {
    if (keys.contains(it.key())) {
      ++it;
      continue;
    }
    layout->removeWidget(it.value());
    // Deletion is put off until control is back in the event loop, and the row would stay visible
    // until then.
    it.value()->hide();
    // Unnamed until it is gone: another branch's counter may have the same name.
    it.value()->setObjectName(QString());
    // Not deleted at once, because a refresh may be running inside a click handler of a button in
    // this very row, such as its remove button.
    it.value()->deleteLater();
    it = rows.erase(it);
  }
  for (int i = 0; i < keys.size(); ++i) {
    // For a new key, operator[] adds an empty entry, and the reference lets the widget from `make`
    // go straight into it. `make` must therefore not change `rows`, or the reference could dangle.
    W*& row = rows[keys[i]];
    if (!row) row = make(keys[i]);
    // A new row has index -1 and is inserted, while a kept row moves when its place differs. With
    // A, B, C shown and keys A, C, B, C moves from 2 to 1, and B is then already at 2. Keys must
    // be distinct, as one widget cannot stand in two places.
    if (layout->indexOf(row) != i) {
      layout->removeWidget(row);
      layout->insertWidget(i, row);
    }
  }
}

// Parts are trimmed before the test, so one made of blanks leaves no stray separator: "B1", " "
// and "555" give "B1 - 555".
QString joinedNonEmpty(std::initializer_list<QString> parts) {
  QStringList kept;
  for (const QString& p : parts) {
    const QString t = core::trimText(p);
    if (!t.isEmpty()) kept.append(t);
  }
  return kept.join(QStringLiteral(" - "));
}

QLabel* sectionHeading(const QString& text, QWidget* parent) {
  return makeLabel(text, TextStyle::titleLarge, 700, QColor(colors::onSurface), parent);
}

}  // namespace

// Builds what stays for good: headings, add buttons and three empty row layouts. The rows
// themselves come from refresh() at the end, through the same path that later store changes take.
LocationsScreen::LocationsScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("locationsScreen"));
  QVBoxLayout* column = makeScrollingColumn(this, QStringLiteral("locationsScroll"));
  QWidget* page = column->parentWidget();

  // The heading takes the spare width, which pushes the button to the trailing edge. The lambda
  // captures locals by reference and is used inside this constructor alone.
  auto headingRow = [&](QLabel* heading, QPushButton* button) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(heading, 1);
    if (button) row->addWidget(button, 0, Qt::AlignVCenter);
    column->addLayout(row);
  };
  // The layout is added to the column before any row exists, so its parentWidget() is the page.
  // The refresh functions use that as the parent of new rows.
  auto rowsLayout = [&] {
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    column->addLayout(rows);
    return rows;
  };

  // Branches.
  auto* addBranch =
      makeButton(QStringLiteral("Add Branch"), ButtonKind::filled, QStringLiteral("add"), page);
  addBranch->setObjectName(QStringLiteral("addBranch"));
  // Without a record the dialog is opened for adding; the edit buttons below pass the record or
  // counter name to the same kind of function.
  connect(addBranch, &QPushButton::clicked, this, [this] { openBranchDialog(this, scope_); });
  headingRow(sectionHeading(QStringLiteral("Branches"), page), addBranch);
  branchRows_ = rowsLayout();
  column->addSpacing(12);

  // Cash counters of the active branch.
  countersHeading_ = sectionHeading(QString(), page);
  countersHeading_->setObjectName(QStringLiteral("countersHeading"));
  auto* addCounter =
      makeButton(QStringLiteral("Add Counter"), ButtonKind::filled, QStringLiteral("add"), page);
  addCounter->setObjectName(QStringLiteral("addCounter"));
  connect(addCounter, &QPushButton::clicked, this, [this] { openCashCounterDialog(this, scope_); });
  headingRow(countersHeading_, addCounter);
  counterRows_ = rowsLayout();
  column->addSpacing(12);

  // Locations and their tables.
  locationsHeading_ = sectionHeading(QString(), page);
  locationsHeading_->setObjectName(QStringLiteral("locationsHeading"));
  column->addWidget(locationsHeading_);
  auto* buttons = new QWidget(page);
  auto* flow = new FlowLayout(buttons, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  auto* addLocation = makeButton(QStringLiteral("Add Location"), ButtonKind::filled,
                                 QStringLiteral("add_location_alt"), buttons);
  addLocation->setObjectName(QStringLiteral("addLocation"));
  connect(addLocation, &QPushButton::clicked, this, [this] { openLocationDialog(this, scope_); });
  auto* addTable = makeButton(QStringLiteral("Add Table"), ButtonKind::outlined,
                              QStringLiteral("table_restaurant"), buttons);
  addTable->setObjectName(QStringLiteral("addTable"));
  connect(addTable, &QPushButton::clicked, this, [this] { openTableDialog(this, scope_); });
  flow->addWidget(addLocation);
  flow->addWidget(addTable);
  column->addWidget(buttons);
  locationRows_ = rowsLayout();
  // Takes up the height left over, so short lists stay at the top instead of being spread out.
  column->addStretch(1);

  using store::RecordKind;
  // The branches with their counters, the active branch's locations and tables; of the store's
  // own fields the chosen branch and location (not the order counter every new order moves).
  auto* watcher = watchStore(
      scope_, this,
      {RecordKind::branch, RecordKind::location, RecordKind::table, RecordKind::storeFields},
      [this] {
        // The selection is stored after the redraw, so the filter below compares the next change
        // with what is on screen now.
        refresh();
        keepShownSelection();
      });
  watcher->watchOnly(RecordKind::storeFields, [this](const QString&) {
    const store::InMemoryPosStore& store = scope_.store();
    // True when the chosen branch or location is no longer the one on screen. Either matters: a
    // new branch changes the counters and locations, a new location moves its badge.
    return store.selectedBranchId() != shownBranchId_ ||
           store.selectedLocationId() != shownLocationId_;
  });
  // Gives the filter a starting value to compare with; without it, the first change to the store's
  // fields would be compared with a selection that was never on screen.
  keepShownSelection();
  refresh();
}

void LocationsScreen::keepShownSelection() {
  shownBranchId_ = scope_.store().selectedBranchId();
  shownLocationId_ = scope_.store().selectedLocationId();
}

// The three parts each read the store afresh. The last two follow the active branch, so choosing
// another branch replaces the counter rows and location cards.
void LocationsScreen::refresh() {
  refreshBranches();
  refreshCounters();
  refreshLocations();
}

// Shows inactive branches too, with their select button disabled. The keys are built in the order
// of store.branches(), and the second loop relies on that by using one index for both.
void LocationsScreen::refreshBranches() {
  store::InMemoryPosStore& store = scope_.store();
  const auto active = store.activeBranch();
  QStringList keys;
  for (const auto& b : store.branches()) keys.append(recordKey(b.get()));
  // The card is made without a name or buttons; the loop below adds both, as it has the branch at
  // hand while this function gets just the key.
  syncRows(branchRows_, branchWidgets_, keys, [&](const QString&) -> QWidget* {
    return new CardRow(QStringLiteral("store"), QString(), branchRows_->parentWidget());
  });
  for (std::size_t i = 0; i < store.branches().size(); ++i) {
    const auto branch = store.branches()[i];
    auto* card = static_cast<CardRow*>(branchWidgets_.value(keys[static_cast<int>(i)]));
    card->setObjectName(QStringLiteral("branchRow_") + branch->id);
    TileRow* row = card->row;
    row->setTexts(branch->name, joinedNonEmpty({branch->code, branch->address, branch->phone}));
    // Tested first, so the chosen branch reads "Selected" and not "Active". Both sides are
    // pointers: it is the same record that counts, not equal contents.
    if (branch == active) {
      row->setBadge(QStringLiteral("Selected"), colors::primary);
    } else if (branch->active) {
      row->setBadge(QStringLiteral("Active"), colors::success);
    } else {
      row->setBadge(QStringLiteral("Inactive"), colors::muted);
    }
    auto* select = row->findChild<QPushButton*>(QStringLiteral("select"));
    // The missing button marks a newly made row. Without this test each refresh would add three
    // more buttons to the rows that are kept.
    if (!select) {
      // The record behind the row never changes; the actions look it up again when pressed.
      std::weak_ptr<const models::RestaurantBranch> weak = branch;
      select = row->addAction(QStringLiteral("check_circle"), QStringLiteral("Select branch"),
                              QStringLiteral("select"));
      connect(select, &QPushButton::clicked, this, [this, weak] {
        // The weak pointer does not keep a removed branch alive; if the record has gone, the click
        // does nothing.
        if (auto b = weak.lock()) {
          showRefusal(this, scope_.store().selectBranch(b->id),
                      QStringLiteral("Only an active branch can be selected."));
        }
      });
      auto* edit = row->addAction(QStringLiteral("edit"), QStringLiteral("Edit branch"),
                                  QStringLiteral("edit"));
      connect(edit, &QPushButton::clicked, this, [this, weak] {
        if (auto b = weak.lock()) openBranchDialog(this, scope_, b);
      });
      auto* deactivate =
          row->addAction(QStringLiteral("block"), QStringLiteral("Deactivate branch"),
                         QStringLiteral("deactivate"));
      connect(deactivate, &QPushButton::clicked, this, [this, weak] {
        auto b = weak.lock();
        // The button is disabled for the main branch alone, so the other reasons come to light
        // here: the store refuses, and the message names them.
        if (b && !scope_.store().deactivateBranch(b)) {
          showSnackBar(this, QStringLiteral("Branch cannot be deactivated while it is the main "
                                            "branch, the last active branch, or has open orders."));
        }
      });
    }
    select->setEnabled(branch->active);
    row->findChild<QPushButton*>(QStringLiteral("deactivate"))
        ->setEnabled(branch->id != QString::fromUtf16(models::kMainBranchId));
  }
}

// Relies on the store having an active branch, as the pointer is used without a test. Counters are
// plain names inside the branch and not records, so the name has to be part of the key.
void LocationsScreen::refreshCounters() {
  store::InMemoryPosStore& store = scope_.store();
  const auto branch = store.activeBranch();
  syncText(countersHeading_, QStringLiteral("Cash Counters - ") + branch->name);
  const QString selected = branch->activeCashCounter();
  // Keyed by branch and name: another branch's counter "1" is another row.
  QStringList keys;
  for (const QString& counter : branch->cashCounters) {
    // Counter "2" of a branch at address 1f40 gets the key "1f40/2".
    keys.append(recordKey(branch.get()) + QLatin1Char('/') + counter);
  }
  syncRows(counterRows_, counterWidgets_, keys, [&](const QString& key) -> QWidget* {
    // Takes everything after the first slash, so a counter name that has a slash itself comes back
    // whole: "1f40/A/2" gives "A/2".
    const QString counter = key.section(QLatin1Char('/'), 1);
    auto* card = new CardRow(QStringLiteral("point_of_sale"),
                             QStringLiteral("counterRow_") + counter, counterRows_->parentWidget());
    TileRow* row = card->row;
    auto* select = row->addAction(QStringLiteral("check_circle"), QStringLiteral("Select counter"),
                                  QStringLiteral("select"));
    // The handlers capture the name by value. A renamed counter has another key and so gets a new
    // row with new handlers, and none is left acting on the old name.
    connect(select, &QPushButton::clicked, this, [this, counter] {
      // Refused when the counter went meanwhile (renamed or removed elsewhere).
      showRefusal(this, scope_.store().selectCashCounter(counter),
                  QStringLiteral("This cash counter is no longer in the branch."));
    });
    auto* edit = row->addAction(QStringLiteral("edit"), QStringLiteral("Edit counter"),
                                QStringLiteral("edit"));
    connect(edit, &QPushButton::clicked, this,
            [this, counter] { openCashCounterDialog(this, scope_, counter); });
    auto* remove = row->addAction(QStringLiteral("delete_outline"),
                                  QStringLiteral("Remove counter"), QStringLiteral("remove"));
    connect(remove, &QPushButton::clicked, this, [this, counter] {
      if (!scope_.store().removeCashCounter(counter)) {
        showSnackBar(this,
                     QStringLiteral("At least one cash counter is required for each branch."));
      }
    });
    return card;
  });
  for (int i = 0; i < keys.size(); ++i) {
    const QString& counter = branch->cashCounters[i];
    TileRow* row = static_cast<CardRow*>(counterWidgets_.value(keys[i]))->row;
    const bool isSelected = counter == selected;
    QString subtitle = isSelected ? QStringLiteral("Selected for this branch")
                                  : QStringLiteral("Available for this branch");
    // The drawer is added when one is set: a drawer called "Front" gives "Selected for this branch
    // - Drawer Front".
    const QString drawer = core::trimText(cashCounterSettingsOf(*branch, counter).drawerName);
    if (!drawer.isEmpty()) subtitle += QStringLiteral(" - Drawer ") + drawer;
    row->setTexts(QStringLiteral("Cash Counter #") + counter, subtitle);
    row->setBadge(isSelected ? QStringLiteral("Selected") : QStringLiteral("Ready"),
                  isSelected ? colors::primary : colors::success);
    row->findChild<QPushButton*>(QStringLiteral("select"))->setEnabled(!isSelected);
    // The last counter cannot be removed, so its button is disabled; the handler above still
    // reports a refusal by the store.
    row->findChild<QPushButton*>(QStringLiteral("remove"))
        ->setEnabled(branch->cashCounters.size() > 1);
  }
}

void LocationsScreen::refreshLocations() {
  store::InMemoryPosStore& store = scope_.store();
  const auto branch = store.activeBranch();
  syncText(locationsHeading_, QStringLiteral("Locations - ") + branch->name);
  std::vector<std::shared_ptr<const models::BusinessLocation>> shown;
  QStringList keys;
  for (const auto& l : store.locations()) {
    // Cards of another branch's locations drop out of the keys and are deleted with their open or
    // closed state; on return to that branch they start closed.
    if (l->branchId != branch->id) continue;
    shown.push_back(l);
    keys.append(recordKey(l.get()));
  }
  syncRows(locationRows_, locationWidgets_, keys, [&](const QString& key) -> QWidget* {
    std::shared_ptr<const models::BusinessLocation> location;
    // syncRows() passes just the key, so the record is looked up again. It is always found,
    // because the keys were made from this same list.
    for (const auto& l : shown) {
      if (recordKey(l.get()) == key) location = l;
    }
    std::weak_ptr<const models::BusinessLocation> weak = location;
    auto* card = new LocationCard(
        location->id,
        [this, weak] {
          // Runs when the card is opened. Selecting changes a field of the store that the watcher
          // follows, so the badges move in the refresh that comes from it.
          if (auto l = weak.lock()) scope_.store().selectLocation(l->id);
        },
        locationRows_->parentWidget());
    auto* edit = card->header->addAction(QStringLiteral("edit"), QStringLiteral("Edit location"),
                                         QStringLiteral("editLocation_") + location->id);
    connect(edit, &QPushButton::clicked, this, [this, weak] {
      if (auto l = weak.lock()) openLocationDialog(this, scope_, l);
    });
    auto* remove =
        card->header->addAction(QStringLiteral("delete_outline"), QStringLiteral("Remove location"),
                                QStringLiteral("removeLocation_") + location->id);
    connect(remove, &QPushButton::clicked, this, [this, weak] {
      if (auto l = weak.lock()) scope_.store().removeLocation(l);
    });
    return card;
  });

  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto& location = shown[i];
    auto* card = static_cast<LocationCard*>(locationWidgets_.value(keys[static_cast<int>(i)]));
    card->header->setTexts(location->name,
                           location->address + QStringLiteral(" - ") + location->taxNumber);
    const bool isSelected = location->id == store.selectedLocationId();
    card->header->setBadge(isSelected ? QStringLiteral("Selected") : QStringLiteral("Active"),
                           isSelected ? colors::primary : colors::success);

    // Tables are brought up to date in closed cards as well, so opening a card just has to show
    // its body.
    QStringList tableKeys;
    std::vector<std::shared_ptr<const models::DiningTable>> tables;
    for (const auto& t : store.tables()) {
      if (t->locationId != location->id) continue;
      tables.push_back(t);
      tableKeys.append(recordKey(t.get()));
    }
    // The same method one level down, with the card's own layout and map. A table that moves to
    // another location loses its row in this card and gets a new one in the other.
    syncRows(card->tables, card->tableRows, tableKeys, [&](const QString& key) -> TileRow* {
      std::shared_ptr<const models::DiningTable> table;
      for (const auto& t : tables) {
        if (recordKey(t.get()) == key) table = t;
      }
      std::weak_ptr<const models::DiningTable> weak = table;
      auto* row =
          new TileRow(QStringLiteral("table_restaurant"), TileRow::Kind::action, card->body);
      row->setObjectName(QStringLiteral("tableRow_") + table->id);
      // Every TileRow comes with a badge, but tables show their status in the subtitle. A widget
      // hidden explicitly stays hidden when the card is opened.
      row->findChild<StatusBadge*>(QStringLiteral("badge"))->hide();
      auto* rename = row->addAction(QStringLiteral("edit"), QStringLiteral("Rename table"),
                                    QStringLiteral("renameTable_") + table->id);
      connect(rename, &QPushButton::clicked, this, [this, weak] {
        if (auto t = weak.lock()) openTableDialog(this, scope_, t);
      });
      auto* remove =
          row->addAction(QStringLiteral("delete_outline"), QStringLiteral("Remove table"),
                         QStringLiteral("removeTable_") + table->id);
      connect(remove, &QPushButton::clicked, this, [this, weak] {
        if (auto t = weak.lock()) scope_.store().removeTable(t);
      });
      return row;
    });
    // Written for kept and new rows alike, since the function above sets no texts. A table "T1" in
    // section "Terrace" with 4 seats reads "T1 - Terrace" over "4 seats - " and its status.
    for (const auto& table : tables) {
      TileRow* row = card->tableRows.value(recordKey(table.get()));
      row->setTexts(table->name + QStringLiteral(" - ") + table->section,
                    QString::number(table->seats) + QStringLiteral(" seats - ") +
                        core::enumName(table->status));
    }
  }
}

}  // namespace ui
