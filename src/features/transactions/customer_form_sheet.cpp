/*
 * Builds the form that adds or edits one customer and writes the result through the repository.
 * The constructor lays out the fields and fills them from the initial customer, if there is one. A
 * click on the button runs save(), which checks the name, assembles a model, suspends during the
 * write, and then closes the sheet or unlocks the button again. The widget can be destroyed while
 * the write is pending, so save() copies what it needs into locals beforehand and checks its
 * guarded pointer afterwards.
 */
#include "features/transactions/customer_form_sheet.h"

#include "errors/tavlem_error.h"
#include "features/transactions/transactions_widgets.h"
#include "repositories/customer_repository.h"
#include "services/guided_task_events.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/window/window_services.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
// An emptied field is stored as absent, not as an empty string. Callers trim first, so a field
// holding only blanks also becomes absent.
std::optional<QString> optionalText(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}
} // namespace

// The arguments are moved away in the initializer list, so the body must read m_initial and not
// initialCustomer.
CustomerFormSheet::CustomerFormSheet(std::shared_ptr<CustomerRepository> repository, QString userId,
                                     std::optional<CustomerModel> initialCustomer, TavlemBottomSheet* sheet,
                                     bool educationalPreview)
    : QWidget(sheet), m_repository(std::move(repository)), m_userId(std::move(userId)),
      m_initial(std::move(initialCustomer)), m_sheet(sheet), m_preview(educationalPreview) {
    setObjectName(QStringLiteral("customer-form-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 8);
    column->setSpacing(5);
    column->addWidget(TransactionsSheet::grabber(this), 0, Qt::AlignHCenter);
    column->addWidget(
        TransactionsSheet::title(m_initial ? QStringLiteral("تعديل العميل") : QStringLiteral("إضافة عميل جديد"), this));
    m_name = TransactionsSheet::field(QStringLiteral("customer-name"), QStringLiteral("الاسم"), column, this);
    m_phone = TransactionsSheet::field(QStringLiteral("customer-phone"), QStringLiteral("رقم الهاتف"), column, this);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_address = TransactionsSheet::field(QStringLiteral("customer-address"), QStringLiteral("العنوان"), column, this);
    m_note = TransactionsSheet::noteField(QStringLiteral("customer-note"), column, this);
    PageHelpTarget::attach(m_name, QStringLiteral("customer.name"));
    PageHelpTarget::attach(m_phone, QStringLiteral("customer.phone"));
    PageHelpTarget::attach(m_address, QStringLiteral("customer.address"));
    PageHelpTarget::attach(m_note, QStringLiteral("customer.note"));
    m_save =
        TransactionsSheet::saveButton(sheet, QStringLiteral("customer-save"), QStringLiteral("customer.save"), this);
    // A QCoro task starts at once and keeps running after its handle is dropped, so the slot need
    // not hold on to it.
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        auto task = save();
        Q_UNUSED(task);
    });

    // Absent values show as empty fields, which optionalText() turns back into absent ones on
    // saving.
    if (m_initial) {
        m_name->setText(m_initial->name);
        m_phone->setText(m_initial->phone.value_or(QString()));
        m_address->setText(m_initial->address.value_or(QString()));
        m_note->setPlainText(m_initial->note.value_or(QString()));
    }
}

// Keeps the flag and the button in step; the flag is what makes save() refuse a second run.
void CustomerFormSheet::setSaving(bool saving) {
    m_saving = saving;
    TransactionsSheet::setSaving(m_save, saving);
}

QCoro::Task<void> CustomerFormSheet::save() {
    if (m_saving || inventoryHelpBlocked(this, m_preview)) co_return;
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        TopBarNotice::of(this).showInfo(QStringLiteral("يرجى إدخال اسم العميل"));
        co_return;
    }
    CustomerModel customer;
    // Editing keeps the record's id, while a new customer goes out with an empty one.
    customer.id = m_initial ? m_initial->id : QString();
    customer.userId = m_userId;
    customer.name = name;
    customer.phone = optionalText(m_phone->text().trimmed());
    customer.address = optionalText(m_address->text().trimmed());
    customer.note = optionalText(m_note->toPlainText().trimmed());
    customer.createdAt = QDateTime::currentDateTime();
    const bool edit = m_initial.has_value();
    // The QPointers turn null if their objects die during the write, and the shared_ptr copy keeps
    // the repository alive even if the form is gone.
    const QPointer<CustomerFormSheet> self(this);
    const QPointer<GuidedTaskEvents> events = WindowServices::eventsOf(this);
    const std::shared_ptr<CustomerRepository> repository = m_repository;
    // Must come before the suspension, or a second click during the write would start another one.
    setSaving(true);
    try {
        // Made outside the co_await expression: g++ 12 destroys its temporaries twice.
        QCoro::Task<void> write = repository->upsertCustomer(customer, customer.id);
        // A failed write rethrows here and jumps to the catch block, so the event and the success
        // notice follow only a completed write.
        co_await std::move(write);
        // Does not depend on the form, so a customer created after the form was destroyed is still
        // announced.
        if (!edit && events) events->emitEvent(GuidedTaskEventType::customerCreated, {{QStringLiteral("name"), name}});
        // Leaving without unlocking is deliberate in effect: m_saving stays true, so the closing
        // form cannot save again.
        if (self && self->m_sheet) {
            self->m_sheet->finish();
            TopBarNotice::of(self).showSuccess(edit ? QStringLiteral("تم تعديل العميل بنجاح ✅")
                                                    : QStringLiteral("تم إضافة العميل بنجاح ✅"));
            co_return;
        }
    } catch (const std::exception& e) {
        TopBarNotice::of(self).showError(QStringLiteral("خطأ أثناء الحفظ: ") + errorText(e));
    }
    // Reached after a failure, or when the sheet is gone but the form still exists.
    if (self) self->setSaving(false);
}

QCoro::Task<void> showAddCustomerSheet(QWidget* context, std::shared_ptr<CustomerRepository> repository, QString userId,
                                       std::optional<CustomerModel> initialCustomer,
                                       TransactionsHelpBody::Config help) {
    // Captures by value, so the builder has its own copies and does not refer to the parameters.
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [repository, userId, initialCustomer,
                                                                 help](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new CustomerFormSheet(repository, userId, initialCustomer, sheet, help.educationalPreview);
        const QString section = initialCustomer ? QStringLiteral("editCustomer") : QStringLiteral("customer");
        return new TransactionsHelpBody(section, content, help);
    };
    const TavlemSheetOptions options = TransactionsSheet::formOptions();
    co_await showTavlemModalBottomSheet(context, builder, options);
}
