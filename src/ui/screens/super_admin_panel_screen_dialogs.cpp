/*
 * Collects the identity of a new restaurant and lets it through only when five of its six texts
 * are filled in. The base dialog's submitted signal runs create(), which reads the fields through
 * details() and either shows one shared error or emits createRequested(). That signal carries no
 * data, so a receiver fetches the texts with details() while the dialog still exists.
 */
#include "ui/screens/super_admin_panel_screen_dialogs.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/text.h"
#include "ui/theme/theme.h"

namespace ui {

namespace {
constexpr int kDialogWidth = 520;
}

CreateRestaurantDialog::CreateRestaurantDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Create Restaurant"), parent, QStringLiteral("Create")) {
  setObjectName(QStringLiteral("createRestaurantDialog"));
  restaurantName_ =
      addTextField(QStringLiteral("Restaurant name"), QStringLiteral("createRestaurantName"));
  ownerName_ = addTextField(QStringLiteral("Owner name"), QStringLiteral("createOwnerName"));
  email_ = addTextField(QStringLiteral("Email"), QStringLiteral("createEmail"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  phone_ = addTextField(QStringLiteral("Phone"), QStringLiteral("createPhone"));
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);

  // The address is two lines high and may hold line breaks.
  auto* addressBox = new QWidget(this);
  auto* column = new QVBoxLayout(addressBox);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  address_ = new QPlainTextEdit(addressBox);
  address_->setObjectName(QStringLiteral("createAddress"));
  address_->setTabChangesFocus(true);
  address_->setAccessibleName(QStringLiteral("Address"));
  const int line = QFontMetrics(address_->font()).lineSpacing();
  // The height follows the font: a line spacing of 17 gives 2 * 17 + 18 = 52 pixels, and longer
  // addresses scroll inside it.
  address_->setFixedHeight(2 * line + 18);
  auto* caption = makeLabel(QStringLiteral("Address"), TextStyle::labelLarge, 0,
                            QColor(colors::onSurfaceVariant), addressBox);
  caption->setBuddy(address_);
  column->addWidget(caption);
  column->addWidget(address_);
  addWidget(addressBox);

  domain_ =
      addTextField(QStringLiteral("Restaurant domain / link base"), QStringLiteral("createDomain"));
  domain_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);

  connect(this, &FormDialog::submitted, this, &CreateRestaurantDialog::create);
}

CreateRestaurantDialog::Details CreateRestaurantDialog::details() const {
  // Filled by position, so the order must match the struct; all six are strings, and a swap would
  // still compile.
  return Details{restaurantName_->text(), ownerName_->text(),      email_->text(),
                 phone_->text(),          address_->toPlainText(), domain_->text()};
}

void CreateRestaurantDialog::openModal() {
  FormDialog::openModal();
  int width = kDialogWidth;
  // A parent window 400 wide gives 368, one 300 wide gives the floor of 280, and without a parent
  // the width stays 520.
  if (const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr)
    width = std::min(width, std::max(280, window->width() - 32));
  resize(width, height());
}

void CreateRestaurantDialog::create() {
  const Details d = details();
  // The domain is left out because it may stay empty. The pointers refer to the local d, which
  // outlives the loop.
  for (const QString* required :
       {&d.restaurantName, &d.ownerName, &d.email, &d.phone, &d.address}) {
    if (core::isBlank(*required)) {
      setError(QStringLiteral("Restaurant name, owner, email, phone, and address are required."));
      return;
    }
  }
  // Removes the error left by an earlier refused attempt.
  setError(QString());
  Q_EMIT createRequested();
}

}  // namespace ui
