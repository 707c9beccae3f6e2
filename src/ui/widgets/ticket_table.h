#pragma once

// The orders table of the orders list and the kitchen display: seven columns that share the
// width by weight (number, time, items, sale type, vehicle, total, status), rows that grow with
// their wrapped texts, a status chip that opens the status menu, and the payment badge. Model and
// view over the store's tickets, so thousands of orders cost only the rows on screen, and a
// changed or new order updates its rows in place (scroll position and selection stay).
//
// Use:
//   auto* model = new ui::TicketTableModel(formatTime, this);
//   auto* view = new ui::TicketTableView(style, this);
//   view->setTicketModel(model);
//   model->setTexts({.languageCode = "en", .currency = "OMR"});
//   model->setTickets(shownTickets);   // on every store notification: rows change in place
//   connect(view, &ui::TicketTableView::statusChosen, ...);   // call the store from there

#include <QAbstractTableModel>
#include <QColor>
#include <QComboBox>
#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QTableView>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/date_time.h"
#include "models/enums.h"

class QComboBox;
class QLabel;
#include <QMenu>

namespace models {
struct MenuItem;
struct Ticket;
}  // namespace models

namespace ui {

using TicketList = std::vector<std::shared_ptr<const models::Ticket>>;

// --- Rules the order lists share ---

// The status and payment filter of the order lists, in the order of their drop-downs.
enum class TicketFilter { all, open, ready, closed, cancelled, paid, unpaid };
inline constexpr std::array<TicketFilter, 7> kTicketFilters{
    TicketFilter::all,       TicketFilter::open, TicketFilter::ready, TicketFilter::closed,
    TicketFilter::cancelled, TicketFilter::paid, TicketFilter::unpaid};
QString ticketFilterLabel(TicketFilter filter);  // "All Orders", "Open", ...
// Paid: paid in full; unpaid: everything else, partly paid included.
bool ticketFilterMatches(TicketFilter filter, const models::Ticket& ticket);

// The filter drop-down of the order lists: the filters in their order, by label. filterChosen
// tells the user's choice; showFilter shows one without telling.
class TicketFilterBox final : public QComboBox {
  Q_OBJECT

 public:
  explicit TicketFilterBox(QWidget* parent = nullptr);
  void showFilter(TicketFilter filter);

 Q_SIGNALS:
  void filterChosen(TicketFilter filter);
};

// Newest first by opening time; tickets opened at the same moment keep their order.
void sortNewestFirst(TicketList& tickets);

// One text line per ticket line, "2 x Burger", names in the language given; "No items" for a
// ticket without lines. With `withCustomerNote`, the guest's note follows as "Order note: ...".
// With `isolateParts`, each quantity, name and note is isolated (bidi_text.h), as it is drawn.
// With `withGuestMark`, a guest's order that the guest was told could not be saved ends with
// the line "not confirmed to the guest".
QString ticketOrderDetails(const models::Ticket& ticket, const QString& languageCode,
                           bool withCustomerNote = false, bool isolateParts = false,
                           bool withGuestMark = false);

// A chip's text, its colour (the tint is drawn from it) and the darker shade of its text.
struct ChipLook {
  QString text;
  QColor color;
  QColor ink;
};
// "Open" red, "Ready" amber, "Close" green, "Cancelled" grey.
ChipLook ticketStatusChip(models::TicketStatus status);
// "Paid" green, "Partial" orange, "Unpaid" red.
ChipLook ticketPaymentBadge(const models::Ticket& ticket);
// The entries of the status menu, in order.
inline constexpr std::array<models::TicketStatus, 4> kStatusMenuEntries{
    models::TicketStatus::open, models::TicketStatus::ready, models::TicketStatus::closed,
    models::TicketStatus::cancelled};

// A drop-down with its label above it, `width` pixels wide.
QWidget* makeLabelledComboBox(const QString& label, QComboBox* combo, int width,
                              QWidget* parent = nullptr);

// A page that scrolls as a whole: its top part (tiles, filters) and below it the table, which
// takes the rest of the height shown but never less than three fifths of it. On a short screen
// the top part scrolls away and the table still fills most of the screen.
class TicketTablePage : public QScrollArea {
 public:
  TicketTablePage(QWidget* top, QWidget* table, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fit();

  QWidget* top_;
  QWidget* table_;
  bool fitting_ = false;
};

// --- The model ---

class TicketTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    numberColumn,
    dateColumn,
    detailsColumn,
    saleTypeColumn,
    vehicleColumn,
    totalColumn,
    statusColumn,
  };
  static constexpr int kColumnCount = statusColumn + 1;

