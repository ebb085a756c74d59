/*
 * Runs a cash count: the user types the real amounts for the drawer, each machine and each wallet,
 * and the sheet compares them with the recorded balances and saves a report.
 * CashAudit::showSheet() checks the permission and the shop, fills the draft and opens a
 * CashAuditSheet built from it. The draft belongs to CashAudit, not to the sheet, so a count
 * survives closing and reopening. Each edit of an amount runs syncDraft() and then redraw().
 * saveAudit() sends the record to the repository and resets the draft once that succeeds.
 */
#include "features/pos/cash_audit_sheet.h"

#include "errors/tavlem_error.h"
#include "money/money.h"
#include "repositories/cash_audit_repository.h"
#include "services/permission_access.h"
#include "services/supabase_session_service.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/manual_entry_owner.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/right_to_left_text.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {
// The recorded balance of a machine or wallet item (`currentBalance`; none is 0).
double systemValue(const SuggestionItem& item) {
    const QVariant balance = item.data.value(QStringLiteral("currentBalance"));
    bool ok = false;
    const double value = balance.toDouble(&ok);
    // Text that is no number, and NaN or infinity, count as 0; a single NaN would otherwise spread
    // into the totals that redraw() adds up.
    return ok && std::isfinite(value) ? value : 0.0;
}
} // namespace

// Prepares the draft for an opening without touching what was typed before: only missing entries
// get a starting part. With prefill that part is the recorded balance as text, without it an empty
// text.
void CashAuditDraft::ensure(double drawerBalance, const QList<SuggestionItem>& machines,
                            const QList<SuggestionItem>& wallets, bool prefill) {
    const auto startingPart = [prefill](double system) {
        return QStringList{prefill ? Money::centsText(system) : QString()};
    };
    // A draft not marked ready starts over, so nothing of an earlier count leaks into the new one.
    if (!ready) {
        cashParts.clear();
        machineParts.clear();
        walletParts.clear();
        note.clear();
        ready = true;
    }
    // This tests the list, not its text. A field the user emptied is stored as a list with one
    // empty text, so it stays empty on reopening instead of being prefilled again.
    if (cashParts.isEmpty()) cashParts = startingPart(drawerBalance);
    // Rows counted earlier stay, also those of machines or wallets no longer listed.
    for (const SuggestionItem& machine : machines)
        if (!machineParts.contains(machine.id)) machineParts.insert(machine.id, startingPart(systemValue(machine)));
    for (const SuggestionItem& wallet : wallets)
        if (!walletParts.contains(wallet.id)) walletParts.insert(wallet.id, startingPart(systemValue(wallet)));
}

namespace {

// The limit is also written out as 10 in the sheet's hint and in the notice of addPart(); change
// all three together.
constexpr int kMaxParts = 10;
constexpr int kListMinimumHeight = 160;

// The typed text is tried first, then the key codes; the last case is a plus typed as Shift with
// the equals key.
bool isKeyboardPlus(const QKeyEvent* event) {
    return event->text() == QLatin1String("+") || event->key() == Qt::Key_Plus ||
           (event->key() == Qt::Key_Equal && event->modifiers().testFlag(Qt::ShiftModifier));
}

// Accepts the typographic minus sign as well as the plain hyphen, matching the keys that
// amountField() marks as the field's own.
bool isKeyboardMinus(const QKeyEvent* event) {
    return event->text() == QLatin1String("-") || event->text() == QStringLiteral("−") || event->key() == Qt::Key_Minus;
}

QLabel* label(const QString& text, QWidget* parent, int size = 14, QFont::Weight weight = QFont::Normal) {
    auto* out = new QLabel(text, parent);
    out->setFont(TavlemTheme::font(size, weight));
    return out;
}

// A difference as the cashier reads it: matching, a surplus or a shortage.
void showDifference(QLabel* badge, double difference) {
    QString text;
    QColor colour;
    // Zero is tested first, so a difference that Money::isZero accepts reads as matching and not
    // as a tiny surplus or shortage.
    if (Money::isZero(difference)) {
        text = QStringLiteral("مطابق");
        colour = TavlemColors::argb(0xFF263238);
    } else if (difference > 0) {
        text = QLatin1Char('+') + Money::centsText(difference);
        colour = TavlemColors::argb(0xFF2E7D32);
    } else {
        text = Money::centsText(difference);
        colour = TavlemColors::error;
    }
    badge->setText(text);
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 4px 10px; }")
                             .arg(colour.name(), TavlemColors::blend(colour, Qt::white, 0.88).name()));
}

} // namespace

