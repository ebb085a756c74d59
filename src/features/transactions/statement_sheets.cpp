/*
 * Shows the bottom sheets of a customer statement: deleting a transaction, an invoice with its
 * print button, choosing the invoices to archive, and choosing those for a PDF. Each function
 * hands a builder to the modal sheet and suspends until it closes; buttons that confirm call
 * finish(true), and the functions that act on the answer treat anything else as a cancel. The two
 * selection sheets share GroupChoiceList, which edits a key set held by shared pointer. The sheet
 * writes to that set and the coroutine reads it afterwards.
 */
#include "features/transactions/statement_sheets.h"

#include "errors/tavlem_error.h"
#include "repositories/transaction_repository.h"
#include "services/printer_service.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/line_limited_label.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {
// Same red as the #dc2626 in the delete tile's title style; change both together.
const QColor kDeleteRed(0xDC, 0x26, 0x26);

// Makes the right-to-left content widget of a sheet and returns its layout through `column`, which
// must not be null. The caller fills the layout and wraps the widget in a TransactionsHelpBody.
QWidget* sheetColumn(TavlemBottomSheet* sheet, const QString& name, QVBoxLayout** column) {
    auto* content = new QWidget(sheet);
    content->setObjectName(name);
    content->setLayoutDirection(Qt::RightToLeft);
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(16, 16, 16, 16);
    (*column)->setSpacing(8);
    return content;
}

QLabel* heading(const QString& text, QWidget* parent, int size = 17) {
    auto* label = new QLabel(text, parent);
    label->setFont(TavlemTheme::font(size, QFont::Bold));
    label->setWordWrap(true);
    return label;
}

QLabel* line(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #5f6f82;"));
    return label;
}

QFrame* separator(QWidget* parent) {
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: #d6e3f3;"));
    return rule;
}

// The groups of a statement as tick boxes, with a three-state box above them
// that selects all or none. `icon` gives the symbol of a row for its state.
class GroupChoiceList : public QWidget {
public:
    // `selected` is shared with the caller: keys already in it start ticked, and each click
    // changes it directly. The closing refresh() already calls `onChange`, so whatever that
    // callback touches must exist before the list is constructed.
    GroupChoiceList(const QList<StatementGroup>& groups, std::shared_ptr<QSet<QString>> selected,
                    const QString& allLabel, const QString& idPrefix, std::function<QString(bool)> icon,
                    std::function<void()> onChange, QWidget* parent)
        : QWidget(parent), m_groups(groups), m_selected(std::move(selected)), m_icon(std::move(icon)),
          m_onChange(std::move(onChange)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        m_all = new QCheckBox(allLabel, this);
        m_all->setObjectName(idPrefix + QStringLiteral(".all"));
        PageHelpTarget::attach(m_all, idPrefix + QStringLiteral(".all"));
        m_all->setTristate(true);
        m_all->setFont(TavlemTheme::font(15, QFont::Bold));
        // The state Qt gives the box on a click is ignored, since a three-state box would cycle
        // through the partial state. The set decides instead: with 1 of 3 groups chosen a click
        // selects all 3, and the next click clears them. refresh() then puts the right state on
        // the box.
        connect(m_all, &QCheckBox::clicked, this, [this] {
            if (allSelected()) {
                m_selected->clear();
            } else {
                for (const StatementGroup& group : m_groups) m_selected->insert(group.key);
            }
            refresh();
        });
        column->addWidget(m_all);
        auto* list = new QWidget(this);
        list->setObjectName(idPrefix + QStringLiteral(".list"));
        PageHelpTarget::attach(list, idPrefix + QStringLiteral(".list"));
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        for (qsizetype i = 0; i < m_groups.size(); ++i) {
            if (i > 0) rows->addWidget(separator(list));
            rows->addWidget(groupRow(m_groups.at(i), list));
        }
        column->addWidget(list);
        refresh();
    }

