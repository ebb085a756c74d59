/*
 * Builds the sheets opened from a repair job: its action menu, its details, the unlock pattern
 * grid and yes/no questions, and it also runs a delivery and reports the outcome. Each sheet
 * function hands a builder to the modal layer, waits, and converts the value passed to the sheet's
 * finish() into its own result. The menu does not carry out the action chosen; it returns the name
 * to its caller. Content is built after the call has begun, so builders capture copies, and
 * widgets that may vanish during a wait are held by QPointer. In the tour-framed sheets, buttons
 * that close, print or open something first ask whether help blocks them.
 */
#include "features/maintenance/maintenance_job_sheets.h"

#include "errors/tavlem_error.h"
#include "features/maintenance/maintenance_help_body.h"
#include "features/maintenance/maintenance_pdf_preview.h"
#include "features/maintenance/pattern_lock_widget.h"
#include "repositories/maintenance_repository.h"
#include "services/barcode_print_service.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/audit_actor_chip.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_eye_button.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Text of blanks alone also becomes "-", and outer blanks are dropped: "  Ali " shows as "Ali".
QString orDash(const QString& text) { return text.trimmed().isEmpty() ? QStringLiteral("-") : text.trimmed(); }
// Rounds halves away from zero, so 249.5 shows as "250". Going through an integer also avoids the
// exponent form that QString::number gives large doubles, such as "1.23457e+06" for 1234567.
QString whole(double amount) { return QString::number(qint64(std::llround(amount))); }

QLabel* textLine(const QString& text, QWidget* parent, const QString& style = {}, int size = 15, bool bold = false) {
    auto* label = new QLabel(text, parent);
    // QLabel guesses the format by default, so a customer's text containing something like <b>
    // would be rendered as markup. Plain text shows it as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TavlemTheme::font(size, bold ? QFont::Bold : QFont::Normal));
    if (!style.isEmpty()) label->setStyleSheet(style);
    return label;
}

// Returns the widget and hands its layout back through `layout`, which must not be null. The
// widget is a child of `parent`, and its contents go in through that layout.
QWidget* column(QWidget* parent, QVBoxLayout** layout) {
    auto* content = new QWidget(parent);
    // Child widgets inherit this direction, so horizontal rows inside the column also start from
    // the right.
    content->setLayoutDirection(Qt::RightToLeft);
    *layout = new QVBoxLayout(content);
    (*layout)->setContentsMargins(20, 12, 20, 12);
    (*layout)->setSpacing(8);
    return content;
}

// Marks `control` as the tour's target `id`; returns it for the layout.
QWidget* helpTarget(QWidget* control, const char* id) {
    // The id must equal the one in the tour's step list, or the step finds no control to point at.
    PageHelpTarget::attach(control, QString::fromUtf8(id));
    return control;
}

// Used by the question sheet, which opens without a tour; the other sheets get their options from
// showMaintenanceHelpSheet.
TavlemSheetOptions sheetOptions(int maxWidth) {
    TavlemSheetOptions options;
    options.maxWidth = maxWidth;
    options.showDragHandle = true;
    return options;
}

// `action` serves three purposes: the value returned to the caller, the suffix of the button's
// object name and the suffix of its help target.
struct MenuRow {
    QString action;
    QString label;
    QString color;
};
// The label button's print; the job is copied so the sheet may close meanwhile.
QCoro::Task<void> printJobLabel(QPointer<QWidget> sheet, PdfPrintRouter& printRouter, MaintenanceModel job) {
    // The click handler drops the returned task, so nobody would receive an exception from it.
    // Failures have to become a notice here.
    try {
        // Lives in the coroutine's frame, so it stays valid while the print is awaited. The router
        // is held by reference and must outlive the print.
        BarcodePrintService labels(printRouter);
        co_await labels.printMaintenanceLabel(job);
    } catch (const std::exception& e) {
        TopBarNotice::of(sheet).showError(QStringLiteral("خطأ: ") + errorText(e));
    }
}

} // namespace

// Returns without waiting for the preview to close, so a plain click handler can call it.
void openReceiptPreview(QWidget* context, PdfPrintRouter& printRouter, const MaintenanceModel& job) {
    // The lambda captures nothing on purpose. The closure object is gone once this statement ends,
    // while the coroutine may still be suspended; parameters are kept in the coroutine's frame,
    // captures would dangle. The router is still a reference and must outlive the preview.
    [](QPointer<QWidget> caller, PdfPrintRouter& router, MaintenanceModel shown) -> QCoro::Task<void> {
        try {
            co_await showMaintenanceReceiptPreview(caller, router, shown);
        } catch (const std::exception& e) {
            // The page may have been destroyed while the preview was open, and then there is
            // nowhere to show the error.
            if (caller) TopBarNotice::of(caller).showError(QStringLiteral("خطأ: ") + errorText(e));
        }
    }(context, printRouter, job);
}

