/*
 * Builds the form that records money received from or given to a customer, as a new transaction or
 * an edit of an existing one. The constructor connects the fields and fills them from the request,
 * and save() validates the input, builds a row and awaits the repository. The customer is held
 * both as typed text and as m_selected: pick() sets the two together, and syncCustomerName() drops
 * the selection once the text departs from it. Reason and note share one stored text, which
 * composeNote() writes and splitNote() reads. Both public openers go through openDebtEntry().
 */
#include "features/transactions/debt_entry_sheet.h"

#include "errors/tavlem_error.h"
#include "features/transactions/transactions_widgets.h"
#include "money/decimal_input.h"
#include "money/money.h"
#include "repositories/transaction_repository.h"
#include "services/guided_task_events.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/window/window_services.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {
// These words are part of the stored note format, so changing them would stop splitNote() from
// recognising notes already saved. kNoteJoint must stay equal to the bar that composeNote()
// inserts followed by kNoteLead.
const QString kReasonLead = QStringLiteral("السبب: ");
const QString kNoteLead = QStringLiteral("ملاحظة: ");
const QString kNoteJoint = QStringLiteral(" | ملاحظة: ");
// Suggestion tiles made at most; the query narrows the rest.
constexpr int kMaxSuggestionTiles = 30;
} // namespace

// These exact words are stored as the debt type, and CustomerStatement compares directions with
// the same two.
const QString DebtEntrySheet::kCredit = QStringLiteral("له");
const QString DebtEntrySheet::kDebit = QStringLiteral("عليه");

// Labels whichever parts are present and joins them with a bar. Two blank inputs give an empty
// string without any label.
QString DebtEntrySheet::composeNote(const QString& reason, const QString& note) {
    const QString r = reason.trimmed();
    const QString n = note.trimmed();
    if (!r.isEmpty() && !n.isEmpty()) return kReasonLead + r + QStringLiteral(" | ") + kNoteLead + n;
    if (!r.isEmpty()) return kReasonLead + r;
    if (!n.isEmpty()) return kNoteLead + n;
    return {};
}

// Undoes composeNote() for text that begins with the reason label. Any other text, such as a free
// note, comes back whole as the first part.
std::pair<QString, QString> DebtEntrySheet::splitNote(const QString& stored) {
    const QString text = stored.trimmed();
    if (!text.startsWith(kReasonLead)) return {text, QString()};
    // Only the first joint separates reason from note. With reason A and the note parts B and C,
    // later joints are put back, so the note returns as B, joint, C. A split yields at least one
    // piece, so takeFirst() has something to take.
    QStringList pieces = text.split(kNoteJoint);
    const QString reason = pieces.takeFirst().mid(kReasonLead.size()).trimmed();
    return {reason, pieces.join(kNoteJoint).trimmed()};
}

// Fills the amount field and also serves save() as the test for an untouched amount, so both must
// use this same text.
QString DebtEntrySheet::amountText(double amount) { return Money::wholeOrText(amount); }

