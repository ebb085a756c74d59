/*
 * Checks how a registry of help targets turns an id into a live widget, its text and its on-screen
 * rectangle. Each test attaches ids to widgets on a themed page, lets queued work run, and then
 * asks the registry. The cases cover one id shared by a page and the sheets above it, targets that
 * are covered, clipped or scrolled away, and targets that exist only inside an open menu or list.
 * Tab bars and drop-downs attach a whole set of ids at once, and those must follow later layout
 * and content changes.
 */
#include "ui/help/guided_target_registry.h"
#include "../themed_window.h"
#include "support/temp_app_dir.h"
#include "ui/help/help_target_marks.h"
#include "ui/help/page_help.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Lets the queued after-frame work run.
void registryFrame() {
    // The second pass picks up work that was queued while the first one ran.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class GuidedTargetRegistryTest : public ::testing::Test {
protected:
    // Must stay declared before the reference below, which binds to a member of it during
    // construction.
    ThemedWindow ui;
    GuidedTargetRegistry& registry = ui.services.targets;
};

TEST_F(GuidedTargetRegistryTest, OneIdOnAPageAndOnASheetAboveItAnswersTheSheetsUntilItCloses) {
    auto* pageField = new QLineEdit(ui.page);
    ui.page->layout()->addWidget(pageField);
    PageHelpTarget::attach(pageField, QStringLiteral("coach.test.amount"));
    registryFrame();
    EXPECT_EQ(registry.keyFor(QStringLiteral("coach.test.amount")), pageField);

    // A QPointer turns null if the sheet's content is destroyed, so a late read cannot touch a
    // dead field.
    QPointer<QLineEdit> sheetField;
    showTavlemModalBottomSheet(ui.page, [&](TavlemBottomSheet*) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        sheetField = new QLineEdit(content);
        column->addWidget(sheetField);
        PageHelpTarget::attach(sheetField, QStringLiteral("coach.test.amount"));
        return content;
    });
    registryFrame();
    EXPECT_EQ(registry.keyFor(QStringLiteral("coach.test.amount")), sheetField.data());
    ASSERT_TRUE(registry.rect(QStringLiteral("coach.test.amount")).has_value());

    sheetField->window()->findChild<TavlemBottomSheet*>()->finish();
    registryFrame();
    EXPECT_EQ(registry.keyFor(QStringLiteral("coach.test.amount")), pageField);
    // No frame is run after the deletion: the id has to stop resolving as soon as its widget is
    // gone.
    delete pageField;
    EXPECT_FALSE(registry.mounted(QStringLiteral("coach.test.amount")));
}

TEST_F(GuidedTargetRegistryTest, TextIsReadAfterTheNextFrameTrimmed) {
    // The id goes on the box, not on the field, so the text has to come from the line edit inside
    // it.
    auto* box = new QWidget(ui.page);
    auto* row = new QVBoxLayout(box);
    auto* field = new QLineEdit(QStringLiteral(" 45.5 "), box);
    row->addWidget(field);
    ui.page->layout()->addWidget(box);
    PageHelpTarget::attach(box, QStringLiteral("coach.test.price"));
    registryFrame();
    // The first request finds nothing read yet and returns an empty string. After one more frame
    // the same request returns the field's text without its outer spaces, " 45.5 " becoming
    // "45.5".
    EXPECT_EQ(registry.text(QStringLiteral("coach.test.price")), QString());
    registryFrame();
    EXPECT_EQ(registry.text(QStringLiteral("coach.test.price")), QStringLiteral("45.5"));
    delete box;
    registryFrame();
    EXPECT_EQ(registry.text(QStringLiteral("coach.test.price")), QString());
}

