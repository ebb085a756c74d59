#pragma once

#include "ledger/movement_ledger.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The texts a cash leg's category is read from when nothing names it.
struct LedgerCashTexts {
    QString description;
    QString title;
    QString note;
    QString movementDescription;
    QString detailsNote;

    bool operator==(const LedgerCashTexts&) const = default;
    friend size_t qHash(const LedgerCashTexts& texts, size_t seed = 0) {
        return qHashMulti(seed, texts.description, texts.title, texts.note, texts.movementDescription,
                          texts.detailsNote);
    }
};

// The category read from each distinct set of cash texts, searched once: a
// long export's legs repeat the same few texts. Not shared between threads.
class LedgerCashCategoryMemo {
public:
    // None when the texts name no category.
    const std::optional<QString>& of(const LedgerCashTexts& texts);

private:
    QHash<LedgerCashTexts, std::optional<QString>> m_known;
};

// What a cash leg means to the person who counts the money: its category,
// counterparty and payment method, and a sentence that tells the movement.
class LedgerCashDetails {
public:
    // `memo`, when given, is asked for the category of the leg's texts instead of searching them.
    explicit LedgerCashDetails(const LedgerLeg& leg, LedgerCashCategoryMemo* memo = nullptr);

    QVariantMap context() const { return m_context; }
    QVariantMap details() const { return m_details; }
    const QVariantMap* invoice() const { return m_invoice; }
    bool originalDocument() const;
    QString person() const;
    QString source() const;
    QString destination() const;
    QString method() const;
    bool isAdjustment() const;
    QString category() const;
    QString narrative() const;

private:
    const LedgerLeg& m_leg;
    QVariantMap m_context;
    QVariantMap m_details;
    const QVariantMap* m_invoice = nullptr;
    LedgerCashCategoryMemo* m_memo = nullptr;
    mutable std::optional<QString> m_category; // asked for up to three times per row
    QList<const LedgerLeg*> personLegs() const;
    QString findCategory() const;
};

// Receipts, payments and adjustments of a cash statement.
struct LedgerCashTotals {
    double receipts = 0;
    double payments = 0;
    double adjustments = 0;

    explicit LedgerCashTotals(const LedgerStatement& statement);
};

// One row of the ledger table: a leg of an operation, or an operation without legs.
struct LedgerTableEntry {
    LedgerOperation* operation = nullptr;
    LedgerLeg* leg = nullptr;

    QDateTime time() const;
    // `cash` is the leg's details when the caller already holds them.
    QString description(const LedgerCashDetails* cash = nullptr) const;
    QString reference() const;

    static QList<LedgerTableEntry> forPeriod(const QList<LedgerOperation*>& operations, const StatisticsRange& range,
                                             const QString& accountKey = {});
    // Newest first, ties by the leg's number, then by keys.
    static void sortNewestFirst(QList<LedgerTableEntry>& entries);
};