// The content of the audit sheet for one opening: a row of part fields for the
// drawer, each machine and each wallet, the note, the totals and the save.
// Every edit is copied into the screen's draft at once.
class CashAuditSheet : public QWidget {
public:
    CashAuditSheet(TavlemBottomSheet* sheet, CashAudit* audit, QString shopId, QList<SuggestionItem> machines,
                   QList<SuggestionItem> wallets, bool showRecorded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The kind decides where a row's recorded balance comes from and into which part of the draft
    // and of the saved record its amounts go.
    enum class Kind { Drawer, Machine, Wallet };
    struct Row {
        Kind kind;
        QString id;
        QString name;
        double system = 0; // the drawer's is read live
        QVBoxLayout* fieldsLayout = nullptr;
        // Kept in the same order as fieldsLayout. After auditRow() it holds at least one field,
        // since removePart() only clears the last one.
        QList<QLineEdit*> fields;
        QLabel* recorded = nullptr; // none in a blind count
        QLabel* sum = nullptr;
        QLabel* badge = nullptr;
    };

    QWidget* header();
    void sectionTitle(QVBoxLayout* into, QStyle::StandardPixmap icon, const QString& text);
    void auditRow(QVBoxLayout* into, Kind kind, const QString& id, const QString& title, double system,
                  const QStringList& parts);
    QWidget* summary();
    QLineEdit* amountField(Row& row, int at, const QString& text);
    Row* rowOf(QLineEdit* field);
    double systemOf(const Row& row) const;
    void addPart(Row& row, QLineEdit* after);
    void removePart(Row& row, QLineEdit* field);
    void moveAuditFocus(QLineEdit* from, bool backwards);
    QList<QLineEdit*> allAuditFocusFields() const;
    void syncDraft();
    void redraw();
    CashAuditRecord record() const;
    QCoro::Task<void> saveAudit();
    void setSaving(bool saving);

    TavlemBottomSheet* m_sheet;
    // Turns null when the CashAudit is destroyed; syncDraft() and systemOf() test it before they
    // use it.
    QPointer<CashAudit> m_audit;
    QString m_shopId;
    // False in a blind count. The recorded labels, the badges, the expected total and the final
    // difference are then not created, and redraw() skips those pointers.
    bool m_showRecorded;
    bool m_saving = false;
    // Held by pointer so that a Row keeps its address while the vector grows; auditRow() goes on
    // using its reference after the push.
    std::vector<std::unique_ptr<Row>> m_rows; // the drawer, then machines, then wallets
    QPlainTextEdit* m_note = nullptr;
    QLabel* m_expected = nullptr;
    QLabel* m_actual = nullptr;
    QWidget* m_finalLine = nullptr;
    QLabel* m_finalBadge = nullptr;
    QToolButton* m_close = nullptr;
    TavlemRaisedButton* m_save = nullptr;
};

CashAuditSheet::CashAuditSheet(TavlemBottomSheet* sheet, CashAudit* audit, QString shopId,
                               QList<SuggestionItem> machines, QList<SuggestionItem> wallets, bool showRecorded)
    : m_sheet(sheet), m_audit(audit), m_shopId(std::move(shopId)), m_showRecorded(showRecorded) {
    setObjectName(QStringLiteral("cashAuditSheet"));
    setLayoutDirection(Qt::RightToLeft);
    const CashAuditDraft& draft = audit->m_draft;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 4);
    layout->setSpacing(10);
    layout->addWidget(header());

