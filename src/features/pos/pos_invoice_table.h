#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>

class InvoiceNumberField;
class PosController;
class PosRaisedButton;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The editable cart of the sales screen: a row per line with name, quantity,
// unit price and total, the invoice total, and confirm, clear and undo. It
// keeps no cart data of its own and redraws from the controller on every change.
class PosInvoiceTable : public QWidget {
    Q_OBJECT
public:
    PosInvoiceTable(PosController* controller, std::function<void()> onCheckout, QWidget* parent = nullptr);

    PosRaisedButton* confirmButton() const { return m_confirm; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* undoButton() const { return m_undo; }
    QLabel* totalLabel() const { return m_total; }
    QLabel* invalidNote() const { return m_invalidNote; }
    QLabel* emptyHint() const { return m_emptyHint; }
    // The editor of a row's "quantity" or "price", when the row has one.
    InvoiceNumberField* editor(int row, const QString& field) const;
    QToolButton* removeButton(int row) const;
    // Rows shown, lines and empty placeholders together.
    int shownRowCount() const;
    bool isCompact() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    void refreshPlaceholders();
    void updateFooter();
    void applySize();
    int placeholderRows() const;
    QWidget* makeRow(int index);
    QWidget* makePlaceholder();
    QWidget* makeEditorCell(int index, const QString& field, double value, bool positiveOnly);
    void resetEditorsThen(const std::function<void()>& operation);
    QStringList lineKeys() const;

    PosController* m_controller;
    std::function<void()> m_onCheckout;
    QWidget* m_header;
    QLabel* m_headerTitle;
    QLabel* m_count;
    QWidget* m_columnTitles;
    QVBoxLayout* m_rows;
    QWidget* m_rowsHost;
    QLabel* m_emptyHint;
    QLabel* m_invalidNote;
    QWidget* m_totalRow;
    QLabel* m_total;
    PosRaisedButton* m_confirm;
    QToolButton* m_clear;
    QToolButton* m_undo;
    QSet<QString> m_invalidEditors;
    QHash<QString, QPointer<InvoiceNumberField>> m_editors;
    QList<QPointer<QToolButton>> m_removeButtons;
    QList<QPointer<QLabel>> m_lineTotals;
    QStringList m_shownKeys;
    int m_shownPlaceholders = -1;
    int m_editorGeneration = 0;
    int m_builtGeneration = -1;
};
