#include "utils/arabic_count.h"

QString arabicCount(qint64 count, const ArabicCountForms& forms) {
    if (count == 1) return forms.one;
    if (count == 2) return forms.two;
    // Past a hundred the last two digits decide: 103 "بنود", 111 and 200 "بند".
    const qint64 tail = count > 100 ? count % 100 : count;
    const bool few = tail == 0 ? count == 0 : (tail >= 3 && tail <= 10);
    return QString::number(count) + QLatin1Char(' ') + (few ? forms.few : forms.singular);
}