QCoro::Task<bool> askMaintenanceQuestion(QWidget* context, MaintenanceQuestion question) {
    // Built before the co_await: g++ 12 destroys temporaries of a co_await expression twice.
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [question](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* layout = nullptr;
        QWidget* content = column(sheet, &layout);
        layout->addWidget(textLine(question.title, content, {}, 18, true));
        layout->addWidget(textLine(question.message, content));
        // Pinned actions lie outside the scrolling column, so a long message does not push the
        // buttons out of reach.
        auto* actions = sheet->pinActions(QBoxLayout::RightToLeft, QMargins(20, 4, 20, 16));
        auto* cancel = new TavlemRaisedButton(question.cancelLabel, content);
        cancel->setObjectName(QStringLiteral("question-cancel"));
        auto* confirm = new TavlemRaisedButton(question.confirmLabel, content);
        // A dangerous confirmation gets red text and its own object name instead of the primary
        // style, so it does not look like the default choice. Code that finds the button by name
        // must use the name for the matching kind.
        if (question.danger) {
            confirm->setObjectName(QStringLiteral("confirm-danger"));
            confirm->setStyleSheet(QStringLiteral("color: #C62828;"));
        } else {
            confirm->setObjectName(QStringLiteral("question-confirm"));
            confirm->setPrimary(true);
        }
        actions->addWidget(cancel);
        actions->addWidget(confirm);
        QObject::connect(cancel, &QAbstractButton::clicked, sheet, [sheet] { sheet->finish(false); });
        QObject::connect(confirm, &QAbstractButton::clicked, sheet, [sheet] { sheet->finish(true); });
        return content;
    };
    const TavlemSheetOptions options = sheetOptions(520);
    const QVariant answer = co_await showTavlemModalBottomSheet(context, builder, options);
    // An invalid QVariant converts to false, so a sheet closed without an answer counts as a
    // refusal.
    co_return answer.toBool();
}

// Not a coroutine itself: it passes on the task of askMaintenanceQuestion, which keeps its own
// copy of the question. The initialiser is positional and puts the title before the message, the
// reverse of the parameters here.
QCoro::Task<bool> confirmDanger(QWidget* context, QString message, QString confirmLabel, QString title) {
    return askMaintenanceQuestion(context, {title, message, QStringLiteral("إلغاء"), confirmLabel, true});
}

// Completes with the chosen action's name, or nullopt when the sheet closes without a choice. The
// caller carries out the action, after the sheet has gone.
QCoro::Task<std::optional<MaintenanceMenuResult>> showMaintenanceMenuSheet(QWidget* context, MaintenanceModel job,
                                                                           MaintenanceHelpOptions help) {
    // Any status other than "READY" is treated as still under repair. Such a job gets 7 rows:
    // MARK_READY and the six common ones. A ready job gets 8, with DELIVER and MARK_REPAIRING in
    // place of MARK_READY.
    const bool ready = job.status == QLatin1String("READY");
    QList<MenuRow> rows;
    if (!ready)
        rows.append(
            {QStringLiteral("MARK_READY"), QStringLiteral("نقل الي انتظار التسليم"), QStringLiteral("#2E7D32")});
    if (ready) {
        rows.append(
            {QStringLiteral("DELIVER"), QStringLiteral("تسليم العميل (إنهاء العملية)"), QStringLiteral("#0D47A1")});
        rows.append(
            {QStringLiteral("MARK_REPAIRING"), QStringLiteral("إعادة إلى قيد الصيانة"), QStringLiteral("#EF6C00")});
    }
    rows.append({QStringLiteral("ADD_PART"), QStringLiteral("إضافة قطعة من المخزون"), QStringLiteral("#6A1B9A")});
    rows.append(
        {QStringLiteral("MANAGE_PARTS"), QStringLiteral("إدارة قطع الغيار المستخدمة"), QStringLiteral("#424242")});
    rows.append({QStringLiteral("EDIT"), QStringLiteral("تعديل بيانات الجهاز"), QStringLiteral("#1565C0")});
    rows.append({QStringLiteral("RECEIPT"), QStringLiteral("إيصال استلام الجهاز"), QStringLiteral("#0D47A1")});
    rows.append({QStringLiteral("PRINT_LABEL"), QStringLiteral("طباعة ملصق الجهاز"), QStringLiteral("#0D47A1")});
    rows.append({QStringLiteral("DELETE"), QStringLiteral("حذف الجهاز"), QStringLiteral("#C62828")});
    const bool preview = help.educationalPreview;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [rows, preview](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* layout = nullptr;
        QWidget* content = column(sheet, &layout);
        for (const MenuRow& row : rows) {
            auto* button = new TavlemRaisedButton(row.label, content);
            button->setObjectName(QStringLiteral("menu.") + row.action);
            button->setStyleSheet(QStringLiteral("color: %1;").arg(row.color));
            button->setMinimumHeight(44);
            PageHelpTarget::attach(button, QStringLiteral("menu.") + row.action);
            layout->addWidget(button);
            // Copied out of the row because the click handler runs long after the loop's reference
            // has ended.
            const QString action = row.action;
            QObject::connect(button, &QAbstractButton::clicked, sheet, [sheet, action, preview, button] {
                // While help blocks the button, the click is dropped: the sheet stays open and no
                // action reaches the caller.
                if (!inventoryHelpBlocked(button, preview)) sheet->finish(action);
            });
        }
        return content;
    };
    // Must follow the same status test as the rows, so that the frame's title matches the buttons
    // below it.
    const QString section = job.status == QLatin1String("READY") ? QStringLiteral("ready") : QStringLiteral("menu");
    const QVariant chosen = co_await showMaintenanceHelpSheet(context, builder, section, help);
    if (chosen.isNull() || chosen.toString().isEmpty()) co_return std::nullopt;
    co_return MaintenanceMenuResult{chosen.toString()};
}

