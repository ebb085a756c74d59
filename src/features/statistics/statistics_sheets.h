#pragma once

#include "features/statistics/statistics_help_surface.h"
#include "statistics/statistics_report.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class SupabaseSessionService;

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class TavlemBottomSheet;

// The period a user picked: a key of StatisticsPeriod and the custom bounds kept by the sheet.
struct StatisticsFilterResult {
    QString periodKey;
    QDateTime from;
    QDateTime to;
};

// The period sheet's content: eight periods, and the bounds of a custom one.
class StatisticsFilterSheet : public QWidget {
    Q_OBJECT
public:
    // In a preview (as during its tour) the choice is never applied.
    StatisticsFilterSheet(const QString& periodKey, const QDateTime& from, const QDateTime& to,
                          TavlemBottomSheet* sheet, bool educationalPreview = false);
    void choose(const QString& key);
    // Closes the sheet with the choice; refuses an incomplete or empty custom range.
    void apply();

private:
    // One end of the custom range: its button and its value (invalid until set).
    struct Bound {
        QPushButton* button = nullptr;
        QDateTime value;
        QString caption;
        QString dateTitle;
        QString timeTitle;
    };
    void refresh();
    void showBound(const Bound& bound);
    // The day, then the hour and minute of one end, each in its own picker.
    QCoro::Task<void> pickDateTime(Bound* bound);

    TavlemBottomSheet* m_sheet;
    QString m_period;
    QButtonGroup* m_choices = nullptr;
    QWidget* m_dates = nullptr;
    Bound m_from;
    Bound m_to;
    bool m_educational;
};
QCoro::Task<std::optional<StatisticsFilterResult>> showStatisticsFilterSheet(QWidget* context, QDateTime from,
                                                                             QString periodKey, QDateTime to,
                                                                             StatisticsHelpOptions help = {});
// The sheet in preview mode over two example activities, nothing selected.
QCoro::Task<void> showStatisticsActivityHelpPreview(QWidget* context, HelpExitAll onExitAllHelp, QString parentTitle);

// One row of the activity filter.
struct StatisticsActivityOption {
    QString key;
    QString label;
    QString subtitle;
    QString group;
};

// The options the page offers: the shop's categories, wallets and machines,
// services, maintenance, then any other activity of the report.
QList<StatisticsActivityOption> buildStatisticsActivityOptions(const QStringList& categories,
                                                               const QStringList& wallets, const QStringList& machines,
                                                               const QList<StatisticsEntry>& periodEntries);
// "كل الأنشطة", one or two labels, "a، b +n", or "فلتر مخصص" without known options.
QString statisticsActivityLabel(const QList<StatisticsActivityOption>& options, const QSet<QString>& selected);
// The chosen keys (empty: every activity), or none when dismissed.
QCoro::Task<std::optional<QSet<QString>>> showStatisticsActivitySheet(QWidget* context,
                                                                      QList<StatisticsActivityOption> options,
                                                                      QSet<QString> selected,
                                                                      StatisticsHelpOptions help = {});
// The sheet in preview mode over two example activities, nothing selected.
QCoro::Task<void> showStatisticsActivityHelpPreview(QWidget* context, HelpExitAll onExitAllHelp, QString parentTitle);

// The per-product reorder levels, saved one at a time for the whole shop.
class StatisticsReorderSheet : public QWidget {
    Q_OBJECT
public:
    // In a preview nothing is saved and every row keeps its level.
    StatisticsReorderSheet(QList<QVariantMap> products, QHash<QString, double> levels, bool educationalPreview = false,
                           QWidget* parent = nullptr);

    QString levelText(const QVariantMap& product) const;
    // Asks for the level of the visible row `row` and saves it.
    QCoro::Task<void> edit(int row);
    // The level typed in the dialog, when it is a finite number of at least 0.
    static std::optional<double> parseLevel(const QString& text);

private:
    void refresh();
    QList<QVariantMap> visibleProducts() const;

    QList<QVariantMap> m_products;
    QHash<QString, double> m_levels;
    QLineEdit* m_search = nullptr;
    QProgressBar* m_busyBar = nullptr;
    QListWidget* m_rows = nullptr;
    bool m_busy = false;
    bool m_educational;
};
// The shop's products, read as the sheet opens, with their levels.
QCoro::Task<void> showStatisticsReorderSheet(QWidget* context, SupabaseSessionService& session);
// The reorder levels over the example products, as a preview.
QCoro::Task<void> showStatisticsReorderHelpPreview(QWidget* context, HelpExitAll onExitAllHelp, QString parentTitle);
