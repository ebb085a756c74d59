/*
 * Opens modal bottom sheets in a themed window and checks their size, focus, arrow keys, dismissal
 * and result, then the guard that asks before unsaved input is lost. A builder makes the content
 * while the sheet is being opened, and the call answers with a task that completes when the sheet
 * finishes or is dismissed. Tests act on the sheet between the opening and the wait for that task.
 * A finished sheet can stay in the widget tree a little longer, so tests that open another one and
 * look it up by openSheet() wait for the old one to go.
 */
#include "errors/tavlem_error.h"
#include "support/temp_app_dir.h"
#include "themed_window.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/sheet_pinned_header.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/unsaved_changes_guard.h"

#include <gtest/gtest.h>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QLineEdit>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Content of a small edit sheet: a title, a field and a save button.
struct EditForm : QWidget {
    // Every control has the form as its parent and goes with it, so the public pointers are only
    // borrowed and end with the sheet's content.
    explicit EditForm(QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 12, 20, 20);
        auto* title = new QLabel(QStringLiteral("تعديل الصنف"), this);
        title->setFont(TavlemTheme::font(18, QFont::Bold));
        field = new QLineEdit(this);
        field->setPlaceholderText(QStringLiteral("اسم الصنف"));
        save = new TavlemRaisedButton(QStringLiteral("حفظ التعديلات"), this);
        save->setPrimary(true);
        cancel = new TavlemRaisedButton(QStringLiteral("إلغاء"), this);
        auto* buttons = new QHBoxLayout();
        buttons->addWidget(save);
        buttons->addWidget(cancel);
        layout->addWidget(title);
        layout->addWidget(field);
        layout->addLayout(buttons);
    }
    QLineEdit* field;
    TavlemRaisedButton* save;
    TavlemRaisedButton* cancel;
};

class BottomSheetTest : public ::testing::Test {
protected:
    // Finds a sheet among the host's descendants, or null. With two present it cannot tell which
    // is meant, and a sheet that has finished may still be found until it is deleted.
    TavlemBottomSheet* openSheet() { return m_ui.host->findChild<TavlemBottomSheet*>(); }
    ThemedWindow m_ui;
};

TEST_F(BottomSheetTest, OpensOverTheWindowAndCompletesWithItsResult) {
    EditForm* form = nullptr;
    auto result =
        showTavlemModalBottomSheet(m_ui.page,
                                   [&](TavlemBottomSheet* sheet) {
                                       form = new EditForm();
                                       // The click comes after the builder has returned, so the
                                       // handler takes copies of the pointers rather than
                                       // references to the builder's variables. With the sheet as
                                       // context, the connection ends when the sheet does.
                                       QObject::connect(form->save, &QAbstractButton::clicked, sheet,
                                                        [sheet, f = form] { sheet->finish(f->field->text()); });
                                       return form;
                                   },
                                   {.showDragHandle = true});
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->geometry(), m_ui.host->rect());
    // The panel may take at most 9/16 of the host: 450 pixels of a height of 800. The sheet itself
    // covers the whole host, and the rest of it is the barrier.
    EXPECT_LE(sheet->panel()->height(), m_ui.host->height() * 9 / 16);
    EXPECT_EQ(sheet->panel()->geometry().bottom(), m_ui.host->rect().bottom());
    EXPECT_TRUE(form->field->hasFocus()) << "focus moves into the sheet";

    typeText(form->field, QStringLiteral("شاي أخضر"));
    m_ui.screenshot(QStringLiteral("bottom_sheet"));
    // Focus cannot leave the modal sheet for the page below.
    auto* below = new QLineEdit(m_ui.page);
    below->show();
    below->setFocus();
    // The field on the page did ask for the focus, so this shows that the sheet kept it or took it
    // back.
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));

    QTest::mouseClick(form->save, Qt::LeftButton);
    EXPECT_EQ(QCoro::waitFor(std::move(result)).toString(), QStringLiteral("شاي أخضر"));
    // The result is there before the sheet is gone, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return !openSheet(); }));
}

