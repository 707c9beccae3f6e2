/*
 * Builds two prompts about a newer version from one AppUpdateInfo: a full page with no control
 * that dismisses it, and a modal dialog that can be put off. Both are put together from the same
 * helpers for version rows, the download button and the note about a missing link. The data is
 * read only while the widgets are built, so a later change to it does not reach a prompt on view.
 * Neither class opens the link: each emits downloadRequested(), which showUpdateAvailableDialog()
 * connects for the dialog and the owner must connect for the page.
 */
#include "ui/screens/app_update_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/text.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/centered_page.h"
#include "ui/widgets/external_link.h"

namespace ui {

namespace {

// Built on the first call and kept until the program ends, so the returned reference stays valid
// for callers.
const QString& noLinkNote() {
  static const QString text =
      QStringLiteral("Download link is not configured. Please contact Quorvel support.");
  return text;
}

// "Installed version ........ v1.2.0": the label takes the free width, "-" for no value.
QWidget* infoRow(const QString& label, const QString& value, const QString& name) {
  // Created without a parent: the caller's layout takes ownership when the row is added to it, so
  // a row that is never added would leak.
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(12);
  layout->addWidget(makeLabel(label, TextStyle::bodyMedium, 700, QColor(colors::muted)), 1);
  const QString shown = core::isBlank(value) ? QStringLiteral("-") : value;
  auto* valueLabel = makeLabel(shown, TextStyle::bodyMedium, 900, QColor(colors::onSurface));
  valueLabel->setObjectName(name);
  valueLabel->setWordWrap(false);
  layout->addWidget(valueLabel);
  return row;
}

QPushButton* downloadButton(const app::AppUpdateInfo& info) {
  auto* button =
      makeButton(QStringLiteral("Download update"), ButtonKind::filled, QStringLiteral("download"));
  button->setObjectName(QStringLiteral("downloadUpdate"));
  // A disabled button emits no clicked(), so without a link no click can lead to
  // downloadRequested(). Both callers use the same test to decide on the note, which keeps button
  // and note in step.
  button->setEnabled(info.hasDownloadUrl());
  return button;
}

QLabel* noLinkLabel() {
  auto* label = makeLabel(noLinkNote(), TextStyle::bodyMedium, 0, QColor(colors::red700));
  label->setObjectName(QStringLiteral("downloadLinkMissing"));
  return label;
}

}  // namespace

AppUpdateRequiredScreen::AppUpdateRequiredScreen(const app::AppUpdateInfo& info, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("appUpdateRequired"));
  auto* card = makeCard();
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  column->addWidget(new IconView(QStringLiteral("system_update"), 52, QColor(colors::primary)), 0,
                    Qt::AlignHCenter);
  column->addSpacing(14);
  auto* title = makeLabel(QStringLiteral("Update required"), TextStyle::headlineSmall, 900);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  column->addSpacing(10);
  auto* text = makeLabel(QStringLiteral("This Quorvel version must be updated before it can open."),
                         TextStyle::bodyMedium, 0, QColor(colors::slate600));
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  column->addSpacing(20);
  column->addWidget(infoRow(QStringLiteral("Installed version"), info.installedVersion,
                            QStringLiteral("installedVersion")));
  column->addWidget(infoRow(QStringLiteral("Latest version"), info.latestVersion,
                            QStringLiteral("latestVersion")));
  column->addWidget(infoRow(QStringLiteral("Required version"), info.minimumRequiredVersion,
                            QStringLiteral("requiredVersion")));
  // Notes of nothing but white space count as none, and their spacing is left out with them.
  if (!core::isBlank(info.releaseNotes)) {
    column->addSpacing(12);
    auto* notes = makeLabel(core::trimText(info.releaseNotes), TextStyle::bodyMedium, 0,
                            QColor(colors::slate700));
    notes->setObjectName(QStringLiteral("releaseNotes"));
    column->addWidget(notes);
  }
  column->addSpacing(22);
  auto* download = downloadButton(info);
  // Signal to signal: the click is passed on without the link, so the receiver has to keep the
  // address from the update info itself.
  connect(download, &QPushButton::clicked, this, &AppUpdateRequiredScreen::downloadRequested);
  column->addWidget(download);
  if (!info.hasDownloadUrl()) {
    column->addSpacing(10);
    auto* note = noLinkLabel();
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new CenteredPage(card, 520));
}

UpdateAvailableDialog::UpdateAvailableDialog(const app::AppUpdateInfo& info, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("updateAvailableDialog"));
  setWindowTitle(QStringLiteral("Update available"));
  setModal(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(0);
  column->addWidget(makeLabel(QStringLiteral("Update available"), TextStyle::headlineSmall));
  column->addSpacing(16);
  column->addWidget(makeLabel(QStringLiteral("A newer Quorvel version is available. Update now "
                                             "to get the latest fixes and features."),
                              TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant)));
  column->addSpacing(12);
  column->addWidget(infoRow(QStringLiteral("Installed version"), info.installedVersion,
                            QStringLiteral("installedVersion")));
  column->addWidget(infoRow(QStringLiteral("Latest version"), info.latestVersion,
                            QStringLiteral("latestVersion")));
  if (!info.hasDownloadUrl()) {
    column->addSpacing(10);
    column->addWidget(noLinkLabel());
  }
  column->addSpacing(24);
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  actions->addStretch(1);
  auto* later = makeButton(QStringLiteral("Later"), ButtonKind::text);
  later->setObjectName(QStringLiteral("updateLater"));
  connect(later, &QPushButton::clicked, this, &QDialog::reject);
  auto* download = downloadButton(info);
  connect(download, &QPushButton::clicked, this, [this] {
    // Closing comes first, so the dialog is already hidden when the link opens. With
    // WA_DeleteOnClose set, Qt deletes the dialog later from the event loop, so `this` still
    // exists for the emit that follows.
    accept();
    Q_EMIT downloadRequested();
  });
  actions->addWidget(later);
  actions->addWidget(download);
  column->addLayout(actions);

  // Narrow enough for a phone, not wider than a dialog should be on the counter.
  setMinimumWidth(280);
  setMaximumWidth(560);
  // The parent's width less 48, held between 280 and 560: a parent of 400 gives 352, one of 300
  // gives 280 rather than 252, one of 1000 gives 560. Without a parent it is 560.
  resize(std::min(560, parent ? std::max(280, parent->width() - 48) : 560), sizeHint().height());
}

UpdateAvailableDialog* showUpdateAvailableDialog(QWidget* parent, const app::AppUpdateInfo& info,
                                                 const app::AppServices& services) {
  auto* dialog = new UpdateAvailableDialog(info, parent);
  // Closing by either button ends the object, so a caller that keeps the returned pointer must
  // expect it to dangle.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The handler runs long after this function has returned, when `info` may be gone, so it
  // captures a copy of the link.
  const QString link = info.downloadUrl;
  QObject::connect(dialog, &UpdateAvailableDialog::downloadRequested, dialog,
                   [services, link] { openExternalLink(services, link); });
  // open() shows the dialog window-modal and returns at once; the connection above must be in
  // place before that.
  dialog->open();
  return dialog;
}

}  // namespace ui
