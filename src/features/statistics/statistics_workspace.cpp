/*
 * Decides by permission which statistics sections are open and supplies their titles and
 * subtitles. The three methods share one numbering, 0 to 5, so a section that is added or moved
 * has to change in the switch, in both text tables and in the header's section constants.
 */
#include "features/statistics/statistics_workspace.h"

#include "services/permission_access.h"

bool StatisticsWorkspace::sectionAllowed(int index) {
    switch (index) {
    case 0:
    case 1:
        return PermissionAccess::any({QStringLiteral("statistics.overview"), QStringLiteral("statistics.profit")});
    case 2:
        return PermissionAccess::any({QStringLiteral("statistics.inventory"), QStringLiteral("statistics.order"),
                                      QStringLiteral("statistics.reorder")});
    case 3:
        return PermissionAccess::can(QStringLiteral("statistics.maintenance"));
    case 4:
        return PermissionAccess::any({QStringLiteral("statistics.balances"), QStringLiteral("cash.manage")});
    case 5:
        return PermissionAccess::can(QStringLiteral("statistics.ledger"));
    // An index without a section is refused, matching the empty text the other two methods return
    // for it.
    default:
        return false;
    }
}

QString StatisticsWorkspace::title(int index) {
    // Follows the case order of sectionAllowed; the bounds check below keeps an unknown index from
    // reading past the table.
    static const QString titles[kSectionCount] = {
        QStringLiteral("نظرة عامة"), QStringLiteral("المبيعات والربحية"), QStringLiteral("المخزون"),
        QStringLiteral("الصيانة"),   QStringLiteral("السيولة والرصيد"),   QStringLiteral("سجل الحركات")};
    return index >= 0 && index < kSectionCount ? titles[index] : QString();
}

QString StatisticsWorkspace::subtitle(int index) {
    static const QString subtitles[kSectionCount] = {
        QStringLiteral("ملخص أداء المحل ومصادر الربح"),      QStringLiteral("تحليل المبيعات وربحية الأصناف"),
        QStringLiteral("متابعة قيمة المخزون وحركة الأصناف"), QStringLiteral("متابعة أداء الصيانة والتسليم"),
        QStringLiteral("الأرصدة الحالية وأرباح الخدمات"),    QStringLiteral("تفاصيل العمليات وتأثيرها على الأرصدة")};
    return index >= 0 && index < kSectionCount ? subtitles[index] : QString();
}
