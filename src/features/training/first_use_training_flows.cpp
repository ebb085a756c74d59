/*
 * Runs the dialogs and the sheet around the training as coroutines: the task list, the question on
 * leaving with the notices after it, and the start. The list and the exit flow set the
 * controller's presentation flag before their first wait and clear it at the end, and the exit
 * flow gives up when the flag is already set. Both hold the controller in a QPointer and test it
 * after a wait, since it may be destroyed while a dialog is open. The small helpers build a
 * dialog, wait for its finished signal and hand its deletion to the event loop.
 */
#include "features/training/first_use_training_flows.h"

#include "training/application_help_preferences.h"
#include "training/real_first_use_controller.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/dimmed_backdrop.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QCheckBox>
#include <QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
QLabel* wrapped(const QString& text, QWidget* parent, int size, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(TavlemTheme::font(size, weight));
    return label;
}

// A right-to-left dialog with a title and a text; answers its column for more rows.
QDialog* trainingDialog(QWidget* context, const QString& title, const QString& text, QVBoxLayout** column) {
    // The dialog belongs to the top-level window rather than to `context` itself; without a
    // context it has no parent, and the deleteLater in the callers is what frees it.
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(440);
    *column = new QVBoxLayout(dialog);
    (*column)->setSpacing(12);
    auto* heading = wrapped(title, dialog, 17, QFont::Bold);
    heading->setObjectName(u"dialog-title"_s);
    (*column)->addWidget(heading);
    (*column)->addWidget(wrapped(text, dialog, 14));
    // Without a frame of its own it would lie on the page like part of it.
    DimmedBackdrop::under(dialog);
    return dialog;
}

QPushButton* dialogButton(const QString& label, QDialog* dialog, QHBoxLayout* row) {
    auto* button = new QPushButton(label, dialog);
    button->setFont(TavlemTheme::font(14, QFont::Bold));
    row->addWidget(button);
    return button;
}

// Taken by value in inform, so that the strings live in the coroutine's own frame for as long as
// the notice is open.
struct Notice {
    QString objectName;
    QString title;
    QString text;
};

// A one-button notice; completes when it is closed.
QCoro::Task<void> inform(QWidget* context, Notice notice) {
    QVBoxLayout* column = nullptr;
    QDialog* dialog = trainingDialog(context, notice.title, notice.text, &column);
    dialog->setObjectName(notice.objectName);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* ok = dialogButton(u"فهمت"_s, dialog, row);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    column->addLayout(row);
    // Returns at once; the coroutine then sleeps until the dialog finishes, whether by the button,
    // Escape or the window's close button.
    dialog->open();
    co_await qCoro(dialog, &QDialog::finished);
    // Leaves the destruction to the event loop, so that code of the dialog still on the stack does
    // not lose its object.
    dialog->deleteLater();
}

// The defaults mean staying in the training and still being offered it.
struct ExitAnswer {
    bool leave = false;
    bool doNotShow = false;
};

