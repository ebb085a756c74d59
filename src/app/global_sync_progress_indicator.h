#pragma once

#include "sync/mirror/mirror_sync_progress.h"

#include <QTimer>
#include <QWidget>

#include <optional>

class LocalMirrorSyncService;

// The mirror sync's state in the top bar: nothing while it is idle; a
// progress circle (determinate when the fraction is known) and the message
// while a stage runs; a cloud-off mark and the message in amber while sync is
// blocked. From a 520 px window the message shows in a pill; narrower, the
// icon alone carries it as its tooltip. It follows the mirror sync it is
// handed, which outlives it; with none it shows what it is given.
class GlobalSyncProgressIndicator : public QWidget {
    Q_OBJECT
public:
    GlobalSyncProgressIndicator(LocalMirrorSyncService* sync, int maxWidth, QWidget* parent = nullptr);

    // The widest the bar lets it be; 0 leaves it out.
    void setRoom(int maxWidth);
    // The progress it shows now.
    void setProgress(const std::optional<MirrorSyncProgress>& progress);
    const std::optional<MirrorSyncProgress>& shown() const { return m_progress; }
    bool showsMessage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The pill wide enough for the whole message.
    int fullWidth() const;
    void refresh();
    void paintIcon(QPainter& painter, const QRectF& box) const;

    int m_maxWidth;
    std::optional<MirrorSyncProgress> m_progress;
    QTimer m_spin;
    int m_spinAngle = 0;
    QWidget* m_watchedWindow = nullptr;
};
