/*
 * Checks how a window is worked by keys alone, through a KeyboardNavigationHost that keeps one
 * selected control and frames it. The tests lay out real widgets in a right-to-left window, send
 * keys to the window of the current route and compare the host's selection, edited field and
 * highlight. They cover arrows, editing, adjusting, bookmarks, dialogs, sheets, page tabs and
 * scanner input. Most helpers run the event loop after a key, because the host may update its
 * selection and frame after the key event has returned; a few tests leave that out to look at the
 * state in between.
 */
#include "services/barcode_scanner.h"
#include "support/front_notice.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "ui/rtl_key_window.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/keyboard_shortcuts_help.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/window/desktop_window_controller.h"
#include "ui/window/desktop_window_frame.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// A right-to-left window with the keyboard host, driven by keys sent through
// the window as the platform sends them.
class KeyboardNavigationTest : public RtlKeyWindowTest {
protected:
    // The window of the current route: a dialog on top, else the main window.
    QWindow* routeWindow() const {
        // A bottom sheet is no modal top-level window, so keys meant for it still go through the
        // main window. A QDialog has a window of its own and takes over while it is open.
        QWidget* modal = QApplication::activeModalWidget();
        return (modal ? modal : m_window.get())->windowHandle();
    }
    // Sends press and release together and then runs the event loop. Tests about held keys or fast
    // bursts call QTest directly instead.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(routeWindow(), key, modifiers);
        processEvents();
    }
    void type(char c) {
        QTest::keyClick(routeWindow(), c);
        processEvents();
    }
    // The fixed size keeps the geometry independent of the caption and its font, so the arrows'
    // choices do not depend on the text.
    QPushButton* button(const QString& text, QWidget* parent) {
        auto* b = new QPushButton(text, parent);
        b->setFixedSize(120, 36);
        return b;
    }
    // A list 200 high in the window, scrolling the rows `add` puts into its column.
    QScrollArea* scrollingList(const std::function<void(QVBoxLayout*, QWidget*)>& add) {
        auto* layout = new QVBoxLayout(m_window.get());
        auto* scroll = new QScrollArea(m_window.get());
        scroll->setFixedHeight(200);
        scroll->setWidgetResizable(true);
        auto* list = new QWidget();
        // The rows are laid out before setWidget is called, because a QScrollArea expects its
        // widget to have its layout by then.
        add(new QVBoxLayout(list), list);
        scroll->setWidget(list);
        layout->addWidget(scroll);
        return scroll;
    }
    static QString noticeText() {
        const auto notice = frontNotice().current();
        // No notice on show gives an empty string, which tests compare with directly.
        return notice ? notice->message : QString();
    }
    // A sheet over the window holding `count` buttons; not awaited.
    TavlemBottomSheet* openSheet(int count) {
        // Built directly and not through the modal call, so the test holds the pointer and nothing
        // waits for a result. The sheet may be deleted once it is closed; guard the pointer if it
        // is used after that.
        auto* sheet = new TavlemBottomSheet(m_window.get(), {});
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < count; ++i) column->addWidget(button(QStringLiteral("زر %1").arg(i), content));
        sheet->setContent(content);
        sheet->show();
        sheet->raise();
        processEvents();
        return sheet;
    }
};

