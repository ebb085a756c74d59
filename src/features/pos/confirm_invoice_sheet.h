#pragma once

#include "features/pos/home_pos_dependencies.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class CustomerRepository;
class PageHelpController;
struct PageHelpStep;

class QCheckBox;
class QLabel;
class QLineEdit;
class QTabBar;
class TavlemBottomSheet;
class TavlemRaisedButton;

// How the cashier settles the cart.
struct ConfirmInvoiceResult {
    QString customerName; // "عميل نقدي" when left blank
    QString customerPhone;
    QString note;
    double paidAmount = 0; // the typed paid amount when partial, else the total
    bool printInvoice = false;
    bool openCashDrawer = false;
};

// The sheet as a help preview: example inputs, nothing read, saved or returned.
struct ConfirmInvoiceHelp {
    bool educationalPreview = false;
    std::function<void()> onExitAllHelp;
};

// The content of the confirm-invoice sheet: customer, full or partial payment,
// and the print and drawer choices.
class ConfirmInvoiceSheet : public QWidget {
    Q_OBJECT
public:
    enum Tab { Partial = 0, Full = 1 };

    ConfirmInvoiceSheet(TavlemBottomSheet* sheet, double total, std::shared_ptr<CustomerRepository> customers,
                        const PosServices& services, ConfirmInvoiceHelp help = {});

    double remainingDebt() const { return m_debt; }
    double change() const { return m_change; }
    bool drawerAvailable() const { return m_drawerAvailable; }

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* mobileField() const { return m_mobile; }
    QLineEdit* noteField() const { return m_note; }
    QLineEdit* paidField() const { return m_paid; }
    QLineEdit* givenField() const { return m_given; }
    QLabel* debtBox() const { return m_debtBox; }
    QLabel* changeBox() const { return m_changeBox; }
    QTabBar* tabs() const { return m_tabs; }
    QWidget* partialSection() const { return m_partialSection; }
    QWidget* fullSection() const { return m_fullSection; }
    QCheckBox* printBox() const { return m_printBox; }
    QCheckBox* drawerBox() const { return m_drawerBox; }
    TavlemRaisedButton* submitButton() const { return m_submit; }

    // The sheet's tour: it opens the payment tab of each step's section and
    // gives the cashier's tab back when it ends; no tour while issuing.
    void followHelp(PageHelpController* help);
    void showHelpStep(const PageHelpStep& step);

private:
    void loadPreferences();
    void loadCustomerNames();
    void recalculate();
    void onTabChanged(int index);
    void submit();
    bool writesBlocked() const;

    TavlemBottomSheet* m_sheet;
    double m_total;
    std::shared_ptr<CustomerRepository> m_customers;
    PosServices m_services;
    double m_debt = 0;
    double m_change = 0;
    bool m_print = false;
    bool m_drawer = false;
    bool m_drawerAvailable = false;
    bool m_submitting = false;
    ConfirmInvoiceHelp m_help;
    PageHelpController* m_tour = nullptr;
    std::optional<int> m_tabBeforeHelp;

    QLineEdit* m_name;
    QLineEdit* m_mobile;
    QLineEdit* m_note;
    QLineEdit* m_paid;
    QLineEdit* m_given;
    QLabel* m_debtBox;
    QLabel* m_changeBox;
    QTabBar* m_tabs;
    QWidget* m_partialSection;
    QWidget* m_fullSection;
    QCheckBox* m_printBox;
    QCheckBox* m_drawerBox;
    TavlemRaisedButton* m_submit;
};

// Opens the sheet over the page of `context`; none when it is dismissed.
QCoro::Task<std::optional<ConfirmInvoiceResult>> showConfirmInvoiceSheet(QWidget* context, double total,
                                                                         std::shared_ptr<CustomerRepository> customers,
                                                                         PosServices services,
                                                                         ConfirmInvoiceHelp help = {});
