#include "ui/screens/floor_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "core/amount.h"
#include "models/ticket.h"
#include "store/pos_store.h"
#include "ui/screens/floor_screen_dialogs.h"
#include "ui/screens/ticket_editor_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/responsive_grid.h"
#include "ui/widgets/status_badge.h"
#include "ui/widgets/store_watch.h"

namespace ui {

namespace {

using models::DiningTable;
using models::TableStatus;

constexpr double kTableCardRatio = 1.65;

// A table's card: its name and status, the seats, and the total of the order on it. The whole
// card is the button.
class TableCard final : public QAbstractButton {
 public:
  explicit TableCard(const QString& tableId, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("tableCard-") + tableId);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // The face holds the layout, so that the grid asks the card itself for its height.
    face_ = new QWidget(this);
    face_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(face_);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    name_ = makeLabel(QString(), TextStyle::titleLarge, 800, QColor(colors::onSurface), face_);
    name_->setObjectName(QStringLiteral("tableName"));
    badge_ = new StatusBadge(QString(), QColor(), face_);
    badge_->setObjectName(QStringLiteral("tableStatus"));
    top->addWidget(name_, 1);
    top->addWidget(badge_, 0, Qt::AlignTop);
    column->addLayout(top);
    seats_ =
        makeLabel(QString(), TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant), face_);
    seats_->setObjectName(QStringLiteral("tableSeats"));
    column->addWidget(seats_);
    amount_ = makeLabel(QString(), TextStyle::titleMedium, 800, QColor(colors::onSurface), face_);
    amount_->setObjectName(QStringLiteral("tableAmount"));
    column->addWidget(amount_);
    column->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{name_, badge_, seats_, amount_}) {
      w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }

  void showTable(const DiningTable& table, const models::Ticket* ticket, const QString& currency) {
    syncText(name_, table.name);
    const QString status = core::enumName(table.status);
    if (badge_->text() != status) badge_->setBadge(status, tableStatusColor(table.status));
    syncText(seats_, QString::number(table.seats) + QStringLiteral(" seats"));
    syncText(amount_, ticket ? currency + u' ' + core::amountText(ticket->total()) : QString());
    setShown(amount_, ticket != nullptr);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    return std::max(static_cast<int>(width / kTableCardRatio),
                    face_->layout()->totalHeightForWidth(width));
  }
  QSize sizeHint() const override { return QSize(180, heightForWidth(180)); }

 protected:
  void resizeEvent(QResizeEvent*) override { face_->setGeometry(rect()); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Opaque, corners included, so that pressing a card repaints the card alone.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hot = underMouse() || isDown();
    painter.setPen(QPen(hot ? QColor(colors::primary) : QColor(colors::cardBorder), 1));
    painter.setBrush(isDown()
                         ? withOpacity(colors::primary, 0.08)
                         : (hot ? withOpacity(colors::primary, 0.04) : QColor(colors::surface)));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }

 private:
  QWidget* face_;
  QLabel* name_;
  StatusBadge* badge_;
  QLabel* seats_;
  QLabel* amount_;
};

}  // namespace