// The keys typed into a file dialog belong to the dialog: the letters must replace the suggested
// name and Enter must accept, with the host selecting nothing.
TEST_F(KeyboardNavigationTest, TheToolkitsSaveDialogSavesUnderTheTypedNameOnEnter) {
    new QLineEdit(m_window.get());
    show();
    QTemporaryDir folder;
    QFileDialog dialog(m_window.get(), QStringLiteral("حفظ سجل الحركات"), folder.path());
    // Forces Qt's own dialog, which is made of widgets that can receive the test's keys; a
    // platform dialog could not be driven this way.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(QStringLiteral("Tavlem-ledger.xlsx"));
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    processEvents();
    for (const char c : std::string("report")) type(c);
    press(Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(dialog.selectedFiles().size(), 1);
    // The name comes back as "report" without an extension, since the test sets no default suffix.
    EXPECT_EQ(QFileInfo(dialog.selectedFiles().first()).fileName(), QStringLiteral("report"));
    EXPECT_FALSE(m_host->selected());
}

// Walks a grid of four rows and two columns whose fields do not line up at their edges. Down has
// to stay in its column despite that, and Left has to follow what is seen on screen, not the order
// in which the fields were added.
TEST_F(KeyboardNavigationTest, ArrowsFollowRowsAndColumnsOfARightToLeftForm) {
    auto* grid = new QGridLayout(m_window.get());
    QList<QList<QLineEdit*>> fields;
    const int widths[] = {220, 150, 260, 180};
    for (int row = 0; row < 4; ++row) {
        fields.append(QList<QLineEdit*>());
        for (int column = 0; column < 2; ++column) {
            auto* field = new QLineEdit(m_window.get());
            // The widths shift by one per row: 220 and 150, then 150 and 260, 260 and 180, 180 and
            // 220. Centred in their cells, neighbours in a column share neither their left nor
            // their right edge.
            field->setFixedWidth(widths[(row + column) % 4]);
            grid->addWidget(field, row, column, Qt::AlignCenter);
            fields[row] << field;
        }
    }
    show();
    press(Qt::Key_Down);
    EXPECT_EQ(m_host->selected(), fields[0][0]) << "the first selection is the top-right field";
    // Confirms that the layout is mirrored: column 0 has the larger x and so lies on the right.
    EXPECT_GT(fields[0][0]->mapTo(m_window.get(), QPoint()).x(), fields[0][1]->mapTo(m_window.get(), QPoint()).x());
    for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
    EXPECT_EQ(m_host->selected(), fields[3][0]) << "down through fields of different widths stays in the column";
    press(Qt::Key_Left);
    EXPECT_EQ(m_host->selected(), fields[3][1]) << "left is the field physically on the left";
    ASSERT_TRUE(m_host->highlight()->isVisible());
    EXPECT_FALSE(m_host->highlight()->isEditing());
    // The frame is 5 wider than the field on each side, so a field 180 wide gets a frame 190 wide.
    const QRect frame = m_host->highlight()->geometry();
    const QRect field(fields[3][1]->mapTo(m_window.get(), QPoint()), fields[3][1]->size());
    EXPECT_EQ(frame, field.adjusted(-5, -5, 5, 5)) << "grown 2 px, border 3";
}

// Twenty rows of 36 do not fit into a list 200 high, so going down has to scroll. The frame must
// not be drawn at a place the row is just leaving, and has to appear again when the row has come
// to rest.
TEST_F(KeyboardNavigationTest, AListRowOutOfSightIsReachedAndFramedOnceTheScrollSettled) {
    QList<QPushButton*> rows;
    QScrollArea* scroll = scrollingList([&](QVBoxLayout* column, QWidget* list) {
        for (int i = 0; i < 20; ++i) column->addWidget(rows.emplace_back(button(QStringLiteral("صف %1").arg(i), list)));
    });
    show();
    press(Qt::Key_Down);
    ASSERT_EQ(m_host->selected(), rows[0]);
    // Ten more presses bring the selection from row 0 to row 10. The next one is sent on its own
    // below, to look at the moment before the list is redrawn.
    for (int i = 1; i < 11; ++i) press(Qt::Key_Down);
    // Delivered without running the event loop: the scrolled list is not drawn yet.
    qt_handleKeyEvent(routeWindow(), QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    EXPECT_FALSE(m_host->highlight()->isVisible()) << "no frame while the list is still moving";
    // The release completes the key before the event loop runs and the scroll can settle.
    qt_handleKeyEvent(routeWindow(), QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    processEvents();
    EXPECT_EQ(m_host->selected(), rows[11]);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    ASSERT_TRUE(m_host->highlight()->isVisible());
    const QRect row(rows[11]->mapTo(m_window.get(), QPoint()), rows[11]->size());
    EXPECT_EQ(m_host->highlight()->geometry(), row.adjusted(-5, -5, 5, 5)) << "framed where the row is now";

    // A click hides the frame; the next arrow starts from the clicked row.
    const QPoint at = rows[11]->mapTo(m_window.get(), rows[11]->rect().center());
    // Clicks through the window at the row's present place, so that the host sees the press as it
    // would a real one.
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, at);
    processEvents();
    EXPECT_FALSE(m_host->highlight()->isVisible());
    press(Qt::Key_Up);
    EXPECT_EQ(m_host->selected(), rows[10]);
}

// The host keeps the targets between keys: a control shown, disabled, added or
// moved after the list was kept is seen by the next key.
TEST_F(KeyboardNavigationTest, KeptTargetsFollowControlsShownDisabledAndAdded) {
    auto* row = new QHBoxLayout(m_window.get());
    QPushButton* right = button(QStringLiteral("يمين"), m_window.get());
    QPushButton* middle = button(QStringLiteral("وسط"), m_window.get());
    QPushButton* left = button(QStringLiteral("يسار"), m_window.get());
    for (QPushButton* b : {right, middle, left}) row->addWidget(b);
    // Hidden before the first key, so the targets the host first collects do not include it. Left
    // then goes from the right button straight to the left one.
    middle->hide();
    show();
    press(Qt::Key_Down);
    ASSERT_EQ(m_host->selected(), right);
    press(Qt::Key_Left);
    ASSERT_EQ(m_host->selected(), left);

    middle->show();
    processEvents();
    press(Qt::Key_Right);
    EXPECT_EQ(m_host->selected(), middle) << "a control shown after the list was kept";

    // The right button lies beyond the selected one, so with it disabled there is nothing further
    // right and the selection stays.
    right->setEnabled(false);
    processEvents();
    press(Qt::Key_Right);
    EXPECT_EQ(m_host->selected(), middle) << "a disabled control is passed over";

    auto* added = button(QStringLiteral("جديد"), m_window.get());
    // Index 0 of a right-to-left row is its right end. The new button takes that place and the
    // others shift to the left.
    row->insertWidget(0, added);
    processEvents();
    press(Qt::Key_Right);
    EXPECT_EQ(m_host->selected(), added) << "a control added at the far right, the others moved";
    const QRect at(added->mapTo(m_window.get(), QPoint()), added->size());
    EXPECT_EQ(m_host->highlight()->geometry(), at.adjusted(-5, -5, 5, 5));
}

// A button that disables itself while it works must not lose the selection, or the user would have
// to find it again afterwards.
TEST_F(KeyboardNavigationTest, ABusyButtonKeepsTheSelectionUntilItIsDone) {
    auto* row = new QHBoxLayout(m_window.get());
    QPushButton* other = button(QStringLiteral("تحديث"), m_window.get());
    QPushButton* link = button(QStringLiteral("ربط"), m_window.get());
    row->addWidget(other);
    row->addWidget(link);
    int pressed = 0;
    QObject::connect(link, &QPushButton::clicked, [&] {
        ++pressed;
        // Stands for the start of some work: the click leaves the button disabled until the test
        // enables it again.
        link->setEnabled(false);
    });
    show();
    press(Qt::Key_Down);
    ASSERT_EQ(m_host->selected(), other);
    press(Qt::Key_Left);
    ASSERT_EQ(m_host->selected(), link);
    press(Qt::Key_Return);
    ASSERT_EQ(pressed, 1);
    EXPECT_EQ(m_host->selected(), link) << "busy, it stays selected";
    const QRect at(link->mapTo(m_window.get(), QPoint()), link->size());
    EXPECT_TRUE(m_host->highlight()->isVisible());
    EXPECT_EQ(m_host->highlight()->geometry(), at.adjusted(-5, -5, 5, 5));
    link->setEnabled(true);
    processEvents();
    press(Qt::Key_Return);
    EXPECT_EQ(pressed, 2) << "done, Enter presses it again";
}

// While a button works, it and the controls beside it are disabled (a link
// being saved, then its section reloading). Keys pressed meanwhile must not
// settle on, press or type into the nearest control still enabled: Enter
// waits, an arrow goes on from the busy button's place. Once the button is
// back (its caption changed by what it did) the keys go on from it.
TEST_F(KeyboardNavigationTest, KeysPressedWhileAButtonWorksStartFromIt) {
    // Each case builds a window with a row of two buttons, a neighbour below it and one more
    // button at the bottom. The neighbour is either a button, to catch a stray press, or a field,
    // to catch a stray letter.
    enum Neighbour { Button, Field };
    const struct {
        const char* pressed;
        QList<Qt::Key> keys;  // while the button works
        Neighbour neighbour;  // the nearest control still enabled
        bool movedOn = false; // the keys are on the neighbour afterwards
    } cases[] = {
        {"nothing", {}, Button},
        {"enter", {Qt::Key_Return}, Button},
        {"enter twice", {Qt::Key_Return, Qt::Key_Enter}, Button},
        {"a letter", {Qt::Key_A}, Field},
        {"down", {Qt::Key_Down}, Button, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed);
        // Each case gets a fresh window, which destroys the previous one with its widgets. The
        // services and the host have to be set up again on the new window.
        m_window = std::make_unique<QWidget>();
        m_window->setLayoutDirection(Qt::RightToLeft);
        m_window->resize(800, 600);
        m_services.publishOn(m_window.get());
        m_host = new KeyboardNavigationHost(m_window.get());
        auto* column = new QVBoxLayout(m_window.get());
        auto* row = new QHBoxLayout();
        // Added first, so in a right-to-left row it lies on the right of the link button. The last
        // check goes back to it with Right.
        QPushButton* reload = button(QStringLiteral("تحديث"), m_window.get());
        QPushButton* link = button(QStringLiteral("ربط"), m_window.get());
        row->addWidget(reload);
        row->addWidget(link);
        column->addLayout(row);
        int pressed = 0;
        QWidget* neighbour = nullptr;
        if (c.neighbour == Button) {
            auto* save = button(QStringLiteral("حفظ الدرج"), m_window.get());
            QObject::connect(save, &QPushButton::clicked, [&] { ++pressed; });
            neighbour = save;
        } else {
            neighbour = new QLineEdit(m_window.get());
        }
        column->addWidget(neighbour);
        // A further target below the neighbour, so that a Down going too far would be noticed.
        column->addWidget(button(QStringLiteral("أسفل"), m_window.get()));
        int linked = 0;
        // The click disables both buttons of the row, so the nearest enabled control is the
        // neighbour below. That is the control a careless fallback would jump to.
        QObject::connect(link, &QPushButton::clicked, [&] {
            ++linked;
            link->setEnabled(false);
            reload->setEnabled(false);
        });
        show();
        press(Qt::Key_Down);
        press(Qt::Key_Left);
        ASSERT_EQ(m_host->selected(), link);
        press(Qt::Key_Return);
        ASSERT_EQ(linked, 1);
        for (Qt::Key key : c.keys) press(key);
        EXPECT_EQ(pressed, 0) << "no other control is pressed";
        // Applies to the letter case; for the other cases the cast gives null and the press
        // counter above does the work.
        if (auto* field = qobject_cast<QLineEdit*>(neighbour)) {
            EXPECT_EQ(field->text(), QString()) << "nothing is typed into the field";
        }
        QWidget* expected = c.movedOn ? neighbour : link;
        EXPECT_EQ(m_host->selected(), expected);
        // A new caption comes along with the enabling, so the button has to be known by itself and
        // not by its text.
        link->setText(QStringLiteral("✓ تحديث الربط"));
        link->setEnabled(true);
        reload->setEnabled(true);
        processEvents();
        EXPECT_EQ(linked, 1);
        EXPECT_EQ(m_host->selected(), expected) << "done, the keys stay where they were";
        const QRect at(expected->mapTo(m_window.get(), QPoint()), expected->size());
        EXPECT_EQ(m_host->highlight()->geometry(), at.adjusted(-5, -5, 5, 5));
        // Where Down has moved the selection to the neighbour, the return of the row must not pull
        // it back, and Right from there is not part of the case.
        if (c.movedOn) continue;
        press(Qt::Key_Right);
        EXPECT_EQ(m_host->selected(), reload) << "the arrows go on from it";
    }
}

// Selects 40 and then 41 controls in a row and deletes all but the first. With 40 the host still
// remembers the first and returns to it; with 41 that oldest entry has been dropped and nothing is
// selected.
TEST_F(KeyboardNavigationTest, BookmarksKeepFortyPerScopeAndASheetForgetsItsOwn) {
    for (const int selections : {40, 41}) {
        m_window = std::make_unique<QWidget>();
        m_services.publishOn(m_window.get());
        // High enough for 41 buttons of 36, which need 1476 without their spacing, so no scrolling
        // or squeezing interferes.
        m_window->resize(400, 3000);
        m_host = new KeyboardNavigationHost(m_window.get());
        auto* column = new QVBoxLayout(m_window.get());
        QList<QPushButton*> buttons;
        for (int i = 0; i < selections; ++i)
            column->addWidget(buttons.emplace_back(button(QString::number(i), m_window.get())));
        show();
        // The first Down selects button 0, so n presses end on button n - 1, the last one.
        for (int i = 0; i < selections; ++i) press(Qt::Key_Down);
        ASSERT_EQ(m_host->selected(), buttons.last());
        // Deleting the later buttons removes the targets of the newer bookmarks, which forces the
        // host back to the oldest one it still has.
        for (int i = 1; i < selections; ++i) delete buttons[i];
        processEvents();
        EXPECT_EQ(m_host->selected(), selections == 40 ? buttons[0] : nullptr) << selections << " selections";
    }

    // A sheet's selection goes with it: the same sheet opened again starts at its first control.
    TavlemBottomSheet* sheet = openSheet(3);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_EQ(m_host->currentRoute(), sheet);
    // The cast holds because the sheet contains nothing but push buttons.
    const QString second = static_cast<QPushButton*>(m_host->selected())->text();
    EXPECT_EQ(second, QStringLiteral("زر 1"));
    // Guards the pointer: after Escape the sheet may be hidden or already deleted, and both count
    // as closed.
    const QPointer<TavlemBottomSheet> closing(sheet);
    press(Qt::Key_Escape);
    // A closed sheet may already be deleted.
    EXPECT_TRUE(!closing || !closing->isVisible()) << "Escape closes the sheet";
    sheet = openSheet(3);
    press(Qt::Key_Down);
    EXPECT_EQ(static_cast<QPushButton*>(m_host->selected())->text(), QStringLiteral("زر 0"));
}

// Goes down a form of two fields and two buttons and checks what each kind of key means in each
// state. Escape has two meanings: while editing it leaves the field, and otherwise it goes back.
TEST_F(KeyboardNavigationTest, EnterTapsTypingEditsAndEscapeLeavesEditingThenGoesBack) {
    auto* column = new QVBoxLayout(m_window.get());
    auto* name = new QLineEdit(QStringLiteral("شاي"), m_window.get());
    auto* amount = new QLineEdit(QStringLiteral("15"), m_window.get());
    // This hint sets the amount apart from the name: a letter typed on the name is added to its
    // text, while a digit typed on the amount replaces the old 15.
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto* save = button(QStringLiteral("حفظ"), m_window.get());
    auto* back = button(QStringLiteral("رجوع"), m_window.get());
    int saved = 0;
    int wentBack = 0;
    QObject::connect(save, &QPushButton::clicked, [&] { ++saved; });
    QObject::connect(back, &QPushButton::clicked, [&] { ++wentBack; });
    for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(amount), static_cast<QWidget*>(save),
                       static_cast<QWidget*>(back)})
        column->addWidget(w);
    show();

    press(Qt::Key_Down);
    ASSERT_EQ(m_host->selected(), name);
    type('x');
    EXPECT_EQ(name->text(), QStringLiteral("شايx")) << "a text field gets the letter appended";
    EXPECT_EQ(m_host->editedField(), name);
    EXPECT_TRUE(m_host->highlight()->isEditing()) << "amber while typing";
    saveScreenshot(m_window.get(), QStringLiteral("keyboard_editing_amber"));
    // Leaves the editing but nothing more; the back button's counter must still be 0 after it.
    press(Qt::Key_Escape);
    EXPECT_EQ(m_host->editedField(), nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("شايx")) << "Escape keeps the typed text";
    EXPECT_EQ(wentBack, 0);

    press(Qt::Key_Down);
    ASSERT_EQ(m_host->selected(), amount);
    type('4');
    // A first digit may wait a moment with a started scanner.
    EXPECT_TRUE(waitUntil([amount] { return amount->text() == QStringLiteral("4"); }))
        << "a number field starts over with the digit";
    // The field is already being edited, so this digit is added to the 4 and does not start the
    // number over.
    type('5');
    EXPECT_EQ(amount->text(), QStringLiteral("45"));
    press(Qt::Key_Return);
    EXPECT_EQ(m_host->editedField(), nullptr) << "Enter ends editing";
    EXPECT_FALSE(amount->hasFocus());

    press(Qt::Key_Down);
    ASSERT_EQ(m_host->selected(), save);
    EXPECT_FALSE(m_host->highlight()->isEditing());
    saveScreenshot(m_window.get(), QStringLiteral("keyboard_selection_blue"));
    // Two presses without a release between them, then an auto-repeat press, then one release. The
    // two plain presses count and the repeat does not, so the button is tapped twice.
    QTest::keyPress(routeWindow(), Qt::Key_Return);
    QTest::keyPress(routeWindow(), Qt::Key_Return, Qt::NoModifier, -1);
    // The last argument marks the event as an auto-repeat, the kind a held key produces.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(routeWindow(), &repeat);
    QTest::keyRelease(routeWindow(), Qt::Key_Return);
    processEvents();
    EXPECT_EQ(saved, 2) << "each press taps once; a held key does not repeat";

    // Nothing to pop: Escape taps the back-labelled control.
    press(Qt::Key_Escape);
    EXPECT_EQ(wentBack, 1);

    // Control and Alt combinations are the toolkit's.
    press(Qt::Key_F2, Qt::ControlModifier);
    // F2 alone would post a notice here, as the window has no search. An empty notice shows that
    // the host left the combination with Control alone.
    EXPECT_TRUE(noticeText().isEmpty());
}