// Shows the job as it was when the sheet opened. The job is taken by value, so later changes to
// the stored one do not appear here.
QCoro::Task<void> showMaintenanceDetailsSheet(QWidget* context, MaintenanceModel job, AuditActorSource audit,
                                              PdfPrintRouter* printRouter, MaintenanceHelpOptions help) {
    // The receipt handler uses this page after the sheet has closed, and by then the page may be
    // gone too.
    const QPointer<QWidget> caller(context);
    const bool educationalPreview = help.educationalPreview;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [job, caller, educationalPreview, audit,
                                                                 printRouter](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* layout = nullptr;
        QWidget* content = column(sheet, &layout);
        content->setObjectName(QStringLiteral("maintenance-details"));
        auto* actions = new QWidget(content);
        auto* titleRow = new QHBoxLayout(actions);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->addWidget(
            textLine(QStringLiteral("تفاصيل صيانة: #") + QString::number(job.serialNumber), content, {}, 18, true), 1);
        auto* label = new TavlemRaisedButton(QStringLiteral("طباعة ملصق"), content);
        label->setObjectName(QStringLiteral("details-print-label"));
        label->setToolTip(QStringLiteral("طباعة ملصق الجهاز"));
        auto* receipt = new TavlemRaisedButton(QStringLiteral("الإيصال"), content);
        receipt->setObjectName(QStringLiteral("details-receipt"));
        receipt->setToolTip(QStringLiteral("إيصال استلام الجهاز"));
        titleRow->addWidget(label);
        titleRow->addWidget(receipt);
        layout->addWidget(helpTarget(actions, "details.actions"));
        QObject::connect(label, &QAbstractButton::clicked, content, [job, educationalPreview, label, printRouter] {
            // The router may be null in a preview, so it is dereferenced only after the help check
            // has let the click through.
            if (!inventoryHelpBlocked(label, educationalPreview)) printJobLabel(label, *printRouter, job);
        });
        // The preview is a page under the sheets' layer: the details close first.
        QObject::connect(receipt, &QAbstractButton::clicked, sheet,
                         [sheet, job, caller, educationalPreview, receipt, printRouter] {
                             if (inventoryHelpBlocked(receipt, educationalPreview)) return;
                             sheet->finish();
                             if (caller) openReceiptPreview(caller, *printRouter, job);
                         });
        layout->addWidget(helpTarget(textLine(QStringLiteral("موعد التسليم: ") + orDash(job.deliveryDate), content,
                                              QStringLiteral("color: #757575;"), 13),
                                     "details.delivery"));
        layout->addWidget(
            new AuditActorChip(audit, QStringLiteral("v2_maintenance_jobs"), job.documentId, {}, content));
        // Ends with a semicolon so that a further rule can be appended, as the problem line does
        // with its red colour.
        const QString boxed =
            QStringLiteral("background: #E3F2FD; border: 1px solid #90CAF9; border-radius: 8px; padding: 6px;");
        layout->addWidget(helpTarget(textLine(QStringLiteral("العميل: ") + orDash(job.customerName), content, boxed),
                                     "details.customer"));
        layout->addWidget(helpTarget(
            textLine(QStringLiteral("رقم الهاتف: ") + orDash(job.customerPhone), content, boxed), "details.phone"));
        layout->addWidget(helpTarget(textLine(QStringLiteral("نوع الجهاز: ") + orDash(job.deviceModel), content, boxed),
                                     "details.device"));
        layout->addWidget(helpTarget(textLine(QStringLiteral("العطل: ") + orDash(job.problem), content,
                                              boxed + QStringLiteral("color: #D32F2F;"), 15, true),
                                     "details.problem"));
        layout->addWidget(helpTarget(textLine(job.usedParts.isEmpty() ? QStringLiteral("قطع الغيار المستخدمة: لا يوجد")
                                                                      : QStringLiteral("قطع الغيار المستخدمة: ") +
                                                                            job.usedParts.join(QStringLiteral("، ")),
                                              content, QStringLiteral("color: #7B1FA2;"), 14, true),
                                     "details.parts"));
        // Without this permission the block is not built at all, so no widget holds the code and
        // the tour's "details.password" target does not exist.
        if (maySeeUnlockCode()) {
            // The code stays masked until the eye reveals it.
            auto* unlock = new QWidget(content);
            auto* unlockColumn = new QVBoxLayout(unlock);
            unlockColumn->setContentsMargins(0, 0, 0, 0);
            auto* row = new QHBoxLayout();
            auto* code = textLine({}, content, boxed);
            code->setObjectName(QStringLiteral("details-password"));
            auto* eye = new TavlemEyeButton(false, QStringLiteral("إظهار كلمة السر"), content);
            eye->setObjectName(QStringLiteral("details-password-eye"));
            // An ordinary password is not passed to the grid, which would otherwise take its
            // characters as a pattern.
            auto* pattern = new PatternLockWidget(job.isPattern ? job.password : QString(), content);
            // The grid only displays the stored pattern here; drawing on it must not change
            // anything.
            pattern->setReadOnly(true);
            pattern->setMaximumSize(220, 220);
            pattern->setMinimumSize(160, 160);
            // Sets label and grid together so they cannot disagree. A password "1234" reads "••••"
            // while hidden and "1234" once shown; the mask has a fixed length and does not give
            // away the real one. An empty password shows "-" in both states. For a pattern, the
            // revealed label keeps just its caption and the grid below shows the drawing.
            const auto show = [code, pattern, job](bool visible) {
                if (job.isPattern)
                    code->setText(QStringLiteral("النمط المسجل:") + (visible ? QString() : QStringLiteral(" ••••")));
                else
                    code->setText(QStringLiteral("كلمة السر: ") +
                                  (visible ? orDash(job.password)
                                           : (job.password.isEmpty() ? QStringLiteral("-") : QStringLiteral("••••"))));
                pattern->setVisible(visible && job.isPattern && !job.password.isEmpty());
            };
            // The label was created empty, so this first call both fills it and sets the hidden
            // state.
            show(false);
            QObject::connect(eye, &QAbstractButton::clicked, content, [eye, show] {
                // The state is read back from the eye after the change rather than assumed, so the
                // text follows whatever the eye settled on.
                eye->setGuardedVisible(!eye->isGuardedVisible());
                show(eye->isGuardedVisible());
            });
            row->addWidget(code, 1);
            row->addWidget(eye);
            unlockColumn->addLayout(row);
            unlockColumn->addWidget(pattern, 0, Qt::AlignHCenter);
            layout->addWidget(helpTarget(unlock, "details.password"));
        }
        // A job with a case and two SIMs gives "جراب - شرائح: 2". With nothing received the joined
        // text is empty and orDash turns it into "-".
        QStringList accessories;
        if (job.hasCase) accessories << QStringLiteral("جراب");
        if (job.hasMemory) accessories << QStringLiteral("ميموري");
        if (job.simCount > 0) accessories << QStringLiteral("شرائح: ") + QString::number(job.simCount);
        layout->addWidget(
            helpTarget(textLine(QStringLiteral("الملحقات: ") + orDash(accessories.join(QStringLiteral(" - "))), content,
                                QStringLiteral("color: #555555;")),
                       "details.accessories"));
        layout->addWidget(helpTarget(
            textLine(QStringLiteral("ملاحظة: ") + orDash(job.note), content, QStringLiteral("color: #777777;"), 14),
            "details.note"));
        // Each figure is rounded separately, and the remainder comes from the exact difference: a
        // total of 320.5 with a deposit of 100 shows 321, 100 and 221.
        layout->addWidget(helpTarget(
            textLine(QStringLiteral("الإجمالي: ") + whole(job.totalPrice) + QStringLiteral("   العربون: ") +
                         whole(job.deposit) + QStringLiteral("   المتبقي: ") + whole(job.totalPrice - job.deposit),
                     content, QStringLiteral("color: #1B5E20;"), 15, true),
            "details.money"));
        return content;
    };
    const QString section = QStringLiteral("details");
    co_await showMaintenanceHelpSheet(context, builder, section, help);
}