// One section of the floor: its name and the grid of its tables' cards.
class FloorSection final : public QWidget {
 public:
  FloorSection(const QString& name, std::function<void(const QString&)> open, QWidget* parent)
      : QWidget(parent), name_(name), open_(std::move(open)) {
    setObjectName(QStringLiteral("floorSection-") + name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* title = makeLabel(name, TextStyle::titleMedium, 800, QColor(colors::onSurface), this);
    title->setObjectName(QStringLiteral("sectionTitle"));
    column->addWidget(title);
    grid_ = new ResponsiveGrid({{0, 2}, {621, 3}, {951, 4}}, 12, this);
    grid_->setObjectName(QStringLiteral("tableGrid"));
    column->addWidget(grid_);
  }

  const QString& name() const { return name_; }

  void showTables(const std::vector<const DiningTable*>& tables,
                  const QHash<QString, const models::Ticket*>& tickets, const QString& currency) {
    QList<QWidget*> cards;
    for (const DiningTable* table : tables) {
      TableCard* card = nullptr;
      for (QWidget* w : grid_->widgets()) {
        if (w->objectName() == QStringLiteral("tableCard-") + table->id) {
          card = static_cast<TableCard*>(w);
        }
      }
      if (!card) {
        card = new TableCard(table->id, grid_);
        const QString id = table->id;
        connect(card, &QAbstractButton::clicked, this, [this, id] { open_(id); });
      }
      const models::Ticket* ticket =
          table->activeTicketId ? tickets.value(*table->activeTicketId) : nullptr;
      card->showTable(*table, ticket, currency);
      cards.append(card);
    }
    grid_->setWidgets(cards);
    for (QWidget* card : cards) card->show();
  }

 private:
  QString name_;
  std::function<void(const QString&)> open_;
  ResponsiveGrid* grid_;
};

QColor tableStatusColor(TableStatus status) {
  switch (status) {
    case TableStatus::available:
      return QColor(0xFF16A34A);  // green
    case TableStatus::seated:
      return QColor(0xFF2563EB);  // blue
    case TableStatus::ordered:
      return QColor(0xFFEA580C);  // orange
    case TableStatus::needsPayment:
      return QColor(0xFF9333EA);  // purple
    case TableStatus::reserved:
      return QColor(0xFF64748B);  // grey
  }
  return QColor(0xFF64748B);
}

int floorGridColumns(int width) {
  return ResponsiveGrid::columnsForWidth(width, {{0, 2}, {621, 3}, {951, 4}});
}

FloorScreen::FloorScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("floorScreen"));
  // Two faces in one place: the floor, and the ticket editor while the store has an active
  // ticket. The app bar, the order banner and the orders list beside stay in view.
  faces_ = new QStackedLayout(this);
  faces_->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll_ = scroll;
  scroll->setObjectName(QStringLiteral("floorScroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  faces_->addWidget(scroll);

  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(16);

  // Location.
  auto* locationBox = new QWidget(content);
  auto* locationColumn = new QVBoxLayout(locationBox);
  locationColumn->setContentsMargins(0, 0, 0, 0);
  locationColumn->setSpacing(4);
  locationColumn->addWidget(makeLabel(QStringLiteral("Location"), TextStyle::labelMedium, 600,
                                      QColor(colors::onSurfaceVariant)));
  location_ = new QComboBox(locationBox);
  location_->setObjectName(QStringLiteral("floorLocation"));
  location_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  connect(location_, &QComboBox::activated, this, [this](int index) {
    // Only a location of the active branch is taken; the box then shows the store's choice.
    scope_.store().selectLocation(location_->itemData(index).toString());
    refreshLocations();
  });
  locationColumn->addWidget(location_);
  column->addWidget(locationBox);

  // Sale types.
  auto* saleCard = makeCard(content);
  saleCard->setObjectName(QStringLiteral("saleTypeCard"));
  auto* saleColumn = new QVBoxLayout(saleCard);
  saleColumn->setContentsMargins(16, 14, 16, 14);
  saleColumn->setSpacing(10);
  saleColumn->addWidget(makeLabel(QStringLiteral("Sale Type"), TextStyle::titleMedium, 800));
  auto* buttons = new QWidget(saleCard);
  auto* flow = new FlowLayout(buttons, 8);
  auto* table = makeButton(QStringLiteral("Table"), ButtonKind::outlined,
                           QStringLiteral("table_restaurant"), buttons);
  table->setObjectName(QStringLiteral("saleTable"));  // tables open from their cards
  auto* quick =
      makeButton(QStringLiteral("Quick Sale"), ButtonKind::filled, QStringLiteral("bolt"), buttons);
  quick->setObjectName(QStringLiteral("saleQuick"));
  connect(quick, &QPushButton::clicked, this, [this] { scope_.store().openQuickSale(); });
  auto* drive = makeButton(QStringLiteral("Drive Thru"), ButtonKind::tonal,
                           QStringLiteral("directions_car"), buttons);
  drive->setObjectName(QStringLiteral("saleDriveThru"));
  connect(drive, &QPushButton::clicked, this, [this] { scope_.store().openDriveThruSale(); });
  auto* online = makeButton(QStringLiteral("Online"), ButtonKind::tonal,
                            QStringLiteral("delivery_dining"), buttons);
  online->setObjectName(QStringLiteral("saleOnline"));
  connect(online, &QPushButton::clicked, this, &FloorScreen::showOnlineSaleDialog);
  for (QPushButton* b : {table, quick, drive, online}) flow->addWidget(b);
  saleColumn->addWidget(buttons);
  auto* hint = makeLabel(QStringLiteral("Quorvel orders are created automatically from the "
                                        "customer menu link, not manually from POS."),
                         TextStyle::bodySmall, 0, QColor(colors::muted), saleCard);
  hint->setObjectName(QStringLiteral("quorvelHint"));
  saleColumn->addWidget(hint);
  column->addWidget(saleCard);

  auto* sections = new QWidget(content);
  sectionsLayout_ = new QVBoxLayout(sections);
  sectionsLayout_->setContentsMargins(0, 0, 0, 0);
  sectionsLayout_->setSpacing(18);
  column->addWidget(sections);
  column->addStretch(1);
  scroll->setWidget(content);

  using store::RecordKind;
  // The open ticket decides the face; the tables of the selected location in the active branch,
  // with their orders and the counter's currency, make the floor.
  auto* watcher = watchStore(scope_, this,
                             {RecordKind::session, RecordKind::location, RecordKind::table,
                              RecordKind::ticket, RecordKind::branch, RecordKind::settings},
                             [this] { refresh(); });
  watcher->watchOnly(RecordKind::ticket,
                     [this](const QString& id) { return shownTicketIds_.contains(id); });
  refresh();
}

void FloorScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The editor is built while the counter is idle, so that the first order opens as fast as the
  // others.
  if (!editor_) QTimer::singleShot(0, this, [this] { prepareEditor(); });
}

