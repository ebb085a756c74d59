/*
 * Builds one page of the add sheet that either creates a wallet or POS machine by name or charges
 * a listed one; the kind is fixed at construction. Choices live in members rather than in the
 * widgets: input handlers write them, and refresh() writes them back, on the frame's changed
 * signal and whenever the live list arrives. add() and charge() check the input, mark the frame
 * busy, await the repository, emit a guided-task event, then clear their fields and end busy with
 * a message. applyDraft() sets members without touching widgets, so a refresh() has to follow it.
 */
#include "features/inventory/add_sheets/resource_add_sheet.h"

#include "errors/tavlem_error.h"
#include "features/inventory/add_sheets/add_sheet_frame.h"
#include "repositories/resource_repository.h"
#include "services/guided_task_events.h"
#include "ui/help/help_target_marks.h"
#include "ui/help/page_help.h"
#include "ui/widgets/number_field.h"
#include "ui/window/window_services.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace AddSheetParts;

ResourceAddSheet::ResourceAddSheet(Kind kind, const InventoryDependencies& dependencies, AddSheetFrame* frame)
    : m_kind(kind), m_dependencies(dependencies), m_frame(frame), m_payType(kCash) {
    auto* column = new QVBoxLayout(this);
    const QString page = key();
    const QString prefix = QStringLiteral("add.%1.").arg(page);
    column->addWidget(sectionTitle(machines() ? QStringLiteral("ماكينات POS") : QStringLiteral("المحافظ"), this));
    auto* toggle = m_frame->actionToggle(
        machines() ? QStringLiteral("إضافة ماكينة") : QStringLiteral("إضافة محفظة"),
        machines() ? QStringLiteral("شحن ماكينة") : QStringLiteral("شحن محفظة"),
        [this](int chosen) { m_action = chosen; }, &m_segments);
    markToggle(toggle, m_segments, page);
    column->addWidget(toggle);

    m_addForm = new QWidget(this);
    auto* addColumn = new QVBoxLayout(m_addForm);
    addColumn->setContentsMargins(0, 0, 0, 0);
    m_name = field(machines() ? QStringLiteral("اسم الماكينة") : QStringLiteral("اسم المحفظة"),
                   prefix + QStringLiteral("name"), m_addForm);
    addColumn->addWidget(m_name);
    addColumn->addWidget(
        m_frame->actionButton(QStringLiteral("حفظ"), prefix + QStringLiteral("save"), [this] { return add(); }));
    column->addWidget(m_addForm);

    m_chargeForm = new QWidget(this);
    auto* chargeColumn = new QVBoxLayout(m_chargeForm);
    chargeColumn->setContentsMargins(0, 0, 0, 0);
    m_select = new QComboBox(m_chargeForm);
    m_select->setObjectName(prefix + QStringLiteral("select"));
    m_select->setAccessibleName(machines() ? QStringLiteral("اختر ماكينة") : QStringLiteral("اختر محفظة"));
    m_select->setMinimumHeight(40);
    PageHelpTarget::attach(m_select, prefix + QStringLiteral("select"));
    // The placeholder row holds an empty id and so gets no target. A wallet with the id "w1" gets
    // "coach.wallet.option.w1".
    ComboEntryHelpTargets::attach(m_select, [page](const QModelIndex& entry) {
        const QString id = entry.data(Qt::UserRole).toString();
        return id.isEmpty() ? QString() : QStringLiteral("coach.%1.option.%2").arg(page, id);
    });
    chargeColumn->addWidget(m_select);
    m_amount =
        NumberField::attach(field(QStringLiteral("قيمة الشحن"), prefix + QStringLiteral("amount"), m_chargeForm));
    chargeColumn->addWidget(m_amount);
    m_payment = new QComboBox(m_chargeForm);
    m_payment->setObjectName(prefix + QStringLiteral("payment"));
    m_payment->setAccessibleName(QStringLiteral("طريقة الدفع"));
    m_payment->addItems({kCash, kCredit});
    PageHelpTarget::attach(m_payment, prefix + QStringLiteral("payment"));
    ComboEntryHelpTargets::attach(m_payment, [](const QModelIndex& entry) {
        const QString payType = entry.data().toString();
        if (payType == kCash) return QStringLiteral("coach.payment.cash");
        return payType == kCredit ? QStringLiteral("coach.payment.credit") : QString();
    });
    chargeColumn->addWidget(new QLabel(QStringLiteral("طريقة الدفع"), m_chargeForm));
    chargeColumn->addWidget(m_payment);
    m_person = field(QStringLiteral("اسم المندوب / العميل"), prefix + QStringLiteral("person"), m_chargeForm);
    chargeColumn->addWidget(m_person);
    chargeColumn->addWidget(m_frame->actionButton(QStringLiteral("تأكيد"), prefix + QStringLiteral("confirm"),
                                                  [this] { return charge(); }));
    column->addWidget(m_chargeForm);
    column->addStretch();

    // refresh() sets this box too; m_filling keeps that from being taken for a user's choice. The
    // new type is stored before the frame is told, because refresh() reads m_payType to decide
    // whether the person field shows.
    connect(m_payment, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (m_filling) return;
        m_payType = text;
        m_frame->update();
    });
    // Row 0 is the placeholder and -1 means no row. Neither carries an id, so both leave the
    // stored choice alone.
    connect(m_select, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || index <= 0) return;
        m_selectedId = m_select->itemData(index).toString();
        m_selectedName = m_select->itemText(index);
    });
    connect(m_frame, &AddSheetFrame::changed, this, &ResourceAddSheet::refresh);
    // Watching starts last: its callback runs refresh(), which uses the widgets made above and
    // would meet null pointers if a list were delivered earlier. Both kinds are reduced to id and
    // name, so the rest of the page needs no second path.
    if (machines())
        m_dependencies.machines->watch(this, [this](const QList<POSMachineModel>& list) {
            m_listed.clear();
            for (const POSMachineModel& machine : list) m_listed.append({machine.documentId, machine.name});
            refresh();
        });
    else
        m_dependencies.wallets->watch(this, [this](const QList<WalletModel>& list) {
            m_listed.clear();
            for (const WalletModel& wallet : list) m_listed.append({wallet.documentId, wallet.name});
            refresh();
        });
}