    // An empty list counts as not all selected, although all_of alone would return true for it.
    bool allSelected() const {
        return !m_groups.isEmpty() && std::all_of(m_groups.cbegin(), m_groups.cend(), [this](const StatementGroup& g) {
            return m_selected->contains(g.key);
        });
    }

private:
    // Builds one row and registers its box and icon in m_boxes. The constructor makes all the rows
    // before it calls refresh(), which sets their first state.
    QWidget* groupRow(const StatementGroup& group, QWidget* parent) {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        auto* box = new QCheckBox(row);
        box->setObjectName(QStringLiteral("group-choice"));
        box->setAccessibleName(group.title);
        // refresh() reads the key back from this property to look the row up in the set.
        box->setProperty("groupKey", group.key);
        layout->addWidget(box, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        auto* title = new LineLimitedLabel(group.title, 2, row);
        title->setFont(TavlemTheme::font(14, QFont::Bold));
        texts->addWidget(title);
        texts->addWidget(line(CustomerStatement::groupSubtitle(group), row));
        layout->addLayout(texts, 1);
        auto* icon = new QLabel(row);
        icon->setFont(TavlemTheme::font(18));
        layout->addWidget(icon);
        const QString key = group.key;
        // Uses clicked, not toggled: refresh() calls setChecked(), which would emit toggled and
        // lead back into this handler. The same holds for the box above the rows.
        connect(box, &QCheckBox::clicked, this, [this, key](bool on) {
            on ? (void)m_selected->insert(key) : (void)m_selected->remove(key);
            refresh();
        });
        m_boxes << std::make_pair(box, icon);
        return row;
    }

    // Makes every box and icon follow m_selected, so the set is the only source of truth. Any
    // change to the set made here has to be followed by this call.
    void refresh() {
        int chosen = 0;
        for (const auto& [box, icon] : m_boxes) {
            const bool on = m_selected->contains(box->property("groupKey").toString());
            box->setChecked(on);
            icon->setText(m_icon(on));
            chosen += on ? 1 : 0;
        }
        // With 3 groups, 0 chosen gives unchecked, 3 gives checked, and 1 or 2 give the partial
        // state. Zero is tested first, so an empty list shows unchecked.
        m_all->setCheckState(chosen == 0                      ? Qt::Unchecked
                             : chosen == int(m_groups.size()) ? Qt::Checked
                                                              : Qt::PartiallyChecked);
        // The callback is optional; the archive sheet passes an empty one.
        if (m_onChange) m_onChange();
    }

    QList<StatementGroup> m_groups;
    std::shared_ptr<QSet<QString>> m_selected;
    std::function<QString(bool)> m_icon;
    std::function<void()> m_onChange;
    QCheckBox* m_all = nullptr;
    QList<std::pair<QCheckBox*, QLabel*>> m_boxes;
};

// Adds the button to the sheet's pinned actions, not to the content column. `id` serves as both
// object name and help target. The caller connects the click.
TavlemRaisedButton* wideButton(const QString& text, const QString& id, TavlemBottomSheet* sheet) {
    auto* button = new TavlemRaisedButton(text, sheet);
    button->setObjectName(id);
    button->setPrimary(true);
    button->setMinimumHeight(46);
    PageHelpTarget::attach(button, id);
    sheet->pinActions(QBoxLayout::TopToBottom, QMargins(16, 4, 16, 16))->addWidget(button);
    return button;
}

// Ignores the state: rows of the PDF sheet keep the same symbol whether ticked or not, unlike
// those of the archive sheet.
QString receiptIcon(bool) { return QStringLiteral("🧾"); }
} // namespace

// Ids of up to five characters appear whole, longer ones by their last five: "1234567890" becomes
// "#67890". Different invoices can therefore share a title, so it must not be used to identify
// one.
QString invoiceSheetTitle(const QString& invoiceId) {
    return QStringLiteral("تفاصيل الفاتورة: #") + (invoiceId.size() <= 5 ? invoiceId : invoiceId.right(5));
}

// Tapping the delete tile only closes the sheet with true; the delete itself runs afterwards in
// the coroutine. `onDeleted` may be empty and is called only once deleteTransaction() has finished
// without throwing. A std::exception ends in an error notice instead.
QCoro::Task<void> showTransactionActionsSheet(QWidget* context, std::function<void()> onDeleted, TransactionModel row,
                                              TransactionsHelpBody::Config help) {
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [help](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* column = nullptr;
        QWidget* content = sheetColumn(sheet, QStringLiteral("transaction-actions-sheet"), &column);
        auto* remove = new TavlemListTile(QStringLiteral("حذف المعاملة"), content);
        remove->setObjectName(QStringLiteral("tx.delete"));
        remove->setLeadingIcon(content->style()->standardIcon(QStyle::SP_TrashIcon), kDeleteRed);
        remove->titleLabel()->setStyleSheet(QStringLiteral("color: #dc2626;"));
        PageHelpTarget::attach(remove, QStringLiteral("tx.delete"));
        const bool preview = help.educationalPreview;
        // When inventoryHelpBlocked() returns true the tap is dropped: the sheet stays open and
        // nothing is deleted. The other sheets guard their buttons in the same way.
        QObject::connect(remove, &TavlemListTile::tapped, sheet, [sheet, remove, preview] {
            if (!inventoryHelpBlocked(remove, preview)) sheet->finish(true);
        });
        column->addWidget(remove);
        return new TransactionsHelpBody(QStringLiteral("deleteTransaction"), content, help);
    };
    const QVariant chosen = co_await showTavlemModalBottomSheet(context, builder, TavlemSheetOptions{.maxWidth = 520});
    // A sheet closed without a result gives a QVariant that converts to false, so dismissing it
    // deletes nothing.
    if (!chosen.toBool()) co_return;
    // The sheet's own repository: the delete does not depend on the page that opened it.
    TransactionRepository repository;
    const QPointer<QWidget> page(context);
    try {
        co_await repository.deleteTransaction(row.id);
        if (onDeleted) onDeleted();
        TopBarNotice::of(page).showSuccess(QStringLiteral("تم حذف المعاملة ✅"));
    } catch (const std::exception& e) {
        TopBarNotice::of(page).showError(QStringLiteral("تعذر حذف المعاملة: ") + errorText(e));
    }
}

