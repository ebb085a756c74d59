#include "models/client_operation_time.h"

#include "models/model_converters.h"
#include "utils/time_text.h"

#include <QSet>

namespace {

using namespace Qt::Literals::StringLiterals;
using ModelConverters::isAbsent;
using ModelConverters::textForm;

const QSet<QString>& timeKeys() {
    static const QSet<QString> keys{QStringLiteral("timestamp"),  QStringLiteral("happened_at"),
                                    QStringLiteral("created_at"), QStringLiteral("updated_at"),
                                    QStringLiteral("deleted_at"), QStringLiteral("createdAt"),
                                    QStringLiteral("updatedAt"),  QStringLiteral("server_updated_at")};
    return keys;
}

// The keys are string literals (`u"..."_s`): one payload is searched for many
// of them, and a key built from Latin-1 text costs an allocation per lookup.
QVariantMap subMap(const QVariantMap& payload, const QString& key) {
    return ModelConverters::textKeyedMap(payload.value(key));
}

// Where a value is looked for: the payload itself or one of its maps.
enum class Part { Payload, Invoice, Transaction, Job };

struct Source {
    Part part;
    QString key;
};

// The payload's key that holds `part`; none for the payload itself.
QString partKey(Part part) {
    switch (part) {
    case Part::Invoice:
        return u"invoice"_s;
    case Part::Transaction:
        return u"transaction"_s;
    case Part::Job:
        return u"job"_s;
    case Part::Payload:
        break;
    }
    return {};
}

// A payload with its maps, each taken out once for all the lookups in it.
class PayloadParts {
public:
    explicit PayloadParts(const QVariantMap& payload)
        : m_payload(payload), m_invoice(subMap(payload, partKey(Part::Invoice))),
          m_transaction(subMap(payload, partKey(Part::Transaction))), m_job(subMap(payload, partKey(Part::Job))) {}

    // The first value that is not absent among `sources`.
    QVariant firstPresent(const QList<Source>& sources) const {
        for (const Source& source : sources) {
            const QVariant value = part(source.part).value(source.key);
            if (!isAbsent(value)) return value;
        }
        return {};
    }

private:
    const QVariantMap& part(Part part) const {
        switch (part) {
        case Part::Invoice:
            return m_invoice;
        case Part::Transaction:
            return m_transaction;
        case Part::Job:
            return m_job;
        case Part::Payload:
            break;
        }
        return m_payload;
    }

