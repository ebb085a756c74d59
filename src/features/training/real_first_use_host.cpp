/*
 * Places the training coach's card and arrow over the application window and keeps them up to
 * date. Pulse ticks, controller changes and the card's own requests lead to
 * RealFirstUseHost::rebuild, which finds the prompt, the target and the obstacles in the
 * coordinates of the layer, the widget that holds card and arrow. It hands them to coachLayout for
 * the place and to coachCardContent for the texts, then applies both. The two work from their
 * arguments alone, and the last layout is kept until its input changes. The card holds no training
 * state of its own: its buttons call the controller or emit a signal for the host.
 */
#include "features/training/real_first_use_host.h"

#include "features/training/coach_arrow.h"
#include "training/real_first_use_controller.h"
#include "ui/help/guided_target_registry.h"
#include "ui/help/page_help_tours.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/fitted_scroll_area.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {
constexpr int kEdge = 8;
constexpr int kNarrowest = 300; // the full card's buttons still fit in one row

QPushButton* coachButton(const QString& text, const QString& name, bool primary, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(TavlemTheme::font(13, QFont::Bold));
    button->setMinimumHeight(36);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        primary
            ? QStringLiteral(
                  "QPushButton { background: #FFC928; color: #443300; border: none; border-radius: 10px; padding: 4px 12px; }"
                  "QPushButton:disabled { background: #F3E3B0; color: #A08F60; }")
            : QStringLiteral(
                  "QPushButton { background: white; color: #173653; border: 1px solid #E0C270; border-radius: 10px; padding: 4px 10px; }"
                  "QPushButton:disabled { color: #A0AAB5; border-color: #E8DDBF; }"));
    return button;
}