TEST_F(GuidedTargetRegistryTest, ATargetUnderACoveringPageOrHiddenOrScrolledAwayIsHandledAsSeen) {
    // A stack of full pages over a base holding the target.
    auto* base = new QWidget;
    auto* column = new QVBoxLayout(base);
    auto* button = new QPushButton(QStringLiteral("القائمة"), base);
    column->addWidget(button);
    auto* stack = new TavlemPageStack(base, ui.page);
    ui.page->layout()->addWidget(stack);
    PageHelpTarget::attach(button, QStringLiteral("coach.test.menu"));
    registryFrame();
    EXPECT_TRUE(registry.mounted(QStringLiteral("coach.test.menu")));
    auto* page = new TavlemPage(QStringLiteral("الإعدادات"));
    stack->push(page);
    registryFrame();
    EXPECT_FALSE(registry.mounted(QStringLiteral("coach.test.menu")));
    stack->pop();
    registryFrame();
    EXPECT_TRUE(registry.mounted(QStringLiteral("coach.test.menu")));
    button->resize(0, 0);
    // Fixing the size at zero keeps the layout from giving the button its room back on the next
    // pass.
    button->setFixedSize(0, 0);
    registryFrame();
    EXPECT_FALSE(registry.mounted(QStringLiteral("coach.test.menu")));

    // Scrolled out of view: found, but no rectangle until revealed.
    auto* area = new QScrollArea(ui.page);
    area->setFixedHeight(120);
    auto* inner = new QWidget;
    inner->setFixedSize(300, 1200);
    auto* far = new QPushButton(QStringLiteral("بعيد"), inner);
    // The button's top is at y = 1000 in an area 120 pixels high, so it starts far below the
    // visible part.
    far->setGeometry(10, 1000, 120, 40);
    area->setWidget(inner);
    ui.page->layout()->addWidget(area);
    PageHelpTarget::attach(far, QStringLiteral("coach.test.far"));
    registryFrame();
    EXPECT_TRUE(registry.mounted(QStringLiteral("coach.test.far")));
    EXPECT_FALSE(registry.rect(QStringLiteral("coach.test.far")).has_value());
    // Runs the event loop until the reveal has finished, so the rectangle is asked for only after
    // the scrolling.
    QCoro::waitFor(registry.reveal(QStringLiteral("coach.test.far")));
    EXPECT_TRUE(registry.rect(QStringLiteral("coach.test.far")).has_value());
}

TEST_F(GuidedTargetRegistryTest, ARectangleIsCutByEveryAncestorAndTheNewestSheetAnswers) {
    // A 200x100 box on the page; the targets inside it, some reaching past its edges.
    auto* box = new QWidget(ui.page);
    box->setFixedSize(200, 100);
    ui.page->layout()->addWidget(box);
    auto* inner = new QWidget(box);
    inner->setGeometry(100, 0, 150, 100); // its right 50 px lie past the box
    struct Case {
        const char* id;
        QWidget* parent;
        QRect geometry;
        std::optional<QRect> inBox; // the expected rectangle, in the box's coordinates
    };
    // Expected rectangles are worked out in the box's 200x100 space. "byBox" starts at (150, 50)
    // with size 100x100, so only 50x50 is left before the edges. "byGrandparent" fits within
    // inner, whose x offset of 100 moves it to 160; the box then cuts its width from 80 to 40.
    // "aboveTheBox" loses the 20 rows above y = 0. "outside" starts at x = 300, past the box, and
    // has no rectangle at all.
    const Case cases[] = {
        {"coach.test.clip.inside", box, QRect(10, 10, 40, 30), QRect(10, 10, 40, 30)},
        {"coach.test.clip.byBox", box, QRect(150, 50, 100, 100), QRect(150, 50, 50, 50)},
        {"coach.test.clip.outside", box, QRect(300, 0, 40, 30), std::nullopt},
        {"coach.test.clip.byGrandparent", inner, QRect(60, 20, 80, 30), QRect(160, 20, 40, 30)},
        {"coach.test.clip.aboveTheBox", inner, QRect(0, -20, 30, 40), QRect(100, 0, 30, 20)},
    };
    for (const Case& c : cases) {
        auto* target = new QPushButton(c.parent);
        target->setGeometry(c.geometry);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        target->show();
        PageHelpTarget::attach(target, QString::fromLatin1(c.id));
    }
    ui.window.resize(1280, 800);
    ui.window.show();
    registryFrame();
    // Taken only after the window is shown and laid out, because the registry answers in global
    // coordinates and the box's place can change until then.
    const QPoint origin = box->mapToGlobal(QPoint(0, 0));
    for (const Case& c : cases) {
        const std::optional<QRect> rect = registry.rect(QString::fromLatin1(c.id));
        EXPECT_EQ(rect, c.inBox ? std::optional(c.inBox->translated(origin)) : std::nullopt) << c.id;
    }

    // Two sheets, the same id on both: the newest open one answers, then the one below it.
    QList<QPointer<QPushButton>> sheetTargets;
    // Each round opens a sheet on top of the earlier ones and checks at once that its own button
    // now answers for the shared id.
    for (int i = 0; i < 2; ++i) {
        showTavlemModalBottomSheet(ui.page, [&sheetTargets](TavlemBottomSheet*) {
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            auto* button = new QPushButton(QStringLiteral("تأكيد"), content);
            column->addWidget(button);
            PageHelpTarget::attach(button, QStringLiteral("coach.test.confirm"));
            sheetTargets << button;
            return content;
        });
        registryFrame();
        EXPECT_EQ(registry.keyFor(QStringLiteral("coach.test.confirm")), sheetTargets.last().data()) << i;
    }
    EXPECT_FALSE(registry.mounted(QStringLiteral("coach.test.clip.inside"))) << "the page lies under the sheets";
    // Closes the sheet opened second, so the id must fall back to the first sheet's button.
    ui.window.findChildren<TavlemBottomSheet*>().last()->finish();
    registryFrame();
    EXPECT_EQ(registry.keyFor(QStringLiteral("coach.test.confirm")), sheetTargets.first().data());
}

