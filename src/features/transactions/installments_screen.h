#pragma once

#include "models/installment_model.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>
#include <QFrame>

class InstallmentRing;
class InstallmentsWatch;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class ShopContext;
class TavlemRaisedButton;
class TavlemRaisedSurface;

// One plan in the register: progress ring, status and lateness chips, the
// device, the parties and the amounts on a face that opens its details, and
// the options button. Framed in red while a payment is overdue.
class InstallmentCard : public QFrame {
    Q_OBJECT
public:
    explicit InstallmentCard(const InstallmentModel& plan, QWidget* parent = nullptr);

    const QString& planId() const { return m_planId; }
    TavlemRaisedSurface* face() const { return m_face; }
    TavlemRaisedButton* optionsButton() const { return m_options; }
    InstallmentRing* ring() const { return m_ring; }
    QString statusText() const;
    // The overdue or next-due chip, "" when there is none.
    QString dueText() const;
    bool isFramedRed() const { return m_overdue; }
    // Every shown text of the card, in reading order.
    QStringList texts() const;

signals:
    void openRequested();
    void optionsRequested();

private:
    QString m_planId;
    bool m_overdue;
    TavlemRaisedSurface* m_face;
    TavlemRaisedButton* m_options;
    InstallmentRing* m_ring;
    QLabel* m_status;
    QLabel* m_due = nullptr;
};

// The register of the shop's installment plans, live from the server: search
// by device, buyer or financier, add, edit, delete, and open a plan's details.
class InstallmentsScreen : public TavlemPage {
    Q_OBJECT
public:
    // `shop` tells when the user's rights change; it outlives the page.
    explicit InstallmentsScreen(ShopContext& shop, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    TavlemRaisedButton* addButton() const { return m_add; }
    // The message shown instead of cards ("" while cards are shown).
    QString messageText() const;
    bool isWaiting() const { return !m_delivered && m_error.isEmpty(); }
    QList<InstallmentCard*> cards() const;
    InstallmentCard* card(const QString& planId) const;
    // The plans that match the search, newest first.
    const QList<InstallmentModel>& shownPlans() const { return m_shown; }

signals:
    // A delivered list is shown.
    void refreshed();

private:
    void rebuild();
    void addMoreCards();
    void openDetails(const QString& planId);
    QCoro::Task<void> openOptions(InstallmentModel plan);

    InstallmentsWatch* m_watch;
    QList<InstallmentModel> m_plans;
    QList<InstallmentModel> m_shown;
    bool m_delivered = false;
    QString m_error;
    QLineEdit* m_search;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_cards;
    QLabel* m_message;
    TavlemRaisedButton* m_add;
};