QLabel* coachText(const QString& name, int pixelSize, QFont::Weight weight, const QString& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(TavlemTheme::font(pixelSize, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    label->setWordWrap(true);
    // Texts are shown literally, so a character such as < in a message cannot turn into markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// An empty label is hidden rather than blank, so that the column spends no row and no spacing on
// it.
void showText(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

int onScreenKeyboardHeight() {
    const QInputMethod* input = QGuiApplication::inputMethod();
    return input && input->isVisible() ? int(input->keyboardRectangle().height()) : 0;
}
} // namespace

QPoint clampCoachCard(QPoint topLeft, QSize card, QSize layer, int keyboard) {
    // std::clamp needs its lower bound not to exceed the upper one, hence the inner max. In a
    // layer 800 wide a card of 340 may lie at 8..452; in one 300 wide the upper bound of -48 is
    // raised to 8 and the card runs over the far edge.
    return {std::clamp(topLeft.x(), kEdge, std::max(kEdge, layer.width() - card.width() - kEdge)),
            std::clamp(topLeft.y(), kEdge, std::max(kEdge, layer.height() - keyboard - card.height() - kEdge))};
}

namespace {
// With no focused widget the casts give null and the answer is false. A read-only field doesn't
// count, since nothing can be typed there.
bool typingInField() {
    QWidget* focused = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focused)) return !line->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(focused)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) return !plain->isReadOnly();
    return false;
}

// The top band of a sheet's panel where its close button and titles lie.
constexpr int kSheetTitleBand = 150;

// The top of a card placed at `at`, off the target (grown by 10) and off the
// open `sheet`. Over the page above the sheet when it covers the sheet and
// there is room there; else off at least the sheet's title band: where it
// was, above the target, below it, or below the band. When nothing clears
// both, the target alone counts: above it, else below it, else at the top.
int coachCardTop(QPoint at, QSize size, int H, const std::optional<QRect>& target, const std::optional<QRect>& sheet) {
    const std::optional<QRect> around =
        target ? std::optional<QRect>(target->adjusted(-10, -10, 10, 10)) : std::nullopt;
    // Keeps 12 px free at the top and the bottom of the room, which already excludes the on-screen
    // keyboard.
    const auto fits = [&](int top) { return top >= 12 && top + size.height() <= H - 12; };
    // Tests a card at the given height in its unchanged column; a missing target or sheet part is
    // no obstacle.
    const auto clearOf = [&](int top, const std::optional<QRect>& sheetPart) {
        const QRect card(QPoint(at.x(), top), size);
        return !(around && card.intersects(*around)) && !(sheetPart && card.intersects(*sheetPart));
    };
    std::optional<QRect> title;
    if (sheet) {
        if (clearOf(at.y(), sheet)) return at.y();
        const int aboveSheet = sheet->top() - size.height() - 18;
        if (fits(aboveSheet) && clearOf(aboveSheet, sheet)) return aboveSheet;
        // A sheet lower than the band counts in full: one 600 high gives 150, one 100 high gives
        // 100.
        title = QRect(sheet->topLeft(), QSize(sheet->width(), std::min(kSheetTitleBand, sheet->height())));
    }
    if (clearOf(at.y(), title)) return at.y();
    QList<int> tops;
    // QRect::bottom() is the last row inside the rectangle, so the + 1 gives the first free one. A
    // target at 300 with height 40 and a card 272 high give 10, which fits() refuses, and 358,
    // which fits in a room of 700.
    if (target) tops << target->top() - size.height() - 18 << target->bottom() + 1 + 18;
    if (title) tops << title->bottom() + 1 + 18;
    for (const int top : tops)
        if (fits(top) && clearOf(top, title)) return top;
    // Here the title band alone is in the way and cannot be cleared, so moving would gain nothing.
    if (!target) return at.y();
    // The last resort leaves the title band out of account. The final 12 may lie over the target;
    // coachLayout then looks for a better place with clearOfControls.
    int top = target->top() - size.height() - 18;
    if (top < 12) {
        top = target->top() + target->height() + 18;
        if (top + size.height() > H - 12) top = 12;
    }
    return top;
}

// The top of a card at `at` that leaves the keyboard's selection (grown by
// 10) in sight: where it was, else above or below the selection, off the
// target. Where nothing clears both, the target wins and the card stays.
int clearOfSelection(QPoint at, QSize size, int H, const QRect& selection, const std::optional<QRect>& target) {
    const auto covers = [&](int top, const QRect& rect) {
        return QRect(QPoint(at.x(), top), size).intersects(rect.adjusted(-10, -10, 10, 10));
    };
    if (!covers(at.y(), selection)) return at.y();
    const auto fits = [&](int top) { return top >= 12 && top + size.height() <= H - 12; };
    // The gap of 18 is larger than the 10 the selection is grown by, so a card placed beside it no
    // longer counts as covering it.
    for (const int top : {selection.top() - size.height() - 18, selection.bottom() + 1 + 18})
        if (fits(top) && !(target && covers(top, *target))) return top;
    return at.y();
}

// How much of the controls a card at `card` covers (each grown by 4, so a
// card touching a button's edge counts); a card over the target (grown by
// 10) counts above any number of controls.
qint64 coveredArea(const QRect& card, const std::optional<QRect>& target, const QList<QRect>& controls) {
    // About 1.1e12, far above what controls on a screen add up to (4000×2000 px is 8e6), so the
    // sum ranks a covered target before them.
    constexpr qint64 kOverTarget = qint64(1) << 40;
    qint64 area = target && card.intersects(target->adjusted(-10, -10, 10, 10)) ? kOverTarget : 0;
    for (const QRect& control : controls) {
        const QRect over = card & control.adjusted(-4, -4, 4, 4);
        // Widened before multiplying, so the product isn't computed in int. A spot shared by two
        // controls counts twice.
        if (!over.isEmpty()) area += qint64(over.width()) * over.height();
    }
    return area;
}

// The card's top-left: `at` when the card there covers neither the target
// nor a control; else the nearest place inside the layer that covers none,
// and where every place covers some, the one covering least.
struct ClearPlace {
    // A `covered` of 0 means the card is clear of both the target and the controls there.
    QPoint at;
    qint64 covered = 0;
};
ClearPlace clearOfControls(QPoint at, QSize size, QSize room, const std::optional<QRect>& target,
                           const QList<QRect>& controls) {
    qint64 best = coveredArea(QRect(at, size), target, controls);
    // The common case: the place is already free and the scan below is skipped.
    if (best == 0) return {at, 0};
    constexpr int kStep = 8;
    // The card's own line and column first, so that a move along one axis keeps the other.
    const auto places = [&](int length, int extent, int own) {
        QList<int> list{own};
        for (int p = kEdge; p < length - extent - kEdge; p += kStep) list << p;
        list << std::max(kEdge, length - extent - kEdge);
        return list;
    };
    QPoint chosen = at;
    qint64 chosenDistance = 0;
    for (const int y : places(room.height(), size.height(), at.y())) {
        for (const int x : places(room.width(), size.width(), at.x())) {
            const qint64 area = coveredArea(QRect(QPoint(x, y), size), target, controls);
            const qint64 distance = qint64(x - at.x()) * (x - at.x()) + qint64(y - at.y()) * (y - at.y());
            // Less covered area wins first, the shorter way second. The starting distance of 0
            // can't be beaten, so the card moves away from `at` only to a place that covers less.
            if (area < best || (area == best && distance < chosenDistance)) {
                best = area;
                chosen = QPoint(x, y);
                chosenDistance = distance;
            }
        }
    }
    return {chosen, best};
}
} // namespace

std::optional<QRect> coachSheetPanel(const QWidget* layer) {
    const QList<QPointer<TavlemBottomSheet>>& sheets = TavlemBottomSheet::openSheets();
    // Goes from the end of the list, so of several visible sheets in this window the last one
    // counts. An entry may be null, as the list holds QPointers.
    for (auto it = sheets.crbegin(); it != sheets.crend(); ++it) {
        const TavlemBottomSheet* sheet = *it;
        if (!sheet || !sheet->isVisible() || sheet->window() != layer->window()) continue;
        const QWidget* panel = sheet->panel();
        // Both origins are mapped to the shared window and subtracted, which gives the panel's
        // place in layer coordinates.
        const QPoint topLeft =
            panel->mapTo(layer->window(), QPoint(0, 0)) - layer->mapTo(layer->window(), QPoint(0, 0));
        return QRect(topLeft, panel->size());
    }
    return std::nullopt;
}

