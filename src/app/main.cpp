#include "local_db/tavlem_local_database.h"
#include "errors/tavlem_error.h"
#include "utils/log.h"

#include <QApplication>
#include <QLabel>

// Minimal host until the start-up sequence lands: opens the local database and shows its state.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavlem"));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    tlog::info(QStringLiteral("Main"), QStringLiteral("Starting Tavlem with server + local SQLite..."));
    QString state;
    try {
        TavlemLocalDatabase::instance().open();
        state = QStringLiteral("قاعدة البيانات جاهزة: %1").arg(TavlemLocalDatabase::instance().databasePath());
    } catch (const std::exception& e) {
        state = QStringLiteral("تعذر فتح قاعدة البيانات: %1").arg(errorText(e));
    }
    QLabel label(state);
    label.resize(640, 120);
    label.show();
    return app.exec();
}
