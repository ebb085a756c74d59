/*
 * Builds the sheet that receives a new repair job or edits a stored one, and stores the result.
 * The constructor fills the widgets from the job, builtJob() reads them back into a model, and
 * save() checks that model before handing it to the caller's route or the repository. A lock
 * pattern is held in members beside the password field, so each change of it has to be followed by
 * refreshPassword(). Dialogs and storage are awaited coroutines during which the form can be
 * destroyed, hence the QPointer to itself that they hold.
 */
#include "features/maintenance/maintenance_form_sheet.h"

#include "errors/tavlem_error.h"
#include "features/maintenance/maintenance_countdown.h"
#include "features/maintenance/maintenance_help_body.h"
#include "features/maintenance/maintenance_job_sheets.h"
#include "money/decimal_input.h"
#include "repositories/maintenance_repository.h"
#include "services/barcode_print_service.h"
#include "services/guided_task_events.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/manual_entry_owner.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/right_to_left_text.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_eye_button.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/window/window_services.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Rounds to the nearest whole number, halves away from zero: 99.5 becomes "100".
QString wholeText(double amount) { return QString::number(qint64(std::llround(amount))); }
// A typed amount; what is not a number counts as 0.
double amountOf(const QString& text) { return DecimalInput::parse(text.trimmed()).value_or(0.0); }

// A field with its name before it on the same line (the form keeps its height):
// a placeholder alone disappears once the field holds a figure, and the two
// amounts side by side look alike.
QHBoxLayout* captioned(QLineEdit* edit, const QString& label) {
    edit->setAccessibleName(label);
    auto* caption = new QLabel(label, edit->parentWidget());
    // The caption's name derives from the edit's, so the edit needs its object name before this
    // call: "form.price" gives "form.price.label".
    caption->setObjectName(edit->objectName() + QStringLiteral(".label"));
    caption->setBuddy(edit);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(caption);
    row->addWidget(edit, 1);
    return row;
}
} // namespace

