// A multi-line field of a right-to-left form: what is set or typed, Arabic or
// starting with a Latin word, on one line or more, ends at the field's right edge.
#include "ui/widgets/right_to_left_text.h"
#include "themed_window.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>

namespace {

struct TextCase {
    const char* name;
    QString preset;                              // set before the field is made right to left
    std::function<void(QPlainTextEdit*)> typing; // then typed by keys
    int lines;
};

// The gap between each line's right end and the text area's right edge.
QList<qreal> rightGaps(QPlainTextEdit* edit) {
    const qreal right = edit->viewport()->width() - edit->document()->documentMargin();
    QList<qreal> gaps;
    for (QTextBlock block = edit->document()->firstBlock(); block.isValid(); block = block.next())
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            gaps << right - block.layout()->lineAt(i).naturalTextRect().right();
    return gaps;
}

TEST(RightToLeftTextTest, SetAndTypedLinesEndAtTheRightEdge) {
    const QList<TextCase> cases = {
        {"set before", QStringLiteral("شاشة مكسورة"), {}, 1},
        {"typed Arabic", {}, [](QPlainTextEdit* edit) { typeText(edit, QStringLiteral("شاشة مكسورة")); }, 1},
        {"typed from a Latin word",
         {},
         [](QPlainTextEdit* edit) { typeText(edit, QStringLiteral("iPhone 11 لا يشحن")); },
         1},
        {"typed on two lines",
         {},
         [](QPlainTextEdit* edit) {
             typeText(edit, QStringLiteral("شاشة"));
             QTest::keyClick(edit, Qt::Key_Return);
             typeText(edit, QStringLiteral("screen"));
         },
         2},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThemedWindow ui;
        auto* edit = new QPlainTextEdit(c.preset, ui.page);
        ui.page->layout()->addWidget(edit);
        setRightToLeftText(edit);
        ui.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ui.window));
        edit->setFocus();
        if (c.typing) c.typing(edit);
        QApplication::processEvents();
        const QList<qreal> gaps = rightGaps(edit);
        ASSERT_EQ(gaps.size(), c.lines);
        for (qreal gap : gaps) EXPECT_NEAR(gap, 0, 1);
    }
}

} // namespace
