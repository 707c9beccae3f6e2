/*
 * Builds the texts and the modal dialogs through which an operator edits a restaurant, resets its
 * admin PIN, creates an owner login or deletes it. Each dialog validates and acts in its handler
 * for the form's submitted signal, and cloud answers come back through whenFinished(), which turns
 * a future into a success or a failure call. Edit and PIN reset write to the local store first and
 * publish the stored record afterwards, so a cloud failure leaves the local change in place;
 * delete goes the other way round. Store calls can make the console drop the card and its dialogs,
 * so handlers test QPointer guards before touching either again.
 */
#include "ui/screens/restaurant_card_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "app/pos_store_scope.h"
#include "cloud/cloud_error.h"
#include "cloud/restaurant_cloud_identity_service.h"
#include "cloud/restaurant_user_auth_service.h"
#include "core/text.h"
#include "core/when_finished.h"
#include "store/pos_store.h"
#include "ui/screens/restaurant_card.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/form_dialog.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/wrapping_text.h"

namespace ui {

namespace console {

QString emptyText(const QString& text) {
  const QString t = core::trimText(text);
  return t.isEmpty() ? QStringLiteral("-") : t;
}

// Day, month, hour and minute are padded to two digits: 5 March 2024, 9:07 local time, gives
// "05/03/2024 09:07".
QString shortDate(const core::DateTime& time) {
  const core::DateTime local = time.toLocal();
  auto two = [](int n) { return QString::number(n).rightJustified(2, u'0'); };
  return two(local.day()) + u'/' + two(local.month()) + u'/' + QString::number(local.year()) +
         u' ' + two(local.hour()) + u':' + two(local.minute());
}

QString dateText(const std::optional<core::DateTime>& time) {
  return time ? shortDate(*time) : QStringLiteral("-");
}

// The issue time is tested first, so a record without one reads "Not requested" even if it carries
// an applied time. The two times are not compared: once an applied time is present, it is the one
// shown.
QString adminPinResetStatus(const models::AdminRestaurantRecord& record) {
  if (!record.adminPinResetIssuedAt) return QStringLiteral("Not requested");
  if (!record.adminPinResetAppliedAt) {
    return QStringLiteral("Pending since ") + dateText(record.adminPinResetIssuedAt);
  }
  return QStringLiteral("Applied ") + dateText(record.adminPinResetAppliedAt);
}

}  // namespace console

namespace {

QString errorText(const std::exception_ptr& error) { return cloud::errorSentence(error); }

// Runs `done` with the future's value, or `failed` with its error's sentence, once it is finished,
// on the UI thread; neither runs when `context` is gone by then. A call that was dropped because
// its store was replaced counts as a failure.
template <typename T, typename Done>
void whenFinished(QObject* context, const QFuture<T>& future, Done done,
                  std::function<void(const QString&)> failed) {
  // The continuation is tied to `context`, which must therefore be an object whose end makes the
  // answer pointless: the dialog or the card. The lambda is mutable so that the moved-in `done`
  // may be a callable that changes its own state.
  core::whenFinished(future, context, [done = std::move(done), failed](QFuture<T> f) mutable {
    const QString cancelled = QStringLiteral("the call was cancelled.");
    if constexpr (std::is_void_v<T>) {
      try {
        // Waiting comes before the cancellation test because the reverse order would report a
        // failed call as merely cancelled and lose its reason.
        f.waitForFinished();  // rethrows the call's error (such a future also reads as cancelled)
        if (f.isCanceled()) return failed(cancelled);
      } catch (...) {
        return failed(errorText(std::current_exception()));
      }
      // Called outside the try block, so an exception thrown by `done` itself is not reported as a
      // failure of the call.
      done();
    } else {
      // The value is carried out of the try block in an optional, which lets `done` run outside it
      // and does not require T to be default-constructible.
      std::optional<T> value;
      try {
        f.waitForFinished();
        // A future can finish with no result at all; asking it for result() would then be invalid,
        // so it is treated like a cancelled one.
        if (f.isCanceled() || f.resultCount() == 0) return failed(cancelled);
        value = f.result();
      } catch (...) {
        return failed(errorText(std::current_exception()));
      }
      done(*value);
    }
  });
}

// The store's current record of that id (after a store change the stored one may have been
// rewritten), else the given one.
models::AdminRestaurantRecord storedRecord(store::InMemoryPosStore& store,
                                           const models::AdminRestaurantRecord& fallback) {
  // Searches by id and skips null entries. The result is a copy, so later store changes do not
  // alter what is being published.
  for (const auto& r : store.adminRestaurantRecords()) {
    if (r && r->id == fallback.id) return *r;
  }
  return fallback;
}

// Publishes the card's record to the cloud; `done` gets whether it was written. Failures show
// the reason in a snack bar while the card is shown. Nothing runs once the card is gone.
void publishRestaurantToCloud(RestaurantCard* card, app::PosStoreScope& scope,
                              const models::AdminRestaurantRecord& record, const QString& action,
                              std::function<void(bool)> done) {
  const cloud::CloudContext context = scope.cloudContext();
  // The failure callback shows its snack bar on the card, so it holds a guarded pointer rather
  // than the raw one.
  QPointer<RestaurantCard> guard(card);
  if (!context.firebaseAvailable()) {
    showSnackBar(
        card, QStringLiteral("Cannot ") + action + QStringLiteral(": Firestore is not connected."));
    // Here `done` runs before this function returns, whereas after a cloud call it runs later.
    // Callers must have their busy state set before calling, or the reset in `done` would be
    // undone by their own later setBusy(true).
    done(false);
    return;
  }
  const cloud::RestaurantCloudIdentityService service(context);
  // With the card as context, `done` is not called at all if the card goes first, so it must not
  // be relied on for cleanup that has to happen.
  whenFinished(
      card, service.saveRestaurantRecord(record), [done] { done(true); },
      [guard, action, done](const QString& error) {
        if (guard) {
          showSnackBar(guard,
                       QStringLiteral("Cannot ") + action + QStringLiteral(" online: ") + error);
        }
        done(false);
      });
}

// A main button that turns into a small spinner (with `busyText` beside it, when given) while
// its call is under way, and is disabled meanwhile.
class BusyButton {
 public:
  // The idle text is read from the button here, so the button needs its final label before this
  // object is made. The spinner and its layout become children of the button and go with it.
  BusyButton(QPushButton* button, QString busyText)
      : button_(button), idleText_(button->text()), busyText_(std::move(busyText)) {
    spinner_ = new Spinner(16, button);
    spinner_->setColor(QColor(colors::onPrimary));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 0, 12, 0);
    // Without a busy text the spinner is centred by a stretch on either side; with one it stays at
    // the leading edge, leaving room for the text the button draws itself.
    if (busyText_.isEmpty()) {
      row->addStretch(1);
      row->addWidget(spinner_);
      row->addStretch(1);
    } else {
      row->addWidget(spinner_);
      row->addStretch(1);
    }
    spinner_->hide();
  }

