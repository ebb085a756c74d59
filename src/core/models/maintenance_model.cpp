/*
 * Reads a repair job from a loosely typed map, writes it out under snake-case keys, and keeps
 * archived jobs whose times may still be unparsed text. An archive entry only points at a shared
 * state, so copying one copies no job. job() and archivedAt() first pass through readTimes, which
 * parses both texts once for all copies of the entry.
 */
#include "models/maintenance_model.h"

#include "models/model_converters.h"

using namespace ModelConverters;

MaintenanceModel MaintenanceModel::fromMap(const QVariantMap& map) {
    MaintenanceModel m;
    m.documentId = text(pick(map, {"id", "documentId", "document_id"}));
    // The first key holding a non-null value wins: with total_price null and total_amount 150, the
    // price is 150.
    m.totalPrice = toDouble(pick(map, {"totalPrice", "total_price", "totalAmount", "total_amount"}));
    m.deposit = toDouble(pick(map, {"deposit", "paidAmount", "paid_amount"}));
    // Trimmed and upper-cased, so " ready " is stored as "READY". Only a status that ends up empty
    // is derived from the done flag below.
    m.status = text(map.value(QStringLiteral("status"))).trimmed().toUpper();
    if (m.status.isEmpty())
        m.status =
            repairJobBool(pick(map, {"isDone", "is_done"})) ? QStringLiteral("READY") : QStringLiteral("REPAIRING");
    m.userId = text(pick(map, {"userId", "user_id"}));
    m.serialNumber = toInt(pick(map, {"serialNumber", "serial_number"}));
    m.customerName = text(pick(map, {"customerName", "customer_name"}));
    m.customerPhone = text(pick(map, {"customerPhone", "customer_phone", "customerMobile"}));
    m.deviceModel = text(pick(map, {"deviceModel", "device_model", "deviceName"}));
    m.password = text(map.value(QStringLiteral("password")));
    m.isPattern = repairJobBool(pick(map, {"isPattern", "is_pattern"}));
    m.problem = text(map.value(QStringLiteral("problem")));
    m.hasCase = repairJobBool(pick(map, {"hasCase", "has_case"}));
    m.hasMemory = repairJobBool(pick(map, {"hasMemory", "has_memory"}));
    m.simCount = toInt(pick(map, {"simCount", "sim_count"}));
    m.usedParts = stringList(pick(map, {"usedParts", "used_parts"}));
    m.totalPartsWholesalePrice = toDouble(pick(map, {"totalPartsWholesalePrice", "total_parts_wholesale_price"}));
    m.deliveryDate = text(pick(map, {"deliveryDate", "delivery_date"}));
    m.note = text(map.value(QStringLiteral("note")));
    m.timestamp = dateText(pick(map, {"created_at", "timestamp"}));
    return m;
}

QVariantMap MaintenanceModel::toMap() const {
    QVariantMap map{
        {QStringLiteral("serial_number"), serialNumber},
        {QStringLiteral("customer_name"), customerName},
        {QStringLiteral("customer_phone"), customerPhone},
        {QStringLiteral("device_model"), deviceModel},
        {QStringLiteral("password"), password},
        {QStringLiteral("is_pattern"), isPattern},
        {QStringLiteral("problem"), problem},
        {QStringLiteral("has_case"), hasCase},
        {QStringLiteral("has_memory"), hasMemory},
        {QStringLiteral("sim_count"), simCount},
        {QStringLiteral("used_parts"), usedParts},
        {QStringLiteral("total_parts_wholesale_price"), totalPartsWholesalePrice},
        {QStringLiteral("delivery_date"), deliveryDate},
        {QStringLiteral("note"), note},
        {QStringLiteral("total_price"), totalPrice},
        {QStringLiteral("deposit"), deposit},
        {QStringLiteral("status"), status},
    };
    // A job without an id leaves the key out instead of sending an empty text.
    if (!documentId.isEmpty()) map.insert(QStringLiteral("firebase_doc_id"), documentId);
    return map;
}

// Works on a copy, so this job stays as it was. Since an unset change means "keep", a timestamp
// can be replaced here but not cleared, while a text can be set to empty.
MaintenanceModel MaintenanceModel::copyWith(const Changes& changes) const {
    MaintenanceModel copy = *this;
    if (changes.documentId) copy.documentId = *changes.documentId;
    if (changes.serialNumber) copy.serialNumber = *changes.serialNumber;
    if (changes.status) copy.status = *changes.status;
    if (changes.timestamp) copy.timestamp = changes.timestamp;
    if (changes.totalPartsWholesalePrice) copy.totalPartsWholesalePrice = *changes.totalPartsWholesalePrice;
    if (changes.usedParts) copy.usedParts = *changes.usedParts;
    if (changes.userId) copy.userId = *changes.userId;
    return copy;
}

// Upper-cased again because copyWith stores a status as given, without the normalising fromMap
// does.
bool MaintenanceModel::isDone() const { return status.toUpper() == QLatin1String("READY"); }

MaintenanceArchiveEntry::MaintenanceArchiveEntry(MaintenanceModel job, std::optional<QDateTime> archivedAt,
                                                 QString archiveInvoiceNumber)
    : m_state(std::make_shared<State>(State{std::move(job), std::move(archiveInvoiceNumber), std::move(archivedAt)})) {}

MaintenanceArchiveEntry MaintenanceArchiveEntry::stored(MaintenanceModel job, QString createdAt, QString archivedAt,
                                                        QString archiveInvoiceNumber) {
    // The closing false marks the times as unread; until readTimes runs, archivedAt is none and
    // the job's timestamp is whatever the caller passed.
    return MaintenanceArchiveEntry(
        std::make_shared<State>(State{std::move(job), std::move(archiveInvoiceNumber), std::nullopt,
                                      std::move(createdAt), std::move(archivedAt), false}));
}

// Const for callers, yet it writes: the constness covers the pointer, not the state behind it.
void MaintenanceArchiveEntry::readTimes() const {
    // Also protects entries built from ready values: their stored texts are empty, and going on
    // would overwrite the job's timestamp with the reading of an empty text.
    if (m_state->timesRead) return;
    m_state->job.timestamp = dateText(m_state->createdText);
    const QDateTime at = QDateTime::fromString(m_state->archivedText, Qt::ISODateWithMs);
    // An unreadable text leaves the none that stored() put there.
    if (at.isValid()) m_state->archivedAt = at;
    m_state->timesRead = true;
}

// The reference points into the shared state, so it must not outlive the last entry holding that
// state.
const MaintenanceModel& MaintenanceArchiveEntry::job() const {
    readTimes();
    return m_state->job;
}

const std::optional<QDateTime>& MaintenanceArchiveEntry::archivedAt() const {
    readTimes();
    return m_state->archivedAt;
}
