/*
 * Holds the state that the pages of one sheet share: the busy flag, the notices and the stored
 * draft, together with small builders for their widgets. A page calls beginBusy before a write and
 * endBusy or endBusyWith after it; these go through update, which relabels the action buttons and
 * emits changed so that the pages redraw. setDraft has to come before restoreDraft, which applies
 * the stored values and remembers a signature of the result. hasUnsavedInputs compares later
 * snapshots with that signature, and writeDraft renews it after a successful write.
 */
#include "features/inventory/add_sheets/add_sheet_frame.h"

#include "errors/tavlem_error.h"
#include "ui/help/help_target_marks.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

AddSheetFrame::AddSheetFrame(Options options, QWidget* content, TavlemBottomSheet* sheet)
    : QObject(content), m_options(std::move(options)), m_content(content), m_sheet(sheet) {
    // InventoryAddSheet skips restoreDraft for a preview, so the flag that restoreDraft would set
    // is set here.
    m_draftReady = m_options.educationalPreview;
}

void AddSheetFrame::update() {
    for (QPushButton* button : m_actionButtons) {
        button->setEnabled(!m_busy);
        // The caption comes back from the property that actionButton stored, since the dots
        // overwrite the button's own text.
        button->setText(m_busy ? QStringLiteral("…") : button->property("label").toString());
    }
    emit changed();
}

void AddSheetFrame::beginBusy() {
    m_busy = true;
    update();
}

void AddSheetFrame::endBusy() {
    m_busy = false;
    update();
}

void AddSheetFrame::endBusyWith(const QString& message) {
    endBusy();
    showMessage(message);
}

void AddSheetFrame::showMessage(const QString& text) const {
    // A result that arrives while the content is hidden is dropped.
    if (!m_content->isVisible()) return;
    // The words of the text pick the kind of notice: one holding the word for error or for
    // failure, such as "خطأ: …", is shown as an error, anything else as a success. A new failure
    // text needs one of these two words.
    if (text.contains(QStringLiteral("خطأ")) || text.contains(QStringLiteral("فشل")))
        TopBarNotice::of(m_content).showError(text);
    else
        TopBarNotice::of(m_content).showSuccess(text);
}

bool AddSheetFrame::helpBlocked() const { return inventoryHelpBlocked(m_content, m_options.educationalPreview); }

void AddSheetFrame::dismissSheet() {
    if (m_sheet && !m_busy) m_sheet->requestDismiss();
}

void AddSheetFrame::finishSheet() {
    // Unlike dismissSheet, this does not look at the busy flag, so it also ends the sheet during a
    // write.
    if (m_sheet) m_sheet->finish();
}

QPushButton* AddSheetFrame::actionButton(const QString& label, const QString& target,
                                         std::function<QCoro::Task<void>()> action) {
    auto* button = new QPushButton(label);
    button->setObjectName(target);
    button->setMinimumHeight(46);
    button->setProperty(TavlemTheme::kSolidProperty, true);
    button->setProperty("label", label);
    PageHelpTarget::attach(button, target);
    // The busy flag is only checked here; the action itself calls beginBusy before it first
    // suspends, as addCategory does. The returned task is dropped: a QCoro task starts at once and
    // runs on without its handle.
    connect(button, &QPushButton::clicked, this, [this, action] {
        if (m_busy || helpBlocked()) return;
        action();
    });
    m_actionButtons << button;
    return button;
}

QWidget* AddSheetFrame::actionToggle(const QString& first, const QString& second, std::function<void(int)> choose,
                                     QList<QPushButton*>* segments) {
    auto* toggle = new QWidget();
    auto* row = new QHBoxLayout(toggle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < 2; ++i) {
        auto* segment = new QPushButton(i == 0 ? first : second, toggle);
        segment->setCheckable(true);
        // Auto-exclusive buttons exclude each other among the children of one parent, so each
        // toggle needs its own widget, or two toggles on a page would uncheck each other.
        segment->setAutoExclusive(true);
        segment->setStyleSheet(
            QStringLiteral("QPushButton { padding: 8px; border: 1px solid #cfd8e6; background: white; }"
                           "QPushButton:checked { background: #1e63d6; color: white; }"));
        connect(segment, &QPushButton::clicked, this, [this, choose, i] {
            // The choice is stored first because update makes the pages read it back.
            choose(i);
            update();
        });
        row->addWidget(segment, 1);
        segments->append(segment);
    }
    return toggle;
}

void AddSheetFrame::restoreDraft() {
    try {
        InventoryAddDraftStore store = InventoryAddDraftStore::open(m_options.drafts, m_options.scopeId);
        const std::optional<QVariantMap> draft = store.read();
        // Kept only once the read succeeded; after a failed read the member stays empty and
        // writeDraft opens the store again.
        m_draftStore = store;
        if (draft) m_draft.apply(*draft);
        // Taken from the pages after applying, not from the stored map, so a value they adjusted,
        // such as a clamped tab, does not count as an unsaved change.
        m_savedDraftSignature = InventoryAddDraftStore::encode(m_draft.snapshot());
        m_savedDraftHadInputs = m_draft.hasInputs();
    } catch (const std::exception&) {
        TopBarNotice::of(m_content).showError(QStringLiteral("تعذر استعادة مسودة المخزون"));
    }
    // Set after a failure too; otherwise hasUnsavedInputs would go on answering false whatever is
    // typed.
    m_draftReady = true;
}