DebtEntrySheet::DebtEntrySheet(DebtEntryRequest request, TavlemBottomSheet* sheet)
    : QWidget(sheet), m_request(std::move(request)), m_sheet(sheet) {
    setObjectName(QStringLiteral("debt-entry-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 8);
    column->setSpacing(5);
    column->addWidget(TransactionsSheet::grabber(this), 0, Qt::AlignHCenter);
    column->addWidget(TransactionsSheet::title(
        isEdit() ? QStringLiteral("تعديل المعاملة") : QStringLiteral("إضافة معاملة جديدة"), this));

    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    m_received = new TransactionChoiceButton(QStringLiteral("أخذت منه"), 48, 16, this);
    m_received->setObjectName(QStringLiteral("tx-received"));
    m_gave = new TransactionChoiceButton(QStringLiteral("أعطيت له"), 48, 16, this);
    m_gave->setObjectName(QStringLiteral("tx-gave"));
    PageHelpTarget::attach(m_received, QStringLiteral("tx.received"));
    PageHelpTarget::attach(m_gave, QStringLiteral("tx.gave"));
    chips->addWidget(m_received, 1);
    chips->addWidget(m_gave, 1);
    column->addLayout(chips);
    // The buttons only report a choice; setDirection() updates the stored value and both
    // highlights.
    connect(m_received, &QAbstractButton::clicked, this, [this] { setDirection(kCredit); });
    connect(m_gave, &QAbstractButton::clicked, this, [this] { setDirection(kDebit); });

    m_name = TransactionsSheet::field(QStringLiteral("tx-customer"), QStringLiteral("اسم العميل"), column, this);
    PageHelpTarget::attach(m_name, QStringLiteral("tx.customer"));
    m_suggestions = new QScrollArea(this);
    m_suggestions->setObjectName(QStringLiteral("tx-customer-suggestions"));
    m_suggestions->setWidgetResizable(true);
    m_suggestions->setMaximumHeight(180);
    m_suggestions->setFrameShape(QFrame::StyledPanel);
    auto* suggestionBody = new QWidget(m_suggestions);
    m_suggestionColumn = new QVBoxLayout(suggestionBody);
    m_suggestionColumn->setContentsMargins(4, 4, 4, 4);
    m_suggestionColumn->setSpacing(2);
    m_suggestions->setWidget(suggestionBody);
    m_suggestions->hide();
    column->addWidget(m_suggestions);
    KeyboardSearchResults::attach(suggestionBody, {m_name});
    // textChanged also fires for setText(), so the selection is checked after any change of the
    // name.
    connect(m_name, &QLineEdit::textChanged, this, [this] { syncCustomerName(); });
    // textEdited fires only for user input, so filling the name from code does not open the
    // suggestion list.
    connect(m_name, &QLineEdit::textEdited, this, [this] { rebuildSuggestions(); });

    m_amount = TransactionsSheet::field(QStringLiteral("tx-amount"), QStringLiteral("المبلغ"), column, this);
    NumberField::attach(m_amount);
    PageHelpTarget::attach(m_amount, QStringLiteral("tx.amount"));
    m_reason = TransactionsSheet::field(QStringLiteral("tx-reason"), QStringLiteral("السبب"), column, this);
    PageHelpTarget::attach(m_reason, QStringLiteral("tx.reason"));
    m_note = TransactionsSheet::noteField(QStringLiteral("tx-note"), column, this);
    PageHelpTarget::attach(m_note, QStringLiteral("tx.note"));
    m_save = TransactionsSheet::saveButton(sheet, QStringLiteral("tx-save"), QStringLiteral("tx.save"), this);
    // The task handle can be dropped because save() runs on without it and reports a failed write
    // itself.
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        auto task = save();
        Q_UNUSED(task);
    });

    // A user allowed just one direction gets it preselected. With both permissions or neither, the
    // choice stays with the user. An edit takes its direction from the stored row instead.
    if (!isEdit()) {
        const bool receive = PermissionAccess::can(QStringLiteral("transaction.receive"));
        const bool pay = PermissionAccess::can(QStringLiteral("transaction.pay"));
        if (receive && !pay) setDirection(kCredit);
        if (pay && !receive) setDirection(kDebit);
    }
    // Setting the text triggers syncCustomerName(), which keeps the selection because the names
    // are equal.
    if (m_request.initialCustomer) {
        m_selected = m_request.initialCustomer;
        m_name->setText(m_request.initialCustomer->name);
    }
    if (const std::optional<TransactionModel>& row = m_request.transaction) {
        const QString stored = row->debtType.value_or(QString()).trimmed();
        // Only the two known words are accepted; other stored text is not taken over as a
        // direction.
        if (stored == kCredit || stored == kDebit) setDirection(stored);
        m_amount->setText(amountText(row->amount));
        QString name = row->name.value_or(QString());
        // A row stored without a name shows the name of the customer it was opened for.
        if (name.isEmpty() && m_request.initialCustomer) name = m_request.initialCustomer->name;
        // The row may carry an older name than the customer record. Without the blocker, setText()
        // would run syncCustomerName(), which would see the difference and drop the selected
        // customer. It lasts to the end of this block.
        const QSignalBlocker keepSelection(m_name);
        m_name->setText(name.trimmed());
        const auto [reason, note] = splitNote(row->note.value_or(QString()));
        m_reason->setText(reason);
        m_note->setPlainText(note);
    }
}

// Both buttons are updated from one value, so they cannot both appear selected.
void DebtEntrySheet::setDirection(const QString& direction) {
    m_direction = direction;
    m_received->setSelected(direction == kCredit);
    m_gave->setSelected(direction == kDebit);
}