// The key prefixes the draft entries, as in "walletId" or "machineAction", so changing it would
// leave values in stored drafts unread.
QString ResourceAddSheet::key() const { return machines() ? QStringLiteral("machine") : QStringLiteral("wallet"); }

// Writes the members to the widgets. m_filling is up for the whole pass, since clearing and
// refilling the list emits index changes that would otherwise overwrite m_selectedId.
void ResourceAddSheet::refresh() {
    m_filling = true;
    // m_action is used as an index here, so whoever calls setAction() must pass 0 or 1.
    if (m_segments.size() == 2) m_segments[m_action]->setChecked(true);
    m_addForm->setVisible(m_action == Add);
    m_chargeForm->setVisible(m_action == Charge);
    m_payment->setCurrentText(m_payType);
    m_person->setVisible(m_frame->isTouring() || m_payType == kCredit);
    // The list shows its choice only while the chosen one is listed.
    m_select->clear();
    m_select->addItem(machines() ? QStringLiteral("اختر ماكينة") : QStringLiteral("اختر محفظة"), QString());
    int current = 0;
    for (const auto& [id, name] : m_listed) {
        m_select->addItem(name, id);
        // Row 0 is taken by the placeholder: with the ids a and b listed and b chosen, the count
        // is 3 after b is added and row 2 becomes current.
        if (m_selectedId && *m_selectedId == id) current = m_select->count() - 1;
    }
    m_select->setCurrentIndex(current);
    m_filling = false;
}

void ResourceAddSheet::writeDraft(QVariantMap& draft) const {
    const QString prefix = key();
    draft.insert(prefix + QStringLiteral("Action"), m_action);
    draft.insert(prefix + QStringLiteral("Id"), orNull(m_selectedId));
    draft.insert(prefix + QStringLiteral("Name"), orNull(m_selectedName));
    draft.insert(prefix + QStringLiteral("PayType"), m_payType);
}

