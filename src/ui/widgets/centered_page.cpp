/*
 * Centres the content with stretches around it inside a resizable scroll area, which takes
 * ownership of the widgets.
 */
#include "ui/widgets/centered_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ui {

CenteredPage::CenteredPage(QWidget* content, int maxWidth, int margin, Vertical vertical,
                           QWidget* parent)
    : QScrollArea(parent), content_(content) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);

  auto* inner = new QWidget;
  inner->setObjectName(QStringLiteral("centeredPageInner"));
  inner->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(0);
  // Together with the stretch at the end this splits the spare height in two; without it the
  // content stays at the top.
  if (vertical == Vertical::center) column->addStretch(1);

  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  row->addStretch(1);
  content->setMaximumWidth(maxWidth);
  content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
  // The content takes nearly all of the free width; what its maximum leaves goes to the sides.
  row->addWidget(content, 1000);
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);
  setWidget(inner);
}

}  // namespace ui
