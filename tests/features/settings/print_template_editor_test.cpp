/*
 * Exercises print template editing from the typed-number rules up to the paper size that reaches
 * the print backend. The editor tests put a real editor on a page stack, act on it with key
 * presses, and wait for the delayed preview before they look at messages or buttons. The fixture
 * supplies one set of services over a recording backend, so a saved template can be followed from
 * the store into a printed receipt. Notices live in a shared front notice that is hidden before
 * each fixture test. The remaining tests cover the pure helper functions, the settings section
 * that opens the editor, and the preview view on its own.
 */
#include "features/settings/print_template_editor.h"
#include "app/feature_dependencies.h"
#include "app/root_services.h"
#include "features/settings/app_settings_screen.h"
#include "features/settings/print_preview_view.h"
#include "features/settings/printing_templates_section.h"
#include "printing/print_template_store.h"
#include "services/pdf_print_router.h"
#include "services/print_backend.h"
#include "services/printer_service.h"
#include "support/front_notice.h"
#include "support/no_printers_drawer_channel.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/themed_window.h"
#include "ui/widgets/tavlem_page_stack.h"
#include "ui/widgets/tavlem_wrap_layout.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_preferences.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// One recorded print. The backend below fills just name and format, because its calls carry no
// label flag; label is set where a test installs its own route on the router.
struct TemplatePrintJob {
    QString name;
    QSizeF format;
    bool label = false;
};

// Keeps what reached the system's printing, and the label flag of the routed calls.
struct TemplateRecordingBackend : PrintBackend {
    QList<TemplatePrintJob> jobs;
    // Returns true so that the caller sees a successful print without a dialog opening.
    bool printWithDialog(const QString& name, QSizeF format, const QByteArray&) override {
        jobs.append({name, format});
        return true;
    }
    bool printToPrinter(const QString&, const QString& name, QSizeF format, const QByteArray&) override {
        jobs.append({name, format});
        return true;
    }
    QList<LocalPrinter> listPrinters() override { return {}; }
};

// Gives an empty string when no notice is showing, so a comparison with an expected text fails
// cleanly instead of dereferencing null.
QString templateNotice() {
    const TopBarNoticePtr notice = frontNotice().current();
    return notice ? notice->message : QString();
}

// The editor of a kind shown at `width`x800 on its own page stack.
struct ShownEditor {
    // The router comes from the fixture's services, which outlive this object because it is a
    // local of the test body. The window must be shown and exposed before key events and
    // visibility checks mean anything.
    ShownEditor(PrintKind kind, PdfPrintRouter& router, int width = 1280) : stack(new QWidget) {
        editor = new PrintTemplateEditor(kind, router);
        stack.push(editor);
        stack.resize(width, 800);
        stack.show();
        // A fatal assertion cannot be used in a constructor, so a window that is not exposed is
        // reported here while the test carries on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&stack));
        // The slot holds its own reference to the counter. Members are destroyed in reverse order,
        // so this pointer goes before the stack does, and a render reported during teardown still
        // has a valid counter to raise.
        renders = std::make_shared<int>(0);
        QObject::connect(editor, &PrintTemplateEditor::previewRendered, editor, [r = renders] { ++*r; });
    }
    // Replaces a number field's text as a person would: select all, type.
    void typeInto(const QString& key, const QString& text) {
        // The field is looked up by key on each call, since applying a preset rebuilds the fields
        // and an older pointer would be stale. A missing field ends just this helper, not the
        // calling test.
        QLineEdit* field = editor->numberField(key);
        ASSERT_NE(field, nullptr) << key.toStdString();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        typeText(field, text);
    }
    // Returns "(none)" when no label is visible, which keeps a missing label apart from a visible
    // label with empty text. Tests that expect no error compare with the empty string, so they
    // also prove that the label is there.
    QString errorUnder(const QString& key) const {
        // A rebuilt tab's old widgets linger hidden until deleted.
        for (QLabel* label : editor->findChildren<QLabel*>(u"number-error-"_s + key))
            if (label->isVisibleTo(editor)) return label->text();
        return u"(none)"_s;
    }
    // Null while no modal dialog is open, which is how the tests wait both for a question to
    // appear and for it to go away.
    QDialog* question() const { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }
    // An edit first waits out a pause and then renders, so both states have to be clear. Testing
    // just one could return between the edit and its render, with the old message and button state
    // still in place.
    bool waitForRender() {
        return waitUntil([this] { return !editor->isPreviewPending() && !editor->isRendering(); });
    }
    TavlemPageStack stack;
    // Becomes null by itself if the stack deletes the page, for example after the user leaves the
    // editor.
    QPointer<PrintTemplateEditor> editor;
    std::shared_ptr<int> renders;
};

