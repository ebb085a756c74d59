/*
 * Checks the painted look and the behaviour of raised controls, badges, fields and borders.
 * Painters are run on a transparent off-screen image and judged by single pixels, whose
 * coordinates follow from the size drawn, or by comparing whole images. Controls that need a
 * style, a layout or input are placed in a ThemedWindow and read through their properties, events
 * and accessibility node. Several expected colours are built by the same drawing or rounding as
 * the tested ones, so that exact comparison holds.
 */
#include "support/temp_app_dir.h"
#include "themed_window.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_relief.h"
#include "ui/widgets/brand_logo_frame.h"
#include "ui/widgets/tavlem_icon_badge.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/tavlem_raised_surface.h"
#include "ui/widgets/view_only_control.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QComboBox>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

namespace {

using TavlemColors::argb;

// One coordinate is one pixel here, as a new image has a device ratio of 1. The callback runs
// before render returns, so it may capture locals by reference.
template <typename Paint>
QImage render(QSize size, Paint paint) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    return image;
}

TEST(RaisedSurfaceLook, DarkFacesGetTheBlueLipAndLightFacesTheLightLip) {
    struct Case {
        std::optional<QColor> color;
        bool primary;
        QColor lip;
    };
    // The first two rows give a colour, and its darkness chooses the lip. The last two give none,
    // and the primary flag chooses instead.
    const Case cases[] = {
        {argb(0xFF124BA0), false, TavlemColors::blueLip},
        {argb(0xFFE3F2FD), false, TavlemColors::lightLip},
        {std::nullopt, true, TavlemColors::blueLip},
        {std::nullopt, false, TavlemColors::lightLip},
    };
    for (const Case& c : cases) {
        RaisedLook look;
        look.color = c.color;
        look.primary = c.primary;
        const QImage image =
            render({120, 60}, [&](QPainter& p) { paintRaisedSurface(p, QRectF(0, 0, 120, 60), look); });
        // Half-way down the 3 px lip below the face's middle.
        const int faceBottom = 60 - look.bottomSpace();
        // rgb() leaves alpha out, so this compares the colour alone.
        EXPECT_EQ(image.pixelColor(60, faceBottom + 1).rgb(), c.lip.rgb())
            << c.color.value_or(Qt::white).name().toStdString();
    }
}

TEST(RaisedSurfaceLook, DisabledSurfaceIgnoresTapsAndHasNoLip) {
    ThemedWindow ui;
    auto* surface = new TavlemRaisedSurface(ui.page);
    surface->setFixedSize(160, 60);
    ui.page->layout()->addWidget(surface);
    QSignalSpy taps(surface, &TavlemRaisedSurface::tapped);
    QTest::mouseClick(surface, Qt::LeftButton);
    // Proves that the click and the spy work, which gives meaning to the count staying at 1 once
    // the surface is disabled.
    EXPECT_EQ(taps.count(), 1);

    surface->setEnabled(false);
    QTest::mouseClick(surface, Qt::LeftButton);
    EXPECT_EQ(taps.count(), 1);
    const QImage image = surface->grab().toImage();
    const int faceBottom = surface->height() - surface->look().bottomSpace();
    EXPECT_NE(image.pixelColor(80, faceBottom + 1).rgb(), TavlemColors::lightLip.rgb());
    const QColor face = image.pixelColor(80, faceBottom / 2);
    // Bounds in place of one exact colour: red from 220 to 232 and blue from 240 to 248, which is
    // a pale grey with a touch of blue.
    EXPECT_TRUE(face.red() >= 0xDC && face.red() <= 0xE8 && face.blue() >= 0xF0 && face.blue() <= 0xF8)
        << "grey face " << face.name().toStdString();
}

TEST(RaisedButton, WithoutActionIsGreyAndReportsDisabled) {
    ThemedWindow ui;
    auto* button = new TavlemRaisedButton(QStringLiteral("حفظ"), ui.page);
    ui.page->layout()->addWidget(button);
    button->setEnabled(false);
    EXPECT_EQ(button->contentColor(), argb(0xFF8295AC));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::Button);
    // The disabled state must reach assistive tools as well as the paint.
    EXPECT_TRUE(node->state().disabled);

    button->setEnabled(true);
    button->setPrimary(true);
    EXPECT_EQ(button->contentColor(), QColor(Qt::white));
}

