/*
 * Describes machines and wallets as two types with the same static members, which templates such
 * as ResourceBackend take as their Kind parameter. The choice is made at compile time: there is no
 * base class and no object to create. Each type supplies its model, its names and the calls that
 * reach its local store.
 */
#pragma once

#include "models/pos_machine_model.h"
#include "models/wallet_model.h"
#include "operations/resource_charge_posting.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// What the one stack of balance resources (repository, backend, pull) is told
// about the table it serves: its model, its store, its upload names.
struct MachineResource {
    using Model = POSMachineModel;
    // Ties the type to the top-up request's kind, which decides the texts, the id parts and
    // whether usage is counted.
    static constexpr ResourceChargeRequest::Kind kChargeKind = ResourceChargeRequest::Kind::Machine;
    static QString table() { return QStringLiteral("v2_machines"); }
    static QString addAction() { return QStringLiteral("add_machine"); }
    // The payload key of a new machine's row.
    static QString payloadKey() { return QStringLiteral("machine"); }

    // Model is the alias above, so these signatures read the same in both types.
    static QList<Model> fetch(const QString& shopId);
    static void watch(const QString& shopId, QObject* context, std::function<void(const QList<Model>&)> sink);
    static void upsertLocal(const QString& deviceId, const Model& machine, const QString& operationId,
                            const QString& shopId);
    static void markDeleted(const QString& deviceId, const QString& id, const QString& shopId,
                            const QString& operationId);
};

// Member names and parameter order must match MachineResource, because a template using either
// type finds them by name.
struct WalletResource {
    using Model = WalletModel;
    static constexpr ResourceChargeRequest::Kind kChargeKind = ResourceChargeRequest::Kind::Wallet;
    static QString table() { return QStringLiteral("v2_wallets"); }
    static QString addAction() { return QStringLiteral("add_wallet"); }
    static QString payloadKey() { return QStringLiteral("wallet"); }

    static QList<Model> fetch(const QString& shopId);
    static void watch(const QString& shopId, QObject* context, std::function<void(const QList<Model>&)> sink);
    static void upsertLocal(const QString& deviceId, const Model& wallet, const QString& operationId,
                            const QString& shopId);
    static void markDeleted(const QString& deviceId, const QString& id, const QString& shopId,
                            const QString& operationId);
};
