/*
 * Finds the launcher for a requested preview, shows preview pages on the page stack and lets one
 * preview run at a time per gate. The tasks finish when the preview does, which is what lets
 * HelpPreviewGate hold its flag for exactly that long.
 */
#include "features/help/help_previews.h"

#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroSignal>
#include <QPointer>

namespace {
QCoro::Task<void> nothingToShow() { co_return; }
} // namespace

void HelpPreviewRegistry::add(const QString& feature, const QString& title, HelpPreviewLauncher launcher) {
    m_entries.insert(feature, {title, std::move(launcher)});
}

QCoro::Task<void> HelpPreviewRegistry::show(QWidget* context, HelpPreviewRequest request) const {
    const auto entry = m_entries.constFind(request.feature);
    if (entry == m_entries.constEnd()) return nothingToShow();
    return entry->launcher(context, request.section, request.onExitAllHelp, request.parentTitle.value_or(entry->title));
}

QCoro::Task<void> showHelpPreviewPage(QWidget* context, TavlemPage* page) {
    TavlemPageStack* stack = TavlemPageStack::of(context);
    if (!stack) {
        delete page;
        co_return;
    }
    // Taken before the push, so a page already deleted when push returns is noticed; waiting for
    // its closed signal would then use a dead object.
    const QPointer<TavlemPage> shown(page);
    stack->push(page);
    if (shown) co_await qCoro(page, &TavlemPage::closed);
}

bool isHelpSection(const QString& section, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (section == QLatin1String(key)) return true;
    return false;
}

namespace {
// Clears the gate's flag however the preview ends.
struct GateHold {
    std::shared_ptr<bool> open;
    ~GateHold() { *open = false; }
};

// Both parameters are taken by value, so the coroutine keeps the flag and the callable alive while
// the preview is shown.
QCoro::Task<void> runGated(std::shared_ptr<bool> open, HelpPreviewGate::Preview preview) {
    const GateHold hold{std::move(open)};
    co_await preview();
}
} // namespace

QCoro::Task<bool> HelpPreviewGate::open(Preview preview) {
    // This shared copy keeps the flag alive even if the gate is destroyed while its preview is
    // still open.
    const std::shared_ptr<bool> flag = m_open;
    if (*flag) co_return false;
    *flag = true;
    co_await runGated(flag, std::move(preview));
    co_return true;
}
