/*
 * Builds the settings page where one kind of print template is edited beside a live preview filled
 * with sample data. The working template is held in memory, and each edit passes through change()
 * or reset(), which restart a short timer that ends in refresh(), the step that validates, renders
 * and fills the preview panel. Nothing reaches the store until save(), which also moves the JSON
 * baseline that isDirty() compares against. There is a single preview panel: placePreview() puts
 * it beside the form on wide pages and inside a sliding drawer on narrow ones. Leaving is guarded,
 * so an open drawer closes first and unsaved edits must be confirmed.
 */
#include "features/settings/print_template_editor.h"

#include "errors/tavlem_error.h"
#include "features/settings/print_preview_view.h"
#include "features/settings/settings_dialogs.h"
#include "features/settings/settings_widgets.h"
#include "printing/print_template_store.h"
#include "services/pdf_print_router.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/top_bar_notice.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kFixNumbersFirst = u"صحّح القيم الرقمية غير الصالحة أولًا"_s;

// Serves as the value that isDirty() compares. QJsonObject keeps its keys sorted, so templates
// with equal fields give equal text whatever order the fields were written in.
QString jsonText(const PrintTemplate& printTemplate) {
    return QString::fromUtf8(QJsonDocument(printTemplate.toJson()).toJson(QJsonDocument::Compact));
}

// The button text is a bare symbol, so the tooltip doubles as the accessible name for screen
// readers.
QToolButton* panelButton(const QString& text, const QString& toolTip, const QString& id, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(id);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setFont(TavlemTheme::font(15));
    return button;
}

} // namespace

// load() has to stay last, because it ends in placePreview() and updateButtons(), which use the
// handle, drawer, bar actions and bottom buttons created before it.
PrintTemplateEditor::PrintTemplateEditor(PrintKind kind, PdfPrintRouter& router, QWidget* parent)
    : TavlemPage(PrintKindInfo::title(kind), parent), m_kind(kind), m_router(router) {
    setObjectName(u"print-template-editor"_s);
    // Single shot plus a restart on each change means a burst of typing costs one render,
    // kPreviewDelayMs after the last edit.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kPreviewDelayMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &PrintTemplateEditor::refresh);

    m_openPreview = addBarAction(u"👁"_s, u"معاينة الطباعة"_s);
    m_openPreview->setObjectName(u"open-print-preview"_s);
    connect(m_openPreview, &QToolButton::clicked, this, &PrintTemplateEditor::openPreviewDrawer);
    m_restore = addBarAction(u"↺"_s, u"استعادة الافتراضي"_s);
    m_restore->setObjectName(u"restore-print-template"_s);
    connect(m_restore, &QToolButton::clicked, this, [this] { restoreDefaults(); });

    buildBody();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_save = new QPushButton(this);
    m_save->setObjectName(u"print-template-save"_s);
    m_save->setProperty(TavlemTheme::kSolidProperty, true);
    m_save->setAccessibleName(u"حفظ وتفعيل"_s);
    m_testPrint = new QPushButton(u"🖨  طباعة تجربة"_s, this);
    m_testPrint->setObjectName(u"print-template-test"_s);
    m_testPrint->setAccessibleName(u"طباعة تجربة"_s);
    for (QPushButton* button : {m_save, m_testPrint}) {
        button->setMinimumHeight(44);
        button->setFont(TavlemTheme::font(15, QFont::Bold));
        buttons->addWidget(button, 1);
    }
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on to its end
    // without an owner.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_testPrint, &QPushButton::clicked, this, [this] { testPrint(); });
    bottomBar()->addLayout(buttons);

    setPopGuard([this] { return allowsLeave(); });
    load();
}

