/*
 * Works the locations screen as a person would, through its buttons and dialogs, and compares the
 * rows with the records in the in-memory store. Changes go from a dialog to the store, and the
 * rows follow at a later refresh, so the helpers let pending events run before they read a row.
 * Widgets are found by object names that end in a record's id or, for cash counters, in the
 * counter's name. A refused dialog stays open with its error, and an accepted one closes, which is
 * how the tests tell the two apart.
 */
#include "ui/screens/locations_screen.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "back_office_test_support.h"
#include "store/pos_store.h"
#include "support/screen_fixture.h"
#include "support/store_internals.h"
#include "ui/widgets/status_badge.h"
#include "ui/widgets/switch_tile.h"

namespace {

using backoffice_test::click;
using backoffice_test::openDialog;
using backoffice_test::save;
using backoffice_test::typeInto;
using testsupport::ScreenFixture;

// The drawer settings the branch keeps for the counter, or null.
std::shared_ptr<const models::CashCounterSettings> drawerOf(const models::RestaurantBranch& branch,
                                                            const QString& counter) {
  // Looked up with find because a counter may have no settings entry, and that case is reported as
  // null.
  const auto found = branch.cashCounterSettings.find(counter);
  return found == branch.cashCounterSettings.end() ? nullptr : found->second;
}

// Holds one screen over a fresh store for each test. The store begins with a single branch,
// "branch-main", which has one location and the cash counter "1".
class LocationsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { backoffice_test::showAtCounterSize(screen); }

