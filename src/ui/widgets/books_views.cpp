#include "ui/widgets/books_views.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {

namespace {

template <typename T, std::size_t N>
std::optional<T> entryAt(const std::array<T, N>& values, int index) {
  if (index <= 0 || index > static_cast<int>(N)) return std::nullopt;
  return values[static_cast<std::size_t>(index - 1)];
}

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
      [balanceText = std::move(balanceText)](const store::AccountingAccount& a, int column) {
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

}  // namespace ui
