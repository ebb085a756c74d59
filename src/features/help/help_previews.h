#pragma once

#include "ui/help/sheet_help_body.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class QWidget;
class TavlemPage;

// The help previews: a feature's real sheet or page opened as a lesson over
// the help examples, its writes refused. Each feature has a launcher of its
// own (a HelpPreviewLauncher) that completes when the opened sheet or page is
// closed; a section it does not know opens nothing and completes at once.
// `onExitAllHelp` leaves every help layer at once and `parentTitle` names the
// tour the preview came from; a previewed screen without a help frame of its
// own has no use for them.
using HelpExitAll = std::function<void()>;

// What a help card's action asks to preview: the feature (the shell page key
// "home", "transactions", "inventory", "maintenance" or "statistics"), the
// section, the exit-all callback and the title of the tour it came from
// (none: the feature's own title).
struct HelpPreviewRequest {
    QString feature;
    QString section;
    HelpExitAll onExitAllHelp;
    std::optional<QString> parentTitle;
};

// The launchers the features register, by feature key. The help host knows no
// feature: the composition root has each feature register its own.
class HelpPreviewRegistry {
public:
    // `title` names the feature's tour when a request names none.
    void add(const QString& feature, const QString& title, HelpPreviewLauncher launcher);
    // The preview of the request's feature; an unknown feature opens nothing.
    // The task does not need the registry once it is made.
    QCoro::Task<void> show(QWidget* context, HelpPreviewRequest request) const;

private:
    struct Entry {
        QString title;
        HelpPreviewLauncher launcher;
    };
    QHash<QString, Entry> m_entries;
};

// Shows `page` above the shell of `context` until it leaves its stack; with no
// stack above `context` the page is dropped and nothing is shown.
QCoro::Task<void> showHelpPreviewPage(QWidget* context, TavlemPage* page);
// Whether `section` is one of `keys`.
bool isHelpSection(const QString& section, std::initializer_list<const char*> keys);

// One preview at a time for one opener (a help body, the shell's page tours):
// a preview asked for while an earlier one is still shown is not opened. The
// flag is cleared when the preview closes, also when its launcher fails.
class HelpPreviewGate {
public:
    using Preview = std::function<QCoro::Task<void>()>;
    // False when refused because a preview of this gate is shown.
    QCoro::Task<bool> open(Preview preview);
    bool isOpen() const { return *m_open; }

private:
    std::shared_ptr<bool> m_open = std::make_shared<bool>(false);
};