// Shows the shortened number, a print button and a fixed note; the invoice's contents are not
// loaded. The sheet has no result, so the coroutine just waits for it to close. `printer` is kept
// as a plain pointer and has to outlive the sheet.
QCoro::Task<void> showInvoiceDetailsSheet(QWidget* context, QString invoiceId, PrinterService* printer,
                                          TransactionsHelpBody::Config help) {
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [invoiceId, printer,
                                                                 help](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* column = nullptr;
        QWidget* content = sheetColumn(sheet, QStringLiteral("statement-invoice-sheet"), &column);
        auto* header = new QHBoxLayout;
        auto* title = heading(invoiceSheetTitle(invoiceId), content);
        title->setObjectName(QStringLiteral("invoice-title"));
        header->addWidget(title, 1);
        auto* print = new QToolButton(content);
        print->setObjectName(QStringLiteral("invoice.print"));
        print->setText(QStringLiteral("طباعة"));
        print->setToolTip(QStringLiteral("طباعة"));
        print->setIcon(content->style()->standardIcon(QStyle::SP_DialogSaveButton));
        print->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        PageHelpTarget::attach(print, QStringLiteral("invoice.print"));
        QObject::connect(print, &QToolButton::clicked, content,
                         [content, print, invoiceId, printer, preview = help.educationalPreview] {
                             // Without a printer service the click does nothing. The full id is
                             // passed on, not the shortened one from the title.
                             if (printer && !inventoryHelpBlocked(print, preview))
                                 printer->printInvoiceById(content, invoiceId);
                         });
        header->addWidget(print);
        column->addLayout(header);
        auto* note = line(QStringLiteral("عرض تفاصيل الفاتورة من السيرفر متوفر الآن عبر شاشة السجل."), content);
        note->setAlignment(Qt::AlignCenter);
        column->addWidget(note);
        return new TransactionsHelpBody(QStringLiteral("invoice"), content, help);
    };
    co_await showTavlemModalBottomSheet(context, builder, TavlemSheetOptions{.maxWidth = 520});
}

// Returns the complete set of ticked keys, not the changes. If A is archived and B is not,
// unticking A and ticking B returns {B}. An empty set means the user saved with nothing ticked,
// while nullopt means the sheet was dismissed.
QCoro::Task<std::optional<QSet<QString>>> showArchiveInvoicesSelection(QWidget* context, QList<StatementGroup> groups,
                                                                       TransactionsHelpBody::Config help) {
    // Shared because the set is used by the sheet's widgets and is still needed here after the
    // sheet has closed. Groups already archived start ticked.
    auto selected = std::make_shared<QSet<QString>>();
    for (const StatementGroup& group : groups)
        if (group.isArchived()) selected->insert(group.key);
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [groups, selected,
                                                                 help](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* column = nullptr;
        QWidget* content = sheetColumn(sheet, QStringLiteral("statement-archive-sheet"), &column);
        column->addWidget(heading(QStringLiteral("أرشفة فواتير كشف الحساب"), content));
        column->addWidget(line(QStringLiteral("الأرشفة تخفي الفاتورة فقط ولا تغيّر الرصيد أو السجل"), content));
        column->addWidget(new GroupChoiceList(
            groups, selected, QStringLiteral("أرشفة كل الفواتير"), QStringLiteral("archive"),
            [](bool on) { return on ? QStringLiteral("🗃") : QStringLiteral("🧾"); }, {}, content));
        column->addStretch(1);
        auto* save = wideButton(QStringLiteral("حفظ حالة الأرشفة"), QStringLiteral("archive.save"), sheet);
        QObject::connect(save, &QAbstractButton::clicked, sheet, [sheet, save, preview = help.educationalPreview] {
            if (!inventoryHelpBlocked(save, preview)) sheet->finish(true);
        });
        return new TransactionsHelpBody(QStringLiteral("archive"), content, help);
    };
    const QVariant confirmed = co_await showTavlemModalBottomSheet(
        context, builder, TavlemSheetOptions{.maxWidth = 640, .heightFactor = 0.78});
    // Ticks change the set at once, so after a cancel it may hold edits; returning nullopt
    // discards them.
    if (!confirmed.toBool()) co_return std::nullopt;
    co_return *selected;
}

