#include "support/temp_app_dir.h"
#include "ui/rtl_key_window.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/keyboard_targets.h"
#include "ui/widgets/top_bar_notice.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Which control the arrows choose: the ranking alone, and in a right-to-left
// window with the keyboard host, keys sent through the window.
class KeyboardSpatialTest : public RtlKeyWindowTest {
protected:
    void press(Qt::Key key) {
        QTest::keyClick(m_window->windowHandle(), key);
        processEvents();
    }

    // A button named `name` at `geometry` within `parent`.
    static QPushButton* place(QWidget* parent, const char* name, QRect geometry) {
        auto* b = new QPushButton(QString::fromLatin1(name), parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(geometry);
        return b;
    }

    struct Move {
        const char* from;
        Qt::Key key;
        const char* expected;
    };
    // Each key, pressed with its control selected, selects the expected one.
    void expectMoves(std::initializer_list<Move> moves) {
        for (const Move& c : moves) {
            auto* from = m_window->findChild<QWidget*>(QString::fromLatin1(c.from));
            ASSERT_TRUE(from) << c.from;
            KeyboardNavigationHost::preselect(from);
            processEvents();
            press(c.key);
            ASSERT_TRUE(m_host->selected()) << c.from;
            EXPECT_EQ(m_host->selected()->objectName().toStdString(), c.expected) << "from " << c.from;
        }
    }
};

} // namespace

TEST_F(KeyboardSpatialTest, SpatialChoiceRules) {
    auto target = [](QRectF rect, bool caption = false) {
        KeyboardTarget t;
        t.rect = rect;
        t.caption = caption;
        return t;
    };
    // Tops 6 px apart are one row: the right one comes first.
    auto first = KeyboardTargets::first({target({100, 10, 80, 30}), target({300, 16, 80, 30})});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rect.x(), 300);
    // 9 px apart: the upper one.
    first = KeyboardTargets::first({target({100, 10, 80, 30}), target({300, 19, 80, 30})});
    EXPECT_EQ(first->rect.x(), 100);
    // Caption buttons come last, unless nothing else is there.
    first = KeyboardTargets::first({target({700, 0, 46, 56}, true), target({300, 100, 80, 30})});
    EXPECT_EQ(first->rect.x(), 300);
    first = KeyboardTargets::first({target({700, 0, 46, 56}, true)});
    EXPECT_EQ(first->rect.x(), 700);

    const QRectF from(100, 100, 100, 40);
    struct Case {
        const char* name;
        QList<QRectF> rects;
        KeyboardDirection direction;
        double lane;
        std::optional<double> expectedX;
    };
    const Case cases[] = {
        {"less than 1 px ahead is never next", {{100, 100.5, 100, 40}}, KeyboardDirection::Down, 150, std::nullopt},
        {"same band: the one on the lane wins though a little farther",
         {{0, 150, 90, 30}, {120, 153, 60, 30}},
         KeyboardDirection::Down,
         150,
         120},
        {"the nearer row wins over a row on the lane",
         {{60, 145, 60, 30}, {130, 200, 60, 30}},
         KeyboardDirection::Down,
         150,
         60},
        {"a control across the movement wins over one beside it",
         {{0, 145, 60, 30}, {130, 200, 60, 30}},
         KeyboardDirection::Down,
         150,
         130},
        {"a small button inside a wide container needs half its own size ahead",
         {{140, 102, 20, 20}},
         KeyboardDirection::Down,
         150,
         std::nullopt},
        {"left goes to the control on the left",
         {{300, 100, 50, 40}, {0, 100, 50, 40}},
         KeyboardDirection::Left,
         120,
         0},
    };
    for (const Case& c : cases) {
        QList<KeyboardTarget> targets;
        for (const QRectF& r : c.rects) targets << target(r);
        const auto next = KeyboardTargets::next(targets, from, c.direction, c.lane);
        ASSERT_EQ(next.has_value(), c.expectedX.has_value()) << c.name;
        if (next) {
            EXPECT_EQ(next->rect.x(), *c.expectedX) << c.name;
        }
    }
}

// A page of two parts side by side, as the statistics page is: a sections list
// at the right, and at its left a header (a toolbar row, and a lone button just
// below the list's first entry) over a card.
TEST_F(KeyboardSpatialTest, ArrowsStayInThePartOfThePageWhenNothingLiesStraightAhead) {
    m_window->resize(1000, 600);
    auto* sections = new QFrame(m_window.get());
    sections->setGeometry(790, 0, 210, 600);
    place(sections, "section-1", {10, 120, 190, 36});
    place(sections, "section-2", {10, 165, 190, 36});
    auto* content = new QFrame(m_window.get());
    content->setGeometry(0, 0, 780, 600);
    auto* header = new QFrame(content);
    header->setGeometry(0, 0, 780, 210);
    place(header, "period", {400, 70, 90, 36});
    place(header, "refresh", {300, 70, 90, 36});
    place(header, "compare", {620, 160, 140, 36});
    place(content, "card", {520, 230, 240, 140});
    show();
    expectMoves({
        {"compare", Qt::Key_Up, "period"},       // the toolbar above, not the list entry beside
        {"section-1", Qt::Key_Left, "compare"},  // the nearest control to the left
        {"compare", Qt::Key_Right, "section-2"}, // the entry on the same row
        {"card", Qt::Key_Up, "compare"},         // straight above
        {"period", Qt::Key_Left, "refresh"},
        {"refresh", Qt::Key_Right, "period"},
        {"period", Qt::Key_Down, "compare"}, // within the header before the card
    });
}

// A card floating over the page (the first-use coach's) takes no key meant
// for the page: every arrow that finds a control of the page goes there, even
// one aimed straight at the card; only an arrow past the page's edge reaches
// the card's button, and the arrows lead back from it.
TEST_F(KeyboardSpatialTest, AFloatingCardIsReachedOnlyPastThePagesEdge) {
    m_window->resize(1000, 600);
    auto* page = new QFrame(m_window.get());
    page->setGeometry(0, 0, 1000, 600);
    auto* header = new QFrame(page);
    header->setGeometry(0, 0, 1000, 80);
    place(header, "search", {700, 20, 280, 40});
    place(header, "add", {20, 20, 120, 40});
    auto* grid = new QFrame(page);
    grid->setGeometry(0, 100, 1000, 500);
    place(grid, "tile-1", {740, 20, 240, 100});
    place(grid, "aside", {740, 215, 240, 40}); // in line with the card's button
    place(grid, "tile-2", {740, 360, 240, 100});
    auto* card = new QFrame(m_window.get());
    card->setGeometry(380, 250, 240, 120);
    place(card, "next", {40, 70, 160, 36});
    KeyboardFloatingControls::attach(card);
    show();
    expectMoves({
        {"tile-1", Qt::Key_Left, "add"}, // the page's own control beside the way, not the nearer card
        {"tile-2", Qt::Key_Left, "add"},
        {"aside", Qt::Key_Left, "add"}, // even aimed straight at the card, the keys stay on the page
        {"add", Qt::Key_Down, "tile-1"},
        {"add", Qt::Key_Left, "next"}, // past the page's edge: the card
        {"next", Qt::Key_Right, "aside"},
    });
}
