/*
 * Drives the permissions editor with simulated clicks and keys inside a small page that owns the
 * value. The editor hands a requested change to a callback; the page records it, stores it and
 * gives it back through setPermissions, so the boxes and subtitles show what the owner holds. The
 * tests compare three things after an action: the stored value, the number of changes reported and
 * what the card displays. Cards start folded unless a single page is asked for, so a card is
 * expanded before its boxes are clicked.
 */
#include "ui/widgets/permissions_editor.h"
#include "models/permission_catalog.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"

#include "themed_window.h"

#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The settings page around the editor: it keeps the value, shows every
// change it is handed and scrolls the cards.
struct EditorPage {
    explicit EditorPage(UserPermissions initial, bool editable = true, QString pageKey = {}) : value(initial) {
        scroll = new QScrollArea(ui.page);
        scroll->setWidgetResizable(true);
        // The callback keeps this and uses the editor member, which is assigned only when the
        // constructor returns. It must not run during construction, and an EditorPage must stay
        // where it was built.
        editor = new PermissionsEditor(
            initial,
            [this](const UserPermissions& next) {
                received.append(next);
                value = next;
                // Showing the new value must not count as another change: the tests expect exactly
                // one entry in received after a click on a box.
                editor->setPermissions(next);
            },
            editable, pageKey);
        // The scroll area takes ownership of the editor.
        scroll->setWidget(editor);
        auto* column = static_cast<QVBoxLayout*>(ui.page->layout());
        column->insertWidget(1, scroll, 1);
        // The item pushed to index 2 gives up its stretch, so the spare height goes to the scroll
        // area.
        column->setStretch(2, 0);
        processEvents();
    }

    // A click on a box's indicator, or on the middle of any other widget.
    void click(QWidget* widget) {
        // A card may lie outside the viewport; scroll to it and let the move finish before working
        // out the point.
        scroll->ensureWidgetVisible(widget);
        processEvents();
        QPoint at = widget->rect().center();
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            QStyleOptionButton option;
            // initFrom copies the box's size and layout direction, so in a right-to-left page the
            // indicator is found at the right end. The middle of a wide box could miss the part
            // that reacts to a click.
            option.initFrom(box);
            at = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
        }
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    }
    void expand(const QString& page) {
        // A click on the header toggles the card, so one that is already open must be left alone.
        if (!editor->isExpanded(page)) click(editor->pageHeader(page));
        processEvents();
        ASSERT_TRUE(editor->isExpanded(page));
    }

    ThemedWindow ui;
    QScrollArea* scroll;
    PermissionsEditor* editor;
    UserPermissions value;
    QList<UserPermissions> received;
};

// Dereferenced without a check, so the catalog must hold a page with this key.
const PermissionPage& homePage() { return *PermissionCatalog::page("home"); }