QCoro::Task<ExitAnswer> askToExit(QWidget* context) {
    QVBoxLayout* column = nullptr;
    QDialog* dialog = trainingDialog(
        context, u"الخروج من مهام البداية"_s,
        u"ستبقى بيانات محلك والعمليات التي نفذتها محفوظة كالمعتاد. سنحفظ تقدم المهام لتكمل لاحقًا."_s, &column);
    dialog->setObjectName(u"training-exit-dialog"_s);
    auto* doNotShow = new QCheckBox(u"عدم الظهور مرة أخرى على هذا الجهاز"_s, dialog);
    doNotShow->setObjectName(u"training-do-not-show"_s);
    doNotShow->setFont(TavlemTheme::font(14));
    column->addWidget(doNotShow);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* stay = dialogButton(u"متابعة المهام"_s, dialog, row);
    stay->setObjectName(u"training-continue"_s);
    QPushButton* leave = dialogButton(u"الخروج من التجربة"_s, dialog, row);
    leave->setObjectName(u"training-confirm-exit"_s);
    // Staying is the reject result, the same one Escape gives, so dismissing the question never
    // leaves the training.
    QObject::connect(stay, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(leave, &QPushButton::clicked, dialog, &QDialog::accept);
    column->addLayout(row);
    // Enter answers the question asked: it leaves, also with the box selected,
    // whose tick is Space's.
    leave->setDefault(true);
    leave->setFocus();
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    // Read before the dialog is given up for deletion. The tick is reported even with the answer
    // to stay; exitRealFirstUse uses it only when the user leaves.
    const ExitAnswer answer{result == QDialog::Accepted, doNotShow->isChecked()};
    dialog->deleteLater();
    co_return answer;
}

// The mark of a task: a green tick when done, else an empty blue circle.
QLabel* taskMark(bool done, QWidget* parent) {
    auto* mark = new QLabel(done ? u"✓"_s : QString(), parent);
    mark->setObjectName(done ? u"task-done"_s : u"task-open"_s);
    mark->setFixedSize(24, 24);
    mark->setAlignment(Qt::AlignCenter);
    mark->setFont(TavlemTheme::font(15, QFont::Bold));
    mark->setStyleSheet(done ? u"background: #2E7D32; color: white; border-radius: 12px;"_s
                             : u"border: 2px solid #1E88E5; border-radius: 12px;"_s);
    return mark;
}

// One row of the list: the mark, a toggle with the title and an explanation that unfolds under it.
// `stage` counts from 0, so stage 0 is shown as "1."; the mark is looked up by the task's name, so
// it doesn't depend on the current stage.
QWidget* taskRow(const TrainingTaskInfo& info, int stage, const FirstUseTraining& training, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(u"real-task-"_s + info.name);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(4, 4, 4, 4);
    auto* head = new QHBoxLayout;
    head->addWidget(taskMark(training.completed.contains(info.name), row), 0, Qt::AlignTop);
    auto* toggle = new QToolButton(row);
    toggle->setObjectName(u"real-task-toggle"_s);
    const bool current = training.stage == stage;
    toggle->setText(u"%1. %2"_s.arg(stage + 1).arg(info.title) + (current ? u"\nالمهمة الحالية"_s : QString()));
    toggle->setFont(TavlemTheme::font(14, current ? QFont::Bold : QFont::Normal));
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toggle->setStyleSheet(u"QToolButton { text-align: right; padding: 4px; }"_s);
    head->addWidget(toggle, 1);
    column->addLayout(head);
    auto* explanation = wrapped(info.explanation, row, 13);
    explanation->setObjectName(u"real-task-explanation"_s);
    explanation->setContentsMargins(30, 0, 6, 4);
    // Matches the toggle's unchecked start; from here on the toggled signal keeps the two in step.
    explanation->setVisible(false);
    column->addWidget(explanation);
    QObject::connect(toggle, &QToolButton::toggled, explanation, &QWidget::setVisible);
    return row;
}
} // namespace

QCoro::Task<void> showRealFirstUseTasks(QWidget* context, RealFirstUseController* controller) {
    // The controller may be destroyed while the sheet is open, so it is tested again before the
    // last call.
    QPointer<RealFirstUseController> coach(controller);
    if (coach) coach->presentation(true);
    // A copy, so the sheet shows the progress as it was on opening; without a controller the list
    // shows a default training.
    const FirstUseTraining training = coach ? coach->training() : FirstUseTraining();
    TavlemSheetOptions options;
    options.showDragHandle = true;
    options.maxWidth = 620;
    options.heightFactor = 0.78;
    // Captures the copy by value: the builder is moved into the sheet call and must not depend on
    // this frame's locals or on the controller.
    std::function<QWidget*(TavlemBottomSheet*)> builder = [training](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget(sheet);
        content->setObjectName(u"real-tasks"_s);
        content->setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(16, 4, 16, 12);
        auto* header = new QHBoxLayout;
        header->addWidget(wrapped(u"مهام بداية استخدام التطبيق"_s, content, 18, QFont::Bold), 1);
        auto* close = new TavlemRaisedButton(u"✕"_s, content);
        close->setObjectName(u"real-tasks-close"_s);
        close->setAccessibleName(u"إغلاق"_s);
        close->setToolTip(u"إغلاق"_s);
        // With the sheet as context object the connection ends together with it.
        QObject::connect(close, &QAbstractButton::clicked, sheet, [sheet] { sheet->finish(); });
        header->addWidget(close);
        column->addLayout(header);
        column->addWidget(wrapped(
            u"نفذ المهام ببيانات محلك من صفحات التطبيق العادية. تتحقق علامة الإنجاز بعد نجاح العملية ومراجعتها. مهمة الصيانة جولة لشرح الصفحة ونموذج الاستلام؛ لا تحتاج إلى حفظ طلب لإكمالها."_s,
            content, 13));
        auto* scroll = new QScrollArea(content);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget(scroll);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        const QList<TrainingTaskInfo>& tasks = TrainingTaskInfo::all();
        for (int stage = 0; stage < tasks.size(); ++stage)
            rows->addWidget(taskRow(tasks.at(stage), stage, training, list));
        rows->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
        return content;
    };
    try {
        // An exception must not skip the presentation(false) below, or the coach would stay
        // hidden.
        co_await showTavlemModalBottomSheet(context, std::move(builder), options);
    } catch (const std::exception&) {
        // Nothing to show it over: the coach comes back below.
    }
    if (coach) coach->presentation(false);
}

