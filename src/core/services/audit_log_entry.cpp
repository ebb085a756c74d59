/*
 * Builds an audit entry from a database row and gives the Arabic texts shown for its action, role
 * and actor. Reading the row cleans the human-written texts, while the action and role codes are
 * kept as stored. The label methods work from those stored codes at each call, so nothing
 * translated is kept in the entry. Each of them has a fallback, so an unknown code or a missing
 * actor still yields a text.
 */
#include "services/audit_log_entry.h"

#include "utils/invoice_text_sanitizer.h"
#include "utils/time_text.h"

#include <QHash>

namespace {
// Repairs wrongly decoded text first and trims afterwards, so blanks at the ends of the repaired
// text go too. A null value gives an empty text.
QString cleaned(const QVariant& value) {
    const QString text = value.isValid() && !value.isNull() ? value.toString() : QString();
    return InvoiceTextSanitizer::repairKnownMojibake(text).trimmed();
}

QString plainText(const QVariant& value) { return value.isValid() && !value.isNull() ? value.toString() : QString(); }
} // namespace

AuditLogEntry AuditLogEntry::fromRow(const QVariantMap& row) {
    AuditLogEntry entry;
    // Kept without trimming or change of case; labelForAction looks up exactly this text.
    entry.action = plainText(row.value(QStringLiteral("action")));
    entry.summary = cleaned(row.value(QStringLiteral("summary")));
    entry.actorName = cleaned(row.value(QStringLiteral("actor_name")));
    entry.actorEmail = cleaned(row.value(QStringLiteral("actor_email")));
    entry.actorRole = plainText(row.value(QStringLiteral("actor_role")));
    QVariant time = row.value(QStringLiteral("happened_at"));
    // The creation time stands in when the row has no time of its own for the event. An empty text
    // is not null and does not lead to this fallback.
    if (!time.isValid() || time.isNull()) time = row.value(QStringLiteral("created_at"));
    entry.happenedAt = TimeText::parse(plainText(time));
    return entry;
}

QString AuditLogEntry::labelForAction(const QString& action) {
    // Built once, on the first call, and shared by later ones. The keys are the stored action
    // codes, so a changed key would make rows already written show their raw code instead of a
    // label.
    static const QHash<QString, QString> kLabels = {
        {QStringLiteral("create_sale_invoice"), QStringLiteral("إنشاء فاتورة بيع")},
        {QStringLiteral("create_purchase_invoice"), QStringLiteral("إنشاء فاتورة شراء")},
        {QStringLiteral("create_cash_audit_invoice"), QStringLiteral("إنشاء تقرير جرد")},
        {QStringLiteral("create_sale_return"), QStringLiteral("إنشاء مرتجع بيع")},
        {QStringLiteral("create_expense_return"), QStringLiteral("إنشاء مرتجع مصروف")},
        {QStringLiteral("create_transaction_invoice"), QStringLiteral("إنشاء فاتورة معاملة")},
        {QStringLiteral("create_maintenance_invoice"), QStringLiteral("إنشاء فاتورة صيانة")},
        {QStringLiteral("upsert_product"), QStringLiteral("حفظ منتج")},
        {QStringLiteral("restore_product"), QStringLiteral("استعادة منتج محذوف")},
        {QStringLiteral("delete_product"), QStringLiteral("حذف منتج")},
        {QStringLiteral("upsert_category"), QStringLiteral("حفظ قسم")},
        {QStringLiteral("delete_category"), QStringLiteral("حذف قسم")},
        {QStringLiteral("create_transaction"), QStringLiteral("إضافة معاملة")},
        {QStringLiteral("update_transaction"), QStringLiteral("تعديل معاملة")},
        {QStringLiteral("delete_transaction"), QStringLiteral("حذف معاملة")},
        {QStringLiteral("delete_customer"), QStringLiteral("حذف حساب")},
        {QStringLiteral("upsert_maintenance"), QStringLiteral("حفظ صيانة")},
        {QStringLiteral("deliver_maintenance"), QStringLiteral("تسليم صيانة")},
        {QStringLiteral("delete_maintenance"), QStringLiteral("حذف صيانة")},
        {QStringLiteral("delete_archived_maintenance"), QStringLiteral("حذف عملية من أرشيف الصيانة")},
        {QStringLiteral("add_maintenance_part"), QStringLiteral("إضافة قطعة غيار")},
        {QStringLiteral("return_maintenance_part"), QStringLiteral("استرجاع قطعة غيار")},
        {QStringLiteral("add_wallet"), QStringLiteral("إضافة محفظة")},
        {QStringLiteral("charge_wallet"), QStringLiteral("شحن محفظة")},
        {QStringLiteral("add_machine"), QStringLiteral("إضافة ماكينة")},
        {QStringLiteral("charge_machine"), QStringLiteral("شحن ماكينة")},
    };
    const auto it = kLabels.constFind(action);
    if (it != kLabels.constEnd()) return it.value();
    // The replacement works in place, so it is done on a copy of the caller's text. "close_shift"
    // would show as "close shift".
    return QString(action).replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString AuditLogEntry::actionLabel() const { return labelForAction(action); }

QString AuditLogEntry::roleLabel() const {
    // Case and outer blanks are ignored, so " Admin " matches and shares the manager's label. An
    // empty or unknown role gets the general word for a user, not the employee's label.
    const QString role = actorRole.trimmed().toLower();
    if (role == QLatin1String("owner")) return QStringLiteral("مالك");
    if (role == QLatin1String("manager") || role == QLatin1String("admin")) return QStringLiteral("مدير");
    if (role == QLatin1String("employee")) return QStringLiteral("موظف");
    return QStringLiteral("مستخدم");
}

QString AuditLogEntry::displayActor() const {
    // The fields are public and may be filled without fromRow, so a name of blanks alone is caught
    // here and gives way to the e-mail.
    if (!actorName.trimmed().isEmpty()) return actorName.trimmed();
    if (!actorEmail.trimmed().isEmpty()) return actorEmail.trimmed();
    return QStringLiteral("غير معروف");
}