  // What the rows show besides the tickets' own fields.
  struct Texts {
    QString languageCode;           // of the item names
    QString currency;               // before every total
    bool withCustomerNote = false;  // the guest's note under the items
    bool withGuestMark = false;     // "not confirmed to the guest" under the items
    bool detailsRightToLeft = false;
    bool operator==(const Texts&) const = default;
  };

  using TimeFormat = std::function<QString(const core::DateTime&)>;
  explicit TicketTableModel(TimeFormat timeFormat, QObject* parent = nullptr);

  // When they differ from the current ones, every row reports a change.
  void setTexts(const Texts& texts);
  const Texts& texts() const { return texts_; }

  // Makes the rows these tickets in this order. Rows of tickets that stay are kept (only those
  // whose shown values changed report it), new tickets are inserted and gone ones removed; a
  // change of many rows at once resets the model, and the view puts back what it can.
  void setTickets(TicketList tickets);

  // The same in steps, for a screen that walks its tickets anyway: each ticket's fingerprint
  // (what its row shows, in short) is taken while the ticket is at hand, which on a large store
  // saves a second walk through memory.
  //   model->beginRefresh(texts);
  //   for (...) entries.push_back(model->entryFor(ticket));
  //   model->setEntries(std::move(entries));
  struct Entry {
    std::shared_ptr<const models::Ticket> ticket;
    std::size_t fingerprint;
  };
  void beginRefresh(const Texts& texts);
  Entry entryFor(std::shared_ptr<const models::Ticket> ticket) const;
  void setEntries(std::vector<Entry> entries);

  // Row by row, for a screen that knows which tickets changed and where they belong (the order
  // of the rows is its own). Between beginEdit() and endEdit(), which let views keep their place:
  //   model->beginEdit();
  //   model->refreshTicketAt(row);            // reported only when what it shows changed
  //   model->insertTicket(0, newTicket);
  //   model->removeTicketAt(row);
  //   model->endEdit();
  void beginEdit();
  void refreshTicketAt(int row);
  void insertTicket(int row, std::shared_ptr<const models::Ticket> ticket);
  void removeTicketAt(int row);
  void endEdit();

  static QString headerText(int column);  // "Order No.", "Date and time", ...

  std::shared_ptr<const models::Ticket> ticketAt(int row) const;
  int rowOfTicket(const models::Ticket* ticket) const;  // -1 when not shown
  QString cellText(int row, int column) const;
  // The text as it is drawn: the order details with their parts isolated.
  QString shownText(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 Q_SIGNALS:
  // Around every setTickets/setTexts, so views can keep their place.
  void ticketsAboutToChange();
  void ticketsChanged();

 private:
  std::size_t fingerprintOf(const models::Ticket& ticket) const;
  bool applyRuns(const std::vector<Entry>& next);
  void reportChangedRows(const std::vector<Entry>* next);

  TimeFormat timeFormat_;
  Texts texts_;
  std::vector<Entry> rows_;
  // The part of the fingerprint that comes from a menu item, for one refresh.
  struct ItemHash {
    const models::MenuItem* item = nullptr;
    std::size_t hash = 0;
  };
  mutable std::array<ItemHash, 512> itemHashes_{};
  QString timeText(const core::DateTime& time) const;
  mutable QHash<std::int64_t, QString> timeTexts_;
};

// --- The view ---

struct TicketTableStyle {
  std::array<int, TicketTableModel::kColumnCount> flex;
  int gap;
  int compactGap;
  QMargins insets;  // around each row's cells (and the header's)
  QMargins compactInsets;
  int fontSize;
  int compactFontSize;
  int compactBelow;   // a table narrower than this is compact
  int statusSpacing;  // between the status chip and the payment badge
  // Narrower than this the columns stop shrinking and the table scrolls sideways, so that no
  // column is squeezed below its texts on a phone.
  int minimumWidth = 680;
  // Narrower than this (0: never) each order is drawn as a card of its own, the full width of
  // the view: number and total, time and sale type, the items, the vehicle, and the status chip
  // with the payment badge, one above the other.
  int cardsBelow = 0;
};

class TicketTableView : public QTableView {
  Q_OBJECT

 public:
  explicit TicketTableView(TicketTableStyle style, QWidget* parent = nullptr);
  ~TicketTableView() override;

  void setTicketModel(TicketTableModel* model);
  TicketTableModel* ticketModel() const { return model_; }