// A half-typed value must not be left behind: as long as the field's validator does not accept the
// text, neither Enter nor the function keys nor Tab may end the editing.
TEST_F(KeyboardNavigationTest, AnInvalidValueKeepsItsFieldInEditing) {
    auto* column = new QVBoxLayout(m_window.get());
    auto* field = new QLineEdit(m_window.get());
    // With a range of 10 to 99 the text "1" is a possible beginning but not an acceptable value,
    // and "12" is acceptable.
    field->setValidator(new QIntValidator(10, 99, field));
    column->addWidget(field);
    QPushButton* save = button(QStringLiteral("حفظ"), m_window.get());
    column->addWidget(save);
    show();
    press(Qt::Key_Down);
    type('1');
    // Waits because a first digit may be held back for a moment until it is clear that no scanner
    // is sending.
    ASSERT_TRUE(waitUntil([this, field] { return m_host->editedField() == field; }));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_F2, Qt::Key_F3, Qt::Key_Tab}) {
        press(key);
        EXPECT_EQ(m_host->editedField(), field) << "key " << key;
        EXPECT_TRUE(field->hasFocus());
    }
    // Its focus taken by the program, not by a pointer: the next key still finds the value invalid.
    save->setFocus();
    // The host has to return to the invalid field and not move on from the button that now has the
    // focus.
    press(Qt::Key_Down);
    EXPECT_EQ(m_host->editedField(), field);
    field->setFocus();
    // Puts the cursor behind the 1 and drops any selection, so the next digit makes "12" and does
    // not replace the text.
    press(Qt::Key_End);
    type('2');
    EXPECT_EQ(field->text(), "12");
    press(Qt::Key_Return);
    EXPECT_EQ(m_host->editedField(), nullptr);
}