TicketEditorScreen* FloorScreen::prepareEditor() {
  if (!editor_) {
    app::PosStoreScope& scope = scope_;
    editor_ = new TicketEditorScreen(
        scope, [&scope] { scope.store().closeActiveTicketEditor(); }, this);
    editor_->setObjectName(QStringLiteral("ticketEditor"));
    faces_->addWidget(editor_);
  }
  return editor_;
}

void FloorScreen::refresh() {
  followActiveTicket();
  if (editorShown_) {
    // Covered by the editor: brought up to date when it closes.
    stale_ = true;
    return;
  }
  stale_ = false;
  refreshLocations();
  refreshSections();
}

void FloorScreen::followActiveTicket() {
  const bool active = scope_.store().activeTicket() != nullptr;
  if (active && !editorShown_) {
    if (editor_) {
      editor_->startOver();
    } else {
      prepareEditor();
    }
    editorShown_ = true;
    showFace(editor_);
  } else if (!active && editorShown_) {
    editorShown_ = false;
    showFace(scroll_);
  }
}

void FloorScreen::showFace(QWidget* face) {
  // The focus inside the face that goes (the table card or button just tapped) is handed over
  // here: the stacked layout's own hand-over repaints the whole window, the orders list beside
  // included, where only the new face needs it.
  QWidget* gone = faces_->currentWidget();
  QWidget* focus = QApplication::focusWidget();
  const bool focusGoes = gone && gone != face && focus && gone->isAncestorOf(focus);
  if (focusGoes) {
    if (gone == scroll_) floorFocus_ = focus;
    focus->clearFocus();
  }
  faces_->setCurrentWidget(face);
  if (focusGoes) {
    // Back on the floor, the card tapped last has the focus again: were it the floor's scroll
    // area, the next tap on a card would draw the whole area and its scroll bar again.
    QWidget* last = face == scroll_ && floorFocus_ && face->isAncestorOf(floorFocus_)
                        ? floorFocus_.data()
                        : face->focusWidget();
    (last ? last : face)->setFocus(Qt::OtherFocusReason);
  }
}

void FloorScreen::refreshLocations() {
  const store::InMemoryPosStore& store = scope_.store();
  QStringList ids;
  QStringList names;
  for (const auto& location : store.locations()) {
    if (!location) continue;
    ids.append(location->id);
    names.append(location->name);
  }
  QStringList shownIds;
  QStringList shownNames;
  for (int i = 0; i < location_->count(); ++i) {
    shownIds.append(location_->itemData(i).toString());
    shownNames.append(location_->itemText(i));
  }
  if (ids != shownIds || names != shownNames) {
    const QSignalBlocker quiet(location_);
    location_->clear();
    for (qsizetype i = 0; i < ids.size(); ++i) location_->addItem(names[i], ids[i]);
  }
  const int selected = static_cast<int>(ids.indexOf(store.selectedLocationId()));
  if (location_->currentIndex() != selected) {
    const QSignalBlocker quiet(location_);
    location_->setCurrentIndex(selected);
  }
}

void FloorScreen::refreshSections() {
  const store::InMemoryPosStore& store = scope_.store();
  const auto tables = store.visibleTables();

  // The tickets named by the visible tables, the first of the active branch for each id. The
  // store's index gives the first of all branches: when that one is of the active branch it is
  // the one, and only otherwise are the branch's orders walked.
  QHash<QString, const models::Ticket*> tickets;
  QSet<QString> wanted;
  const auto branch = store.activeBranch();
  shownTicketIds_.clear();
  for (const auto& table : tables) {
    if (!table->activeTicketId) continue;
    shownTicketIds_.insert(*table->activeTicketId);
    const auto ticket = store.ticketById(*table->activeTicketId);
    if (ticket && branch && ticket->branchId == branch->id) {
      tickets.insert(ticket->id, ticket.get());
    } else {
      wanted.insert(*table->activeTicketId);
    }
  }
  if (!wanted.isEmpty()) {
    for (const auto& ticket : store.activeBranchTickets()) {
      if (wanted.contains(ticket->id) && !tickets.contains(ticket->id)) {
        tickets.insert(ticket->id, ticket.get());
      }
    }
  }

  // Sections in the order of their first table; a section's tables in store order.
  QStringList order;
  QHash<QString, std::vector<const DiningTable*>> bySection;
  for (const auto& table : tables) {
    if (!bySection.contains(table->section)) order.append(table->section);
    bySection[table->section].push_back(table.get());
  }

  std::vector<FloorSection*> next;
  for (const QString& name : order) {
    FloorSection* section = nullptr;
    for (FloorSection* s : sections_) {
      if (s->name() == name) section = s;
    }
    if (!section) {
      section = new FloorSection(
          name, [this](const QString& id) { scope_.store().openTicket(id); },
          sectionsLayout_->parentWidget());
    }
    section->showTables(bySection.value(name), tickets, store.settings().currency);
    next.push_back(section);
  }
  syncLayoutWidgets(sectionsLayout_, sections_, std::move(next));
}

void FloorScreen::showOnlineSaleDialog() { (new OnlineSaleDialog(scope_, this))->open(); }

}  // namespace ui
