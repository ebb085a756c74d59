#pragma once

#include "features/history/history_screen.h"
#include "features/pos/home_pos_fixture.h"
#include "repositories/return_repository.h"
#include "ui/widgets/keyboard_navigation_host.h"

#include <QWidget>

#include <memory>

// The history page in a 1280x800 window over a real database file of a saved
// shop, driven by keys through the keyboard host.
class HistoryPageTest : public HomePosTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the page over `source` (the report store when none) and waits for its first load.
    HistoryScreen* openHistory(HistoryInvoiceSource source = {});

    // A stored invoice row with its lines (maps of v2_invoice_items columns).
    void storeInvoice(const QVariantMap& invoice, const QVariantList& lines = {});
    static void grantOnly(const QStringList& actions);

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void typeKeys(const QString& text);
    bool navigateTo(QWidget* target);
    void activate(QWidget* target);
    // The shown widget named `name` in the top sheet, waited for.
    template <class T>
    T* shown(const QString& name) {
        T* found = nullptr;
        waitUntil([&] {
            found = nullptr;
            for (T* w : window->findChildren<T*>(name))
                if (w->isVisible()) found = w;
            return found != nullptr;
        });
        return found;
    }
    int openSheets() const;

    std::unique_ptr<QWidget> window;
    KeyboardNavigationHost* host = nullptr;
    HistoryScreen* page = nullptr;
    std::shared_ptr<ReturnRepository> returns = std::make_shared<ReturnRepository>();
};
