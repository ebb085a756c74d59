/*
 * Applies one use to a wallet's daily and monthly figures, running the same counting rule once per
 * period.
 */
#include "money/wallet_usage.h"

#include "money/money.h"

#include <algorithm>
#include <cmath>

namespace WalletUsage {

namespace {
// A figure counted for `key`, after `amount` used on `useKey`.
void count(double& figure, QString& key, const QString& useKey, double amount) {
    if (amount < 0) {
        // Giving back 50 from a figure of 30 leaves 0.
        if (key == useKey) figure = std::max(figure + amount, 0.0);
        return;
    }
    // Zero-padded ISO keys sort as text in date order, so a greater stored key means the use is
    // from an earlier period.
    if (!key.isEmpty() && key > useKey) return;
    figure = key == useKey ? figure + amount : amount;
    key = useKey;
}
} // namespace

QString dayKey(const QDate& day) { return day.toString(Qt::ISODate); }

Figures after(const Figures& stored, const Use& use) {
    if (std::abs(use.amount) <= Money::kTolerance || !use.day.isValid()) return stored;
    Figures next = stored;
    const QString day = dayKey(use.day);
    count(next.daily, next.day, day, use.amount);
    // The first seven characters of the day key are its "YYYY-MM".
    count(next.monthly, next.month, day.left(7), use.amount);
    return next;
}

} // namespace WalletUsage