// A tab bar (the payment choice of a sheet) is adjusted like a slider: Enter,
// then the arrows pick the tab on that side, Enter ends.
TEST_F(KeyboardNavigationTest, ATabBarIsAdjustedWithTheArrowsAfterEnter) {
    auto* column = new QVBoxLayout(m_window.get());
    auto* tabs = new QTabBar(m_window.get());
    tabs->addTab(QStringLiteral("دفع جزئي"));
    tabs->addTab(QStringLiteral("دفع كلي"));
    tabs->setCurrentIndex(0);
    column->addWidget(tabs);
    show();
    // The meaning of the arrows below rests on this order: tab 1 lies to the left of tab 0, so
    // Left raises the index.
    ASSERT_GT(tabs->tabRect(0).x(), tabs->tabRect(1).x()) << "right to left, the first tab is on the right";
    press(Qt::Key_Down);
    ASSERT_EQ(m_host->selected(), tabs);
    press(Qt::Key_Return);
    EXPECT_TRUE(m_host->sliderMode());
    EXPECT_TRUE(m_host->highlight()->isEditing()) << "amber while adjusting";
    press(Qt::Key_Left);
    EXPECT_EQ(tabs->currentIndex(), 1);
    // The second Left is at the end of the bar; the index stays at 1 and does not wrap round.
    press(Qt::Key_Left);
    EXPECT_EQ(tabs->currentIndex(), 1) << "no tab further left";
    press(Qt::Key_Right);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Ends the adjusting and keeps the tab; the index is checked again to show that Enter itself
    // changes nothing.
    press(Qt::Key_Return);
    EXPECT_FALSE(m_host->sliderMode());
    EXPECT_EQ(tabs->currentIndex(), 0);
}

