#include "ui/widgets/app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>

#include "ui/theme/theme.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/refresh.h"

namespace ui {
namespace {

// The title never widens the bar: on a narrow window a long title is cut with an ellipsis. Nor
// does it heighten the bar: an Arabic module name, drawn in the taller Arabic font, made the bar
// 8 px higher than the dashboard's, and the whole page moved down as a module opened.
class TitleLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override { return QSize(QLabel::sizeHint().width(), lineHeight()); }
  QSize minimumSizeHint() const override { return QSize(0, lineHeight()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Each part of "business - branch - module" keeps its own direction, and the parts follow
    // one another in the window's: "Quorvel" comes first in an Arabic window too.
    const QString full = isolatedParts(text(), QStringLiteral(" - "));
    const QString shown = fontMetrics().elidedText(full, Qt::ElideRight, contentsRect().width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setLayoutDirection(layoutDirection());
    const int flags =
        layoutDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    painter.drawText(
        contentsRect(),
        int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextSingleLine | flags,
        shown);
  }

 private:
  int lineHeight() const {
    return fontMetrics().height() + contentsMargins().top() + contentsMargins().bottom();
  }
};

}  // namespace

AppBar::AppBar(const QString& title, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("appBar"));
  setProperty("appBar", true);
  setMinimumHeight(56);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(16, 8, 8, 8);
  row_->setSpacing(8);
  title_ = new TitleLabel(title, this);
  setTextStyle(title_, TextStyle::titleLarge, 0, QColor(colors::onSurface));
  title_->setWordWrap(false);
  title_->setTextFormat(Qt::PlainText);
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  title_->setProperty("qvElides", true);  // cut with an ellipsis on a narrow window
  row_->addWidget(title_, 1);
}

void AppBar::setTitle(const QString& title) { syncText(title_, title); }
QString AppBar::title() const { return title_->text(); }
void AppBar::addAction(QWidget* action) { row_->addWidget(action); }
void AppBar::addLeading(QWidget* widget) { row_->insertWidget(row_->indexOf(title_), widget); }

}  // namespace ui
