#include "services/cups_jobs.h"

#include "errors/tavlem_error.h"

#ifdef TAVLEM_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace cups_jobs {

#ifdef TAVLEM_HAVE_CUPS

QList<QVariantMap> destinations() {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QList<QVariantMap> out;
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& d = dests[i];
        if (d.instance) continue;
        auto option = [&](const char* name) {
            return QString::fromUtf8(cupsGetOption(name, d.num_options, d.options));
        };
        out.append({{"name", QString::fromUtf8(d.name)},
                    {"driverName", option("printer-make-and-model")},
                    {"portName", option("device-uri")},
                    {"isDefault", bool(d.is_default)}});
    }
    cupsFreeDests(count, dests);
    return out;
}

void submit(const QString& printer, const QString& title, const QByteArray& data, const char* format) {
    const QByteArray name = printer.toUtf8();
    const QByteArray jobTitle = title.toUtf8();
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), jobTitle.constData(), 0, nullptr);
    if (job <= 0) throw StateError(QString::fromUtf8(cupsLastErrorString()));
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, jobTitle.constData(), format, 1) != HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), size_t(data.size())) != HTTP_STATUS_CONTINUE ||
        cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) != IPP_STATUS_OK) {
        const QString reason = QString::fromUtf8(cupsLastErrorString());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        throw StateError(reason);
    }
}

#else

QList<QVariantMap> destinations() { return {}; }

void submit(const QString&, const QString&, const QByteArray&, const char*) {
    throw StateError(QStringLiteral("الطباعة غير متاحة على هذا الجهاز"));
}

#endif

} // namespace cups_jobs