// Completes with the pattern drawn, or nullopt after a cancel, so the caller can tell "keep what
// you have" from a new pattern.
QCoro::Task<std::optional<QString>> showMaintenancePatternSheet(QWidget* context, QString initialPattern,
                                                                MaintenanceHelpOptions help) {
    const bool preview = help.educationalPreview;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [initialPattern,
                                                                 preview](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* layout = nullptr;
        QWidget* content = column(sheet, &layout);
        layout->addWidget(textLine(QStringLiteral("ارسم النمط"), content, {}, 18, true));
        QLabel* hint = textLine(QStringLiteral("أو اكتب أرقام الخانات 1 إلى 9 ثم Enter"), content,
                                QStringLiteral("color: #757575;"), 13);
        hint->setObjectName(QStringLiteral("pattern-hint"));
        layout->addWidget(hint);
        auto* grid = new PatternLockWidget(initialPattern, content);
        // Small enough that the title and instructions stay in view above it
        // in the sheet of a 1280x800 window, where the grid takes the focus.
        grid->setFixedSize(176, 176);
        layout->addWidget(helpTarget(grid, "pattern.grid"), 0, Qt::AlignHCenter);
        auto* cancel = new TavlemRaisedButton(QStringLiteral("إلغاء"), content);
        helpTarget(cancel, "pattern.cancel");
        sheet->pinActions(QBoxLayout::TopToBottom, QMargins(20, 4, 20, 16))->addWidget(cancel);
        QObject::connect(cancel, &QAbstractButton::clicked, sheet, [sheet, cancel, preview] {
            if (!inventoryHelpBlocked(cancel, preview)) sheet->finish();
        });
        // One completed pattern closes the sheet with that value; there is no separate confirm
        // step. The connection is made after the grid received its initial pattern, so setting
        // that up cannot close the sheet.
        QObject::connect(grid, &PatternLockWidget::patternChanged, sheet,
                         [sheet, grid, preview](const QString& pattern) {
                             if (!inventoryHelpBlocked(grid, preview)) sheet->finish(pattern);
                         });
        // The hint offers typing the dot numbers, and key presses reach the grid only while it has
        // the focus.
        grid->setFocus();
        return content;
    };
    const QString section = QStringLiteral("pattern");
    const QVariant drawn = co_await showMaintenanceHelpSheet(context, builder, section, help);
    // An empty pattern is treated like a cancel, so this sheet cannot be used to clear a stored
    // pattern.
    if (drawn.isNull() || drawn.toString().isEmpty()) co_return std::nullopt;
    co_return drawn.toString();
}