// Creates a stack of two pages, the loading view and the form, and load() switches to the form
// only once a template is there. The preview slot stays empty here, since placePreview() decides
// where the panel goes. Drawer, scrim and handle are children of the page rather than of any
// layout, so placePreview() also has to set their geometry.
void PrintTemplateEditor::buildBody() {
    m_body = new QStackedWidget(this);
    auto* loading = new QWidget(m_body);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(SettingsWidgets::progressView(loading));
    m_loadText = SettingsWidgets::centredText(QString(), loading);
    m_loadText->hide();
    loadingColumn->addWidget(m_loadText);
    m_body->addWidget(loading);

    m_form = new QWidget(m_body);
    m_form->setObjectName(u"print-template-form"_s);
    auto* row = new QHBoxLayout(m_form);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_tabs = new QTabWidget(m_form);
    m_tabs->setObjectName(u"print-template-tabs"_s);
    m_tabs->setDocumentMode(true);
    row->addWidget(m_tabs, 49);
    m_divider = new QWidget(m_form);
    m_divider->setFixedWidth(1);
    m_divider->setStyleSheet(u"background: #D6E3F3;"_s);
    row->addWidget(m_divider);
    m_previewSlot = new QWidget(m_form);
    auto* slotColumn = new QVBoxLayout(m_previewSlot);
    slotColumn->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_previewSlot, 51);
    m_body->addWidget(m_form);
    setBody(m_body);

    m_previewPanel = buildPreviewPanel();
    m_drawer = buildDrawer();
    m_handle = panelButton(u"›"_s, u"معاينة الطباعة"_s, u"preview-drawer-handle"_s, this);
    m_handle->setAutoRaise(false);
    m_handle->setLayoutDirection(Qt::LeftToRight); // a right-to-left line would mirror the chevron
    m_handle->setFixedSize(30, 64);
    m_handle->setStyleSheet(
        u"QToolButton { background: white; border: 1px solid #B8CFEA; border-left: none;"
        " border-top-right-radius: 12px; border-bottom-right-radius: 12px; color: #0D47A1; }"_s);
    // Lets eventFilter() see drags that start on the handle; a plain click goes through the
    // connection below.
    m_handle->installEventFilter(this);
    connect(m_handle, &QToolButton::clicked, this, &PrintTemplateEditor::openPreviewDrawer);
    m_handle->hide();
}

QWidget* PrintTemplateEditor::buildPreviewPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(u"print-preview-panel"_s);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(panel);
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(u"background: white;"_s);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 4, 8, 4);
    m_closePreview = panelButton(u"✕"_s, u"إغلاق المعاينة"_s, u"close-print-preview"_s, header);
    connect(m_closePreview, &QToolButton::clicked, this, &PrintTemplateEditor::closePreviewDrawer);
    row->addWidget(m_closePreview);
    row->addWidget(new QLabel(u"👁"_s, header));
    auto* caption = new QLabel(u"معاينة حيّة • بيانات تجريبية"_s, header);
    caption->setFont(TavlemTheme::font(14, QFont::Bold));
    row->addWidget(caption, 1);
    m_busy = new QProgressBar(header);
    // Equal minimum and maximum turn the bar into a busy indicator with no percentage.
    m_busy->setRange(0, 0);
    m_busy->setFixedSize(48, 6);
    m_busy->setTextVisible(false);
    row->addWidget(m_busy);
    m_enlarge = panelButton(u"⤢"_s, u"تكبير المعاينة"_s, u"enlarge-print-preview"_s, header);
    connect(m_enlarge, &QToolButton::clicked, this, &PrintTemplateEditor::enlargePreview);
    row->addWidget(m_enlarge);
    column->addWidget(header);
    m_band = new QLabel(panel);
    m_band->setObjectName(u"print-preview-message"_s);
    m_band->setWordWrap(true);
    m_band->setStyleSheet(u"background: #FDECEC; color: #8C1D18; padding: 8px 12px;"_s);
    column->addWidget(m_band);
    m_previewStack = new QStackedWidget(panel);
    // The placeholder must be added first: updatePreviewPanel() picks the pages by index, 0 for
    // the placeholder and 1 for the rendered view.
    auto* placeholder = new QLabel(u"📄"_s, m_previewStack);
    placeholder->setObjectName(u"print-preview-placeholder"_s);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setFont(TavlemTheme::font(64));
    placeholder->setStyleSheet(u"color: #9AA7B8; background: #E9EEF5;"_s);
    m_previewStack->addWidget(placeholder);
    m_previewView = new PrintPreviewView(650, m_previewStack);
    m_previewStack->addWidget(m_previewView);
    column->addWidget(m_previewStack, 1);
    return panel;
}