// Works out the form, size and place of the card. A dragged position is only clamped. Otherwise
// the card starts at a default place, moves vertically off the target, sheet and selection, and is
// at last searched clear of the controls, each step starting from the result of the one before.
CoachLayout coachLayout(const CoachLayoutInput& input) {
    const int W = input.layer.width();
    const int H = input.layer.height() - input.keyboard; // the room above the keyboard
    // An open on-screen keyboard forces the small row even when the user hasn't minimised the
    // card.
    const bool compact = input.minimized || input.keyboard > 0;
    // Too little room for the card: the empty layout makes rebuild hide the coach.
    if (W < 240 || H < (compact ? 86 : 240)) return {};
    // In a layer of 1000×700 the full card is 340×272 and starts at (330, 214). In the smallest
    // room accepted, 240×240, it shrinks to 216×208.
    const QSize size(std::min(W - 24, compact ? 210 : 340), compact ? 54 : std::min(H - 32, 272));
    QPoint at = input.dragged ? *input.dragged
                : compact     ? QPoint(12, std::max(H - 150, 12))
                              : QPoint((W - size.width()) / 2, (H - size.height()) / 2);
    // The compact row keeps its corner by the keyboard, sheet or not.
    if (!input.dragged) at.setY(coachCardTop(at, size, H, input.target, compact ? std::nullopt : input.sheet));
    // Follows the step for the target and is given the target as well, so dodging the selection
    // cannot put the card back over it.
    if (!input.dragged && input.selection) at.setY(clearOfSelection(at, size, H, *input.selection, input.target));
    // Also applied to a dragged card, since the layer may have shrunk or the keyboard opened since
    // the drag. For the others it gives the search below a valid start.
    at = clampCoachCard(at, size, input.layer, input.keyboard);
    // The full card keeps off the open sheet's titles as it keeps off its controls.
    QList<QRect> controls = input.controls;
    if (input.sheet && !compact)
        controls << QRect(input.sheet->topLeft(),
                          QSize(input.sheet->width(), std::min(kSheetTitleBand, input.sheet->height())));
    // A place the user chose is kept even if it covers a control.
    if (input.dragged) return {true, compact, QRect(at, size)};
    ClearPlace place = clearOfControls(at, size, QSize(W, H), input.target, controls);
    // A full card that covers some control at any place narrows, down to
    // kNarrowest, where that leaves every control clear (beside a sheet).
    QSize fitted = size;
    // Tries 320 and then 300 for a card of 340, and ends at the first width that clears
    // everything. A narrower card that still covers something is dropped, so width is given up
    // only for a full success.
    for (int width = size.width() - 20; place.covered > 0 && !compact && width >= kNarrowest; width -= 20) {
        const QSize narrower(width, size.height());
        const ClearPlace there = clearOfControls(at, narrower, QSize(W, H), input.target, controls);
        if (there.covered == 0) {
            place = there;
            fitted = narrower;
        }
    }
    return {true, compact, QRect(place.at, fitted)};
}

// Turns the state of the training into what the card shows. A text left empty hides its label
// through showText, so leaving a field unset is how a part is switched off.
CoachCardContent coachCardContent(const RealFirstUseController& coach, const CoachPrompt& prompt, bool compact,
                                  bool stepTargetShown) {
    const FirstUseTraining& training = coach.training();
    CoachCardContent content;
    content.compact = compact;
    content.stage = QStringLiteral("المهمة %1 من %2").arg(training.stage + 1).arg(TrainingTaskInfo::count());
    // The small row shows nothing but the stage, so the rest stays at its defaults.
    if (compact) return content;
    const bool done = training.taskDone();
    const bool walkThrough = coach.learningMaintenance();
    content.title = training.info().title;
    if (!done && !walkThrough) content.explanation = training.info().explanation;
    if (!done) content.saleStatus = training.message;
    const int steps = int(FirstUseMaintenanceStep::all().size());
    if (walkThrough)
        content.maintenanceProgress =
            QStringLiteral("شرح الصيانة: %1 من %2").arg(training.maintenanceStep + 1).arg(steps);
    content.instruction = prompt.message;
    if (training.task() == TrainingTask::opening && !done)
        content.openingProgress = QStringLiteral("المنجز: %1 من 3 أرصدة").arg(training.opening.size());
    content.saveError = coach.saveError().value_or(QString());
    // The order matters: an unsaved state comes before moving on, so a save error replaces the
    // next button by the retry until the error is gone.
    if (!content.saveError.isEmpty()) {
        content.buttons = CoachCardContent::Buttons::SaveRetry;
    } else if (walkThrough) {
        content.buttons = CoachCardContent::Buttons::Maintenance;
        content.maintenancePreviousShown = training.maintenanceStep > 0;
        // Next works only while the prompt points at this step's own target and that target is on
        // the screen; otherwise the step would be passed without having been seen.
        content.maintenanceNextEnabled = prompt.target == training.currentMaintenanceStep().id && stepTargetShown;
        content.nextLabel =
            training.maintenanceStep == steps - 1 ? QStringLiteral("إتمام شرح الصيانة") : QStringLiteral("التالي");
    } else if (done) {
        content.buttons = CoachCardContent::Buttons::Next;
        content.nextLabel =
            training.task() == TrainingTask::review ? QStringLiteral("إنهاء المهام") : QStringLiteral("التالي");
    }
    return content;
}

