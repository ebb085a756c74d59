/*
 * Checks when a FittedScrollArea shows its vertical bar, by running one window, area and
 * word-wrapped label through several texts and heights. A helper first grows a text until a bar's
 * width costs it at least one extra line, so the layouts with and without the bar differ in
 * height. The cases then run in order on the same widgets, each starting from the bar state the
 * previous one left.
 */
#include "ui/widgets/fitted_scroll_area.h"
#include "support/temp_app_dir.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

namespace {

constexpr int kAreaWidth = 300;

// A text that takes one more line once a scroll bar narrows it.
QString textWrappingOnceMoreUnderABar(const QLabel& label, int barWidth) {
    const QStringList words{QStringLiteral("في"),       QStringLiteral("المخزون"), QStringLiteral("قسم"),
                            QStringLiteral("الفاتورة"), QStringLiteral("من"),      QStringLiteral("المستودعات")};
    QString text;
    // The text grows one word at a time, so it stops at the first length where the narrower width
    // needs more height. If 200 words never reach that point, the empty result trips the caller's
    // assertion.
    for (int word = 0; word < 200; ++word) {
        text += words.at(word % words.size()) + QLatin1Char(' ');
        QLabel probe(text);
        probe.setFont(label.font());
        probe.setWordWrap(true);
        if (probe.heightForWidth(kAreaWidth) < probe.heightForWidth(kAreaWidth - barWidth)) return text.trimmed();
    }
    return {};
}

} // namespace

// The bar shows exactly while the text, at the area's full width, is taller
// than the area: a bar left by a longer text does not stay and cut a line.
TEST(FittedScrollAreaTest, TheBarShowsOnlyWhileTheTextAtTheFullWidthIsTallerThanTheArea) {
    QWidget window;
    window.resize(400, 600);
    auto* area = new FittedScrollArea(&window);
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(content);
    label->setWordWrap(true);
    column->addWidget(label);
    area->setWidget(content);
    window.show();

    const QString exact = textWrappingOnceMoreUnderABar(*label, area->verticalScrollBar()->sizeHint().width());
    ASSERT_FALSE(exact.isEmpty());
    label->setText(exact);
    const int fullHeight = label->heightForWidth(kAreaWidth);
    struct Case {
        const char* name;
        QString text;
        int height;
        bool bar;
    };
    // The order matters. The second case starts with the bar showing: at the narrowed width the
    // same text is taller than fullHeight, so an area that measured there would keep the bar. The
    // third case brings the bar back with a single missing pixel, and the fourth repeats the
    // return.
    const Case cases[] = {
        {"longer than the area", exact + QStringLiteral(" ") + exact, fullHeight, true},
        {"as tall as the area at the full width", exact, fullHeight, false},
        {"one pixel taller than the area", exact, fullHeight - 1, true},
        {"as tall again", exact, fullHeight, false},
    };
    for (const Case& c : cases) {
        label->setText(c.text);
        area->setGeometry(0, 0, kAreaWidth, c.height);
        processEvents();
        ASSERT_TRUE(area->isVisible());
        // With no frame and zero margins, label and bar together must fill all 300 pixels.
        ASSERT_EQ(label->width() + (c.bar ? area->verticalScrollBar()->width() : 0), kAreaWidth) << c.name;
        EXPECT_EQ(area->verticalScrollBar()->isVisible(), c.bar) << c.name;
        if (!c.bar) {
            EXPECT_EQ(label->height(), fullHeight) << c.name << ": every line shows";
        }
    }
}
