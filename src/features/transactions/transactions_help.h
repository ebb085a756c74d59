#pragma once

#include "ui/help/sheet_help_body.h"

// The tour steps of the customer-accounts sheets for one section: "transaction",
// "editTransaction", "customer", "editCustomer", "filter", "summaryPdf",
// "customerOptions", "statement", "archived", "archive", "statementPdf",
// "deleteTransaction" or "invoice". Every list starts with an "intro" step;
// each other step points at the control of its own id, and a card's actions
// are themselves sections of this list. Throws InvalidArgumentError naming
// "kind" for any other section.
QList<PageHelpStep> transactionsSheetHelpSteps(const QString& section);

// The tour of the accounts page, "دليل المعاملات": the shell's tour of the tab
// and the page's own in a preview walk this one list. Each action's id is the
// section of the preview it opens.
QList<PageHelpStep> transactionsPageHelpSteps();

// What a customer-accounts sheet puts around its content to run its tour
// ("دليل المعاملات") and open the previews its cards offer.
class TransactionsHelpBody : public SheetHelpBody {
    Q_OBJECT
public:
    struct Config {
        bool educationalPreview = false;
        std::function<void()> onExitAllHelp;
        QString parentTitle = QStringLiteral("المعاملات");
        bool canStart = true;
        std::function<void(PageHelpController*)> onController;
    };
    TransactionsHelpBody(const QString& section, QWidget* content, Config config, QWidget* parent = nullptr);
};
