/*
 * Builds a dialog from a title, a scrolling column of fields with an error line below them, and a
 * button row that stays outside the scrolling part. The add methods pass each field to labelled(),
 * which wraps it with its caption and helper text and remembers the first one for the focus. Add
 * the fields before openModal(), which hands that first field on. The main button only emits
 * submitted(), so closing or calling setError() is left to the receiver.
 */
#include "ui/widgets/form_dialog.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/dialog_focus.h"
#include "ui/widgets/refresh.h"

namespace ui {

namespace {
constexpr int kPreferredWidth = 460;
// Key under which labelled() leaves a field's helper label for helperOf() to find.
constexpr char kHelperProperty[] = "qvHelperLabel";
}  // namespace

FormDialog::FormDialog(const QString& title, QWidget* parent, const QString& acceptText)
    : QDialog(parent) {
  setWindowTitle(title);
  // Closing deletes the dialog, so it must be created with new and not be used after it has
  // closed.
  setAttribute(Qt::WA_DeleteOnClose);
  setStyleSheet(QStringLiteral("QDialog { background: #FFFFFF; }"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 16);
  outer->setSpacing(16);

  title_ = makeLabel(title, TextStyle::titleLarge, 600, QColor(colors::onSurface), this);
  title_->setObjectName(QStringLiteral("dialogTitle"));
  outer->addWidget(title_);

  auto* scroll = new DialogScrollArea(this);
  scroll_ = scroll;
  auto* body = new QWidget(scroll);
  body->setObjectName(QStringLiteral("dialogBody"));
  // The selector names the body itself, so the transparent background does not spread to the
  // fields inside it.
  body->setStyleSheet(QStringLiteral("QWidget#dialogBody { background: transparent; }"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 4, 0);
  column->setSpacing(12);
  // A layout of its own inside the column, so that fields added later still land above the error
  // line and the stretch.
  content_ = new QVBoxLayout;
  content_->setSpacing(12);
  column->addLayout(content_);
  error_ = makeLabel(QString(), TextStyle::bodyMedium, 0, QColor(colors::error), body);
  error_->setObjectName(QStringLiteral("formError"));
  error_->hide();
  column->addWidget(error_);
  column->addStretch(1);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  cancel_ = makeButton(QStringLiteral("Cancel"), ButtonKind::text, QString(), this);
  cancel_->setObjectName(QStringLiteral("dialogCancel"));
  // Buttons in a dialog are auto-default unless told otherwise, and a focused Cancel would then
  // take Enter from the main button.
  cancel_->setAutoDefault(false);
  accept_ = makeButton(acceptText, ButtonKind::filled, QString(), this);
  accept_->setObjectName(QStringLiteral("dialogSave"));
  accept_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(accept_);
  outer->addLayout(buttons);

  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(accept_, &QPushButton::clicked, this, &FormDialog::submitted);
}

void FormDialog::addWidget(QWidget* widget) { content_->addWidget(widget); }

QWidget* FormDialog::labelled(const QString& label, QWidget* field, const QString& helper) {
  auto* box = new QWidget(this);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* caption = makeLabel(label, TextStyle::labelLarge, 0, QColor(colors::onSurfaceVariant), box);
  caption->setBuddy(field);
  column->addWidget(caption);
  column->addWidget(field);
  auto* help = makeLabel(helper, TextStyle::bodySmall, 0, QColor(colors::muted), box);
  // The label is created even without a text, so helperOf() has something to return. It starts
  // hidden then, and whoever sets a text later must show it as well.
  help->setVisible(!helper.isEmpty());
  column->addWidget(help);
  field->setProperty(kHelperProperty, QVariant::fromValue(static_cast<QObject*>(help)));
  field->setAccessibleName(label);
  content_->addWidget(box);
  // Widgets that come in through addWidget() or content() do not pass here and are never chosen as
  // the first field.
  if (!firstField_) firstField_ = field;
  return box;
}

QLineEdit* FormDialog::addTextField(const QString& label, const QString& name, const QString& text,
                                    const QString& helper) {
  auto* field = new QLineEdit(text, this);
  field->setObjectName(name);
  labelled(label, field, helper);
  return field;
}

QComboBox* FormDialog::addComboBox(const QString& label, const QString& name) {
  auto* box = new QComboBox(this);
  box->setObjectName(name);
  labelled(label, box, QString());
  return box;
}

QLabel* FormDialog::helperOf(QLineEdit* field) const {
  return qobject_cast<QLabel*>(field->property(kHelperProperty).value<QObject*>());
}

void FormDialog::setError(const QString& error) {
  syncText(error_, error);
  setShown(error_, !error.isEmpty());
  if (error.isEmpty()) return;
  // The line sits under the last field; a long form brings it into view.
  // After the layout has taken the line in (wrapping rows measure themselves late).
  QTimer::singleShot(0, this, [this] {
    // The error may have been cleared again before this runs.
    if (!error_->isHidden()) scroll_->ensureWidgetVisible(error_);
  });
}

// isHidden() tells only whether the label itself was hidden, so the error can be read before the
// dialog is on screen, where isVisible() would still be false.
QString FormDialog::error() const { return error_->isHidden() ? QString() : error_->text(); }

QString FormDialog::title() const { return title_->text(); }

void FormDialog::openModal() {
  // As wide as a form wants, never wider than the window it opens over (fitted when shown).
  setDialogWidth(this, kPreferredWidth);
  openInFirstField(this, firstField_);
}

}  // namespace ui
