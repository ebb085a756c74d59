#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The settings pages' questions: a modal dialog with a cancel button and one
// button that answers yes; the answer arrives without blocking the event loop.
struct ConfirmQuestion {
    QString title;
    QString text;
    QString yesLabel;
    bool yesIsDanger = false;
};
QCoro::Task<bool> askToConfirm(QWidget* parent, ConfirmQuestion question);

// A question answered by one of several buttons, laid out in the order given;
// Return presses `defaultAnswer`. Gives the index of the answer pressed, or
// none when the dialog was closed without one (Escape).
struct ChoiceQuestion {
    QString title;
    QString text;
    QStringList answers;
    int defaultAnswer = 0;
};
QCoro::Task<std::optional<int>> askToChoose(QWidget* parent, ChoiceQuestion question);

// A question that goes on only when the word "حذف" is typed (spaces around it
// allowed); any other text shows `refusal` and keeps the dialog open.
struct TypedWordQuestion {
    QString title;
    QString text;
    QString prompt;
    QString hint;
    QString yesLabel;
    QString refusal;
    bool closesOnOutsideTap = true;
};
QCoro::Task<bool> askForTypedWord(QWidget* parent, TypedWordQuestion question);

// "حذف" typed with nothing but spaces around it.
bool isDeletionWord(const QString& typed);