class PrintTemplateEditorTest : public TempAppDirTest {
protected:
    // Hiding the notice keeps a text left by an earlier test from satisfying templateNotice() in
    // this one.
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        frontNotice().hide();
    }
    // The backend and the drawer channel are declared before root because root is built from them.
    // Reverse destruction then takes root down first, while both still exist.
    std::shared_ptr<TemplateRecordingBackend> backend = std::make_shared<TemplateRecordingBackend>();
    NoPrintersDrawerChannel drawerChannel;
    RootServices root{drawerChannel, *backend};
};

} // namespace

// Covers the helpers that need no window or services, hence no fixture.
TEST(PrintTemplateEditorRules, MirrorsSliderValuesAndReadsTypedNumbers) {
    struct Mirror {
        double min, max, value, expected;
    };
    // The mirror is min + max - value after clamping the value to the range: 10 + 50 - 20 = 40. A
    // value of 5 is first raised to 10 and gives 50, and 60 is lowered to 50 and gives 10.
    for (const Mirror& c :
         {Mirror{10, 50, 20, 40}, Mirror{10, 50, 5, 50}, Mirror{10, 50, 60, 10}, Mirror{0, 50, 12.3, 37.7}}) {
        EXPECT_NEAR(mirroredPrintSliderValue(c.min, c.max, c.value), c.expected, 1e-9) << c.value;
        // Mirroring twice returns the clamped value, not the raw one: 5 becomes 50, then 10.
        EXPECT_NEAR(mirroredPrintSliderValue(c.min, c.max, mirroredPrintSliderValue(c.min, c.max, c.value)),
                    std::clamp(c.value, c.min, c.max), 1e-9);
    }
    struct Typed {
        QString text;
        std::optional<double> value;
    };
    // The Arabic decimal separator and surrounding spaces are accepted, but Arabic-Indic digits
    // are not, nor is a number followed by a unit. The accepted values have exact binary forms, so
    // plain equality is enough.
    for (const Typed& c : {Typed{u"12٫5"_s, 12.5}, Typed{u" -3.5 "_s, -3.5}, Typed{u"1e2"_s, 100.0},
                           Typed{u".5"_s, 0.5}, Typed{u"١٢"_s, std::nullopt}, Typed{u""_s, std::nullopt},
                           Typed{u"abc"_s, std::nullopt}, Typed{u"12mm"_s, std::nullopt}})
        EXPECT_EQ(readTypedPrintNumber(c.text), c.value) << c.text.toStdString();
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would split the macro's argument. Finite bounds produce a range with one
    // decimal, infinite ones a general request for a valid number.
    EXPECT_EQ((PrintNumberBounds{4, 32}.message()), u"4.0 - 32.0"_s);
    EXPECT_EQ((PrintNumberBounds{-INFINITY, INFINITY}.message()), u"أدخل رقمًا صالحًا"_s);
    EXPECT_FALSE((PrintNumberBounds{20, 420}.accepts(12.5)));
    EXPECT_TRUE((PrintNumberBounds{-INFINITY, INFINITY}.accepts(-3.5)));
    // Comparing with the bounds would let infinity through here, as it equals the upper bound, so
    // acceptance also has to require a finite number.
    EXPECT_FALSE((PrintNumberBounds{-INFINITY, INFINITY}.accepts(INFINITY)));
    // 650 * 1.5 * 72 / 226.77 is about 309.6, below the cap of 600. The expected value does not
    // depend on the 5000, which shows that the width is limited to 650 first.
    EXPECT_DOUBLE_EQ(printPreviewDpi(5000, 1, 226.77, 650), std::min(600.0, 650 * 1.5 * 72 / 226.77));
    // The small width would give about 1.8, so the lower limit of 144 decides.
    EXPECT_DOUBLE_EQ(printPreviewDpi(10, 1, 595, 650), 144);
}