TEST_F(GuidedTargetRegistryTest, AMenuItemTargetIsFoundOnlyInsideItsOpenMenu) {
    const QString id = QStringLiteral("coach.test.category.جرابات");
    // The closed drop-down's copy of the item, on the page.
    auto* copy = new QPushButton(QStringLiteral("جرابات"), ui.page);
    ui.page->layout()->addWidget(copy);
    // The third argument marks the target as a menu item, which counts only inside an open pop-up
    // window. That is why the copy stays unfound even though it is visible on the page.
    PageHelpTarget::attach(copy, id, true);
    // The open menu: a pop-up window holding the item.
    auto* menu = new QWidget(ui.page, Qt::Popup);
    menu->setGeometry(100, 100, 200, 120);
    auto* item = new QPushButton(QStringLiteral("جرابات"), menu);
    item->setGeometry(0, 0, 200, 40);
    PageHelpTarget::attach(item, id, true);
    ui.window.show();
    registryFrame();
    EXPECT_FALSE(registry.mounted(id)) << "the menu is closed; the copy is never found";

    menu->show();
    registryFrame();
    EXPECT_EQ(registry.keyFor(id), item);
    EXPECT_EQ(registry.rect(id), QRect(item->mapToGlobal(QPoint(0, 0)), item->size()));
    menu->hide();
    registryFrame();
    EXPECT_FALSE(registry.mounted(id));

    // A dialog is no menu.
    QDialog dialog(&ui.window);
    // The dialog is a separate top-level window too, but not of the pop-up kind, so being in
    // another window is not enough for a menu item.
    auto* inDialog = new QPushButton(QStringLiteral("جرابات"), &dialog);
    PageHelpTarget::attach(inDialog, id, true);
    dialog.show();
    registryFrame();
    EXPECT_FALSE(registry.mounted(id));
}

TEST_F(GuidedTargetRegistryTest, EachTabIsFoundOverItsPlaceAndAPressThereStillReachesTheBar) {
    auto* bar = new QTabBar(ui.page);
    for (const QString& label : {QStringLiteral("محافظ"), QStringLiteral("ماكينات"), QStringLiteral("بضاعة")})
        bar->addTab(label);
    bar->setExpanding(true);
    ui.page->layout()->addWidget(bar);
    // Ids pair with tabs by position. The middle entry is empty, so the goods id must still land
    // on index 2 and not slide to index 1.
    const QStringList ids = {QStringLiteral("coach.test.tab.wallet"), QString(),
                             QStringLiteral("coach.test.tab.goods")};
    TabHelpTargets::attach(bar, ids);
    ui.window.resize(900, 600);
    ui.window.show();
    const auto tabAt = [&](int i) {
        return QRect(bar->mapToGlobal(bar->tabRect(i).topLeft()), bar->tabRect(i).size());
    };
    // Comparing an empty optional with a rectangle gives false, so this can be polled before the
    // marks are in place.
    const auto followsTabs = [&] { return registry.rect(ids[0]) == tabAt(0) && registry.rect(ids[2]) == tabAt(2); };
    EXPECT_TRUE(waitUntil(followsTabs));
    const int narrow = bar->tabRect(2).width();

    // A wider window lays the tabs out again: the marks follow them.
    ui.window.resize(1280, 800);
    // The width check matters: before the resize reaches the bar, marks and tabs still agree at
    // the old layout, and the wait would end too early.
    EXPECT_TRUE(waitUntil([&] { return followsTabs() && bar->tabRect(2).width() > narrow; }));

    // The press where the coach points selects the tab under the mark.
    const QPoint goods = ui.window.mapFromGlobal(registry.rect(ids[2])->center());
    // The click goes to the native window instead of straight to the bar, so it travels the normal
    // route through whatever lies at that point. A mark that kept the press for itself would leave
    // the current index at 0.
    QTest::mouseClick(ui.window.windowHandle(), Qt::LeftButton, {}, goods);
    EXPECT_EQ(bar->currentIndex(), 2);

    bar->setTabVisible(2, false);
    EXPECT_TRUE(waitUntil([&] { return !registry.mounted(ids[2]); })) << "a hidden tab is not found";
    EXPECT_TRUE(registry.mounted(ids[0]));
}

