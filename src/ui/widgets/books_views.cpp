/*
 * Supports the accounting and reports screens with drop-down mapping, a page, an accounts table,
 * store watchers and a cache of books. The mappings turn an index into an optional type and back,
 * with 0 standing for no filter. The watchers decide which store changes refresh a view, and the
 * ticket watcher compares each change with what it remembered at the last refresh. ScopeBooks
 * rebuilds its books when the scope's store is another one.
 */
#include "ui/widgets/books_views.h"

#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/pos_store_scope.h"
#include "ui/widgets/store_watch.h"

namespace ui {

namespace {

// Entry 0 is "all", so entry 1 reads values[0] and, of six values, entry 6 reads values[5]. An
// index of -1, as a combo box without a selection gives, or one past the end yields none.
template <typename T, std::size_t N>
std::optional<T> entryAt(const std::array<T, N>& values, int index) {
  if (index <= 0 || index > static_cast<int>(N)) return std::nullopt;
  return values[static_cast<std::size_t>(index - 1)];
}

// The reverse of entryAt(): the first value gives 1. A value that is not in the list gives 0, the
// same as no value, so it shows as "all".
template <typename T, std::size_t N>
int indexOf(const std::array<T, N>& values, std::optional<T> value) {
  if (!value) return 0;
  const auto it = std::find(values.begin(), values.end(), *value);
  return it == values.end() ? 0 : 1 + static_cast<int>(it - values.begin());
}

}  // namespace

std::optional<models::SaleType> bookSaleTypeAt(int index) { return entryAt(kBookSaleTypes, index); }
int bookSaleTypeIndex(std::optional<models::SaleType> type) {
  return indexOf(kBookSaleTypes, type);
}
std::optional<models::PaymentType> bookPaymentTypeAt(int index) {
  return entryAt(kBookPaymentTypes, index);
}
int bookPaymentTypeIndex(std::optional<models::PaymentType> type) {
  return indexOf(kBookPaymentTypes, type);
}

QVBoxLayout* makeBooksPage(QWidget* screen, const QString& name, int margin, int spacing) {
  auto* scroll = new QScrollArea(screen);
  scroll->setObjectName(name);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(spacing);
  scroll->setWidget(content);
  auto* page = new QVBoxLayout(screen);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(scroll);
  return column;
}

AccountsModel* makeAccountsModel(std::function<QString(double)> balanceText, QObject* parent) {
  return new AccountsModel(
      {{QStringLiteral("Code"), 80},
       {QStringLiteral("Account"), 220},
       {QStringLiteral("Type"), 100},
       {QStringLiteral("Balance"), 140, RecordColumn::Kind::amount}},
      [balanceText = std::move(balanceText)](const books::AccountingAccount& a, int column) {
        // The case numbers follow the order of the columns above; the two must be changed
        // together.
        switch (column) {
          case 0:
            return a.code;
          case 1:
            return a.name;
          case 2:
            return a.type;
          default:
            return balanceText(a.balance);
        }
      },
      parent);
}

// Keeps the ids of the counted tickets and the store's ticket total between refreshes. The lambdas
// hold `scope` by reference, so it must outlive the watcher's use of them.
StoreWatcher* watchCountedTickets(app::PosStoreScope& scope, QObject* view,
                                  std::vector<store::RecordKind> kinds,
                                  std::function<bool(const models::Ticket&)> counts, bool number,
                                  std::function<void()> refresh) {
  // The tickets counted when the view was last refreshed (one that stops counting, or is
  // removed, changes the view too) and how many tickets the store held then.
  struct Counted {
    QSet<QString> ids;
    std::size_t number = 0;
  };
  // Shared, because the refresh callback writes it and the ticket filter reads it long after this
  // function has returned.
  auto counted = std::make_shared<Counted>();
  auto keepAll = [&scope, counted, counts] {
    const store::InMemoryPosStore& store = scope.store();
    counted->ids.clear();
    for (const auto& ticket : store.tickets()) {
      if (counts(*ticket)) counted->ids.insert(ticket->id);
    }
    counted->number = store.tickets().size();
  };
  // After a refresh, the tickets the changes named are counted again, not every ticket.
  auto keep = [&scope, counted, counts, keepAll](const store::StoreChange& change) {
    using store::RecordKind;
    // Such a change names no single tickets to go through, so the whole set is rebuilt.
    if (change.isEverything() || change.touchesAll(RecordKind::ticket)) {
      keepAll();
      return;
    }
    const store::InMemoryPosStore& store = scope.store();
    for (const QString& id : change.ids(RecordKind::ticket)) {
      const auto ticket = store.ticketById(id);
      // A ticket that is gone from the store and one that no longer counts both leave the set.
      if (ticket && counts(*ticket)) {
        counted->ids.insert(id);
      } else {
        counted->ids.remove(id);
      }
    }
    counted->number = store.tickets().size();
  };
  // The filter needs a starting state before the first change arrives; with an empty set, a ticket
  // that stops counting would go unnoticed.
  keepAll();
  // The filter below concerns tickets, so their kind is watched even when the caller did not list
  // it, and is not added twice.
  if (std::find(kinds.begin(), kinds.end(), store::RecordKind::ticket) == kinds.end()) {
    kinds.push_back(store::RecordKind::ticket);
  }
  auto* watcher =
      new StoreWatcher(scope, view, std::move(kinds),
                       [refresh = std::move(refresh), keep](const store::StoreChange& change) {
                         refresh();
                         // The remembered state moves on only here, with a refresh. Changes the
                         // filter turned down leave it as it was, so it keeps describing what the
                         // view last showed.
                         keep(change);
                       });
  watcher->watchOnly(store::RecordKind::ticket,
                     [&scope, counted, counts, number](const QString& id) {
                       const store::InMemoryPosStore& store = scope.store();
                       // With 5 tickets at the last refresh, a sixth makes the sizes differ and
                       // refreshes the view even if that ticket does not count.
                       if (number && store.tickets().size() != counted->number) return true;
                       // Asked before the ticket is looked up, since a removed or no longer
                       // counted ticket can be recognised only by its remembered id.
                       if (counted->ids.contains(id)) return true;
                       const auto ticket = store.ticketById(id);
                       return ticket && counts(*ticket);
                     });
  return watcher;
}

// Call this for each use instead of keeping the reference: a renewal destroys the books that an
// earlier call returned.
books::KeptBooks& ScopeBooks::books(bool* renewed) {
  const store::InMemoryPosStore& store = scope_.store();
  // A store replaced by one at the same address leaves the pointer null: the books are of the
  // store they were made from, never of another.
  const bool renew = !books_ || store_.isNull() || store_.data() != &store;
  if (renew) {
    books_.reset();
    books_ = std::make_unique<books::KeptBooks>(store);
    store_ = &store;
  }
  // Written on each call that passes a pointer, so the caller need not set it to false first. The
  // first call reports true.
  if (renewed) *renewed = renew;
  return *books_;
}

StoreWatcher* watchBooks(app::PosStoreScope& scope, QObject* view, std::function<void()> refresh) {
  using store::RecordKind;
  // Every order counts: an unpaid one is a receivable, posted in the journal and the ledger.
  // Of the store's own fields only the session does (the branch the books are of).
  return watchStore(scope, view,
                    {RecordKind::ticket, RecordKind::cashMovement, RecordKind::vendor,
                     RecordKind::purchaseBill, RecordKind::inventoryItem, RecordKind::stockMovement,
                     RecordKind::branch, RecordKind::settings, RecordKind::session},
                    std::move(refresh));
}

}  // namespace ui
