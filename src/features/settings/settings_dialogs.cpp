/*
 * Asks the settings pages' questions in dialogs and hands each answer back as the result of a
 * coroutine. Every asking function builds its dialog with dialogShell(), adds its own widgets, and
 * waits in answerOf() until the dialog is closed or destroyed. Buttons report through the dialog's
 * result code, which the asking function then translates into a bool or an index. The questions
 * are taken by value.
 */
#include "features/settings/settings_dialogs.h"

#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/top_bar_notice.h"

#include <QCoroFuture>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {
// The dialog belongs to the window around `parent`, not to `parent` itself, and is destroyed with
// that window. The column is handed back through the out parameter for the caller to fill below
// the heading.
QDialog* dialogShell(QWidget* parent, const QString& title, QVBoxLayout** column) {
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(420);
    *column = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(u"dialog-title"_s);
    heading->setFont(TavlemTheme::font(17, QFont::Bold));
    heading->setWordWrap(true);
    (*column)->addWidget(heading);
    return dialog;
}

void addQuestionText(QDialog* dialog, QVBoxLayout* column, const QString& text) {
    auto* label = new QLabel(text, dialog);
    label->setWordWrap(true);
    label->setFont(TavlemTheme::font(14));
    column->addWidget(label);
}

// Opens the dialog and gives its result once it closes, then lets it go. A
// dialog that goes with its window unanswered counts as refused: the asking
// coroutine ends instead of waiting for a signal that never comes.
QCoro::Task<int> answerOf(QDialog* dialog) {
    // Shared because both connected lambdas need the same promise, and QPromise can be moved but
    // not copied.
    auto answer = std::make_shared<QPromise<int>>();
    answer->start();
    const auto settle = [answer](int result) {
        // The first result wins. A dialog closed normally is destroyed later as well, and that
        // second call with Rejected must not disturb the answer already given.
        if (answer->future().isFinished()) return;
        answer->addResult(result);
        answer->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, settle);
    QObject::connect(dialog, &QObject::destroyed, [settle] { settle(QDialog::Rejected); });
    const QPointer<QDialog> open = dialog;
    // open() returns at once instead of running a nested event loop, so both connections have to
    // be in place before it.
    dialog->open();
    const int result = co_await answer->future();
    // The pointer is null if the dialog was destroyed with its window. Otherwise deletion is left
    // to the event loop, so that no handler of the dialog still running loses its object.
    if (open) open->deleteLater();
    co_return result;
}

QPushButton* yesButton(const QString& label, bool danger, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(u"dialog-yes"_s);
    if (danger) button->setStyleSheet(u"QPushButton { background: #D32F2F; color: white; padding: 6px 16px; }"_s);
    return button;
}

// Cancel is wired here, but `yes` is left to the caller, because a click on it does not always
// accept. The returned row has no parent until the caller adds it to the column.
QHBoxLayout* buttonRow(QDialog* dialog, QPushButton* yes) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(u"إلغاء"_s, dialog);
    cancel->setObjectName(u"dialog-cancel"_s);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancel);
    row->addWidget(yes);
    return row;
}
} // namespace

bool isDeletionWord(const QString& typed) { return typed.trimmed() == u"حذف"_s; }

// Cancel, Escape and a dialog destroyed unanswered all end in a code other than Accepted, and so
// give false.
QCoro::Task<bool> askToConfirm(QWidget* parent, ConfirmQuestion question) {
    QVBoxLayout* column = nullptr;
    QDialog* dialog = dialogShell(parent, question.title, &column);
    addQuestionText(dialog, column, question.text);
    QPushButton* yes = yesButton(question.yesLabel, question.yesIsDanger, dialog);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    column->addLayout(buttonRow(dialog, yes));
    const int result = co_await answerOf(dialog);
    co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<int>> askToChoose(QWidget* parent, ChoiceQuestion question) {
    QVBoxLayout* column = nullptr;
    QDialog* dialog = dialogShell(parent, question.title, &column);
    addQuestionText(dialog, column, question.text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (int i = 0; i < question.answers.size(); ++i) {
        auto* button = new QPushButton(question.answers[i], dialog);
        button->setObjectName(u"dialog-answer-"_s + QString::number(i));
        button->setDefault(i == question.defaultAnswer);
        // Codes start above Accepted to keep answers apart from Rejected (0) and Accepted (1). The
        // first button gives 2 and the third gives 4, which the end of this function turns back
        // into 4 - 1 - 1 = 2.
        QObject::connect(button, &QPushButton::clicked, dialog,
                         [dialog, i] { dialog->done(QDialog::Accepted + 1 + i); });
        row->addWidget(button);
        // Dialog buttons are auto-default, so Return presses whichever has the focus. Focusing the
        // default answer keeps Return on it when the dialog opens.
        if (i == question.defaultAnswer) button->setFocus();
    }
    column->addLayout(row);
    const int result = co_await answerOf(dialog);
    // Everything up to Accepted means that no answer button was pressed, so there is no index to
    // give.
    if (result <= QDialog::Accepted) co_return std::nullopt;
    co_return result - QDialog::Accepted - 1;
}

QCoro::Task<bool> askForTypedWord(QWidget* parent, TypedWordQuestion question) {
    QVBoxLayout* column = nullptr;
    QDialog* dialog = dialogShell(parent, question.title, &column);
    auto* text = new QLabel(question.text, dialog);
    text->setWordWrap(true);
    column->addWidget(text);
    if (!question.prompt.isEmpty()) {
        auto* prompt = new QLabel(question.prompt, dialog);
        prompt->setFont(TavlemTheme::font(14, QFont::Bold));
        column->addWidget(prompt);
    }
    auto* field = new QLineEdit(dialog);
    field->setObjectName(u"dialog-word"_s);
    field->setAlignment(Qt::AlignCenter);
    field->setPlaceholderText(question.hint);
    column->addWidget(field);
    QPushButton* yes = yesButton(question.yesLabel, true, dialog);
    const QString refusal = question.refusal;
    // The text is read at each click, so the user can correct the word and try again. A refused
    // word leaves the dialog open and the coroutine waiting. The refusal is copied into the
    // lambda.
    QObject::connect(yes, &QPushButton::clicked, dialog, [dialog, field, refusal] {
        if (isDeletionWord(field->text()))
            dialog->accept();
        else
            TopBarNotice::of(dialog).showInfo(refusal);
    });
    column->addLayout(buttonRow(dialog, yes));
    const int result = co_await answerOf(dialog);
    co_return result == QDialog::Accepted;
}