TEST_F(GuidedTargetRegistryTest, ADropDownsEntriesAreFoundOnlyWhileItsListIsOpenAndFollowItsFilling) {
    auto* box = new QComboBox(ui.page);
    ui.page->layout()->addWidget(box);
    // Rebuilds the list with a placeholder under an empty key at row 0, so the entries passed in
    // start at row 1.
    const auto fill = [box](const QList<std::pair<QString, QString>>& entries) {
        box->clear();
        box->addItem(QStringLiteral("اختر محفظة"), QString());
        for (const auto& [id, name] : entries) box->addItem(name, id);
    };
    fill({{QStringLiteral("w-1"), QStringLiteral("فودافون")}, {QStringLiteral("w-2"), QStringLiteral("اتصالات")}});
    // The id is derived from the entry's key, for example "w-1" gives "coach.test.option.w-1". The
    // placeholder's empty key gives an empty id.
    ComboEntryHelpTargets::attach(box, [](const QModelIndex& entry) {
        const QString id = entry.data(Qt::UserRole).toString();
        return id.isEmpty() ? QString() : QStringLiteral("coach.test.option.") + id;
    });
    PageHelpTarget::attach(box, QStringLiteral("coach.test.select"));
    ui.window.show();
    registryFrame();
    EXPECT_FALSE(registry.mounted(QStringLiteral("coach.test.option.w-1"))) << "the list is closed";

    box->showPopup();
    registryFrame();
    QAbstractItemView* list = box->view();
    // Row numbers double as key suffixes here, since w-1 sits at row 1 and w-2 at row 2.
    for (const int row : {1, 2}) {
        const QString id = QStringLiteral("coach.test.option.w-%1").arg(row);
        // visualRect answers in viewport coordinates, so the mapping to the screen has to go
        // through the viewport and not the view itself.
        const QRect local = list->visualRect(box->model()->index(row, 0));
        const QRect entry(list->viewport()->mapToGlobal(local.topLeft()), local.size());
        const std::optional<QRect> rect = registry.rect(id);
        ASSERT_TRUE(rect) << row;
        // The rectangle need not equal the row. It has to stay within the row and cover its
        // centre, so that pointing at it means this entry and no neighbour.
        EXPECT_TRUE(entry.contains(*rect) && rect->contains(entry.center())) << row;
    }
    box->hidePopup();
    registryFrame();
    EXPECT_FALSE(registry.mounted(QStringLiteral("coach.test.option.w-2")));

    // The list filled afresh: the entries it holds now are found, the gone one is not.
    fill({{QStringLiteral("w-3"), QStringLiteral("أورانج")}});
    box->showPopup();
    registryFrame();
    EXPECT_TRUE(registry.mounted(QStringLiteral("coach.test.option.w-3")));
    EXPECT_FALSE(registry.mounted(QStringLiteral("coach.test.option.w-1")));
    box->hidePopup();

    // The drop-down reads as its chosen entry's key; the placeholder as nothing.
    EXPECT_EQ(GuidedTargetRegistry::readText(box), QString());
    box->setCurrentIndex(1);
    EXPECT_EQ(GuidedTargetRegistry::readText(box), QStringLiteral("w-3"));
    // These entries carry no user data, so there is no key to read and the visible text is used
    // instead.
    auto* plain = new QComboBox(ui.page);
    plain->addItems({QStringLiteral("نقدي"), QStringLiteral("آجل")});
    plain->setCurrentIndex(1);
    EXPECT_EQ(GuidedTargetRegistry::readText(plain), QStringLiteral("آجل"))
        << "entries without a key read as their text";
}

} // namespace