    // The rows scroll in their own list under the header; the list gives way
    // first when the window is short, down to a few rows.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    scroll->setMinimumHeight(kListMinimumHeight);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("cashAuditList"));
    list->setStyleSheet(QStringLiteral("#cashAuditList { background: white; }"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 4, 0);
    rows->setSpacing(10);
    auto* hint = label(QStringLiteral("استخدم زر + من لوحة المفاتيح لإضافة خانة جديدة، وزر - لحذف الخانة النشطة. "
                                      "Tab للتنقل بين الخانات. الحد الأقصى 10 خانات لكل بند."),
                       list, 12);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #546E7A;"));
    rows->addWidget(hint);

    sectionTitle(rows, QStyle::SP_DriveHDIcon, QStringLiteral("درج الكاشير"));
    // The drawer has no id, and its 0 is only a placeholder: systemOf() asks for the live balance
    // instead.
    auditRow(rows, Kind::Drawer, {}, QStringLiteral("درج الكاشير"), 0, draft.cashParts);
    sectionTitle(rows, QStyle::SP_ComputerIcon, QStringLiteral("مكن الرصيد"));
    if (machines.isEmpty()) rows->addWidget(label(QStringLiteral("لا توجد مكن رصيد مسجلة حاليًا"), list));
    for (const SuggestionItem& machine : machines)
        auditRow(rows, Kind::Machine, machine.id, machine.name, systemValue(machine),
                 draft.machineParts.value(machine.id));
    sectionTitle(rows, QStyle::SP_DirHomeIcon, QStringLiteral("المحافظ"));
    if (wallets.isEmpty()) rows->addWidget(label(QStringLiteral("لا توجد محافظ مسجلة حاليًا"), list));
    for (const SuggestionItem& wallet : wallets)
        auditRow(rows, Kind::Wallet, wallet.id, wallet.name, systemValue(wallet), draft.walletParts.value(wallet.id));

    rows->addWidget(label(QStringLiteral("ملاحظات الجرد اختياري"), list, 13, QFont::DemiBold));
    m_note = new QPlainTextEdit(draft.note, list);
    m_note->setObjectName(QStringLiteral("auditNote"));
    // Tab would otherwise be typed into the note instead of moving the focus on.
    m_note->setTabChangesFocus(true);
    setRightToLeftText(m_note);
    ManualEntryOwner::attach(m_note);
    // The note is two to four lines high: with a line spacing of 20 that is 56 to 96 pixels,
    // including 16 for the margins.
    const int line = m_note->fontMetrics().lineSpacing();
    m_note->setMinimumHeight(2 * line + 16);
    m_note->setMaximumHeight(4 * line + 16);
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        if (m_audit) m_audit->m_draft.note = m_note->toPlainText();
    });
    rows->addWidget(m_note);
    rows->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    // The totals and the save button stay pinned below the list.
    sheet->pinActions(QBoxLayout::TopToBottom, QMargins(16, 4, 16, 16))->addWidget(summary());
    // Must follow summary(), which creates the total labels that redraw() writes to.
    redraw();
    // A screen that goes away takes its draft along: the sheet closes with it.
    connect(audit, &QObject::destroyed, sheet, [sheet] { sheet->finish(); });
}

QWidget* CashAuditSheet::header() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(bar);
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(22, 22));
    row->addWidget(icon);
    row->addWidget(label(QStringLiteral("جرد الدرج والمكن والمحافظ"), bar, 18, QFont::Bold), 1);
    m_close = new QToolButton(bar);
    m_close->setObjectName(QStringLiteral("auditClose"));
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setAutoRaise(true);
    m_close->setIconSize(QSize(20, 20));
    // The button takes no focus, so a click on it leaves the focus in the field being typed in.
    m_close->setFocusPolicy(Qt::NoFocus);
    connect(m_close, &QToolButton::clicked, this, [this] {
        // The draft is brought up to date before the sheet goes, so the next opening shows the
        // same amounts and note.
        syncDraft();
        m_sheet->finish();
    });
    row->addWidget(m_close);
    return bar;
}

void CashAuditSheet::sectionTitle(QVBoxLayout* into, QStyle::StandardPixmap icon, const QString& text) {
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 6, 0, 0);
    auto* picture = new QLabel(line);
    picture->setPixmap(style()->standardIcon(icon).pixmap(18, 18));
    row->addWidget(picture);
    row->addWidget(label(text, line, 15, QFont::Bold), 1);
    into->addWidget(line);
}

