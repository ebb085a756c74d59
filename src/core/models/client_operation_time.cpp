#include "models/client_operation_time.h"

#include "models/model_converters.h"
#include "utils/time_text.h"

#include <QSet>

namespace {

using ModelConverters::isAbsent;
using ModelConverters::textForm;

const QSet<QString>& timeKeys() {
    static const QSet<QString> keys{
        QStringLiteral("timestamp"), QStringLiteral("happened_at"), QStringLiteral("created_at"),
        QStringLiteral("updated_at"), QStringLiteral("deleted_at"), QStringLiteral("createdAt"),
        QStringLiteral("updatedAt"), QStringLiteral("server_updated_at")};
    return keys;
}

QVariantMap subMap(const QVariantMap& payload, const char* key) {
    return ModelConverters::textKeyedMap(payload.value(QLatin1String(key)));
}

// First value that is not absent among (map, key) sources.
QVariant firstPresent(std::initializer_list<std::pair<const QVariantMap*, const char*>> sources) {
    for (const auto& [map, key] : sources) {
        const QVariant value = map->value(QLatin1String(key));
        if (!isAbsent(value)) return value;
    }
    return {};
}

QVariant normalise(const QVariant& value, const QString* key) {
    if (ModelConverters::isMap(value)) {
        const QVariantMap source = ModelConverters::textKeyedMap(value);
        QVariantMap out;
        for (auto it = source.cbegin(); it != source.cend(); ++it) out.insert(it.key(), normalise(it.value(), &it.key()));
        return out;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& item : value.toList()) out << normalise(item, nullptr);
        return out;
    }
    if (key && value.typeId() == QMetaType::QString && timeKeys().contains(*key)) {
        const QString text = value.toString();
        if (text.size() > 10) {
            if (const auto time = TimeText::parse(text)) return TimeText::format(time->toUTC());
        }
    }
    return value;
}

} // namespace

QVariantMap ClientOperationTime::prepare(const QVariantMap& payload, const QString& action,
                                         const std::optional<QDateTime>& fallbackTime,
                                         const std::optional<QDateTime>& eventTime) {
    const QVariant explicitValue = payload.value(QStringLiteral("client_event_time"));
    const auto explicitTime = TimeText::parse(isAbsent(explicitValue) ? QString() : textForm(explicitValue));

    std::optional<QDateTime> payloadTime;
    if (action.startsWith(QLatin1String("create_")) || action == QLatin1String("upsert_treasury")) {
        const QVariantMap transaction = subMap(payload, "transaction");
        const QVariantMap invoice = subMap(payload, "invoice");
        const QVariant value = firstPresent({{&transaction, "timestamp"}, {&invoice, "timestamp"},
                                             {&payload, "happened_at"}, {&payload, "created_at"}});
        if (!isAbsent(value)) payloadTime = TimeText::parse(textForm(value));
    }

    const QDateTime event = explicitTime ? *explicitTime
                            : eventTime   ? *eventTime
                            : payloadTime ? *payloadTime
                            : fallbackTime ? *fallbackTime
                                           : QDateTime::currentDateTime();

    QVariantMap copy;
    for (auto it = payload.cbegin(); it != payload.cend(); ++it) copy.insert(it.key(), normalise(it.value(), &it.key()));

    copy.insert(QStringLiteral("client_event_time"), TimeText::format(event.toUTC()));
    const QVariant givenOffset = payload.value(QStringLiteral("client_timezone_offset_minutes"));
    copy.insert(QStringLiteral("client_timezone_offset_minutes"),
                isAbsent(givenOffset) ? QVariant(event.toLocalTime().offsetFromUtc() / 60) : givenOffset);
    copy.insert(QStringLiteral("client_time_version"), 1);
    return copy;
}

QVariantMap ClientOperationTime::contextDetails(const QVariantMap& payload) {
    const QVariantMap invoice = subMap(payload, "invoice");
    const QVariantMap transaction = subMap(payload, "transaction");
    const QVariantMap job = subMap(payload, "job");
    const auto own = [&payload](const char* key) { return firstPresent({{&payload, key}}); };

    const std::pair<const char*, QVariant> details[] = {
        {"reference", firstPresent({{&payload, "invoice_number"}, {&invoice, "invoiceId"}, {&invoice, "invoice_number"}})},
        {"invoice_id", firstPresent({{&payload, "invoice_doc_id"}, {&transaction, "invoiceId"}})},
        {"entity_id", firstPresent({{&payload, "docId"}, {&payload, "job_id"}})},
        {"person", firstPresent({{&transaction, "name"}, {&invoice, "customerName"}, {&invoice, "customer_name"},
                                 {&invoice, "supplierName"}, {&invoice, "supplier_name"},
                                 {&job, "customerName"}, {&job, "customer_name"}})},
        {"payment_method", firstPresent({{&payload, "payment_method"}, {&invoice, "paymentMethod"},
                                         {&invoice, "payment_method"}, {&payload, "payType"}})},
        {"title", own("title")},
        {"note", own("note")},
        {"source_account", own("source_account")},
        {"destination_account", own("destination_account")},
        {"cash_category", own("cash_category")},
        {"movement_description", own("movement_description")},
        {"linked_operation_id", own("linked_operation_id")},
        {"transfer_id", own("transfer_id")},
    };
    QVariantMap out;
    for (const auto& [key, value] : details)
        if (!isAbsent(value) && !textForm(value).trimmed().isEmpty()) out.insert(QLatin1String(key), value);
    return out;
}
