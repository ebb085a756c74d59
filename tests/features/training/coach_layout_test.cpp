/*
 * Table-driven checks of where the coach card goes, followed by geometry checks of the arrow that
 * links the card to its target. Each layout case passes one input to coachLayout and compares the
 * result with exact pixels, so a change to a margin or to the order of preference shows up as a
 * named case. The arrow test then feeds a card rectangle and a target rectangle to
 * CoachArrow::shapeFor at several animation phases. Both functions are called directly with plain
 * values, so no widget is created.
 */
#include "features/training/coach_arrow.h"
#include "features/training/real_first_use_host.h"

#include <QLineF>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

// The cases also fix who wins when not everything can be cleared. A position the user dragged to
// is kept even over a target, sheet or selection and is only pulled back inside the window.
// Otherwise a target outranks a selection, and it also outranks the other controls.
TEST(CoachLayoutTest, TheCardSitsWhereTheLayerTheKeyboardAndTheTargetLeaveRoom) {
    struct Case {
        const char* name;
        // Filled by position: window size, keyboard height, minimised flag, target, dragged
        // position, sheet, selection, then the list of controls. Cases that stop early leave the
        // remaining values at their defaults, so a field inserted in the middle would shift the
        // meaning of the rows.
        CoachLayoutInput input;
        bool drawn;
        // Expected to be true whenever the keyboard is up or the card is minimised, and false
        // otherwise.
        bool compact;
        // The full card is 340 by 272 and the compact row 210 by 54. The width can drop to 300
        // when only the strip beside a sheet is free: x 16 to 316, left of a sheet that starts at
        // 320.
        QRect card;
    };
    // With nothing in the way the card is centred here: (1280 - 340) / 2 = 470 and (800 - 272) / 2
    // = 264. The compact row starts 150 above the usable bottom: 800 - 150 = 650, or 800 - 300 -
    // 150 = 350 over a keyboard.
    const QSize window(1280, 800);
    // Directly above or below a target, sheet or selection the card keeps 18 pixels: a target at y
    // 380 gives 380 - 18 - 272 = 90, and one at y 150 with height 40 gives 150 + 40 + 18 = 208.
    // Beside a target the gap is 12: 600 - 12 - 340 = 248. A dragged card stops 8 from the window
    // edge, so y 900 becomes 800 - 272 - 8 = 520. Next to a listed control the gap can be as small
    // as 4: 300 + 40 + 4 = 344.
    const Case cases[] = {
        {"centred", {window}, true, false, QRect(470, 264, 340, 272)},
        {"keyboard up: compact, 150 above it", {window, 300}, true, true, QRect(12, 350, 210, 54)},
        {"minimised", {window, 0, true}, true, true, QRect(12, 650, 210, 54)},
        {"230 wide: no coach", {QSize(230, 800)}, false, false, QRect()},
        {"too low for the full card", {QSize(1280, 239)}, false, false, QRect()},
        {"too low even compact", {QSize(1280, 300), 215}, false, true, QRect()},
        {"covering the target: above it",
         {window, 0, false, QRect(600, 380, 80, 40)},
         true,
         false,
         QRect(470, 90, 340, 272)},
        {"no room above: below it",
         {QSize(1280, 500), 0, false, QRect(600, 150, 80, 40)},
         true,
         false,
         QRect(470, 208, 340, 272)},
        {"room neither above nor below: beside it, on its line",
         {QSize(1280, 420), 0, false, QRect(600, 150, 80, 60)},
         true,
         false,
         QRect(248, 12, 340, 272)},
        {"a target clear of the card moves nothing",
         {window, 0, false, QRect(20, 20, 80, 40)},
         true,
         false,
         QRect(470, 264, 340, 272)},
        {"dragged past the lower left",
         {window, 0, false, std::nullopt, QPoint(-50, 900)},
         true,
         false,
         QRect(8, 520, 340, 272)},
        {"dragged past the upper right, over a target",
         {window, 0, false, QRect(940, 10, 50, 50), QPoint(2000, -5)},
         true,
         false,
         QRect(932, 8, 340, 272)},
        // An open sheet: the card goes over the page above it, else leaves at least its titles clear.
        {"a sheet under the card: over the page above it",
         {window, 0, false, std::nullopt, std::nullopt, QRect(320, 350, 640, 450)},
         true,
         false,
         QRect(470, 60, 340, 272)},
        {"a field in the sheet: still above the sheet",
         {window, 0, false, QRect(600, 430, 80, 40), std::nullopt, QRect(320, 350, 640, 450)},
         true,
         false,
         QRect(470, 60, 340, 272)},
        {"a tall sheet: below the field, as above it the card would cover the titles",
         {window, 0, false, QRect(600, 380, 80, 40), std::nullopt, QRect(320, 80, 640, 720)},
         true,
         false,
         QRect(470, 438, 340, 272)},
        {"a tall sheet whose titles the centred card leaves clear",
         {window, 0, false, std::nullopt, std::nullopt, QRect(320, 80, 640, 720)},
         true,
         false,
         QRect(470, 264, 340, 272)},
        {"no place at full width clears both: narrower beside the sheet, off its titles and the target",
         {QSize(1280, 420), 0, false, QRect(600, 150, 80, 60), std::nullopt, QRect(320, 0, 640, 420)},
         true,
         false,
         QRect(16, 12, 300, 272)},
        {"keyboard up over a sheet: the compact row keeps its corner",
         {window, 300, false, std::nullopt, std::nullopt, QRect(0, 200, 1280, 600)},
         true,
         true,
         QRect(12, 350, 210, 54)},
        {"a dragged card stays where it was put",
         {window, 0, false, std::nullopt, QPoint(470, 300), QRect(320, 350, 640, 450)},
         true,
         false,
         QRect(470, 300, 340, 272)},
        // The control the keyboard has selected stays in sight.
        {"a selection under the card: above it",
         {window, 0, false, std::nullopt, std::nullopt, std::nullopt, QRect(350, 360, 250, 30)},
         true,
         false,
         QRect(470, 70, 340, 272)},
        {"no room above the selection: below it",
         {window, 0, false, std::nullopt, std::nullopt, std::nullopt, QRect(500, 280, 250, 30)},
         true,
         false,
         QRect(470, 328, 340, 272)},
        {"above the selection would cover the target: below it",
         {window, 0, false, QRect(600, 100, 80, 30), std::nullopt, std::nullopt, QRect(350, 360, 250, 30)},
         true,
         false,
         QRect(470, 408, 340, 272)},
        {"no place clears the selection and the target: the target wins",
         {window, 0, false, QRect(600, 400, 80, 30), std::nullopt, std::nullopt, QRect(350, 200, 250, 30)},
         true,
         false,
         QRect(470, 110, 340, 272)},
        {"a selection clear of the card moves nothing",
         {window, 0, false, std::nullopt, std::nullopt, std::nullopt, QRect(40, 80, 120, 30)},
         true,
         false,
         QRect(470, 264, 340, 272)},
        {"the compact row leaves a selection at the lower left",
         {window, 0, true, std::nullopt, std::nullopt, std::nullopt, QRect(20, 660, 120, 40)},
         true,
         true,
         QRect(12, 588, 210, 54)},
        // The controls the keys reach stay in sight: the card, and the row it shrinks to.
        {"covering a button: the nearest place that covers none",
         {window, 0, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {QRect(500, 300, 100, 40)}},
         true,
         false,
         QRect(470, 344, 340, 272)},
        {"the compact row over the invoice's buttons: above them",
         {window,
          0,
          true,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          {QRect(18, 668, 44, 40), QRect(68, 668, 510, 40)}},
         true,
         true,
         QRect(12, 608, 210, 54)},
        {"the target's save button under the card: below the button",
         {window,
          0,
          false,
          QRect(350, 200, 580, 36),
          std::nullopt,
          std::nullopt,
          std::nullopt,
          {QRect(350, 200, 580, 36), QRect(350, 246, 580, 42)}},
         true,
         false,
         QRect(470, 296, 340, 272)},
        {"nothing clears every control: the target stays clear, the least covered",
         {QSize(1280, 420),
          0,
          false,
          QRect(600, 150, 80, 60),
          std::nullopt,
          std::nullopt,
          std::nullopt,
          {QRect(0, 0, 1280, 100)}},
         true,
         false,
         QRect(248, 104, 340, 272)},
        {"a dragged card stays over the selection",
         {window, 0, false, std::nullopt, QPoint(470, 300), std::nullopt, QRect(500, 400, 100, 30)},
         true,
         false,
         QRect(470, 300, 340, 272)},
    };
    for (const Case& c : cases) {
        const CoachLayout layout = coachLayout(c.input);
        EXPECT_EQ(layout.drawn, c.drawn) << c.name;
        // A coach that is not drawn has no meaningful size or place, so compact and card are not
        // compared for those cases.
        if (!c.drawn) continue;
        EXPECT_EQ(layout.compact, c.compact) << c.name;
        // QRect equality covers size as well as position, which is how the narrowed card is
        // checked.
        EXPECT_EQ(layout.card, c.card) << c.name;
    }
}

