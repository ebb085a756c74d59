/*
 * Passes wallet watching straight to the local wallet store and writes a new wallet through one
 * CommitUnit, which supplies the device, shop and operation ids that the stored row takes. Top-ups
 * open no unit here and go to the shared resource charge instead.
 */
#include "operations/local_wallet_backend.h"

#include "local_db/local_wallet_store.h"
#include "operations/commit_unit.h"
#include "operations/local_resource_charge.h"

void LocalWalletBackend::watchWallets(const QString& shopId, QObject* context, Sink sink) {
    LocalWalletStore::instance().watchWallets(shopId, context, std::move(sink));
}

QString LocalWalletBackend::addWallet(const OperationContext& context, const QString& name) {
    WalletModel wallet;
    wallet.documentId = CommitUnit::newId();
    wallet.userId = context.shopId;
    wallet.name = name.trimmed();
    CommitUnit unit(context);
    LocalWalletStore::instance().upsertLocal(unit.deviceId(), wallet.documentId, unit.operationId(), unit.shopId(),
                                             wallet);
    unit.enqueue({QStringLiteral("add_wallet"),
                  QStringLiteral("v2_wallets"),
                  {{QStringLiteral("docId"), wallet.documentId}, {QStringLiteral("wallet"), wallet.toMap()}}});
    unit.audit({QStringLiteral("add_wallet"), QStringLiteral("v2_wallets"), wallet.documentId, wallet.name});
    unit.commit();
    return wallet.documentId;
}

void LocalWalletBackend::chargeWallet(ResourceChargeRequest request) {
    // The request is a by-value copy, so whatever kind the caller set is replaced before the
    // charge is applied.
    request.kind = ResourceChargeRequest::Kind::Wallet;
    LocalResourceCharge::apply(request);
}