TEST_F(PrintTemplateEditorTest, SectionShowsTheNineKindsInAGridAndOpensTheEditor) {
    // The four widths sit on both sides of the two breakpoints: 500 is the last width with one
    // column and 850 the last with two.
    EXPECT_EQ(printingTemplateColumns(850), 2);
    EXPECT_EQ(printingTemplateColumns(851), 3);
    EXPECT_EQ(printingTemplateColumns(501), 2);
    EXPECT_EQ(printingTemplateColumns(500), 1);

    TavlemPageStack stack(new QWidget);
    auto* settings = new AppSettingsScreen(settingsDependencies(root));
    stack.push(settings);
    stack.resize(1280, 800);
    stack.show();
    auto* section = settings->findChild<PrintingTemplatesSection*>();
    ASSERT_NE(section, nullptr);
    QWidget* grid = section->grid()->parentWidget();
    for (int width : {850, 851}) {
        // Setting the geometry by hand lays the tiles out at once, so they can be measured without
        // waiting for the event loop or depending on the window's own width.
        grid->resize(width, grid->heightForWidth(width));
        section->grid()->setGeometry(QRect(0, 0, width, grid->heightForWidth(width)));
        const int columns = width == 850 ? 2 : 3;
        EXPECT_EQ(section->grid()->columnsFor(width), columns);
        // The gaps of 12 between columns come off before dividing: at 850 that is (850 - 12) / 2 =
        // 419, at 851 it is (851 - 24) / 3 = 275 in whole pixels.
        EXPECT_EQ(section->tile(PrintKind::invoice)->width(), (width - (columns * 12 - 12)) / columns);
        EXPECT_GT(section->tile(PrintKind::invoice)->x(), section->tile(PrintKind::barcode)->x())
            << "tiles start on the right";
    }
    stack.resize(1280, 800);
    processEvents();
    for (PrintKind kind : PrintKindInfo::all()) ASSERT_NE(section->tile(kind), nullptr);
    settings->findChild<QScrollArea*>()->ensureWidgetVisible(section);
    processEvents();
    saveScreenshot(&stack, u"print_templates_section_wide"_s);
    stack.resize(700, 800);
    processEvents();
    settings->findChild<QScrollArea*>()->ensureWidgetVisible(section);
    processEvents();
    saveScreenshot(&stack, u"print_templates_section_narrow"_s);

    // Calls the signal by name on the same thread, so its slots run before the next line and the
    // editor is already on the stack. If the name did not resolve, the cast below would yield null
    // and stop the test.
    QMetaObject::invokeMethod(section->tile(PrintKind::shortages), "tapped");
    auto* editor = qobject_cast<PrintTemplateEditor*>(stack.top());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->kind(), PrintKind::shortages);
    EXPECT_EQ(editor->title(), u"طلب بضاعة — النواقص"_s);
    QTest::keyClick(editor->backButton(), Qt::Key_Space);
    EXPECT_EQ(stack.top(), settings) << "a clean editor leaves at once";
}