// The repository must not be null. Its shared pointer is held by value, which keeps it alive until
// the delivery finishes even if the page that asked for it is closed.
QCoro::Task<void> deliverMaintenanceWithNotice(QWidget* context, MaintenanceModel job,
                                               std::shared_ptr<MaintenanceRepository> repository) {
    const QPointer<QWidget> alive(context);
    try {
        // Three outcomes come back without an exception: failed, synced, and neither. The last
        // means saved locally and waiting for a connection, so it is reported as a success with
        // its own text.
        const MaintenanceDeliveryResult result = co_await repository->deliverMaintenance(job);
        // If the page has gone, just the notice is skipped; the repository call has already
        // completed.
        if (!alive) co_return;
        // The repository reports a failed upload of a delivery as failed, for want of a network too.
        if (result.isFailed)
            TopBarNotice::of(alive).showError(
                QStringLiteral("تم الحفظ محليًا لكن فشلت المزامنة: ") +
                result.lastError.value_or(QStringLiteral("راجع صلاحيات الموظف والاتصال")));
        else if (result.isSynced)
            TopBarNotice::of(alive).showSuccess(QStringLiteral("تم التسليم وتسجيل الفاتورة ومزامنتها بنجاح"));
        else
            TopBarNotice::of(alive).showSuccess(QStringLiteral("تم التسليم محليًا وستتم المزامنة عند عودة الاتصال"));
    } catch (const std::exception& e) {
        // An exception is reported as a failed delivery, unlike a failed result above, whose
        // notice says the job was saved locally and only the sync failed.
        if (alive) TopBarNotice::of(alive).showError(QStringLiteral("فشل التسليم: ") + errorText(e));
    }
}