// Also creates the scrim behind the drawer, whose clicks reach eventFilter() and close it. The
// drawer's empty layout is what placePreview() later adds the panel to.
QWidget* PrintTemplateEditor::buildDrawer() {
    m_scrim = new QWidget(this);
    m_scrim->setAttribute(Qt::WA_StyledBackground);
    m_scrim->setStyleSheet(u"background: rgba(0, 0, 0, 90);"_s);
    m_scrim->installEventFilter(this);
    m_scrim->hide();
    auto* drawer = new QWidget(this);
    drawer->setObjectName(u"print-preview-drawer"_s);
    drawer->setAttribute(Qt::WA_StyledBackground);
    drawer->setStyleSheet(u"#print-preview-drawer { background: #E9EEF5; }"_s);
    auto* column = new QVBoxLayout(drawer);
    column->setContentsMargins(0, 0, 0, 0);
    drawer->hide();
    return drawer;
}

// On failure the template stays empty, which is the state the other methods test for: edits,
// refresh, save, test print and restore all return early, the buttons are disabled, and the stack
// stays on the loading page with the error text.
void PrintTemplateEditor::load() {
    try {
        // The scope is kept so that save() writes the template back under the same scope it was
        // read from.
        m_scope = PrintTemplateStore::scope();
        PrintTemplate loaded = PrintTemplateStore::load(m_kind, m_scope);
        m_savedJson = jsonText(loaded);
        m_template = std::move(loaded);
    } catch (const std::exception&) {
        m_template.reset();
        m_message = u"تعذر قراءة الإعدادات. أعد فتح الصفحة."_s;
        m_body->findChild<QWidget*>(u"page-loading"_s)->hide();
        m_loadText->setText(*m_message);
        m_loadText->show();
        updateButtons();
        return;
    }
    // Tabs are built before the form is shown, and the first render runs directly instead of
    // waiting for the timer.
    rebuildTabs();
    m_body->setCurrentWidget(m_form);
    placePreview();
    refresh();
}

// Compares content rather than counting edits, so changing a value and changing it back leaves the
// page clean. A rejected input counts as dirty even when the template itself still equals the
// saved one.
bool PrintTemplateEditor::isDirty() const {
    if (!m_template) return false;
    return !m_invalidInputs.isEmpty() || jsonText(*m_template) != m_savedJson;
}

// isVisible() is also false while the page itself is hidden, so this means the drawer is actually
// on screen.
bool PrintTemplateEditor::isPreviewDrawerOpen() const { return m_drawer->isVisible(); }

void PrintTemplateEditor::change(const std::function<void(PrintTemplate&)>& mutation) {
    if (!m_template) return;
    mutation(*m_template);
    afterChange();
}

// For changes that replace values behind the input fields. The remembered texts and rejected
// inputs belong to the old values, so they are cleared before the tabs are rebuilt; otherwise
// stale entries would keep the page dirty and block saving.
void PrintTemplateEditor::reset(const std::function<void(PrintTemplate&)>& mutation) {
    if (!m_template) return;
    mutation(*m_template);
    ++m_resetCount;
    m_inputTexts.clear();
    m_invalidInputs.clear();
    rebuildTabs();
    afterChange();
}

void PrintTemplateEditor::afterChange() {
    m_refreshTimer.stop();
    ++m_renderGeneration; // a render still on its way is dropped
    m_refreshTimer.start();
    syncElements();
    updateButtons();
}

