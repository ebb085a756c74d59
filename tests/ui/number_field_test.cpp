// A number field opened with a value, entered in each way staff enter a field:
// the digits typed next replace the value.
#include "ui/widgets/number_field.h"
#include "support/test_window_services.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

class NumberFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        TavlemTheme::installLight(*qApp);
        m_window = std::make_unique<QWidget>();
        m_services.publishOn(m_window.get());
        m_window->setLayoutDirection(Qt::RightToLeft);
        m_window->resize(600, 300);
        auto* column = new QVBoxLayout(m_window.get());
        m_before = new QPushButton(QStringLiteral("قبل"), m_window.get());
        m_field = NumberField::attach(new QLineEdit(QStringLiteral("50"), m_window.get()));
        column->addWidget(m_before);
        column->addWidget(m_field);
        m_host = new KeyboardNavigationHost(m_window.get());
        m_window->show();
        m_window->activateWindow();
        // Focus needs an active window. A fatal failure here makes GoogleTest skip the test body,
        // so no key goes to a window that cannot take it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        processEvents();
    }
    void TearDown() override {
        // Members are destroyed in reverse order, so without this reset m_services would go before
        // the window it was published on.
        m_window.reset();
        processEvents();
    }
    void press(Qt::Key key) {
        // Sent to the window and not to the field, so the key takes the same way through selection
        // and focus as a real one.
        QTest::keyClick(m_window->windowHandle(), key);
        processEvents();
    }
    void type(char c) {
        QTest::keyClick(m_window->windowHandle(), c);
        processEvents();
    }
    static void processEvents() {
        // Handling one event can post another; the further rounds deliver such follow-ups before
        // the test reads any state.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    std::unique_ptr<QWidget> m_window;
    TestWindowServices m_services;
    QPushButton* m_before = nullptr;
    QLineEdit* m_field = nullptr;
    KeyboardNavigationHost* m_host = nullptr;
};

} // namespace

TEST_F(NumberFieldTest, TypedDigitsReplaceTheValueHoweverTheFieldIsEntered) {
    EXPECT_NE(m_field->inputMethodHints() & Qt::ImhFormattedNumbersOnly, 0) << "the keyboard and input method know it";
    struct Road {
        const char* name;
        std::function<void()> enter;
    };
    const QList<Road> roads{
        {"arrows, then typing",
         [&] {
             // Five presses at most, so a field the arrows never reach fails the check below
             // instead of looping for ever.
             for (int i = 0; i < 5 && m_host->selected() != m_field; ++i) press(Qt::Key_Down);
             ASSERT_EQ(m_host->selected(), m_field);
         }},
        {"a click",
         [&] {
             QTest::mouseClick(m_field, Qt::LeftButton, Qt::NoModifier, m_field->rect().center());
             processEvents();
             ASSERT_TRUE(m_field->hasFocus());
         }},
        {"a sheet opening on it", [&] { m_field->setFocus(); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        m_field->setText(QStringLiteral("50"));
        // Moving the cursor drops any selection. A 7 typed into 50 at position 0 would give 750,
        // so a bare 7 proves that entering the field made the value replaceable.
        m_field->setCursorPosition(0);
        road.enter();
        type('7');
        EXPECT_EQ(m_field->text(), QStringLiteral("7"));
        // If the second digit replaced the value too, the text would be 5 and not 75.
        type('5');
        EXPECT_EQ(m_field->text(), QStringLiteral("75"));
        // setFocus does nothing on a widget that already has focus, so the field gives it up
        // before the next road.
        m_field->clearFocus();
        m_window->setFocus();
        processEvents();
    }
}
