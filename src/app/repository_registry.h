#pragma once

#include "errors/tavlem_error.h"
#include "features/pos/home_pos_dependencies.h"

#include <QString>

class CashDrawerService;
class OutboxSyncService;
class PdfPrintRouter;
struct MirrorPullers;
struct InventoryDependencies;
struct PosRootServices;

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

// The repositories, backends and controllers the application root publishes,
// looked up by type. One instance per type for the registry's lifetime; a
// repository and the entry of its backend share one backend object.
class RepositoryRegistry {
public:
    template <class T>
    void add(std::shared_ptr<T> entry) {
        const std::type_index key(typeid(T));
        if (!m_entries.count(key)) m_order.push_back(key);
        m_entries[key] = std::move(entry);
    }

    template <class T>
    std::shared_ptr<T> find() const {
        const auto it = m_entries.find(std::type_index(typeid(T)));
        return it == m_entries.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // Throws StateError when nothing of this type was published.
    template <class T>
    T& get() const {
        const std::shared_ptr<T> entry = find<T>();
        if (!entry) throw StateError(QStringLiteral("No registry entry for ") + QString::fromLatin1(typeid(T).name()));
        return *entry;
    }

    // Publishes the local backends of the sale road with their repositories and
    // the cart controller, in the order the root lists them. The controller is
    // made once, over `cashDrawer`, and kept when the entries are published
    // again. The repositories that upload at once are handed `drain`, those
    // that pull after a write `pullers`. All three outlive the entries.
    void registerLocalEntries(OutboxSyncService& drain, CashDrawerService& cashDrawer, MirrorPullers& pullers);

    // The sales page's controller and repositories, as published, with what the root made for it.
    HomePosDependencies homePosDependencies(const PosRootServices& root) const;
    // The inventory page's repositories and controller, as published, printing through `printRouter`.
    InventoryDependencies inventoryDependencies(PdfPrintRouter& printRouter) const;

    const std::vector<std::type_index>& order() const { return m_order; }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_entries;
    std::vector<std::type_index> m_order;
};
