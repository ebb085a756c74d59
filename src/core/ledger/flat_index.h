#pragma once

#include <QtGlobal>

#include <algorithm>
#include <vector>

// Items found by key through one flat table of addresses. Each slot keeps its
// key's hash beside the address, so a probe reads an item's own key only when
// the hashes agree, and growing reads no key at all. The items live elsewhere
// and must stay put; nothing is ever removed.
template <typename Item>
class FlatIndex {
public:
    // Room for `count` items before the table grows.
    void reserve(size_t count) {
        size_t capacity = kFirstCapacity;
        while (capacity < count * 2) capacity *= 2;
        if (capacity > m_slots.size()) rehash(capacity);
    }

    // The item of this hash that `matches` accepts, else null.
    template <typename Matches>
    Item* find(size_t hash, Matches matches) const {
        if (m_slots.empty()) return nullptr;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (!slot.item) return nullptr;
            if (slot.hash == hash && matches(*slot.item)) return slot.item;
        }
    }

    // The item of this hash that `matches` accepts, else the one `make` gives, now indexed.
    template <typename Matches, typename Make>
    Item* findOrAdd(size_t hash, Matches matches, Make make) {
        // At most half full: probes stay short.
        if ((m_count + 1) * 2 > m_slots.size()) rehash(std::max(kFirstCapacity, m_slots.size() * 2));
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (!slot.item) {
                slot = {hash, make()};
                Q_ASSERT(slot.item);
                ++m_count;
                return slot.item;
            }
            if (slot.hash == hash && matches(*slot.item)) return slot.item;
        }
    }

    size_t size() const { return m_count; }

private:
    static constexpr size_t kFirstCapacity = 16;

    struct Slot {
        size_t hash = 0;
        Item* item = nullptr;
    };

    void rehash(size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        const size_t mask = capacity - 1;
        for (const Slot& slot : old) {
            if (!slot.item) continue;
            size_t i = slot.hash & mask;
            while (m_slots[i].item) i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots; // a power of two of them
    size_t m_count = 0;
};