RealFirstUseCard::RealFirstUseCard(RealFirstUseController* coach, GuidedTargetRegistry& targets, QWidget* parent)
    : QWidget(parent), m_coach(coach), m_targets(targets) {
    setObjectName(QStringLiteral("real-coach-card"));
    setLayoutDirection(Qt::RightToLeft);
    setCursor(Qt::OpenHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_compactRow = new QWidget(this);
    auto* compactRow = new QHBoxLayout(m_compactRow);
    compactRow->setContentsMargins(12, 8, 10, 8);
    m_compactStage =
        coachText(QStringLiteral("real-coach-stage-compact"), 14, QFont::Bold, QStringLiteral("#443300"), m_compactRow);
    // Undoes the wrapping coachText switches on: the stage must stay on one line in this low row.
    m_compactStage->setWordWrap(false);
    compactRow->addWidget(m_compactStage, 1);
    auto* expand =
        new CoachWindowButton(QStringLiteral("توسيع الإرشاد"), CoachWindowButton::Icon::Expand, m_compactRow);
    compactRow->addWidget(expand);
    column->addWidget(m_compactRow);

    m_full = new QWidget(this);
    auto* full = new QVBoxLayout(m_full);
    full->setContentsMargins(14, 10, 14, 12);
    full->setSpacing(6);
    auto* header = new QHBoxLayout;
    m_stage = coachText(QStringLiteral("real-coach-stage"), 12, QFont::Normal, QStringLiteral("#6B5200"), m_full);
    m_stage->setWordWrap(false);
    header->addWidget(m_stage, 1);
    auto* minimize = new CoachWindowButton(QStringLiteral("تصغير الإرشاد"), CoachWindowButton::Icon::Minimize, m_full);
    auto* exit = new CoachWindowButton(QStringLiteral("الخروج من المهام"), CoachWindowButton::Icon::Exit, m_full);
    exit->setObjectName(QStringLiteral("training-exit"));
    header->addWidget(minimize);
    header->addWidget(exit);
    full->addLayout(header);
    m_title = coachText(QStringLiteral("real-coach-title"), 16, QFont::Bold, QStringLiteral("#173653"), m_full);
    full->addWidget(m_title);

    // Its bar shows only while the texts overflow.
    m_scroll = new FittedScrollArea(m_full);
    m_scroll->setObjectName(QStringLiteral("real-coach-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent; setWidget below takes ownership of it.
    auto* texts = new QWidget;
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 4, 0);
    textColumn->setSpacing(6);
    m_explanation =
        coachText(QStringLiteral("real-coach-explanation"), 13, QFont::Normal, QStringLiteral("#34465A"), texts);
    m_saleStatus =
        coachText(QStringLiteral("real-coach-sale-status"), 13, QFont::Bold, QStringLiteral("#1B5E20"), texts);
    m_maintenanceProgress =
        coachText(QStringLiteral("real-coach-maintenance-progress"), 12, QFont::Bold, QStringLiteral("#6B5200"), texts);
    m_instruction =
        coachText(QStringLiteral("real-coach-instruction"), 14, QFont::Bold, QStringLiteral("#443300"), texts);
    m_openingProgress =
        coachText(QStringLiteral("real-coach-opening-progress"), 12, QFont::Normal, QStringLiteral("#34465A"), texts);
    m_saveError = coachText(QStringLiteral("real-coach-save-error"), 13, QFont::Bold, QStringLiteral("#C62828"), texts);
    // The order here is the order on the card from top to bottom.
    for (QLabel* label :
         {m_explanation, m_saleStatus, m_maintenanceProgress, m_instruction, m_openingProgress, m_saveError})
        textColumn->addWidget(label);
    textColumn->addStretch(1);
    m_scroll->setWidget(texts);
    texts->setAutoFillBackground(false); // after setWidget, which gives it a background of its own
    full->addWidget(m_scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_tasks = coachButton(QStringLiteral("قائمة المهام"), QStringLiteral("real-coach-tasks"), false, m_full);
    m_saveRetry = coachButton(QStringLiteral("حفظ التقدم"), QStringLiteral("real-coach-save"), true, m_full);
    m_maintenancePrevious = new QToolButton(m_full);
    m_maintenancePrevious->setObjectName(QStringLiteral("real-coach-maintenance-previous"));
    m_maintenancePrevious->setText(QStringLiteral("السابق"));
    m_maintenancePrevious->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_maintenancePrevious->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_maintenancePrevious->setFont(TavlemTheme::font(13, QFont::Bold));
    m_maintenancePrevious->setMinimumHeight(36);
    m_maintenancePrevious->setCursor(Qt::PointingHandCursor);
    m_maintenancePrevious->setStyleSheet(QStringLiteral(
        "QToolButton { background: white; color: #173653; border: 1px solid #E0C270; border-radius: 10px; padding: 4px 8px; }"));
    m_maintenanceNext = coachButton(QString(), QStringLiteral("real-coach-maintenance-next"), true, m_full);
    m_next = coachButton(QString(), QStringLiteral("real-coach-next"), true, m_full);
    buttons->addWidget(m_tasks);
    buttons->addStretch(1);
    // Hidden at first; showContent decides which of them appear. The task list button isn't in the
    // loop and stays with the full card.
    for (QWidget* button :
         std::initializer_list<QWidget*>{m_saveRetry, m_maintenancePrevious, m_maintenanceNext, m_next}) {
        button->hide();
        buttons->addWidget(button);
    }
    full->addLayout(buttons);
    column->addWidget(m_full, 1);

    connect(expand, &QAbstractButton::clicked, this, [this] {
        // coachLayout keeps the small row for as long as the on-screen keyboard is open, so ending
        // the minimised state alone would not expand the card. Taking the focus from the field
        // lets the keyboard close.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        emit expandRequested();
    });
    connect(minimize, &QAbstractButton::clicked, this, &RealFirstUseCard::minimizeRequested);
    connect(exit, &QAbstractButton::clicked, this, [this] { m_coach->onExit(false); });
    connect(m_tasks, &QAbstractButton::clicked, this, [this] { m_coach->onShowTasks(); });
    connect(m_saveRetry, &QAbstractButton::clicked, this, [this] {
        // An exception must not leave a slot, as Qt does not support throwing through signal
        // delivery.
        try {
            m_coach->persist();
        } catch (const std::exception&) {
            // The error stays on the card for another try.
        }
    });
    connect(m_maintenancePrevious, &QAbstractButton::clicked, this, [this] {
        // The next step's texts would otherwise open at the old scroll position.
        scrollToTop();
        m_coach->maintenancePrevious();
    });
    connect(m_maintenanceNext, &QAbstractButton::clicked, this, [this] {
        scrollToTop();
        // Hands the controller a check of whether a target is on the screen at this moment, so it
        // need not know the registry.
        m_coach->maintenanceNext([this](const QString& id) { return m_targets.rect(id).has_value(); });
    });
    connect(m_next, &QAbstractButton::clicked, this, [this] {
        scrollToTop();
        emit nextRequested();
    });
    m_compactRow->hide();
    // The card takes the pointer, never the keyboard focus: a press on it
    // leaves the typing in the field where it was.
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) button->setFocusPolicy(Qt::NoFocus);
}

// The button that moves the training on in the current content, or null when the small row hides
// the buttons or there is nothing to press.
QPushButton* RealFirstUseCard::primaryButton() const {
    if (m_content.compact) return nullptr;
    switch (m_content.buttons) {
    case CoachCardContent::Buttons::SaveRetry:
        return m_saveRetry;
    case CoachCardContent::Buttons::Maintenance:
        return m_maintenanceNext;
    case CoachCardContent::Buttons::Next:
        return m_next;
    case CoachCardContent::Buttons::Tasks:
        break;
    }
    return nullptr;
}

void RealFirstUseCard::scrollToTop() { m_scroll->verticalScrollBar()->setValue(0); }

void RealFirstUseCard::showContent(const CoachCardContent& content) {
    // rebuild calls this on each pulse tick, so unchanged content must cost nothing. m_filled lets
    // the first call through even if its content equals the default one.
    if (m_filled && content == m_content) return;
    m_filled = true;
    // Taken before m_content changes. Comparing it with the new button below means the keyboard
    // selection is set only when the button becomes another one, and isn't pulled back at each
    // update.
    const QPushButton* primaryBefore = primaryButton();
    m_content = content;
    m_compactRow->setVisible(content.compact);
    m_full->setVisible(!content.compact);
    m_compactStage->setText(content.stage);
    m_stage->setText(content.stage);
    m_title->setText(content.title);
    showText(m_explanation, content.explanation);
    showText(m_saleStatus, content.saleStatus);
    showText(m_maintenanceProgress, content.maintenanceProgress);
    showText(m_instruction, content.instruction);
    showText(m_openingProgress, content.openingProgress);
    showText(m_saveError, content.saveError);
    using Buttons = CoachCardContent::Buttons;
    m_saveRetry->setVisible(content.buttons == Buttons::SaveRetry);
    m_maintenancePrevious->setVisible(content.buttons == Buttons::Maintenance && content.maintenancePreviousShown);
    m_maintenanceNext->setVisible(content.buttons == Buttons::Maintenance);
    m_maintenanceNext->setEnabled(content.maintenanceNextEnabled);
    m_maintenanceNext->setText(content.nextLabel);
    m_next->setVisible(content.buttons == Buttons::Next);
    m_next->setText(content.nextLabel);
    // The button that moves the training on is where the keys start.
    if (QPushButton* primary = primaryButton(); primary && primary != primaryBefore)
        KeyboardNavigationHost::preselect(primary);
}

void RealFirstUseCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves 3 px at the bottom, so that the shadow, drawn 2 px lower, isn't cut off by the
    // widget's edge.
    const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x5A, 0x40, 0x00, 40));
    painter.drawRoundedRect(face.translated(0, 2), 14, 14);
    painter.setBrush(QColor(0xFF, 0xFB, 0xEB));
    painter.setPen(QPen(QColor(0xFF, 0xC9, 0x28), 2));
    painter.drawRoundedRect(face, 14, 14);
}

void RealFirstUseCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Doubles as the mark of a running drag: the move and release handlers act only while it is
    // set.
    m_grabOffset = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void RealFirstUseCard::mouseMoveEvent(QMouseEvent* event) {
    if (!m_grabOffset) return QWidget::mouseMoveEvent(event);
    // The card moves under the pointer, so the position is first taken to the parent. With the
    // card at (100, 100), gripped at (20, 10), a pointer now at (25, 10) gives (125, 110) and a
    // new corner of (105, 100).
    emit dragRequested(mapToParent(event->position().toPoint()) - *m_grabOffset);
    event->accept();
}

void RealFirstUseCard::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_grabOffset) return QWidget::mouseReleaseEvent(event);
    m_grabOffset.reset();
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

RealFirstUseHost::RealFirstUseHost(QWidget* window, CoachHostDependencies deps)
    : QObject(window), m_window(window), m_coach(&deps.coach), m_targets(deps.targets), m_tours(deps.tours),
      m_pulse(new QVariantAnimation(this)) {
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(kPulseMs);
    // Loops without end; onCoachChanged starts and stops it.
    m_pulse->setLoopCount(-1);
    // Each tick also places the card and arrow anew. This is how they follow a target that scrolls
    // or a window that is resized, with no signal from the page.
    connect(m_pulse, &QVariantAnimation::valueChanged, this, &RealFirstUseHost::rebuild);
    connect(m_coach, &RealFirstUseController::changed, this, &RealFirstUseHost::onCoachChanged);
    connect(&m_tours, &PageHelpTours::anyActiveChanged, this, &RealFirstUseHost::onCoachChanged);
    // The training may already be running when the host is made, and no change would then be
    // announced.
    onCoachChanged();
}