TEST_F(BottomSheetTest, TheArrowsReachEveryFieldBeforeThePinnedSaveButton) {
    m_ui.window.resize(1280, 800);
    m_ui.window.show();
    // The keys below are sent to the window handle, which exists only once the window has been
    // shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_ui.window));
    KeyboardNavigationHost keys(&m_ui.window);
    QList<QLineEdit*> fields;
    QWidget* save = nullptr;
    auto result = showTavlemModalBottomSheet(m_ui.page, [&](TavlemBottomSheet* sheet) {
        auto* form = new QWidget();
        auto* column = new QVBoxLayout(form);
        // Twelve fields of at least 44 pixels need 528 or more, above the 450 that 9/16 of an 800
        // pixel window allows, so some fields start outside the visible part.
        for (int i = 0; i < 12; ++i) {
            fields << new QLineEdit(form);
            fields.last()->setPlaceholderText(QStringLiteral("حقل %1").arg(i + 1));
            fields.last()->setMinimumHeight(44);
            column->addWidget(fields.last());
        }
        save = new TavlemRaisedButton(QStringLiteral("حفظ"), form);
        // The button goes into the layout that pinActions returns and not into the form's column,
        // so it stays put while the fields scroll.
        sheet->pinActions(QBoxLayout::TopToBottom, QMargins(20, 4, 20, 16))->addWidget(save);
        return form;
    });
    TavlemBottomSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_LT(sheet->scrollArea()->viewport()->height(), sheet->content()->height()) << "the form scrolls";
    // Sends the key to the window instead of to one widget, so it takes the way of a real key
    // press and the navigation host can act on it.
    const auto down = [&] {
        QTest::keyClick(m_ui.window.windowHandle(), Qt::Key_Down);
        processEvents();
    };
    // The form opens with the keys on its first field.
    ASSERT_TRUE(waitUntil([&] { return keys.selected() == fields.first(); }));
    for (int i = 1; i < fields.size(); ++i) {
        down();
        ASSERT_EQ(keys.selected(), fields.at(i)) << "field " << i + 1;
        // The field's rectangle in the viewport's coordinates. contains() asks for all of it, so a
        // field scrolled only halfway into view fails.
        const QRect shown(fields.at(i)->mapTo(sheet->scrollArea()->viewport(), QPoint()), fields.at(i)->size());
        EXPECT_TRUE(sheet->scrollArea()->viewport()->rect().contains(shown)) << "field " << i + 1 << " shown whole";
    }
    down();
    EXPECT_EQ(keys.selected(), save);
    // The sheet is closed and its task awaited before the test ends, so nothing outlives the local
    // variables the builder refers to.
    sheet->requestDismiss();
    QCoro::waitFor(std::move(result));
}

