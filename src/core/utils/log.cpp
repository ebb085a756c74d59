/*
 * Puts the mark and the bracketed tag in front of a message and sends the line to Qt's debug
 * output.
 */
#include "utils/log.h"

#include <QDebug>

namespace tlog {

// noquote() keeps QDebug from adding quotation marks and escaping characters in the text.
void line(const QString& text) { qDebug().noquote() << text; }

void write(Mark mark, const QString& tag, const QString& message) {
    QString prefix;
    switch (mark) {
    case Mark::None:
        break;
    case Mark::Ok:
        prefix = QStringLiteral("✅ ");
        break;
    case Mark::Warn:
        prefix = QStringLiteral("⚠️ ");
        break;
    case Mark::Error:
        prefix = QStringLiteral("❌ ");
        break;
    }
    const QString bracket = tag.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(tag);
    line(prefix + bracket + message);
}

} // namespace tlog