bool AddSheetFrame::hasUnsavedInputs() const {
    if (!m_draftReady) return false;
    // Switching tabs alters the snapshot but is no input, so an empty sheet over an empty draft
    // has nothing to save. If the saved draft had inputs and the user erased them, the comparison
    // still runs, and saving then clears the store.
    if (!m_draft.hasInputs() && !m_savedDraftHadInputs) return false;
    return InventoryAddDraftStore::encode(m_draft.snapshot()) != m_savedDraftSignature;
}

void AddSheetFrame::writeDraft() {
    if (!m_draftStore) m_draftStore = InventoryAddDraftStore::open(m_options.drafts, m_options.scopeId);
    if (m_draft.hasInputs())
        m_draftStore->write(m_draft.snapshot());
    else
        m_draftStore->clear();
    // Reached only when the store did not throw; after a failure the old signature stays.
    m_savedDraftSignature = InventoryAddDraftStore::encode(m_draft.snapshot());
    m_savedDraftHadInputs = m_draft.hasInputs();
}

QCoro::Task<bool> AddSheetFrame::saveDraft() {
    if (helpBlocked() || m_busy) co_return false;
    try {
        writeDraft();
    } catch (const std::exception&) {
        TopBarNotice::of(m_content).showError(QStringLiteral("تعذر حفظ المسودة. المدخلات ما زالت مفتوحة"));
        co_return false;
    }
    TopBarNotice::of(m_content).showSuccess(QStringLiteral("تم حفظ مسودة المخزون؛ ستظهر عند فتح الإضافة مجددًا"));
    co_return true;
}

// Swallows a store failure because the write itself has already succeeded: thrown on, it would
// land in the catch of addCategory and report the new category as failed. It calls writeDraft
// directly, as saveDraft refuses while the busy flag is set.
void AddSheetFrame::updateDraftAfterCommit() {
    try {
        writeDraft();
    } catch (const std::exception&) {
        TopBarNotice::of(m_content).showError(QStringLiteral("تم تنفيذ العملية، لكن تعذر تحديث المسودة المحلية"));
    }
}

namespace AddSheetParts {
const QString kCash = QStringLiteral("نقدي");
const QString kCredit = QStringLiteral("آجل");

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("section-title"));
    title->setFont(TavlemTheme::font(16, QFont::Bold));
    title->setStyleSheet(
        QStringLiteral("QLabel { background: #e8f0fc; color: #1e3a6e; padding: 8px 12px; "
                       "border-radius: 10px; }"));
    return title;
}

QLineEdit* field(const QString& hint, const QString& target, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(target);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(hint);
    PageHelpTarget::attach(edit, target);
    return edit;
}

void markToggle(QWidget* toggle, const QList<QPushButton*>& segments, const QString& kind) {
    // For the kind "category" the targets are add.category.mode, coach.add.category.first and
    // coach.add.category.second. The list must already hold both segments.
    PageHelpTarget::attach(toggle, QStringLiteral("add.%1.mode").arg(kind));
    PageHelpTarget::attach(segments.at(0), QStringLiteral("coach.add.%1.first").arg(kind));
    PageHelpTarget::attach(segments.at(1), QStringLiteral("coach.add.%1.second").arg(kind));
}

double number(const QLineEdit* field) {
    bool ok = false;
    const double value = field->text().trimmed().toDouble(&ok);
    return ok ? value : 0;
}

QVariant orNull(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }

std::optional<int> integerIn(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (value.typeId() != QMetaType::Int && value.typeId() != QMetaType::LongLong &&
        value.typeId() != QMetaType::Double)
        throw StateError(QStringLiteral("Inventory draft: bad \"%1\"").arg(key));
    // 2 and 2.0 both give 2, while 2.5 and the text "2" throw. The range is left to callers such
    // as GoodsAddSheet::applyDraft, which clamps.
    if (value.typeId() == QMetaType::Double && value.toDouble() != std::floor(value.toDouble()))
        throw StateError(QStringLiteral("Inventory draft: bad \"%1\"").arg(key));
    return static_cast<int>(value.toLongLong());
}

std::optional<QString> textIn(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (value.typeId() != QMetaType::QString) throw StateError(QStringLiteral("Inventory draft: bad \"%1\"").arg(key));
    return value.toString();
}

UnsavedChangesGuard* guarded(SheetHelpBody* body, UnsavedChangesGuard::Options options, TavlemBottomSheet* sheet) {
    auto* guard = new UnsavedChangesGuard(std::move(options));
    guard->setContent(body);
    guard->attachTo(sheet);
    // The guard is held weakly here: once it is destroyed, the pop is allowed.
    body->frame()->setPopGuard([guard = QPointer<UnsavedChangesGuard>(guard)] { return !guard || guard->allowsPop(); });
    return guard;
}
} // namespace AddSheetParts