// Once the typed name no longer matches, the entry must not stay linked to the earlier pick. With
// Ali selected, typing Alia clears the selection, while a trailing blank does not, since both
// sides are trimmed.
void DebtEntrySheet::syncCustomerName() {
    if (m_picking) return;
    if (m_selected && m_selected->name.trimmed() != m_name->text().trimmed()) m_selected.reset();
}

// Replaces the tiles with those matching the current text by name or phone. An empty query matches
// everyone, up to the tile limit.
void DebtEntrySheet::rebuildSuggestions() {
    // deleteLater() postpones the deletion to the event loop, so the list is cleared separately
    // and the limit below counts only new tiles.
    for (TavlemListTile* tile : std::as_const(m_suggestionTiles)) tile->deleteLater();
    m_suggestionTiles.clear();
    const QString query = m_name->text().trimmed().toLower();
    for (const CustomerModel& customer : std::as_const(m_request.customers)) {
        // Counts tiles made, not customers examined, so matches far down a long list are still
        // found.
        if (m_suggestionTiles.size() >= kMaxSuggestionTiles) break;
        const bool match = query.isEmpty() || customer.name.toLower().contains(query) ||
                           customer.phone.value_or(QString()).contains(query);
        if (!match) continue;
        auto* tile = new TavlemListTile(customer.name, m_suggestions->widget());
        tile->setObjectName(QStringLiteral("tx-customer-suggestion"));
        if (customer.phone && !customer.phone->isEmpty()) tile->setSubtitle(*customer.phone);
        m_suggestionColumn->addWidget(tile);
        m_suggestionTiles.append(tile);
        // The customer is captured by value, so the tile keeps its own copy for pick().
        connect(tile, &TavlemListTile::tapped, this, [this, customer] { pick(customer); });
    }
    m_suggestions->setVisible(!m_suggestionTiles.isEmpty());
}

// Sets the selection before the text and raises m_picking meanwhile, so the text change it causes
// is not taken for the user typing another name.
void DebtEntrySheet::pick(const CustomerModel& customer) {
    m_selected = customer;
    m_picking = true;
    m_name->setText(customer.name);
    m_picking = false;
    m_suggestions->hide();
    // The amount comes next, for the keys too: the keyboard host selects it,
    // so typing edits it and Tab leaves it like any field.
    m_amount->setFocus();
    KeyboardNavigationHost::preselect(m_amount);
}

void DebtEntrySheet::setSaving(bool saving) {
    m_saving = saving;
    TransactionsSheet::setSaving(m_save, saving);
}

