#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The statements that take 0..`most` rows at once, one a count: `head`, `row`
// that many times joined by commas, then `tail` (none for 0 rows). Their users
// build them once: the executor keeps a prepared statement per text.
inline QList<QString> multiRowStatements(qsizetype most, const QString& head, const QString& row,
                                         const QString& tail = {}) {
    QList<QString> texts{QString()};
    for (qsizetype count = 1; count <= most; ++count)
        texts.append(head + QStringList(count, row).join(QStringLiteral(", ")) + tail);
    return texts;
}