RealFirstUseHost::~RealFirstUseHost() {
    // Card and arrow are children of the window or of a dialog, not of this object, so they are
    // deleted here. If their parent went first, the QPointers are null.
    delete m_card.data();
    delete m_arrow.data();
}

bool RealFirstUseHost::coachVisible() const {
    // Any tour, a sheet's or a feature page's, hides the coach as the shell's page tour does.
    return m_coach->running() && !m_coach->accessLocked() && !m_coach->presenting() && !m_coach->pageHelpActive() &&
           !m_tours.anyActive();
}

void RealFirstUseHost::onCoachChanged() {
    // A hidden coach needs no ticks. The rebuild below still has to run, as it is what takes the
    // layer off the screen.
    if (!coachVisible())
        m_pulse->stop();
    else if (m_pulse->state() != QAbstractAnimation::Running)
        m_pulse->start();
    rebuild();
}

void RealFirstUseHost::onNext() {
    // A new task starts with the full card at its computed place; a position chosen for the last
    // target may lie over the next one.
    m_cardOffset.reset();
    m_minimized = false;
    // Review is the last task: its button ends the training, and `true` skips the question on
    // leaving.
    if (m_coach->training().task() == TrainingTask::review)
        m_coach->onExit(true);
    else
        m_coach->next();
    rebuild();
}

// Creates what is missing. Both pointers turn null if the widgets are destroyed along with a
// parent, so a later rebuild makes them again.
void RealFirstUseHost::ensureLayer() {
    if (!m_arrow) m_arrow = new CoachArrow(m_window);
    if (m_card) return;
    m_card = new RealFirstUseCard(m_coach, m_targets, m_window);
    KeyboardFloatingControls::attach(m_card);
    connect(m_card, &RealFirstUseCard::minimizeRequested, this, [this] {
        m_minimized = true;
        rebuild();
    });
    connect(m_card, &RealFirstUseCard::expandRequested, this, [this] {
        m_minimized = false;
        rebuild();
    });
    connect(m_card, &RealFirstUseCard::nextRequested, this, &RealFirstUseHost::onNext);
    connect(m_card, &RealFirstUseCard::dragRequested, this, [this](QPoint topLeft) {
        // Looked up at the time of the drag, because moveLayerTo can change the parent after this
        // connection is made.
        const QWidget* layer = m_card->parentWidget();
        const QPoint at = clampCoachCard(topLeft, m_card->size(), layer->size(), onScreenKeyboardHeight());
        if (at == m_card->pos()) return;
        // From now on coachLayout takes this as the dragged position and stops dodging, until
        // onNext clears it.
        m_cardOffset = at;
        rebuild();
    });
}

