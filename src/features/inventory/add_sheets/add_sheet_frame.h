#pragma once

#include "features/inventory/inventory_add_draft_store.h"
#include "ui/widgets/unsaved_changes_guard.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class SheetHelpBody;
class TavlemBottomSheet;

// What every page of the add sheet shares: the one write running at a time
// (every action button locked meanwhile), its notices, the tour that holds the
// sheet, and the draft of everything typed (written on close and after each
// write). The pages show the state again on `changed`.
class AddSheetFrame : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString scopeId;
        bool educationalPreview = false;
        InventoryDraftPlace drafts;
    };
    // How the draft is taken from and given back to the pages.
    struct Draft {
        std::function<QVariantMap()> snapshot;
        std::function<bool()> hasInputs;
        std::function<void(const QVariantMap&)> apply;
    };
    AddSheetFrame(Options options, QWidget* content, TavlemBottomSheet* sheet);

    const QString& scopeId() const { return m_options.scopeId; }
    bool isEducationalPreview() const { return m_options.educationalPreview; }
    // Shows the state again on every page.
    void update();

    // The write: every action locked from begin until end.
    bool isBusy() const { return m_busy; }
    void beginBusy();
    void endBusy();
    // Ends a write: the sheet takes input again and says how it went.
    void endBusyWith(const QString& message);
    void showMessage(const QString& text) const;
    // Writes return at once while a tour runs or the sheet is a preview.
    bool helpBlocked() const;
    // A tour shows every field it explains.
    bool isTouring() const { return m_touring; }
    void setTouring(bool touring) { m_touring = touring; }
    void dismissSheet();
    void finishSheet();

    // A page's solid action button: runs `action` unless a write runs or the help holds the sheet.
    QPushButton* actionButton(const QString& label, const QString& target, std::function<QCoro::Task<void>()> action);
    // Two exclusive segments; a press chooses and shows the state again.
    QWidget* actionToggle(const QString& first, const QString& second, std::function<void(int)> choose,
                          QList<QPushButton*>* segments);

    void setDraft(Draft draft) { m_draft = std::move(draft); }
    // Reads the stored draft into the pages; the sheet takes input from here on.
    void restoreDraft();
    bool isDraftReady() const { return m_draftReady; }
    bool hasUnsavedInputs() const;
    // The close guard's save: writes (or clears) the draft; false when it could not.
    QCoro::Task<bool> saveDraft();
    // After a write: the draft follows what is left in the sheet.
    void updateDraftAfterCommit();

signals:
    void changed();

private:
    void writeDraft();

    Options m_options;
    QWidget* m_content;
    QPointer<TavlemBottomSheet> m_sheet;
    Draft m_draft;
    bool m_busy = false;
    bool m_touring = false;
    bool m_draftReady = false;
    std::optional<InventoryAddDraftStore> m_draftStore;
    QString m_savedDraftSignature;
    bool m_savedDraftHadInputs = false;
    QList<QPushButton*> m_actionButtons;
};

// The pieces the add sheet's pages are built of and the readers of their drafts.
namespace AddSheetParts {
extern const QString kCash;
extern const QString kCredit;

QLabel* sectionTitle(const QString& text, QWidget* parent);
// A text field named `target` for the tour.
QLineEdit* field(const QString& hint, const QString& target, QWidget* parent);
// Marks the toggle of `kind` ("wallet", "machine", "category") and its two choices for the tour.
void markToggle(QWidget* toggle, const QList<QPushButton*>& segments, const QString& kind);
// The trimmed text as a number; 0 when it is not one.
double number(const QLineEdit* field);
QVariant orNull(const std::optional<QString>& value);
// A draft's integer (any JSON number kind holding one) or text; none when absent; throws StateError on another type.
std::optional<int> integerIn(const QVariantMap& map, const QString& key);
std::optional<QString> textIn(const QVariantMap& map, const QString& key);
// A sheet's content in its help body, the unsaved-changes guard asked
// whenever the sheet would close outside a tour.
UnsavedChangesGuard* guarded(SheetHelpBody* body, UnsavedChangesGuard::Options options, TavlemBottomSheet* sheet);
} // namespace AddSheetParts