TEST(CoachLayoutTest, TheArrowRunsFromTheCardEdgeToTheTargetAndBreathes) {
    const QRect card(470, 264, 340, 272);
    const QRect target(1100, 700, 60, 40);
    // The sine is 0, 1 and -1 at these phases, so the tip is tested at its middle, farthest and
    // nearest distance: 7, 12 and 2 pixels from the target's centre.
    for (const double progress : {0.0, 0.25, 0.75}) {
        const auto shape = CoachArrow::shapeFor({target, card, progress});
        // Stops the test before the empty result would be dereferenced below.
        ASSERT_TRUE(shape) << progress;
        EXPECT_FALSE(QRectF(card).contains(shape->start)) << "starts outside the card";
        // Together with the check above, this shows that the arrow leads away from the card: its
        // start is outside, yet nearer the card's centre than its end.
        EXPECT_LT(QLineF(shape->start, QRectF(card).center()).length(),
                  QLineF(shape->end, QRectF(card).center()).length());
        // Even the largest distance, 12, is less than half the target's height of 40, so the tip
        // stays inside throughout. A much smaller target would not allow this.
        EXPECT_TRUE(QRectF(target).contains(shape->end)) << "ends inside the target, " << progress;
        // The tip lies 7 + 5 sin(2πt) short of the target's centre.
        EXPECT_NEAR(QLineF(shape->end, QRectF(target).center()).length(),
                    7 + 5 * std::sin(2 * std::numbers::pi * progress), 0.01);
    }
    // The arrow's direction comes from the line between the two centres. When they coincide that
    // line has no length, so the result is empty and callers must test it before use.
    EXPECT_FALSE(CoachArrow::shapeFor({QRect(500, 300, 100, 50), QRect(500, 300, 100, 50), 0}))
        << "same centres: no arrow";
}