  store::InMemoryPosStore& store() { return f.store(); }
  // A row of the screen, once the refreshes of the last store changes have run.
  QWidget* row(const QString& name) {
    // Store changes reach the rows at a later refresh, so a row looked up without settling could
    // be missing or show old text.
    ScreenFixture::settle();
    return ScreenFixture::child<QWidget>(screen, name);
  }
  QString label(QWidget* root, const char* name) {
    auto* l = root ? root->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
    // Visibility is judged relative to the row, so a label hidden inside it reads as empty even if
    // it still holds text. A missing row or label reads as empty too.
    return l && l->isVisibleTo(root) ? l->text() : QString();
  }
  QString badge(QWidget* root) {
    auto* b = root ? root->findChild<ui::StatusBadge*>("badge") : nullptr;
    return b ? b->text() : QString();
  }
  QPushButton* button(QWidget* root, const QString& name) {
    return root ? ScreenFixture::child<QPushButton>(*root, name) : nullptr;
  }
  void press(QWidget* root, const QString& name) {
    QPushButton* b = button(root, name);
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
  }
  QString snackBar() {
    auto* bar = screen.findChild<QLabel*>("snackBar");
    // A hidden bar gives an empty string, so comparing with "" means that no message is on show.
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  QStringList counterNames() {
    const auto& counters = store().activeBranch()->cashCounters;
    return QStringList(counters.begin(), counters.end());
  }
  // Adds a counter, or edits the one named in editing, and presses save. The result is the dialog
  // if it is still open, meaning that the input was refused, and null once it has closed. Null
  // also comes back if the dialog did not open at all.
  ui::FormDialog* counterDialog(const QString& name, const QString& drawer, bool pulse,
                                const QString& editing = QString()) {
    if (editing.isEmpty()) {
      click(screen, "addCounter");
    } else {
      // The row is found by the counter's present name, not by the new name about to be typed.
      press(row("counterRow_" + editing), "edit");
    }
    ui::FormDialog* dialog = openDialog(screen, "cashCounterDialog");
    if (!dialog) return nullptr;
    typeInto(*dialog, "counter", name);
    typeInto(*dialog, "drawerName", drawer);
    auto* pulseSwitch = ScreenFixture::child<ui::SwitchButton>(*dialog, "drawerPulse");
    // A click flips the switch, so it is clicked only when its state differs from the wanted one.
    if (pulseSwitch->isChecked() != pulse) QTest::mouseClick(pulseSwitch, Qt::LeftButton);
    save(*dialog);
    return openDialog(screen, "cashCounterDialog");
  }

  // The fixture must be declared before the screen: the screen is built from its scope, and
  // members are destroyed in reverse order, so the screen goes first.
  ScreenFixture f;
  ui::LocationsScreen screen{f.scope()};
};

TEST_F(LocationsScreenTest, ABranchWithTwoCashCountersALocationAndFourTables) {
  // A new branch, with its legal texts.
  click(screen, "addBranch");
  ui::FormDialog* dialog = openDialog(screen, "branchDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Add branch");
  // The spaces around the name and the address are there to be trimmed: " Souq " is stored as
  // "Souq".
  typeInto(*dialog, "name", " Souq ");
  typeInto(*dialog, "address", "  Al Khuwair  ");
  typeInto(*dialog, "phone", "+968 2400 0000");
  // Typed through an input method: QTest types ASCII keys only.
  ScreenFixture::child<QLineEdit>(*dialog, "legalNameArabic")
      ->setText(QString::fromUtf8("مطعم السوق"));
  typeInto(*dialog, "taxRegistrationNumber", "OM1100");
  backoffice_test::saveDialogScreenshots(f, *dialog, "locations_branch_dialog", 700);
  save(*dialog);
  EXPECT_EQ(openDialog(screen, "branchDialog"), nullptr);
  ASSERT_EQ(store().branches().size(), 2u);
  // A shared record, not a snapshot: after the later click on select, souq->activeCashCounter()
  // reads the new value through this same pointer.
  const auto souq = store().branches().back();
  // A newly added branch becomes the active one, and the headings and the sections below it then
  // belong to that branch.
  EXPECT_EQ(store().activeBranch(), souq);
  EXPECT_EQ(souq->name, "Souq");
  EXPECT_EQ(souq->address, "Al Khuwair");
  EXPECT_EQ(souq->legalNameArabic, QString::fromUtf8("مطعم السوق"));
  EXPECT_EQ(souq->taxRegistrationNumber, "OM1100");
  QWidget* souqRow = row("branchRow_" + souq->id);
  EXPECT_EQ(label(souqRow, "title"), "Souq");
  EXPECT_EQ(label(souqRow, "subtitle"), "Al Khuwair - +968 2400 0000");
  EXPECT_EQ(badge(souqRow), "Selected");
  EXPECT_EQ(badge(row("branchRow_branch-main")), "Active");
  // The main branch cannot be deactivated, so its button is disabled even though a second active
  // branch now exists.
  EXPECT_FALSE(button(row("branchRow_branch-main"), "deactivate")->isEnabled());
  EXPECT_TRUE(button(souqRow, "deactivate")->isEnabled());
  EXPECT_EQ(ScreenFixture::child<QLabel>(screen, "countersHeading")->text(),
            "Cash Counters - Souq");
  EXPECT_EQ(ScreenFixture::child<QLabel>(screen, "locationsHeading")->text(), "Locations - Souq");

  // Two counters: "1" comes with the branch, "2" is added with its drawer and becomes selected.
  EXPECT_FALSE(button(row("counterRow_1"), "remove")->isEnabled());
  EXPECT_EQ(counterDialog(" 2 ", "Drive Thru Drawer", false), nullptr);
  // The name was typed as " 2 " and is stored trimmed; the row name counterRow_2 depends on that.
  EXPECT_EQ(counterNames(), (QStringList{"1", "2"}));
  const auto drawer = drawerOf(*souq, "2");
  ASSERT_NE(drawer, nullptr);
  EXPECT_EQ(drawer->drawerName, "Drive Thru Drawer");
  EXPECT_FALSE(drawer->drawerPulseEnabled);
  QWidget* counter2 = row("counterRow_2");
  EXPECT_EQ(label(counter2, "title"), "Cash Counter #2");
  EXPECT_EQ(label(counter2, "subtitle"), "Selected for this branch - Drawer Drive Thru Drawer");
  EXPECT_EQ(badge(counter2), "Selected");
  // The selected counter has nothing left to select, so its button is off until another counter is
  // chosen.
  EXPECT_FALSE(button(counter2, "select")->isEnabled());
  EXPECT_EQ(label(row("counterRow_1"), "subtitle"), "Available for this branch");
  EXPECT_EQ(badge(row("counterRow_1")), "Ready");
  // Counter "1" could not be removed while it was the only one; with a second counter it can.
  EXPECT_TRUE(button(row("counterRow_1"), "remove")->isEnabled());
  press(row("counterRow_1"), "select");
  EXPECT_EQ(souq->activeCashCounter(), "1");

  // The branch's own location, and four tables in it.
  ASSERT_EQ(store().locations().size(), 2u);
  // Nobody added this location: it came with the branch and took over its name and address.
  const auto location = store().locations().back();
  EXPECT_EQ(location->name, "Souq");
  EXPECT_EQ(location->address, "Al Khuwair");
  for (const QString& name :
       {QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3"), QStringLiteral("T4")}) {
    // The dialog is opened anew for every table, so its starting values are checked four times:
    // the branch's location, the section "Main Hall" and 4 seats. T1 to T3 keep the 4, while T4
    // replaces it with a word.
    click(screen, "addTable");
    dialog = openDialog(screen, "tableDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ScreenFixture::child<QComboBox>(*dialog, "location")->currentText(), "Souq");
    EXPECT_EQ(ScreenFixture::child<QLineEdit>(*dialog, "section")->text(), "Main Hall");
    EXPECT_EQ(ScreenFixture::child<QLineEdit>(*dialog, "seats")->text(), "4");
    typeInto(*dialog, "name", name);
    if (name == "T4") typeInto(*dialog, "seats", "two");
    save(*dialog);
  }
  ASSERT_EQ(store().tables().size(), 4u);
  for (const auto& t : store().tables()) {
    EXPECT_EQ(t->locationId, location->id);
    // The dialog has no step here that names a branch; the table gets the active one.
    EXPECT_EQ(t->branchId, souq->id);
    EXPECT_EQ(t->section, "Main Hall");
  }
  EXPECT_EQ(store().tables()[0]->seats, 4);
  EXPECT_EQ(store().tables()[3]->seats, 1);  // not a number: one seat

  // Opening the location shows its tables.
  QWidget* locationRow = row("locationRow_" + location->id);
  EXPECT_EQ(badge(row("locationHeader_" + location->id)), "Selected");
  QWidget* tables = row("locationTables_" + location->id);
  // A location starts folded: its table rows exist but stay hidden until the header is clicked.
  EXPECT_FALSE(tables->isVisible());
  QTest::mouseClick(row("locationHeader_" + location->id), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(tables->isVisible());
  QWidget* t1 = row("tableRow_" + store().tables()[0]->id);
  EXPECT_EQ(label(t1, "title"), "T1 - Main Hall");
  EXPECT_EQ(label(t1, "subtitle"), "4 seats - available");
  ASSERT_NE(locationRow, nullptr);
  f.saveScreenshots(screen, "locations_branch_counters_tables");

  // Rename a table and move it to the section Patio.
  press(t1, "renameTable_" + store().tables()[0]->id);
  dialog = openDialog(screen, "tableDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Rename table");
  typeInto(*dialog, "name", "Window 1");
  typeInto(*dialog, "section", "Patio");
  typeInto(*dialog, "seats", "6");
  save(*dialog);
  EXPECT_EQ(store().tables()[0]->name, "Window 1");
  EXPECT_EQ(store().tables()[0]->seats, 6);
  // t1 was looked up before the rename, so this relies on the same row widget taking the new text
  // instead of being replaced by another.
  EXPECT_EQ(label(t1, "title"), "Window 1 - Patio");

  // A table taken out of service: removed at once; one with an open order stays.
  const auto t2 = store().tables()[1];
  const auto t3 = store().tables()[2];
  // A ticket id on the table is what marks it as having an open order. It is set directly in the
  // store, since no order is taken on this screen.
  store().updateRecord(
      t3, [](models::DiningTable& t) { t.activeTicketId = QStringLiteral("ticket-1"); });
  press(row("tableRow_" + t2->id), "removeTable_" + t2->id);
  press(row("tableRow_" + t3->id), "removeTable_" + t3->id);
  // Both remove buttons were pressed, yet only T2 is gone: 4 - 1 = 3.
  ASSERT_EQ(store().tables().size(), 3u);
  // Rows dropped with deleteLater stay children of the screen until their deferred delete is
  // delivered, and processEvents alone does not deliver it. Without this line findChild could
  // still return the row of T2.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(screen.findChild<QWidget*>("tableRow_" + t2->id), nullptr);
  EXPECT_NE(screen.findChild<QWidget*>("tableRow_" + t3->id), nullptr);
  // The table with an order is kept without any message.
  EXPECT_EQ(snackBar(), "");
}

TEST_F(LocationsScreenTest, BranchesRefusedByTheStoreSayWhy) {
  // A blank name is refused in the dialog, new or edited.
  click(screen, "addBranch");
  ui::FormDialog* dialog = openDialog(screen, "branchDialog");
  ASSERT_NE(dialog, nullptr);
  typeInto(*dialog, "name", "   ");
  save(*dialog);
  // The same dialog object must still be open: a refusal keeps what was typed and does not start a
  // new dialog.
  ASSERT_EQ(openDialog(screen, "branchDialog"), dialog);
  EXPECT_EQ(dialog->error(), "Branch name is required.");
  EXPECT_EQ(store().branches().size(), 1u);
  backoffice_test::saveDialogScreenshots(f, *dialog, "locations_branch_name_required", 700);
  // Closed without saving, so that the next openDialog finds the edit dialog and not this one.
  dialog->reject();

  press(row("branchRow_branch-main"), "edit");
  dialog = openDialog(screen, "branchDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Edit branch");
  // A copy of the name, needed to show that the refused edit left the record alone.
  const QString mainName = store().branches().front()->name;
  EXPECT_EQ(ScreenFixture::child<QLineEdit>(*dialog, "name")->text(), mainName);
  typeInto(*dialog, "name", "");
  save(*dialog);
  ASSERT_EQ(openDialog(screen, "branchDialog"), dialog);
  EXPECT_EQ(dialog->error(), "Branch name is required.");
  EXPECT_EQ(store().branches().front()->name, mainName);
  typeInto(*dialog, "name", "Head Office");
  typeInto(*dialog, "code", " HQ ");
  save(*dialog);
  // The dialog that refused the empty name accepts the corrected one, without being reopened in
  // between.
  EXPECT_EQ(openDialog(screen, "branchDialog"), nullptr);
  EXPECT_EQ(store().branches().front()->code, "HQ");
  EXPECT_EQ(label(row("branchRow_branch-main"), "subtitle"), "HQ");

  // A branch with an open order cannot be deactivated; once closed it can. The main branch
  // then takes over.
  const auto souq = store().addBranch({.name = "Souq"});
  // The open order is made by hand and put straight into the store. Its branchId and open status
  // are what tie it to Souq and block the deactivation.
  auto ticket = std::make_shared<models::Ticket>();
  ticket->id = "ticket-open";
  ticket->branchId = souq->id;
  ticket->status = models::TicketStatus::open;
  store::internals(store()).insert(ticket);
  press(row("branchRow_" + souq->id), "deactivate");
  // One sentence serves all three reasons. Here only the open order applies, because Souq is not
  // the main branch and the main branch is active as well.
  EXPECT_EQ(snackBar(),
            "Branch cannot be deactivated while it is the main branch, the last active branch, or "
            "has open orders.");
  EXPECT_TRUE(souq->active);
  // Closing the ticket removes the one obstacle, so the same button now succeeds.
  store().updateRecord(ticket, [](models::Ticket& t) { t.status = models::TicketStatus::closed; });
  press(row("branchRow_" + souq->id), "deactivate");
  EXPECT_FALSE(souq->active);
  EXPECT_EQ(store().activeBranch()->id, "branch-main");
  QWidget* souqRow = row("branchRow_" + souq->id);
  EXPECT_EQ(badge(souqRow), "Inactive");
  // An inactive branch keeps its row but cannot be selected.
  EXPECT_FALSE(button(souqRow, "select")->isEnabled());
  EXPECT_EQ(badge(row("branchRow_branch-main")), "Selected");
  EXPECT_TRUE(button(row("branchRow_branch-main"), "select")->isEnabled());
  f.saveScreenshots(screen, "locations_branch_inactive");
}

TEST_F(LocationsScreenTest, CashCounterNamesAreUniqueAndTheLastOneStays) {
  // Adds "2" as a second counter, so that the refusals and the removal below have two counters to
  // work with.
  EXPECT_EQ(counterDialog("2", "", true), nullptr);
  ui::FormDialog* dialog = counterDialog("1", "", true);  // a counter of that name exists
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Add cash counter");
  EXPECT_EQ(dialog->error(), "Enter a unique cash counter number for this branch.");
  backoffice_test::saveDialogScreenshots(f, *dialog, "locations_counter_not_unique", 600);
  // An empty name is refused with the same sentence as a duplicate.
  typeInto(*dialog, "counter", "");
  save(*dialog);
  EXPECT_EQ(dialog->error(), "Enter a unique cash counter number for this branch.");
  dialog->reject();
  EXPECT_EQ(counterNames(), (QStringList{"1", "2"}));

  // Renamed to another counter's name: refused; under its own name: its drawer is saved.
  dialog = counterDialog("1", "Front", true, "2");
  // Counter "2" is being edited and "1" belongs to another counter, so the save is refused and the
  // dialog comes back.
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Edit cash counter");
  dialog->reject();
  // A counter's own name does not count as a duplicate of itself, so the save goes through and the
  // drawer name is stored trimmed as "Front".
  EXPECT_EQ(counterDialog("2", "  Front  ", true, "2"), nullptr);
  ASSERT_NE(drawerOf(*store().activeBranch(), "2"), nullptr);
  EXPECT_EQ(drawerOf(*store().activeBranch(), "2")->drawerName, "Front");
  EXPECT_EQ(counterDialog("2", "   ", true, "2"), nullptr);
  // A drawer name of spaces counts as none, so the subtitle loses its " - Drawer ..." part.
  EXPECT_EQ(label(row("counterRow_2"), "subtitle"), "Selected for this branch");

  // Removing the selected counter selects the other; the last one cannot be removed.
  press(row("counterRow_2"), "remove");
  EXPECT_EQ(counterNames(), QStringList{"1"});
  // Counter "2" was the selected one; the selection must not stay on a counter that no longer
  // exists.
  EXPECT_EQ(store().activeBranch()->activeCashCounter(), "1");
  EXPECT_FALSE(button(row("counterRow_1"), "remove")->isEnabled());
}

TEST_F(LocationsScreenTest, LocationsAreSelectedByOpeningThemAndTheLastOneStays) {
  click(screen, "addLocation");
  ui::FormDialog* dialog = openDialog(screen, "locationDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Add location");
  // The dialog opens in its first field: typed at once, the name lands there.
  ASSERT_EQ(dialog->focusWidget(), ScreenFixture::child<QLineEdit>(*dialog, "name"));
  // Keys go to whatever widget has the focus, not to a field found by name; that is what proves
  // where the dialog opens.
  QTest::keyClicks(dialog->focusWidget(), " Terrace ");
  typeInto(*dialog, "address", "Roof");
  save(*dialog);
  ASSERT_EQ(store().locations().size(), 2u);
  const auto first = store().locations().front();
  const auto terrace = store().locations().back();
  EXPECT_EQ(terrace->name, "Terrace");
  EXPECT_EQ(label(row("locationHeader_" + terrace->id), "subtitle"), "Roof - ");
  // Adding a location does not select it. The click on its header below does that.
  EXPECT_EQ(badge(row("locationHeader_" + terrace->id)), "Active");

  QTest::mouseClick(row("locationHeader_" + terrace->id), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(store().selectedLocationId(), terrace->id);
  EXPECT_EQ(badge(row("locationHeader_" + terrace->id)), "Selected");
  EXPECT_EQ(badge(row("locationHeader_" + first->id)), "Active");

  // A table added in the dialog goes to the location chosen there.
  click(screen, "addTable");
  dialog = openDialog(screen, "tableDialog");
  ASSERT_NE(dialog, nullptr);
  auto* locations = ScreenFixture::child<QComboBox>(*dialog, "location");
  EXPECT_EQ(locations->count(), 2);
  // The list starts at the selected location. Entry 0 is the first location, and picking it
  // overrides that start.
  EXPECT_EQ(locations->currentText(), "Terrace");
  locations->setCurrentIndex(0);
  typeInto(*dialog, "name", "A1");
  save(*dialog);
  ASSERT_EQ(store().tables().size(), 1u);
  EXPECT_EQ(store().tables()[0]->locationId, first->id);

  // Edited, then removed: its tables without an order go with it; the last location stays.
  press(row("locationHeader_" + terrace->id), "editLocation_" + terrace->id);
  dialog = openDialog(screen, "locationDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Edit location");
  typeInto(*dialog, "taxNumber", "TX-9");
  save(*dialog);
  EXPECT_EQ(terrace->taxNumber, "TX-9");
  // The first location holds table A1, which has no order, so the location and the table both go.
  // Terrace was already selected and stays so.
  press(row("locationHeader_" + first->id), "removeLocation_" + first->id);
  ASSERT_EQ(store().locations().size(), 1u);
  EXPECT_TRUE(store().tables().empty());
  EXPECT_EQ(store().selectedLocationId(), terrace->id);
  press(row("locationHeader_" + terrace->id), "removeLocation_" + terrace->id);
  // The press on the remaining location changes nothing: the count stays at 1.
  EXPECT_EQ(store().locations().size(), 1u);
}

TEST_F(LocationsScreenTest, RowsStackBelow620Pixels) {
  // The two widths lie on either side of the limit: at 600 pixels the tile is stacked, at 700 it
  // is not. The same tile is read both times, so the switch must happen on a resize and not just
  // when the row is built.
  screen.resize(600, 800);
  // Lets the resize reach the rows before the property is read.
  QApplication::processEvents();
  auto* tile = row("branchRow_branch-main")->findChild<QWidget*>("tile");
  ASSERT_NE(tile, nullptr);
  EXPECT_TRUE(tile->property("stacked").toBool());
  screen.resize(700, 800);
  QApplication::processEvents();
  EXPECT_FALSE(tile->property("stacked").toBool());
  f.saveScreenshots(screen, "locations_default");
}

}  // namespace