// Builds one row: the Row record first, then the box with title and sums, the column of part
// fields and, when balances are shown, the badge. The labels stay empty until redraw() fills them.
void CashAuditSheet::auditRow(QVBoxLayout* into, Kind kind, const QString& id, const QString& title, double system,
                              const QStringList& parts) {
    auto owned = std::make_unique<Row>();
    Row& row = *owned;
    row.kind = kind;
    row.id = id;
    row.name = title;
    row.system = system;
    m_rows.push_back(std::move(owned));

    auto* box = new QFrame(this);
    box->setObjectName(kind == Kind::Drawer    ? QStringLiteral("auditRow:cash")
                       : kind == Kind::Machine ? QStringLiteral("auditRow:machine:") + id
                                               : QStringLiteral("auditRow:wallet:") + id);
    // ".QFrame": the box itself, not the labels in it (they are frames too).
    box->setStyleSheet(QStringLiteral(".QFrame { background: %1; border: 1px solid %2; border-radius: 12px; }")
                           .arg(TavlemColors::fieldFill.name(), TavlemColors::divider.name()));
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);

    auto* facts = new QVBoxLayout;
    facts->setSpacing(4);
    auto* name = label(title, box, 14, QFont::Bold);
    name->setObjectName(QStringLiteral("auditTitle"));
    facts->addWidget(name);
    if (m_showRecorded) {
        row.recorded = label(QString(), box, 13);
        row.recorded->setObjectName(QStringLiteral("auditRecorded"));
        facts->addWidget(row.recorded);
    }
    row.sum = label(QString(), box, 13);
    row.sum->setObjectName(QStringLiteral("auditSum"));
    facts->addWidget(row.sum);
    facts->addStretch(1);
    line->addLayout(facts, 1);

    row.fieldsLayout = new QVBoxLayout;
    row.fieldsLayout->setSpacing(6);
    line->addLayout(row.fieldsLayout);
    // An empty or missing list still gives one blank field. The row needs it: "+" and "-" are
    // handled in a field, so a row without any could never get one.
    const QStringList texts = parts.isEmpty() ? QStringList{QString()} : parts;
    for (int i = 0; i < texts.size(); ++i) amountField(row, i, texts.at(i));

    if (m_showRecorded) {
        row.badge = label(QString(), box, 13, QFont::Bold);
        row.badge->setObjectName(QStringLiteral("auditBadge"));
        row.badge->setAlignment(Qt::AlignCenter);
        line->addWidget(row.badge, 0, Qt::AlignVCenter);
    }
    into->addWidget(box);
}

