#pragma once

#include "features/history/invoice_lite.h"
#include "operations/return_posting.h"
#include "ui/widgets/audit_actor_chip.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class PrinterService;
class QGridLayout;
class QVBoxLayout;
class ReturnRepository;
class TavlemBottomSheet;

// One line of the record in the return selection: whether it is returned,
// and the typed quantity and unit price.
struct ReturnItemRow {
    InvoiceItemLite item;
    bool selected = false;
    QString qtyText;
    QString priceText;
    QString returnCondition = QStringLiteral("سليم");
    double returnableQty = 0; // 0 for wallet, machine, discount and expense lines
    // The buy price of a purchase; on a sale what a piece was paid: its unit
    // price less its share of the invoice discount.
    double recordedPrice = 0;

    double returnQty() const;
    // The typed price; the recorded price itself while its text is shown, so a
    // whole line returned gives back exactly what was paid for it.
    double returnPrice() const;
    // Typing caps act at once: above the returnable quantity or the recorded
    // price the text goes back to it. Gives the text the field keeps.
    QString typeQty(const QString& text);
    QString typePrice(const QString& text);
    // The line handed to the return service.
    ReturnLine line(bool purchase) const;

    static QList<ReturnItemRow> forInvoice(const InvoiceLite& invoice);
};
using ReturnRows = std::shared_ptr<QList<ReturnItemRow>>;

struct InvoiceDetailsOptions {
    bool educationalPreview = false; // example data: every write refused silently
    bool initialReturnMode = false;
    QString parentTitle = QStringLiteral("السجل");
    std::shared_ptr<ReturnRepository> returns;
    PrinterService* printer = nullptr;   // none in a help preview
    AuditActorSource audit;              // whose entries the operation's chip reads
    std::function<void()> onExitAllHelp; // a preview's way out of every help layer
};

// The details of one stored operation: header, print, the return actions and
// the block of its kind. It writes nothing itself; returns go through the
// return repository.
class InvoiceDetailsSheet : public QWidget {
    Q_OBJECT
public:
    InvoiceDetailsSheet(InvoiceLite invoice, InvoiceDetailsOptions options, TavlemBottomSheet* sheet);

    const InvoiceLite& invoice() const { return m_invoice; }
    bool isReturnMode() const { return m_returnMode; }
    const QList<ReturnItemRow>& returnRows() const { return *m_rows; }
    bool isBusy() const { return m_busy; }

    void setReturnMode(bool on);
    QCoro::Task<void> openReturnConfirmation();
    QCoro::Task<void> returnExpense();
    void print();

    // A purchase shown to a user who may not see costs: names and quantities only, no tour.
    static bool restrictedView(const InvoiceLite& invoice);
    // "200.00 + 35.50"; "—" for no non-zero part.
    static QString partsText(const QVariant& parts);
    // "مطابق", "+12.50", "-3.00".
    static QString differenceText(double difference);

private:
    void rebuild();
    QWidget* buildActions();
    QWidget* buildBlock();
    QWidget* itemsTable();
    QWidget* moneyRow();
    QWidget* cashAuditBlock(QWidget* parent);
    void kv(QVBoxLayout* column, const QString& label, const QString& value, bool onlyWhenSet = false);
    // A preview, or the sheet's tour runs.
    bool writesBlocked() const;

    InvoiceLite m_invoice;
    InvoiceDetailsOptions m_options;
    QPointer<TavlemBottomSheet> m_sheet;
    ReturnRows m_rows;
    bool m_returnMode = false;
    bool m_busy = false; // an expense return runs
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
};

// The return confirmation: the chosen lines, the refund method and the total;
// saves through the return repository and closes itself on success.
class ReturnConfirmSheet : public QWidget {
    Q_OBJECT
public:
    ReturnConfirmSheet(ReturnRows rows, InvoiceLite invoice, InvoiceDetailsOptions options, TavlemBottomSheet* sheet);

    QString refundMethod() const { return m_refundMethod; }
    double totalReturn() const;
    bool isSaving() const { return m_saving; }
    QCoro::Task<void> saveReturn();

private:
    void setSaving(bool saving);

    bool isPurchase() const { return m_invoice.invoiceType == QLatin1String("PURCHASE"); }
    void updateCustomerFields();

    ReturnRows m_rows; // the selected rows only
    InvoiceLite m_invoice;
    InvoiceDetailsOptions m_options;
    QPointer<TavlemBottomSheet> m_sheet;
    QString m_refundMethod = QStringLiteral("نقدًا");
    bool m_saving = false;
    QWidget* m_customerFields = nullptr;
    class QLineEdit* m_name = nullptr;
    class QLineEdit* m_phone = nullptr;
    class QProgressBar* m_progress = nullptr;
    class TavlemRaisedButton* m_save = nullptr;
};

// The two sheets inside their help frames: the details tour "شرح تفاصيل السجل"
// (its cards open the history previews) and the return tour "شرح تأكيد المرتجع".
QWidget* framedInvoiceDetailsSheet(InvoiceLite invoice, InvoiceDetailsOptions options, TavlemBottomSheet* sheet);
QWidget* framedReturnConfirmSheet(ReturnRows rows, InvoiceLite invoice, InvoiceDetailsOptions options,
                                  TavlemBottomSheet* sheet);

// Opens the details sheet over `context`; completes when it closes.
QCoro::Task<void> showInvoiceDetailsSheet(QWidget* context, InvoiceLite invoice, InvoiceDetailsOptions options);