// Offers only the groups that are not archived as rows; the archived ones can be added together
// through one tick box. Returns nullopt when dismissed, otherwise the chosen keys and the archived
// flag.
QCoro::Task<std::optional<StatementPdfSelection>> showPdfInvoicesSelection(QWidget* context,
                                                                           QList<StatementGroup> groups,
                                                                           TransactionsHelpBody::Config help) {
    // Splits the input: of 5 groups with 2 archived, 3 become rows and `archived` is 2. The 3 rows
    // start ticked.
    QList<StatementGroup> shown;
    int archived = 0;
    for (const StatementGroup& group : groups) {
        if (group.isArchived())
            ++archived;
        else
            shown << group;
    }
    auto choice = std::make_shared<StatementPdfSelection>();
    auto selected = std::make_shared<QSet<QString>>();
    for (const StatementGroup& group : shown) selected->insert(group.key);
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [shown, archived, choice, selected,
                                                                 help](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* column = nullptr;
        QWidget* content = sheetColumn(sheet, QStringLiteral("statement-pdf-sheet"), &column);
        column->addWidget(heading(QStringLiteral("اختيار فواتير ملف PDF"), content));
        column->addWidget(line(QStringLiteral("حدد فواتير معينة أو اختر الكل قبل المعاينة"), content));
        // Created before the choice list, because updateOpen uses this button and the list already
        // calls updateOpen from its constructor.
        auto* open = wideButton(QStringLiteral("فتح المعاينة"), QStringLiteral("statementPdf.open"), sheet);
        // The preview needs at least one invoice. Without ticked rows, the button still works if
        // archived invoices exist and are to be attached: with 0 rows and 2 archived, ticking the
        // attach box enables it.
        const auto updateOpen = [open, selected, choice, archived] {
            open->setEnabled(!selected->isEmpty() || (choice->includeArchived && archived > 0));
        };
        auto* attach = new QCheckBox(QStringLiteral("إرفاق الفواتير المؤرشفة"), content);
        attach->setObjectName(QStringLiteral("statementPdf.archived"));
        PageHelpTarget::attach(attach, QStringLiteral("statementPdf.archived"));
        attach->setEnabled(archived > 0);
        // The flag is stored at once, then the button is checked again, since this box alone can
        // decide whether there is anything to open.
        QObject::connect(attach, &QCheckBox::toggled, content, [choice, updateOpen](bool on) {
            choice->includeArchived = on;
            updateOpen();
        });
        column->addWidget(attach);
        column->addWidget(line(
            archived > 0 ? QStringLiteral("سيتم إرفاق ") + QString::number(archived) + QStringLiteral(" فاتورة مؤرشفة")
                         : QStringLiteral("لا توجد فواتير مؤرشفة"),
            content));
        column->addWidget(new GroupChoiceList(shown, selected, QStringLiteral("تحديد كل الفواتير الظاهرة"),
                                              QStringLiteral("statementPdf"), receiptIcon, updateOpen, content));
        if (shown.isEmpty()) {
            auto* none = line(QStringLiteral("لا توجد فواتير غير مؤرشفة"), content);
            none->setObjectName(QStringLiteral("statementPdf.none"));
            none->setAlignment(Qt::AlignCenter);
            column->addWidget(none);
        }
        column->addStretch(1);
        updateOpen();
        QObject::connect(open, &QAbstractButton::clicked, sheet,
                         [sheet, open, choice, selected, preview = help.educationalPreview] {
                             if (inventoryHelpBlocked(open, preview)) return;
                             // The keys are copied into the result only on confirming. Until then
                             // they live in `selected`, which the list edits, so this must come
                             // before finish().
                             choice->selectedKeys = *selected;
                             sheet->finish(true);
                         });
        return new TransactionsHelpBody(QStringLiteral("statementPdf"), content, help);
    };
    const QVariant confirmed = co_await showTavlemModalBottomSheet(
        context, builder, TavlemSheetOptions{.maxWidth = 640, .heightFactor = 0.82});
    if (!confirmed.toBool()) co_return std::nullopt;
    co_return *choice;
}
