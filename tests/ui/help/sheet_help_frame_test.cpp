#include "../themed_window.h"
#include "services/barcode_scanner.h"
#include "support/temp_app_dir.h"
#include "ui/help/page_help.h"
#include "ui/help/page_help_overlay.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

QList<PageHelpStep> sheetSteps() {
    return {{QStringLiteral("intro"), QStringLiteral("تأكيد نهائي للفاتورة"), QStringLiteral("راجع الفاتورة قبل إصدارها."), {}, {}, {}},
            {QStringLiteral("amount"), QStringLiteral("المبلغ المدفوع"), QStringLiteral("اكتب ما دفعه العميل."), QStringLiteral("confirm.amount"),
             QStringLiteral("دفع كلي"), {}}};
}

// A sheet whose content is framed by SheetHelpFrame: a paid-amount field and an issue button.
struct FramedSheet {
    PageHelpController* tour = nullptr;
    QPointer<SheetHelpFrame> frame;
    QPointer<TavlemBottomSheet> sheet;
    QPointer<QLineEdit> amount;
    QCoro::Task<QVariant> closed;
};

FramedSheet openFramedSheet(QWidget* context, SheetHelpFrame::Options options) {
    FramedSheet opened;
    opened.closed = showTavlemModalBottomSheet(context, [&](TavlemBottomSheet* sheet) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        opened.amount = new QLineEdit(content);
        opened.amount->setPlaceholderText(QStringLiteral("المبلغ المدفوع"));
        column->addWidget(opened.amount);
        column->addWidget(new QPushButton(QStringLiteral("إصدار الفاتورة"), content));
        PageHelpTarget::attach(opened.amount, QStringLiteral("confirm.amount"));
        opened.tour = new PageHelpController(sheetSteps(), PageHelpController::Options{.title = QStringLiteral("شرح التأكيد")});
        opened.frame = new SheetHelpFrame(opened.tour, content, options);
        opened.tour->setParent(opened.frame);
        opened.sheet = sheet;
        return opened.frame.data();
    });
    processEvents();
    return opened;
}

class SheetHelpFrameTest : public ::testing::Test {
protected:
    void escape(QWindow* window) { QTest::keyClick(window, Qt::Key_Escape); }
    ThemedWindow ui;
};

TEST_F(SheetHelpFrameTest, EscEndsTheSheetsTourOnlyWhileTheSheetIsOnTopAndIsNotConsumedWithoutATour) {
    KeyboardNavigationHost host(&ui.window);
    FramedSheet opened = openFramedSheet(ui.page, {.title = QStringLiteral("تأكيد نهائي للفاتورة")});
    opened.tour->start();
    processEvents();
    ASSERT_TRUE(opened.tour->active());
    ASSERT_TRUE(opened.frame->overlay());
    EXPECT_TRUE(opened.frame->header()->findChild<QWidget*>("help-toolbar"));
    ui.screenshot(QStringLiteral("sheet_tour_intro"));

    // A dialog opened from the sheet takes the Escape; the tour goes on.
    auto* dialog = new QDialog(opened.frame);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    escape(dialog->windowHandle());
    processEvents();
    EXPECT_TRUE(opened.tour->active());

    escape(ui.window.windowHandle());
    processEvents();
    EXPECT_FALSE(opened.tour->active()) << "Esc ends the tour";
    EXPECT_TRUE(opened.sheet && opened.sheet->isVisible()) << "and only the tour";
    EXPECT_FALSE(opened.frame->overlay());

    escape(ui.window.windowHandle());
    processEvents();
    EXPECT_FALSE(opened.sheet && opened.sheet->isVisible()) << "without a tour Esc closes the sheet";
}

TEST_F(SheetHelpFrameTest, WithoutTheKeyboardHostTheFrameConsumesOnlyTheEscapeOfItsTour) {
    FramedSheet opened = openFramedSheet(ui.page, {.title = QStringLiteral("فلترة السجل")});
    opened.tour->start();
    escape(ui.window.windowHandle());
    processEvents();
    EXPECT_FALSE(opened.tour->active());
    EXPECT_TRUE(opened.sheet && opened.sheet->isVisible());
    opened.amount->setFocus();
    escape(ui.window.windowHandle());
    processEvents();
    EXPECT_FALSE(opened.sheet && opened.sheet->isVisible()) << "the Escape went on to the sheet";
}