  // Switches enabled state, text, spinner colour and visibility together. With an empty busy text
  // the label disappears and only the spinner remains. Setting the same state twice does no harm.
  void setBusy(bool busy) {
    button_->setEnabled(!busy);
    button_->setText(busy ? busyText_ : idleText_);
    spinner_->setColor(busy ? QColor(colors::muted) : QColor(colors::onPrimary));
    spinner_->setVisible(busy);
  }

 private:
  // Neither pointer is owned or guarded. Callbacks that may run late must check that the dialog
  // still exists before they call setBusy().
  QPushButton* button_;
  QString idleText_;
  QString busyText_;
  Spinner* spinner_;
};

// Finds the error label by its object name, so it does nothing if the dialog has no label called
// "formError".
void makeErrorBold(FormDialog* dialog) {
  if (auto* error = dialog->findChild<QLabel*>(QStringLiteral("formError"))) {
    setTextStyle(error, TextStyle::bodyMedium, 700, QColor(colors::error));
  }
}

// The dialog as wide as asked, but never wider than the window it opens over.
void openAtWidth(FormDialog* dialog, int width) {
  // The dialog is opened before it is resized, so the height kept below is the one it has after
  // opening.
  dialog->openModal();
  if (const QWidget* window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr) {
    // Leaves 32 pixels of the window free but does not go below 280: a dialog asked to be 520 wide
    // becomes 368 in a 400-pixel window, and 280 in a 300-pixel one, where 268 would be left.
    width = std::min(width, std::max(280, window->width() - 32));
  }
  dialog->resize(width, dialog->height());
}

// A text field of several lines whose text keeps to the start edge (the right one in Arabic),
// as the one-line fields of the theme do.
class StartAlignedTextEdit : public QPlainTextEdit {
 public:
  StartAlignedTextEdit(const QString& text, QWidget* parent) : QPlainTextEdit(text, parent) {
    alignToStart();
  }

