/*
 * Turns a published update row into typed fields, and compares and formats the values an update
 * prompt needs. Missing texts become empty, except the title, which has a default. Versions are
 * compared as lists of numbers, not as text, so their separators and letters play no part.
 */
#include "services/app_update_info.h"

#include "models/model_converters.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {
QList<qint64> versionNumbers(const QString& text) {
    // Whatever is not an ASCII digit separates, so "v1.10-b3" gives 1, 10, 3, and a text without
    // digits gives an empty list.
    static const QRegularExpression separators(u"[^0-9]+"_s);
    QList<qint64> numbers;
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) numbers.append(piece.toLongLong());
    return numbers;
}
} // namespace

AppUpdateInfo AppUpdateInfo::fromRow(const QVariantMap& row) {
    using ModelConverters::toDouble;
    using ModelConverters::toInt;
    AppUpdateInfo info;
    const QVariant title = row.value(u"title"_s);
    info.title = title.isNull() ? u"يوجد تحديث جديد"_s : title.toString().trimmed();
    info.message = row.value(u"message"_s).toString().trimmed();
    info.latestVersion = row.value(u"latest_version"_s).toString().trimmed();
    info.latestBuild = int(toInt(row.value(u"latest_build"_s)));
    info.minRequiredBuild = int(toInt(row.value(u"min_required_build"_s)));
    const QString desktopUrl = row.value(u"windows_download_url"_s).toString().trimmed();
    info.downloadUrl = desktopUrl.isEmpty() ? row.value(u"download_url"_s).toString().trimmed() : desktopUrl;
    info.fileSizeMb = toDouble(row.value(u"windows_file_size_mb"_s));
    const QVariant force = row.value(u"force_update"_s);
    // Requires a real boolean: the number 1 or the text "true" leaves the update optional.
    info.forceUpdate = force.typeId() == QMetaType::Bool && force.toBool();
    return info;
}

qint64 AppUpdateInfo::advertisedFileSizeBytes() const {
    // 1.5 gives 1572864 bytes.
    return fileSizeMb > 0 ? std::llround(fileSizeMb * 1024 * 1024) : 0;
}

int UpdateVersions::compare(const QString& a, const QString& b) {
    const QList<qint64> left = versionNumbers(a);
    const QList<qint64> right = versionNumbers(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // The shorter list is filled up with zeros: "1.2" against "1.2.1" meets 0 and 1 and gives
        // -1.
        const qint64 x = i < left.size() ? left[i] : 0;
        const qint64 y = i < right.size() ? right[i] : 0;
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

QString UpdateVersions::formatBytes(qint64 bytes) {
    if (bytes < 1) return u"0 م.ب"_s;
    const double mebibytes = double(bytes) / 1048576.0;
    // The decimals are chosen before rounding: 1572864 bytes show as 1.50, 12.34 mebibytes as
    // 12.3, and 9.996 as 10.00.
    return QString::number(mebibytes, 'f', mebibytes >= 10 ? 1 : 2) + u" م.ب"_s;
}