// A calendar is one stop; after Enter the arrows move its day as the grid
// shows it (right to left, a week a row), across the month's end.
TEST_F(KeyboardNavigationTest, ACalendarsDayIsMovedWithTheArrowsAfterEnter) {
    auto* column = new QVBoxLayout(m_window.get());
    auto* calendar = new QCalendarWidget(m_window.get());
    // Two days before the end of June, so the steps cross into July and come back.
    calendar->setSelectedDate(QDate(2025, 6, 29));
    column->addWidget(calendar);
    show();
    press(Qt::Key_Down);
    ASSERT_EQ(m_host->selected(), calendar) << "its buttons and year box are inside the one stop";
    press(Qt::Key_Return);
    ASSERT_TRUE(m_host->sliderMode());
    // Each step starts from the day the one before it reached. Left is the next day: 29 to 30
    // June, then 1 July. Up goes back a week to 24 June, Right is the day before, 23 June, and
    // Down adds a week and ends on 30 June.
    const struct {
        Qt::Key key;
        QDate day;
    } steps[] = {{Qt::Key_Left, QDate(2025, 6, 30)},
                 {Qt::Key_Left, QDate(2025, 7, 1)},
                 {Qt::Key_Up, QDate(2025, 6, 24)},
                 {Qt::Key_Right, QDate(2025, 6, 23)},
                 {Qt::Key_Down, QDate(2025, 6, 30)}};
    for (const auto& step : steps) {
        press(step.key);
        EXPECT_EQ(calendar->selectedDate(), step.day) << step.key;
    }
    press(Qt::Key_Return);
    EXPECT_FALSE(m_host->sliderMode());
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 6, 30));
}

// An attached hold action takes the place of a click: the callback gets true when Enter goes down
// and false when it is let go.
TEST_F(KeyboardNavigationTest, EnterHeldOnAHoldActionActsUntilReleased) {
    auto* column = new QVBoxLayout(m_window.get());
    auto* eye = button(QStringLiteral("عين"), m_window.get());
    QList<bool> calls;
    KeyboardHoldAction::attach(eye, [&](bool held) { calls << held; });
    int clicked = 0;
    QObject::connect(eye, &QPushButton::clicked, [&] { ++clicked; });
    column->addWidget(eye);
    show();
    press(Qt::Key_Down);
    // Pressed without a release, so the first call can be seen on its own while the key is still
    // down.
    QTest::keyPress(routeWindow(), Qt::Key_Return);
    EXPECT_EQ(calls, QList<bool>{true});
    QTest::keyRelease(routeWindow(), Qt::Key_Return);
    EXPECT_EQ(calls, (QList<bool>{true, false}));
    QTest::keyPress(routeWindow(), Qt::Key_Return);
    // Enter is still down here. Moving away must end the hold, or the action would go on with no
    // key left to stop it.
    press(Qt::Key_Up);
    EXPECT_EQ(calls, (QList<bool>{true, false, true, false})) << "an arrow releases the hold";
    EXPECT_EQ(clicked, 0) << "a hold never taps";
}

TEST_F(KeyboardNavigationTest, ShortcutsDialogOpensOnceAndClosesWithEscape) {
    show();
    press(Qt::Key_F1);
    // Counts the visible dialogs by object name. A closed one may linger among the top-level
    // widgets for a while and must not be taken for an open one.
    auto dialogs = [] {
        QList<QDialog*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("keyboard-shortcuts-dialog") && w->isVisible())
                shown << static_cast<QDialog*>(w);
        return shown;
    };
    ASSERT_EQ(dialogs().size(), 1);
    QDialog* dialog = dialogs().first();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("اختصارات الكيبورد"));
    EXPECT_EQ(dialog->findChildren<QLabel*>(QStringLiteral("keyboard-shortcut-key")).size(), 10);
    EXPECT_EQ(dialog->findChildren<QScrollArea*>().first()->width(), KeyboardShortcutsHelp::kDialogContentWidth);
    bool hasClose = false;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        hasClose = hasClose || b->text() == QStringLiteral("إغلاق");
    EXPECT_TRUE(hasClose);
    // The dialog is modal, so this key goes to the dialog's window and not the main one; it must
    // not open another on top.
    press(Qt::Key_F1);
    EXPECT_EQ(dialogs().size(), 1) << "F1 again shows no second dialog";
    press(Qt::Key_Escape);
    EXPECT_TRUE(dialogs().isEmpty());
    // Opens the dialog once more to show that the guard against a second one is lifted when the
    // first closes.
    press(Qt::Key_F1);
    EXPECT_EQ(dialogs().size(), 1);
    press(Qt::Key_Escape);
}

