#pragma once

#include "printing/print_kind.h"

#include <QWidget>

class PdfPrintRouter;
class TavlemWrapLayout;

// Columns of the print kinds' grid: 3 above 850 px, 2 above 500 px, else 1.
int printingTemplateColumns(int width);

// The settings card "مركز الطباعة": one tile per print kind; a tile opens the
// template editor of its kind on the page stack, printing through `router`
// (which outlives the section).
class PrintingTemplatesSection : public QWidget {
    Q_OBJECT
public:
    explicit PrintingTemplatesSection(PdfPrintRouter& router, QWidget* parent = nullptr);

    TavlemWrapLayout* grid() const { return m_grid; }
    QWidget* tile(PrintKind kind) const;
    // Pushes the editor of `kind` above the page this section lies in.
    void openEditor(PrintKind kind);

private:
    QWidget* buildTile(PrintKind kind, QWidget* parent);

    PdfPrintRouter& m_router;
    TavlemWrapLayout* m_grid;
};