// Works on a copy of the template and tags the run with a generation number. If the number has
// moved on by the time the render returns, the result is discarded without touching the panel. On
// failure m_preview is left alone, so the last good pages stay visible under the message band.
void PrintTemplateEditor::refresh() {
    if (!m_template) return;
    const int generation = ++m_renderGeneration;
    const PrintTemplate candidate = m_template->copy();
    // Rejected inputs take priority over the template's own validation. It is called again after a
    // failed render, so the specific reason is shown if there is one and the paper size text is
    // only the fallback.
    auto problem = [this, &candidate]() -> std::optional<QString> {
        if (!m_invalidInputs.isEmpty()) return kFixNumbersFirst;
        const QString invalid = candidate.validate();
        return invalid.isEmpty() ? std::nullopt : std::optional<QString>(invalid);
    };
    m_rendering = true;
    m_message = problem();
    updatePreviewPanel();
    if (!m_message) {
        try {
            RenderedPrintDocument rendered = PrintDocument::render(m_kind, PrintDocument::sample(m_kind), candidate);
            if (generation != m_renderGeneration) return;
            // Positions, bytes and page format are read before the move on the line that fills
            // m_preview, which leaves the local result unspecified.
            m_positions = rendered.positions;
            m_previewView->setDocument(rendered.bytes, rendered.pageFormat);
            m_preview = std::move(rendered);
            m_rendering = false;
            updatePreviewPanel();
            syncElements();
            updateButtons();
            emit previewRendered();
            return;
        } catch (const std::exception&) {
            // Shown below as the content not fitting the paper.
        }
    }
    if (generation != m_renderGeneration) return;
    m_rendering = false;
    m_message = problem().value_or(u"المحتوى لا يناسب الورقة. كبّر المقاس أو قلّل الخطوط والهوامش."_s);
    updatePreviewPanel();
    updateButtons();
}

// The enlarge button and the page shown depend on whether any render has ever succeeded, not on
// the latest one, so a message and an older preview can appear together.
void PrintTemplateEditor::updatePreviewPanel() {
    m_band->setVisible(m_message.has_value());
    m_band->setText(m_message.value_or(QString()));
    m_busy->setVisible(m_rendering);
    m_enlarge->setEnabled(m_preview.has_value());
    m_previewStack->setCurrentIndex(m_preview ? 1 : 0);
}

// Must be called after each change to m_saving, m_message, m_rendering or the template's presence.
// Test print is the strictest button, as it also needs a template without a current message and no
// render under way.
void PrintTemplateEditor::updateButtons() {
    const bool loaded = m_template.has_value();
    m_save->setEnabled(loaded && !m_saving);
    m_save->setText(m_saving ? u"⏳  جارٍ الحفظ…"_s : u"✓  حفظ وتفعيل"_s);
    m_restore->setEnabled(loaded && !m_saving);
    m_testPrint->setEnabled(loaded && !m_saving && !m_message && !m_rendering);
    // Blocks mouse clicks on the form and its children during a save without greying the fields
    // out.
    m_form->setAttribute(Qt::WA_TransparentForMouseEvents, m_saving);
}

// Rejected inputs are checked before anything else. The candidate must then pass validation and a
// full trial build with sample data before the store is written, so a template that cannot be laid
// out never replaces the stored one.
QCoro::Task<void> PrintTemplateEditor::save() {
    if (m_saving || !m_template) co_return;
    if (!m_invalidInputs.isEmpty()) {
        TopBarNotice::of(this).showError(u"صحّح القيم الرقمية غير الصالحة قبل الحفظ"_s);
        co_return;
    }
    if (!validateNumbers()) co_return;
    m_saving = true;
    updateButtons();
    try {
        const PrintTemplate candidate = m_template->copy();
        const QString invalid = candidate.validate();
        if (!invalid.isEmpty()) throw BusinessError(invalid);
        PrintDocument::build(m_kind, PrintDocument::sample(m_kind), candidate);
        PrintTemplateStore::save(candidate, m_scope);
        // The baseline moves only after the store call has returned, so a failed save leaves the
        // page dirty.
        m_savedJson = jsonText(candidate);
        TopBarNotice::of(this).showSuccess(u"تم حفظ القالب وتفعيله للطباعة"_s);
    } catch (const std::exception& e) {
        TopBarNotice::of(this).showError(u"تعذر الحفظ: "_s + errorText(e));
    }
    m_saving = false;
    updateButtons();
}

