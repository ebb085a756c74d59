#include "models/client_operation_time.h"

#include "models/model_converters.h"
#include "utils/time_text.h"

#include <QSet>

namespace {

using namespace Qt::Literals::StringLiterals;
using ModelConverters::isAbsent;
using ModelConverters::textForm;

const QSet<QString>& timeKeys() {
    static const QSet<QString> keys{
        QStringLiteral("timestamp"), QStringLiteral("happened_at"), QStringLiteral("created_at"),
        QStringLiteral("updated_at"), QStringLiteral("deleted_at"), QStringLiteral("createdAt"),
        QStringLiteral("updatedAt"), QStringLiteral("server_updated_at")};
    return keys;
}

// The keys are string literals (`u"..."_s`): one payload is searched for many
// of them, and a key built from Latin-1 text costs an allocation per lookup.
QVariantMap subMap(const QVariantMap& payload, const QString& key) {
    return ModelConverters::textKeyedMap(payload.value(key));
}

// First value that is not absent among (map, key) sources.
QVariant firstPresent(std::initializer_list<std::pair<const QVariantMap*, QString>> sources) {
    for (const auto& [map, key] : sources) {
        const QVariant value = map->value(key);
        if (!isAbsent(value)) return value;
    }
    return {};
}

// `value` with the full times under time keys in UTC, or nothing where it
// stays as it is: unchanged maps and lists are shared instead of rebuilt.
std::optional<QVariant> normalised(const QVariant& value, const QString* key) {
    if (ModelConverters::isMap(value)) {
        const QVariantMap source = ModelConverters::textKeyedMap(value);
        // A hash comes back as a map even where none of its values change.
        std::optional<QVariantMap> out;
        if (value.typeId() != QMetaType::QVariantMap) out = source;
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            if (auto item = normalised(it.value(), &it.key())) {
                if (!out) out = source;
                out->insert(it.key(), std::move(*item));
            }
        return out ? std::optional(QVariant(*out)) : std::nullopt;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList source = value.toList();
        std::optional<QVariantList> out;
        for (qsizetype i = 0; i < source.size(); ++i)
            if (auto item = normalised(source.at(i), nullptr)) {
                if (!out) out = source;
                (*out)[i] = std::move(*item);
            }
        return out ? std::optional(QVariant(*out)) : std::nullopt;
    }
    if (key && value.typeId() == QMetaType::QString && timeKeys().contains(*key)) {
        const QString text = value.toString();
        if (text.size() > 10) {
            if (const auto time = TimeText::parse(text)) return TimeText::format(time->toUTC());
        }
    }
    return std::nullopt;
}

} // namespace

QVariantMap ClientOperationTime::prepare(const QVariantMap& payload, const QString& action,
                                         const std::optional<QDateTime>& fallbackTime,
                                         const std::optional<QDateTime>& eventTime) {
    const QVariant explicitValue = payload.value(QStringLiteral("client_event_time"));
    const auto explicitTime = TimeText::parse(isAbsent(explicitValue) ? QString() : textForm(explicitValue));

    std::optional<QDateTime> payloadTime;
    if (action.startsWith(QLatin1String("create_")) || action == QLatin1String("upsert_treasury")) {
        const QVariantMap transaction = subMap(payload, u"transaction"_s);
        const QVariantMap invoice = subMap(payload, u"invoice"_s);
        const QVariant value = firstPresent({{&transaction, u"timestamp"_s}, {&invoice, u"timestamp"_s},
                                             {&payload, u"happened_at"_s}, {&payload, u"created_at"_s}});
        if (!isAbsent(value)) payloadTime = TimeText::parse(textForm(value));
    }

    const QDateTime event = explicitTime ? *explicitTime
                            : eventTime   ? *eventTime
                            : payloadTime ? *payloadTime
                            : fallbackTime ? *fallbackTime
                                           : QDateTime::currentDateTime();

    QVariantMap copy = payload;
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        if (auto value = normalised(it.value(), &it.key())) copy.insert(it.key(), std::move(*value));

    copy.insert(QStringLiteral("client_event_time"), TimeText::format(event.toUTC()));
    const QVariant givenOffset = payload.value(QStringLiteral("client_timezone_offset_minutes"));
    copy.insert(QStringLiteral("client_timezone_offset_minutes"),
                isAbsent(givenOffset) ? QVariant(event.toLocalTime().offsetFromUtc() / 60) : givenOffset);
    copy.insert(QStringLiteral("client_time_version"), 1);
    return copy;
}

QVariantMap ClientOperationTime::contextDetails(const QVariantMap& payload) {
    const QVariantMap invoice = subMap(payload, u"invoice"_s);
    const QVariantMap transaction = subMap(payload, u"transaction"_s);
    const QVariantMap job = subMap(payload, u"job"_s);
    const auto own = [&payload](const QString& key) { return firstPresent({{&payload, key}}); };

    const std::pair<const char*, QVariant> details[] = {
        {"reference", firstPresent({{&payload, u"invoice_number"_s}, {&invoice, u"invoiceId"_s}, {&invoice, u"invoice_number"_s}})},
        {"invoice_id", firstPresent({{&payload, u"invoice_doc_id"_s}, {&transaction, u"invoiceId"_s}})},
        {"entity_id", firstPresent({{&payload, u"docId"_s}, {&payload, u"job_id"_s}})},
        {"person", firstPresent({{&transaction, u"name"_s}, {&invoice, u"customerName"_s}, {&invoice, u"customer_name"_s},
                                 {&invoice, u"supplierName"_s}, {&invoice, u"supplier_name"_s},
                                 {&job, u"customerName"_s}, {&job, u"customer_name"_s}})},
        {"payment_method", firstPresent({{&payload, u"payment_method"_s}, {&invoice, u"paymentMethod"_s},
                                         {&invoice, u"payment_method"_s}, {&payload, u"payType"_s}})},
        {"title", own(u"title"_s)},
        {"note", own(u"note"_s)},
        {"source_account", own(u"source_account"_s)},
        {"destination_account", own(u"destination_account"_s)},
        {"cash_category", own(u"cash_category"_s)},
        {"movement_description", own(u"movement_description"_s)},
        {"linked_operation_id", own(u"linked_operation_id"_s)},
        {"transfer_id", own(u"transfer_id"_s)},
    };
    QVariantMap out;
    for (const auto& [key, value] : details)
        if (!isAbsent(value) && !textForm(value).trimmed().isEmpty()) out.insert(QLatin1String(key), value);
    return out;
}