MaintenanceFormSheet::MaintenanceFormSheet(TavlemBottomSheet* sheet, std::optional<MaintenanceModel> existing,
                                           std::shared_ptr<MaintenanceRepository> repository,
                                           PdfPrintRouter* printRouter, SaveRoute onSave, bool educationalPreview)
    : m_sheet(sheet), m_existing(std::move(existing)), m_repository(std::move(repository)), m_printRouter(printRouter),
      m_onSave(std::move(onSave)), m_educational(educationalPreview) {
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("maintenance-form"));
    // field() and area() append to this layout through layout(), so it must exist before the first
    // of those calls, and the order of the calls is the order on screen.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 8, 20, 8);
    layout->setSpacing(6);
    // For a new job a default model supplies the starting values, so the widgets below are filled
    // the same way in both cases.
    const MaintenanceModel job = m_existing.value_or(MaintenanceModel{});
    auto* title = new QLabel(m_existing ? QStringLiteral("تعديل جهاز صيانة  #") + QString::number(job.serialNumber)
                                        : QStringLiteral("إضافة جهاز صيانة"),
                             this);
    title->setFont(TavlemTheme::font(18, QFont::Bold));
    auto* header = new QHBoxLayout();
    m_close = new TavlemRaisedButton(QStringLiteral("✕"), this);
    m_close->setObjectName(QStringLiteral("coach.maintenance.close"));
    m_close->setToolTip(QStringLiteral("إغلاق نموذج الصيانة"));
    m_close->setAccessibleName(QStringLiteral("إغلاق نموذج الصيانة"));
    m_close->setFocusPolicy(Qt::NoFocus); // the sheet opens in the name field
    PageHelpTarget::attach(m_close, m_close->objectName());
    header->addWidget(m_close);
    header->addWidget(title, 1);
    layout->addLayout(header);
    // Closes without a value, while a completed save finishes the sheet with true.
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_sheet->finish(); });

    m_name = field(QStringLiteral("form.name"), QStringLiteral("اسم العميل *"), job.customerName);
    m_phone = field(QStringLiteral("form.phone"), QStringLiteral("رقم الهاتف"), job.customerPhone);
    m_model = field(QStringLiteral("form.model"), QStringLiteral("نوع الجهاز *"), job.deviceModel);

    // The unlock code: shown only to those who may see it, masked until the eye reveals it.
    m_showCode = !m_existing || maySeeUnlockCode();
    // The model keeps a typed code and a pattern in the same password member, told apart by
    // isPattern. The form splits them: a pattern goes to m_pattern and the line edit stays empty,
    // and builtJob() joins them again.
    m_patternMode = job.isPattern;
    m_pattern = job.isPattern ? job.password : QString();
    auto* codeRow = new QHBoxLayout();
    m_password = new QLineEdit(job.isPattern ? QString() : job.password, this);
    m_password->setObjectName(QStringLiteral("form.password"));
    m_password->setPlaceholderText(QStringLiteral("الباسورد"));
    ManualEntryOwner::attach(m_password);
    PageHelpTarget::attach(m_password, m_password->objectName());
    codeRow->addWidget(m_password, 1);
    // Only a stored job gets the eye. Without one refreshPassword() shows plain text, so the code
    // of a new job is readable while it is typed.
    if (m_existing) {
        m_eye = new TavlemEyeButton(false, QStringLiteral("إظهار كلمة السر"), this);
        m_eye->setObjectName(QStringLiteral("form.password.eye"));
        codeRow->addWidget(m_eye);
        connect(m_eye, &QAbstractButton::clicked, this, [this] {
            // The eye holds the visibility state and refreshPassword() reads it, so the toggle has
            // to come first.
            m_eye->setGuardedVisible(!m_eye->isGuardedVisible());
            refreshPassword();
        });
    }
    auto* patternButton = new TavlemRaisedButton(QStringLiteral("نمط"), this);
    patternButton->setObjectName(QStringLiteral("form.pattern"));
    codeRow->addWidget(patternButton);
    auto* clearPattern = new TavlemRaisedButton(QStringLiteral("حذف النمط"), this);
    clearPattern->setObjectName(QStringLiteral("form.pattern.clear"));
    codeRow->addWidget(clearPattern);
    layout->addLayout(codeRow);
    // The click handler returns as soon as the coroutine first suspends. A QCoro task runs on
    // after its handle is dropped, so the local variable neither waits for it nor cancels it.
    connect(patternButton, &QAbstractButton::clicked, this, [this] {
        auto task = openPatternSheet();
        Q_UNUSED(task);
    });
    // Empties the typed text as well as the pattern, so saving afterwards stores an empty code.
    connect(clearPattern, &QAbstractButton::clicked, this, [this] {
        m_patternMode = false;
        m_pattern.clear();
        m_password->clear();
        refreshPassword();
    });
    // Typing a code replaces a recorded pattern. textEdited fires for user input only, so the
    // clear() calls made by the form itself do not drop the pattern; textChanged here would lose
    // it as soon as refreshPassword() emptied a filled field.
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.isEmpty() && m_patternMode) {
            m_patternMode = false;
            m_pattern.clear();
        }
    });
    // The casts give the list a single element type, which the range loop needs to deduce it.
    for (QWidget* code :
         {static_cast<QWidget*>(m_password), static_cast<QWidget*>(patternButton), static_cast<QWidget*>(clearPattern)})
        code->setVisible(m_showCode);
    if (m_eye) m_eye->setVisible(m_showCode);

    m_problem = area(QStringLiteral("form.problem"), QStringLiteral("العطل *"), job.problem);
    auto* deliveryRow = new QHBoxLayout();
    m_delivery = new QLineEdit(job.deliveryDate, this);
    m_delivery->setObjectName(QStringLiteral("form.delivery"));
    m_delivery->setPlaceholderText(QStringLiteral("موعد التسليم"));
    // Read-only to the keyboard: the text is either the stored one or what pickDelivery() writes,
    // so a new entry is in a form that MaintenanceCountdown can parse.
    m_delivery->setReadOnly(true);
    PageHelpTarget::attach(m_delivery, m_delivery->objectName());
    auto* pick = new TavlemRaisedButton(QStringLiteral("اختيار الموعد"), this);
    pick->setObjectName(QStringLiteral("form.delivery.pick"));
    deliveryRow->addWidget(m_delivery, 1);
    deliveryRow->addWidget(pick);
    layout->addLayout(deliveryRow);
    connect(pick, &QAbstractButton::clicked, this, [this] {
        auto task = pickDelivery();
        Q_UNUSED(task);
    });
    m_note = area(QStringLiteral("form.note"), QStringLiteral("ملاحظات"), job.note);

    auto* money = new QHBoxLayout();
    // A new job starts with an empty total rather than "0", which lets save() tell a total that
    // was never entered from one of zero.
    m_total = new QLineEdit(m_existing ? wholeText(job.totalPrice) : QString(), this);
    m_total->setObjectName(QStringLiteral("form.price"));
    m_deposit = new QLineEdit(m_existing ? wholeText(job.deposit) : QString(), this);
    m_deposit->setObjectName(QStringLiteral("form.deposit"));
    money->addLayout(captioned(m_total, QStringLiteral("الإجمالي *")), 1);
    money->addLayout(captioned(m_deposit, QStringLiteral("العربون")), 1);
    // The starting texts were set before these connections, so they do not call refreshPreview()
    // while m_preview is still to be created. textChanged also reports changes made by code, which
    // keeps the balance in step with them.
    for (QLineEdit* amount : {m_total, m_deposit}) {
        NumberField::attach(amount);
        ManualEntryOwner::attach(amount);
        PageHelpTarget::attach(amount, amount->objectName());
        connect(amount, &QLineEdit::textChanged, this, &MaintenanceFormSheet::refreshPreview);
    }
    layout->addLayout(money);
    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("form.balance"));
    PageHelpTarget::attach(m_preview, m_preview->objectName());
    layout->addWidget(m_preview);

    auto* accessoriesCard = new QWidget(this);
    accessoriesCard->setObjectName(QStringLiteral("form.accessories"));
    PageHelpTarget::attach(accessoriesCard, accessoriesCard->objectName());
    auto* accessoriesColumn = new QVBoxLayout(accessoriesCard);
    accessoriesColumn->setContentsMargins(0, 0, 0, 0);
    auto* accessories = new QLabel(QStringLiteral("ملحقات الجهاز"), accessoriesCard);
    accessories->setFont(TavlemTheme::font(14, QFont::Bold));
    accessoriesColumn->addWidget(accessories);
    layout->addWidget(accessoriesCard);
    auto* checks = new QHBoxLayout();
    m_case = new QCheckBox(QStringLiteral("جراب"), accessoriesCard);
    m_case->setChecked(job.hasCase);
    m_memory = new QCheckBox(QStringLiteral("ميموري"), accessoriesCard);
    m_memory->setChecked(job.hasMemory);
    m_oneSim = new QCheckBox(QStringLiteral("1 SIM"), accessoriesCard);
    m_oneSim->setChecked(job.simCount == 1);
    m_twoSim = new QCheckBox(QStringLiteral("2 SIM"), accessoriesCard);
    m_twoSim->setChecked(job.simCount == 2);
    // At most one SIM box is checked.
    connect(m_oneSim, &QCheckBox::toggled, this, [this](bool on) {
        // Unchecking the other box emits toggled(false), which its handler ignores, so the two
        // handlers do not call each other in a loop. Both boxes may be off.
        if (on) m_twoSim->setChecked(false);
    });
    connect(m_twoSim, &QCheckBox::toggled, this, [this](bool on) {
        if (on) m_oneSim->setChecked(false);
    });
    for (QCheckBox* box : {m_case, m_memory, m_oneSim, m_twoSim}) checks->addWidget(box);
    accessoriesColumn->addLayout(checks);

    // Without the right to change them, the details of a stored job are read-only.
    if (m_existing && !PermissionAccess::can(QStringLiteral("maintenance.update"))) {
        for (QLineEdit* text : {m_name, m_phone, m_model, m_password}) text->setReadOnly(true);
        for (QPlainTextEdit* text : {m_problem, m_note}) text->setReadOnly(true);
    }

    m_save = new TavlemRaisedButton(m_existing ? QStringLiteral("تحديث البيانات") : QStringLiteral("حفظ"), this);
    m_save->setObjectName(QStringLiteral("form.save"));
    m_save->setPrimary(true);
    m_save->setMinimumHeight(52);
    PageHelpTarget::attach(m_save, QStringLiteral("form.save"));
    // The button is handed to the sheet's pinned actions instead of this form's layout, so it is
    // not among the rows added above.
    sheet->pinActions(QBoxLayout::TopToBottom, QMargins(20, 4, 20, 16))->addWidget(m_save);
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        auto task = save();
        Q_UNUSED(task);
    });
    // These run last because they read the eye, the pattern state, both amounts and the preview
    // label, which must exist by then.
    refreshPassword();
    refreshPreview();
}