QWidget* CashAuditSheet::summary() {
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("auditSummary"));
    box->setStyleSheet(
        QStringLiteral("QFrame#auditSummary { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(TavlemColors::pageBackground.name(), TavlemColors::hairline.name()));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 10, 14, 12);
    layout->setSpacing(8);
    auto* totals = new QHBoxLayout;
    if (m_showRecorded) {
        m_expected = label(QString(), box, 14, QFont::DemiBold);
        m_expected->setObjectName(QStringLiteral("auditExpectedTotal"));
        totals->addWidget(m_expected);
    }
    m_actual = label(QString(), box, 14, QFont::DemiBold);
    m_actual->setObjectName(QStringLiteral("auditActualTotal"));
    totals->addWidget(m_actual);
    layout->addLayout(totals);
    // The final difference would give away the recorded total, so a blind count shows only the sum
    // of what was counted.
    if (m_showRecorded) {
        m_finalLine = new QWidget(box);
        auto* finalRow = new QHBoxLayout(m_finalLine);
        finalRow->setContentsMargins(0, 0, 0, 0);
        finalRow->addWidget(label(QStringLiteral("فرق الجرد النهائي: "), m_finalLine, 15, QFont::Bold));
        m_finalBadge = label(QString(), m_finalLine, 15, QFont::Bold);
        m_finalBadge->setObjectName(QStringLiteral("auditFinalDifference"));
        finalRow->addWidget(m_finalBadge);
        finalRow->addStretch(1);
        layout->addWidget(m_finalLine);
    }
    m_save = new TavlemRaisedButton(QStringLiteral("حفظ تقرير الجرد"), box);
    m_save->setObjectName(QStringLiteral("auditSave"));
    m_save->setPrimary(true);
    m_save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_save->setMinimumHeight(46);
    m_save->setFocusPolicy(Qt::NoFocus);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without an
    // owner.
    connect(m_save, &QAbstractButton::clicked, this, [this] { saveAudit(); });
    layout->addWidget(m_save);
    return box;
}

// Creates a part field and puts it at the same index in the row's list and in its layout. The
// constructor, addPart() and removePart() rely on that shared order.
QLineEdit* CashAuditSheet::amountField(Row& row, int at, const QString& text) {
    // The text is set before textChanged is connected, so building a row runs neither syncDraft()
    // nor redraw(). Both would use the note and total labels, which do not exist yet when the
    // first rows are built.
    auto* field = new QLineEdit(text, this);
    field->setObjectName(QStringLiteral("auditPart"));
    field->setFixedWidth(122);
    field->setAlignment(Qt::AlignCenter);
    field->setPlaceholderText(QStringLiteral("الحقيقي"));
    NumberField::attach(field);
    // Only digits, dots and commas can be typed. The field's "+" and "-" act as commands in
    // eventFilter() and do not enter the text.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), field));
    field->installEventFilter(this);
    // Tab, Shift+Tab, "+" and "−" are the field's own: they move between and add or remove parts.
    KeyboardNavigationMarkers::markOwnKeys(field, {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Plus, Qt::Key_Minus, 0x2212});
    ManualEntryOwner::attach(field);
    connect(field, &QLineEdit::textChanged, this, [this] {
        syncDraft();
        redraw();
    });
    row.fields.insert(at, field);
    row.fieldsLayout->insertWidget(at, field);
    field->show(); // the layout would show it only on a later turn, too late for the focus
    return field;
}

// Finds the row by searching the lists of fields; null for a field that removePart() has already
// taken out.
CashAuditSheet::Row* CashAuditSheet::rowOf(QLineEdit* field) {
    for (auto& row : m_rows)
        if (row->fields.contains(field)) return row.get();
    return nullptr;
}

double CashAuditSheet::systemOf(const Row& row) const {
    if (row.kind != Kind::Drawer) return row.system;
    // The drawer's balance is asked for on each call, so it can change while the sheet is open;
    // machines and wallets keep the balance they had at opening.
    return m_audit ? m_audit->m_drawerBalance() : 0.0;
}

// Sees the key presses of the part fields before they do. True swallows the key; false lets the
// field handle it as usual.
bool CashAuditSheet::eventFilter(QObject* watched, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // A held key acts here once: its repeats go on to the field, so holding "+" does not fill the
    // row with parts.
    if (key->isAutoRepeat()) return false;
    Row* row = rowOf(field);
    if (!row) return false;
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        // Shift+Tab normally arrives as Backtab; the modifier test also covers a Tab that carries
        // Shift.
        moveAuditFocus(field, key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier));
        return true;
    }
    if (isKeyboardPlus(key)) {
        addPart(*row, field);
        return true;
    }
    if (isKeyboardMinus(key)) {
        removePart(*row, field);
        return true;
    }
    return false;
}

void CashAuditSheet::addPart(Row& row, QLineEdit* after) {
    if (row.fields.size() >= kMaxParts) {
        TopBarNotice::of(this).showError(QStringLiteral("الحد الأقصى 10 خانات لكل بند"));
        return;
    }
    // The new field goes right below the active one: from index 1 it lands at index 2, and the
    // later ones move down.
    QLineEdit* added = amountField(row, row.fields.indexOf(after) + 1, QString());
    // Creating a field sends no textChanged, so the draft and the sums are updated by hand.
    syncDraft();
    redraw();
    added->setFocus(Qt::TabFocusReason);
}

void CashAuditSheet::removePart(Row& row, QLineEdit* field) {
    if (row.fields.size() == 1) {
        field->clear(); // the text change syncs and redraws
        return;
    }
    const int at = row.fields.indexOf(field);
    // The field leaves the list first, so neither the choice of the next focus nor syncDraft()
    // counts it. Of three fields, removing index 2 focuses index 1, the new last one; removing
    // index 0 focuses the field that took its place.
    row.fields.removeAt(at);
    // Focus moves on before the field goes, so it never falls out of the sheet.
    row.fields.at(std::min(at, int(row.fields.size()) - 1))->setFocus(Qt::TabFocusReason);
    field->removeEventFilter(this);
    // The field lives on until the event loop deletes it, so it is cut off from the sheet's
    // handlers now.
    field->disconnect(this);
    field->hide();
    field->deleteLater(); // the key press that removes it is still being delivered
    syncDraft();
    redraw();
}

