#include "app/qt_translations.h"

#include "utils/log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QTranslator* installQtTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Arabic), QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        tlog::warn(QStringLiteral("Main"), QStringLiteral("Qt's Arabic translation is missing from ") + folder);
        delete translator;
        return nullptr;
    }
    return translator;
}