// Creates a one-line entry and appends it to the form's layout. The object name also serves as its
// page help target, so renaming a field changes both.
QLineEdit* MaintenanceFormSheet::field(const QString& objectName, const QString& label, const QString& text) {
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(label);
    ManualEntryOwner::attach(edit);
    PageHelpTarget::attach(edit, objectName);
    layout()->addWidget(edit);
    return edit;
}

QPlainTextEdit* MaintenanceFormSheet::area(const QString& objectName, const QString& label, const QString& text) {
    auto* edit = new QPlainTextEdit(this);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(label);
    // Tab moves on to the next field, as in the one-line entries, instead of inserting a tab
    // character into the text.
    edit->setTabChangesFocus(true);
    edit->setFixedHeight(58);
    edit->setPlainText(text);
    setRightToLeftText(edit);
    ManualEntryOwner::attach(edit);
    PageHelpTarget::attach(edit, objectName);
    layout()->addWidget(edit);
    return edit;
}

// Brings the password field in line with the eye and m_patternMode, and must be called after
// either changes. In pattern mode the field is emptied and only its placeholder tells that a
// pattern is recorded; the pattern itself stays in m_pattern.
void MaintenanceFormSheet::refreshPassword() {
    const bool revealed = !m_eye || m_eye->isGuardedVisible();
    m_password->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    m_password->setPlaceholderText(m_patternMode ? QStringLiteral("تم تسجيل نمط ✅") : QStringLiteral("الباسورد"));
    if (m_patternMode) m_password->clear();
}

