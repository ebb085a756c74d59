#pragma once

#include <QString>

// The four forms an Arabic noun takes after a number.
struct ArabicCountForms {
    QString one;      // "بند واحد": the count alone says it
    QString two;      // "بندان": the dual says it
    QString few;      // "بنود": after 3 to 10 (and 0)
    QString singular; // "بند": after 11 and more
};

// A count and its noun in agreement: 1 "بند واحد", 2 "بندان", 5 "5 بنود", 12 "12 بند".
QString arabicCount(qint64 count, const ArabicCountForms& forms);

namespace ArabicCounts {
inline const ArabicCountForms kItems{QStringLiteral("بند واحد"), QStringLiteral("بندان"), QStringLiteral("بنود"),
                                     QStringLiteral("بند")};
inline const ArabicCountForms kMovements{QStringLiteral("حركة واحدة"), QStringLiteral("حركتان"),
                                         QStringLiteral("حركات"), QStringLiteral("حركة")};
} // namespace ArabicCounts