 protected:
  // The direction can change after construction, for instance when the widget inherits it from a
  // parent or the application switches language, so the alignment is applied again each time.
  void changeEvent(QEvent* event) override {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) alignToStart();
  }

 private:
  void alignToStart() { alignDocumentToStart(document(), layoutDirection()); }
};

// A labelled field of two lines (an address), styled like the dialog's one-line fields.
QPlainTextEdit* addTwoLineField(FormDialog* dialog, const QString& label, const QString& name,
                                const QString& text) {
  // Caption and field share one container so that the dialog lays them out as a single row with
  // their own 4-pixel gap.
  auto* box = new QWidget(dialog);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* caption = makeLabel(label, TextStyle::labelLarge, 0, QColor(colors::onSurfaceVariant), box);
  auto* field = new StartAlignedTextEdit(text, box);
  field->setObjectName(name);
  field->setAccessibleName(label);
  // Tab moves on to the next field, as in the one-line fields, instead of inserting a tab
  // character into the address.
  field->setTabChangesFocus(true);
  field->setStyleSheet(QStringLiteral(
      "QPlainTextEdit { border: 1px solid #757780; border-radius: 8px; padding: 4px 6px; "
      "background: #FFFFFF; } QPlainTextEdit:focus { border: 2px solid #2563EB; }"));
  const int line = field->fontMetrics().lineSpacing();
  // The height follows the font: a line spacing of 20 pixels gives 2 * 20 + 24 = 64. Longer
  // addresses scroll inside the field.
  field->setFixedHeight(2 * line + 24);
  caption->setBuddy(field);
  column->addWidget(caption);
  column->addWidget(field);
  dialog->addWidget(box);
  return field;
}

}  // namespace