// The note's key names inside Arabic words ("وEnter أوEsc") are caps of
// their own, padded apart from the letters beside them, and the sentence
// reads right to left in its given order; its words are kept as given.
TEST_F(KeyboardNavigationTest, TheShortcutsNoteReadsRightToLeftWithItsKeyNamesApart) {
    KeyboardShortcutsHelp help;
    // The note wraps, so the height is asked for at the width the dialog uses, and the text gets
    // the line breaks it has there.
    help.resize(KeyboardShortcutsHelp::kDialogContentWidth,
                help.heightForWidth(KeyboardShortcutsHelp::kDialogContentWidth));
    help.QWidget::show(); // the class's own show() opens the dialog
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    auto* note = help.findChild<QLabel*>(QStringLiteral("keyboard-shortcuts-note"));
    ASSERT_TRUE(note);
    auto* document = note->findChild<QTextDocument*>();
    ASSERT_TRUE(document) << "drawn as rich text";
    // The raw text keeps the non-breaking spaces and line separators that toPlainText would turn
    // into ordinary characters; the checks below need to see them.
    QString kept = document->toRawText();
    // Takes out the isolate marks U+2066 and U+2069 and the padding, which are added for drawing.
    // What remains has to contain the sentence as it was given.
    kept.removeIf([](QChar c) { return c == QChar(0x2066) || c == QChar(0x2069) || c == QChar::Nbsp; });
    kept.replace(QChar::LineSeparator, QLatin1Char('\n'));
    const QString line =
        QStringLiteral("في شريط ضبط القيمة: Enter للتفعيل، ثم الأسهم للتعديل، وEnter أوEsc للعودة إلى التنقل.");
    EXPECT_TRUE(kept.contains(line)) << kept.toStdString();

    const QTextBlock block = document->firstBlock();
    const QString text = block.text();
    // The sentence names Enter twice. Searching from the later word finds the second one, which is
    // joined to the Arabic letter before it.
    const qsizetype enter = text.indexOf(QStringLiteral("Enter"), text.indexOf(QStringLiteral("للتعديل")));
    const qsizetype esc = text.indexOf(QStringLiteral("Esc"));
    ASSERT_GT(enter, 0);
    ASSERT_GT(esc, enter);
    // In front of each name stand two added characters: a non-breaking space at `at - 2` and the
    // isolate mark at `at - 1`.
    for (const qsizetype at : {enter, esc}) {
        EXPECT_EQ(text.at(at - 2), QChar::Nbsp) << "padded apart from the letter before it";
        EXPECT_EQ(text.at(at - 1), QChar(0x2066)) << "isolated left to right";
        QTextCursor inName(document);
        // A cursor reports the format of the character before it, so it has to stand one past the
        // first letter of the name.
        inName.setPosition(block.position() + int(at) + 1);
        EXPECT_NE(inName.charFormat().background().style(), Qt::NoBrush) << "drawn as a cap";
    }
    // Right to left: و, Enter, أو, Esc, للعودة, each further left.
    const QTextLayout* layout = block.layout();
    // Counts back over the added characters: the isolate mark, the space, then the single letter,
    // hence 3. The word before Esc has two letters and so begins 4 back. The two assertions below
    // confirm both positions.
    const qsizetype waw = enter - 3;
    const qsizetype orWord = esc - 4;
    const qsizetype back = text.indexOf(QStringLiteral("للعودة"));
    ASSERT_EQ(text.at(waw), QChar(0x0648));
    ASSERT_EQ(text.mid(orWord, 2), QStringLiteral("أو"));
    const QTextLine shared = layout->lineForTextPosition(int(waw));
    QList<qreal> xs;
    // The probes lie within the words where they can, because the x of a cursor at a change of
    // direction can belong to either side.
    for (const qsizetype at : {waw, enter + 2, orWord + 1, esc + 1, back + 3}) {
        ASSERT_EQ(layout->lineForTextPosition(int(at)).lineNumber(), shared.lineNumber()) << "one line";
        xs << shared.cursorToX(int(at));
    }
    // Reading from right to left, each later word must have a smaller x than the one before it.
    for (int i = 1; i < xs.size(); ++i) EXPECT_LT(xs[i], xs[i - 1]) << "word " << i;
    saveScreenshot(&help, QStringLiteral("keyboard_shortcuts_note"));
}