void ResourceAddSheet::applyDraft(const QVariantMap& draft) {
    const QString prefix = key();
    // Clamped because refresh() indexes the segments with it: a stored 5 becomes 1, and a missing
    // value becomes 0.
    m_action = std::clamp(integerIn(draft, prefix + QStringLiteral("Action")).value_or(0), 0, 1);
    m_selectedId = textIn(draft, prefix + QStringLiteral("Id"));
    m_selectedName = textIn(draft, prefix + QStringLiteral("Name"));
    // A missing or unknown pay type falls back to cash.
    m_payType = draft.value(prefix + QStringLiteral("PayType")).toString() == kCredit ? kCredit : kCash;
}

// Creates the wallet or machine. On failure the typed name stays in its field, so the user can try
// again.
QCoro::Task<void> ResourceAddSheet::add() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) co_return;
    QPointer<ResourceAddSheet> self(this);
    const QPointer<GuidedTaskEvents> events = WindowServices::eventsOf(this);
    // Read before the write: the sheet may be gone when it ends.
    const GuidedTaskEventType added =
        machines() ? GuidedTaskEventType::machineCreated : GuidedTaskEventType::walletCreated;
    m_frame->beginBusy();
    try {
        if (machines())
            co_await m_dependencies.machines->add(name);
        else
            co_await m_dependencies.wallets->add(name);
        const QVariantMap data{{QStringLiteral("name"), name}};
        // Emitted before the check of self: the record exists by now, even if the sheet was closed
        // during the write.
        if (events) events->emitEvent(added, data);
        if (!self) co_return;
        m_name->clear();
        m_frame->updateDraftAfterCommit();
        m_frame->endBusyWith(QStringLiteral("تم الإضافة بنجاح ✅"));
    } catch (const std::exception& error) {
        if (!self) co_return;
        m_frame->endBusyWith(QStringLiteral("خطأ: ") + errorText(error));
    }
}

QCoro::Task<void> ResourceAddSheet::charge() {
    // Id and name are copied, because the members can change while the write is awaited.
    const std::optional<QString> id = m_selectedId;
    const std::optional<QString> name = m_selectedName;
    const double amount = number(m_amount);
    // A missing choice, zero, a negative or a non-finite amount ends quietly, before anything is
    // marked busy.
    if (!id || !name || !std::isfinite(amount) || amount <= 0) co_return;
    // A choice no longer listed (removed, or from an older draft) counts as none.
    if (std::none_of(m_listed.begin(), m_listed.end(), [&](const auto& listed) { return listed.first == *id; }))
        co_return;
    QPointer<ResourceAddSheet> self(this);
    const QPointer<GuidedTaskEvents> events = WindowServices::eventsOf(this);
    const GuidedTaskEventType charged =
        machines() ? GuidedTaskEventType::machineCharged : GuidedTaskEventType::walletCharged;
    m_frame->beginBusy();
    try {
        const QString person = m_person->text().trimmed();
        // Thrown inside the try so that the catch below shows the text and ends the busy state, as
        // it does for a failed write.
        if (m_payType == kCredit && person.isEmpty()) throw BusinessError(QStringLiteral("اكتب اسم المندوب / العميل"));
        ResourceChargeRequest request;
        request.resourceId = *id;
        request.resourceName = *name;
        request.amount = amount;
        request.payType = m_payType;
        request.personName = person;
        if (machines())
            co_await m_dependencies.machines->charge(request);
        else
            co_await m_dependencies.wallets->charge(request);
        const QVariantMap data{
            {QStringLiteral("id"), *id}, {QStringLiteral("name"), *name}, {QStringLiteral("amount"), amount}};
        if (events) events->emitEvent(charged, data);
        if (!self) co_return;
        // Amount and person are cleared before the draft is updated, so that it does not keep
        // input that has just been recorded. The chosen wallet or machine stays selected for
        // another charge.
        m_amount->clear();
        m_person->clear();
        m_frame->updateDraftAfterCommit();
        m_frame->endBusyWith(QStringLiteral("تمت العملية ✅"));
    } catch (const std::exception& error) {
        if (!self) co_return;
        m_frame->endBusyWith(QStringLiteral("خطأ: ") + errorText(error));
    }
}