// Checks run before anything is locked, so a refused input leaves the form editable. After the
// suspension the form may no longer exist, and its members may be touched only through self.
QCoro::Task<void> DebtEntrySheet::save() {
    if (m_saving || inventoryHelpBlocked(this, m_request.help.educationalPreview)) co_return;
    if (m_direction.isEmpty()) {
        TopBarNotice::of(this).showInfo(QStringLiteral("حدد نوع المعاملة أولًا"));
        co_return;
    }
    const QString name = m_name->text().trimmed();
    const QString amountInput = m_amount->text().trimmed();
    std::optional<double> amount = DecimalInput::parse(amountInput);
    // An edit whose amount field was left as shown keeps the stored amount unrounded.
    if (isEdit() && amountInput == amountText(m_request.transaction->amount)) amount = m_request.transaction->amount;
    // Written as "not greater than zero" so that NaN is refused along with zero and negative
    // amounts. The missing value is tested first, because reading an empty optional would be
    // undefined.
    if (name.isEmpty() || !amount || !(*amount > 0)) {
        TopBarNotice::of(this).showInfo(QStringLiteral("يرجى إدخال الاسم والمبلغ"));
        co_return;
    }
    const QString note = composeNote(m_reason->text(), m_note->toPlainText());
    std::optional<CustomerModel> customer = m_selected;
    // Links a name that was typed in full but not picked. The trimmed names must match exactly,
    // including case, unlike in the suggestions, and the first of several namesakes wins.
    if (!customer) {
        for (const CustomerModel& known : std::as_const(m_request.customers))
            if (known.name.trimmed() == name) {
                customer = known;
                break;
            }
    }

    TransactionModel row;
    row.userId = m_request.userId;
    row.name = name;
    row.amount = *amount;
    row.debtType = m_direction;
    row.note = note;
    row.isArchived = false;
    // An edit keeps the id, time and invoice of the old row, so it updates the same entry and
    // holds its place in the statement.
    if (const std::optional<TransactionModel>& old = m_request.transaction) {
        row.id = old->id;
        row.type = old->type.trimmed().isEmpty() ? QStringLiteral("أجل") : old->type;
        // A resolved customer's phone replaces the stored one, even when that customer has none;
        // otherwise the old phone stays.
        row.phone = customer ? customer->phone : old->phone;
        row.timestamp = old->timestamp;
        row.invoiceId = old->invoiceId;
        row.customerId = customer ? std::optional<QString>(customer->id) : old->customerId;
    } else {
        // The id is drawn once and kept in the form, so a retry after a failed save sends the same
        // id and not that of a second transaction.
        if (!m_drawnId) m_drawnId = TransactionRepository::newTransactionId();
        row.id = *m_drawnId;
        row.type = QStringLiteral("أجل");
        row.phone = customer ? customer->phone : std::nullopt;
        row.timestamp = QDateTime::currentDateTime();
        row.customerId = customer ? std::optional<QString>(customer->id) : std::nullopt;
    }

    // Taken before the suspension because the form may be destroyed during the write. The
    // shared_ptr copy also keeps the repository alive until the write ends.
    const QPointer<DebtEntrySheet> self(this);
    const QPointer<GuidedTaskEvents> events = WindowServices::eventsOf(this);
    const std::shared_ptr<TransactionRepository> repository = m_request.repository;
    const bool edit = isEdit();
    const QString direction = m_direction;
    // Locks the form before suspending, so another click returns at the first check in save().
    setSaving(true);
    try {
        // Made outside the co_await expression: g++ 12 destroys its temporaries twice.
        QCoro::Task<TransactionModel> write =
            edit ? repository->updateTransaction(row) : repository->createTransaction(row);
        // An exception from the write surfaces here, so what follows in this block runs only after
        // success.
        co_await std::move(write);
        // Announces new entries only, and uses local copies so that it works even when the form is
        // gone.
        if (!edit && events)
            events->emitEvent(GuidedTaskEventType::creditSaved, {{QStringLiteral("id"), row.id},
                                                                 {QStringLiteral("name"), name},
                                                                 {QStringLiteral("amount"), *amount},
                                                                 {QStringLiteral("direction"), direction}});
        // Returns without unlocking, so the form cannot be saved again while its sheet closes.
        if (self && self->m_sheet) {
            self->m_sheet->finish();
            TopBarNotice::of(self).showSuccess(edit ? QStringLiteral("تم تعديل المعاملة بنجاح ✅")
                                                    : QStringLiteral("تم حفظ المعاملة بنجاح ✅"));
            co_return;
        }
    } catch (const std::exception& e) {
        TopBarNotice::of(self).showError(QStringLiteral("خطأ أثناء الحفظ: ") + errorText(e));
    }
    // Unlocks the form for another try after a failure, with the typed values still in place.
    if (self) self->setSaving(false);
}

namespace {
// Shared by the add and edit openers; whether the request holds a transaction selects the help
// section. The builder copies the request, so it does not depend on the parameter.
QCoro::Task<void> openDebtEntry(QWidget* context, DebtEntryRequest request) {
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [request](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new DebtEntrySheet(request, sheet);
        const QString section = request.transaction ? QStringLiteral("editTransaction") : QStringLiteral("transaction");
        return new TransactionsHelpBody(section, content, request.help);
    };
    const TavlemSheetOptions options = TransactionsSheet::formOptions();
    // The builder and options are locals of this coroutine, so they stay alive until the awaited
    // sheet is done.
    co_await showTavlemModalBottomSheet(context, builder, options);
}
} // namespace

// Drops any transaction the caller left in the request, so the sheet opens for a new entry. It is
// not a coroutine itself: the request is moved into the frame of openDebtEntry(), whose task is
// returned.
QCoro::Task<void> showAddTransactionSheet(QWidget* context, DebtEntryRequest request) {
    request.transaction.reset();
    return openDebtEntry(context, std::move(request));
}

QCoro::Task<void> showEditTransactionSheet(QWidget* context, QList<CustomerModel> customers,
                                           std::optional<CustomerModel> customer, TransactionModel transaction,
                                           std::shared_ptr<TransactionRepository> repository, QString userId,
                                           TransactionsHelpBody::Config help) {
    // The request is filled by position, so these values must follow the order of its fields.
    return openDebtEntry(context, DebtEntryRequest{std::move(customers), std::move(repository), std::move(userId),
                                                   std::move(customer), std::move(transaction), std::move(help)});
}
