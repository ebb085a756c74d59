/*
 * Hands a category over as a two-key map whose documentId key is present even without an id.
 */
#include "models/category_model.h"

#include "models/model_converters.h"

QVariantMap CategoryModel::toMap() const {
    return {{QStringLiteral("name"), name}, {QStringLiteral("documentId"), ModelConverters::orNull(documentId)}};
}
