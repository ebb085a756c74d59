#include "ui/widgets/right_to_left_text.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>

void setRightToLeftText(QPlainTextEdit* edit) {
    QTextOption option = edit->document()->defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    option.setAlignment(Qt::AlignRight);
    // The document lays its text out again, so a text set before keeps no direction of its own.
    edit->document()->setDefaultTextOption(option);
}
