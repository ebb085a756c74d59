#pragma once

#include <QByteArray>
#include <QStringList>
#include <QStringView>

#include <optional>

// The members of a JSON object text under some of its keys, cut out as the
// text of an object of those members only, in their order (a repeated key
// each time): Qt's parser reads from it what it reads for those keys from the
// whole text, without building the rest (an outbox payload's lines, mostly).
// A member whose key holds escapes is kept whatever its key (keys are not
// decoded here). Nothing when the text is not an object of strict JSON: Qt's
// parser accepts all of that, so a well-formed cut-out never hides a fault
// for which Qt refuses the whole text; the caller reads such a text whole.
namespace JsonMembers {
std::optional<QByteArray> only(QStringView json, const QStringList& keys);
}
