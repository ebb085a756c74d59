#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TavlemBottomSheet;

// Bumped by every write of one liquidity sheet and the management sheets it
// opens, so the liquidity sheet below the one that wrote reloads itself.
class LiquidityDataVersion : public QObject {
    Q_OBJECT
public:
    explicit LiquidityDataVersion(QObject* parent = nullptr) : QObject(parent) {}
    int value() const { return m_value; }
    void bump();

signals:
    void changed(int value);

private:
    int m_value = 0;
};

// The amount typed in a field: trimmed and read as a number; anything else 0.
double liquidityNumber(const QString& text);
// "12.50": two decimals, no grouping.
QString liquidityAmount(double value);
// A labelled amount field of the sheets.
QLineEdit* liquidityField(const QString& label, QWidget* parent, bool numeric = true);
// A bold total on a tinted, bordered box.
QLabel* liquidityTotalBox(const QString& text, const QColor& color, QWidget* parent);
// A section title of the sheets.
QLabel* liquidityHeading(const QString& text, QWidget* parent, int size = 16);
// Shows a write's failure as the top-bar error of `sheet`'s window (the refusal's own text).
void showLiquidityError(const QWidget* sheet, const std::exception& error);

// Asks for a name: "الاسم", "إلغاء" / "حفظ"; true when saved.
bool liquidityNameDialog(QWidget* parent, const QString& title, QString* name);

// The body of every list sheet: a header with the title, a close button and
// (unless hidden) an add button, then the empty text or one row per entry.
class LiquidityRowsScaffold : public QWidget {
    Q_OBJECT
public:
    LiquidityRowsScaffold(const QString& title, const QString& emptyText, bool showAdd, TavlemBottomSheet* sheet);

    // Replaces the rows; `rows` are made by the caller.
    void setRows(const QList<QWidget*>& rows);
    void showError(const QString& message);
    QPushButton* addButton() const { return m_add; }
    QVBoxLayout* rowsLayout() const { return m_rows; }

signals:
    void addRequested();

private:
    void clearRows();

    QString m_emptyText;
    QPushButton* m_add = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

// A row of a list sheet: a flat button with a bold first line and the rest below.
QPushButton* liquidityRowButton(const QString& title, const QStringList& lines, QWidget* parent);

// The body of the edit sheets: close, title, the fields, then "حذف" and "حفظ"
// (the latter under `saveTarget`); they close the sheet with "delete" or "save".
QWidget* liquidityEditBody(const QString& title, const QString& saveTarget, const QList<QWidget*>& fields,
                           TavlemBottomSheet* sheet);
