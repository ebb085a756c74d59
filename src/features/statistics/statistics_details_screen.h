#pragma once

#include "features/statistics/statistics_help_surface.h"
#include "statistics/statistics_logic.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QList>
#include <QStringList>
#include <functional>

class PdfPrintRouter;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

// A product list of the statistics (low stock, stagnant, best selling) as a
// table; the low-stock list adds a category filter and the stock request.
class StatisticsDetailsScreen : public TavlemPage {
    Q_OBJECT
public:
    static inline const QString kLowStockTitle = QStringLiteral("نواقص");

    // Its tour "inventory" runs in the page. A preview runs it at once and
    // closes with it; with `helpSection` "stockFilter" the preview opens the
    // category filter instead and closes when that sheet does.
    // The request's preview prints through `printRouter` (none in a help preview).
    StatisticsDetailsScreen(const QString& title, QList<ProductStat> items, PdfPrintRouter* printRouter,
                            StatisticsHelpOptions help = {}, QString helpSection = {}, QWidget* parent = nullptr);

    static void open(QWidget* context, PdfPrintRouter& printRouter, const QString& title,
                     const QList<ProductStat>& items);
    // "اليوم", "أمس", "منذ 3 أيام", "منذ 2 أسبوع", "منذ 45 يوم", or "—" without a sale.
    static QString formatDaysAgo(const QDateTime& lastSale, const QDateTime& now = QDateTime::currentDateTime());

    QStringList lowStockCategories() const;
    QList<ProductStat> visibleItems() const;
    void setSelectedCategories(const QStringList& categories);

private:
    bool isLowStock() const;
    void refresh();
    QCoro::Task<void> showCategoryFilter();
    void showRequestSheet();
    void showPreview(const QByteArray& pdf, const QString& fileName);

    QList<ProductStat> m_items;
    PdfPrintRouter* m_printRouter;
    StatisticsHelpOptions m_help;
    QString m_helpSection;
    QStringList m_selectedCategories;
    QPushButton* m_request = nullptr;
    QPushButton* m_filter = nullptr;
    QWidget* m_chips = nullptr;
    QTableWidget* m_table = nullptr;
    QWidget* m_tableViewport = nullptr;
    QLabel* m_empty = nullptr;
};

// The stock request: a quantity per product, then a PDF to preview, print or save.
class StatisticsRequestStockSheet : public QWidget {
    Q_OBJECT
public:
    using ShowPreview = std::function<void(const QByteArray& pdf, const QString& fileName)>;
    // In a preview (as during its tour) the request is never built.
    StatisticsRequestStockSheet(QList<ProductStat> items, ShowPreview showPreview, bool educationalPreview = false,
                                QWidget* parent = nullptr);

    // The rows with a quantity above 0: name and quantity text ("3", "2.50").
    QList<QMap<QString, QString>> requestRows() const;
    static QByteArray buildPdf(const QList<QMap<QString, QString>>& rows);
    static QString fileName(const QDate& day = QDate::currentDate());

private:
    void captureAndAction();

    QList<ProductStat> m_items;
    ShowPreview m_showPreview;
    QList<QLineEdit*> m_quantities;
    QPushButton* m_preview = nullptr;
    bool m_educational;
};

// The stock request over the example low-stock rows, as a preview.
QCoro::Task<void> showStatisticsRequestHelpPreview(QWidget* context, HelpExitAll onExitAllHelp, QString parentTitle);
