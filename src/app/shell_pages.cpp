/*
 * Keeps the table of main pages and builds their widgets on request. Features register a factory
 * under a page key, and build() looks it up when the page is wanted, falling back to a plain
 * title. The registered factories and the sale-saving test live for the whole process and have no
 * lock, so use them from the GUI thread.
 */
#include "app/shell_pages.h"

#include "models/user_permissions.h"
#include "ui/theme/tavlem_theme.h"

#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// A static inside a function is made on first use, so a factory can be registered at any point of
// the start-up.
QHash<QString, ShellPages::Factory>& factories() {
    static QHash<QString, ShellPages::Factory> map;
    return map;
}

QWidget* titlePage(const QString& title, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    auto* label = new QLabel(title, page);
    label->setObjectName(QStringLiteral("page-title"));
    label->setFont(TavlemTheme::font(20, QFont::Bold));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return page;
}

QWidget* noPermissionsPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    auto* label =
        new QLabel(QStringLiteral("لا توجد صفحات مسموحة لهذا الحساب.\nراجع مالك المحل لتعديل الصلاحيات."), page);
    label->setObjectName(QStringLiteral("no-permissions-text"));
    label->setFont(TavlemTheme::font(16));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return page;
}
} // namespace

// The permission tests are lambdas without captures, because Spec stores a plain function pointer.
const QList<ShellPages::Spec>& ShellPages::all() {
    static const QList<Spec> pages = {
        {QStringLiteral("home"), QStringLiteral("الرئيسية"), [](const UserPermissions& p) { return p.home(); }},
        {QStringLiteral("history"), QStringLiteral("السجل"), [](const UserPermissions& p) { return p.history(); }},
        {QStringLiteral("maintenance"), QStringLiteral("صيانة"), [](const UserPermissions& p) { return p.maint(); }},
        {QStringLiteral("inventory"), QStringLiteral("المخزون"), [](const UserPermissions& p) { return p.inv(); }},
        {QStringLiteral("transactions"), QStringLiteral("معاملات"), [](const UserPermissions& p) { return p.trans(); }},
        {QStringLiteral("statistics"), QStringLiteral("إحصاء"), [](const UserPermissions& p) { return p.stats(); }},
    };
    return pages;
}

namespace {
std::function<bool()>& saleSavingTest() {
    static std::function<bool()> test;
    return test;
}
} // namespace

void ShellPages::setSaleSavingTest(std::function<bool()> saving) { saleSavingTest() = std::move(saving); }

// Without a registered test the answer is false, so nothing waits for a sales screen that was
// never set up.
bool ShellPages::saleSaving() { return saleSavingTest() && saleSavingTest()(); }

// A second factory for the same key replaces the first.
void ShellPages::setPageFactory(const QString& key, Factory factory) { factories().insert(key, std::move(factory)); }

QString ShellPages::labelOf(const QString& key) {
    for (const Spec& spec : all())
        if (spec.key == key) return spec.label;
    return kNoPermissionsLabel;
}

QWidget* ShellPages::build(const QString& key, QWidget* parent) {
    if (key == kNoPermissionsKey) return noPermissionsPage(parent);
    const auto it = factories().constFind(key);
    // An empty std::function counts as no factory, since calling it would throw.
    if (it != factories().constEnd() && *it) return (*it)(parent);
    return titlePage(labelOf(key), parent);
}