QWidget* RealFirstUseHost::layerParent() const {
    // A modal dialog that covers the whole window would hide the coach and block its buttons, so
    // the coach moves into it. A smaller dialog leaves the coach in the window.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != m_window && modal->isVisible() && modal->geometry().contains(m_window->geometry()))
        return modal;
    return m_window;
}

void RealFirstUseHost::moveLayerTo(QWidget* parent) {
    // The filter stays on a dialog only while it holds the layer; the window itself is not
    // watched.
    if (QWidget* old = m_card->parentWidget(); old && old != m_window) old->removeEventFilter(this);
    // setParent hides a widget, so the card's own shown flag is noted first and restored at the
    // end. isVisibleTo ignores whether the parent is on the screen.
    const bool cardShown = m_card->isVisibleTo(m_card->parentWidget());
    m_arrow->setParent(parent);
    m_card->setParent(parent);
    if (parent != m_window) parent->installEventFilter(this);
    m_arrow->setGeometry(parent->rect());
    m_card->setVisible(cardShown);
}

void RealFirstUseHost::keepOnTop() {
    QWidget* layer = m_card->parentWidget();
    // The keyboard's selection frame lies above the card only while it frames
    // one of the card's buttons; a page control's frame goes under the card
    // rather than across its text.
    const KeyboardNavigationHost* keys = KeyboardNavigationHost::forWidget(m_window);
    const bool framingCard = keys && keys->selected() && m_card->isAncestorOf(keys->selected());
    QList<QWidget*> frames;
    QWidget* topmost = nullptr; // the topmost child that is neither a window nor a frame
    bool framesAbove = false;   // some frame lies above it
    const QObjectList& children = layer->children();
    // The list of children follows the stacking order with the topmost last, so this goes from the
    // top down. Child windows are skipped: they stack on their own.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (!(*it)->isWidgetType() || static_cast<QWidget*>(*it)->isWindow()) continue;
        if (auto* frame = qobject_cast<KeyboardHighlightFrame*>(*it)) {
            frames << frame;
            if (!topmost) framesAbove = true;
        } else if (!topmost) {
            topmost = static_cast<QWidget*>(*it);
        }
    }
    // Already in order, which is the usual case on a tick: raising would reorder the children and
    // repaint for nothing.
    if (topmost == m_card && (framesAbove == framingCard || frames.isEmpty())) return;
    // The arrow goes first, so that the card ends up above it, and the frames go above both when
    // they mark one of the card's buttons.
    m_arrow->raise();
    m_card->raise();
    if (framingCard)
        for (QWidget* frame : frames) frame->raise();
}

// Hides without deleting, so the card comes back with its content. The state is cleared too, so
// that an old drawing isn't shown again.
void RealFirstUseHost::hideLayer() {
    if (m_card) m_card->hide();
    if (m_arrow) {
        m_arrow->setState(std::nullopt);
        m_arrow->hide();
    }
    m_popupArrow.hide();
}

bool RealFirstUseHost::eventFilter(QObject* watched, QEvent* event) {
    // A dialog the layer moved into is going: the layer goes back to the window first.
    if (m_card && watched == m_card->parentWidget() && watched != m_window &&
        (event->type() == QEvent::Hide || event->type() == QEvent::DeferredDelete)) {
        // Must happen while the dialog still exists, because its destruction would take the card
        // and the arrow with it as children.
        moveLayerTo(m_window);
        // Deferred until the event is dealt with, so that layerParent isn't asked while the dialog
        // is still closing.
        QTimer::singleShot(0, this, &RealFirstUseHost::rebuild);
    }
    return false;
}

// The widget selected by keyboard in layer coordinates, or nothing when keys aren't in use or the
// selection lies in another window.
std::optional<QRect> RealFirstUseHost::keyboardSelection(const QWidget* layer) const {
    const KeyboardNavigationHost* keys = KeyboardNavigationHost::forWidget(m_window);
    const QWidget* selected = keys && keys->keyboardMode() ? keys->selected() : nullptr;
    // The card's own buttons are no reason to move it.
    if (!selected || !selected->isVisible() || selected->window() != layer->window() || m_card->isAncestorOf(selected))
        return std::nullopt;
    return QRect(selected->mapToGlobal(QPoint(0, 0)) - layer->mapToGlobal(QPoint(0, 0)), selected->size());
}

