#include "ui/widgets/summary_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

namespace ui {

// The icon on a circle of its colour at 12%.
class SummaryTile::Avatar : public QWidget {
 public:
  explicit Avatar(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

  void set(const QString& icon, const QColor& color) {
    icon_ = icon;
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color_, 0.12));
    painter.drawEllipse(rect());
    const QPixmap glyph = materialPixmap(icon_, 24, color_, devicePixelRatioF());
    painter.drawPixmap(QPoint((width() - 24) / 2, (height() - 24) / 2), glyph);
  }

 private:
  QString icon_;
  QColor color_;
};

SummaryTile::SummaryTile(const QString& label, const QString& value, const QString& iconName,
                         std::optional<QColor> color, QWidget* parent)
    : QFrame(parent) {
  markAsCard(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(12);
  avatar_ = new Avatar(this);
  row->addWidget(avatar_, 0, Qt::AlignVCenter);

  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  label_ = makeLabel(label, TextStyle::labelMedium, 0, QColor(colors::onSurfaceVariant), this);
  label_->setObjectName(QStringLiteral("summaryLabel"));
  value_ = makeLabel(value, TextStyle::titleLarge, 800, QColor(colors::onSurface), this);
  value_->setObjectName(QStringLiteral("summaryValue"));
  column->addWidget(label_);
  column->addWidget(value_);
  row->addLayout(column, 1);
  setIcon(iconName, color);
}

void SummaryTile::setLabel(const QString& label) {
  if (label != label_->text()) label_->setText(label);
}

void SummaryTile::setValue(const QString& value) {
  if (value != value_->text()) value_->setText(value);
}

void SummaryTile::setIcon(const QString& iconName, std::optional<QColor> color) {
  avatar_->set(iconName, color.value_or(QColor(colors::primary)));
}

QString SummaryTile::label() const { return label_->text(); }
QString SummaryTile::value() const { return value_->text(); }

}  // namespace ui
