#pragma once

#include "printing/print_document.h"
#include "printing/print_template.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

class PdfPrintRouter;
class PrintPreviewView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

// Maps a distance from the right edge onto a left-to-right slider and back:
// the value clamped to [min, max], mirrored inside that range.
double mirroredPrintSliderValue(double min, double max, double value);

// A typed number: "٫" counts as the decimal point, blanks around it are
// allowed, digits are ASCII only; anything else is unreadable (none).
std::optional<double> readTypedPrintNumber(const QString& text);

// The bounds of a number field (inclusive; infinite for none) and the message
// shown under it when its text is unreadable or out of range.
struct PrintNumberBounds {
    double min = 0;
    double max = 420;
    bool accepts(const std::optional<double>& value) const;
    QString message() const;
};

// The full page that edits one print kind's template on this device: the
// paper, elements and texts tabs over a working copy, a live preview 350 ms
// after the last change, save-and-activate, a test print, the factory
// defaults, and a question before unsaved changes are left behind.
class PrintTemplateEditor : public TavlemPage {
    Q_OBJECT
public:
    static constexpr int kPreviewDelayMs = 350;
    static constexpr int kWideWidth = 850;

    // Test prints go through `router`, which outlives the editor.
    PrintTemplateEditor(PrintKind kind, PdfPrintRouter& router, QWidget* parent = nullptr);

    PrintKind kind() const { return m_kind; }
    const std::optional<PrintTemplate>& workingCopy() const { return m_template; }
    bool isDirty() const;
    std::optional<QString> message() const { return m_message; }
    bool isRendering() const { return m_rendering; }
    bool isSaving() const { return m_saving; }
    bool isPreviewPending() const { return m_refreshTimer.isActive(); }
    bool isWide() const { return m_wide; }
    bool isPreviewDrawerOpen() const;
    const QMap<QString, PrintFieldPosition>& positions() const { return m_positions; }
    const std::optional<RenderedPrintDocument>& preview() const { return m_preview; }

    QTabWidget* tabs() const { return m_tabs; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* testPrintButton() const { return m_testPrint; }
    QToolButton* restoreButton() const { return m_restore; }
    QToolButton* previewButton() const { return m_openPreview; }
    QToolButton* enlargeButton() const { return m_enlarge; }
    QToolButton* drawerHandle() const { return m_handle; }
    QLabel* messageBand() const { return m_band; }
    // The number field with this input key, or null.
    QLineEdit* numberField(const QString& key) const;

    // Applies `mutation` to the working copy and schedules the preview.
    void change(const std::function<void(PrintTemplate&)>& mutation);
    void openPreviewDrawer();
    void closePreviewDrawer();
    QCoro::Task<void> save();
    QCoro::Task<void> testPrint();
    QCoro::Task<void> restoreDefaults();
    void enlargePreview();

signals:
    // A preview render finished and is shown.
    void previewRendered();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One number field: its key, bounds and widgets.
    struct NumberInput {
        QString key;
        PrintNumberBounds bounds;
        QPointer<QLineEdit> edit;
        QPointer<QLabel> error;
    };
    // The widgets of one element card that follow the template.
    struct ElementCard {
        QPointer<QWidget> card;
        QPointer<QLabel> title;
        QPointer<QToolButton> up;
        QPointer<QToolButton> down;
        QPointer<QLabel> rowCaption;
        QPointer<QToolButton> toggle;
        QPointer<QWidget> panel;
        QPointer<QWidget> swaps;
        QStringList swapIds;
        QPointer<QLabel> positionAbove;
        QPointer<QSlider> slider;
        QPointer<QLabel> positionBelow;
        double lo = 0, hi = 0;
    };

    void load();
    void buildBody();
    void refresh();
    void afterChange();
    void reset(const std::function<void(PrintTemplate&)>& mutation);
    void updateButtons();
    void updatePreviewPanel();
    void placePreview();
    bool allowsLeave();
    QCoro::Task<void> askToLeave();
    QCoro::Task<bool> confirm(QString title, QString text);
    QWidget* buildPreviewPanel();
    QWidget* buildDrawer();

    // The three tabs and their controls.
    void rebuildTabs();
    QWidget* paperTab();
    QWidget* elementsTab();
    QWidget* textsTab();
    QWidget* section(const QString& title, const QList<QWidget*>& children, QWidget* parent);
    QWidget* number(const QString& label, std::function<void(PrintTemplate&, double)> onValue, double current,
                    PrintNumberBounds bounds, const QString& inputId, QWidget* parent);
    void showNumberMessage(const NumberInput& input) const;
    bool validateNumbers();
    QWidget* fixedCard(const PrintField& field, QWidget* parent);
    QWidget* fieldCard(const PrintField& field, QWidget* parent);
    QWidget* fieldPanel(const PrintField& field, ElementCard& card, QWidget* parent);
    QCheckBox* templateSwitch(const QString& text, bool value, std::function<void(PrintTemplate&, bool)> write,
                              QWidget* parent);
    void move(const QString& id, int direction);
    void setExpanded(const QString& id, bool open);
    void syncElements();
    void syncSwaps(const PrintField& field, ElementCard& card);
    void syncPosition(const PrintField& field, ElementCard& card);

    const PrintKind m_kind;
    PdfPrintRouter& m_router;
    std::optional<PrintTemplate> m_template;
    QString m_scope;
    QString m_savedJson;
    std::optional<QString> m_message;
    std::optional<RenderedPrintDocument> m_preview;
    QTimer m_refreshTimer;
    int m_renderGeneration = 0;
    int m_resetCount = 0;
    bool m_saving = false;
    bool m_rendering = false;
    bool m_leaveAllowed = false;
    bool m_asking = false;
    bool m_wide = true;
    QMap<QString, QString> m_inputTexts;
    QSet<QString> m_invalidInputs;
    QMap<QString, bool> m_expanded;
    QMap<QString, PrintFieldPosition> m_positions;

    QList<NumberInput> m_numbers;
    QMap<QString, ElementCard> m_cards;
    QPointer<QVBoxLayout> m_cardColumn;

    QStackedWidget* m_body = nullptr;
    QLabel* m_loadText = nullptr;
    QWidget* m_form = nullptr;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_previewSlot = nullptr;
    QWidget* m_previewPanel = nullptr;
    QToolButton* m_closePreview = nullptr;
    QToolButton* m_enlarge = nullptr;
    QProgressBar* m_busy = nullptr;
    QLabel* m_band = nullptr;
    QStackedWidget* m_previewStack = nullptr;
    PrintPreviewView* m_previewView = nullptr;
    QWidget* m_scrim = nullptr;
    QWidget* m_drawer = nullptr;
    QToolButton* m_handle = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_testPrint = nullptr;
    QToolButton* m_restore = nullptr;
    QToolButton* m_openPreview = nullptr;
};
