#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QModelIndex;
class QTabBar;

// Help targets for parts of a control that are no widgets of their own: the
// tabs of a tab bar and the entries of a drop-down's list. Each part gets a
// mark, an empty box laid over it that the pointer and the keys pass through,
// registered under the part's id; the help finds, measures and reveals the
// mark as it does any control.
class HelpTargetMark : public QWidget {
    Q_OBJECT
public:
    HelpTargetMark(const QString& id, QWidget* parent);
};

// Marks the tabs of `bar`: tab i answers to ids[i] (an empty id marks
// nothing). The marks follow the tabs whenever the bar is laid out again.
class TabHelpTargets : public QObject {
    Q_OBJECT
public:
    static TabHelpTargets* attach(QTabBar* bar, const QStringList& ids);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TabHelpTargets(QTabBar* bar, const QStringList& ids);
    void place();

    QTabBar* m_bar;
    QList<HelpTargetMark*> m_marks; // by tab; null for an unmarked tab
};

// Marks the entries of `box`'s list as the list fills: the id of an entry is
// `idOf(entry)` (empty: the entry is not marked). The marks show only while
// the list is open, and move with the list as it scrolls.
class ComboEntryHelpTargets : public QObject {
    Q_OBJECT
public:
    using IdOf = std::function<QString(const QModelIndex& entry)>;
    static ComboEntryHelpTargets* attach(QComboBox* box, IdOf idOf);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ComboEntryHelpTargets(QComboBox* box, IdOf idOf);
    // Marks entries `first` to `last` (rows of the list) and lays each mark over its entry.
    void mark(int first, int last);
    void place(int first, int last);

    QComboBox* m_box;
    IdOf m_idOf;
};
