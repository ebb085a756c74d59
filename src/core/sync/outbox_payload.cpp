#include "sync/outbox_payload.h"

#include "money/money.h"

#include <QRegularExpression>

#include <cmath>

namespace OutboxPayload {

bool looksLikeUuid(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

bool isPresent(const QVariantMap& map, const QString& key)
{
    const auto it = map.constFind(key);
    return it != map.constEnd() && it->isValid() && !it->isNull();
}

QVariant firstPresent(const QVariantMap& map, const QStringList& keys)
{
    for (const QString& key : keys) {
        if (isPresent(map, key))
            return map.value(key);
    }
    return {};
}

QString text(const QVariantMap& map, const QString& key, const QString& fallback)
{
    return isPresent(map, key) ? map.value(key).toString() : fallback;
}

QVariant textOrNull(const QVariantMap& map, const QString& key)
{
    return isPresent(map, key) ? QVariant(map.value(key).toString()) : QVariant();
}

QVariantMap object(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap{};
}

QList<QVariantMap> objects(const QVariant& list)
{
    QList<QVariantMap> result;
    if (list.typeId() != QMetaType::QVariantList)
        return result;
    for (const QVariant& element : list.toList()) {
        if (element.typeId() == QMetaType::QVariantMap)
            result.append(element.toMap());
    }
    return result;
}

bool isGoodsCategoryName(const QString& category)
{
    const QString trimmed = category.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String("pos") && trimmed != QLatin1String("wallets");
}

namespace {
// The first present of several (map, key) places.
QVariant firstOf(std::initializer_list<std::pair<const QVariantMap*, const char*>> places)
{
    for (const auto& [map, key] : places) {
        if (isPresent(*map, QString::fromLatin1(key)))
            return map->value(QString::fromLatin1(key));
    }
    return {};
}
} // namespace

SaleLine::SaleLine(QVariantMap value) : line(std::move(value)), product(object(line, QStringLiteral("product"))) {}

QString SaleLine::category() const
{
    const QVariant v = firstOf({{&product, "categoryName"}, {&product, "category_name"},
                                {&line, "category_name"}, {&line, "categoryName"}});
    return v.isValid() ? v.toString() : QString();
}

QString SaleLine::entityId() const
{
    const QVariant v = firstOf({{&line, "product_id"}, {&product, "documentId"}, {&product, "id"},
                                {&product, "document_id"}});
    return v.isValid() ? v.toString() : QString();
}

QString SaleLine::action() const
{
    const QVariant v = firstOf({{&line, "actionType"}, {&line, "action_type"}});
    return v.isValid() ? v.toString() : QString();
}

double SaleLine::quantity() const
{
    const QVariant v = firstOf({{&line, "quantity"}, {&line, "qty"}});
    return v.isValid() ? Money::readNumber(v) : 1.0;
}

double SaleLine::priceSell() const
{
    return Money::readNumber(firstOf({{&line, "price_sell"}, {&line, "priceSell"}, {&product, "priceSell"},
                             {&product, "price_sell"}, {&line, "unitPrice"}}));
}

double SaleLine::priceBuy() const
{
    return Money::readNumber(firstOf({{&line, "price_buy"}, {&line, "priceBuy"}, {&product, "priceBuy"},
                             {&product, "price_buy"}}));
}

double SaleLine::subtotal() const
{
    const QString c = category();
    if (c == QLatin1String("pos") || c == QLatin1String("wallets"))
        return priceSell();
    const QVariant v = firstOf({{&line, "subtotal"}, {&line, "line_total"}});
    return v.isValid() ? Money::readNumber(v) : priceSell() * quantity();
}

QString SaleLine::name() const
{
    const QVariant v = firstOf({{&product, "name"}, {&line, "product_name"}, {&line, "name"}});
    return v.isValid() ? v.toString() : QString();
}

bool SaleLine::isGoodsSale() const
{
    static const QStringList cashActions{QStringLiteral("شحن_رصيد"), QStringLiteral("إيداع_كاش"),
                                         QStringLiteral("سحب_كاش")};
    return isGoodsCategoryName(category()) && !cashActions.contains(action()) && !entityId().trimmed().isEmpty();
}

double SaleLine::walletBalanceDelta() const
{
    const double q = quantity();
    if (std::abs(q) > 1)
        return q;
    const double amount = std::abs(priceBuy());
    if (action() == QStringLiteral("سحب_كاش"))
        return amount;
    return priceSell() >= 0 && priceBuy() >= 0 ? -amount : amount;
}

} // namespace OutboxPayload
