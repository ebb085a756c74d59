#pragma once

#include <QList>
#include <QStringList>

// What one delivery of a live list changed. A whole delivery replaces the
// list; otherwise the rows at `updated` (positions in the delivered list) were
// re-read in place and the rows keyed in `removed` left it, and every other
// row is as delivered before, at the same place once the removed are taken out.
// Lists that append new rows name their positions (at the end) in `added`.
struct LiveListPatch {
    bool whole = true;
    QList<qsizetype> updated;
    QStringList removed;
    QList<qsizetype> added;
};