// Prints the template as it stands in the editor, unsaved edits included, with sample data.
QCoro::Task<void> PrintTemplateEditor::testPrint() {
    if (!m_template || m_saving) co_return;
    // The page may be destroyed while the print call is awaited, so the code after it goes through
    // this pointer and not through this.
    const QPointer<PrintTemplateEditor> self(this);
    try {
        const RenderedPrintDocument rendered =
            PrintDocument::render(m_kind, PrintDocument::sample(m_kind), m_template->copy());
        const QByteArray bytes = rendered.bytes;
        // Built outside the awaited expression (GCC 12 frees a lambda's captures twice otherwise).
        auto printing = m_router.layoutPdf(
            rendered.pageFormat, u"Tavlem-test-"_s + PrintKindInfo::name(m_kind), [bytes](QSizeF) { return bytes; },
            PrintKindInfo::isLabel(m_kind));
        co_await std::move(printing);
    } catch (const std::exception&) {
        if (self) TopBarNotice::of(self).showError(u"تعذر فتح الطباعة"_s);
    }
}

// Only the template in memory is replaced; the stored one stays in force until save(). After the
// dialog, self is tested before any member is read, since the page may be gone by then.
QCoro::Task<void> PrintTemplateEditor::restoreDefaults() {
    if (!m_template || m_saving) co_return;
    const QPointer<PrintTemplateEditor> self(this);
    const bool yes =
        co_await confirm(u"استعادة القالب الافتراضي"_s, u"ستُستبدل تعديلات هذا القالب فقط. لن تُعتمد حتى تضغط حفظ."_s);
    if (!self || !yes) co_return;
    const PrintKind kind = m_kind;
    reset([kind](PrintTemplate& t) { t = PrintTemplate::defaults(kind); });
}

// The strings are taken by value because a coroutine outlives the caller's expression, and
// references to temporaries would dangle once it suspends.
QCoro::Task<bool> PrintTemplateEditor::confirm(QString title, QString text) {
    co_return co_await askToConfirm(this, {std::move(title), std::move(text), u"تأكيد"_s});
}

// The guard must answer at once, but the question to the user is asynchronous. It therefore
// refuses and starts askToLeave(), which on a yes sets m_leaveAllowed and requests the step back
// again; that second pass returns true. An open drawer uses up the first back step, and m_asking
// keeps repeated presses from stacking dialogs.
bool PrintTemplateEditor::allowsLeave() {
    if (isPreviewDrawerOpen()) {
        closePreviewDrawer();
        return false;
    }
    if (!isDirty() || m_leaveAllowed) return true;
    if (!m_saving && !m_asking) askToLeave();
    return false;
}

QCoro::Task<void> PrintTemplateEditor::askToLeave() {
    m_asking = true;
    const QPointer<PrintTemplateEditor> self(this);
    const bool yes = co_await confirm(u"تعديلات غير محفوظة"_s, u"هل تريد المغادرة دون حفظ تغييرات القالب؟"_s);
    if (!self) co_return;
    m_asking = false;
    if (!yes) co_return;
    m_leaveAllowed = true;
    // After the dialog's own handling, so the pop never runs inside it.
    QTimer::singleShot(0, this, &TavlemPage::requestBack);
}

// Does nothing on wide pages, where the panel already sits beside the form. The scrim is raised
// before the drawer so that it covers the page but not the drawer.
void PrintTemplateEditor::openPreviewDrawer() {
    if (m_wide || isPreviewDrawerOpen()) return;
    m_scrim->show();
    m_scrim->raise();
    m_drawer->show();
    m_drawer->raise();
    // Keeps keyboard focus and input away from the form underneath. The drawer is not a child of
    // m_body, so it stays usable.
    m_body->setEnabled(false);
}