// A sheet opens ready to type: the focus and the keys start in the content's
// first field, past the buttons and the read-only fields above it; a sheet
// without fields opens with both on its first control.
TEST_F(BottomSheetTest, ASheetOpensInItsFirstFieldPastTheButtonsAboveIt) {
    m_ui.window.resize(1280, 800);
    m_ui.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_ui.window));
    KeyboardNavigationHost keys(&m_ui.window);
    // The kinds of control a case can ask for. They are also the keys of `made`, so a kind can
    // appear only once in a case.
    enum Made { Close, Shown, Field, Choice, Save };
    // The controls are listed from top to bottom. Focus and keyboard selection are stated apart
    // because they are held in two places, by Qt and by the navigation host, and could drift from
    // each other.
    const struct {
        const char* sheet;
        QList<Made> controls;
        Made focused;
        Made keysAt;
    } cases[] = {
        {"close button, shown value, field", {Close, Shown, Field, Save}, Field, Field},
        {"close button, list to choose from", {Close, Choice, Field, Save}, Choice, Choice},
        {"buttons only", {Close, Save}, Close, Close},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        QMap<Made, QWidget*> made;
        auto result = showTavlemModalBottomSheet(m_ui.page, [&](TavlemBottomSheet*) {
            auto* form = new QWidget();
            auto* column = new QVBoxLayout(form);
            for (Made kind : c.controls) {
                QWidget* control = nullptr;
                if (kind == Close || kind == Save) {
                    control = new TavlemRaisedButton(kind == Close ? QStringLiteral("✕") : QStringLiteral("حفظ"), form);
                } else if (kind == Choice) {
                    auto* box = new QComboBox(form);
                    box->addItems({QStringLiteral("فودافون كاش"), QStringLiteral("فوري")});
                    control = box;
                } else {
                    auto* line = new QLineEdit(kind == Shown ? QStringLiteral("١٢٠ ج.م") : QString(), form);
                    // Shown and Field are both line edits and differ in this flag and the text.
                    // The read-only one must be passed over when the sheet picks where to start,
                    // while the combo box counts as a field.
                    line->setReadOnly(kind == Shown);
                    control = line;
                }
                column->addWidget(control);
                made.insert(kind, control);
            }
            return form;
        });
        TavlemBottomSheet* sheet = openSheet();
        ASSERT_TRUE(sheet);
        processEvents();
        EXPECT_TRUE(made.value(c.focused)->hasFocus());
        EXPECT_EQ(keys.selected(), made.value(c.keysAt));
        sheet->requestDismiss();
        QCoro::waitFor(std::move(result));
        // Without this wait the next pass could find the old sheet and dismiss that one instead of
        // its own.
        ASSERT_TRUE(waitUntil([&] { return !openSheet(); }));
    }

    // Typed letters go straight into the field the sheet opened in.
    QLineEdit* field = nullptr;
    auto typed = showTavlemModalBottomSheet(m_ui.page, [&](TavlemBottomSheet*) {
        auto* form = new QWidget();
        auto* column = new QVBoxLayout(form);
        column->addWidget(new TavlemRaisedButton(QStringLiteral("✕"), form));
        field = new QLineEdit(form);
        column->addWidget(field);
        return form;
    });
    ASSERT_TRUE(waitUntil([&] { return keys.selected() == field; }));
    // Each letter travels as text with an unknown key code, since these letters have no Qt key of
    // their own here. They go to the window, so they reach the field only if it really holds the
    // focus.
    for (const QString& letter : {QStringLiteral("ش"), QStringLiteral("ا"), QStringLiteral("ي")})
        QTest::sendKeyEvent(QTest::Click, m_ui.window.windowHandle(), Qt::Key_unknown, letter, Qt::NoModifier);
    processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("شاي"));
    openSheet()->requestDismiss();
    QCoro::waitFor(std::move(typed));
}

