#pragma once

#include <QCoroTask>
#include <QString>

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