// Prefills the fields from the card's record, then on submit updates the store and publishes the
// result. `r` refers into the card and serves only to build the form; the handler reads the record
// again because setRecord() may have replaced it while the dialog was open.
FormDialog* openEditRestaurantDialog(RestaurantCard* card, app::PosStoreScope& scope) {
  const models::AdminRestaurantRecord& r = card->record();
  auto* dialog = new FormDialog(QStringLiteral("Edit ") + r.restaurantName, card);
  dialog->setObjectName(QStringLiteral("editRestaurantDialog"));
  QLineEdit* name = dialog->addTextField(QStringLiteral("Restaurant name"),
                                         QStringLiteral("restaurantName"), r.restaurantName);
  QLineEdit* owner =
      dialog->addTextField(QStringLiteral("Owner name"), QStringLiteral("ownerName"), r.ownerName);
  QLineEdit* email =
      dialog->addTextField(QStringLiteral("Email"), QStringLiteral("email"), r.email);
  email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  QLineEdit* phone =
      dialog->addTextField(QStringLiteral("Phone"), QStringLiteral("phone"), r.phone);
  phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  QPlainTextEdit* address =
      addTwoLineField(dialog, QStringLiteral("Address"), QStringLiteral("address"), r.address);
  QLineEdit* domain = dialog->addTextField(QStringLiteral("Restaurant domain / link base"),
                                           QStringLiteral("domain"), r.domain);
  QLineEdit* path = dialog->addTextField(QStringLiteral("Firestore path"),
                                         QStringLiteral("firestorePath"), r.firestorePath);
  // Shared because the submit handler and the cloud callback both capture by value and must drive
  // the same button state.
  auto busy = std::make_shared<BusyButton>(dialog->acceptButton(), QString());
  QPointer<FormDialog> guard(dialog);
  QPointer<RestaurantCard> cardGuard(card);
  // The handler keeps `scope` by reference, so the scope has to outlive the dialog.
  QObject::connect(dialog, &FormDialog::submitted, dialog, [=, &scope] {
    // Domain and Firestore path are left out of the check and may be empty. Only presence is
    // tested, not the form of the email or phone.
    if (trimmed(name).isEmpty() || trimmed(owner).isEmpty() || trimmed(email).isEmpty() ||
        trimmed(phone).isEmpty() || core::isBlank(address->toPlainText())) {
      return dialog->setError(
          QStringLiteral("Restaurant name, owner, email, phone, and address are required."));
    }
    // Set before anything is published, since publishRestaurantToCloud() can answer at once when
    // Firestore is unavailable.
    busy->setBusy(true);
    dialog->cancelButton()->setEnabled(false);
    dialog->setError(QString());
    store::InMemoryPosStore& store = scope.store();
    // The store is given a copy, not the card's own record; the card gets its new values through
    // setRecord().
    auto target = std::make_shared<models::AdminRestaurantRecord>(card->record());
    store.updateAdminRestaurantDetails(target, name->text(), owner->text(), email->text(),
                                       phone->text(), address->toPlainText(), domain->text(),
                                       path->text());
    // The update may have made the console drop the card, and the raw `card` pointer is used just
    // below.
    if (!cardGuard) return;
    // Publishes what the store now holds under this id rather than the typed values, so any
    // rewriting done by the store reaches the cloud too.
    const models::AdminRestaurantRecord published = storedRecord(store, *target);
    publishRestaurantToCloud(
        card, scope, published, QStringLiteral("save restaurant details"), [=](bool ok) {
          if (!cardGuard || !guard) return;
          if (ok) {
            guard->accept();
            showSnackBar(cardGuard, QStringLiteral("Restaurant details updated online."));
            return;
          }
          // The dialog stays open with its buttons restored, so the operator can submit again. The
          // local update is not rolled back; a second attempt applies the fields to the store once
          // more and publishes anew.
          busy->setBusy(false);
          guard->cancelButton()->setEnabled(true);
          guard->setError(
              QStringLiteral("The changes were saved only in this browser. Cloud publishing "
                             "failed; see the message below."));
        });
  });
  openAtWidth(dialog, 520);
  return dialog;
}