QCoro::Task<void> exitRealFirstUse(QWidget* context, RealFirstUseController* controller, bool finished) {
    QPointer<RealFirstUseController> coach(controller);
    // A second request to leave, made while the list or the question is open, ends here instead of
    // stacking another dialog.
    if (!coach || coach->presenting()) co_return;
    // Set before the first wait, so that the check above already holds for a request arriving
    // meanwhile.
    coach->presentation(true);
    // Either widget or controller may go during the question, so both are tested before each later
    // use.
    QPointer<QWidget> host(context);
    bool doNotShow = false;
    if (!finished) {
        const ExitAnswer answer = co_await askToExit(context);
        // Staying, or a controller that is gone, ends the flow without stopping anything; a tick
        // in the box is then dropped.
        if (!answer.leave || !coach) {
            if (coach) coach->presentation(false);
            co_return;
        }
        doNotShow = answer.doNotShow;
    }
    // The outcome is carried out of the handler in a flag because C++ does not allow co_await
    // inside a catch block.
    bool saved = true;
    try {
        coach->stop(finished, doNotShow);
    } catch (const std::exception&) {
        saved = false;
    }
    // The notices are named locals: g++ 12 destroys temporaries built inside an awaited call twice.
    if (!saved) {
        Notice failed{u"training-save-failed"_s, u"تعذر حفظ تقدم المهام"_s,
                      u"العمليات الفعلية لم تتغير. حاول حفظ تقدم المهام مجددًا دون تكرار أي عملية."_s};
        if (host) co_await inform(host, std::move(failed));
    } else if (host && coach && !coach->running() && (finished || doNotShow || !coach->shouldOfferTraining())) {
        // Reached when the training has stopped and will not be offered by itself again: after the
        // last task, with the box ticked, or when the controller says so. Someone who leaves and
        // would still be offered it next time gets no notice.
        Notice hint{
            u"training-replay-hint"_s, u"المساعدة متاحة دائمًا"_s,
            u"يمكنك إعادة قائمة المهام في أي وقت من القائمة الجانبية ← شرح التطبيق ← بدء التجربة من جديد. لن تظهر تلقائيًا مرة أخرى على هذا الجهاز."_s};
        co_await inform(host, std::move(hint));
    }
    // Cleared after the notice is closed, so the card does not come back underneath it.
    if (coach) coach->presentation(false);
}

QCoro::Task<void> showFirstUseTraining(QWidget* context, RealFirstUseController& coach,
                                       std::function<RealFirstUseController::GoogleSignIn()> googleSignIn,
                                       ApplicationHelpPreferences* preferences, bool restart) {
    // Counted before the context is tested, so the offer is recorded even when there is no widget
    // to show the training on.
    if (preferences) preferences->recordShown();
    QPointer<QWidget> host(context);
    if (!host) co_return;
    // An empty function counts as signed out. An exception from begin is kept in the returned task
    // and rethrown to whoever awaits it.
    coach.begin(googleSignIn ? googleSignIn() : RealFirstUseController::GoogleSignIn::signedOut, restart);
}