// A sheet of actions starts the keys where its focus frame is, on the first
// action, however many controls lie above it in the pinned heading: the first
// arrow moves on from that action and Enter presses it. A picker above the
// actions is framed by the first arrow instead, ready to be entered.
TEST_F(BottomSheetTest, ASheetOfActionsStartsTheKeysOnItsFocusedAction) {
    m_ui.window.resize(1280, 800);
    m_ui.window.show();
    m_ui.window.activateWindow();
    // Being exposed is not enough here: Qt gives a widget the focus only in an active window, and
    // the steps below wait for hasFocus().
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_ui.window));
    KeyboardNavigationHost keys(&m_ui.window);
    enum Made { Help, Picker, Ready, Deliver, Remove };
    // Where the actions lie: in the content under a pinned help button, in the content under a
    // calendar, or in the pinned row under a message.
    enum class Shape { MenuUnderHelp, PickerOverActions, ActionsPinnedUnderText };
    // One key press on a freshly opened sheet. In the menu, Down leads from Ready to Deliver and
    // Up to Help, which shows that the keys started on Ready and not on the topmost control. A
    // case without `pressed` expects the sheet to stay open.
    const struct {
        const char* sheet;
        Shape shape;
        Qt::Key key;
        Made selected;        // where the keys are after `key`
        QString pressed = {}; // the action `key` presses, if any
    } cases[] = {
        {"menu under a help button, down", Shape::MenuUnderHelp, Qt::Key_Down, Deliver},
        {"menu under a help button, up", Shape::MenuUnderHelp, Qt::Key_Up, Help},
        {"menu under a help button, enter", Shape::MenuUnderHelp, Qt::Key_Return, Ready, QStringLiteral("ready")},
        {"actions pinned under a message, across", Shape::ActionsPinnedUnderText, Qt::Key_Right, Deliver},
        {"actions pinned under a message, enter", Shape::ActionsPinnedUnderText, Qt::Key_Return, Ready,
         QStringLiteral("ready")},
        {"picker over the actions, down", Shape::PickerOverActions, Qt::Key_Down, Picker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        QMap<Made, QWidget*> made;
        auto result = showTavlemModalBottomSheet(m_ui.page, [&](TavlemBottomSheet* sheet) {
            auto* content = new QWidget();
            content->setLayoutDirection(Qt::RightToLeft);
            auto* column = new QVBoxLayout(content);
            // Makes a button that finishes the sheet with its own answer, so the task's result
            // tells which action was pressed. The answer is copied into the handler, because the
            // click comes after the builder has ended.
            const auto action = [&](Made kind, const QString& text, const QString& answer) {
                auto* button = new TavlemRaisedButton(text, content);
                button->setMinimumHeight(44);
                QObject::connect(button, &QAbstractButton::clicked, sheet, [sheet, answer] { sheet->finish(answer); });
                made.insert(kind, button);
                return button;
            };
            if (c.shape == Shape::MenuUnderHelp) {
                // The help button belongs to the panel's heading and not to the content, yet the
                // arrows must still be able to reach it.
                auto* help = new TavlemRaisedButton(QStringLiteral("؟"), sheet->panel());
                pinSheetHeader(sheet)->addWidget(help);
                made.insert(Help, help);
            }
            if (c.shape == Shape::PickerOverActions) {
                auto* calendar = new QCalendarWidget(content);
                column->addWidget(calendar);
                made.insert(Picker, calendar);
            }
            if (c.shape == Shape::ActionsPinnedUnderText) {
                column->addWidget(new QLabel(QStringLiteral("نقل الجهاز إلى انتظار التسليم؟"), content));
                auto* row = sheet->pinActions(QBoxLayout::RightToLeft, QMargins(20, 4, 20, 16));
                row->addWidget(action(Ready, QStringLiteral("انتظار التسليم"), QStringLiteral("ready")));
                row->addWidget(action(Deliver, QStringLiteral("تسليم العميل"), QStringLiteral("deliver")));
            } else {
                column->addWidget(action(Ready, QStringLiteral("انتظار التسليم"), QStringLiteral("ready")));
                column->addWidget(action(Deliver, QStringLiteral("تسليم العميل"), QStringLiteral("deliver")));
                column->addWidget(action(Remove, QStringLiteral("حذف الجهاز"), QStringLiteral("delete")));
            }
            return content;
        });
        TavlemBottomSheet* sheet = openSheet();
        ASSERT_TRUE(sheet);
        const Made focused = c.shape == Shape::PickerOverActions ? Picker : Ready;
        // The key may be sent only once the start position has settled; sent earlier, it would
        // move from somewhere else.
        ASSERT_TRUE(waitUntil([&] { return made.value(focused)->hasFocus(); }));
        processEvents();
        QTest::keyClick(m_ui.window.windowHandle(), c.key);
        processEvents();
        // Enter closes the sheet with the action's answer, which leaves no selection or frame to
        // check, so the pass ends here.
        if (!c.pressed.isEmpty()) {
            EXPECT_EQ(QCoro::waitFor(std::move(result)).toString(), c.pressed);
            ASSERT_TRUE(waitUntil([&] { return !openSheet(); }));
            continue;
        }
        EXPECT_EQ(keys.selected(), made.value(c.selected));
        ASSERT_TRUE(keys.highlight() && keys.highlight()->isVisible());
        const QWidget* framed = made.value(c.selected);
        const QRect at(framed->mapTo(&m_ui.window, QPoint()), framed->size());
        // The frame stands 5 pixels outside the control on every side: a control of 200 by 44 at
        // (100, 300) gets a frame of 210 by 54 at (95, 295). Both are measured in the window's
        // coordinates.
        EXPECT_EQ(keys.highlight()->geometry(), at.adjusted(-5, -5, 5, 5));
        sheet->requestDismiss();
        // A dismissed sheet answers with a null value, which sets it apart from the strings the
        // actions give.
        EXPECT_TRUE(QCoro::waitFor(std::move(result)).isNull());
        ASSERT_TRUE(waitUntil([&] { return !openSheet(); }));
    }
}