FormDialog* openResetAdminPinDialog(RestaurantCard* card, app::PosStoreScope& scope) {
  const models::AdminRestaurantRecord& r = card->record();
  auto* dialog = new FormDialog(QStringLiteral("Reset Admin PIN for ") + r.restaurantName, card,
                                QStringLiteral("Reset"));
  dialog->setObjectName(QStringLiteral("resetAdminPinDialog"));
  QLineEdit* pin = dialog->addTextField(QStringLiteral("Temporary PIN"), QStringLiteral("pin"));
  QLineEdit* confirm =
      dialog->addTextField(QStringLiteral("Confirm PIN"), QStringLiteral("confirmPin"));
  for (QLineEdit* field : {pin, confirm}) {
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText | Qt::ImhSensitiveData);
    // The pattern also accepts an empty text, so the validator only keeps non-digits out while
    // typing; the length is checked on submit.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
  }
  QPointer<FormDialog> guard(dialog);
  QPointer<RestaurantCard> cardGuard(card);
  QObject::connect(dialog, &FormDialog::submitted, dialog, [=, &scope] {
    const QString p = trimmed(pin);
    const QString c = trimmed(confirm);
    // Anchored at both ends, so "123" and "1234567" are refused while "1234" and "123456" pass.
    // Length is judged before the two entries are compared.
    static const QRegularExpression rule(QStringLiteral("^[0-9]{4,6}$"));
    if (!rule.match(p).hasMatch())
      return dialog->setError(QStringLiteral("PIN must be 4 to 6 digits."));
    if (p != c) return dialog->setError(QStringLiteral("PIN confirmation does not match."));
    store::InMemoryPosStore& store = scope.store();
    auto target = std::make_shared<models::AdminRestaurantRecord>(card->record());
    // When the store refuses, nothing is published and the dialog stays open for another try.
    if (!store.resetRestaurantAdminPin(target, p)) {
      return dialog->setError(QStringLiteral("PIN could not be reset."));
    }
    if (!cardGuard || !guard) return;
    // Copied out so that the later success message does not depend on the card's record at that
    // time.
    const QString name = target->restaurantName;
    const models::AdminRestaurantRecord published = storedRecord(store, *target);
    publishRestaurantToCloud(
        card, scope, published, QStringLiteral("reset admin PIN"), [=](bool ok) {
          if (!cardGuard || !guard) return;
          if (ok) {
            guard->accept();
            showSnackBar(cardGuard, QStringLiteral("Temporary admin PIN published for ") + name +
                                        QStringLiteral("."));
            return;
          }
          guard->setError(QStringLiteral(
              "The PIN was saved only in this browser. Cloud publishing failed; see the message "
              "below."));
        });
  });
  openAtWidth(dialog, 340);
  return dialog;
}

FormDialog* openCreateOwnerLoginDialog(RestaurantCard* card, app::PosStoreScope& scope) {
  const models::AdminRestaurantRecord& r = card->record();
  auto* dialog = new FormDialog(QStringLiteral("Create owner login for ") + r.restaurantName, card,
                                QStringLiteral("Create Owner Login"));
  dialog->setObjectName(QStringLiteral("createOwnerLoginDialog"));
  setButtonKind(dialog->acceptButton(), ButtonKind::filled, QStringLiteral("admin_panel_settings"));
  makeErrorBold(dialog);
  QLineEdit* email =
      dialog->addTextField(QStringLiteral("Owner email"), QStringLiteral("ownerEmail"), r.email);
  email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  QLineEdit* password =
      dialog->addTextField(QStringLiteral("Owner password"), QStringLiteral("ownerPassword"),
                           QString(), QStringLiteral("Minimum 8 characters"));
  password->setEchoMode(QLineEdit::Password);
  password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  // Made after setButtonKind() has styled the button and while it still shows its idle label,
  // which is the text restored after a failure.
  auto busy = std::make_shared<BusyButton>(dialog->acceptButton(), QStringLiteral("Creating..."));
  QPointer<FormDialog> guard(dialog);
  QObject::connect(dialog, &FormDialog::submitted, dialog, [=, &scope] {
    // The address is trimmed and its ASCII letters lower-cased before it is sent, so differences
    // in case typed by the operator do not reach the service.
    const QString e = core::asciiLower(trimmed(email));
    // Outer spaces are dropped before counting, so seven letters with a space on either side are
    // refused, and the login is created without such spaces.
    const QString p = trimmed(password);
    if (e.isEmpty() || p.size() < 8) {
      return dialog->setError(
          QStringLiteral("Owner email and password of at least 8 characters are required."));
    }
    busy->setBusy(true);
    dialog->cancelButton()->setEnabled(false);
    dialog->setError(QString());
    const cloud::RestaurantUserAuthService service(scope.cloudContext());
    // Takes both kinds of failure: a call that threw or was cancelled, and one that finished with
    // a result that is not ok. Either way the form becomes usable again with its entries kept.
    auto failed = [=](const QString& message) {
      if (!guard) return;
      busy->setBusy(false);
      guard->cancelButton()->setEnabled(true);
      guard->setError(message);
    };
    // The dialog is the card's child: once the card is gone, so is the answer.
    whenFinished(
        dialog, service.createOwnerLoginFromAdmin(e, p, card->record()),
        [=](const cloud::RestaurantUserAuthResult& result) {
          if (!result.ok()) return failed(result.sentence());
          // The parent is read before accept(), after which the dialog should no longer be relied
          // on. The guard needs no test here because this callback does not run once the dialog is
          // gone.
          QWidget* window = guard->parentWidget();
          guard->accept();
          showSnackBar(window, QStringLiteral("Owner cloud login created."));
        },
        failed);
  });
  openAtWidth(dialog, 460);
  return dialog;
}