TEST_F(PrintTemplateEditorTest, NumberFieldsKeepTheLastValidValueAndPresetsReset) {
    ShownEditor shown(PrintKind::invoice, root.printRouter);
    PrintTemplateEditor* editor = shown.editor;
    ASSERT_TRUE(shown.waitForRender());
    // Kept so that each rejected entry below can be shown to leave the working copy untouched.
    const double width = editor->workingCopy()->width;

    // Arabic-Indic digits do not read as a number, yet the message shown is the allowed range,
    // because this field has finite bounds.
    shown.typeInto(u"العرض"_s, u"١٢"_s);
    EXPECT_EQ(shown.errorUnder(u"العرض"_s), u"20.0 - 420.0"_s);
    EXPECT_EQ(editor->workingCopy()->width, width);
    EXPECT_TRUE(editor->isDirty()) << "an invalid field alone makes the page dirty";
    ASSERT_TRUE(shown.waitForRender());
    EXPECT_EQ(editor->message(), u"صحّح القيم الرقمية غير الصالحة أولًا"_s);
    EXPECT_EQ(editor->messageBand()->text(), u"صحّح القيم الرقمية غير الصالحة أولًا"_s);
    EXPECT_FALSE(editor->testPrintButton()->isEnabled());
    shown.typeInto(u"العرض"_s, u"15"_s);
    EXPECT_EQ(shown.errorUnder(u"العرض"_s), u"20.0 - 420.0"_s);
    // This text does read as 12.5, so here it is the lower bound of 20 that rejects it, not the
    // parsing.
    shown.typeInto(u"العرض"_s, u"12٫5"_s);
    EXPECT_EQ(shown.errorUnder(u"العرض"_s), u"20.0 - 420.0"_s);
    EXPECT_EQ(editor->workingCopy()->width, width);

    // The width is still invalid, so saving is refused with a notice.
    QTest::keyClick(editor->saveButton(), Qt::Key_Space);
    EXPECT_EQ(templateNotice(), u"صحّح القيم الرقمية غير الصالحة قبل الحفظ"_s);

    shown.typeInto(u"الارتفاع"_s, u"0"_s);
    EXPECT_EQ(shown.errorUnder(u"الارتفاع"_s), QString()) << "a roll of automatic length";
    shown.typeInto(u"إزاحة أفقية مم"_s, u"-3.5"_s);
    EXPECT_EQ(editor->workingCopy()->offsetX, -3.5);
    // The field has no finite range to show, so the general message appears. The working copy
    // keeps -3.5, which the rebuild below brings back.
    shown.typeInto(u"إزاحة أفقية مم"_s, u"x"_s);
    EXPECT_EQ(shown.errorUnder(u"إزاحة أفقية مم"_s), u"أدخل رقمًا صالحًا"_s);

    auto* chip = editor->findChild<QPushButton*>(u"paper-preset-80 مم"_s);
    ASSERT_NE(chip, nullptr);
    // A preset writes the paper size into the working copy and rebuilds the fields from it. That
    // discards the invalid texts, which is why the errors, the message and the disabled test print
    // all clear together.
    QTest::keyClick(chip, Qt::Key_Space);
    processEvents();
    EXPECT_EQ(editor->workingCopy()->width, 80.0);
    EXPECT_EQ(editor->workingCopy()->height, 0.0);
    EXPECT_EQ(editor->numberField(u"العرض"_s)->text(), u"80.0"_s);
    EXPECT_EQ(editor->numberField(u"إزاحة أفقية مم"_s)->text(), u"-3.5"_s) << "rebuilt from the template";
    EXPECT_EQ(shown.errorUnder(u"العرض"_s), QString());
    ASSERT_TRUE(shown.waitForRender());
    EXPECT_FALSE(editor->message().has_value());
    EXPECT_TRUE(editor->testPrintButton()->isEnabled());

    // A label needs a real height, so the 0 that means automatic length on the invoice is out of
    // range here. The checks after it show that label controls and page numbering exist just for
    // the kinds that use them.
    ShownEditor labels(PrintKind::barcode, root.printRouter);
    labels.typeInto(u"الارتفاع"_s, u"0"_s);
    EXPECT_EQ(labels.errorUnder(u"الارتفاع"_s), u"15.0 - 1200.0"_s);
    EXPECT_NE(labels.editor->findChild<QPushButton*>(u"paper-preset-38×25"_s), nullptr);
    EXPECT_NE(labels.editor->findChild<QWidget*>(u"label-rotation"_s), nullptr);
    EXPECT_NE(labels.editor->findChild<QWidget*>(u"label-frame-switch"_s), nullptr);
    EXPECT_EQ(labels.editor->findChild<QWidget*>(u"page-numbers-switch"_s), nullptr);
    EXPECT_EQ(editor->findChild<QWidget*>(u"label-rotation"_s), nullptr);
    EXPECT_NE(editor->findChild<QWidget*>(u"page-numbers-switch"_s), nullptr);
}