// A dialog starts the keys where its focus is, as a sheet does: on its
// default button the first arrow moves on from it and Enter presses it, never
// the choice above it; on a field the first letter types into it.
TEST_F(KeyboardNavigationTest, ADialogStartsTheKeysOnItsFocusedControl) {
    show();
    // Names the four controls: the check box, the text field and the two buttons at the foot.
    // Leave is the default button.
    enum Made { Choice, Field, Stay, Leave };
    enum class Answer { Open, Accepted, Rejected };
    const struct {
        const char* dialog;
        Made focused;
        Qt::Key key;
        Made selected;                // where the keys are after `key` while the dialog stays open
        Answer answer = Answer::Open; // how `key` closed it
        QString typed = {};           // what `key` typed into the field
    } cases[] = {
        {"default button, across", Leave, Qt::Key_Right, Stay},
        {"default button, up", Leave, Qt::Key_Up, Choice},
        {"default button, down stays on it", Leave, Qt::Key_Down, Leave},
        {"default button, enter", Leave, Qt::Key_Return, Leave, Answer::Accepted},
        {"other button, enter", Stay, Qt::Key_Return, Stay, Answer::Rejected},
        {"check box, enter presses the default button", Choice, Qt::Key_Return, Choice, Answer::Accepted},
        {"field, letter", Field, Qt::Key_A, Field, Answer::Open, QStringLiteral("a")},
        {"field, down", Field, Qt::Key_Down, Choice},
    };
    // The dialog is a column of label, field and check box, with the two buttons in a row at its
    // foot. Right to left, Stay lies to the right of Leave, so Right leads from Leave to Stay and
    // Up leads to the check box.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        auto* dialog = new QDialog(m_window.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(dialog);
        column->addWidget(new QLabel(QStringLiteral("الخروج من مهام البداية"), dialog));
        QMap<Made, QWidget*> made;
        made.insert(Field, new QLineEdit(dialog));
        made.insert(Choice, new QCheckBox(QStringLiteral("عدم الظهور مرة أخرى على هذا الجهاز"), dialog));
        column->addWidget(made.value(Field));
        column->addWidget(made.value(Choice));
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* stay = button(QStringLiteral("متابعة المهام"), dialog);
        auto* leave = button(QStringLiteral("الخروج من التجربة"), dialog);
        row->addWidget(stay);
        row->addWidget(leave);
        column->addLayout(row);
        made.insert(Stay, stay);
        made.insert(Leave, leave);
        // Makes this the button Enter presses when the focus is on the check box. When the other
        // button has the focus, Enter presses that one instead.
        leave->setDefault(true);
        QObject::connect(stay, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(leave, &QPushButton::clicked, dialog, &QDialog::accept);
        QSignalSpy finished(dialog, &QDialog::finished);
        // Set before the dialog opens, since the test is about the focus it opens with.
        made.value(c.focused)->setFocus();
        dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        // The host picks up the dialog's focus after the window is active, so the key must wait
        // until the selection is there.
        ASSERT_TRUE(waitUntil([&] { return m_host->selected() == made.value(c.focused); }));
        press(c.key);
        if (c.answer != Answer::Open) {
            ASSERT_EQ(finished.size(), 1);
            EXPECT_EQ(finished.first().first().toInt(),
                      c.answer == Answer::Accepted ? QDialog::Accepted : QDialog::Rejected);
            // The dialog deletes itself on closing, so the checks on its widgets below must be
            // skipped.
            continue;
        }
        EXPECT_TRUE(finished.isEmpty());
        EXPECT_EQ(m_host->selected(), made.value(c.selected));
        EXPECT_EQ(static_cast<QLineEdit*>(made.value(Field))->text(), c.typed);
        dialog->reject();
        processEvents();
    }
}

// F3 runs a menu action and F2 looks for a search; where the route has none, each posts a notice
// saying so. A sheet is a route of its own, so actions attached to the page behind it do not
// count.
TEST_F(KeyboardNavigationTest, F2AndF3ActOnTheCurrentRouteOrSayThereIsNothing) {
    auto* column = new QVBoxLayout(m_window.get());
    auto* first = button(QStringLiteral("القائمة"), m_window.get());
    auto* second = button(QStringLiteral("أخرى"), m_window.get());
    column->addWidget(first);
    column->addWidget(second);
    QStringList toggled;
    // Two actions on one route: the one attached last must run, and the first must not run as
    // well.
    KeyboardMenuAction::attach(first, [&] { toggled << QStringLiteral("first"); });
    KeyboardMenuAction::attach(second, [&] { toggled << QStringLiteral("second"); });
    show();
    press(Qt::Key_F3);
    EXPECT_EQ(toggled, QStringList{QStringLiteral("second")}) << "the newest menu action of the route";

    press(Qt::Key_F2);
    EXPECT_EQ(noticeText(), QStringLiteral("لا يوجد بحث في الصفحة أو النافذة الحالية"));
    openSheet(2);
    press(Qt::Key_F3);
    EXPECT_EQ(toggled.size(), 1) << "inside a sheet the page's menu never runs";
    EXPECT_EQ(noticeText(), QStringLiteral("لا توجد قائمة جانبية في الصفحة أو النافذة الحالية"));
}

TEST_F(KeyboardNavigationTest, TabCyclesThePagesOnlyWithoutASheet) {
    auto* column = new QVBoxLayout(m_window.get());
    auto* content = button(QStringLiteral("محتوى"), m_window.get());
    auto* bar = new QWidget(m_window.get());
    auto* barRow = new QHBoxLayout(bar);
    barRow->addWidget(button(QStringLiteral("صفحة"), bar));
    column->addWidget(content);
    column->addWidget(bar);
    int page = 0;
    // Held in a std::function declared beforehand, because the selection callback built inside it
    // has to call it again.
    std::function<void()> attach;
    KeyboardPageTabs* tabs = nullptr;
    attach = [&] {
        // Does nothing the first time, when the pointer is still null. Later it removes the old
        // tabs before a new set with the new index is attached.
        delete tabs;
        KeyboardPageTabs::Options options;
        options.index = page;
        options.count = 4;
        options.onSelect = [&](int index) {
            page = index;
            // Attaching again deletes the tabs whose callback is running at this moment, so it is
            // put off until the event loop turns. The key helper runs that loop before the next
            // key.
            QTimer::singleShot(0, [&] { attach(); });
        };
        options.pageIdentities = {"a", "b", "c", "d"};
        tabs = KeyboardPageTabs::attach(bar, options);
    };
    attach();
    show();
    press(Qt::Key_Down);
    EXPECT_EQ(m_host->selected(), content) << "the page bar is never a target";
    // A second Down has nowhere to go: the bar's button below is visible and enabled, but it is
    // not among the targets.
    press(Qt::Key_Down);
    EXPECT_EQ(m_host->selected(), content);
    // With four pages, going back from index 0 wraps to 3, and the Tab after it goes from 3 to 0.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(page, 3) << "Shift+Tab on the first page shows the last";
    press(Qt::Key_Tab);
    EXPECT_EQ(page, 0) << "Tab on the last page shows the first";

    TavlemBottomSheet* sheet = openSheet(2);
    press(Qt::Key_Down);
    // Remembered before the Tab, because Qt's own focus change on Tab must not happen inside the
    // sheet either.
    QWidget* focused = QApplication::focusWidget();
    press(Qt::Key_Tab);
    EXPECT_EQ(page, 0) << "with a sheet open Tab changes nothing";
    EXPECT_EQ(QApplication::focusWidget(), focused) << "and the focus stays";
    EXPECT_TRUE(sheet->isVisible());
}