// The places the card should not cover, in layer coordinates: the keyboard's targets in the
// layer's window, without the card's own buttons, and the disabled controls of the current route.
QList<QRect> RealFirstUseHost::keyboardControls(const QWidget* layer) const {
    KeyboardNavigationHost* keys = KeyboardNavigationHost::forWidget(m_window);
    if (!keys) return {};
    QList<QRect> controls;
    const QPoint origin = layer->mapToGlobal(QPoint(0, 0));
    for (const KeyboardTarget& target : keys->targets()) {
        const QWidget* control = target.widget;
        if (!control || control->window() != layer->window() || m_card->isAncestorOf(control)) continue;
        // The rectangle is relative to the control's window: adding that window's global origin
        // and taking away the layer's makes it relative to the layer.
        controls << target.rect.toAlignedRect().translated(control->window()->mapToGlobal(QPoint(0, 0)) - origin);
    }
    // A button disabled now (an empty invoice's confirm) is one to keep clear all the same.
    const QWidget* route = keys->currentRoute() ? keys->currentRoute() : m_window;
    if (route->window() == layer->window())
        for (const QRectF& rect : keys->disabledControls())
            controls << rect.toAlignedRect().translated(route->window()->mapToGlobal(QPoint(0, 0)) - origin);
    return controls;
}

// Brings the coach up to date from scratch. The parent is settled first, since the coordinates
// that follow are relative to it; then come target, layout, content and arrow.
void RealFirstUseHost::rebuild() {
    // Showing, moving or filling the card can cause signals that lead back here; the nested call
    // returns at once. The rollback resets the flag on each way out.
    if (m_rebuilding) return;
    const QScopedValueRollback rebuilding(m_rebuilding, true);
    if (!coachVisible() || !m_window->isVisible()) return hideLayer();
    ensureLayer();
    if (QWidget* parent = layerParent(); parent != m_card->parentWidget()) moveLayerTo(parent);
    keepOnTop();
    QWidget* layer = m_card->parentWidget();

    GuidedTargetRegistry& registry = m_targets;
    // Gives the prompt logic two questions to ask about the page, whether a target is there and
    // what text it holds, without handing it widgets.
    const CoachScreen screen{[&registry](const QString& id) { return registry.mounted(id); },
                             [&registry](const QString& id) { return registry.text(id); }};
    const CoachPrompt prompt = realFirstUsePrompt(*m_coach, screen);
    std::optional<QRect> target;
    if (prompt.target)
        if (const std::optional<QRect> rect = registry.rect(*prompt.target))
            target = rect->translated(-layer->mapToGlobal(QPoint(0, 0)));
    // Not while a field is typed into: scrolling to the target would take the field out of view.
    if (prompt.target && prompt.target != m_lastRevealedTarget && registry.mounted(*prompt.target) &&
        !typingInField()) {
        // Remembered so that a target is scrolled to once and the user can then scroll away
        // without being pulled back on the next tick. While someone types this stays unset, and a
        // later tick makes up for it.
        m_lastRevealedTarget = prompt.target;
        // Scrolls after this rebuild has ended. By then the coach may have been hidden, so that is
        // checked again; the id is copied because the prompt is a local.
        QTimer::singleShot(0, this, [this, id = *prompt.target] {
            if (coachVisible()) m_targets.reveal(id);
        });
    }

    const int keyboard = onScreenKeyboardHeight();
    CoachLayoutInput input{layer->size(),
                           keyboard,
                           m_minimized,
                           target,
                           m_cardOffset,
                           coachSheetPanel(layer),
                           keyboardSelection(layer),
                           keyboardControls(layer)};
    // The search in coachLayout is too much for each tick: a card of 340×272 in 1000×700 has 83 ×
    // 54 = 4482 places, each tested against the controls. The result is reused while the input
    // compares equal.
    if (!m_lastLayout || m_lastLayout->first != input) m_lastLayout.emplace(input, coachLayout(input));
    const CoachLayout layout = m_lastLayout->second;
    if (!layout.drawn) return hideLayer();
    // Enables the card's next button during the maintenance walk-through, and is false outside it.
    const bool stepTargetShown =
        m_coach->learningMaintenance() && registry.rect(m_coach->training().currentMaintenanceStep().id).has_value();
    m_card->showContent(coachCardContent(*m_coach, prompt, layout.compact, stepTargetShown));
    // Touches the geometry only on a change, as this runs on each tick.
    if (m_card->geometry() != layout.card) m_card->setGeometry(layout.card);
    m_card->show();
    if (m_arrow->geometry() != layer->rect()) m_arrow->setGeometry(layer->rect());
    if (target) {
        // The pulse's value is the drawing's progress, so the state differs on each tick and the
        // arrow repaints.
        m_arrow->setState(CoachArrow::State{*target, layout.card, m_pulse->currentValue().toDouble()});
        m_arrow->show();
    } else {
        m_arrow->setState(std::nullopt);
        m_arrow->hide();
    }
    // Comes last because it copies the arrow's state set just above; without a target it gets null
    // and hides the copy.
    m_popupArrow.follow(target ? registry.keyFor(*prompt.target) : nullptr, layer, m_arrow->state());
}