TEST_F(PrintTemplateEditorTest, EditsInOnePauseRenderOnce) {
    ShownEditor shown(PrintKind::invoice, root.printRouter);
    PrintTemplateEditor* editor = shown.editor;
    ASSERT_TRUE(shown.waitForRender());
    *shown.renders = 0;
    QLineEdit* field = editor->numberField(u"يمين"_s);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // The first key replaces the selected text, so the field passes through "4", "4." and "4.5".
    // Each edit restarts the wait, which leaves a single render for the final value.
    QTest::keyClicks(field, u"4.5"_s); // three edits, far less than 350 ms apart
    EXPECT_TRUE(editor->isPreviewPending());
    EXPECT_EQ(*shown.renders, 0);
    ASSERT_TRUE(waitUntil([&] { return *shown.renders > 0; }));
    // Nothing pending together with a count of one shows that no second render is queued behind
    // the first.
    EXPECT_FALSE(editor->isPreviewPending());
    EXPECT_EQ(*shown.renders, 1);
    EXPECT_EQ(editor->workingCopy()->right, 4.5);

    QTest::keyClicks(field, u"0"_s); // 4.50: the same value, the page stays dirty until it is put back
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QString::number(PrintTemplateStore::load(PrintKind::invoice).right, 'f', 1));
    EXPECT_FALSE(editor->isDirty()) << "changing a value back makes the page clean";
}

TEST_F(PrintTemplateEditorTest, BackAsksAboutUnsavedChangesAndFirstClosesThePreviewDrawer) {
    // At a width of 800 the editor uses its narrow layout, where the preview is a drawer opened by
    // a button or a handle.
    ShownEditor shown(PrintKind::invoice, root.printRouter, 800);
    PrintTemplateEditor* editor = shown.editor;
    ASSERT_TRUE(shown.waitForRender());
    EXPECT_FALSE(editor->isWide());
    EXPECT_TRUE(editor->previewButton()->isVisible());
    EXPECT_TRUE(editor->drawerHandle()->isVisible());
    saveScreenshot(&shown.stack, u"print_template_editor_narrow"_s);
    QTest::keyClick(editor->previewButton(), Qt::Key_Space);
    ASSERT_TRUE(editor->isPreviewDrawerOpen());
    saveScreenshot(&shown.stack, u"print_template_editor_narrow_preview"_s);
    QTest::keyClick(editor->backButton(), Qt::Key_Space);
    EXPECT_FALSE(editor->isPreviewDrawerOpen());
    EXPECT_EQ(shown.stack.top(), editor) << "back only closed the drawer";

    // Read before the edit, as the reference for the check that leaving without saving keeps the
    // stored value.
    const double storedTop = PrintTemplateStore::load(PrintKind::invoice).top;
    shown.typeInto(u"أعلى"_s, u"99"_s);
    QTest::keyClick(editor->drawerHandle(), Qt::Key_Space);
    ASSERT_TRUE(editor->isPreviewDrawerOpen());
    QTest::keyClick(editor->backButton(), Qt::Key_Space);
    EXPECT_FALSE(editor->isPreviewDrawerOpen());
    EXPECT_EQ(shown.question(), nullptr) << "also when dirty, the drawer closes first";

    QTest::keyClick(editor->backButton(), Qt::Key_Space);
    // The question is opened asynchronously, so the test waits for it instead of expecting it
    // straight after the key press.
    ASSERT_TRUE(waitUntil([&] { return shown.question() != nullptr; }));
    EXPECT_TRUE(shown.question()->findChild<QLabel*>() != nullptr);
    const QList<QLabel*> texts = shown.question()->findChildren<QLabel*>();
    EXPECT_TRUE(
        std::any_of(texts.begin(), texts.end(), [](QLabel* l) { return l->text() == u"تعديلات غير محفوظة"_s; }));
    QTest::keyClick(shown.question()->findChild<QPushButton*>(u"dialog-cancel"_s), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return shown.question() == nullptr; }));
    // Lets whatever was waiting for the answer finish, so the next check would notice an editor
    // that left despite the cancel.
    processEvents();
    EXPECT_EQ(shown.stack.top(), editor);

    QTest::keyClick(editor->backButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return shown.question() != nullptr; }));
    QTest::keyClick(shown.question()->findChild<QPushButton*>(u"dialog-yes"_s), Qt::Key_Space);
    // A null top means no pushed page is left and just the stack's base widget remains.
    ASSERT_TRUE(waitUntil([&] { return shown.stack.top() == nullptr; }));
    EXPECT_EQ(PrintTemplateStore::load(PrintKind::invoice).top, storedTop) << "leaving without saving stores nothing";
}

