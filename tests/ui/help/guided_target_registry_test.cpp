#include "../themed_window.h"
#include "ui/help/guided_target_registry.h"
#include "ui/help/page_help.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Lets the queued after-frame work run.
void registryFrame() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class GuidedTargetRegistryTest : public ::testing::Test {
protected:
    GuidedTargetRegistry& registry = GuidedTargetRegistry::instance();
    ThemedWindow ui;
};

TEST_F(GuidedTargetRegistryTest, OneIdOnAPageAndOnASheetAboveItAnswersTheSheetsUntilItCloses) {
    auto* pageField = new QLineEdit(ui.page);
    ui.page->layout()->addWidget(pageField);
    PageHelpTarget::attach(pageField, QStringLiteral("coach.test.amount"));
    registryFrame();
    EXPECT_EQ(registry.keyFor(QStringLiteral("coach.test.amount")), pageField);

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
    delete pageField;
    EXPECT_FALSE(registry.mounted(QStringLiteral("coach.test.amount")));
}

TEST_F(GuidedTargetRegistryTest, TextIsReadAfterTheNextFrameTrimmed) {
    auto* box = new QWidget(ui.page);
    auto* row = new QVBoxLayout(box);
    auto* field = new QLineEdit(QStringLiteral(" 45.5 "), box);
    row->addWidget(field);
    ui.page->layout()->addWidget(box);
    PageHelpTarget::attach(box, QStringLiteral("coach.test.price"));
    registryFrame();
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
    button->setFixedSize(0, 0);
    registryFrame();
    EXPECT_FALSE(registry.mounted(QStringLiteral("coach.test.menu")));

    // Scrolled out of view: found, but no rectangle until revealed.
    auto* area = new QScrollArea(ui.page);
    area->setFixedHeight(120);
    auto* inner = new QWidget;
    inner->setFixedSize(300, 1200);
    auto* far = new QPushButton(QStringLiteral("بعيد"), inner);
    far->setGeometry(10, 1000, 120, 40);
    area->setWidget(inner);
    ui.page->layout()->addWidget(area);
    PageHelpTarget::attach(far, QStringLiteral("coach.test.far"));
    registryFrame();
    EXPECT_TRUE(registry.mounted(QStringLiteral("coach.test.far")));
    EXPECT_FALSE(registry.rect(QStringLiteral("coach.test.far")).has_value());
    QCoro::waitFor(registry.reveal(QStringLiteral("coach.test.far")));
    EXPECT_TRUE(registry.rect(QStringLiteral("coach.test.far")).has_value());
}

}  // namespace