// Total, deposit and remainder as whole amounts: 500 and 200 leave 300. Empty fields count as 0. A
// deposit above the total shows a negative remainder here, such as -100 for 500 and 600, and
// save() refuses it.
QStringList MaintenanceFormSheet::previewTexts() const {
    const double total = amountOf(m_total->text());
    const double deposit = amountOf(m_deposit->text());
    return {QStringLiteral("اجمالي: ") + wholeText(total), QStringLiteral("عربون: ") + wholeText(deposit),
            QStringLiteral("متبقي: ") + wholeText(total - deposit)};
}

void MaintenanceFormSheet::refreshPreview() { m_preview->setText(previewTexts().join(QStringLiteral("   |   "))); }

// openPatternSheet(), pickDelivery() and save() ask this first and return before opening or
// storing anything when it is true.
bool MaintenanceFormSheet::helpBlocked() const { return inventoryHelpBlocked(this, m_educational); }

QCoro::Task<void> MaintenanceFormSheet::openPatternSheet() {
    if (helpBlocked()) co_return;
    // The form can be destroyed while the pattern sheet is open. The pointer then turns null, and
    // no member may be touched after the co_await without checking it.
    const QPointer<MaintenanceFormSheet> self(this);
    const QString current = m_pattern;
    const MaintenanceHelpOptions help{.parentTitle = QStringLiteral("استلام جهاز صيانة")};
    const std::optional<QString> pattern = co_await showMaintenancePatternSheet(this, current, help);
    // A sheet closed without an answer leaves the earlier pattern or typed code as it was.
    if (!self || !pattern) co_return;
    // The mode is set before refreshPassword(), which chooses the placeholder by it.
    m_patternMode = true;
    m_pattern = *pattern;
    m_password->clear();
    refreshPassword();
}