TEST(IconBadgeAndTile, PlainLeadingIconGetsABrandBlueBadge) {
    ThemedWindow ui;
    auto* tile = new TavlemListTile(QStringLiteral("العملاء"), ui.page);
    tile->setLeadingIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    auto* badge = tile->findChild<TavlemIconBadge*>();
    ASSERT_TRUE(badge);
    QColor expected = TavlemColors::brandBlue;
    // QColor rounds alpha when it stores it, so the expected colour goes through setAlphaF too.
    expected.setAlphaF(0.22);
    EXPECT_EQ(badge->outlineColor(), expected);
    EXPECT_EQ(badge->look().radius, 9);
    EXPECT_EQ(badge->look().depth, 2);

    tile->setSelected(true);
    EXPECT_EQ(tile->surface()->look().color, TavlemColors::lightFaceBottom);
}

TEST(BrandLogoFrame, ProportionsFollowTheSize) {
    BrandLogoFrame frame(QPixmap(16, 16), 88);
    // The values are fixed shares of the size 88: 0.068 for the padding, 0.23 for the outer radius
    // and 0.16 for the inner one. The inner radius is not the outer less the padding, which would
    // give 14.256.
    EXPECT_NEAR(frame.padding(), 5.984, 1e-9);
    EXPECT_NEAR(frame.outerRadius(), 20.24, 1e-9);
    EXPECT_NEAR(frame.innerRadius(), 14.08, 1e-9);
}

