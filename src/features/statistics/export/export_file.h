#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

// Saves an export chosen through the save-file dialog. The bytes go to a
// temporary file beside the target that replaces it only once fully written,
// so a failed write leaves no partial file behind.
class ExportFile {
public:
    struct Request {
        QString title;
        QString suggestedName;
        QString extension; // without the dot
    };
    // Answers the chosen path, or an empty text when cancelled.
    using Chooser = std::function<QString(QWidget* parent, const Request& request)>;

    // False when cancelled; throws TavlemError when the file cannot be written.
    static bool save(QWidget* parent, const Request& request, const QByteArray& bytes);
    static void write(const QString& path, const QByteArray& bytes);
    // The path with ".<extension>" appended unless it already ends in it (any case).
    static QString withExtension(const QString& path, const QString& extension);

    static void setChooser(Chooser chooser);
};