    const QVariantMap& m_payload;
    QVariantMap m_invoice;
    QVariantMap m_transaction;
    QVariantMap m_job;
};

const QString kClientEventTime = u"client_event_time"_s;

// Where a created operation's payload says when it happened, first found first.
const QList<Source>& payloadTimeSources() {
    static const QList<Source> sources{{Part::Transaction, u"timestamp"_s},
                                       {Part::Invoice, u"timestamp"_s},
                                       {Part::Payload, u"happened_at"_s},
                                       {Part::Payload, u"created_at"_s}};
    return sources;
}

// The details the upload registers, each with where it is looked for.
struct Detail {
    const char* name;
    QList<Source> sources;
};
const QList<Detail>& details() {
    const auto own = [](const QString& key) { return QList<Source>{{Part::Payload, key}}; };
    static const QList<Detail> details{
        {"reference",
         {{Part::Payload, u"invoice_number"_s}, {Part::Invoice, u"invoiceId"_s}, {Part::Invoice, u"invoice_number"_s}}},
        {"invoice_id", {{Part::Payload, u"invoice_doc_id"_s}, {Part::Transaction, u"invoiceId"_s}}},
        {"entity_id", {{Part::Payload, u"docId"_s}, {Part::Payload, u"job_id"_s}}},
        {"person",
         {{Part::Transaction, u"name"_s},
          {Part::Invoice, u"customerName"_s},
          {Part::Invoice, u"customer_name"_s},
          {Part::Invoice, u"supplierName"_s},
          {Part::Invoice, u"supplier_name"_s},
          {Part::Job, u"customerName"_s},
          {Part::Job, u"customer_name"_s}}},
        {"payment_method",
         {{Part::Payload, u"payment_method"_s},
          {Part::Invoice, u"paymentMethod"_s},
          {Part::Invoice, u"payment_method"_s},
          {Part::Payload, u"payType"_s}}},
        {"title", own(u"title"_s)},
        {"note", own(u"note"_s)},
        {"source_account", own(u"source_account"_s)},
        {"destination_account", own(u"destination_account"_s)},
        {"cash_category", own(u"cash_category"_s)},
        {"movement_description", own(u"movement_description"_s)},
        {"linked_operation_id", own(u"linked_operation_id"_s)},
        {"transfer_id", own(u"transfer_id"_s)},
    };
    return details;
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

// When the payload's operation happened: its own stamp, else the given event
// time, else (for creations) the time the payload carries, else the fallback.
QDateTime eventTimeOf(const QVariantMap& payload, const QString& action, const std::optional<QDateTime>& fallbackTime,
                      const std::optional<QDateTime>& eventTime) {
    const QVariant explicitValue = payload.value(kClientEventTime);
    const auto explicitTime = TimeText::parse(isAbsent(explicitValue) ? QString() : textForm(explicitValue));

    std::optional<QDateTime> payloadTime;
    if (action.startsWith(QLatin1String("create_")) || action == QLatin1String("upsert_treasury") ||
        action == QLatin1String("transfer_treasury")) {
        const QVariant value = PayloadParts(payload).firstPresent(payloadTimeSources());
        if (!isAbsent(value)) payloadTime = TimeText::parse(textForm(value));
    }

    return explicitTime   ? *explicitTime
           : eventTime    ? *eventTime
           : payloadTime  ? *payloadTime
           : fallbackTime ? *fallbackTime
                          : QDateTime::currentDateTime();
}

} // namespace

QVariantMap ClientOperationTime::prepare(const QVariantMap& payload, const QString& action,
                                         const std::optional<QDateTime>& fallbackTime,
                                         const std::optional<QDateTime>& eventTime) {
    const QDateTime event = eventTimeOf(payload, action, fallbackTime, eventTime);
    QVariantMap copy = payload;
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        if (auto value = normalised(it.value(), &it.key())) copy.insert(it.key(), std::move(*value));

    copy.insert(kClientEventTime, TimeText::format(event.toUTC()));
    const QVariant givenOffset = payload.value(QStringLiteral("client_timezone_offset_minutes"));
    copy.insert(QStringLiteral("client_timezone_offset_minutes"),
                isAbsent(givenOffset) ? QVariant(event.toLocalTime().offsetFromUtc() / 60) : givenOffset);
    copy.insert(QStringLiteral("client_time_version"), 1);
    return copy;
}

QDate ClientOperationTime::eventDay(const QVariantMap& prepared) {
    const QVariant stamped = prepared.value(kClientEventTime);
    const auto time = TimeText::parse(isAbsent(stamped) ? QString() : textForm(stamped));
    if (!time) return {};
    const QVariant offset = prepared.value(QStringLiteral("client_timezone_offset_minutes"));
    if (isAbsent(offset)) return time->toLocalTime().date();
    return time->toUTC().addSecs(qint64(offset.toInt()) * 60).date();
}

ClientOperationTime::Event ClientOperationTime::event(const QVariantMap& payload, const QString& action,
                                                      const std::optional<QDateTime>& fallbackTime,
                                                      const std::optional<QDateTime>& eventTime) {
    // No detail is read from a time key, and a detail that is a map or a list
    // has no text and is left out: normalising the payload changes none.
    return {TimeText::format(eventTimeOf(payload, action, fallbackTime, eventTime).toUTC()), contextDetails(payload)};
}

QVariantMap ClientOperationTime::contextDetails(const QVariantMap& payload) {
    const PayloadParts parts(payload);
    QVariantMap out;
    for (const Detail& detail : details()) {
        const QVariant value = parts.firstPresent(detail.sources);
        if (!isAbsent(value) && !textForm(value).trimmed().isEmpty()) out.insert(QLatin1String(detail.name), value);
    }
    return out;
}

const QStringList& ClientOperationTime::eventKeys() {
    static const QStringList keys = [] {
        QStringList keys{kClientEventTime};
        const auto add = [&keys](const QList<Source>& sources) {
            for (const Source& source : sources)
                keys << (source.part == Part::Payload ? source.key : partKey(source.part));
        };
        add(payloadTimeSources());
        for (const Detail& detail : details()) add(detail.sources);
        keys.removeDuplicates();
        return keys;
    }();
    return keys;
}