TEST(PermissionsEditor, ThreeStateBoxGrantsThenClearsAWholePage) {
    // The home page flag on with none of its 13 actions allowed.
    EditorPage page(UserPermissions::lockedAccess());
    PermissionsEditor* editor = page.editor;
    // The subtitles below spell out 13, so a change in the catalog stops the test here first.
    ASSERT_EQ(homePage().actions.size(), 13);
    EXPECT_EQ(editor->shownPages().size(), PermissionCatalog::pages().size());
    EXPECT_FALSE(editor->isExpanded("home"));
    // The page flag is on with nothing granted, which counts as partly checked; history, whose
    // flag is off, is unchecked.
    EXPECT_EQ(editor->pageBox("home")->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(editor->subtitle("home"), QStringLiteral("0 من 13 • صلاحيات مخصصة"));
    EXPECT_EQ(editor->pageBox("history")->checkState(), Qt::Unchecked);
    EXPECT_EQ(editor->subtitle("history"), QStringLiteral("الدخول غير مسموح"));
    page.expand("home");

    // From partly checked, a click grants the whole page, not clears it. Other pages keep their
    // state, which history shows below.
    page.click(editor->pageBox("home"));
    ASSERT_EQ(page.received.size(), 1);
    for (const PermissionAction& action : homePage().actions)
        EXPECT_TRUE(page.value.allowsAction(action.key)) << action.key.toStdString();
    EXPECT_FALSE(page.value.valueFor("history"));
    EXPECT_EQ(editor->pageBox("home")->checkState(), Qt::Checked);
    EXPECT_EQ(editor->subtitle("home"), QStringLiteral("كامل صلاحيات الصفحة"));
    EXPECT_TRUE(editor->actionBox("home.print")->isChecked());

    // From fully checked, a click withdraws the 13 actions and the page flag with them, so the
    // subtitle says no entry and not 0 of 13.
    page.click(editor->pageBox("home"));
    ASSERT_EQ(page.received.size(), 2);
    EXPECT_FALSE(page.value.valueFor("home"));
    for (const PermissionAction& action : homePage().actions)
        EXPECT_FALSE(page.value.allowsAction(action.key)) << action.key.toStdString();
    EXPECT_EQ(editor->pageBox("home")->checkState(), Qt::Unchecked);
    EXPECT_EQ(editor->subtitle("home"), QStringLiteral("الدخول غير مسموح"));
    EXPECT_FALSE(editor->viewBox("home")->isChecked());
    // The expanded card stays open while the value is shown anew.
    EXPECT_TRUE(editor->isExpanded("home"));
}

TEST(PermissionsEditor, EntryBoxTurnsThePageOffAndBackOnWithoutItsActions) {
    // Both actions belong to the home page although one key starts with sale, hence the 2 of 13
    // below.
    const UserPermissions start =
        UserPermissions::lockedAccess().copyWithAction("sale.create", true).copyWithAction("home.print", true);
    EditorPage page(start);
    PermissionsEditor* editor = page.editor;
    page.expand("home");
    page.expand("maint");
    // Expanding scrolled the cards; go back to the top so that the picture starts there.
    page.scroll->verticalScrollBar()->setValue(0);
    page.ui.screenshot("permissions_editor");
    EXPECT_EQ(editor->subtitle("home"), QStringLiteral("2 من 13 • صلاحيات مخصصة"));

    page.click(editor->viewBox("home"));
    ASSERT_EQ(page.received.size(), 1);
    EXPECT_FALSE(page.value.valueFor("home"));
    EXPECT_EQ(editor->pageBox("home")->checkState(), Qt::Unchecked);
    EXPECT_EQ(editor->subtitle("home"), QStringLiteral("الدخول غير مسموح"));
    // The action boxes show what is allowed now: with the page off, both earlier grants read as
    // unchecked.
    EXPECT_FALSE(editor->actionBox("sale.create")->isChecked());
    EXPECT_FALSE(editor->actionBox("home.print")->isChecked());

    // On again: the grants copied while the page was off allow nothing.
    page.click(editor->viewBox("home"));
    EXPECT_TRUE(page.value.valueFor("home"));
    EXPECT_EQ(editor->pageBox("home")->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(editor->subtitle("home"), QStringLiteral("0 من 13 • صلاحيات مخصصة"));
    EXPECT_FALSE(editor->actionBox("sale.create")->isChecked());
}

TEST(PermissionsEditor, ActionBoxesGrantWithdrawAndOpenTheirPage) {
    EditorPage page(UserPermissions::lockedAccess());
    PermissionsEditor* editor = page.editor;
    page.expand("home");
    page.expand("maint");

    // Granting an action of a page that is off turns the page on.
    page.click(editor->actionBox("maintenance.cost.view"));
    EXPECT_TRUE(page.value.valueFor("maint"));
    EXPECT_TRUE(page.value.allowsAction("maintenance.cost.view"));
    EXPECT_TRUE(page.value.allowsAction("data.cost.view")) << "the shared cost right follows any page's grant";
    EXPECT_TRUE(editor->viewBox("maint")->isChecked());
    // The total is read from the catalog, so this text follows its size.
    EXPECT_EQ(editor->subtitle("maint"),
              QStringLiteral("1 من %1 • صلاحيات مخصصة").arg(PermissionCatalog::page("maint")->actions.size()));

    // Keyboard: Space on a focused box asks for the same change.
    editor->actionBox("home.print")->setFocus();
    // Withdrawing by a click afterwards shows that key and mouse act on the same state.
    QTest::keyClick(editor->actionBox("home.print"), Qt::Key_Space);
    EXPECT_TRUE(page.value.allowsAction("home.print"));
    page.click(editor->actionBox("home.print"));
    EXPECT_FALSE(page.value.allowsAction("home.print"));
    EXPECT_TRUE(page.value.valueFor("home")) << "withdrawing the last action keeps the page";

    // The shared cost note stands under the cost rows only.
    const auto notes = editor->findChildren<QLabel*>();
    // findChildren also returns labels in folded cards, so the notes can be compared with the cost
    // rows of the whole catalog.
    const auto costNotes = std::count_if(notes.begin(), notes.end(), [](QLabel* l) {
        return l->text().startsWith(QStringLiteral("التكلفة صلاحية مشتركة"));
    });
    int costRows = 0;
    for (const PermissionPage& p : PermissionCatalog::pages())
        for (const PermissionAction& a : p.actions) costRows += a.key.endsWith("cost.view");
    EXPECT_GE(costRows, 2);
    EXPECT_EQ(costNotes, costRows);
}

TEST(PermissionsEditor, ReadOnlyEditorNeverReportsAChange) {
    EditorPage page(UserPermissions::lockedAccess(), /*editable=*/false);
    PermissionsEditor* editor = page.editor;
    // Folding and unfolding still work in a read-only editor; just the boxes are closed.
    page.expand("home");
    page.click(editor->pageBox("home"));
    page.click(editor->viewBox("home"));
    page.click(editor->actionBox("sale.create"));
    QTest::keyClick(editor->actionBox("sale.create"), Qt::Key_Space);
    EXPECT_TRUE(page.received.isEmpty());
    EXPECT_FALSE(editor->actionBox("sale.create")->isEnabled());
    // Still partly checked: the clicks did not alter the display either.
    EXPECT_EQ(editor->pageBox("home")->checkState(), Qt::PartiallyChecked);
}

TEST(PermissionsEditor, OnePageKeyShowsOnlyThatCardExpanded) {
    EditorPage page(UserPermissions::fullAccess(), true, "maint");
    PermissionsEditor* editor = page.editor;
    EXPECT_EQ(editor->shownPages(), QStringList{"maint"});
    // A page that is not shown has no box at all, so the lookup gives null.
    EXPECT_FALSE(editor->pageBox("home"));
    EXPECT_TRUE(editor->isExpanded("maint"));
    EXPECT_TRUE(editor->actionBox("maintenance.create")->isVisible());
    EXPECT_EQ(editor->subtitle("maint"), QStringLiteral("كامل صلاحيات الصفحة"));
    page.ui.screenshot("permissions_editor_one_page");

    // A click on the header folds the card; another opens it.
    page.click(editor->pageHeader("maint"));
    EXPECT_FALSE(editor->isExpanded("maint"));
    EXPECT_FALSE(editor->actionBox("maintenance.create")->isVisible());
    page.click(editor->pageHeader("maint"));
    EXPECT_TRUE(editor->isExpanded("maint"));
    // Folding a card is a matter of display and reports no change of rights.
    EXPECT_TRUE(page.received.isEmpty());
}

} // namespace