TEST_F(BottomSheetTest, EscapeAndBarrierDismissWithNullUnlessNotDismissible) {
    auto byEscape = showTavlemModalBottomSheet(m_ui.page, [](TavlemBottomSheet*) { return new EditForm(); });
    // The key goes to whatever holds the focus, which is inside the sheet by now, as it would for
    // a user.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QCoro::waitFor(std::move(byEscape)).isNull());

    auto byBarrier = showTavlemModalBottomSheet(m_ui.page, [](TavlemBottomSheet*) { return new EditForm(); });
    ASSERT_TRUE(waitUntil([&] { return openSheet() && openSheet()->isVisible(); }));
    // The sheet covers the host and the panel sits at the bottom, so a point 10 pixels from the
    // top left corner hits the barrier.
    QTest::mouseClick(openSheet(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(QCoro::waitFor(std::move(byBarrier)).isNull());

    // The former sheet has to be gone, or openSheet() could return it below in place of the one
    // that must stay.
    ASSERT_TRUE(waitUntil([&] { return !openSheet(); }));
    auto kept = showTavlemModalBottomSheet(m_ui.page, [](TavlemBottomSheet*) { return new EditForm(); },
                                           {.isDismissible = false});
    QTest::mouseClick(openSheet(), Qt::LeftButton, {}, QPoint(10, 10));
    // Gives a wrong dismissal the chance to take effect before the sheet is checked. finish()
    // still closes a sheet that cannot be dismissed.
    processEvents();
    ASSERT_TRUE(openSheet());
    EXPECT_TRUE(openSheet()->isVisible());
    openSheet()->finish(42);
    EXPECT_EQ(QCoro::waitFor(std::move(kept)).toInt(), 42);
}

TEST_F(BottomSheetTest, TransparentSheetShowsOnlyItsContentAtItsOwnSize) {
    auto task = showTavlemModalBottomSheet(m_ui.page,
                                           [](TavlemBottomSheet*) {
                                               auto* own = new QLabel(QStringLiteral("لوحة خاصة"));
                                               own->setFixedSize(200, 120);
                                               return own;
                                           },
                                           {.backgroundColor = QColor(Qt::transparent)});
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet->isTransparent());
    // The panel takes the content's exact 200 by 120 instead of the window's width, and it is
    // centred across the sheet.
    EXPECT_EQ(sheet->panel()->size(), QSize(200, 120));
    EXPECT_EQ(sheet->panel()->geometry().center().x(), sheet->rect().center().x());
    sheet->finish();
    QCoro::waitFor(std::move(task));
}

// A content taller than the panel scrolls; the scroll bar stays inside the
// panel's rounded face, at its top as below a handle or a pinned heading.
TEST_F(BottomSheetTest, TheScrollBarStaysInsideThePanelsRoundedCorners) {
    // One way of filling the top of the panel. With nothing above the content the bar starts right
    // at the rounded corner, while a handle or heading pushes it down.
    struct Case {
        const char* name;
        TavlemSheetOptions options;
        bool pinnedHeading;
    };
    const Case cases[] = {
        {"at the panel's top", {.topRadius = 20, .heightFactor = 0.88}, false},
        {"below the drag handle", {.showDragHandle = true}, false},
        {"below a pinned heading", {}, true},
    };
    for (const Case& c : cases) {
        auto task = showTavlemModalBottomSheet(
            m_ui.page,
            [&c](TavlemBottomSheet* sheet) {
                if (c.pinnedHeading)
                    pinSheetHeader(sheet)->addWidget(new QLabel(QStringLiteral("تسجيل عملية تقسيط جديدة")));
                auto* tall = new QWidget();
                (new QVBoxLayout(tall))->addSpacing(2000);
                return tall;
            },
            c.options);
        ASSERT_FALSE(TavlemBottomSheet::openSheets().isEmpty()) << c.name;
        // Takes the last of the open sheets as the one just opened, since the sheet of the case
        // before may not have been deleted yet.
        TavlemBottomSheet* sheet = TavlemBottomSheet::openSheets().last();
        const QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();
        ASSERT_TRUE(waitUntil([bar] { return bar->isVisible(); })) << c.name;
        processEvents();
        const qreal radius = sheet->topRadius();
        QPainterPath face;
        // Only the panel's top corners are round. The shape is made longer by one radius, so its
        // lower curves fall below the panel: at a height of 500 and a radius of 20 they lie
        // between 500 and 520.
        face.addRoundedRect(QRectF(QPointF(0, 0), sheet->panel()->size()).adjusted(0, 0, 0, radius), radius, radius);
        const QRect barInPanel(bar->mapTo(sheet->panel(), QPoint(0, 0)), bar->size());
        // Half a pixel in: a bar along the panel's straight side touches its outline.
        EXPECT_TRUE(face.contains(QRectF(barInPanel).adjusted(0.5, 0.5, -0.5, -0.5)))
            << c.name << ": bar at " << barInPanel.x() << "," << barInPanel.y();
        m_ui.screenshot(QStringLiteral("bottom_sheet_scroll_bar"));
        sheet->finish();
        QCoro::waitFor(std::move(task));
    }
}

// ---------------------------------------------------------------- unsaved-changes guard

class UnsavedChangesGuardTest : public BottomSheetTest {
protected:
    // Opens a guarded edit sheet; `saveAnswer` is what onSave answers (or throws when null).
    QCoro::Task<QVariant> openGuarded(UnsavedChangesGuard::Options options) {
        // The options are copied into the builder. The guard wraps the form and is itself the
        // sheet's content, so it gets its content first and is then attached to the sheet. The
        // cancel button goes to the guard and not to the sheet, which puts it under the same
        // question as Escape.
        return showTavlemModalBottomSheet(m_ui.page, [this, options](TavlemBottomSheet* sheet) {
            m_guard = new UnsavedChangesGuard(options);
            m_form = new EditForm();
            m_guard->setContent(m_form);
            m_guard->attachTo(sheet);
            QObject::connect(m_form->cancel, &QAbstractButton::clicked, m_guard, &UnsavedChangesGuard::requestClose);
            return m_guard.data();
        });
    }
    // The usual set-up, which a test may change before opening. Typed text counts as a change, and
    // a form that no longer exists counts as unchanged.
    UnsavedChangesGuard::Options options() {
        UnsavedChangesGuard::Options o;
        o.hasChanges = [this] { return m_form && !m_form->field->text().isEmpty(); };
        o.onSave = [this]() -> QCoro::Task<bool> {
            // Counted before the outcome is known, so refused and throwing saves are in m_saves
            // too.
            ++m_saves;
            if (m_saveThrows) throw BusinessError(QStringLiteral("اسم الصنف مطلوب"));
            co_return m_saveAnswer;
        };
        // Makes the sheet answer with a bool, so the tests expect false after leaving without a
        // save, where a plain sheet would answer null.
        o.returnSaveResult = true;
        return o;
    }
    // Null when no question is open and also when the guard itself has gone, so it can be asked
    // after the sheet has closed.
    QDialog* question() { return m_guard ? m_guard->question() : nullptr; }
    void answer(const QString& label) {
        ASSERT_TRUE(question());
        // Leaves the loop right after the click, because the click may close the question while
        // the list still holds pointers to its buttons. Reaching the end means that no button has
        // this label, which fails the test.
        for (auto* b : question()->findChildren<QPushButton*>())
            if (b->text() == label) return QTest::mouseClick(b, Qt::LeftButton);
        FAIL() << "no button " << label.toStdString();
    }

    // Both belong to the sheet and are deleted with it. QPointer turns null then, so hasChanges
    // and question() can test for it.
    QPointer<UnsavedChangesGuard> m_guard;
    QPointer<EditForm> m_form;
    int m_saves = 0;
    bool m_saveAnswer = true;
    bool m_saveThrows = false;
};

TEST_F(UnsavedChangesGuardTest, EscapeWithoutInputClosesAtOnce) {
    auto task = openGuarded(options());
    QTest::keyClick(m_form->field, Qt::Key_Escape);
    EXPECT_FALSE(question());
    EXPECT_EQ(QCoro::waitFor(std::move(task)), QVariant(false));
}

TEST_F(UnsavedChangesGuardTest, AsksOnceBeforeLeavingWithInput) {
    auto task = openGuarded(options());
    typeText(m_form->field, QStringLiteral("قهوة"));
    QTest::keyClick(m_form->field, Qt::Key_Escape);
    // The second Escape arrives while the question is open and must not open another; the count by
    // object name below shows that there is just one.
    QTest::keyClick(m_form->field, Qt::Key_Escape);
    ASSERT_TRUE(question());
    EXPECT_EQ(question()->windowTitle(), QStringLiteral("حفظ التعديلات؟"));
    EXPECT_EQ(m_ui.window.findChildren<QDialog*>(QStringLiteral("unsaved-changes-question")).size(), 1);

    // Going on with the edit closes only the question: the sheet and the typed text stay, and a
    // later close request has to ask again.
    answer(QStringLiteral("متابعة التعديل"));
    ASSERT_TRUE(waitUntil([&] { return !question(); }));
    EXPECT_FALSE(m_guard->isAsking());
    EXPECT_TRUE(openSheet());
    EXPECT_EQ(m_form->field->text(), QStringLiteral("قهوة"));

    QTest::mouseClick(m_form->cancel, Qt::LeftButton);
    answer(QStringLiteral("خروج دون حفظ"));
    EXPECT_EQ(QCoro::waitFor(std::move(task)), QVariant(false));
    EXPECT_EQ(m_saves, 0);
}

TEST_F(UnsavedChangesGuardTest, SaveFromTheQuestionClosesWithTrue) {
    auto task = openGuarded(options());
    typeText(m_form->field, QStringLiteral("قهوة"));
    QTest::keyClick(m_form->field, Qt::Key_Escape);
    // The guard runs onSave, gets true and closes the sheet with it, so one save is counted and
    // the task answers true.
    answer(QStringLiteral("حفظ التعديلات"));
    EXPECT_EQ(QCoro::waitFor(std::move(task)), QVariant(true));
    EXPECT_EQ(m_saves, 1);
}

TEST_F(UnsavedChangesGuardTest, RefusedOrFailedSaveKeepsTheSheetOpen) {
    auto task = openGuarded(options());
    typeText(m_form->field, QStringLiteral("قهوة"));

    m_saveAnswer = false;
    // onSave answers false here, so the guard must end its saving state and leave the sheet open,
    // ready for another try.
    QCoro::waitFor(m_guard->save());
    EXPECT_FALSE(m_guard->isSaving());
    EXPECT_FALSE(m_guard->isClosing());

    m_saveThrows = true;
    // QCoro::waitFor never returns from a task that throws, so the caller catches inside a coroutine.
    auto saveButton = [](QPointer<UnsavedChangesGuard> guard) -> QCoro::Task<QString> {
        try {
            co_await guard->save();
        } catch (const BusinessError& e) {
            co_return e.message();
        }
        co_return QString();
    };
    EXPECT_EQ(QCoro::waitFor(saveButton(m_guard)), QStringLiteral("اسم الصنف مطلوب"))
        << "the error reaches the save button's caller";
    EXPECT_FALSE(m_guard->isSaving());
    processEvents();
    EXPECT_TRUE(openSheet());
    EXPECT_EQ(m_saves, 2);
    // finish() is called on the sheet directly and does not go through the guard, so the typed
    // text raises no question here.
    openSheet()->finish();
    QCoro::waitFor(std::move(task));
}

TEST_F(UnsavedChangesGuardTest, BusyContentIgnoresEveryCloseRequest) {
    auto o = options();
    // The field is empty, so Escape and cancel would close the sheet at once if canClose did not
    // stop them. Neither a question nor a close may follow.
    o.canClose = [] { return false; };
    auto task = openGuarded(o);
    QTest::keyClick(m_form->field, Qt::Key_Escape);
    QTest::mouseClick(m_form->cancel, Qt::LeftButton);
    processEvents();
    EXPECT_FALSE(question());
    EXPECT_TRUE(openSheet());
    openSheet()->finish();
    QCoro::waitFor(std::move(task));
}

TEST_F(UnsavedChangesGuardTest, DownwardDragAsksOnlyBeyondSixtyPixels) {
    auto task = openGuarded(options());
    // With input present, a drag that is long enough shows up as a question; without it the sheet
    // would simply close.
    typeText(m_form->field, QStringLiteral("قهوة"));
    auto drag = [&](int distance) {
        const QPoint start(m_guard->width() / 2, 4);
        QTest::mousePress(m_guard, Qt::LeftButton, {}, start);
        // Slow: ten steps, 100 ms apart in event time.
        for (int i = 1; i <= 10; ++i) {
            // A move has no button of its own, so the left one is given only as held down. A drag
            // of 50 moves 5 pixels a step and one of 70 moves 7.
            QMouseEvent move(QEvent::MouseMove, QPointF(start.x(), start.y() + distance * i / 10.0),
                             m_guard->mapToGlobal(QPointF(start.x(), start.y() + distance * i / 10.0)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            // The time is set by hand, so the speed of the drag is the same however fast the loop
            // runs: 70 pixels over about a second.
            move.setTimestamp(1000 + i * 100);
            QCoreApplication::sendEvent(m_guard, &move);
        }
        QTest::mouseRelease(m_guard, Qt::LeftButton, {}, start + QPoint(0, distance));
    };
    // 50 pixels stay under the limit of sixty and the sheet remains without a question; the 70 of
    // the next drag go past it.
    drag(50);
    EXPECT_FALSE(question());
    drag(70);
    EXPECT_TRUE(question());
    answer(QStringLiteral("خروج دون حفظ"));
    EXPECT_EQ(QCoro::waitFor(std::move(task)), QVariant(false));
}

} // namespace

// Almarai's line-end letters reach a little past their advance: a first line
// that just fits the width lost its last letter at the edge of the question.
TEST_F(UnsavedChangesGuardTest, AQuestionLineFillingTheWidthKeepsItsLastLetter) {
    auto o = options();
    o.saveLabel = QStringLiteral("حفظ المسودة");
    o.message = QStringLiteral(
        "لديك مدخلات غير محفوظة. هل تود حفظها كمسودة للعودة إليها لاحقًا؟ لا تُسجل فاتورة الشراء إلا بعد تأكيدها.");
    auto task = openGuarded(o);
    typeText(m_form->field, QStringLiteral("قهوة"));
    QTest::keyClick(m_form->field, Qt::Key_Escape);
    ASSERT_TRUE(question());
    QLabel* body = nullptr;
    // The question's text is told from its other labels by its word wrap.
    for (auto* label : question()->findChildren<QLabel*>())
        if (label->wordWrap()) body = label;
    ASSERT_TRUE(body);
    const QImage ink = body->grab().toImage();
    // Looks at the outermost column on each side of the image. A dark pixel there means that a
    // letter runs into the edge and is cut, while 160 of 255 leaves room for the faint rim of
    // smoothed letters. The check counts on a light background.
    for (const int x : {0, ink.width() - 1})
        for (int y = 0; y < ink.height(); ++y)
            ASSERT_GT(qGray(ink.pixel(x, y)), 160) << "ink cut at column " << x << ", row " << y;
    answer(QStringLiteral("خروج دون حفظ"));
    QCoro::waitFor(std::move(task));
}
