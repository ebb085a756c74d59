#pragma once

#include "features/pos/home_pos_fixture.h"

#include "features/inventory/inventory_screen.h"
#include "support/await_task.h"
#include "ui/widgets/keyboard_navigation_host.h"

#include <QPushButton>
#include <QWidget>

#include <memory>

// Records every print job with the number of pages it sends.
struct InventoryRecordingPrinter : PrintBackend {
    QList<std::pair<QString, int>> jobs;
    bool printWithDialog(const QString& name, QSizeF, const QByteArray& pdf) override;
    bool printToPrinter(const QString&, const QString& name, QSizeF size, const QByteArray& pdf) override {
        return printWithDialog(name, size, pdf);
    }
    QList<LocalPrinter> listPrinters() override { return {}; }
};

// The inventory page under the shell's stack of full pages in a window of
// the given width, over a fresh database of a saved shop; driven by keys.
class InventoryKeysTest : public HomePosTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void openPage(int width = 1280, int height = 800);
    static void grantAllBut(const QStringList& refused);
    TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
    QWidget* routeRoot() const;
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void typeKeys(const QString& text);
    // Arrows toward `target` until the keyboard frame is on it.
    bool navigateTo(QWidget* target);
    void activate(QWidget* target, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Selects `field`, replaces its text by typed keys and leaves it.
    void fill(QWidget* field, const QString& text);
    static QString notice();
    // A shown button of `root` whose text (or accessible name) is `text`.
    static QPushButton* buttonIn(QWidget* root, const QString& text);
    // Labels shown inside `root`.
    static QStringList shownTexts(QWidget* root);
    // The top page of the page stack, or null.
    QWidget* topPage() const;
    QString category(const QString& name);

    std::shared_ptr<InventoryRecordingPrinter> printer = std::make_shared<InventoryRecordingPrinter>();
    PdfPrintRouter printRouter{*printer};
    std::unique_ptr<QWidget> window;
    InventoryScreen* inventory = nullptr;
    KeyboardNavigationHost* host = nullptr;
};
