#pragma once

#include "features/inventory/inventory_pdf_report.h"
#include "features/inventory/inventory_screen.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class PdfPrintRouter;
class QCheckBox;
class QPushButton;
class RoutedPdfPreview;
class TavlemBottomSheet;

// Reads everything the inventory report may show at one moment: the first
// lists of products, categories, wallets and machines with the warehouses
// together, then every warehouse's stock together.
QCoro::Task<InventoryPdfSnapshot> loadInventoryPdfSnapshot(InventoryDependencies dependencies);

// The options sheet's content: which sections the report holds.
class InventoryPdfOptionsSheet : public QWidget {
    Q_OBJECT
public:
    InventoryPdfOptionsSheet(const InventoryPdfSnapshot& snapshot, bool educationalPreview, TavlemBottomSheet* sheet);

    const QList<InventoryPdfSection>& chosen() const { return m_chosen; }
    QCheckBox* allTile() const { return m_all; }
    QCheckBox* sectionTile(InventoryPdfSection section) const;
    QPushButton* createButton() const { return m_create; }

private:
    void toggleAll();
    void toggle(InventoryPdfSection section);
    void refresh();

    bool m_preview;
    QList<InventoryPdfSection> m_chosen;
    QCheckBox* m_all;
    QList<QCheckBox*> m_tiles;
    QPushButton* m_create = nullptr;
};

struct InventoryPdfOptions {
    bool educationalPreview = false;
    std::function<void()> onExitAllHelp;
    QString parentTitle = QStringLiteral("المخزون");
};

// Asks for the report's sections, with the sheet's own tour; none when dismissed.
QCoro::Task<std::optional<QList<InventoryPdfSection>>> showInventoryPdfOptions(QWidget* context,
                                                                               InventoryPdfSnapshot snapshot,
                                                                               InventoryPdfOptions options = {});

// The built report on a page of its own: printed through `printRouter` (which
// outlives the page), or saved under its file name.
class InventoryPdfPreviewScreen : public TavlemPage {
    Q_OBJECT
public:
    InventoryPdfPreviewScreen(const QByteArray& bytes, const QString& fileName, PdfPrintRouter& printRouter,
                              QWidget* parent = nullptr);

    RoutedPdfPreview* preview() const { return m_preview; }
    QString fileName() const { return m_fileName; }

private:
    RoutedPdfPreview* m_preview;
    QString m_fileName;
};
