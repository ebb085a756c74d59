#pragma once

#include "features/transactions/customer_details_screen.h"

#include <QObject>
#include <QPointer>

// Opens a customer's statement for a page that asks for one through its
// signal statementRequested(QString customerId) (the accounts page), on the
// page stack the page lies in, over the application's repositories.
class StatementLauncher : public QObject {
    Q_OBJECT
public:
    // Answers false when `page` has no such signal. The launcher lives as long as the page.
    static bool attach(QWidget* page, StatementEntrySheets sheets = {});

public slots:
    void open(const QString& customerId);

private:
    StatementLauncher(QWidget* page, StatementEntrySheets sheets);

    QPointer<QWidget> m_page;
    StatementEntrySheets m_sheets;
};
