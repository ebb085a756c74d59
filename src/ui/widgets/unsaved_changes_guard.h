#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class TavlemBottomSheet;

// Wraps a sheet or page that edits data: leaving it by Esc, the back action, a
// tap outside or a downward swipe first asks whether to save, leave without
// saving or go on editing. Saving and closing are single-flight, so a double
// tap cannot save twice or close a route that is already closing.
class UnsavedChangesGuard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<bool()> hasChanges;
        std::function<QCoro::Task<bool>()> onSave; // true: saved, the route may close
        bool enabled = true;
        bool returnSaveResult = false;
        std::function<bool()> canClose; // false: the content is busy, close requests are ignored
        QString saveLabel = QStringLiteral("حفظ التعديلات");
        QString message = QStringLiteral("لديك تعديلات غير محفوظة. هل تود حفظها قبل الخروج؟");
    };
    // Closes the route, with a result when returnSaveResult is set (else null).
    using Closer = std::function<void(const QVariant& result)>;

    UnsavedChangesGuard(Options options, QWidget* parent = nullptr);

    // The guarded content; it calls requestClose() from its close button and save() from its save button.
    void setContent(QWidget* content);
    // Guards a sheet: refuses its dismissals (turning them into close requests) and closes it.
    void attachTo(TavlemBottomSheet* sheet);
    // Guards any other route: `closer` pops it.
    void setCloser(Closer closer) { m_closer = std::move(closer); }
    // For a route's own pop attempts: true when the pop may go ahead.
    bool allowsPop();

    void requestClose();
    // Saves through onSave; a failure of onSave reaches the caller.
    QCoro::Task<void> save();

    bool isAsking() const { return m_asking; }
    bool isSaving() const { return m_saving; }
    bool isClosing() const { return m_closing; }
    // The open question, for the content's own tests and keyboard handling.
    QDialog* question() const { return m_question; }

signals:
    void busyChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class ExitChoice { None, Save, Discard };
    QCoro::Task<void> ask();
    void close();
    void setSaving(bool saving);
    void updateInput();

    Options m_options;
    Closer m_closer;
    QPointer<QWidget> m_content;
    QPointer<QDialog> m_question;
    bool m_asking = false;
    bool m_saving = false;
    bool m_closing = false;
    bool m_saved = false;
    qreal m_dragDistance = 0;
    std::optional<QPointF> m_dragLast;
    quint64 m_dragLastTime = 0;
    qreal m_dragVelocity = 0;
};
