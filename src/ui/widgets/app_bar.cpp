#include "ui/widgets/app_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/theme/theme.h"
#include "ui/widgets/refresh.h"

namespace ui {

AppBar::AppBar(const QString& title, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("appBar"));
  setProperty("appBar", true);
  setMinimumHeight(56);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(16, 8, 8, 8);
  row_->setSpacing(8);
  title_ = makeLabel(title, TextStyle::titleLarge, 0, QColor(colors::onSurface), this);
  title_->setWordWrap(false);
  row_->addWidget(title_, 1);
}

void AppBar::setTitle(const QString& title) { syncText(title_, title); }
QString AppBar::title() const { return title_->text(); }
void AppBar::addAction(QWidget* action) { row_->addWidget(action); }
void AppBar::addLeading(QWidget* widget) { row_->insertWidget(row_->indexOf(title_), widget); }

}  // namespace ui
