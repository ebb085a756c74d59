#pragma once

#include <QByteArray>
#include <QVariantMap>

// The compact JSON text of a map, the very bytes Qt's JSON document writes
// for it, without building a JSON object between: an upload row's payload is
// written in every sale, and that conversion cost more than the sale's rows.
// Text, whole numbers, doubles, true/false, null, maps and lists of these are
// written here; a map holding any other kind is handed whole to Qt's writer.
namespace JsonText {
QByteArray compact(const QVariantMap& map);
}