void PrintTemplateEditor::closePreviewDrawer() {
    m_drawer->hide();
    m_scrim->hide();
    m_body->setEnabled(true);
}

// Shows the last successful render, which may be older than the current edits. The dialog deletes
// itself on close, and open() returns without blocking.
void PrintTemplateEditor::enlargePreview() {
    if (!m_preview) return;
    auto* dialog = new QDialog(window());
    dialog->setObjectName(u"print-preview-enlarged"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setWindowTitle(u"معاينة القالب"_s);
    const QRect screen = window()->geometry();
    // Sized from the window, not the monitor: a window 800 wide and 700 high gives 776 by 630,
    // while one 1200 wide is capped at 1000.
    dialog->resize(std::min(1000, screen.width() - 24), int(screen.height() * 0.9));
    auto* column = new QVBoxLayout(dialog);
    auto* row = new QHBoxLayout;
    QToolButton* close = panelButton(u"✕"_s, u"إغلاق"_s, u"close-enlarged-preview"_s, dialog);
    connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    row->addWidget(close);
    auto* title = new QLabel(u"معاينة القالب"_s, dialog);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(TavlemTheme::font(16, QFont::Bold));
    row->addWidget(title, 1);
    column->addLayout(row);
    auto* view = new PrintPreviewView(1000, dialog);
    view->setDocument(m_preview->bytes, m_preview->pageFormat);
    column->addWidget(view, 1);
    dialog->open();
}

// Runs after loading and on every resize, and is safe to repeat because the panel is moved only
// when its host changes. A width of exactly kWideWidth counts as wide.
void PrintTemplateEditor::placePreview() {
    m_wide = width() >= kWideWidth;
    const bool loaded = m_template.has_value();
    QWidget* host = m_wide ? m_previewSlot : m_drawer;
    if (m_previewPanel->parentWidget() != host) {
        m_previewPanel->setParent(host);
        host->layout()->addWidget(m_previewPanel);
        // setParent() hides a widget, so it has to be shown again.
        m_previewPanel->show();
    }
    // Growing to a wide page with the drawer open would otherwise leave the scrim up and the form
    // disabled.
    if (m_wide) closePreviewDrawer();
    m_divider->setVisible(m_wide);
    m_previewSlot->setVisible(m_wide);
    m_closePreview->setVisible(!m_wide);
    m_openPreview->setVisible(!m_wide);
    m_handle->setVisible(!m_wide && loaded);
    const QRect body = m_body->geometry();
    m_scrim->setGeometry(rect());
    // On a page 400 wide the drawer takes 376, leaving a 24 pixel strip of scrim to click on.
    m_drawer->setGeometry(0, 0, int(width() * 0.94), height());
    // Centres the handle 45 percent down the body: with top 56 and height 800 that is 56 + 360 -
    // 32, so y is 384.
    m_handle->move(0, body.top() + int(body.height() * 0.45) - m_handle->height() / 2);
    m_handle->raise();
    if (isPreviewDrawerOpen()) {
        m_scrim->raise();
        m_drawer->raise();
    }
}

void PrintTemplateEditor::resizeEvent(QResizeEvent* event) {
    TavlemPage::resizeEvent(event);
    placePreview();
}

bool PrintTemplateEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scrim && event->type() == QEvent::MouseButtonPress) {
        closePreviewDrawer();
        return true;
    }
    if (watched == m_handle && event->type() == QEvent::MouseMove) {
        // A drag toward the page's inside (to the right) pulls the drawer out.
        auto* move = static_cast<QMouseEvent*>(event);
        // The position is relative to the handle, which is 30 wide, so a left drag opens the
        // drawer once x passes 30. Further moves are harmless, as openPreviewDrawer() returns when
        // it is already open.
        if ((move->buttons() & Qt::LeftButton) && move->position().x() > m_handle->width()) openPreviewDrawer();
    }
    return TavlemPage::eventFilter(watched, event);
}