TEST_F(PrintTemplateEditorTest, SaveActivatesTheTemplateForTheNextReceipt) {
    ShownEditor shown(PrintKind::invoice, root.printRouter);
    PrintTemplateEditor* editor = shown.editor;
    ASSERT_TRUE(shown.waitForRender());
    saveScreenshot(&shown.stack, u"print_template_editor_wide"_s);
    QTest::keyClick(editor->findChild<QPushButton*>(u"paper-preset-80 مم"_s), Qt::Key_Space);
    processEvents();
    // Makes sure that the preset really differs from the stored template; otherwise the save below
    // would prove nothing.
    ASSERT_TRUE(editor->isDirty());
    QTest::keyClick(editor->saveButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !editor->isSaving(); }));
    EXPECT_EQ(templateNotice(), u"تم حفظ القالب وتفعيله للطباعة"_s);
    EXPECT_FALSE(editor->isDirty());
    EXPECT_EQ(PrintTemplateStore::load(PrintKind::invoice).width, 80.0);

    InvoiceModel sale;
    sale.id = u"S-80"_s;
    sale.invoiceType = u"SALE"_s;
    CartItemModel line;
    line.product.name = u"شاي"_s;
    line.product.priceSell = 5;
    line.quantity = 1;
    sale.items = {line};
    sale.totalAmount = 5;
    root.printer.printInvoice(nullptr, sale);
    ASSERT_EQ(backend->jobs.size(), 1);
    // Page formats are in points, 72 to the inch: 80 mm / 25.4 * 72 is about 226.77. The sale is
    // printed through the ordinary printer service, so the width can only come from the saved
    // template.
    EXPECT_NEAR(backend->jobs[0].format.width(), 80 / 25.4 * 72, 0.01) << "the receipt prints on the saved 80 mm paper";

    // The preferences file cannot be written: nothing is reported as saved.
    QTest::keyClick(editor->findChild<QPushButton*>(u"paper-preset-58 مم"_s), Qt::Key_Space);
    processEvents();
    // A directory is put where the file was, so opening that path for writing fails whatever the
    // user's permissions are.
    QFile::remove(AppPreferences::filePath());
    ASSERT_TRUE(QDir().mkpath(AppPreferences::filePath()));
    QTest::keyClick(editor->saveButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !editor->isSaving(); }));
    EXPECT_EQ(templateNotice(), u"تعذر الحفظ: تعذر حفظ قالب الطباعة"_s);
    // A failed save has to leave the edits marked as unsaved and the button usable, so the user
    // can try again.
    EXPECT_TRUE(editor->isDirty());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
}

