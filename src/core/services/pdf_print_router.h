#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QSizeF>
#include <QString>

#include <functional>

class PrintBackend;

// Where a PDF of the system goes: the system print dialog of its backend
// unless another route (the shop's print station) is installed, or a named
// local printer. Job names are sanitised before they reach the system.
class PdfPrintRouter {
public:
    using Layout = std::function<QByteArray(QSizeF pageFormat)>;
    // Routes and checks may wait on the network: they are coroutines, and
    // every caller awaits them.
    using Route = std::function<QCoro::Task<bool>(QSizeF pageFormat, QString jobName, Layout onLayout, bool label)>;
    // Whether receipt jobs go to a print station (none installed: false).
    using StationCheck = std::function<QCoro::Task<bool>()>;

    // `backend` outlives the router.
    explicit PdfPrintRouter(PrintBackend& backend) : m_backend(backend) {}

    QCoro::Task<bool> layoutPdf(QSizeF pageFormat, QString jobName, Layout onLayout, bool label = false);
    bool printToPrinter(const QString& printerId, QSizeF pageFormat, const QString& jobName, const Layout& onLayout);
    QCoro::Task<bool> receiptStationEnabled();

    void setRoute(Route route) { m_route = std::move(route); }
    void setStationCheck(StationCheck check) { m_stationCheck = std::move(check); }

    // Letters, digits, "-", "_" and "." survive; anything else becomes "_";
    // no leading dot, at most 120 characters, never empty.
    static QString sanitizeJobName(const QString& name);

private:
    PrintBackend& m_backend;
    Route m_route;
    StationCheck m_stationCheck;
};