QCoro::Task<void> MaintenanceFormSheet::pickDelivery() {
    if (helpBlocked()) co_return;
    const QPointer<MaintenanceFormSheet> self(this);
    // Built before the co_await: g++ 12 destroys temporaries of a co_await expression twice.
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget(sheet);
        content->setLayoutDirection(Qt::RightToLeft);
        auto* layout = new QVBoxLayout(content);
        auto* calendar = new QCalendarWidget(content);
        calendar->setObjectName(QStringLiteral("delivery-calendar"));
        const QDate today = QDate::currentDate();
        // Runs from 1 January two years back to 1 January five years ahead: in 2025 that is
        // 1/1/2023 to 1/1/2030. Past days can be chosen too.
        calendar->setDateRange(QDate(today.year() - 2, 1, 1), QDate(today.year() + 5, 1, 1));
        calendar->setSelectedDate(today);
        auto* time = new QTimeEdit(QTime(QTime::currentTime().hour(), QTime::currentTime().minute()), content);
        time->setObjectName(QStringLiteral("delivery-time"));
        time->setDisplayFormat(QStringLiteral("hh:mm"));
        layout->addWidget(calendar);
        layout->addWidget(time);
        auto* confirm = new TavlemRaisedButton(QStringLiteral("تأكيد"), content);
        confirm->setPrimary(true);
        sheet->pinActions(QBoxLayout::TopToBottom, QMargins(20, 4, 20, 16))->addWidget(confirm);
        // The chosen moment leaves the sheet as its result, which the co_await below receives as a
        // QVariant.
        QObject::connect(confirm, &QAbstractButton::clicked, sheet,
                         [sheet, calendar, time] { sheet->finish(QDateTime(calendar->selectedDate(), time->time())); });
        return content;
    };
    const TavlemSheetOptions options = TavlemSheetOptions{.maxWidth = 520};
    const QVariant picked = co_await showTavlemModalBottomSheet(this, builder, options);
    // A dismissed sheet yields no valid date-time, and the earlier delivery text then stays. The
    // check of self comes first because the form may have gone in the meantime.
    if (!self || !picked.canConvert<QDateTime>() || !picked.toDateTime().isValid()) co_return;
    m_delivery->setText(MaintenanceCountdown::deliveryText(picked.toDateTime()));
}

// Starts from the stored job, so whatever the form does not show, such as the serial number and
// the status, passes through an edit unchanged. It only reads the widgets; the checks are made in
// save().
MaintenanceModel MaintenanceFormSheet::builtJob() const {
    MaintenanceModel job = m_existing.value_or(MaintenanceModel{});
    job.customerName = m_name->text().trimmed();
    job.customerPhone = m_phone->text().trimmed();
    job.deviceModel = m_model->text().trimmed();
    job.problem = m_problem->toPlainText().trimmed();
    job.deliveryDate = m_delivery->text().trimmed();
    job.note = m_note->toPlainText().trimmed();
    // A form that hides the code keeps the stored one.
    if (m_showCode) {
        job.isPattern = m_patternMode;
        // The pattern is stored exactly as the pattern sheet returned it, while a typed code loses
        // its outer spaces.
        job.password = m_patternMode ? m_pattern : m_password->text().trimmed();
    }
    job.hasCase = m_case->isChecked();
    job.hasMemory = m_memory->isChecked();
    // Neither box checked means 0, and the boxes exclude each other, so the order of the tests
    // does not matter.
    job.simCount = m_oneSim->isChecked() ? 1 : m_twoSim->isChecked() ? 2 : 0;
    job.totalPrice = amountOf(m_total->text());
    job.deposit = amountOf(m_deposit->text());
    // Only a new job is given its first status; an edit must not send a job that has moved on back
    // to repair.
    if (!m_existing) job.status = QStringLiteral("REPAIRING");
    return job;
}

