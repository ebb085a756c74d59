#pragma once

#include "printing/print_data.h"
#include "printing/print_template.h"

#include <QByteArray>
#include <QMap>
#include <QSizeF>

#include <optional>

// The result of a render: the PDF, the first page's size in points (for a
// roll: the height the content took) and where each row block was placed.
struct RenderedPrintDocument {
    QByteArray bytes;
    QSizeF pageFormat;
    QMap<QString, PrintFieldPosition> positions;
};

// Renders receipts, labels and reports of the print kinds to PDF in the
// Almarai font, laid out by the kind's template.
class PrintDocument {
public:
    // Without a template the stored one of the kind is used. Throws
    // BusinessError with the validation message for an invalid template and
    // StateError "لا توجد صفحات للطباعة" when nothing is to be printed.
    static RenderedPrintDocument render(PrintKind kind, const QList<PrintDocumentData>& documents,
                                        const std::optional<PrintTemplate>& printTemplate = std::nullopt);
    static QByteArray build(PrintKind kind, const QList<PrintDocumentData>& documents,
                            const std::optional<PrintTemplate>& printTemplate = std::nullopt);
    // One document of preview data for the kind.
    static QList<PrintDocumentData> sample(PrintKind kind);

    // The registered family of the print font (registers it on first use).
    static QString fontFamily();
};
