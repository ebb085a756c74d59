/*
 * Stands between a content widget and the route showing it, so that the route closes only once
 * unsaved edits are dealt with. Refused pops, swipes and the content's own requests meet in
 * requestClose(), which ignores them, closes at once or opens the question; the answer leads to
 * close(), to save() and then close(), or back to editing. Flags for asking, saving and closing
 * keep these steps from overlapping, and closing is never undone. The pop itself is done by the
 * closer, which attachTo() or setCloser() must have supplied.
 */
#include "ui/widgets/unsaved_changes_guard.h"

#include "errors/tavlem_error.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "utils/log.h"

#include <qcorosignal.h>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr qreal kCloseDragDistance = 60;
constexpr qreal kCloseDragVelocity = 300; // px per second
// Dialog results above QDialog's own Rejected (0) and Accepted (1), so Esc or the keep-editing
// button, both giving 0, match neither choice.
constexpr int kDiscard = 2;
constexpr int kSave = 3;
} // namespace

UnsavedChangesGuard::UnsavedChangesGuard(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void UnsavedChangesGuard::setContent(QWidget* content) {
    m_content = content;
    layout()->addWidget(content);
}

void UnsavedChangesGuard::attachTo(TavlemBottomSheet* sheet) {
    QPointer<TavlemBottomSheet> target(sheet);
    sheet->setPopGuard([this] { return allowsPop(); });
    // The weak pointer turns a close that arrives after the sheet is gone into a no-op.
    m_closer = [target](const QVariant& result) {
        if (target) target->finish(result);
    };
}

bool UnsavedChangesGuard::allowsPop() {
    // Once closing has begun the pop must pass, or the guard would refuse the very close it
    // started.
    if (!m_options.enabled || m_closing) return true;
    requestClose();
    return false;
}

void UnsavedChangesGuard::requestClose() {
    if (!m_options.enabled || m_asking || m_saving || m_closing) return;
    if (m_options.canClose && !m_options.canClose()) return;
    // Without a hasChanges callback the content counts as unchanged and closes without a question.
    if (!m_options.hasChanges || !m_options.hasChanges()) {
        close();
        return;
    }
    ask();
}

QCoro::Task<void> UnsavedChangesGuard::ask() {
    m_asking = true;
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("unsaved-changes-question"));
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setWindowTitle(QStringLiteral("حفظ التعديلات؟"));
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("حفظ التعديلات؟"), dialog);
    title->setFont(TavlemTheme::font(18, QFont::Bold));
    auto* body = new QLabel(m_options.message, dialog);
    body->setWordWrap(true);
    // Room for the ink of Arabic line ends, which reaches past their advance:
    // a line filling the whole width would otherwise lose its last letter.
    body->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(title);
    layout->addWidget(body);
    auto* buttons = new QHBoxLayout();
    auto* keepEditing = new QPushButton(QStringLiteral("متابعة التعديل"), dialog);
    auto* discard = new QPushButton(QStringLiteral("خروج دون حفظ"), dialog);
    auto* saveButton = new QPushButton(m_options.saveLabel, dialog);
    saveButton->setProperty(TavlemTheme::kSolidProperty, true);
    for (auto* b : {keepEditing, discard, saveButton}) {
        // With no auto-default button, Enter in the dialog does not pick an answer by itself.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(keepEditing, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(discard, &QPushButton::clicked, dialog, [dialog] { dialog->done(kDiscard); });
    connect(saveButton, &QPushButton::clicked, dialog, [dialog] { dialog->done(kSave); });
    m_question = dialog;
    dialog->open();

    // The guard may be destroyed while the coroutine waits; the weak pointer is checked before any
    // member is touched again.
    QPointer<UnsavedChangesGuard> self(this);
    const int answer = co_await qCoro(dialog, &QDialog::finished);
    dialog->deleteLater();
    if (!self) co_return;
    m_asking = false;
    if (answer == kDiscard) {
        close();
    } else if (answer == kSave) {
        try {
            co_await save();
        } catch (const std::exception& e) {
            // The question's save has no caller to hand the failure to.
            tlog::warn(QStringLiteral("UnsavedChangesGuard"), QStringLiteral("Save failed: ") + errorText(e));
        }
    }
}

// Runs onSave at most once at a time and closes only when it yields true. On false or an exception
// the content takes input again, so the user can retry.
QCoro::Task<void> UnsavedChangesGuard::save() {
    if (m_saving || m_closing) co_return;
    setSaving(true);
    QPointer<UnsavedChangesGuard> self(this);
    bool saved = false;
    try {
        saved = co_await m_options.onSave();
    } catch (...) {
        if (self) setSaving(false);
        throw;
    }
    if (!self) co_return;
    if (saved) {
        m_saved = true;
        close();
    }
    // After a successful save m_closing is already set, so clearing the saving flag does not give
    // the content its mouse input back.
    setSaving(false);
}

void UnsavedChangesGuard::close() {
    if (m_closing) return;
    m_closing = true;
    updateInput();
    emit busyChanged();
    // After the current frame, so the pop never happens inside the caller's own handler.
    QTimer::singleShot(0, this, [this] {
        if (!m_closer) return;
        // The result is read when the timer fires: true after a successful save, false after
        // discarding or when nothing had changed.
        m_closer(m_options.returnSaveResult ? QVariant(m_saved) : QVariant());
    });
}

void UnsavedChangesGuard::setSaving(bool saving) {
    m_saving = saving;
    updateInput();
    emit busyChanged();
}

void UnsavedChangesGuard::updateInput() {
    // Both flags count, so ending a save cannot unblock a closing route. Presses meanwhile fall
    // through to the guard, where requestClose() ignores the swipe.
    if (m_content) m_content->setAttribute(Qt::WA_TransparentForMouseEvents, m_saving || m_closing);
}

void UnsavedChangesGuard::mousePressEvent(QMouseEvent* event) {
    m_dragDistance = 0;
    m_dragVelocity = 0;
    m_dragLast = event->globalPosition();
    m_dragLastTime = event->timestamp();
    // Accepting the press makes this widget receive the moves and the release that follow.
    event->accept();
}

void UnsavedChangesGuard::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragLast) return;
    const qreal dy = event->globalPosition().y() - m_dragLast->y();
    const qint64 dt = qint64(event->timestamp()) - qint64(m_dragLastTime);
    // Signed sum: moving back up takes away from the downward distance.
    m_dragDistance += dy;
    // Speed of the latest step only: 6 px in 10 ms gives 600 px per second. Events sharing a
    // timestamp keep the previous speed, which avoids dividing by zero.
    if (dt > 0) m_dragVelocity = dy * 1000.0 / qreal(dt);
    m_dragLast = event->globalPosition();
    m_dragLastTime = event->timestamp();
}

void UnsavedChangesGuard::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragLast) return;
    m_dragLast.reset();
    // Either limit is enough: a slow 70 px pull closes, and so does a 20 px flick ending at 600 px
    // per second.
    if (m_dragDistance > kCloseDragDistance || m_dragVelocity > kCloseDragVelocity) requestClose();
    event->accept();
}