  bool isCompact() const { return compact_; }
  // Whether each order is drawn as a card (the view is narrower than the style's cardsBelow).
  bool showsCards() const { return cards_; }
  // Where a row's status chip is drawn, in viewport coordinates (empty when not laid out).
  QRect statusChipRect(int row) const;
  // The open status menu, or null.
  QMenu* statusMenu() const { return menu_; }
  // Whether the rows are to stay where they are: a press on the view has not ended, or its
  // status menu is open. New rows wait until holdEnded().
  bool holdsRows() const;

  // Layout of one row, for the delegate and the header.
  struct Metrics {
    QFont font;
    QFont boldFont;
    QFont vehicleFont;
    QMargins insets;
    int gap;
    int statusSpacing;
    bool compact;
  };
  const Metrics& metrics() const { return metrics_; }
  // The content rectangle of a cell inside the rectangle of its section.
  QRect cellContent(const QRect& section, int column, Qt::LayoutDirection direction) const;
  // The tooltip of the status chips.
  static QString statusTooltipText();

 Q_SIGNALS:
  // A tap on a row outside its status chip.
  void rowTapped(std::shared_ptr<const models::Ticket> ticket);
  // An entry of the status menu was chosen for that ticket.
  void statusChosen(std::shared_ptr<const models::Ticket> ticket, models::TicketStatus status);
  // The press ended and no status menu is open (after the menu's choice, when one was made).
  void holdEnded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class Delegate;
  class Header;
  class TextHeights;
  class PaintCache;
  struct Anchor {
    const models::Ticket* ticket = nullptr;
    int offset = 0;
  };

  // Where the parts of an order's card are drawn inside the rectangle of its row.
  struct CardParts {
    QRect box;
    QRect number;
    QRect total;
    QRect meta;  // time and sale type
    QRect details;
    QRect swatch;  // empty without a car colour
    QRect vehicle;
    QRect statusChip;
    QRect paymentBadge;
  };
  CardParts cardParts(const models::Ticket& ticket, int row, const QRect& rowRect,
                      Qt::LayoutDirection direction) const;
  QString cardMetaText(int row) const;

  void layoutColumns(bool force = false);
  void keepUnbreakableColumns();
  void fillLastColumn();
  // The paragraph direction of a column's texts.
  Qt::LayoutDirection directionOf(int column) const;
  std::optional<QColor> swatchFor(const models::Ticket& ticket) const;
  int measureRow(int row) const;
  void measureRows(int first, int last);
  int vehicleWordWidth(int row);
  int detailsWordWidth(int row);
  // Takes in the widest words of a row's vehicle and item names.
  void noteRowWords(int row);
  Anchor captureAnchor() const;
  void restoreAnchor(const Anchor& anchor);
  int statusChipRowAt(const QPoint& pos) const;
  void openStatusMenu(int row);
  // Ends a press that was going on, and says so when nothing holds the rows any more.
  void endPress();

  TicketTableStyle style_;
  Metrics metrics_;
  std::array<int, TicketTableModel::kColumnCount> contentWidths_{};
  std::array<int, TicketTableModel::kColumnCount> sectionWidths_{};
  std::unique_ptr<TextHeights> heights_;
  std::unique_ptr<PaintCache> paintCache_;
  mutable int dateHeight_ = -1;  // of the time column, for the current layout
  bool measureLater_ = false;    // rows changed while the table was hidden
  bool compact_ = false;
  bool cards_ = false;
  int layoutWidth_ = -1;
  // The widest word of the vehicle texts measured so far: a plate ("CAR002") is never broken
  // while the table has room for it.
  int widestVehicleWord_ = 0;
  bool relayoutQueued_ = false;
  int vehicleWordFont_ = -1;
  QHash<QString, int> vehicleWordWidths_;
  // The same for the words of the item names in the order details ("Shawarma" is not broken
  // into "Shawar" over "ma"), in the table's font.
  int widestDetailsWord_ = 0;
  int detailsWordFont_ = -1;
  QHash<QString, int> detailsWordWidths_;
  TicketTableModel* model_ = nullptr;
  Delegate* delegate_;
  Header* header_;
  QPointer<QMenu> menu_;
  // The order whose status chip is pressed: the menu opens when the press ends on its chip.
  std::shared_ptr<const models::Ticket> pressedChip_;
  bool pressing_ = false;
  // Kept across a model change.
  Anchor anchor_;
  const models::Ticket* selected_ = nullptr;
};

}  // namespace ui
