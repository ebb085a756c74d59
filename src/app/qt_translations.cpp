#include "app/qt_translations.h"

#include "utils/log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Qt's Arabic texts name the cancel button "ألغِ", an order; every other
// cancel of the application says "إلغاء", and so do Qt's dialogs through this.
class CancelWording : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        static const char* const contexts[] = {"QPlatformTheme", "QProgressDialog", "QWizard"};
        if (qstrcmp(source, "Cancel") != 0) return {};
        for (const char* known : contexts)
            if (qstrcmp(context, known) == 0) return QStringLiteral("إلغاء");
        return {};
    }
};

} // namespace

QTranslator* installQtTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Arabic), QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        tlog::warn(QStringLiteral("Main"), QStringLiteral("Qt's Arabic translation is missing from ") + folder);
        delete translator;
        return nullptr;
    }
    // Asked before Qt's texts (the last installed is asked first); goes with them.
    QCoreApplication::installTranslator(new CancelWording(translator));
    return translator;
}
