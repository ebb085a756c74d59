/*
 * Asks where to put an export, settles the file extension and writes the bytes so that the target
 * changes in one step. save() runs these in that order and stops with false on an empty path,
 * before anything is written. The chooser is one process-wide function, so setting it affects
 * later saves everywhere, and an empty one restores the dialog.
 */
#include "features/statistics/export/export_file.h"

#include "errors/tavlem_error.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>

namespace {

QString dialogChoice(QWidget* parent, const ExportFile::Request& request) {
    const QString suggested = QDir(QDir::homePath()).filePath(request.suggestedName);
    return QFileDialog::getSaveFileName(parent, request.title, suggested, QStringLiteral("*.") + request.extension);
}

ExportFile::Chooser& chooser() {
    static ExportFile::Chooser current = dialogChoice;
    return current;
}

} // namespace

void ExportFile::setChooser(Chooser next) { chooser() = next ? std::move(next) : Chooser(dialogChoice); }

QString ExportFile::withExtension(const QString& path, const QString& extension) {
    const QString suffix = QStringLiteral(".") + extension;
    return path.toLower().endsWith(suffix.toLower()) ? path : path + suffix;
}

void ExportFile::write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // The checks stop at the first failure, and commit() comes last because it is what replaces
    // the target.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw TavlemError(QStringLiteral("تعذر حفظ الملف: ") + reason);
    }
}

bool ExportFile::save(QWidget* parent, const Request& request, const QByteArray& bytes) {
    const QString chosen = chooser()(parent, request);
    if (chosen.isEmpty()) return false;
    write(withExtension(chosen, request.extension), bytes);
    return true;
}
