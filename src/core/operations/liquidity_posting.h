#pragma once

#include "models/operation_context.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// One v2_treasuries row a cash write stores on the device and the same row as
// its "upsert_treasury" upload sends it: the payload is written from it and the
// uploader reads it back into it, so both sides take one set of values.
struct TreasuryRowPosting {
    QString docId;
    QString title;
    QString note;
    double amount = 0; // stored as its absolute value
    QString type;      // IN, OUT or ACCOUNT
    QDateTime happenedAt;
    QVariantMap cashContext; // cash_category, payment_method, transfer_id, source_account, destination_account

    QVariantMap payload() const;
    static TreasuryRowPosting fromPayload(const QVariantMap& payload);
};

// Cash into or out of the cashier drawer from the liquidity sheet.
struct DrawerMoveRequest {
    OperationContext context;
    double amount = 0;
    bool deduct = false;
    QString title; // blank: the manual add or deduct title
};

// Cash between a treasury account and the drawer.
struct TreasuryTransferRequest {
    OperationContext context;
    QString accountId;
    QString accountName; // the name the account is saved under with the transfer
    double amount = 0;
    bool intoAccount = true; // false: withdrawn to the drawer
};

// A wallet edit: the balance only when the user changed it.
struct WalletEditRequest {
    OperationContext context;
    QString walletId;
    QString name;
    std::optional<double> balance;
    double maxDailyLimit = 0;
    double maxMonthlyLimit = 0;
};

// A machine edit: the balance only when the user changed it.
struct MachineEditRequest {
    OperationContext context;
    QString machineId;
    QString name;
    std::optional<double> balance;
};

// A source whose cash may go to a treasury account instead of the drawer.
struct TreasuryLinkSource {
    QString sourceType; // category, wallet or machine
    QString sourceId;
    QString sourceName;

    // Type and name decide which source a link stands for (not the id).
    static QString key(const QString& sourceType, const QString& sourceName);
    QString key() const { return key(sourceType, sourceName); }
};

// The sources chosen for one treasury account.
struct TreasuryLinksRequest {
    OperationContext context;
    QString treasuryId;
    QList<TreasuryLinkSource> chosen;
};

// The rules of the liquidity writes, computed once from the stored figures
// the write reads inside its transaction.
namespace LiquidityPosting {

inline const QString kDrawerNote = QStringLiteral("من شاشة إدارة السيولة والرصيد");
inline const QString kDrawerName = QStringLiteral("درج الكاشير");
inline const QString kAccountNote = QStringLiteral("TREASURY_ACCOUNT");
inline const QString kSetTitlePrefix = QStringLiteral("تعيين رصيد الدرج");

// The drawer row of a move (none for an amount that is not above zero).
std::optional<TreasuryRowPosting> drawerMove(const DrawerMoveRequest& request, const QString& docId,
                                             const QDateTime& at);
// The move that brings a drawer of `current` to `target`; none when they are equal.
std::optional<DrawerMoveRequest> drawerSet(const OperationContext& context, double target, double current);

struct StoredAccount {
    QString title;
    QString note;
    double balance = 0;
};

// A transfer is one operation: the account's row and the drawer's movement.
// Its "transfer_treasury" payload is the movement's with the account's under
// "account"; the account moves by the movement's cash, the other way.
struct TransferPosting {
    TreasuryRowPosting account;
    TreasuryRowPosting movement;

    // The account's change: what leaves the drawer enters the account and back.
    double accountDelta() const;
    QVariantMap payload() const;
    static TransferPosting fromPayload(const QVariantMap& payload);
};
// Refuses a withdrawal above the stored balance ("الرصيد داخل الخزنة غير كافٍ").
TransferPosting transfer(const TreasuryTransferRequest& request, const StoredAccount& stored, const QString& transferId,
                         const QString& movementDocId, const QDateTime& at);

struct StoredLink {
    QString id;
    QString treasuryId;
    QString sourceType;
    QString sourceName;
};
struct LinkPlan {
    QStringList deletedIds; // this account's links no chosen source keeps
    struct Upsert {
        QString id; // blank: a new link
        TreasuryLinkSource source;
    };
    QList<Upsert> upserts;
};
// A chosen source linked to another account is left with that account.
LinkPlan links(const QString& treasuryId, const QList<StoredLink>& stored, const QList<TreasuryLinkSource>& chosen);

} // namespace LiquidityPosting