TEST_F(SheetHelpFrameTest, ABarcodeBurstDuringTheTourIsNoScan) {
    BarcodeScanner& scanner = BarcodeScanner::instance();
    scanner.start();
    QSignalSpy codes(&scanner, &BarcodeScanner::codeScanned);
    FramedSheet opened = openFramedSheet(ui.page, {.title = QStringLiteral("تأكيد نهائي للفاتورة")});
    auto burst = [&] {
        for (const char digit : QByteArray("628101")) QTest::keyClick(ui.window.windowHandle(), Qt::Key(Qt::Key_0 + (digit - '0')));
        QTest::keyClick(ui.window.windowHandle(), Qt::Key_Tab);
        processEvents();
    };
    opened.tour->start();
    burst();
    EXPECT_EQ(codes.count(), 0);
    opened.tour->exit();
    burst();
    ASSERT_EQ(codes.count(), 1) << "the same burst outside the tour is a scan";
    EXPECT_EQ(codes.first().first().toString(), QStringLiteral("628101"));
}

TEST_F(SheetHelpFrameTest, APreviewClosesAFrameAfterItsTourAndExitAllEndsEveryLayer) {
    PageHelpController page({{QStringLiteral("intro"), QStringLiteral("مرحبًا"), QStringLiteral("شرح"), {}, {}, {}}});
    PageHelpScope::publish(ui.page, &page);
    page.start();
    FramedSheet outer = openFramedSheet(ui.page, {.title = QStringLiteral("تأكيد نهائي للفاتورة"),
                                                  .educationalPreview = true,
                                                  .autoStart = true,
                                                  .onExitAllHelp = [&page] { page.exit(); },
                                                  .parentTitle = QStringLiteral("الرئيسية")});
    ASSERT_TRUE(outer.tour->active()) << "a preview starts its tour by itself";
    EXPECT_TRUE(outer.frame->body()->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto* back = outer.frame->findChild<QPushButton*>("help-back-to-home");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), QStringLiteral("الرجوع لشرح الرئيسية"));
    EXPECT_TRUE(outer.frame->findChild<QLabel*>("help-subtitle")->text().startsWith(QStringLiteral("معاينة تعليمية • شرح الرئيسية ← ")));

    SheetHelpFrame* outerFrame = outer.frame;
    FramedSheet inner = openFramedSheet(outer.amount, {.title = QStringLiteral("المبلغ المدفوع"),
                                                       .educationalPreview = true,
                                                       .autoStart = true,
                                                       .onExitAllHelp = [outerFrame] { outerFrame->exitAll(); },
                                                       .parentTitle = QStringLiteral("تأكيد نهائي للفاتورة")});
    ASSERT_TRUE(inner.tour->active());
    QTest::mouseClick(inner.frame->findChild<QPushButton*>("help-exit"), Qt::LeftButton);
    EXPECT_FALSE(inner.tour->active());
    EXPECT_FALSE(outer.tour->active());
    EXPECT_FALSE(page.active());
    EXPECT_TRUE(inner.sheet && inner.sheet->isVisible()) << "closed one frame later";
    processEvents();
    EXPECT_FALSE(inner.sheet && inner.sheet->isVisible());
    EXPECT_FALSE(outer.sheet && outer.sheet->isVisible());
}

TEST_F(SheetHelpFrameTest, APreviewWhoseTourCannotStartStaysOpenAndReadOnly) {
    FramedSheet opened = openFramedSheet(ui.page, {.title = QStringLiteral("إضافة المخزون"), .educationalPreview = true});
    opened.frame->setCanStart(false);
    opened.tour->start();
    processEvents();
    EXPECT_FALSE(opened.tour->active());
    EXPECT_TRUE(opened.sheet && opened.sheet->isVisible());
    EXPECT_TRUE(opened.frame->body()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