// Deletes in the cloud first and removes the local record only after that succeeded, so a failed
// or unavailable cloud leaves the restaurant in the panel, where deleting can be tried again.
FormDialog* openDeleteRestaurantDialog(RestaurantCard* card, app::PosStoreScope& scope) {
  const models::AdminRestaurantRecord& r = card->record();
  auto* dialog = new FormDialog(QStringLiteral("Delete ") + r.restaurantName + QStringLiteral("?"),
                                card, QStringLiteral("Delete Restaurant"));
  dialog->setObjectName(QStringLiteral("deleteRestaurantDialog"));
  makeErrorBold(dialog);
  dialog->addWidget(makeLabel(
      QStringLiteral("This permanently removes the restaurant from the admin panel, cloud "
                     "registration, POS link, Quorvel link, and synced cloud menu/orders."),
      TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant), dialog));
  QPushButton* accept = dialog->acceptButton();
  accept->setIcon(materialIcon(QStringLiteral("delete_forever"), QColor(colors::onPrimary)));
  accept->setStyleSheet(
      QStringLiteral("QPushButton { background: #BA1A1A; color: #FFFFFF; }"
                     "QPushButton:disabled { background: #F2DADA; color: #8C6B6B; }"));
  auto busy = std::make_shared<BusyButton>(accept, QStringLiteral("Deleting..."));
  QPointer<FormDialog> guard(dialog);
  QPointer<RestaurantCard> cardGuard(card);
  QObject::connect(dialog, &FormDialog::submitted, dialog, [=, &scope] {
    busy->setBusy(true);
    dialog->cancelButton()->setEnabled(false);
    dialog->setError(QString());
    // Does nothing once the dialog or card is gone, which makes it usable even after the store
    // call that may remove both.
    auto failed = [=](const QString& message) {
      if (!guard || !cardGuard) return;
      busy->setBusy(false);
      guard->cancelButton()->setEnabled(true);
      guard->setError(message);
    };
    const cloud::RestaurantCloudIdentityService service(scope.cloudContext());
    whenFinished(
        dialog, service.deleteRestaurantRecord(card->record()),
        [=, &scope](bool deleted) {
          if (!guard || !cardGuard) return;
          // A false answer is not an exception, so it needs its own branch; without it the local
          // record would be removed while the cloud one remained.
          if (!deleted) {
            return failed(
                QStringLiteral("Cloud database is not connected. Restaurant was not deleted."));
          }
          // The console drops this card (and with it this dialog) on the store's notification,
          // so everything needed afterwards is taken first.
          QPointer<QWidget> window = cardGuard->window();
          auto target = std::make_shared<models::AdminRestaurantRecord>(cardGuard->record());
          // An exception from the store is caught here because whenFinished() calls this callback
          // outside its own try block and would not turn it into a message.
          try {
            scope.store().deleteAdminRestaurant(target);
          } catch (...) {
            return failed(QStringLiteral("Restaurant delete failed: ") +
                          errorText(std::current_exception()));
          }
          // Tested again because the dialog may already have gone with the card; the snack bar
          // goes to the window, which outlives both.
          if (guard) guard->accept();
          if (window)
            showSnackBar(window, QStringLiteral("Restaurant deleted from cloud and admin panel."));
        },
        [=](const QString& error) {
          failed(QStringLiteral("Restaurant delete failed: ") + error);
        });
  });
  openAtWidth(dialog, 460);
  return dialog;
}

}  // namespace ui