TEST_F(PrintTemplateEditorTest, ElementCardsShowRowsSwapsAndPositions) {
    ShownEditor shown(PrintKind::invoice, root.printRouter);
    PrintTemplateEditor* editor = shown.editor;
    ASSERT_TRUE(shown.waitForRender());
    editor->tabs()->setCurrentIndex(1);
    processEvents();
    const auto rows = editor->workingCopy()->rows();
    ASSERT_GE(rows.size(), 3);
    // The third row must hold a single element, because the caption and the empty swap list below
    // describe an element that stands alone.
    ASSERT_EQ(rows[2].size(), 1);
    const QString third = rows[2].first()->id;
    EXPECT_EQ(editor->findChild<QLabel*>(u"row-caption-"_s + third)->text(), u"الصف 3 • مستقل"_s);
    // The dash after the id keeps an id that merely begins with this one from matching. isHidden()
    // reports an explicit hide, so a button inside a closed card or an unselected tab still
    // counts.
    auto swapsOf = [editor](const QString& id) {
        QStringList found;
        for (QPushButton* b : editor->findChildren<QPushButton*>())
            if (b->objectName().startsWith(u"swap-"_s + id + u"-"_s) && !b->isHidden()) found.append(b->objectName());
        return found;
    };
    EXPECT_TRUE(swapsOf(third).isEmpty());

    // Joining the row above: a shared row, with a swap button naming the other element.
    const QString above = rows[1].first()->id;
    auto* up = editor->findChild<QToolButton*>(u"move-up-"_s + third);
    ASSERT_TRUE(up->isEnabled());
    // Moving up does not exchange the two rows: the element joins the row above, so its caption
    // changes from row 3 to a shared row 2.
    QTest::keyClick(up, Qt::Key_Space);
    processEvents();
    EXPECT_EQ(editor->findChild<QLabel*>(u"row-caption-"_s + third)->text(), u"الصف 2 • مشترك"_s);
    EXPECT_EQ(swapsOf(third), QStringList{u"swap-%1-%2"_s.arg(third, above)});
    auto* swap = editor->findChild<QPushButton*>(u"swap-%1-%2"_s.arg(third, above));
    EXPECT_EQ(swap->text(), u"تبديل المكان مع "_s + editor->workingCopy()->field(above).label);

    // Opening one card closes the one that was open.
    auto* openThird = editor->findChild<QToolButton*>(u"0-"_s + third);
    auto* openAbove = editor->findChild<QToolButton*>(u"0-"_s + above);
    QTest::keyClick(openAbove, Qt::Key_Space);
    QTest::keyClick(openThird, Qt::Key_Space);
    EXPECT_TRUE(openThird->isChecked());
    EXPECT_FALSE(openAbove->isChecked());
    processEvents();
    saveScreenshot(&shown.stack, u"print_template_editor_elements"_s);

    // The slider of a placed element: its right end is the nearest the neighbours allow to the right edge.
    ASSERT_TRUE(shown.waitForRender());
    QString placed;
    // Picks an element whose range starts at exactly 0 and spans more than 1 mm. The slider's ends
    // are then clearly different positions, and the right one can be compared with 0. With several
    // matches the last one is used.
    for (auto it = editor->positions().begin(); it != editor->positions().end(); ++it)
        if (it->max - it->min > 1 && it->min == 0) placed = it.key();
    ASSERT_FALSE(placed.isEmpty());
    // Copied before the slider moves, since a new render may replace the ranges.
    const PrintFieldPosition p = editor->positions().value(placed);
    auto* slider = editor->findChild<QSlider*>(u"position-"_s + placed);
    ASSERT_TRUE(slider->isEnabled());
    slider->setFocus();
    // The slider is mirrored: End, its highest value, stores the smallest position, and Home the
    // largest.
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(editor->workingCopy()->field(placed).positionMm, 0.0);
    QTest::keyClick(slider, Qt::Key_Home);
    // Positions are stored in steps of 0.1 mm, so a maximum of 41.27 would be expected as 41.3.
    EXPECT_NEAR(*editor->workingCopy()->field(placed).positionMm, std::round(p.max * 10) / 10, 1e-9);

    editor->tabs()->setCurrentIndex(0);
    QTest::keyClick(editor->findChild<QPushButton*>(u"paper-preset-A4"_s), Qt::Key_Space);
    processEvents();
    // The number in these object names went from 0 to 1 with the preset, so finding the card under
    // 1 proves that it is a new widget and not the old one awaiting deletion.
    EXPECT_NE(editor->findChild<QWidget*>(u"field-1-"_s + third), nullptr) << "a preset rebuilds every card";
    EXPECT_TRUE(editor->findChild<QToolButton*>(u"1-"_s + third)->isChecked()) << "open cards stay open";
}