// Lists the amount fields from top to bottom, across all rows. The note is not among them, so Tab
// in an amount field moves only between amounts.
QList<QLineEdit*> CashAuditSheet::allAuditFocusFields() const {
    QList<QLineEdit*> fields;
    for (const auto& row : m_rows)
        for (QLineEdit* field : row->fields)
            if (field->isEnabled() && field->isVisibleTo(this)) fields << field;
    return fields;
}

void CashAuditSheet::moveAuditFocus(QLineEdit* from, bool backwards) {
    const QList<QLineEdit*> fields = allAuditFocusFields();
    if (fields.isEmpty()) return;
    // A field that is not in the list gives -1 and is treated as the first.
    const int at = std::max(0, int(fields.indexOf(from)));
    const int count = int(fields.size());
    // The focus wraps at both ends: of four fields, forward from 3 gives 0, and backward from 0
    // gives (0 - 1 + 4) % 4 = 3. Adding the count keeps the remainder from going negative.
    const int next = backwards ? (at - 1 + count) % count : (at + 1) % count;
    fields.at(next)->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

// Copies all the rows and the note, not just the field that changed. Entries are replaced by id,
// so those of machines or wallets without a row here stay in the draft.
void CashAuditSheet::syncDraft() {
    if (!m_audit) return;
    CashAuditDraft& draft = m_audit->m_draft;
    for (const auto& row : m_rows) {
        QStringList texts;
        for (QLineEdit* field : row->fields) texts << field->text();
        switch (row->kind) {
        case Kind::Drawer:
            draft.cashParts = texts;
            break;
        case Kind::Machine:
            draft.machineParts.insert(row->id, texts);
            break;
        case Kind::Wallet:
            draft.walletParts.insert(row->id, texts);
            break;
        }
    }
    draft.note = m_note->toPlainText();
}

// Works out all sums anew from the field texts. A row with parts adding up to 150 against a
// recorded 160 gets a difference of -10, a shortage.
void CashAuditSheet::redraw() {
    double expected = 0;
    double actual = 0;
    for (const auto& row : m_rows) {
        QStringList texts;
        for (QLineEdit* field : row->fields) texts << field->text();
        const double system = systemOf(*row);
        const double sum = CashAuditAmounts::sum(texts);
        expected += system;
        actual += sum;
        if (row->recorded) row->recorded->setText(QStringLiteral("المسجل: ") + Money::centsText(system));
        row->sum->setText(QStringLiteral("المجموع الحقيقي: ") + Money::centsText(sum));
        if (row->badge) showDifference(row->badge, sum - system);
    }
    m_actual->setText(QStringLiteral("إجمالي الحقيقي: ") + Money::centsText(actual));
    if (m_expected) m_expected->setText(QStringLiteral("إجمالي المسجل: ") + Money::centsText(expected));
    // This compares the totals, so rows can cancel out: a surplus of 10 in one and a shortage of
    // 10 in another read as matching here, while each row's badge still shows its own difference.
    if (m_finalBadge) showDifference(m_finalBadge, actual - expected);
}

// Collects the counts as they stand now, with the part texts unparsed. The drawer goes in without
// id or name, and the recorded balances are included in a blind count too.
CashAuditRecord CashAuditSheet::record() const {
    CashAuditCount drawer;
    QList<CashAuditCount> machines;
    QList<CashAuditCount> wallets;
    for (const auto& row : m_rows) {
        CashAuditCount count{row->kind == Kind::Drawer ? QString() : row->id,
                             row->kind == Kind::Drawer ? QString() : row->name,
                             systemOf(*row),
                             {}};
        for (QLineEdit* field : row->fields) count.parts << field->text();
        switch (row->kind) {
        case Kind::Drawer:
            drawer = count;
            break;
        case Kind::Machine:
            machines << count;
            break;
        case Kind::Wallet:
            wallets << count;
            break;
        }
    }
    return CashAuditRecord(drawer, machines, wallets);
}

// Locks the close and save buttons while a save is running and shows it on the save button;
// saveAudit() reads the flag to refuse a second run.
void CashAuditSheet::setSaving(bool saving) {
    m_saving = saving;
    m_close->setEnabled(!saving);
    m_save->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("جاري حفظ الجرد...") : QStringLiteral("حفظ تقرير الجرد"));
}