TEST(ViewOnlyControl, FrozenFieldShowsButTakesNoInputOrFocus) {
    ThemedWindow ui;
    auto* quantity = new QLineEdit(ui.page);
    auto* price = new QLineEdit(QStringLiteral("25.00"), ui.page);
    auto* after = new QLineEdit(ui.page);
    // The fields were created in this order, so Tab from quantity would reach price next if it
    // were not frozen.
    for (auto* w : {quantity, price, after}) ui.page->layout()->addWidget(w);
    // Its own tooltip is set first, to show below that the view-only text replaces it and that
    // unfreezing brings it back.
    price->setToolTip(QStringLiteral("سعر البيع"));
    processEvents();

    ViewOnlyControl::setViewOnly(price, true);
    EXPECT_TRUE(price->isVisible());
    EXPECT_EQ(price->toolTip(), QStringLiteral("عرض فقط"));
    EXPECT_EQ(price->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(price, Qt::LeftButton);
    EXPECT_FALSE(price->hasFocus());
    // These keys are sent straight to the field, so the lack of focus alone would not stop them;
    // the control has to refuse them.
    QTest::keyClicks(price, QStringLiteral("99"));
    EXPECT_EQ(price->text(), QStringLiteral("25.00"));
    quantity->setFocus();
    QTest::keyClick(quantity, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus()) << "keyboard focus skips the frozen field";

    // Granting the right while the screen is open makes it editable at once.
    ViewOnlyControl::setViewOnly(price, false);
    EXPECT_EQ(price->toolTip(), QStringLiteral("سعر البيع"));
    QTest::mouseClick(price, Qt::LeftButton);
    EXPECT_TRUE(price->hasFocus());
    QTest::keyClicks(price, QStringLiteral("9"));
    // The 9 joins the old text, so the value came through the freeze unchanged.
    EXPECT_EQ(price->text(), QStringLiteral("25.009"));
}

// A list to choose from, laid in a column beside a field, stands as tall as the
// field: at its own height its Arabic text touched the frame.
TEST(ChoiceList, StandsAsTallAsTheFieldBesideIt) {
    ThemedWindow ui;
    auto* field = new QLineEdit(ui.page);
    ui.page->layout()->addWidget(field);
    const struct {
        const char* list;
        // An editable list holds a line edit of its own and is laid out differently, so both kinds
        // are measured.
        bool editable;
    } cases[] = {{"payment method", false}, {"typed or chosen name", true}};
    QList<QComboBox*> lists;
    for (const auto& c : cases) {
        auto* list = new QComboBox(ui.page);
        list->setEditable(c.editable);
        list->addItems({QStringLiteral("نقدي"), QStringLiteral("سامح — sameh")});
        ui.page->layout()->addWidget(list);
        lists << list;
    }
    ui.window.show();
    // Heights are settled once the window is shown and its layout has run; before that they would
    // be defaults.
    processEvents();
    for (int i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(cases[i].list);
        EXPECT_GE(lists[i]->height(), field->height());
        // A fixed floor as well, since a field that shrank would let a low list pass the
        // comparison above.
        EXPECT_GE(lists[i]->height(), 40);
    }
}

// ---------------------------------------------------------------- decorations

TEST(SurfaceDecoration, ReliefNeedsAVisibleRoundedPlainBox) {
    struct Case {
        const char* name;
        TavlemSurfaceDecoration d;
        bool relief;
        bool opaque;
    };
    // Builds a white box with radius 10 that takes relief; a case then changes what it tests and
    // leaves the rest alone.
    auto with = [](auto change) {
        TavlemSurfaceDecoration d;
        d.color = QColor(Qt::white);
        d.radius = 10;
        change(d);
        return d;
    };
    // Relief and opacity are separate answers: a half-transparent box takes relief without being
    // opaque, and a circle is opaque without relief.
    const Case cases[] = {
        {"white", with([](auto&) {}), true, true},
        {"half alpha", with([](auto& d) { d.color = QColor(255, 255, 255, 128); }), true, false},
        {"transparent", with([](auto& d) { d.color = QColor(Qt::transparent); }), false, false},
        {"image", with([](auto& d) { d.hasImage = true; }), false, true},
        {"circle", with([](auto& d) { d.circle = true; }), false, true},
        {"square", with([](auto& d) { d.radius = 0; }), false, true},
        {"opaque gradient", with([](auto& d) {
             // With the colour removed, the answer on opacity has to come from the gradient's
             // stops, both of them opaque here.
             d.color.reset();
             d.gradient = {{0, Qt::white}, {1, Qt::blue}};
         }),
         true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.d.takesRelief(QRectF(0, 0, 100, 50)), c.relief) << c.name;
        EXPECT_EQ(c.d.isOpaque(), c.opaque) << c.name;
    }
    // The width is one pixel short while the height of 50 is ample, so the width alone refuses the
    // relief.
    EXPECT_FALSE(with([](auto&) {}).takesRelief(QRectF(0, 0, 39, 50))) << "below 40 x 28 no relief";
}

TEST(ReliefBorder, DepthIsClampedAndZeroDepthDrawsOnlyTheSide) {
    auto draw = [](qreal depth) {
        return render({80, 40}, [&](QPainter& p) {
            TavlemReliefBorder{QPen(TavlemColors::hairline, 1), 10, depth}.paint(p, QRectF(0, 0, 80, 40));
        });
    };
    // A depth of 2 is cut down to 1, so both images are equal pixel for pixel.
    EXPECT_EQ(draw(2), draw(1));
    const QImage flat = draw(0);
    const QImage side = render({80, 40}, [](QPainter& p) {
        // The reference must use antialiasing too, or its curved corners would differ.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(TavlemColors::hairline, 1));
        // The rectangle is inset by half the pen: from 0.5 over 79 by 39, a 1 px line fills
        // exactly the outer pixels of the 80 by 40 box.
        p.drawRoundedRect(QRectF(0.5, 0.5, 79, 39), 10, 10);
    });
    EXPECT_EQ(flat, side);

    auto fill = [](QColor color) {
        return render({80, 40},
                      [&](QPainter& p) {
                          TavlemReliefBorder{Qt::NoPen, 10, 1}.paintInterior(p, QRectF(0, 0, 80, 40), color);
                      })
            .pixelColor(40, 4);
    };
    QColor seventy = TavlemColors::brandBlue;
    seventy.setAlphaF(0.7);
    // A translucent colour is rounded when it is stored premultiplied, so the comparison is with a
    // plain fill read back the same way, not with the colour itself.
    const QColor plain =
        render({80, 40}, [&](QPainter& p) { p.fillRect(QRect(0, 0, 80, 40), seventy); }).pixelColor(40, 4);
    EXPECT_EQ(fill(seventy), plain) << "no gloss below alpha 0.8";
    EXPECT_NE(fill(TavlemColors::brandBlue), TavlemColors::brandBlue) << "gloss on an opaque fill";
}

TEST(TableBorder, OneRowDrawsOneBandUnderlinedInDeepBlue) {
    // The empty list means no boundary between rows, so the one row is also the first.
    const QImage image = render({200, 40}, [](QPainter& p) { TavlemTableBorder::paint(p, QRectF(0, 0, 200, 40), {}); });
    // The underline runs along the band's lower edge: 3 px above the table's bottom.
    EXPECT_EQ(image.pixelColor(100, 37).rgb(), TavlemColors::blueLip.rgb());
    // The boundary at 40 makes two bands. The first ends there and has its deep blue line at 40 -
    // 3 = 37; the last ends at 80 and has the light one at 77.
    const QImage two = render({200, 80}, [](QPainter& p) { TavlemTableBorder::paint(p, QRectF(0, 0, 200, 80), {40}); });
    EXPECT_EQ(two.pixelColor(100, 37).rgb(), TavlemColors::blueLip.rgb());
    EXPECT_EQ(two.pixelColor(100, 77).rgb(), TavlemColors::lightLip.rgb());
}

} // namespace
