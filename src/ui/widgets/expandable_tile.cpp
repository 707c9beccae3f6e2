/*
 * Builds a card from a clickable header above a body that starts hidden. A click on the header and
 * a caller's setExpanded() take the same path, which brings expanded_, the body's visibility and
 * the chevron into agreement before it emits expandedChanged. Text changes touch only the header's
 * labels, so they leave the open state and the body's contents alone.
 */
#include "ui/widgets/expandable_tile.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/refresh.h"

namespace ui {

namespace {

// A button whose face is its layout (icon, texts, chevron), so its height follows the texts,
// which wrap on narrow screens.
class TileHeader final : public QAbstractButton {
 public:
  explicit TileHeader(QWidget* parent) : QAbstractButton(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    // Has Qt repaint the header when the pointer enters or leaves, which the tint in paintEvent()
    // depends on.
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!underMouse() && !hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colors::primary, 0.06));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
};

}  // namespace

ExpandableTile::ExpandableTile(const QString& title, const QString& subtitle,
                               const QString& iconName, QWidget* parent)
    : QFrame(parent) {
  markAsCard(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new TileHeader(this);
  header_->setObjectName(QStringLiteral("expandableTileHeader"));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(16, 12, 12, 12);
  row->setSpacing(12);
  if (!iconName.isEmpty()) {
    row->addWidget(new IconView(iconName, 24, QColor(colors::onSurfaceVariant), header_));
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = makeLabel(title, TextStyle::titleMedium, 700, QColor(colors::onSurface), header_);
  subtitle_ = makeLabel(subtitle, TextStyle::bodySmall, 0, QColor(colors::muted), header_);
  // The labels let mouse events through to the header, so the texts belong to its click area.
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setShown(subtitle_, !subtitle.isEmpty());
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  chevron_ =
      new IconView(QStringLiteral("expand_more"), 24, QColor(colors::onSurfaceVariant), header_);
  row->addWidget(chevron_);
  column->addWidget(header_);

  body_ = new QWidget(this);
  bodyLayout_ = new QVBoxLayout(body_);
  // The left margin matches the header's 16, and the top is 0 because the header already leaves 12
  // below its texts.
  bodyLayout_->setContentsMargins(16, 0, 16, 16);
  bodyLayout_->setSpacing(8);
  // Agrees with expanded_, which starts false; the explicit hide also keeps the body closed when
  // the tile itself is shown.
  body_->hide();
  column->addWidget(body_);

  connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
}

void ExpandableTile::setTitle(const QString& title) { syncText(title_, title); }

void ExpandableTile::setSubtitle(const QString& subtitle) {
  syncText(subtitle_, subtitle);
  setShown(subtitle_, !subtitle.isEmpty());
}

void ExpandableTile::setExpanded(bool expanded) {
  // A repeated state ends here, so expandedChanged reports only real changes.
  if (expanded == expanded_) return;
  expanded_ = expanded;
  body_->setVisible(expanded);
  chevron_->setIconName(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
  Q_EMIT expandedChanged(expanded);
}

}  // namespace ui
