/*
 * Talks to the default CUPS server: lists its printers, builds the request for a PDF job and sends
 * a job's bytes as a single document. The PDF request carries its paper and copies as options,
 * which submit passes on when it creates the job. Submitting blocks until the data is handed over
 * and reports failure by throwing StateError.
 */
#include "services/cups_jobs.h"

#include "errors/tavlem_error.h"

#include <cups/cups.h>
#include <cups/pwg.h>

namespace cups_jobs {

JobRequest pdfJob(const QString& printer, const QString& title, QSizeF pageFormat, int copies) {
    JobRequest job{printer, title, "application/pdf", {}};
    const QByteArray media = mediaFor(pageFormat);
    if (!media.isEmpty()) job.options.append({"media", media});
    // One copy needs no option; zero or a negative count is treated the same way.
    if (copies > 1) job.options.append({"copies", QByteArray::number(copies)});
    return job;
}

QByteArray mediaFor(QSizeF pageFormat) {
    // A known size keeps its standard name; any other gets a self-describing custom one.
    const pwg_media_t* media =
        pwgMediaForSize(PWG_FROM_POINTS(pageFormat.width()), PWG_FROM_POINTS(pageFormat.height()));
    // PWG sizes count hundredths of a millimetre, so 72 points become 2540. An empty result makes
    // pdfJob leave out the media option.
    return media && media->pwg ? QByteArray(media->pwg) : QByteArray();
}

QList<QVariantMap> destinations() {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QList<QVariantMap> out;
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& d = dests[i];
        // An instance is another set of saved options for the same printer, so listing it would
        // repeat the name.
        if (d.instance) continue;
        auto option = [&](const char* name) {
            return QString::fromUtf8(cupsGetOption(name, d.num_options, d.options));
        };
        // An option the printer lacks becomes empty text.
        out.append({{"name", QString::fromUtf8(d.name)},
                    {"driverName", option("printer-make-and-model")},
                    {"portName", option("device-uri")},
                    {"isDefault", bool(d.is_default)}});
    }
    cupsFreeDests(count, dests);
    return out;
}

void submit(const JobRequest& job, const QByteArray& data) {
    const QByteArray name = job.printer.toUtf8();
    const QByteArray title = job.title.toUtf8();
    cups_option_t* options = nullptr;
    int optionCount = 0;
    for (const auto& [option, value] : job.options)
        optionCount = cupsAddOption(option.constData(), value.constData(), optionCount, &options);
    // The options are needed only for this call and are freed before the check, so the throw below
    // leaks nothing.
    const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.constData(), optionCount, options);
    cupsFreeOptions(optionCount, options);
    if (id <= 0) throw StateError(QString::fromUtf8(cupsLastErrorString()));
    // The steps run in order and stop at the first that fails; the final 1 marks this as the job's
    // last document.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), id, title.constData(), job.format.constData(), 1) !=
            HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), size_t(data.size())) != HTTP_STATUS_CONTINUE ||
        cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) != IPP_STATUS_OK) {
        // Read before cancelling, because the cancel request replaces the last error.
        const QString reason = QString::fromUtf8(cupsLastErrorString());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), id, 0);
        throw StateError(reason);
    }
}

} // namespace cups_jobs