// A selected number field starts editing on a digit, and a scanner sends digits too. The two are
// told apart by speed: a fast run becomes one code and leaves the field alone, a lone digit ends
// up in the field.
TEST_F(KeyboardNavigationTest, ScannerDigitsOnAnOnlySelectedFieldBecomeACode) {
    auto* column = new QVBoxLayout(m_window.get());
    auto* quantity = new QLineEdit(QStringLiteral("1"), m_window.get());
    quantity->setAccessibleName(QStringLiteral("الكمية"));
    quantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(quantity);
    show();
    BarcodeScanner::instance().start();
    QSignalSpy codes(&BarcodeScanner::instance(), &BarcodeScanner::codeScanned);
    press(Qt::Key_Down);
    ASSERT_EQ(m_host->selected(), quantity);
    // Thirteen digits go out without running the event loop between them, so the gaps stay as
    // short as a scanner's. Return then ends the code.
    for (char c : QByteArray("6221234567890")) QTest::keyClick(routeWindow(), c);
    QTest::keyClick(routeWindow(), Qt::Key_Return);
    processEvents();
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(codes.first().first().toString(), QStringLiteral("6221234567890"));
    EXPECT_EQ(quantity->text(), QStringLiteral("1")) << "no digit of the code lands in the field";
    EXPECT_EQ(m_host->editedField(), nullptr);

    // Typed by hand (slower than a scanner), the digit starts editing.
    QTest::keyClick(routeWindow(), '4');
    // Waits 60 ms longer than the largest gap allowed within a code, so the held digit can no
    // longer be the beginning of one and goes to the field.
    QTest::qWait(BarcodeScanner::kMaxGapMs + 60);
    processEvents();
    EXPECT_EQ(quantity->text(), QStringLiteral("4"));
    EXPECT_EQ(m_host->editedField(), quantity);
    press(Qt::Key_Escape);
}

// The caption buttons stand above the field and would be the first targets from the top, yet the
// first arrow must pass them by.
TEST_F(KeyboardNavigationTest, NoArrowRunStartsOnACaptionButtonOfAMaximisedWindow) {
    auto* controller = new DesktopWindowController(m_window.get());
    // Applied before the buttons are made; the accessible name checked below, which speaks of
    // restoring the size, shows that the maximised state reached them.
    controller->applyState(QVariantMap{{QStringLiteral("maximized"), true}});
    auto* column = new QVBoxLayout(m_window.get());
    auto* captions = new QWidget(m_window.get());
    auto* row = new QHBoxLayout(captions);
    for (const char* kind : {"minimize", "maximize", "close"})
        row->addWidget(new DesktopCaptionButton(*controller, QString::fromLatin1(kind), captions));
    column->addWidget(captions);
    auto* field = new QLineEdit(m_window.get());
    column->addWidget(field);
    show();
    const auto maximize = captions->findChild<DesktopCaptionButton*>(QStringLiteral("window-maximize"));
    ASSERT_EQ(maximize->accessibleName(), QStringLiteral("استعادة حجم النافذة"));
    press(Qt::Key_Down);
    EXPECT_EQ(m_host->selected(), field);
}

} // namespace

namespace {

TEST_F(KeyboardNavigationTest, BackControlsAreFoundByTheirLabels) {
    // Short words, an English one and longer phrases are tried, each in a window of its own with
    // its own host, so no selection or count carries over.
    for (const char* label :
         {"رجوع", "Back", "العودة إلى تسجيل الدخول", "العودة للتبويبات", "الرجوع إلى الأجهزة المسلّمة"}) {
        m_window = std::make_unique<QWidget>();
        m_services.publishOn(m_window.get());
        m_host = new KeyboardNavigationHost(m_window.get());
        auto* column = new QVBoxLayout(m_window.get());
        column->addWidget(button(QStringLiteral("حفظ"), m_window.get()));
        auto* back = button(QString::fromUtf8(label), m_window.get());
        column->addWidget(back);
        int tapped = 0;
        QObject::connect(back, &QPushButton::clicked, [&] { ++tapped; });
        show();
        // No sheet is open and nothing is being edited, so the Escape falls through to the control
        // with a back label. The save button above it is there to be passed over.
        press(Qt::Key_Escape);
        EXPECT_EQ(tapped, 1) << label;
    }
}

// An option reads the highlighted index through a callback, so changing the number alone does
// nothing until refresh is called. The option that finds itself highlighted then brings itself
// into view.
TEST_F(KeyboardNavigationTest, AHighlightedAutocompleteOptionBelowTheListScrollsToItsMiddle) {
    int highlighted = -1;
    QList<KeyboardAutocompleteOption*> options;
    QScrollArea* scroll = scrollingList([&](QVBoxLayout* column, QWidget* list) {
        column->setSpacing(0);
        // Thirty rows of 40 make 1200 in a list 200 high. Leaving the margins aside, the middle of
        // option 25 lies at 25 * 40 + 20 = 1020, so the list scrolls to about 920, short of its
        // end near 1000.
        for (int i = 0; i < 30; ++i) {
            auto* row = new QLabel(QStringLiteral("خيار %1").arg(i));
            row->setFixedHeight(40);
            column->addWidget(options.emplace_back(new KeyboardAutocompleteOption(
                i, row, [&] { return highlighted; }, list)));
        }
    });
    show();
    highlighted = 25;
    // Each option is refreshed, also those that are not highlighted; they must not move the list.
    for (KeyboardAutocompleteOption* option : options) option->refresh();
    processEvents();
    EXPECT_TRUE(options[25]->isHighlighted());
    EXPECT_FALSE(options[24]->isHighlighted());
    // Measured in the viewport's coordinates, so the value already includes the scrolling and can
    // be compared with half the height.
    const int centre = options[25]->mapTo(scroll->viewport(), options[25]->rect().center()).y();
    EXPECT_NEAR(centre, scroll->viewport()->height() / 2, 2) << "the option sits in the middle of the list";
}

} // namespace