// Checks the entries, locks the form, stores the job, announces it, then offers a label. Failures
// before the job is stored leave the form open for another try; a failure after that is only
// reported, and the sheet still closes as saved.
QCoro::Task<void> MaintenanceFormSheet::save() {
    // m_saving stops a second click from storing the job twice while the first save is still
    // suspended.
    if (m_saving || helpBlocked()) co_return;
    // The total is tested as text because amountOf() turns an empty field into 0: a typed "0"
    // passes, an empty field does not.
    if (m_name->text().trimmed().isEmpty() || m_model->text().trimmed().isEmpty() ||
        m_problem->toPlainText().trimmed().isEmpty() || m_total->text().trimmed().isEmpty()) {
        TopBarNotice::of(this).showInfo(QStringLiteral("برجاء ملء الحقول الأساسية"));
        co_return;
    }
    MaintenanceModel job = builtJob();
    // The finiteness tests are needed because each comparison with NaN is false and would let it
    // through. A deposit equal to the total is accepted, so 500 of 500 passes and 600 of 500 does
    // not.
    if (!std::isfinite(job.totalPrice) || !std::isfinite(job.deposit) || job.totalPrice < 0 || job.deposit < 0 ||
        job.deposit > job.totalPrice) {
        TopBarNotice::of(this).showError(QStringLiteral("أدخل إجماليًا وعربونًا صحيحين، والعربون لا يتجاوز الإجمالي"));
        co_return;
    }
    const QPointer<MaintenanceFormSheet> self(this);
    // Looked up before the first co_await, while the form surely exists, so that the event can
    // still be sent if the form closes during the save.
    const QPointer<GuidedTaskEvents> events = WindowServices::eventsOf(this);
    m_saving = true;
    m_save->setEnabled(false);
    m_close->setEnabled(false);
    // No tour starts while the job is being stored.
    MaintenanceHelpBody::setCanStartAround(this, false);
    try {
        // A caller's save route takes precedence over the repository, for stored and new jobs
        // alike.
        if (m_onSave) {
            co_await m_onSave(job);
        } else if (m_existing) {
            co_await m_repository->updateMaintenance(job);
        } else {
            // The returned job replaces the local one, so the event and the label below use the
            // record as addMaintenance() gave it back, including its serial number.
            job = co_await m_repository->addMaintenance(job);
        }
    } catch (const std::exception& e) {
        TopBarNotice::of(self).showError(QStringLiteral("تعذر الحفظ: ") + errorText(e));
        if (self) {
            // Undoes each of the locks set before the try block; a lock added there needs its
            // release here, or a failed save would leave the form stuck.
            m_saving = false;
            m_save->setEnabled(true);
            m_close->setEnabled(true);
            MaintenanceHelpBody::setCanStartAround(this, true);
        }
        co_return;
    }
    // The job is stored: nothing after this may reopen the save.
    if (events)
        events->emitEvent(GuidedTaskEventType::maintenanceSaved,
                          {{QStringLiteral("name"), job.customerName}, {QStringLiteral("serial"), job.serialNumber}});
    TopBarNotice::of(self).showSuccess(m_existing ? QStringLiteral("تم التحديث ✅")
                                                  : QStringLiteral("تم حفظ عملية الصيانة ✅"));
    // With the form gone there is nothing to ask the label question over, and the job is already
    // stored.
    if (!self) co_return;
    const MaintenanceQuestion labelQuestion{QStringLiteral("تم الحفظ بنجاح"),
                                            QStringLiteral("هل تريد طباعة ملصق معلومات الجهاز الآن؟"),
                                            QStringLiteral("ليس الآن"), QStringLiteral("تأكيد")};
    const bool printLabel = co_await askMaintenanceQuestion(this, labelQuestion);
    if (printLabel) {
        // Printing has its own try block so that its failure is reported as a print failure, not
        // as a failed save, and the sheet still finishes with true.
        try {
            BarcodePrintService labels(*m_printRouter);
            co_await labels.printMaintenanceLabel(job);
        } catch (const std::exception& e) {
            TopBarNotice::of(self).showError(QStringLiteral("تم الحفظ، لكن تعذرت طباعة الملصق: ") + errorText(e));
        }
    }
    // Checked again because the question and the printing both suspend, and the form may have
    // closed during either.
    if (self) m_sheet->finish(true);
}

// Opens the form in a sheet with page help and completes when that sheet's task does. The value
// the form finishes with is not passed on, so a caller that needs the saved job has to supply
// onSave.
QCoro::Task<void> showAddEditMaintenanceSheet(QWidget* context, std::optional<MaintenanceModel> existing,
                                              std::shared_ptr<MaintenanceRepository> repository,
                                              PdfPrintRouter* printRouter, MaintenanceFormSheet::SaveRoute onSave,
                                              MaintenanceHelpOptions help) {
    const bool preview = help.educationalPreview;
    // Captures copies, so the builder does not depend on this function's parameters whenever the
    // sheet calls it.
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [existing, repository, printRouter, onSave,
                                                                 preview](TavlemBottomSheet* sheet) -> QWidget* {
        return new MaintenanceFormSheet(sheet, existing, repository, printRouter, onSave, preview);
    };
    // The presence of a stored job picks the help section, by the same test that makes the form
    // choose between editing and adding.
    const QString section = existing ? QStringLiteral("edit") : QStringLiteral("add");
    co_await showMaintenanceHelpSheet(context, builder, section, help);
}