QCoro::Task<void> CashAuditSheet::saveAudit() {
    if (m_saving) co_return;
    syncDraft();
    setSaving(true);
    // The sheet or the screen may be destroyed while the save is awaited, so both are watched by
    // pointers that turn null.
    QPointer<CashAuditSheet> self(this);
    QPointer<CashAudit> audit = m_audit;
    // This copy keeps the repository alive until the save ends, even if the CashAudit that shares
    // it is gone by then.
    const std::shared_ptr<CashAuditRepository> repository = m_audit->m_repository;
    try {
        const QString note = m_note->toPlainText();
        // A copy in the coroutine's frame, so that it outlives the sheet during the wait.
        const QString shopId = m_shopId;
        const QString number = co_await repository->save(record(), shopId, note);
        // Tested apart from the sheet: if only the sheet has gone, the saved count must still be
        // cleared from the draft and announced, or the next opening would offer it again.
        if (audit) {
            audit->resetDraft();
            emit audit->saved(number);
        }
        if (!self || !audit) co_return;
        m_sheet->finish();
        TopBarNotice::of(self).showSuccess(QStringLiteral("تم حفظ تقرير الجرد بنجاح ✅"));
        co_return;
    } catch (const std::exception& e) {
        TopBarNotice::of(self).showError(QStringLiteral("تعذر حفظ الجرد: ") + errorText(e));
    }
    // Reached only after a caught error, as success has already returned. The draft was not reset,
    // so the user can save the same count again.
    if (self) self->setSaving(false);
}

// The screen becomes the parent and so destroys this object with itself, which also closes an open
// sheet. The balance is passed as a function so that it can be read anew each time.
CashAudit::CashAudit(QWidget* screen, std::shared_ptr<CashAuditRepository> repository, SupabaseSessionService& session,
                     std::function<double()> drawerBalance)
    : QObject(screen), m_screen(screen), m_session(session), m_repository(std::move(repository)),
      m_drawerBalance(std::move(drawerBalance)) {}

QCoro::Task<void> CashAudit::showSheet(QList<SuggestionItem> machines, QList<SuggestionItem> wallets) {
    if (!PermissionAccess::check(QStringLiteral("home.audit"))) co_return;
    QPointer<CashAudit> self(this);
    const QString shopId = (co_await m_session.getSavedShopId()).trimmed();
    // The screen may have gone while the shop id was being read, so nothing of this object is used
    // before the test.
    if (!self || !m_screen) co_return;
    if (shopId.isEmpty()) {
        TopBarNotice::of(m_screen).showError(QStringLiteral("تعذر تحديد المحل الحالي قبل الجرد"));
        co_return;
    }
    const auto byName = [](const SuggestionItem& a, const SuggestionItem& b) { return a.name < b.name; };
    // A stable sort keeps items of the same name in the order in which they came.
    std::stable_sort(machines.begin(), machines.end(), byName);
    std::stable_sort(wallets.begin(), wallets.end(), byName);
    // Without the right to see balances the count is blind: nothing recorded is shown or typed in.
    const bool showRecorded = PermissionAccess::can(QStringLiteral("data.balances.view"));
    // Must come before the sheet is built, because its constructor reads the field texts from the
    // draft.
    m_draft.ensure(m_drawerBalance(), machines, wallets, showRecorded);

    TavlemSheetOptions options;
    options.backgroundColor = QColor(Qt::white);
    options.topRadius = 22;
    options.showDragHandle = true;
    options.heightFactor = 0.88;
    // The lists are captured after sorting, so the rows appear in name order.
    auto builder = [this, shopId, machines, wallets, showRecorded](TavlemBottomSheet* sheet) -> QWidget* {
        return new CashAuditSheet(sheet, this, shopId, machines, wallets, showRecorded);
    };
    // The sheet's result is not needed: edits are already in the draft, and a finished save is
    // announced by the saved signal.
    co_await showTavlemModalBottomSheet(m_screen, builder, options);
}