TEST_F(PrintTemplateEditorTest, TestPrintSendsTheWorkingCopyWithTheLabelFlag) {
    // Shared with the route, which stays installed in the router after this scope's own use of the
    // list.
    auto routed = std::make_shared<QList<TemplatePrintJob>>();
    root.printRouter.setRoute(
        [routed](QSizeF format, QString name, PdfPrintRouter::Layout layout, bool label) -> QCoro::Task<bool> {
            // Runs the layout callback as a real print would, so a test print that produces no
            // bytes fails here.
            EXPECT_FALSE(layout(format).isEmpty());
            routed->append({name, format, label});
            co_return true;
        });
    // One label kind and one ordinary kind, so the flag is checked both set and clear.
    for (PrintKind kind : {PrintKind::maintenanceLabel, PrintKind::invoice}) {
        ShownEditor shown(kind, root.printRouter);
        ASSERT_TRUE(shown.waitForRender());
        ASSERT_TRUE(shown.editor->testPrintButton()->isEnabled());
        QTest::keyClick(shown.editor->testPrintButton(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !routed->isEmpty(); }));
        EXPECT_EQ(routed->last().name, u"Tavlem-test-"_s + PrintKindInfo::name(kind));
        EXPECT_EQ(routed->last().label, kind == PrintKind::maintenanceLabel);
        // Without this the wait in the next pass would succeed at once on the previous job.
        routed->clear();
    }

    ShownEditor shown(PrintKind::customerStatement, root.printRouter);
    ASSERT_TRUE(shown.waitForRender());
    QTest::keyClick(shown.editor->restoreButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return shown.question() != nullptr; }));
    QTest::keyClick(shown.question()->findChild<QPushButton*>(u"dialog-yes"_s), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return shown.question() == nullptr; }));
    // Nothing was saved in this test's own app directory, so restoring the default brings back the
    // same template that is stored.
    EXPECT_FALSE(shown.editor->isDirty()) << "the stored template already is the default";
}

TEST_F(PrintTemplateEditorTest, PreviewPagesSettleWhenTheScrollBarComesAndGoes) {
    // Somewhere in these heights the 80 mm receipt is taller than the view at
    // the width without a scroll bar and shorter with one.
    PrintTemplate roll = PrintTemplate::defaults(PrintKind::invoice);
    roll.width = 80;
    const RenderedPrintDocument rendered =
        PrintDocument::render(PrintKind::invoice, PrintDocument::sample(PrintKind::invoice), roll);
    PrintPreviewView view;
    view.show();
    // Tries 76 heights at a fixed width, as the exact height at which the scroll bar makes a
    // difference is not known beforehand.
    for (int height = 420; height <= 720; height += 4) {
        view.resize(652, height);
        view.setDocument(rendered.bytes, rendered.pageFormat);
        processEvents();
        // If the page is redrawn its label is replaced and this pointer becomes null. A raw
        // pointer could match by accident if the new label reused the old address.
        QPointer<QLabel> page = view.findChild<QLabel*>(u"print-preview-page"_s);
        ASSERT_NE(page, nullptr);
        // Extra rounds give a layout that keeps switching the scroll bar on and off the chance to
        // replace the label.
        for (int i = 0; i < 3; ++i) processEvents();
        ASSERT_EQ(view.findChild<QLabel*>(u"print-preview-page"_s), page.data())
            << "the page is drawn again and again at height " << height;
        EXPECT_LE(page->width(), 650);
    }
    EXPECT_GE(view.dpi(), 144);
    EXPECT_LE(view.dpi(), 600);
}
